#pragma once
// Web commands of the input side: card detail and standard choice, tuner
// parameters, input status, input TS views and channel search, scan state and
// settings, other PIDs, clearing and the per-PID analysis; and the adapters
// other subsystems reach them through.
#include "core/types.h"

#include <atomic>
#include <mutex>
#include <string>

struct TunerStatus;
struct TSParam_st;
struct IndexList_st;
struct DestInfo;
struct TSBitInfo_st;

// The TS model lock for one scope; the automatic-scan lock, when both are
// needed, is taken first.
struct WebTSModelLock {
    WebTSModelLock();
    ~WebTSModelLock();
    WebTSModelLock(const WebTSModelLock &) = delete;
    WebTSModelLock &operator=(const WebTSModelLock &) = delete;
};
struct WebAutoScanLock {
    WebAutoScanLock();
    ~WebAutoScanLock();
    WebAutoScanLock(const WebAutoScanLock &) = delete;
    WebAutoScanLock &operator=(const WebAutoScanLock &) = delete;
};

// Card detail, card type and work mode.
u32 web_processGetSubboardDetail(std::string *response);
u32 web_processSetSubboardTunertype(std::string *response);
u32 web_processGetSubboardTxMode(std::string *response);
u32 web_processSetSubboardTxMode(std::string *response);
u32 Web_IsTunerTypeSwitch();
u32 Web_getSelectTunerType(u32 *choice);
// 0, or 4 for a choice outside the card's own pair (nothing changes).
u32 Web_setSelectTunerType(u32 choice);
u32 Web_getSelectTxMode(u32 *mode);
u32 Web_setSelectTxMode(u32 mode);

// Tuner parameters.
u32 web_processGetSubboardParam(std::string *response);
u32 web_processSetSubboardParam(std::string *response);
// Held from the getter to the setter of a read-modify-write of one input
// channel's record, by the web and the SNMP sets alike.
std::unique_lock<std::mutex> web_LockTunerEdit(u32 channel);

// Input status.
struct WebTunerStatus {
    u8 u8Channel;
    u32 u32Valid;  // always 1
    u8 u8Lock;
    u8 u8FECCodeRate;
    u32 u32TotalBitrate;      // bit/s
    u32 u32EffectiveBitrate;  // bit/s
    s32 s32Level;             // dBm; TUNER_RF_LEVEL_NONE when not read
    u32 u32BERMantissa;
    u32 u32BERExponent;
    s32 s32Quality;  // the card's quality figure (0.1 dB, dB or 0-100 by card type)
    bool qualityNone = false;  // no quality figure was read
    u32 u32LockFrequency;
    u32 u32PER;  // packet error rate x 10^9, 0 for a failed read
    u32 u32Modulation;
    u32 u32LinkMargin;
    u32 u32SignalType;
    u8 u8ISILock;
    u32 u32StreamKind;  // 1 single input stream, 0 multiple, else undetermined
    float fFrequencyOffset;
    u8 u8RollOff;
    u8 u8Pilots;
    u8 u8SpectrumPolarity;
    float fSNR;  // C/N, dB
    bool snrNone = false;  // no C/N was read
};

u32 web_processGetInputTSStatus(std::string *response);
u32 web_processGetInputProgramStatus(std::string *response);
// 0 or the framework's code (4 for a channel beyond the card's inputs).
u32 web_GetTunerStatus(u32 channel, WebTunerStatus *status);
u32 Web_IsSupportAttenuator();
u32 Web_GetLevelCompensation(u32 channel, s32 *correction);
s32 Web_GetLevelControl(s32 *level);
// The measured level corrected by the compensation and the manual setting.
s32 Web_GetInputRFLevel(u32 channel, s32 measured);
u8 Web_GetLevelControlFlag(u8 *flag);
// Flag 0 or 1 and a level in -16..15, else logged and nothing changes.
void Web_SetLevelControlFlag(u8 flag, s32 level);

// Scan state and scan settings.
u32 web_processGetOneChnScanStatus(std::string *response);
u32 web_processGetAllChnScanStatus(std::string *response);
u32 web_processSetAutoScanFlag(std::string *response);
u32 web_processGetAutoScanFlag(std::string *response);
u32 web_processSetScanStandard(std::string *response);
u32 web_processGetScanStandard(std::string *response);
// 0 idle, 1 scanning or requested, 2 parameters changed; 4 above channel 7.
u32 Web_getOneChanScanStatus(u32 channel);
u32 Web_getAllChanScanStaus();
// The channel's TS is dropped and scanned again; ignored beyond the inputs.
u32 Web_SetChannelReScanTS(u32 channel);
u32 Web_SetScanTime(u32 ms);
u32 Web_SetSiTableScanTime(u32 ms);
u32 Web_SetSearchType(u32 type);
u32 Web_SetAutoScanFlag(u32 flag);
u32 Web_SetScanStandard(u32 standard);
u32 Web_GetScanTime();
u32 Web_GetSiTableScanTime();
u32 Web_GetSearchType();
u32 Web_GetAutoScanFlag();
u32 Web_GetScanStandard();
// While the marker file exists the bit-rate refresh and the CAM PID status
// poll leave the FPGA alone. 0 and *flag 1 when it exists, -1 and 0 if not.
int Web_GetFPGAMonitorFlag(u8 *flag);
void Web_SetFPGAMonitorFlag(u32 flag);
constexpr const char *WEB_FPGA_DEBUG_FILE = "/tmp/fpga.debug";

// Input TS views and channel search.
u32 web_processGetSubboardTSInfo(std::string *response);
u32 web_processGetChannelSearchInfo(std::string *response);

// Other PIDs, clearing and the per-PID analysis.
u32 web_processGetTSDetailStatus(std::string *response);
u32 web_processClearAllErr(std::string *response);
u32 web_processClearOneChannelProg(std::string *response);
u32 web_processClearInputTS(std::string *response);
u32 web_processClearAllTS(std::string *response);
u32 web_processAddOtherPID(std::string *response);
u32 web_processDeleteOtherPID(std::string *response);
u32 web_ClearAllTS();
TSParam_st *web_GetTSPramaHandle();
u32 web_GetInProgIndex(u16 inTSIndex, u16 serviceId, TSParam_st *store, u16 *index);
u32 web_GetInOtherPIDIndex(u16 inTSIndex, u16 pid, TSParam_st *store, u16 *index);
u32 web_GetInEmmPIDIndex(u16 inTSIndex, u16 caSystemId, u16 pid, TSParam_st *store, u16 *index);
u32 web_GetInESPIDIndex(u16 inTSIndex, u16 serviceId, u16 pid, TSParam_st *store, u16 *index);
u32 web_GetInTSOtherPIDIndexList(u16 inTSIndex, TSParam_st *store, IndexList_st *list);
u32 web_GetInTSEMMPIDIndexList(u16 inTSIndex, TSParam_st *store, IndexList_st *list);
u32 web_GetInProgESPIDIndexList(u16 inProgIndex, TSParam_st *store, IndexList_st *list);
u32 web_GetInProgPSECMPIDIndexList(u16 inProgIndex, TSParam_st *store, IndexList_st *list);
u32 web_GetInPIDESECMPIDIndexList(u16 inPIDIndex, TSParam_st *store, IndexList_st *list);
u8 web_GetInputPIDType(u16 inPIDIndex, TSParam_st *store);
u32 web_AddOneInputOtherPID(u16 inTSIndex, u16 pid, TSParam_st *store);
u32 web_DelOneInputOtherPID(u16 inTSIndex, u16 pid, TSParam_st *store);
u32 web_ClearTSConfiguration();
u32 web_GetTSDestInfo(u16 inTSIndex, TSParam_st *store, DestInfo *dest);
u32 web_GetProgDestInfo(u16 inProgIndex, TSParam_st *store, DestInfo *dest);
u32 web_GetPIDDestInfo(u16 inPIDIndex, TSParam_st *store, DestInfo *dest);
u32 web_GetTSBitrateInfo(u16 channel, TSBitInfo_st *info);
u32 web_GetPIDBitratebyChannel(u32 channel, u16 pid);
u32 web_ClearPIDCc();
void web_SetStreamIDBeforeGetPIDBitrate(u16 channel);
u32 web_GetPIDBitRate(u16 pid);
// The SSH service: flag 1 starts it, anything else stops it.
void Web_ConnectService(u8 flag);
void Web_GetConnectService(u32 *running);
constexpr const char *WEB_SSH_SCRIPT = "/etc/init.d/dropbear";
constexpr u32 WEB_DELETE_WAIT_POLLS = 24;

