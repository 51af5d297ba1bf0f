#pragma once
// The NIT (actual) of the output streams: a chain of output table records,
// one whole section each, hanging from the output TS's NIT head. Edits work
// on one merged image of the whole table and cut it back into sections.
// Every operation works in heap buffers of its own, so the web's edits, the
// mux pass and the link's message 273 never share one.
#include "core/types.h"

#include <type_traits>

struct TSParam_st;
struct IndexList_st;
struct InputTable_st;
struct NITInfo_st;

constexpr u32 NIT_BUF_MAX = 40000;        // largest NIT handled, gathered or merged
constexpr u32 NIT_SECTION_MAX = 1024;     // one stored section
constexpr u32 NIT_SPLIT_BUF_MAX = 10240;  // all sections after a re-split
constexpr u32 NIT_RECORDS_MAX = 300;

constexpr u32 NIT_ERR_ARG = 0xC0000;
constexpr u32 NIT_ERR_LENGTH = 0xC0006;
constexpr u32 NIT_ERR_TOO_LARGE = 0xC0008;
constexpr u32 NIT_ERR_GROW = 0xC0015;
constexpr u32 NIT_ERR_NOT_NIT = 0xC0017;
constexpr u32 NIT_ERR_SIZES = 0xC001E;
constexpr u32 NIT_ERR_NO_TS = 0xC001F;
constexpr u32 NIT_ERR_MEMORY = 0xC0025;
constexpr u32 NIT_ERR_NO_NIT = 0x906;  // 2310
constexpr u32 NIT_NONE = 1;            // gathering: the output TS has no NIT

struct NITBuf_st {
    u16 u16NITLength;
    u32 u32NITOffset;
    u8 aru8NITBuf[NIT_BUF_MAX];
};

struct NITDescriptor_st {
    u8 u8Tag;
    u8 u8Length;
    u8 aru8Data[255];
};
static_assert(std::is_trivially_copyable_v<NITBuf_st> && std::is_trivially_copyable_v<NITDescriptor_st>);

// Assembly. The merged image's true length is u16NITLength; its 12-bit
// section_length and loop length fields are never trusted past 4,095.
u32 SIP_ConstructNITTable(u16 u16OutChannel, u16 u16NetworkId);
u32 SIP_ConstructBigNITSection(const NITBuf_st *pstIn, NITBuf_st *pstOut);
u32 SIP_SplitNITSection(const u8 *pu8Image, u16 u16ImageLen, u16 u16OutCap, u8 *pu8Out, u16 *pu16OutLen,
                        u16 *pu16SectionCnt);

// Edits of the web (edit store; the channel as the web passes it).
u32 TSP_EditNITVersionNum(u16 u16OutChannel, u16 u16Version, u16 u16NetworkId);
u32 TSP_AddNetworkDescriptor(u16 u16OutChannel, NITDescriptor_st stDesc);
u32 TSP_DeleteNetworkDesc(u16 u16OutChannel, u16 u16DescIndex);
u32 TSP_AddNIT_TS(u16 u16OutChannel, u16 u16TSId, u16 u16OrgNetworkId);
u32 TSP_DelOneTSOfNIT(u16 u16OutChannel, u16 u16TSEntryIndex);
u32 TSP_AddDescriptor2NIT_Ts(u16 u16OutChannel, int s32TSEntryIndex, const NITDescriptor_st *pstDesc);
u32 TSP_EditOneTSDescOfNIT(u16 u16OutChannel, u16 u16TSEntryIndex, u16 u16DescIndex, const NITDescriptor_st *pstDesc);
u32 TSP_DeleteOneTSDescOfNIT(u16 u16OutChannel, u16 u16TSEntryIndex, u16 u16DescIndex);
u32 TSP_GetNITTableInfo(u16 u16OutChannel, NITInfo_st *pstNIT);
// out: at least 257 bytes; 2055 when the entry or descriptor does not exist.
u32 TSP_GetOneTsDescInfo(u16 u16OutChannel, u16 u16TSEntryIndex, u16 u16DescIndex, u8 *pu8Out);
u32 TSP_AddNIT(u16 u16OutChannel, u32 u32Length, const u8 *pu8Bytes);
u32 TSP_NITBuf2TSOutputTable(u16 u16OutTSIndex, const NITBuf_st *pstNITBuf);

// Records and chains.
u32 TSP_GetOutputNITTable(u16 u16OutTSIndex, const TSParam_st *pstParamTS, NITBuf_st *pstNITBuf);
u32 TSP_DelActualNIT(u16 u16OutTSIndex);
u32 TSP_GetUnusedOutputTableIndexList_CAM(IndexList_st *pstIndexList, TSParam_st *pstParamTS, u32 u32NeedNum);
u32 TSP_InitOneOutputTable_CAM(InputTable_st *pstTable);
u32 TSP_IsNITTableChangedByUser(u16 u16OutTSIndex, TSParam_st *pstParamTS);
u32 TSP_GetOneTSNITSectionCnt(const NITBuf_st *pstNITBuf);
u32 TSP_GetNITSectionLen(const u8 *pu8Section);

// Replaces the NIT chain of an output TS by the given sections (back to back,
// each already checked): free records are taken first, the old chain is
// released only once nothing can fail. For the re-split, the import and 273.
u32 TSP_LinkNITSections(TSParam_st *pstParamTS, u16 u16OutTSIndex, const u8 *pu8Sections, u32 u32Length);
// One stored section: table_id 0x40, section_length at most 1,021, within
// the bytes held, CRC_32 good. Its whole length, or 0 when it is not one.
u32 TSP_CheckNITSection(const u8 *pu8Section, u32 u32Held);

// Mux pass (live store; the caller holds the TS model lock).
u32 TSP_ConstructNIT_CAM(u16 u16OutTSIndex);
