#include "routing/outbuild.h"

#include "board/cardtype.h"
#include "board/resource.h"
#include "core/log.h"
#include "routing/outremove.h"
#include "scan/scanreq.h"
#include "scan/stream_msg.h"
#include "si/sip.h"
#include "tsmodel/outstore.h"
#include "tsmodel/store.h"

#include <cstddef>
#include <cstdio>
#include <cstring>


namespace {

#define RX_LOG(level, fmt, ...) log_printf(level, "TSP", "[%s:%d] " fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

TSParam_st &Live() { return *TSP_GetTSParam_CAM(); }
u16 Low(u32 v) { return static_cast<u16>(v & 0xFFFF); }

// The CAM checks read the counter as a flag (changed since the last scan):
// counting would wrap it to 0 after 256 records and lose that.
void CountRecord(u16 channel)
{
    const TunerType t = Tuner_GetTunerType();
    if ((t == TUNER_TYPE_CAM || t == TUNER_TYPE_CAM2) && channel < 8) TSInfoModify_flag[channel].store(1);
}

// A TS record built for a channel whose last one went with its last
// program takes back what the operator set for the channel.
void TakeBackSettings(u16 ts)
{
    if (const u32 rc = TSP_RestoreOutputTSSettings(ts); rc != 0)
        RX_LOG("ERROR", "TSP_RestoreOutputTSSettings return error[%08X]\r\n\n", rc);
}

// Records of the message in hand that a full list left out: the sender is
// told its message was not taken whole.
thread_local u32 t_listSkips = 0;

template <typename T>
T Record(const u8 *records, u32 i)
{
    T r{};
    std::memcpy(&r, records + i * sizeof(T), sizeof(T));
    return r;
}

bool Short(const char *func, const char *what, const u8 *buf, u8 n, u16 len, u32 size, bool pointerForm)
{
    if (buf == nullptr || n == 0) {
        log_printf("ERROR", "TSP", "[%s:%d] Input error u8Buffer[%p],u16Number[%u]\r\n\n", func, __LINE__,
                   static_cast<const void *>(buf), n);
        return true;
    }
    if (static_cast<u32>(len) < u32{n} * size) {
        if (pointerForm)
            log_printf("ERROR", "TSP", "[%s:%d] IP %s data length u16Length[%u] smaller than structure[%u]\r\n\n", func,
                       __LINE__, what, len, size);
        else
            log_printf("ERROR", "TSP", "[%s:%d] IP %s data length u16Length[%u] smaller than structure[%u]\r\n\n", func,
                       __LINE__, what, len, size);
        return true;
    }
    return false;
}

// The model's walks (conflicts, tables, SI) stop when a list reaches 300
// entries: a record linked beyond 299 would leave its owner's list
// unwalkable, and with it every later append, removal and mux pass.
constexpr u16 kListMost = TSP_INDEX_LIST_MAX - 1;

using ListFn = u32 (*)(u16, TSParam_st *, IndexList_st *);

bool ListFull(const char *func, const char *what, ListFn walk, u16 owner, u16 most, u32 record)
{
    IndexList_st l{};
    if (walk(owner, &Live(), &l) != 0 || l.u16IndexListNum < most) return false;
    log_printf("ERROR", "TSP", "[%s:%d] %s list of [%u] holds %u entries already, record [%u] skipped\r\n\n", func,
               __LINE__, what, owner, l.u16IndexListNum, record);
    ++t_listSkips;
    return true;
}

u32 AddTS(const u8 *buf, u8 n, u16 len)
{
    if (Short(__func__, "ts", buf, n, len, sizeof(OutputTS_st), true))
        return buf == nullptr || n == 0 ? TSP_OUT_ERR_PARAM : TSP_OUT_ERR_SHORT;
    TSParam_st &p = Live();
    for (u32 i = 0; i < n; ++i) {
        OutputTS_st r = Record<OutputTS_st>(buf, i);
        u16 ts = TSP_INDEX_NONE;
        u32 rc = TSP_GetOutputTSIndexByTS_CAM(r.u16Channel, &ts);
        if (rc != 0) {
            RX_LOG("ERROR", "TSP_GetOutputTSIndexByTS return error\r\n\n");
            return rc;
        }
        if (ts == TSP_INDEX_NONE) {
            rc = TSP_GetUnusedOutputTSIndex_CAM(&ts, &p);
            if (rc != 0) {
                RX_LOG("ERROR", "TSP_GetUnusedOutputTSIndex return error\r\n\n");
                return rc;
            }
            TSP_InitOneOutputTSStream_CAM(&r);
            // Lists, descriptor chain and the CAM's EMM choice start empty here.
            r.u16DescriptorNum = 0;
            r.u16FirstDescIndex = TSP_INDEX_NONE;
            r.u16EMMSelectIndex = TSP_INDEX_NONE;
            // Keeps the ids and flags as sent: a whole TS routed brings its own.
            p.pOutputTS[ts] = r;
        }
        CountRecord(r.u16Channel);
    }
    return 0;
}

u32 AddPrograms(const u8 *buf, u8 n, u16 len)
{
    if (Short(__func__, "Program", buf, n, len, sizeof(OutputProg_st), false))
        return buf == nullptr || n == 0 ? TSP_OUT_ERR_PARAM : TSP_OUT_ERR_SHORT;
    TSParam_st &p = Live();
    IndexList_st free{};
    u32 rc = TSP_GetUnusedOutputProgList_CAM(&free, &p, n);
    if (rc != 0) {
        RX_LOG("ERROR", "TSP_GetUnusedOutputProgList return error\r\n\n");
        return rc;
    }
    for (u32 i = 0; i < n; ++i) {
        OutputProg_st r = Record<OutputProg_st>(buf, i);
        const u16 pi = free.aru16Index[i];
        if (r.u8SourceSlotID > 16) {
            RX_LOG("ERROR", "SourceSlotID[%u] Input error\r\n\n", r.u8SourceSlotID);
            continue;
        }
        u8 repeated = 0;
        rc = TSP_IsProgramRepeated_CAM(r.u8SourceSlotID, r.u16SourceChannelID, r.u16ChannelID, r.u16SrcServiceID,
                                       &repeated);
        if (rc != 0) {
            RX_LOG("ERROR", "TSP_IsProgramRepeted return error\r\n\n");
            return rc;
        }
        if (repeated != 0) {
            RX_LOG("ERROR", "Program SrcSlot[%u],SrcChannel[%u],DestChannel[%u],OldServiceId[%u]sends repeatly\r\n\n",
                   r.u8SourceSlotID, r.u16SourceChannelID, r.u16ChannelID, r.u16SrcServiceID);
            continue;
        }
        u16 ts = TSP_INDEX_NONE;
        rc = TSP_GetOutputTSIndexByProgram_CAM(r.u16ChannelID, &ts);
        if (rc != 0) {
            RX_LOG("ERROR", "TSP_GetOutputTSIndexByProgram return error\r\n\n");
            return rc;
        }
        TSP_InitOneOutputTSProgram_CAM(&r);
        // Info beyond the inline loop is the length of a descriptor still to come.
        if (r.u16SDTInfoLength > TSP_DESC_FIELD_LEN) r.u16SDTInfoLength = 0;
        if (ts == TSP_INDEX_NONE) {
            rc = TSP_GetUnusedOutputTSIndex_CAM(&ts, &p);
            if (rc != 0) {
                RX_LOG("ERROR", "TSP_GetUnusedOutputTSIndex return error\r\n\n");
                return rc;
            }
            OutputTS_st t{};
            TSP_InitOneOutputTSStream_CAM(&t);
            t.u16DescriptorNum = 0;
            t.u16FirstDescIndex = TSP_INDEX_NONE;
            t.u16EMMSelectIndex = TSP_INDEX_NONE;
            const bool custom = IsZelvoranCustom() == 1;
            t.u16TSID = custom ? r.u16ProgTSID : 0;
            t.u16OrgNetworkID = custom ? r.u16ProgOrgNetworkID : 0;
            t.u8Slot = r.u8OutSlot;
            t.u16Channel = r.u16ChannelID;
            t.u16ProgramNum = 1;
            t.u16FirstProgIndex = pi;
            p.pOutputTS[ts] = t;
            TakeBackSettings(ts);
        } else {
            u16 last = TSP_INDEX_NONE;
            rc = TSP_GetOutTSProgLastIndex_CAM(ts, &p, &last);
            if (rc != 0) {
                RX_LOG("ERROR", "TSP_GetOutTSProgLastIndex return error\r\n\n");
                return rc;
            }
            if (ListFull(__func__, "program", TSP_GetOutTSProgIndexList_CAM, ts, kListMost, i)) continue;
            OutputTS_st &t = p.pOutputTS[ts];
            if (last == TSP_INDEX_NONE) {
                t.u16ProgramNum = 1;
                t.u16FirstProgIndex = pi;
            } else {
                ++t.u16ProgramNum;
                p.pOutputProgram[last].u16NextIndex = pi;
            }
        }
        r.u16TSIndex = ts;
        r.u16NextIndex = TSP_INDEX_NONE;
        r.u16Index = pi;
        p.pOutputProgram[pi] = r;
        p.pOutputTS[ts].u8PATChangeFlag = 1;
        p.pOutputTS[ts].u8SDTChangeFlag = 1;
        CountRecord(r.u16ChannelID);
    }
    return 0;
}

// Appends q to a list given by its count and head; last found by walk.
u32 Append(u16 &count, u16 &head, u16 last, u16 q)
{
    if (last == TSP_INDEX_NONE || count == 0) {
        count = 1;
        head = q;
    } else {
        ++count;
        Live().pOutputPID[last].u32NextIndex = q;
    }
    return 0;
}

// From the first record without a parent on, the rest of the message on
// standard output, for the developer chasing an out-of-order source.
void DumpRecordsFrom(const u8 *buf, u32 first, u32 n)
{
    for (u32 off = first * sizeof(OutputPID_st); off < n * sizeof(OutputPID_st); ++off) {
        std::printf("0x%x  ", buf[off]);
        if (off % 20 == 0) std::printf("\n");
    }
    std::printf("\n");
    std::fflush(stdout);
}

u32 AddPIDs(const u8 *buf, u8 n, u16 len)
{
    if (Short(__func__, "PID", buf, n, len, sizeof(OutputPID_st), false))
        return buf == nullptr || n == 0 ? TSP_OUT_ERR_PARAM : TSP_OUT_ERR_SHORT;
    TSParam_st &p = Live();
    IndexList_st free{};
    u32 rc = TSP_GetUnusedOutputPIDIndex_CAM(&free, &p, n);
    if (rc != 0) {
        RX_LOG("ERROR", "TSP_GetUnusedOutputPIDIndex return error\r\n\n");
        return rc;
    }
    bool dumped = false;
    auto orphan = [&](u32 i) {
        if (!dumped) DumpRecordsFrom(buf, i, n);
        dumped = true;
    };
    for (u32 i = 0; i < n; ++i) {
        OutputPID_st r = Record<OutputPID_st>(buf, i);
        const u16 q = free.aru16Index[i];
        TSP_InitOneOutputTSPID_CAM(&r);
        r.u16FirstESECMIndex = r.u8PIDType == PID_TYPE_ESECM ? r.u16FirstESECMIndex : TSP_INDEX_NONE;
        if (r.u16ESInfoLength > TSP_DESC_FIELD_LEN) {
            RX_LOG("ERROR", "PID record [%u] ES info length [%u] beyond the record, skipped\r\n\n", i, r.u16ESInfoLength);
            CountRecord(r.u16ChannelID);
            continue;
        }
        // A source key already on the channel is not linked a second time.
        const u16 key = r.u8PIDType == PID_TYPE_ESECM ? r.u16FirstESECMIndex : r.u16PIDID;
        u16 dup = TSP_INDEX_NONE;
        TSP_GetOutputPIDIndexByPID_CAM(r.u8SrcSlot, r.u16SrcChannel, r.u16ChannelID, key, &dup);
        if (dup != TSP_INDEX_NONE && r.u8PIDType >= PID_TYPE_PCR && r.u8PIDType <= PID_TYPE_OTHER &&
            std::as_const(p.pOutputPID)[dup].u8PIDType == r.u8PIDType) {
            RX_LOG("ERROR", "PID SrcSlot[%u],SrcChannel[%u],DestChannel[%u],PIDID[%u] sends repeatly\r\n\n", r.u8SrcSlot,
                   r.u16SrcChannel, r.u16ChannelID, key);
            CountRecord(r.u16ChannelID);
            continue;
        }
        const u8 type = r.u8PIDType;
        if (type == PID_TYPE_PCR || type == PID_TYPE_ES || type == PID_TYPE_PSECM) {
            u16 prog = TSP_INDEX_NONE;
            TSP_GetOutputProgramIndexByPID_CAM(r.u8SrcSlot, r.u16SrcChannel, r.u16ChannelID, r.u16ProgramID, &prog);
            if (prog == TSP_INDEX_NONE) {
                RX_LOG("ERROR", "[TSP_ConstructOutputTSByAddPIDs]%s find no Program index\r\n\n",
                       type == PID_TYPE_PCR ? "PCRPID" : type == PID_TYPE_ES ? "ESPID" : "PS_ECMPID");
                orphan(i);
                CountRecord(r.u16ChannelID);
                continue;
            }
            OutputProg_st &pr = p.pOutputProgram[prog];
            r.u32ProgIndex = prog;
            r.u32TSIndex = pr.u16TSIndex;
            r.u32NextIndex = TSP_INDEX32_NONE;
            r.u32Index = q;
            if (type == PID_TYPE_PCR) {
                p.pOutputPID[q] = r;
                pr.u16PCRIndex = q;
            } else {
                u16 last = TSP_INDEX_NONE;
                rc = type == PID_TYPE_ES ? TSP_GetOutProgPIDListLastIndex_CAM(prog, &p, &last)
                                         : TSP_GetOutProgPSECMPIDLastIndex_CAM(prog, &p, &last);
                if (rc != 0) {
                    RX_LOG("ERROR", "%s return error\r\n\n",
                           type == PID_TYPE_ES ? "TSP_GetOutProgPIDListLastIndex" : "TSP_GetOutProgPSECMPIDLastIndex");
                    return rc;
                }
                if (type == PID_TYPE_ES
                        ? ListFull(__func__, "ES", TSP_GetOutProgESPIDIndexList_CAM, prog, kListMost, i)
                        : ListFull(__func__, "PS_ECM", TSP_GetOutProgPSECMPIDIndexList_CAM, prog, kListMost, i)) {
                    CountRecord(r.u16ChannelID);
                    continue;
                }
                p.pOutputPID[q] = r;
                OutputProg_st &pp = p.pOutputProgram[prog];
                if (type == PID_TYPE_ES)
                    Append(pp.u16ESNumber, pp.u16FirstESIndex, last, q);
                else
                    Append(pp.u16PSECMPIDNumber, pp.u16FirstPSECMIndex, last, q);
            }
        } else if (type == PID_TYPE_ESECM) {
            u16 es = TSP_INDEX_NONE;
            TSP_GetOutputPIDIndexByPID_CAM(r.u8SrcSlot, r.u16SrcChannel, r.u16ChannelID, r.u16PIDID, &es);
            if (es == TSP_INDEX_NONE || std::as_const(p.pOutputPID)[es].u8PIDType != PID_TYPE_ES) {
                RX_LOG("ERROR", "[TSP_ConstructOutputTSByAddPIDs]ES_ECMPID find no EsPID index\r\n\n");
                orphan(i);
                CountRecord(r.u16ChannelID);
                continue;
            }
            u16 last = TSP_INDEX_NONE;
            rc = TSP_GetOutESECMPIDLastIndex_CAM(es, &p, &last);
            if (rc != 0) {
                RX_LOG("ERROR", "TSP_GetOutESECMPIDLastIndex return error\r\n\n");
                return rc;
            }
            if (ListFull(__func__, "ES_ECM", TSP_GetOutESECMPIDIndexList_CAM, es, kListMost, i)) {
                CountRecord(r.u16ChannelID);
                continue;
            }
            const OutputPID_st &e = std::as_const(p.pOutputPID)[es];
            r.u32TSIndex = e.u32TSIndex;
            r.u32ProgIndex = e.u32ProgIndex;
            r.u32NextIndex = TSP_INDEX32_NONE;
            r.u32Index = q;
            r.u16ParentPIDIndex = es;
            p.pOutputPID[q] = r;
            OutputPID_st &em = p.pOutputPID[es];
            Append(em.u16ESECMPIDNumber, em.u16FirstESECMIndex, last, q);
        } else if (type == PID_TYPE_EMM || type == PID_TYPE_OTHER) {
            u16 ts = TSP_INDEX_NONE;
            (void)TSP_GetOutputTSIndexByTS_CAM(r.u16ChannelID, &ts);
            const bool fresh = ts == TSP_INDEX_NONE;
            rc = TSP_GetOutputTSIndexByPID_CAM(r.u16ChannelID, &ts);
            if (rc != 0) {
                RX_LOG("ERROR", "TSP_GetOutputTSIndexByPID return error\r\n\n");
                return rc;
            }
            u16 last = TSP_INDEX_NONE;
            rc = type == PID_TYPE_EMM ? TSP_GetOutTSEMMPIDLastIndex_CAM(ts, &p, &last)
                                      : TSP_GetOutTSOtherPIDLastIndex_CAM(ts, &p, &last);
            if (rc != 0) {
                RX_LOG("ERROR", "%s return error\r\n\n",
                       type == PID_TYPE_EMM ? "TSP_GetOutTSEMMPIDLastIndex" : "TSP_GetOutTSOtherPIDLastIndex");
                return rc;
            }
            if (type == PID_TYPE_EMM ? ListFull(__func__, "EMM", TSP_GetOutTSEMMPIDIndexList_CAM, ts, kListMost, i)
                                     : ListFull(__func__, "other PID", TSP_GetOutTSOtherPIDIndexList_CAM, ts, kListMost, i)) {
                CountRecord(r.u16ChannelID);
                continue;
            }
            r.u32TSIndex = ts;
            r.u32NextIndex = TSP_INDEX32_NONE;
            r.u32Index = q;
            p.pOutputPID[q] = r;
            OutputTS_st &t = p.pOutputTS[ts];
            u16 &count = type == PID_TYPE_EMM ? t.u16EMMPIDNumber : t.u16OtherPIDNum;
            u16 &head = type == PID_TYPE_EMM ? t.u16FirstEMMPIDIndex : t.u16FirstOtherPIDIndex;
            const bool first = last == TSP_INDEX_NONE || count == 0;
            Append(count, head, last, q);
            if (first) {
                t.u8Slot = r.u8OutSlot;
                t.u16Channel = r.u16ChannelID;
                if (type == PID_TYPE_EMM) t.u16EMMSelectIndex = q;
            }
            if (fresh) TakeBackSettings(ts);
            if (type == PID_TYPE_EMM) t.u8CATChangeFlag = 1;
        } else {
            RX_LOG("ERROR", "[TSP_ConstructOutputTSByAddPIDs]PID type error,PidType[%u]\r\n\n", type);
            return TSP_OUT_ERR_TYPE;
        }
        CountRecord(r.u16ChannelID);
    }
    return 0;
}

u32 AddDescriptors(const u8 *buf, u8 n, u16 len)
{
    if (Short(__func__, "Descriptor", buf, n, len, sizeof(InputDesc_st), false))
        return buf == nullptr || n == 0 ? TSP_OUT_ERR_PARAM : TSP_OUT_ERR_SHORT;
    TSParam_st &p = Live();
    for (u32 i = 0; i < n; ++i) {
        InputDesc_st r = Record<InputDesc_st>(buf, i);
        if (r.u32DescLength > TSP_DESC_BLOCK_LEN) {
            RX_LOG("ERROR", "descriptor record [%u] length [%u] beyond the record, skipped\r\n\n", i, r.u32DescLength);
            continue;
        }
        u16 prog = TSP_INDEX_NONE;
        TSP_GetOutputProgramIndexByPID_CAM(r.u8SrcSlot, r.u16SrcChannel, r.u16Channel, r.u16ProgIndex, &prog);
        if (prog == TSP_INDEX_NONE) {
            RX_LOG("ERROR",
                   "Can't find the relevant OutputProgram index, u16ProgramID[%u],u8SourceSlotID[%u],u16SourceChannelID[%u],u16ChannelID[%u]\r\n\n",
                   r.u16ProgIndex, r.u8SrcSlot, r.u16SrcChannel, r.u16Channel);
            return TSP_OUT_ERR_PARAM;
        }
        const OutputProg_st &pr = std::as_const(p.pOutputProgram)[prog];
        if (pr.u16ProgramInfoDescriptorIndex != TSP_INDEX_NONE) {
            log_printf("ERROR", "TSP", "[%s:%d] [%s:%d]DescriptorInfo already exist in OutputProgram Index[%u]\r\n\n",
                       __func__, __LINE__, __func__, __LINE__, prog);
            return TSP_OUT_ERR_PARAM;
        }
        const u16 ts = pr.u16TSIndex;
        if (ts >= p.u32OutputTSNumber.load()) return TSP_OUT_ERR_PARAM;
        log_printf("INFO", "TSP", "In ConstructTSByAddDesc, u16OutputTSIndex[%u], \r\n", ts);
        u16 d = 0;
        u32 rc = TSP_GetUnusedOutputDescIndex_CAM(&d, &p);
        if (rc != 0) {
            RX_LOG("ERROR", "TSP_GetUnusedOutputDescIndex return error\r\n\n");
            return rc;
        }
        u16 last = TSP_INDEX_NONE;
        rc = TSP_GetOutTSLastDescIndex_CAM(ts, &p, &last);
        if (rc != 0) {
            RX_LOG("ERROR", "TSP_GetOutTSLastDescIndex return error\r\n\n");
            return rc;
        }
        if (last == TSP_INDEX_NONE)
            p.pOutputTS[ts].u16FirstDescIndex = d;
        else
            p.pOutputDescriptor[last].u16NextIndex = d;
        TSP_InitOneOutputTSDescriptor_CAM(&r);
        r.u16ProgIndex = prog;
        r.u16TSIndex = ts;
        p.pOutputDescriptor[d] = r;
        OutputProg_st &pw = p.pOutputProgram[prog];
        pw.u16ProgramInfoDescriptorIndex = d;
        pw.u16ProgramInfoLength = static_cast<u16>(r.u32DescLength);
        ++p.pOutputTS[ts].u16DescriptorNum;
    }
    return 0;
}

u32 Deletes(u32 type, const u8 *buf, u8 n, u16 len)
{
    if (Short(__func__, "Delete ts", buf, n, len, sizeof(TSDelRecord), true))
        return buf == nullptr || n == 0 ? TSP_OUT_ERR_PARAM : TSP_OUT_ERR_SHORT;
    for (u32 i = 0; i < n; ++i) {
        const TSDelRecord r = Record<TSDelRecord>(buf, i);
        u32 rc = 0;
        u16 channel = r.u16Word4;
        switch (type) {
        case IPCOMM_SEND_DEL_TS_MSG:
            std::printf("Del TS sourceSlot[%d],destSlot[%d],sourceChannel[%d],DestChannel[%d]\r\n", r.u8SrcSlot,
                        r.u8Mode, r.u16Word4, r.u16Word6);
            channel = r.u16Word6;
            rc = TSP_DelTSInfoByInput_CAM(r.u8SrcSlot, r.u16Word4, r.u16Word6);
            if (rc != 0) {
                RX_LOG("ERROR", "TSP_DelTSInfoByInput return error\r\n\n");
                return rc;
            }
            break;
        case IPCOMM_SEND_DEL_PROG_MSG:
            std::printf("Del Pro sourceSlot[%d],sourceChannel[%d],DestChannel[%d],u16ProgramID[%d]\r\n", r.u8SrcSlot,
                        r.u16Word2, r.u16Word4, r.u16Word6);
            if (TSP_DelProgramInfoByInput_CAM(r.u8SrcSlot, r.u16Word2, r.u16Word4, r.u16Word6) != 0)
                RX_LOG("ERROR", "TSP_DelProgramInfoByInput return error\r\n\n");
            break;
        case IPCOMM_SEND_DEL_PID_MSG:
            RX_LOG("INFO", "Del PID sourceSlot[%d],sourceChannel[%d],DestChannel[%d],u16PIDID[%d]\r\n\n", r.u8SrcSlot,
                   r.u16Word2, r.u16Word4, r.u16Word6);
            if (TSP_DelPIDInfoByInput_CAM(r.u8SrcSlot, r.u16Word2, r.u16Word4, r.u16Word6, r.u8Mode) != 0)
                RX_LOG("ERROR", "TSP_DelPIDInfoByInput return error\r\n\n");
            break;
        default:
            RX_LOG("INFO", "Del Descriptor sourceSlot[%d],sourceChannel[%d],DestChannel[%d],u16ProgramID[%d]\n",
                   r.u8SrcSlot, r.u16Word2, r.u16Word4, r.u16Word6);
            if (TSP_DelDescriptorInfoByInput(r.u8SrcSlot, r.u16Word2, r.u16Word4, r.u16Word6) != 0)
                RX_LOG("ERROR", "TSP_DelDescriptorInfoByInput return error\r\n\n");
            break;
        }
        CountRecord(channel);
    }
    return 0;
}

u32 DescrambleMarks(bool set, const u8 *buf, u8 n, u16 len)
{
    if (Short(__func__, "Program", buf, n, len, sizeof(OutputProg_st), false))
        return buf == nullptr || n == 0 ? TSP_OUT_ERR_PARAM : TSP_OUT_ERR_SHORT;
    TSParam_st &p = Live();
    for (u32 i = 0; i < n; ++i) {
        const OutputProg_st r = Record<OutputProg_st>(buf, i);
        for (u32 k = 0; k < p.u32OutputProgramNumber.load(); ++k) {
            OutputProg_st &o = p.pOutputProgram[k];
            if (o.u8Valid != 1 || o.u8SourceSlotID != r.u8SourceSlotID || o.u16SourceChannelID != r.u16SourceChannelID ||
                o.u16SrcServiceID != r.u16SrcServiceID)
                continue;
            o.u8DescrambleFlag = set ? 1 : 0;
            if (o.u8CAMIndex != r.u8CAMIndex) {
                if (o.u16TSIndex < p.u32OutputTSNumber.load()) p.pOutputTS[o.u16TSIndex].u8SDTChangeFlag = 1;
                o.u8CAMIndex = r.u8CAMIndex;
                RX_LOG("INFO", "service id %d set camindex %d\r\n\n", r.u16SrcServiceID, r.u8CAMIndex);
            }
        }
        CountRecord(r.u16ChannelID);
    }
    return 0;
}

u32 ScramblePIDs(const u8 *buf, u8 n, u16 len)
{
    if (Short(__func__, "PID", buf, n, len, sizeof(OutputPID_st), false))
        return buf == nullptr || n == 0 ? TSP_OUT_ERR_PARAM : TSP_OUT_ERR_SHORT;
    TSParam_st &p = Live();
    for (u32 i = 0; i < n; ++i) {
        const OutputPID_st r = Record<OutputPID_st>(buf, i);
        for (u32 k = 0; k < p.u32OutputPIDNumber.load(); ++k) {
            OutputPID_st &o = p.pOutputPID[k];
            if (o.u8Valid != 1 || o.u8SrcSlot != r.u8SrcSlot || o.u16SrcChannel != r.u16SrcChannel ||
                o.u16SrcPID != r.u16SrcPID)
                continue;
            o.u16CIPID = r.u16CIPID;
            o.u16CIStreamID = r.u16CIStreamID;
        }
        CountRecord(r.u16ChannelID);
    }
    return 0;
}

// Offset of the source slot byte in a record of the data type and the
// record's size; 0 size for the types whose records name no source.
struct SlotField {
    u32 size;
    u32 offset;
};

SlotField SourceSlotField(u32 type)
{
    switch (type) {
    case IPCOMM_SEND_ADD_TS_MSG: return {sizeof(OutputTS_st), offsetof(OutputTS_st, u8BypassSrcSlot)};
    case IPCOMM_SEND_ADD_PROG_MSG:
    case IPCOMM_SEND_SET_SCR_MSG:
    case IPCOMM_SEND_DEL_SCR_MSG: return {sizeof(OutputProg_st), offsetof(OutputProg_st, u8SourceSlotID)};
    case IPCOMM_SEND_ADD_PID_MSG:
    case IPCOMM_SEND_SET_SCR_PID_MSG: return {sizeof(OutputPID_st), offsetof(OutputPID_st, u8SrcSlot)};
    case IPCOMM_SEND_DEL_TS_MSG:
    case IPCOMM_SEND_DEL_PROG_MSG:
    case IPCOMM_SEND_DEL_PID_MSG:
    case IPCOMM_SEND_DEL_DESC_MSG: return {sizeof(TSDelRecord), offsetof(TSDelRecord, u8SrcSlot)};
    case IPCOMM_SEND_ADD_DESC_MSG: return {sizeof(InputDesc_st), offsetof(InputDesc_st, u8SrcSlot)};
    default: return {0, 0};
    }
}

}  // namespace

u32 TSP_CheckMessageSlot(const u8 *pu8Buffer, u32 eDataType, u16 u16Length, u8 u8SenderSlot)
{
    if (pu8Buffer == nullptr || u16Length == 0) return 0;
    if (eDataType == IPCOMM_SEND_MONITOR_PID_MSG) {
        if (u16Length < sizeof(TSPMonitorPID_st) || pu8Buffer[offsetof(TSPMonitorPID_st, u8SrcSlot)] == u8SenderSlot)
            return 0;
        RX_LOG("ERROR", "data type %u from slot %u names source slot %u, refused\r\n\n", eDataType, u8SenderSlot,
               pu8Buffer[offsetof(TSPMonitorPID_st, u8SrcSlot)]);
        return TSP_OUT_ERR_PARAM;
    }
    const SlotField f = SourceSlotField(eDataType);
    if (f.size == 0) return 0;
    const u32 n = pu8Buffer[0];
    if (u32{u16Length} - 1 < n * f.size) return 0;
    for (u32 i = 0; i < n; ++i) {
        const u8 slot = pu8Buffer[1 + i * f.size + f.offset];
        if (slot != u8SenderSlot) {
            RX_LOG("ERROR", "data type %u from slot %u: record [%u] names source slot %u, refused\r\n\n", eDataType,
                   u8SenderSlot, i, slot);
            return TSP_OUT_ERR_PARAM;
        }
    }
    return 0;
}

u32 TSP_IsProgramRepeated_CAM(u8 u8SrcSlot, u16 u16SrcChannel, u16 u16OutChannel, u16 u16SrcServiceID,
                              u8 *pu8Repeated)
{
    if (u8SrcSlot > 16 || pu8Repeated == nullptr) {
        RX_LOG("ERROR", "SourceSlotID[%u] Input error\r\n\n", u8SrcSlot);
        return TSP_OUT_ERR_PARAM;
    }
    const TSParam_st &p = Live();
    *pu8Repeated = 0;
    for (u32 k = 0; k < p.u32OutputProgramNumber.load(); ++k) {
        const OutputProg_st &o = p.pOutputProgram[k];
        if (o.u8Valid == 1 && o.u8SourceSlotID == u8SrcSlot && o.u16SourceChannelID == u16SrcChannel &&
            o.u16ChannelID == u16OutChannel && o.u16SrcServiceID == u16SrcServiceID) {
            *pu8Repeated = 1;
            break;
        }
    }
    return 0;
}

u32 TSP_ConstructOutputTSByMonitorPID_CAM(const u8 *pu8Buffer, u16 u16Length)
{
    if (pu8Buffer == nullptr) {
        RX_LOG("ERROR", "Input error u8Buffer[%p]\r\n\n", static_cast<const void *>(pu8Buffer));
        return TSP_OUT_ERR_PARAM;
    }
    if (u16Length < sizeof(TSPMonitorPID_st)) {
        RX_LOG("ERROR", "IP Monitor PID data length u16Length[%u] smaller than structure[%u]\r\n\n", u16Length,
               static_cast<u32>(sizeof(TSPMonitorPID_st)));
        return TSP_OUT_ERR_SHORT;
    }
    TSPMonitorPID_st m{};
    std::memcpy(&m, pu8Buffer, sizeof(m));
    TSParam_st &p = Live();
    const u16 info = m.u16InfoLength;
    if (m.u8PIDType == PID_TYPE_PMT) {
        u16 prog = TSP_INDEX_NONE;
        TSP_GetOutputProgramIndexByPID_CAM(m.u8SrcSlot, m.u16SrcChannel, m.u16OutChannel, m.u16SrcIndex, &prog);
        if (prog == TSP_INDEX_NONE) {
            RX_LOG("ERROR", "u8SrcSlot[%d] u16SrcChannel[%d] u16DestChannel[%d] u16PIDID[%d] get u16OutputIndex invalid\n",
                   m.u8SrcSlot, m.u16SrcChannel, m.u16OutChannel, m.u16SrcIndex);
            return TSP_ERR_ABNORMAL;
        }
        OutputProg_st &pr = p.pOutputProgram[prog];
        RX_LOG("INFO",
               "PMT monitor modify out PMTPid, old PMTPId[%u], new PMTPID[%u], new proginfolen[%u], old proginfolen[%u]\n",
               pr.u16PMTPID, m.u16NewPID, info, pr.u16ProgramInfoLength);
        pr.u16PMTPID = pr.u16SrcPMTPID = m.u16NewPID;
        pr.u16ProgramInfoLength = info;
        // A longer loop arrives as its own descriptor record; its link is left alone.
        if (info > TSP_DESC_FIELD_LEN)
            RX_LOG("INFO", "ProgramInfo Length bigger than 188 Bytes!\n");
        else
            std::memcpy(pr.aru8ProgramInfo, m.aru8Info, info);
        pr.u8PMTChangeFlag = 1;
        return 0;
    }
    u16 pid = TSP_INDEX_NONE;
    TSP_GetOutputPIDIndexByPID_CAM(m.u8SrcSlot, m.u16SrcChannel, m.u16OutChannel, m.u16SrcIndex, &pid);
    if (pid == TSP_INDEX_NONE) {
        RX_LOG("ERROR", "u8SrcSlot[%d] u16SrcChannel[%d] u16DestChannel[%d] u16PIDID[%d] get u16OutputIndex invalid\n",
               m.u8SrcSlot, m.u16SrcChannel, m.u16OutChannel, m.u16SrcIndex);
        return TSP_ERR_ABNORMAL;
    }
    OutputPID_st &r = p.pOutputPID[pid];
    if (r.u8PIDType != m.u8PIDType) {
        RX_LOG("ERROR", "u8SrcSlot[%d] u16SrcChannel[%d] u16DestChannel[%d] u16PIDID[%d] get u16OutputIndex error\n",
               m.u8SrcSlot, m.u16SrcChannel, m.u16OutChannel, m.u16SrcIndex);
        RX_LOG("ERROR", "find u16OutputIndex[%d] error! PID Type not same! old u8PIDType[%d] vs new u8PIDType[%d]\n", pid,
               r.u8PIDType, m.u8PIDType);
        return TSP_ERR_ABNORMAL;
    }
    const u16 prog = Low(r.u32ProgIndex);
    const bool hasProg = prog < p.u32OutputProgramNumber.load();
    if (m.u8PIDType == PID_TYPE_PCR && hasProg) {
        p.pOutputProgram[prog].u16PCRPID = m.u16NewPID;
        p.pOutputProgram[prog].u16SrcPCRPID = m.u16NewPID;
    }
    if (m.u8PIDType == PID_TYPE_PSECM || m.u8PIDType == PID_TYPE_ESECM) r.u16CASID = m.u16CASID;
    if (m.u8PIDType == PID_TYPE_ES) {
        r.u16ESInfoLength = info;
        if (info > TSP_DESC_FIELD_LEN)
            RX_LOG("INFO", "ESInfo Length bigger than 188 Bytes!\n");
        else
            std::memcpy(r.aru8ESInfo, m.aru8Info, info);
    }
    RX_LOG("INFO", "PMT monitor modify out pid old[0x%x] to new[0x%x], StreamType old[%d] to new[%d]\n", r.u16SrcPID,
           m.u16NewPID, r.u8StreamType, m.u8StreamType);
    r.u16SrcPID = r.u16PID = r.u16CIPID = m.u16NewPID;
    r.u8StreamType = m.u8StreamType;
    if (hasProg) p.pOutputProgram[prog].u8PMTChangeFlag = 1;
    return 0;
}

u32 TSP_ConstructOutputTS_CAM(const u8 *pu8Buffer, u32 eDataType, u16 u16Length)
{
    if (pu8Buffer == nullptr || u16Length == 0) {
        RX_LOG("ERROR", "Input error u8Buffer[%p],u16Length[%u]\r\n\n", static_cast<const void *>(pu8Buffer), u16Length);
        return TSP_OUT_ERR_PARAM;
    }
    RX_LOG("INFO", "Structure Number[%u]\r\n\n", pu8Buffer[0]);
    if (eDataType == IPCOMM_SEND_MONITOR_PID_MSG) {
        if (TSP_ConstructOutputTSByMonitorPID_CAM(pu8Buffer, u16Length) != 0)
            RX_LOG("ERROR", "TSP_ConstructOutputTSByMonitorPID_CAM return error\r\n\n");
        return 0;
    }
    if (eDataType == IPCOMM_SEND_IGNORED_MSG) return 0;
    if (eDataType == IPCOMM_SEND_ADD_DESC_MSG) RX_LOG("INFO", "In IPCOMM_SEND_ADD_DESC!\n");
    const u8 *rec = pu8Buffer + 1;
    const u8 n = pu8Buffer[0];
    const u16 len = static_cast<u16>(u16Length - 1);
    u32 rc = 0;
    const char *name = nullptr;
    t_listSkips = 0;
    switch (eDataType) {
    case IPCOMM_SEND_ADD_TS_MSG: rc = AddTS(rec, n, len), name = "TSP_ConstructOutputTSByAddTS_CAM"; break;
    case IPCOMM_SEND_ADD_PROG_MSG: rc = AddPrograms(rec, n, len), name = "TSP_ConstructOutputTSByAddPrograms_CAM"; break;
    case IPCOMM_SEND_ADD_PID_MSG: rc = AddPIDs(rec, n, len), name = "TSP_ConstructOutputTSByAddPIDs_CAM"; break;
    case IPCOMM_SEND_DEL_TS_MSG: rc = Deletes(eDataType, rec, n, len), name = "TSP_ConstructOutputTSByDelTS_CAM"; break;
    case IPCOMM_SEND_DEL_PROG_MSG:
        rc = Deletes(eDataType, rec, n, len), name = "TSP_ConstructOutputTSByDelProgram_CAM";
        break;
    case IPCOMM_SEND_DEL_PID_MSG: rc = Deletes(eDataType, rec, n, len), name = "TSP_ConstructOutputTSByDelPID_CAM"; break;
    case IPCOMM_SEND_DEL_DESC_MSG:
        rc = Deletes(eDataType, rec, n, len), name = "TSP_ConstructOutputTSByDelDescriptors_CAM";
        break;
    case IPCOMM_SEND_SET_SCR_PID_MSG: rc = ScramblePIDs(rec, n, len), name = "TSP_ConstructOutputTSBySetSCRPIDInfo_CAM"; break;
    case IPCOMM_SEND_SET_SCR_MSG: rc = DescrambleMarks(true, rec, n, len), name = "TSP_ConstructOutputTSBySetSCR_CAM"; break;
    case IPCOMM_SEND_DEL_SCR_MSG:
        rc = DescrambleMarks(false, rec, n, len), name = "TSP_ConstructOutputTSByDelSCRInfo_CAM";
        break;
    case IPCOMM_SEND_ADD_NIT_MSG:
        rc = len < u32{n} * sizeof(InputTable_st) ? TSP_OUT_ERR_SHORT : TSP_ConstructOutputTSByAddNITTable_CAM(rec, n, len);
        name = "TSP_ConstructOutputTSByAddNITTable_CAM";
        break;
    case IPCOMM_SEND_ADD_DESC_MSG: rc = AddDescriptors(rec, n, len), name = "TSP_ConstructOutputTSByAddDescriptors_CAM"; break;
    default:
        RX_LOG("ERROR", "[TSP_ConstructOutputTS]IP data type error,eDataType[%X]\r\n\n", eDataType);
        return TSP_OUT_ERR_TYPE;
    }
    if (rc == 0 && t_listSkips != 0) {
        RX_LOG("ERROR", "%u record(s) could not be placed, message refused\r\n\n", t_listSkips);
        rc = TSP_OUT_ERR_PARAM;
    }
    if (rc != 0) log_printf("ERROR", "TSP", "[%s:%d] %s return error\r\n\n", __func__, __LINE__, name);
    return rc;
}
