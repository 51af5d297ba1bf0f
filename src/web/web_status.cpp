// Input status commands: reception status, bit-rates and programs of every
// input channel, and the PIDs of one input program.
#include "web/web_input.h"

#include "board/cardtype.h"
#include "board/pins.h"
#include "core/log.h"
#include "descramble/descramble.h"
#include "gather/pidtype.h"
#include "scan/bitrate.h"
#include "tsmodel/classify.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/store.h"
#include "tuner/adapter_s2.h"
#include "tuner/reading.h"
#include "tuner/rflevel.h"
#include "tuner/tuner.h"
#include "web/web_common.h"
#include "web/web_dispatch.h"
#include "web/web_tuner.h"

#include <cJSON.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr s32 kLevelFloor = -120;
constexpr s32 kLevelCeiling = 30;
constexpr s32 kLevelShownWhenImplausible = -25;

bool IsCamCard(u32 type) { return type == TUNER_TYPE_CAM || type == TUNER_TYPE_CAM2; }

u32 LnbType(const S2TunerParam &s)
{
    if (s.u32LNB22k == 1 && s.u32LNBFre == 10600) return 4;
    if (s.u32LNB22k == 0 && s.u32LNBFre == 9750) return 4;
    if (s.u32LNB22k == 1 && s.u32LNBFre == 10750) return 3;
    if (s.u32LNBFre >= 8501 && s.u32LNBFre <= 12999) return 2;
    if (s.u32LNBFre >= 5001 && s.u32LNBFre <= 5999) return 1;
    return 0;
}

// What one channel shows, read before the TS model lock.
struct ChannelReading {
    u32 channelInPort;
    u32 real;
    WebTunerStatus status;
    S2TunerParam s2;
};

// What one channel's object shows: the figures worked out from its reading
// and its programs, copied under the TS model lock, so that the reply is
// built and printed outside the web turn.
struct ProgramShown {
    std::string name;
    u16 serviceId;
};
struct ChannelShown {
    ChannelReading r;
    u32 total;
    u32 effective;
    bool locked;
    bool shownLocked;
    u32 isiLock;
    u32 streamStatus;
    s32 level;
    bool levelRead;
    std::vector<ProgramShown> programs;
};

void WorkOutFigures(ChannelShown &c, bool camCard)
{
    const WebTunerStatus &s = c.r.status;
    c.total = s.u32TotalBitrate;
    c.effective = s.u32EffectiveBitrate;
    if (camCard) {
        TSBitrate_st rates{};
        if (Bitrate_GetInputBitrateInfo(static_cast<u8>(c.r.real), &rates) == 0) {
            c.total = rates.u32TotalBitrate;
            c.effective = rates.u32EffectiveBitrate;
        }
    }
    c.locked = s.u8Lock == 1;
    // Traffic shows a CAM card's input locked; elsewhere the demodulator says.
    c.shownLocked = c.locked || (camCard && c.effective != 0);
    c.isiLock = 0;
    if (s.u32StreamKind == 1) c.isiLock = 2;
    else if (s.u8ISILock == 1) c.isiLock = 1;
    c.streamStatus = 2;
    if (c.locked && s.u32StreamKind == 1) c.streamStatus = 1;
    else if (c.locked && s.u32StreamKind == 0) c.streamStatus = 0;
    // A level that was never read shows as none, not as a made-up figure.
    c.levelRead = s.s32Level != TUNER_RF_LEVEL_NONE;
    c.level = s.s32Level;
    if (c.levelRead && Web_IsSupportAttenuator() == 1) c.level = Web_GetInputRFLevel(c.r.real, c.level);
    if (c.levelRead && c.locked && (c.level < kLevelFloor || c.level > kLevelCeiling)) c.level = kLevelShownWhenImplausible;
}

void AddChannelStatus(cJSON *channel, const ChannelShown &c)
{
    const WebTunerStatus &s = c.r.status;
    cJSON_AddNumberToObject(channel, "channel", c.r.channelInPort);
    cJSON_AddNumberToObject(channel, "totalbitrate", c.total);
    cJSON_AddNumberToObject(channel, "effectivebitrate", c.effective);
    cJSON_AddNumberToObject(channel, "lockstatus", c.shownLocked ? 1 : 0);
    cJSON_AddNumberToObject(channel, "isilockstatus", c.isiLock);
    cJSON_AddNumberToObject(channel, "streamstatus", c.streamStatus);
    cJSON_AddNumberToObject(channel, "packeterrorrate", s.u32PER);
    cJSON_AddNumberToObject(channel, "bercnt", s.u32BERMantissa);
    cJSON_AddNumberToObject(channel, "berexponent", s.u32BERExponent);
    cJSON_AddNumberToObject(channel, "signaltype", s.u32SignalType);
    if (s.qualityNone) cJSON_AddNullToObject(channel, "cn");
    else cJSON_AddNumberToObject(channel, "cn", s.s32Quality);
    if (s.snrNone) cJSON_AddNullToObject(channel, "snr");
    else cJSON_AddNumberToObject(channel, "snr", s.fSNR);
    cJSON_AddNumberToObject(channel, "frequencytune", c.r.s2.u32FreKHz);
    cJSON_AddNumberToObject(channel, "frequencyOffset", s.fFrequencyOffset);
    cJSON_AddNumberToObject(channel, "rollOff", s.u8RollOff);
    cJSON_AddNumberToObject(channel, "pilots", s.u8Pilots);
    cJSON_AddNumberToObject(channel, "lnbType", LnbType(c.r.s2));
    if (c.levelRead) {
        cJSON_AddNumberToObject(channel, "rflevel", c.level);
    } else {
        cJSON_AddNullToObject(channel, "rflevel");
    }
    cJSON_AddNumberToObject(channel, "linkmargin", s.u32LinkMargin);
    cJSON_AddNumberToObject(channel, "feccoderate", s.u8FECCodeRate);
    cJSON_AddNumberToObject(channel, "modulation", s.u32Modulation);
    cJSON_AddNumberToObject(channel, "spectrumpolarity", s.u8SpectrumPolarity);
    cJSON *programs = cJSON_AddArrayToObject(channel, "programlist");
    u32 k = 0;
    for (const ProgramShown &p : c.programs) {
        cJSON *program = cJSON_CreateObject();
        cJSON_AddItemToArray(programs, program);
        cJSON_AddNumberToObject(program, "program", k++);
        cJSON_AddStringToObject(program, "servicename", p.name.c_str());
        cJSON_AddNumberToObject(program, "serviceid", p.serviceId);
    }
}

// Under the TS model lock.
void CopyProgramList(ChannelShown &c, TSParam_st *store)
{
    u16 ts = 0;
    auto list = std::make_unique<IndexList_st>();
    u32 rc = web_GetInTSIndex(static_cast<u16>(c.r.real), store, &ts);
    if (rc == 0) rc = web_GetInTSProgIndexList(ts, store, list.get());
    if (rc != 0) {
        LOG_AT("DEBUG", "WEB", "channel %u has no program list, enErrCode[%08X]\n", c.r.real, rc);
        return;
    }
    c.programs.reserve(list->u16IndexListNum);
    for (u32 k = 0; k < list->u16IndexListNum; ++k) {
        const InputProg_st &p = store->pInputProgram[list->aru16Index[k]];
        c.programs.push_back({web_StringConvertToUTF8(reinterpret_cast<const u8 *>(p.arServiceName),
                                                      p.u8ServiceNameLen),
                              p.u16ServiceID});
    }
}

void AddPid(cJSON *pids, u16 pid, const char *type, u32 bitrate, const u8 *enable)
{
    cJSON *o = cJSON_CreateObject();
    cJSON_AddItemToArray(pids, o);
    cJSON_AddNumberToObject(o, "pid", pid);
    cJSON_AddStringToObject(o, "type", type);
    cJSON_AddNumberToObject(o, "bitrate", bitrate);
    if (enable != nullptr) cJSON_AddNumberToObject(o, "enable", *enable);
}

// The PID objects of one program, in the order the page shows them; a list
// that cannot be read ends the objects there.
void AddProgramPids(cJSON *pids, u32 real, u16 progIndex, TSParam_st *store)
{
    const InputProg_st &prog = store->pInputProgram[progIndex];
    const auto rate = [real](u16 pid) { return Bitrate_GetInputPidBitrate(static_cast<u16>(real), pid); };
    u8 pcrEnable = 0;
    if (prog.u16PCRIndex < store->u32InputPIDNumber.load()) {
        pcrEnable = store->pInputPID[prog.u16PCRIndex].u8FilterFlag;
    } else {
        LOG_AT("ERROR", "WEB", "u16PCRIndex[%u] invalid\n", prog.u16PCRIndex);
    }
    AddPid(pids, prog.u16PCRPID, "PCR", rate(prog.u16PCRPID), &pcrEnable);
    AddPid(pids, prog.u16PMTPID, "PMT", rate(prog.u16PMTPID), nullptr);

    auto es = std::make_unique<IndexList_st>();
    auto ecm = std::make_unique<IndexList_st>();
    if (const u32 rc = TSP_GetInProgESPIDIndexList(progIndex, store, es.get()); rc != 0) {
        LOG_AT("DEBUG", "WEB", "TSP_GetInProgESPIDIndexList return 0x%x\n", rc);
        return;
    }
    for (u32 i = 0; i < es->u16IndexListNum; ++i) {
        const u16 index = es->aru16Index[i];
        const InputPID_st &p = store->pInputPID[index];
        char text[WEB_TYPE_TEXT_LEN] = {};
        web_GetStreamTypeAndDesc(TSP_GetInputPIDType(index, store), p.u8StreamType, text);
        AddPid(pids, p.u16PID, text, rate(p.u16PID), &p.u8FilterFlag);
        if (const u32 rc = TSP_GetInPIDESECMPIDIndexList(index, store, ecm.get()); rc != 0) {
            LOG_AT("DEBUG", "WEB", "TSP_GetInPIDESECMPIDIndexList return 0x%x\n", rc);
            return;
        }
        for (u32 j = 0; j < ecm->u16IndexListNum; ++j) {
            const InputPID_st &e = store->pInputPID[ecm->aru16Index[j]];
            AddPid(pids, e.u16PID, "ESECM", rate(e.u16PID), &e.u8FilterFlag);
        }
    }
    if (const u32 rc = TSP_GetInProgPSECMPIDIndexList(progIndex, store, ecm.get()); rc != 0) {
        LOG_AT("DEBUG", "WEB", "TSP_GetInProgPSECMPIDIndexList return 0x%x\n", rc);
        return;
    }
    for (u32 j = 0; j < ecm->u16IndexListNum; ++j) {
        const InputPID_st &e = store->pInputPID[ecm->aru16Index[j]];
        AddPid(pids, e.u16PID, "PSECM", rate(e.u16PID), &e.u8FilterFlag);
    }
}

}  // namespace

u32 web_GetTunerStatus(u32 channel, WebTunerStatus *status)
{
    if (status == nullptr) return WEB_ERR_SERVER_PARAM;
    TunerStatus s{};
    if (channel > 0xFF) return TUNER_BAD_PORT;
    if (const u32 rc = Tuner_getStatusWed(static_cast<u8>(channel), &s); rc != 0) return rc;
    // Lock, level, quality and C/N come from the port's reading.
    const TunerReading reading = Tuner_ReadingOf(s, Tuner_ReadingPath());
    *status = {};
    status->u8Channel = static_cast<u8>(channel);
    status->u32Valid = 1;
    status->u8Lock = reading.locked ? 1 : 0;
    status->u8FECCodeRate = s.u8FECCodeRate;
    status->u32TotalBitrate = s.u32TotalBitrate;
    status->u32EffectiveBitrate = s.u32EffectiveBitrate;
    status->s32Level = reading.levelRead ? reading.levelDbm : TUNER_RF_LEVEL_NONE;
    status->u32BERMantissa = s.u32BERMantissa;
    status->u32BERExponent = s.u32BERExponent;
    status->s32Quality = static_cast<s32>(reading.quality);
    status->qualityNone = !reading.qualityRead;
    status->u32LockFrequency = s.u32LockFrequency;
    const float per = s.fPER * 1e9F;
    status->u32PER = per > 0 && per < 4294967040.0F ? static_cast<u32>(per) : 0;
    status->u32Modulation = s.u32Modulation;
    status->u32LinkMargin = s.u32Link_Margin;
    status->u32SignalType = s.u32SignalType;
    status->u8ISILock = s.u8ISILockStatus;
    status->u32StreamKind = s.u32StreamStatus;
    status->fFrequencyOffset = s.fFrequencyOffset;
    status->u8RollOff = s.u8RollOff;
    status->u8Pilots = s.u8Pilots;
    status->u8SpectrumPolarity = s.u8SpectrumPolarity;
    status->fSNR = static_cast<float>(reading.cnTenthsDb) / 10.0F;
    status->snrNone = !reading.cnRead;
    return 0;
}

u32 Web_IsSupportAttenuator() { return IsSupportAttenuator() & 0xFF; }

u32 Web_GetLevelCompensation(u32 channel, s32 *correction)
{
    if (correction == nullptr || channel > 0xFF) return 4;
    return Tuner_GetLevelCompensation(static_cast<u8>(channel), correction);
}

s32 Web_GetLevelControl(s32 *level)
{
    const s32 v = Tuner_GetRFlevelControl();
    if (level != nullptr) *level = v;
    return v;
}

s32 Web_GetInputRFLevel(u32 channel, s32 measured)
{
    s32 compensation = 0;
    if (Web_GetLevelCompensation(channel, &compensation) != 0) compensation = 0;
    return measured + compensation - Web_GetLevelControl(nullptr);
}

u8 Web_GetLevelControlFlag(u8 *flag)
{
    const u8 v = Tuner_GetLevelControlFlag();
    if (flag != nullptr) *flag = v;
    return v;
}

void Web_SetLevelControlFlag(u8 flag, s32 level)
{
    if (flag > 1) {
        LOG_AT("INFO", "TUNER", "###DebugEnable set erro:%d###\n", flag);
        return;
    }
    if (level < -16 || level > 15) {
        LOG_AT("INFO", "TUNER", "###Erro set adjust RFlevel:%d###\n", static_cast<int>(level));
        return;
    }
    LOG_AT("INFO", "TUNER", "###DebugEnable:%d ,adjustLevel:%d###\n", flag, static_cast<int>(level));
    Tuner_SetLevelControlFlag(flag, level);
}

u32 web_processGetInputTSStatus(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    cJSON_Delete(root);
    TSParam_st *store = TSP_GetTSParamHandle();
    if (store == nullptr) return WEB_ERR_SERVER_PARAM;
    Bitrate_SetMonitorInputFlag();
    Bitrate_ResetMonitorOutputFlag();
    Bitrate_ResetMonitorOutputPidFlag();

    // The statuses may take I2C transfers: read before the TS model lock.
    const u32 ports = _web_GetInPortNum();
    const u32 perPort = _web_GetInChannelNumByPort();
    const bool camCard = IsCamCard(Tuner_GetTunerType());
    std::vector<ChannelShown> shown;
    shown.reserve(static_cast<size_t>(ports) * perPort);
    for (u32 p = 0; p < ports; ++p) {
        for (u32 c = 0; c < perPort; ++c) {
            ChannelShown ch{};
            ch.r.channelInPort = c;
            ch.r.real = _web_GetInRealChannel(p, c);
            if (const u32 rc = web_GetTunerStatus(ch.r.real, &ch.r.status); rc != 0) return rc;
            if (const u32 rc = web_GetS2TunerParam(ch.r.real, &ch.r.s2); rc != 0) return rc;
            shown.push_back(std::move(ch));
        }
    }
    const u32 temperature = Web_GetZynqTemperature();
    const u32 temperatureFlag = Web_GetTemperatureFlag();
    for (ChannelShown &ch : shown) WorkOutFigures(ch, camCard);
    {
        WebTSModelLock hold;
        for (ChannelShown &ch : shown) CopyProgramList(ch, store);
    }

    // Building and printing the reply is most of the command's time: the
    // next commands go on meanwhile.
    web_LeaveTurn();
    cJSON *reply = cJSON_CreateObject();
    if (reply == nullptr) return WEB_ERR_SERVER_PARAM;
    cJSON_AddNumberToObject(reply, "code", 0);
    cJSON_AddNullToObject(reply, "description");
    cJSON *data = cJSON_AddObjectToObject(reply, "data");
    cJSON *portList = cJSON_AddArrayToObject(data, "portlist");
    cJSON *status = cJSON_AddObjectToObject(data, "status");
    cJSON_AddNumberToObject(status, "temperature", temperature);
    cJSON_AddNumberToObject(status, "temperatureflag", temperatureFlag);
    size_t next = 0;
    for (u32 p = 0; p < ports; ++p) {
        cJSON *port = cJSON_CreateObject();
        cJSON_AddItemToArray(portList, port);
        cJSON_AddNumberToObject(port, "port", p);
        cJSON *channels = cJSON_AddArrayToObject(port, "channellist");
        for (u32 c = 0; c < perPort; ++c, ++next) {
            cJSON *channel = cJSON_CreateObject();
            cJSON_AddItemToArray(channels, channel);
            AddChannelStatus(channel, shown[next]);
        }
    }
    web_WriteJsonResponse(reply, response);
    return 0;
}

u32 web_processGetInputProgramStatus(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    s64 port = 0, channel = 0, serviceId = 0;
    const bool ok = web_GetInteger(root, "port", &port) && web_GetInteger(root, "channel", &channel) &&
                    web_GetInteger(root, "serviceid", &serviceId);
    cJSON_Delete(root);
    if (!ok) return WEB_ERR_PARAM;
    const u32 real = _web_GetInRealChannel(static_cast<u32>(port), static_cast<u32>(channel));
    Bitrate_SetMonitorInputPidFlag();
    Bitrate_SetMonitorInputChannel(real);
    Bitrate_ResetMonitorOutputFlag();
    Bitrate_ResetMonitorOutputPidFlag();
    TSParam_st *store = TSP_GetTSParamHandle();
    if (store == nullptr) return WEB_ERR_SERVER_PARAM;

    cJSON *reply = cJSON_CreateObject();
    if (reply == nullptr) return WEB_ERR_SERVER_PARAM;
    cJSON_AddNumberToObject(reply, "code", 0);
    cJSON_AddNullToObject(reply, "description");
    cJSON *data = cJSON_AddObjectToObject(reply, "data");
    cJSON_AddNumberToObject(data, "port", static_cast<u8>(port));
    cJSON_AddNumberToObject(data, "channel", static_cast<double>(channel));
    {
        WebTSModelLock hold;
        u16 ts = 0, prog = 0;
        u32 rc = web_GetInTSIndex(static_cast<u16>(real), store, &ts);
        if (rc == 0) rc = TSP_GetInputProgIndex(ts, static_cast<u16>(serviceId), store, &prog);
        if (rc != 0) {
            cJSON_AddArrayToObject(data, "pids");
        } else {
            const InputProg_st &p = store->pInputProgram[prog];
            cJSON_AddStringToObject(data, "servicename",
                                    web_StringConvertToUTF8(reinterpret_cast<const u8 *>(p.arServiceName),
                                                            p.u8ServiceNameLen));
            cJSON_AddNumberToObject(data, "scrambled", TSP_IsProgSet2BeDescrambled(prog, store));
            AddProgramPids(cJSON_AddArrayToObject(data, "pids"), real, prog, store);
        }
    }
    web_WriteJsonResponse(reply, response);
    return 0;
}
