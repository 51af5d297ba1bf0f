#pragma once
// Web management interface: server start and readiness, and the helpers and
// tuner settings adapters that other subsystems call.
#include "core/types.h"

struct Resource_st;
struct BissKeyEntry;
struct TSParam_st;
struct TSWebInfo_st;
struct CTunerParam;
struct DTMBTunerParam;
struct S2TunerParam;
struct TTunerParam;
struct ATSCTunerParam;
struct AnnexBTunerParam;
struct ISDBTTunerParam;
struct AbsTunerParam;

u32 _web_GetInChannelNumByPort();
// 1 with the port and the offset in it, 0 (nothing written) beyond the last port.
u32 _web_GetInPortAndChannelByRealChannel(u32 channel, u32 *port, u32 *channelInPort);
u32 _web_GetInRealChannel(u32 port, u32 channelInPort);
u32 _web_GetOutChannelNumByPort();
u32 _web_GetOutPortNum();
u32 _web_GetOutRealChannel(u32 port, u32 channelInPort);
// Value of a hex digit, 255 for any other character.
u8 ConvertHexChar(char c);
u32 TSP_SendTSInfoToWeb(u16 outputChannel, TSWebInfo_st *info, TSParam_st *store);
void web_ClearOutputTS();
BissKeyEntry *Web_getBissParamHandle(u8 entry);
Resource_st *Web_GetResourceHandle();
u32 Web_getTunerType(u32 *type);
u8 Web_GetWebSlot(u8 chassisType, u8 hwSlot);
bool Web_IsTunerTxModeSwitch();
u32 web_RebootTuner(u8 port);

u32 web_GetCTunerParam(u32 channel, CTunerParam *record);
u32 web_GetDTMBTunerParam(u32 channel, DTMBTunerParam *record);
u32 web_GetTTunerParam(u32 channel, TTunerParam *record);
u32 web_GetATSCTunerParam(u32 channel, ATSCTunerParam *record);
u32 web_GetAnnexBTunerParam(u32 channel, AnnexBTunerParam *record);
u32 web_GetISDBTTunerParam(u32 channel, ISDBTTunerParam *record);
u32 web_GetS2TunerParam(u32 channel, S2TunerParam *record);
u32 web_GetABSTunerParam(u32 channel, AbsTunerParam *record);
u32 web_SetCTunerParam(u32 channel, const CTunerParam *record);
u32 web_SetDTMBTunerParam(u32 channel, const DTMBTunerParam *record);
u32 web_SetS2TunerParam(u32 channel, const S2TunerParam *record);
u32 web_SetTTunerParam(u32 channel, const TTunerParam *record);
u32 web_SetATSCTunerParam(u32 channel, const ATSCTunerParam *record);
u32 web_SetAnnexBTunerParam(u32 channel, const AnnexBTunerParam *record);
u32 web_SetISDBTTunerParam(u32 channel, const ISDBTTunerParam *record);
u32 web_SetABSTunerParam(u32 channel, const AbsTunerParam *record);

// Web folders and links, the log ring as the custom log output, the server thread.
u32 web_Start();
// Polls once a second, at most count times; the last answer (1 working).
u32 Web_WaitServerWorking(u32 count);
