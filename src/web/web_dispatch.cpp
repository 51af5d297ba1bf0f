// Web command table and dispatch.
#include "web/web_dispatch.h"

#include "core/err.h"
#include "core/log.h"
#include "descramble/biss.h"
#include "gather/outview.h"
#include "routing/tsip.h"
#include "tsmodel/store.h"
#include "web/user.h"
#include "web/web_access.h"
#include "web/web_board.h"
#include "web/web_ci.h"
#include "web/web_common.h"
#include "web/web_debug.h"
#include "web/web_fields.h"
#include "web/web_input.h"
#include "web/web_log.h"
#include "web/web_outedit.h"
#include "web/web_route.h"
#include "web/web_server.h"
#include "web/web_si.h"
#include "web/web_system.h"
#include "web/web_tsip.h"

#include <cJSON.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

char *g_ps8RevData = nullptr;

namespace {

u32 web_Login(std::string *response);
u32 web_Logout(std::string *response);

constexpr u8 S = WEB_ACCESS_SESSION;
constexpr u8 O = WEB_ACCESS_OPEN;

// What each command takes: key, type, range (the record field's where no
// other is stated), required. Keys no row names are not read by the handler.
constexpr u8 INT = WEB_FIELD_INTEGER;
constexpr u8 TEXT = WEB_FIELD_TEXT;
constexpr u8 ADDR = WEB_FIELD_ADDRESS;
constexpr u8 ANY = WEB_FIELD_ANY;
constexpr double U8 = 0xFF;
constexpr double U16 = 0xFFFF;
constexpr double U32 = 4294967295.0;
constexpr double PID = 0x1FFF;
constexpr double TEXT_MAX = 1e9;
constexpr bool REQ = true;
constexpr u32 kParamError = 4;  // "Parameter error!", the TS-over-IP settings' own refusal

// An element of a list: an object of these fields.
constexpr WebField_st Items(const WebField_st *fields)
{
    return {nullptr, WEB_FIELD_OBJECT, 0, 0, false, WEB_RANGE_FIXED, 1, fields};
}
constexpr WebField_st Object(const char *name, const WebField_st *fields)
{
    return {name, WEB_FIELD_OBJECT, 0, 0, false, WEB_RANGE_FIXED, 1, fields};
}
constexpr WebField_st List(const char *name, const WebField_st *element, u32 code = 0, bool required = false)
{
    return {name, WEB_FIELD_LIST, 0, 0, required, WEB_RANGE_FIXED, 1, nullptr, element, code};
}

// An output port and channel of this card: a pair beyond its outputs names none.
constexpr WebField_st kOutPort{"port", INT, 0, 0, false, WEB_RANGE_OUT_PORT};
constexpr WebField_st kOutPortReq{"port", INT, 0, 0, REQ, WEB_RANGE_OUT_PORT};
constexpr WebField_st kOutChannel{"channel", INT, 0, 0, REQ, WEB_RANGE_OUT_CHANNEL};

// A read of 16.7 reads register 16: only a write must be whole.
constexpr WebField_st kRegRead[] = {{"address", WEB_FIELD_DECIMAL, 0, U16, REQ}, {}};
constexpr WebField_st kRegWrite[] = {{"address", INT, 0, U16, REQ}, {"value", INT, 0, U32, REQ}, {}};

constexpr WebField_st kLogModule[] = {{"id", ANY, 0, 0}, {"name", TEXT, 0, TEXT_MAX}, {"value", INT, 0, 1}, {}};
constexpr WebField_st kLogModuleItem = Items(kLogModule);
constexpr WebField_st kLogLevels[] = {List("modulelist", &kLogModuleItem),
                                      {"error", INT, 0, 1},
                                      {"warning", INT, 0, 1},
                                      {"info", INT, 0, 1},
                                      {"debug", INT, 0, 1},
                                      {}};

// Key texts of another length are stored as zeros, a non-hex digit counts
// as F: the texts are free, only the id and the mode are judged.
constexpr WebField_st kBissKey[] = {{"id", INT, 1, BISS_KEY_ENTRIES},
                                    {"bissmode", INT, BISS_MODE_OFF, BISS_MODE_E},
                                    {"bisskey", TEXT, 0, TEXT_MAX},
                                    {"injectedid", TEXT, 0, TEXT_MAX},
                                    {}};
constexpr WebField_st kBissKeyItem = Items(kBissKey);
constexpr WebField_st kBissList[] = {List("list", &kBissKeyItem), {}};

// Elements without "port" or "channel" are skipped, as ever.
constexpr WebField_st kTsipChannel[] = {{"channel", INT, 0, 0, false, WEB_RANGE_OUT_CHANNEL},
                                        {"enable", INT, 0, TSIP_ENABLE_MAX},
                                        {"sport", INT, 0, U16},
                                        {"ip", ADDR, 0, 0},
                                        {"dport", INT, 0, U16},
                                        {"protocol", INT, 0, U8},
                                        {"TSPN", INT, TSIP_TSPN_MIN, TSIP_TSPN_MAX},
                                        {"rate", WEB_FIELD_DECIMAL, 0, U16, false, WEB_RANGE_FIXED, 100},
                                        {"ENMac", INT, 0, U8},
                                        {"mac1", INT, 0, U32},
                                        {"mac2", INT, 0, U32},
                                        {"dataport", INT, 0, U8},
                                        {}};
constexpr WebField_st kTsipChannelItem = Items(kTsipChannel);
constexpr WebField_st kTsipPort[] = {kOutPort, List("channellist", &kTsipChannelItem), {}};
constexpr WebField_st kTsipPortItem = Items(kTsipPort);
constexpr WebField_st kTsipSettings[] = {{"networkenable", INT, 0, TSIP_NETWORKENABLE_MAX},
                                         {"ipaddress", INT, 0, U32},
                                         {"netmask", INT, 0, U32},
                                         {"gateway", INT, 0, U32},
                                         {"interval", INT, 0, U16},
                                         {"delpackage", INT, 0, U8},
                                         List("portlist", &kTsipPortItem),
                                         {}};

constexpr WebField_st kTsProgram[] = {{"servicename", TEXT, 0, TEXT_MAX},
                                      {"providername", TEXT, 0, TEXT_MAX},
                                      {"serviceid", INT, 0, U16},
                                      {}};
constexpr WebField_st kTsProgramItem = Items(kTsProgram);
constexpr WebField_st kOtherPid[] = {{"oldpid", INT, 0, PID}, {"newvalue", INT, 0, PID}, {}};
constexpr WebField_st kOtherPidItem = Items(kOtherPid);
constexpr WebField_st kTsParam[] = {kOutPort,
                                    kOutChannel,
                                    {"originalnetworkid", INT, 0, U16},
                                    {"tsid", INT, 0, U16},
                                    List("programlist", &kTsProgramItem),
                                    List("otherpidlist", &kOtherPidItem),
                                    {}};
constexpr WebField_st kOutTs[] = {kOutPort, kOutChannel, {}};
constexpr WebField_st kEs[] = {{"pid", INT, 0, PID}, {"pidtype", ANY, 0, 0}, {"streamtype", ANY, 0, 0}, {}};
constexpr WebField_st kEsItem = Items(kEs);
constexpr WebField_st kProgramPids[] = {{"pcr", INT, 0, PID}, {"pmt", INT, 0, PID}, List("es", &kEsItem), {}};
constexpr WebField_st kProgramParam[] = {kOutPort,
                                         kOutChannel,
                                         {"oldserviceid", INT, 0, U16, REQ},
                                         {"servicename", TEXT, 0, TEXT_MAX},
                                         {"serviceid", INT, 0, U16},
                                         {"majorchannel", INT, 0, U16},
                                         {"minorchannel", INT, 0, U16},
                                         {"providername", TEXT, 0, TEXT_MAX},
                                         {"servicetype", INT, 0, U8},
                                         Object("pids", kProgramPids),
                                         {}};

// The NIT commands name an output TS by both numbers.
constexpr WebField_st kNit[] = {kOutPortReq, kOutChannel, {}};
constexpr WebField_st kNitVersion[] = {kOutPortReq, kOutChannel, {"networkid", INT, 0, U16, REQ}, {}};
constexpr WebField_st kNitNetwork[] = {kOutPortReq, kOutChannel, {"tag", TEXT, 2, 2, REQ},
                                       {"data", TEXT, 0, TEXT_MAX, REQ}, {}};
constexpr WebField_st kNitPosition[] = {kOutPortReq, kOutChannel, {"NIT", INT, 0, U16, REQ}, {}};
constexpr WebField_st kNitStream[] = {kOutPortReq, kOutChannel, {"originalID", INT, 0, U16, REQ},
                                      {"tsid", INT, 0, U16, REQ}, {}};
constexpr WebField_st kNitDescriptor[] = {kOutPortReq, kOutChannel, {"NIT", INT, 0, U16, REQ},
                                          {"descriptor", INT, 0, U16, REQ}, {}};
constexpr WebField_st kByte{nullptr, INT, 0, U8};
constexpr WebField_st kLcn[] = {kOutPortReq,
                                kOutChannel,
                                {"NIT", INT, 0, U16, REQ},
                                {"descriptor", INT, 0, U16},
                                {"tagId", INT, 0, U8},
                                List("data", &kByte),
                                {"tagId2", INT, 0, U8},
                                List("data2", &kByte),
                                {}};

constexpr WebField_st kNitDescriptorEdit[] = {kOutPortReq,
                                              kOutChannel,
                                              {"NIT", INT, 0, U16, REQ},
                                              {"descriptor", INT, 0, U16},
                                              {"tagId", INT, 0, U8, REQ},
                                              {"tableid", INT, 0, U8, REQ},
                                              List("data", &kByte, 0, REQ),
                                              {}};
constexpr WebField_st kTotEntry[] = {List("CountryCode", &kByte),
                                     {"CountryRegID", INT, 0, U8},
                                     {"LocalTimeOffsetPol", INT, 0, U8},
                                     {"LocalTimeOffset", TEXT, 0, TEXT_MAX},
                                     {"TimeOfChange", TEXT, 0, TEXT_MAX},
                                     {"NextTimeOffset", TEXT, 0, TEXT_MAX},
                                     {}};
constexpr WebField_st kTotEntryItem = Items(kTotEntry);
constexpr WebField_st kTot[] = {kOutPortReq, kOutChannel, List("streamList", &kTotEntryItem), {}};

constexpr WebField_st kPsiFlags[] = {{"pat", INT, 0, U8}, {"pmt", INT, 0, U8}, {"cat", INT, 0, U8},
                                     {"sdt", INT, 0, U8}, {"nit", INT, 0, U8}, {"TDT", INT, 0, U8},
                                     {"TOT", INT, 0, U8}, {"mgt", INT, 0, U8}, {"vct", INT, 0, U8},
                                     {"stt", INT, 0, U8}, {"vcttype", INT, 0, U8}, {}};
constexpr WebField_st kPsiChannel[] = {{"channel", INT, 0, 0, false, WEB_RANGE_OUT_CHANNEL},
                                       {"enable", INT, 0, U8},
                                       Object("flag", kPsiFlags),
                                       {}};
constexpr WebField_st kPsiChannelItem = Items(kPsiChannel);
constexpr WebField_st kPsiPort[] = {kOutPort, List("channellist", &kPsiChannelItem), {}};
constexpr WebField_st kPsiPortItem = Items(kPsiPort);
// A "portlist" that is no list answers 4, as it always has.
constexpr WebField_st kPsi[] = {List("portlist", &kPsiPortItem, kParamError), {}};

// Input ports and channels, as the input commands number them.
constexpr WebField_st kInPort{"port", INT, 0, 0, false, WEB_RANGE_IN_PORT};
constexpr WebField_st kInChannel{"channel", INT, 0, 0, false, WEB_RANGE_IN_CHANNEL};
constexpr WebField_st kInTuner[] = {kInPort, kInChannel, {}};
constexpr u32 kFailure = 1;  // "Failure!": what a tuner reset of no tuner answers
constexpr WebField_st kBissProgram[] = {kInChannel, {"program", INT, 0, U16}, {"bissid", INT, 0, 64}, {}};
constexpr WebField_st kBissProgramItem = Items(kBissProgram);
constexpr WebField_st kBissPort[] = {kInPort, List("channellist", &kBissProgramItem), {}};
constexpr WebField_st kBissPortItem = Items(kBissPort);
constexpr WebField_st kBissPrograms[] = {List("portlist", &kBissPortItem, WEB_ERR_SERVER_PARAM), {}};
constexpr WebField_st kInPortReq{"port", INT, 0, 0, REQ, WEB_RANGE_IN_PORT};
constexpr WebField_st kInChannelReq{"channel", INT, 0, 0, REQ, WEB_RANGE_IN_CHANNEL};
constexpr WebField_st kInTs[] = {kInPortReq, kInChannelReq, {}};
constexpr WebField_st kInPid[] = {kInPortReq, kInChannelReq, {"value", INT, 0, PID, REQ}, {}};
// A card-wide output channel number, as the output cards count them.
// Tuning: the record fields hold u32 words and bytes; a value beyond its field
// would be stored cut. A value of another type is ignored by the handler, and a
// port or channel that is no number skips its element.
constexpr u8 NUM = WEB_FIELD_NUMBER_OR_OTHER;
constexpr u32 kTunerChannelFault = 4;  // what a channel beyond the card's tuners answers
constexpr WebField_st kTuning[] = {
    {"channel", NUM, 0, 0, false, WEB_RANGE_IN_CHANNEL, 1, nullptr, nullptr, kTunerChannelFault},
    {"frequency", NUM, 0, U32},
    {"symbolrate", NUM, 0, U32},
    {"qammode", NUM, 0, U32},
    {"bandwidth", NUM, 0, U32 / 1000},  // MHz, stored in kHz
    {"channelstandard", NUM, 0, U32},
    {"satellitefrequency", NUM, 0, U32},
    {"lnbfrequency", NUM, 0, U32},
    {"carriersearchrange", NUM, 0, U8},
    {"lnbpowersupport", NUM, 0, U32},
    {"lnb22khz", NUM, 0, U32},
    {"enable", NUM, 0, U32},
    {"eqcenable", NUM, 0, U32},
    {"eqcport", NUM, 0, U32},
    {"plsmode", NUM, 0, U32},
    {"isinum", NUM, 0, U8},
    {"plp1", NUM, 0, U8},
    {"plp2", NUM, 0, U8},
    {"plp3", NUM, 0, U8},
    {"plp4", NUM, 0, U8},
    {"plpenable1", NUM, 0, U8},
    {"plpenable2", NUM, 0, U8},
    {"plpenable3", NUM, 0, U8},
    {"plpenable4", NUM, 0, U8},
    {"plpid", NUM, 0, U8},
    {}};
constexpr WebField_st kTuningItem = Items(kTuning);
constexpr WebField_st kTuningPort[] = {
    {"port", NUM, 0, 0, false, WEB_RANGE_IN_PORT, 1, nullptr, nullptr, kTunerChannelFault},
    List("channellist", &kTuningItem),
    {}};
constexpr WebField_st kTuningPortItem = Items(kTuningPort);
constexpr WebField_st kTuner[] = {List("portlist", &kTuningPortItem, 0, REQ), {}};
// A number that is no whole choice is a choice outside the table (4); a
// missing one or of another type is the handler's 774.
constexpr double WHOLE = 9007199254740992.0;  // 2^53: where a double still counts by ones
constexpr u32 kChoiceFault = 4;
constexpr WebField_st kTunerType[] = {{"tunertype", NUM, -WHOLE, WHOLE, false, WEB_RANGE_FIXED, 1, nullptr, nullptr, kChoiceFault}, {}};
constexpr WebField_st kTxMode[] = {{"txmode", NUM, -WHOLE, WHOLE, false, WEB_RANGE_FIXED, 1, nullptr, nullptr, kChoiceFault}, {}};

// Routing: destinations are slots (a byte) and 32-bit words of channel masks.
// Inside the lists an element or word that is no number is skipped.
constexpr WebField_st kWord{nullptr, NUM, 0, U32};
constexpr WebField_st kInPortNum{"port", NUM, 0, 0, false, WEB_RANGE_IN_PORT};
constexpr WebField_st kInChannelNum{"channel", NUM, 0, 0, false, WEB_RANGE_IN_CHANNEL};
constexpr WebField_st kDestination[] = {{"board", NUM, 0, U8}, List("channellist", &kWord), List("bypasslist", &kWord), {}};
constexpr WebField_st kDestinationItem = Items(kDestination);
constexpr WebField_st kDestinations = List("destboardlist", &kDestinationItem);
constexpr WebField_st kTsOutput[] = {kInPortReq, kInChannelReq, kDestinations, {}};
constexpr WebField_st kCamIndex{"descramble", NUM, 0, U8};
constexpr WebField_st kEsCam[] = {{"value", NUM, 0, PID}, kCamIndex, {}};
constexpr WebField_st kEsCamItem = Items(kEsCam);
constexpr WebField_st kProgramRoute[] = {kInPortNum,        kInChannelNum, {"serviceid", NUM, 0, U16}, {"type", NUM, 0, U8},
                                         kCamIndex,         List("pidlist", &kEsCamItem), kDestinations, {}};
constexpr WebField_st kProgramRouteItem = Items(kProgramRoute);
constexpr WebField_st kOtherPidCam[] = {kInPortNum, kInChannelNum, {"value", NUM, 0, PID}, {"type", NUM, 0, U8}, kCamIndex, {}};
constexpr WebField_st kOtherPidCamItem = Items(kOtherPidCam);
constexpr WebField_st kProgramOutput[] = {List("programlist", &kProgramRouteItem, 0, REQ),
                                          List("pidlist", &kOtherPidCamItem), {}};
constexpr WebField_st kPidOutput[] = {kInPortReq,          kInChannelReq, {"value", INT, 0, PID, REQ},
                                      {"type", INT, 4, 7, REQ}, {"casystemid", INT, 0, U16}, kDestinations, {}};
constexpr WebField_st kKeptPid[] = {{"pid", NUM, 0, PID}, {}};
constexpr WebField_st kKeptPidItem = Items(kKeptPid);
constexpr WebField_st kProgramPid[] = {kInPortReq, kInChannelReq, {"serviceid", INT, 0, U16, REQ},
                                       List("pidlist", &kKeptPidItem, 0, REQ), {}};

// The CAM settings: each number kept in its setting's width, or refused.
constexpr WebField_st kCiParam[] = {{"cambitrate0", NUM, 0, U32},      {"cambitrate1", NUM, 0, U32},
                                    {"autoreset0", NUM, 0, U8},        {"autoreset1", NUM, 0, U8},
                                    {"maxResetNumber0", NUM, 0, U8},   {"maxResetNumber1", NUM, 0, U8},
                                    {"autoUpdateCAT0", NUM, 0, U8},    {"autoUpdateCAT1", NUM, 0, U8},
                                    {"autoUpdateTime0", NUM, 0, U16},  {"autoUpdateTime1", NUM, 0, U16},
                                    {"EmmSelectIndex0", NUM, 0, U16},  {"EmmSelectIndex1", NUM, 0, U16},
                                    {}};
constexpr u32 kNoSuchCam = 193;  // the reset's answer for an index beyond the two CAMs
constexpr WebField_st kCiReset[] = {{"ciflag", NUM, 0, 1, false, WEB_RANGE_FIXED, 1, nullptr, nullptr, kNoSuchCam},
                                    {}};
constexpr WebField_st kCiProgram[] = {{"port", NUM, 0, U32}, {"serviceid", NUM, 0, U16}, {"isdescramble", NUM, 0, U8},
                                      {}};
// Elements that are no objects are skipped.
constexpr WebField_st kCiProgramItem{nullptr, WEB_FIELD_OBJECT_OR_OTHER, 0, 0, false, WEB_RANGE_FIXED, 1, kCiProgram};
constexpr WebField_st kCiPids[] = {{"camindex", NUM, 0, 1, false, WEB_RANGE_FIXED, 1, nullptr, nullptr, kChoiceFault},
                                   List("programlist", &kCiProgramItem),
                                   {}};
// Booleans and other types count as the handler reads them; a number is a byte.
constexpr WebField_st kCiEit[] = {{"CIEITEnableFlag", NUM, 0, U8}, {}};
// A number's integer part is the index; the slot is kept as a 32-bit word.
constexpr WebField_st kCamMenu[] = {{"camIndex", WEB_FIELD_DECIMAL, 0, U32}, {}};

// Debugging and the EEPROM: each number in its record field's width.
constexpr WebField_st kDebug[] = {{"type", INT, 0, U8}, {}};
constexpr WebField_st kDebugCam[] = {{"enable", NUM, 0, U8},   {"cambypass", NUM, 0, U8}, {"streamid", NUM, 0, U16},
                                     {"ipaddress", NUM, 0, U32}, {"port", NUM, 0, U16},    {}};
constexpr WebField_st kDebugCamItem{nullptr, WEB_FIELD_OBJECT_OR_OTHER, 0, 0, false, WEB_RANGE_FIXED, 1, kDebugCam};
constexpr WebField_st kDebugCi[] = {{"enable", NUM, 0, U8}, List("camlist", &kDebugCamItem), {}};
constexpr WebField_st kRelock[] = {{"level", NUM, 0, U32}, {"processCnt", NUM, 0, U32}, {"maxCnt", NUM, 0, U32}, {}};
constexpr WebField_st kRelockItem{nullptr, WEB_FIELD_OBJECT_OR_OTHER, 0, 0, false, WEB_RANGE_FIXED, 1, kRelock};
constexpr WebField_st kDebugTuner[] = {List("tunerlist", &kRelockItem), {}};
constexpr u32 kEepromFault = 781;  // the EEPROM commands' refusal of a field
// The integer part of "Assembly" is stored; a negative one would wrap.
constexpr WebField_st kEeprom[] = {{"Assembly", WEB_FIELD_DECIMAL_OR_OTHER, 0, U16, false, WEB_RANGE_FIXED, 1, nullptr, nullptr, kEepromFault},
                                   {}};

constexpr WebField_st kOutTsDelete[] = {{"channel", INT, 0, U16}, {}};
constexpr WebField_st kLogin[] = {{"username", TEXT, 0, TEXT_MAX, REQ}, {"password", TEXT, 0, TEXT_MAX, REQ}, {}};
constexpr WebField_st kSystemParam[] = {{"unicastip", INT, 0, U32}, {}};

constexpr WebField_st kExportTable[] = {{"tableid", INT, 0, U8, REQ}, kOutPortReq, kOutChannel, {}};
// The import's numbers come in its query.
constexpr WebField_st kImportQuery[] = {{"port", INT, 0, 0, false, WEB_RANGE_OUT_PORT},
                                        {"channel", INT, 0, 0, false, WEB_RANGE_OUT_CHANNEL},
                                        {"tableid", INT, 0, U8},
                                        {}};

}  // namespace

const WEBComm_st arstWEBComm[] = {
    {"Beat.w", web_processBeat, O, false},
    {"ReadReg.w", web_processReadReg, S, false, kRegRead},
    {"WriteReg.w", web_processWriteReg, S, false, kRegWrite},
    {"GetSubboardDetail.w", web_processGetSubboardDetail, S, false},
    {"SetSubboardTunertype.w", web_processSetSubboardTunertype, S, false, kTunerType},
    {"GetSubboardTxMode.w", web_processGetSubboardTxMode, S, false},
    {"SetSubboardTxMode.w", web_processSetSubboardTxMode, S, false, kTxMode},
    {"GetTSDetailStatus.w", web_processGetTSDetailStatus, S, false},
    {"ClearAllErr.w", web_processClearAllErr, S, false},
    {"DeleteTSConfig.w", web_processClearOneChannelProg, S, false, kOutTsDelete},
    {"ClearOneInputTS.w", web_processClearInputTS, S, false, kInTs},
    {"ClearAllTS.w", web_processClearAllTS, S, false},
    {"GetSubboardTSInfo.w", web_processGetSubboardTSInfo, S, false},
    {"GetChannelSearchInfo.w", web_processGetChannelSearchInfo, S, false},
    {"GetOneChannelScanStatus.w", web_processGetOneChnScanStatus, S, false},
    {"GetAllChannelScanStatus.w", web_processGetAllChnScanStatus, S, false},
    {"GetOutputBoardInfo.w", web_processGetOutputBoardInfo, S, false},
    {"SetProgramPid.w", web_processSetProgramPidList, S, false, kProgramPid},
    {"SetTsOutput.w", web_processSetTsOutput, S, false, kTsOutput},
    {"SetProgramOutput.w", web_processSetProgramOutput, S, false, kProgramOutput},
    {"SetPIDOutput.w", web_processSetPIDOutput, S, false, kPidOutput},
    {"GetSubboardParam.w", web_processGetSubboardParam, S, false},
    {"SetSubboardParam.w", web_processSetSubboardParam, S, false, kTuner},
    {"GetIPOutputSettings.w", web_processGetIPOutputSettings, S, false},
    {"SetIPOutputSetting.w", web_processSetIPOutputSetting, S, false, kTsipSettings, kParamError},
    {"GetDebug.w", web_processGetDebug, S, false},
    {"Debug.w", web_processDebug, S, false, kDebug},
    {"GetDebugInputLut.w", web_processGetDebugInputLut, S, false},
    {"GetDebugOutputLut.w", web_processGetDebugOutputLut, S, false},
    {"GetDebugOutputIpInfo.w", web_processGetDebugOutputIPInfo, S, false},
    {"GetDebugCamInfo.w", web_processGetDebugCamInfo, S, false},
    {"GetDebugAllCiInfo.w", web_processGetDebugAllCIInfo, S, false},
    {"SetDebugAllCiInfo.w", web_processSetDebugAllCIInfo, S, false, kDebugCi},
    {"GetDebugTunerMonitorInfo.w", web_processGetDebugTunerMonitorInfo, S, false},
    {"SetDebugTunerMonitorInfo.w", web_processSetDebugTunerMonitorInfo, S, false, kDebugTuner},
    {"GetEEPROMInfo.w", web_processGetEEPROMInfo, S, false},
    {"SetEEPROMInfo.w", web_processSetEEPROMInfo, S, false, kEeprom},
    {"SetSerialNum.w", web_processSetSerialNum2EEPROM, S, false},
    {"Default.w", web_processDefault, S, false},
    {"Reboot.w", web_processReboot, S, false},
    {"resetSingleChannel.w", web_processRebootTuner, S, false, kInTuner, kFailure},
    {"GetInputTSStatus.w", web_processGetInputTSStatus, S, false},
    {"GetInputProgramStatus.w", web_processGetInputProgramStatus, S, false},
    {"GetCIParam.w", web_processGetCIParam, S, false},
    {"SetCIParam.w", web_processSetCIParam, S, false, kCiParam},
    {"GetSubBoardCIDetail.w", web_processGetSubBoardCIDetail, S, false},
    {"ResetCIParam.w", web_processResetCIParam, S, false, kCiReset},
    {"SetCIPIDInfo.w", web_processSetCIPIDInfo, S, false, kCiPids},
    {"SetCIEITEnable.w", web_processSetCIEITEnableFlag, S, false, kCiEit},
    {"GetCIEITEnable.w", web_processGetCIEITEnableFlag, S, false},
    {"ApplyOutputSetting.w", web_processApplyOutputSetting, S, false},
    {"GetMMIList.w", web_processGetMMIList, S, false},
    {"SetCamInfo.w", web_processSetMMI, S, false, kCamMenu},
    {"GetBissList.w", web_processGetBissList, S, false},
    {"SetBissList.w", web_processSetBissList, S, false, kBissList},
    {"GetBissProgramList.w", web_processGetBissProgramList, S, false},
    {"SetBissProgramList.w", web_processSetBissProgramList, S, false, kBissPrograms},
    {"addOtherPID.w", web_processAddOtherPID, S, false, kInPid},
    {"deleteOtherPID.w", web_processDeleteOtherPID, S, false, kInPid},
    {"ExportLogs.w", web_ExportLogsCmd, S, false},
    {"ClearLogs.w", web_ClearLogsCmd, S, false},
    {"SaveLog.w", web_SaveLogCmd, S, false},
    {"GetLog.w", web_GetLogCmd, S, false},
    {"SetModulesAndlevel.w", web_SetModulesAndLevelCmd, S, false, kLogLevels},
    {"GetModules", web_GetModulesCmd, S, false},
    {"GetSystemParam.w", web_processGetSystemParam, S, false},
    {"SetSystemParam.w", web_processSetSystemParam, S, false, kSystemParam},
    {"ExportMibs.w", web_saveExportMibs, S, false},
    {"GetTSIPStatus.w", web_processGetIPOutStatus, S, false},
    {"GetOutputProgramStatus.w", web_processGetOutputProgramStatus, S, false},
    {"GetOutputTSDetailStatus.w", web_processGetOutputTSDetailStatus, S, false},
    {"GetSubboardIPOutputTSInfo.w", web_processGetIPOutServiceTS, S, false},
    {"SetTsParam.w", web_processSetIPOutServiceTS, S, false, kTsParam},
    {"SetProgramParam.w", web_processSetIPOutServiceProgram, S, false, kProgramParam},
    {"GetTempTSInfo.w", web_processGetIPOutServiceTempTS, S, false, kOutTs},
    {"ApplyAllParam.w", web_processIPOutApplyService, S, false},
    {"ClearAllParam.w", web_processIPOutClearService, S, false},
    {"GetNIT.w", web_processGetNIT, S, false, kNit},
    {"AddNITNetwork.w", web_processAddNITNetwork, S, false, kNitNetwork},
    {"DeleteNITNetwork.w", web_processDelNITNetwork, S, false, kNitPosition},
    {"SetNitVersionNum.w", web_processSetNITVersion, S, false, kNitVersion},
    {"AddNITStream.w", web_processAddNITTS, S, false, kNitStream},
    {"DeleteNITStream.w", web_processDelNITTS, S, false, kNitPosition},
    {"DeleteLCN.w", web_processDelLCN, S, false, kNitDescriptor},
    {"SetLCN.w", web_processSetLCN, S, false, kLcn},
    {"AddDescriptor.w", web_processAddDescriptor, S, false, kNitDescriptorEdit},
    {"GetTOTLocaltimeoffsetDescriptor.w", web_processGetTOT_LTODescriptor, S, false, kNit},
    {"SetTOTLocaltimeoffsetDescriptor.w", web_processSetTOT_LTODescriptor, S, false, kTot},
    {"SetAutoScanEnable.w", web_processSetAutoScanFlag, S, false},
    {"GetAutoScanEnable.w", web_processGetAutoScanFlag, S, false},
    {"SetScanStandard.w", web_processSetScanStandard, S, false},
    {"GetScanStandard.w", web_processGetScanStandard, S, false},
    {"ImportSiTable.w", nullptr, S, true, kImportQuery},
    {"ExportSiTable.w", web_processExportOneSiTable, S, false, kExportTable},
    {"GetSubboardPSIPChannel.w", web_GetSubboardPSIPChannel, S, false},
    {"SetSubboardPSIPChannel.w", web_SetSubboardPSIPChannel, S, false, kPsi},
    {"Upgrade.w", web_processUpgrade, S, true},
    {"Login.w", web_Login, O, false, kLogin},
    {"Logout.w", web_Logout, S, false},
    {nullptr, nullptr, S, false},
};

u32 web_CommandCount() { return static_cast<u32>(std::size(arstWEBComm) - 1); }

std::string_view web_RequestPath(std::string_view head)
{
    // "METHOD SP target SP version": the target up to its query.
    const size_t line = head.find("\r\n");
    std::string_view first = head.substr(0, line);
    const size_t sp = first.find(' ');
    if (sp == std::string_view::npos) return {};
    first.remove_prefix(sp + 1);
    first = first.substr(0, first.find(' '));
    return first.substr(0, first.find_first_of("?#"));
}

int web_FindCommandByPath(std::string_view path)
{
    // "/<name>", or the same behind any number of slot folders "/<n>/proxy".
    if (!path.starts_with('/')) return -1;
    path.remove_prefix(1);
    for (;;) {
        const size_t slash = path.find('/');
        if (slash == std::string_view::npos) break;
        const std::string_view folder = path.substr(0, slash);
        if (folder.empty() || folder.find_first_not_of("0123456789") != std::string_view::npos) return -1;
        path.remove_prefix(slash + 1);
        if (!path.starts_with("proxy/")) return -1;
        path.remove_prefix(6);
    }
    for (u32 i = 0; arstWEBComm[i].pcName != nullptr; ++i) {
        const std::string_view name = arstWEBComm[i].pcName;
        if (path == name) return static_cast<int>(i);
        // "GetModules" has no ".w" of its own; the page asks for "GetModules.w".
        if (!name.ends_with(".w") && path.size() == name.size() + 2 && path.starts_with(name) && path.ends_with(".w"))
            return static_cast<int>(i);
    }
    return -1;
}

int web_FindCommand(std::string_view head) { return web_FindCommandByPath(web_RequestPath(head)); }

u32 web_BodyNestingDepth(std::string_view body, u32 limit)
{
    // Brackets inside strings do not nest; the walk ends with the first
    // complete value, as the parser's does, or as soon as the limit is passed.
    u32 depth = 0;
    u32 deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : body) {
        if (c == '\0') break;
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return depth;
            deepest = std::max(deepest, depth);
        } else if (c == ']' || c == '}') {
            if (depth == 0) break;
            if (--depth == 0) break;
        }
    }
    return deepest;
}

size_t web_RevDataCapacity(size_t length) { return (length / WEB_REV_DATA_STEP + 1) * WEB_REV_DATA_STEP; }

void _web_freeRevData()
{
    std::free(g_ps8RevData);
    g_ps8RevData = nullptr;
}

const char *web_GetErrCodeString(u32 code) { return err_GetErrCodeString(code); }

void web_WriteJsonResponse(cJSON *root, std::string *response)
{
    if (root == nullptr || response == nullptr) return;
    char *text = cJSON_Print(root);
    cJSON_Delete(root);
    if (text == nullptr) return;
    // Stored texts may hold any bytes: the reply is valid JSON all the same.
    response->assign(web_JsonUtf8(text));
    cJSON_free(text);
}

u32 web_processErr(std::string *response, u32 code, const char *name)
{
    if (response == nullptr) return WEB_ERR_SERVER_PARAM;
    LOG_AT("DEBUG", "WEB", "%s return 0x%x\n", name != nullptr ? name : "", code);
    cJSON *root = cJSON_CreateObject();
    if (root == nullptr) return WEB_ERR_SERVER_PARAM;
    cJSON_AddNumberToObject(root, "code", code);
    const char *text = web_GetErrCodeString(code);
    if (text != nullptr) cJSON_AddStringToObject(root, "description", text);
    else cJSON_AddNullToObject(root, "description");
    web_WriteJsonResponse(root, response);
    return 0;
}

u32 web_processSuccess(std::string *response)
{
    if (response == nullptr) return WEB_ERR_SERVER_PARAM;
    cJSON *root = cJSON_CreateObject();
    if (root == nullptr) return WEB_ERR_SERVER_PARAM;
    cJSON_AddNumberToObject(root, "code", 0);
    cJSON_AddNullToObject(root, "description");
    web_WriteJsonResponse(root, response);
    return 0;
}

bool web_GetInteger(const cJSON *root, const char *key, s64 *value)
{
    const cJSON *item = cJSON_GetObjectItem(root, key);
    if (!cJSON_IsNumber(item) || value == nullptr) return false;
    const double d = item->valuedouble;
    // 2^63 itself is out of range; the double just below it is not.
    if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return false;
    *value = static_cast<s64>(std::trunc(d));
    return true;
}

u32 _web_checkToken(const cJSON *root)
{
    if (root == nullptr) {
        LOG_AT("DEBUG", "WEB", "No Data.\n");
        return WEB_ERR_PARAM;
    }
    if (!cJSON_IsString(cJSON_GetObjectItem(root, "token"))) {
        LOG_AT("DEBUG", "WEB", "Can not find Token.\n");
        return WEB_ERR_PARAM;
    }
    s64 type = 0;
    if (web_GetInteger(root, "chassistype", &type)) {
        LOG_AT("DEBUG", "WEB", "chassistype = %d.\n", static_cast<int>(type));
        Web_SetTQVType(static_cast<u32>(type & 0xFF));
    }
    return 0;
}

u32 web_ParseRequest(std::string *response, cJSON **root, bool checkToken)
{
    if (response == nullptr || root == nullptr) {
        LOG_AT("DEBUG", "WEB", "Parameter Err!\n");
        return WEB_ERR_SERVER_PARAM;
    }
    const char *end = nullptr;
    *root = cJSON_ParseWithOpts(g_ps8RevData != nullptr ? g_ps8RevData : "", &end, 0);
    if (*root == nullptr) {
        // Where, never what: a body may carry a password or a key.
        const char *text = g_ps8RevData != nullptr ? g_ps8RevData : "";
        const size_t offset = end != nullptr && end >= text ? static_cast<size_t>(end - text) : 0;
        LOG_AT("DEBUG", "WEB", "Error before: offset %zu\n", offset);
        return WEB_ERR_PARAM;
    }
    if (checkToken) {
        const u32 rc = _web_checkToken(*root);
        if (rc != 0) {
            cJSON_Delete(*root);
            *root = nullptr;
            return rc;
        }
    }
    return 0;
}

void web_TSPMutexLock() { TSP_MutexLock(); }
void web_TSPMutexUnlock() { TSP_MutexUnlock(); }
void web_TSPAutoScanMutexLock() { TSP_AutoScanMutexLock(); }
void web_TSPAutoScanMutexUnlock() { TSP_AutoScanMutexUnlock(); }

std::string_view web_QueryValue(std::string_view query, std::string_view key)
{
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        if (pair.size() > key.size() && pair.substr(0, key.size()) == key && pair[key.size()] == '=')
            return pair.substr(key.size() + 1);
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return {};
}

bool web_RequestAllowed(int index, u32 peerAddress, std::string_view query, std::string_view body)
{
    if (index < 0 || static_cast<u32>(index) >= web_CommandCount()) return false;
    const WEBComm_st &row = arstWEBComm[index];
    if (row.u8Access == WEB_ACCESS_OPEN || web_IsTrustedPeer(peerAddress)) return true;
    if (row.bUpload) return web_SessionCheck(web_QueryValue(query, "token"));
    if (web_BodyNestingDepth(body, WEB_NESTING_MAX) > WEB_NESTING_MAX) return false;
    const std::string text(body.substr(0, body.find('\0')));
    cJSON *root = cJSON_ParseWithOpts(text.c_str(), nullptr, 0);
    const cJSON *token = cJSON_GetObjectItem(root, "token");
    const bool live = cJSON_IsString(token) && web_SessionCheck(token->valuestring);
    cJSON_Delete(root);
    return live;
}

u32 web_CheckRequest(const WEBComm_st &row, std::string_view query, std::string_view body)
{
    WebFieldFault_st fault;
    if (row.bUpload) {
        if (web_CheckQuery(query, row.pstFields, &fault)) return 0;
    } else {
        const std::string text(body.substr(0, body.find('\0')));
        cJSON *root = cJSON_ParseWithOpts(text.c_str(), nullptr, 0);
        // A body that is no JSON is the handler's to answer (and to log); one
        // that is JSON but no object meets no field list.
        const bool judged = root != nullptr && (cJSON_IsObject(root) || row.pstFields != nullptr);
        const bool ok = !judged || web_CheckFields(root, row.pstFields, &fault);
        cJSON_Delete(root);
        if (ok) return 0;
    }
    LOG_AT("WARNING", "WEB", "%s refused: %s\n", row.pcName, fault.why.c_str());
    if (fault.code != 0) return fault.code;
    return row.u32Refusal != 0 ? row.u32Refusal : WEB_ERR_PARAM;
}

namespace {

struct Turn_st {
    std::mutex lock;
};

Turn_st &Turn()
{
    static Turn_st t;
    return t;
}

// The turn held by this thread's dispatch, and the sender it serves.
thread_local std::unique_lock<std::mutex> *t_turn = nullptr;
thread_local u32 t_peer = 0;

u32 web_Login(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, false); rc != 0) return rc;
    const cJSON *name = cJSON_GetObjectItem(root, "username");
    const cJSON *password = cJSON_GetObjectItem(root, "password");
    if (!cJSON_IsString(name) || !cJSON_IsString(password)) {
        cJSON_Delete(root);
        return WEB_ERR_PARAM;
    }
    const u32 peer = web_CurrentPeer();
    if (web_LoginBlocked(peer)) {
        // Too many failures from this address: answered at once, no hash,
        // and not as a wrong password, which it may not be.
        cJSON_Delete(root);
        return WEB_ERR_LOGIN;
    }
    // The hash takes a while on purpose: the other commands go on meanwhile.
    u32 rc = 0;
    web_OutsideTurn([&] { rc = user_CheckUser(name->valuestring, password->valuestring); });
    // The session is the account's: a second login of it from this address takes its place.
    const std::string account = name->valuestring;
    cJSON_Delete(root);
    web_LoginResult(peer, rc == 0);
    if (rc != 0 && web_LoginBlocked(peer))
        LOG_AT("WARNING", "WEB", "%u failed logins from one address: its logins are refused for %u s\n",
               WEB_LOGIN_FAILURES_MAX, WEB_LOGIN_WINDOW_S);
    // One answer for a wrong name or password: a client learns nothing about the names.
    if (rc != 0) return WEB_ERR_LOGIN_FAILED;
    char token[WEB_TOKEN_HEX_LEN + 1];
    if (web_SessionOpen(token, peer, account.c_str()) != 0) return 1;
    cJSON *reply = cJSON_CreateObject();
    cJSON_AddNumberToObject(reply, "code", 0);
    cJSON_AddNullToObject(reply, "description");
    cJSON *data = cJSON_AddObjectToObject(reply, "data");
    cJSON_AddStringToObject(data, "token", token);
    web_WriteJsonResponse(reply, response);
    return 0;
}

u32 web_Logout(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    web_SessionClose(cJSON_GetObjectItem(root, "token")->valuestring);
    cJSON_Delete(root);
    return web_processSuccess(response);
}

}  // namespace

void web_OutsideTurn(void (*fn)(void *), void *arg)
{
    std::unique_lock<std::mutex> *held = t_turn;
    if (held != nullptr && held->owns_lock()) held->unlock();
    fn(arg);
    if (held != nullptr && !held->owns_lock()) held->lock();
}

void web_LeaveTurn()
{
    std::unique_lock<std::mutex> *held = t_turn;
    if (held == nullptr || !held->owns_lock() || g_arcUpgradeFiledir[0] != '\0') return;
    _web_freeRevData();
    held->unlock();
}

u32 web_CurrentPeer() { return t_peer; }

u32 web_ProcessData(std::string *response, const WebRequest_st *request)
{
    if (response == nullptr || request == nullptr) return WEB_ERR_NOT_FOUND;
    std::unique_lock turn(Turn().lock);
    t_turn = &turn;
    t_peer = request->peerAddress;
    struct Leave_st {
        bool upload = false;
        ~Leave_st()
        {
            t_turn = nullptr;
            t_peer = 0;
            if (upload) g_arcUpgradeFiledir[0] = '\0';  // the file goes with its request
        }
    } leave;
    _web_freeRevData();
    // The body is text up to its first NUL.
    const std::string_view body = request->body.substr(0, request->body.find('\0'));
    g_ps8RevData = static_cast<char *>(std::malloc(web_RevDataCapacity(body.size())));
    if (g_ps8RevData == nullptr) {
        LOG_AT("DEBUG", "WEB", "Malloc error!\n");
        return WEB_ERR_NOT_FOUND;
    }
    if (!body.empty()) std::memcpy(g_ps8RevData, body.data(), body.size());
    g_ps8RevData[body.size()] = '\0';

    const int index = web_FindCommand(request->head);
    if (index < 0) {
        _web_freeRevData();
        return WEB_ERR_NOT_FOUND;
    }
    const WEBComm_st &row = arstWEBComm[index];
    if (!request->upload.empty()) {
        // Set under the turn: the upload of another request never shows here.
        std::snprintf(g_arcUpgradeFiledir, sizeof g_arcUpgradeFiledir, "%.*s",
                      static_cast<int>(request->upload.size()), request->upload.data());
        leave.upload = true;
    }
    u32 rc;
    if (web_BodyNestingDepth(body, WEB_NESTING_MAX) > WEB_NESTING_MAX) {
        // Refused before the parser (or the access check's parse) sees it.
        LOG_AT("WARNING", "WEB", "%s: body nested deeper than %u levels refused\n", row.pcName, WEB_NESTING_MAX);
        rc = WEB_ERR_PARAM;
    } else if (!web_RequestAllowed(index, request->peerAddress, request->query, body)) {
        rc = WEB_ERR_LOGIN;
    } else if (const u32 refusal = web_CheckRequest(row, request->query, body); refusal != 0) {
        rc = refusal;
    } else if (std::string_view(row.pcName).find("ImportSiTable.w") != std::string_view::npos) {
        // The import reads its parameters from the head: the body is its file.
        rc = web_processImportOneSiTable(response, request->head);
    } else if (row.pfnHandler == nullptr) {
        LOG_AT("ERROR", "WEB", "%s is not available yet\n", row.pcName);
        rc = ERR_FAILURE;
    } else {
        rc = row.pfnHandler(response);
    }
    // A command that left its turn has released the buffer already; the one
    // there now is another request's.
    if (turn.owns_lock()) _web_freeRevData();
    if (rc == 0) return 0;
    return web_processErr(response, rc, row.pcName);
}
