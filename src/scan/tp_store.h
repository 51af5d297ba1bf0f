#pragma once
// The table-parser section store: per input channel the latest PAT, PMTs,
// CAT, SDT, raw NIT, TVCT and CVCT sections the outside table parser
// delivered, the PID subscriptions it asked for, and the dispatcher that
// turns one table message into store entries.
//
// One lock guards the store and the subscriptions. The arrays grow and move,
// so other threads never keep an entry's address: they copy entries out with
// the TBP_Copy* calls, which hold the lock for the look-up and the copy.
#include "core/types.h"
#include "section/sitable.h"

#include <cstddef>
#include <mutex>

struct IndexList_st;
struct ChannelPIDInfo_st;

constexpr u32 TBP_CHANNELS = 8;
constexpr u32 TBP_SECTION_MAX = 1024;
constexpr u32 TBP_MSG_DATA_MAX = 262144;
constexpr u32 TBP_PID_LIST_MAX = 256;
constexpr u32 TBP_SUBSCRIBE_PID_MAX = 100;
constexpr u32 TBP_ERR_PARAM = 4;

// Operation codes of the queue messages.
enum TBPOp_en : u8 {
    TBP_OP_STREAM_CONFIG = 0,
    TBP_OP_TS_PACKET = 1,
    TBP_OP_HEARTBEAT = 16,
    TBP_OP_PID_SUBSCRIBE = 17,
    TBP_OP_PAT = 18,
    TBP_OP_PMT = 19,
    TBP_OP_CAT = 20,
    TBP_OP_SDT = 21,
    TBP_OP_NIT_ACTUAL = 22,
    TBP_OP_NIT_OTHER = 23,
    TBP_OP_MGT = 24,
    TBP_OP_TVCT = 25,
    TBP_OP_CVCT = 26,
};

struct TBPPatEntry_st {
    u8 u8Valid;
    u8 u8Channel;
    PATInfo_st stPat;
};
struct TBPPmtEntry_st {
    u8 u8Valid;
    u8 u8Channel;
    PMTInfo_st stPmt;
};
struct TBPCatEntry_st {
    u8 u8Valid;
    u8 u8Channel;
    CATInfo_st stCat;
};
struct TBPSdtEntry_st {
    u8 u8Valid;
    u8 u8Channel;
    u16 u16SectionNum;
    SDTInfo_st stSdt;
};
struct TBPNitEntry_st {
    u8 u8Valid;
    u8 u8Channel;
    u16 u16SectionNum;
    u8 aru8Section[TBP_SECTION_MAX];
};
struct TBPVctEntry_st {
    u8 u8Valid;
    u8 u8Channel;
    u16 u16SectionNum;
    VCTInfo_st stVct;
};

struct TBPTableInfo_st {
    TBPPatEntry_st *pstPatInfo;
    TBPPmtEntry_st *pstPmtInfo;
    TBPCatEntry_st *pstCatInfo;
    TBPSdtEntry_st *pstSdtInfo;
    TBPNitEntry_st *pstNitInfo;
    TBPVctEntry_st *pstTvctInfo;
    TBPVctEntry_st *pstCvctInfo;
    u16 u16PatNum;
    u16 u16PmtNum;
    u16 u16CatNum;
    u16 u16SdtNum;
    u16 u16NitNum;
    u16 u16TvctNum;
    u16 u16CvctNum;
};

struct TBPPidList_st {
    u8 u8Valid;
    u8 u8Slot;
    u16 u16StreamId;
    u16 u16PidNum;
    u16 aru16Pid[TBP_SUBSCRIBE_PID_MAX];
};
struct TBPAllPidList_st {
    u16 u16ListNum;
    TBPPidList_st arstPidList[TBP_PID_LIST_MAX];
};

struct TBPMsg_st {
    u8 u8Tag;
    u8 u8Op;
    u16 u16StreamId;
    u16 u16DataSize;
    u8 aru8Data[TBP_MSG_DATA_MAX];
};

// The store's lock (recursive: the public calls take it themselves, and a
// holder may call them).
std::recursive_mutex &TBP_StoreMutex();

TBPTableInfo_st *TBP_GetTableInfo();
// Allocates every array (about 42 MB with the default capacities); 0 or 2052.
u32 TBP_InitTableInfo();
// Releases the arrays and zeroes the record, the subscriptions and the flags.
void TBP_FreeTableInfo();

u32 TBP_GetPatIndex(u16 channel, const TBPTableInfo_st *store, u16 *index);
u32 TBP_GetCatIndex(u16 channel, const TBPTableInfo_st *store, u16 *index);
u32 TBP_GetPmtIndex(u16 channel, const TBPTableInfo_st *store, u16 serviceId, u16 *index);
u32 TBP_GetSdtIndex(u16 channel, const TBPTableInfo_st *store, u16 section, u16 *index);
u32 TBP_GetNitIndex(u16 channel, const TBPTableInfo_st *store, u16 section, u16 *index);
u32 TBP_GetTvctIndex(u16 channel, const TBPTableInfo_st *store, u16 section, u16 *index);
u32 TBP_GetCvctIndex(u16 channel, const TBPTableInfo_st *store, u16 section, u16 *index);

u32 TBP_GetPmtIndexList(u16 channel, const TBPTableInfo_st *store, IndexList_st *list);
u32 TBP_GetSdtIndexList(u16 channel, const TBPTableInfo_st *store, IndexList_st *list);
u32 TBP_GetNitIndexList(u16 channel, const TBPTableInfo_st *store, IndexList_st *list);
u32 TBP_GetTvctIndexList(u16 channel, const TBPTableInfo_st *store, IndexList_st *list);
u32 TBP_GetCvctIndexList(u16 channel, const TBPTableInfo_st *store, IndexList_st *list);

u32 TBP_GetUnusedPatTableIndexList(IndexList_st *list, TBPTableInfo_st *store, u32 need);
u32 TBP_GetUnusedPmtTableIndexList(IndexList_st *list, TBPTableInfo_st *store, u32 need);
u32 TBP_GetUnusedCatTableIndexList(IndexList_st *list, TBPTableInfo_st *store, u32 need);
u32 TBP_GetUnusedSdtTableIndexList(IndexList_st *list, TBPTableInfo_st *store, u32 need);
u32 TBP_GetUnusedNitTableIndexList(IndexList_st *list, TBPTableInfo_st *store, u32 need);
u32 TBP_GetUnusedTvctTableIndexList(IndexList_st *list, TBPTableInfo_st *store, u32 need);
u32 TBP_GetUnusedCvctTableIndexList(IndexList_st *list, TBPTableInfo_st *store, u32 need);

u32 TBP_UpdatePatInfo(u8 channel, const PATInfo_st *pat);
u32 TBP_UpdateCatInfo(u8 channel, const CATInfo_st *cat);
u32 TBP_UpdatePmtInfo(u8 channel, const PMTInfo_st *pmt);
u32 TBP_UpdateSdtInfo(u8 channel, u16 section, const SDTInfo_st *sdt);
u32 TBP_UpdateNitInfo(u8 channel, u16 section, const u8 *sectionBuffer);
u32 TBP_UpdateTvctInfo(u8 channel, u16 section, const VCTInfo_st *vct);
u32 TBP_UpdateCvctInfo(u8 channel, u16 section, const VCTInfo_st *vct);

u32 TBP_DelInValidPmtInfo(u8 channel);
u32 TBP_DelInValidSdtInfo(u8 channel, u8 lastSection);
u32 TBP_DelInValidNitInfo(u8 channel, u8 lastSection);
u32 TBP_DelInValidTvctInfo(u8 channel, u8 lastSection);
u32 TBP_DelInValidCvctInfo(u8 channel, u8 lastSection);

u32 TBP_ParseSection(const TBPMsg_st *msg);
void TBP_PrintPMTInfo(const char *level, u8 channel, const PMTInfo_st *pmt);

// ---- Copies for the threads that read the store (lock held inside) ----
// 0 with the entry copied; the look-up's code otherwise.
u32 TBP_CopyPat(u16 channel, PATInfo_st *out);
u32 TBP_CopyCat(u16 channel, CATInfo_st *out);
u32 TBP_CopyPmt(u16 channel, u16 serviceId, PMTInfo_st *out);
u32 TBP_CopySdt(u16 channel, u16 section, SDTInfo_st *out);
u32 TBP_CopyNit(u16 channel, u16 section, u8 *out, u32 length);
u32 TBP_CopyTvct(u16 channel, u16 section, VCTInfo_st *out);
u32 TBP_CopyCvct(u16 channel, u16 section, VCTInfo_st *out);
// Entries of the channel in the SDT, NIT, TVCT and CVCT arrays.
u16 TBP_CountSdt(u16 channel);
u16 TBP_CountNit(u16 channel);
u16 TBP_CountTvct(u16 channel);
u16 TBP_CountCvct(u16 channel);

// ---- PID subscriptions, flags and the PID census ----
TBPAllPidList_st *TBP_GetAllPidList();
// A copy of the subscriptions under the lock.
void TBP_CopyAllPidList(TBPAllPidList_st *out);
void TBP_SortPidList(TBPPidList_st *list);
void TBP_UpdateAllPidList(TBPPidList_st entry);
void TBP_ClearPidList(u16 streamId);
void TBP_ClearPidExistFlag(u16 channel);
void TBP_SetClearTSFlag(u16 channel, u8 value);
void TBP_SetReScanTSFlag(u16 channel, u8 value);
u8 TBP_GetClearTSFlag(u16 channel);
u8 TBP_GetReScanTSFlag(u16 channel);
u32 TBP_GetAllPIDInChannel(u16 channel, ChannelPIDInfo_st *census);
