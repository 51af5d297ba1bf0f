#include "routing/cilut.h"

#include "board/status.h"
#include "board/streamid.h"
#include "core/log.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "devices/fpga_tablelock.h"
#include "scan/descmon.h"
#include "tsmodel/classify.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/lists_out.h"
#include "tsmodel/store.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#define CIL_LOG(level, fmt, ...) log_printf(level, "TSP", fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

namespace {

constexpr u32 REG_COMMIT = 1024, REG_STROBE = 1025, REG_ADDRESS = 1026, REG_HIGH = 1027, REG_LOW = 1028,
              REG_READ_HIGH = 1029, REG_READ_LOW = 1030;
constexpr u32 CI_LUT_ADDR_FLAG = 0x800;
constexpr u16 PID_WATCH = 0x2000;
constexpr u32 PID_STATUS_CLEAR = 1u << 16;
constexpr u32 PID_STATUS_MASK = 0x1FFF;
constexpr u32 CI_BYPASS_HIGH = 4;
constexpr u32 ERROR_LOG_EVERY = 8;

void Pulse(u32 reg)
{
    FPGA_REG_Write(reg, 0);
    FPGA_REG_Write(reg, 1);
    FPGA_REG_Write(reg, 0);
}

u32 Key(const CIOutputLUTEntry &e)
{
    return u32{e.u8SrcSlot & 0x3Fu} << 23 | u32{e.u16SrcStream & 0x3FFu} << 13 | (e.u16SrcPID & 0x1FFFu);
}

bool SameSource(const CIOutputLUTEntry &a, const CIOutputLUTEntry &b)
{
    return a.u8SrcSlot == b.u8SrcSlot && a.u16SrcStream == b.u16SrcStream && a.u16SrcPID == b.u16SrcPID;
}

bool Equal(const CIOutputLUTEntry &a, const CIOutputLUTEntry &b)
{
    return a.u8Num == b.u8Num && SameSource(a, b) && a.u16DestStream == b.u16DestStream && a.u16DestPID == b.u16DestPID;
}

void SetMonitorSlot(u8 cam, u32 i, u16 word) { FPGA_SetCIMonitorPID((cam != 0 ? 64u : 0u) | i, word); }

u32 ReadMonitorSlot(u8 cam, u32 i)
{
    u32 status = 0;
    FPGA_GetCIPIDInfo((cam != 0 ? 64u : 0u) | i, &status);
    return status;
}

// The PID records of one program, in the table's order: PCR, each ES with
// its ES-level ECMs, then the program-level ECMs.
u32 ProgramPIDs(TSParam_st *p, u16 prog, std::vector<u16> &out)
{
    const OutputProg_st &pr = std::as_const(p->pOutputProgram)[prog];
    if (pr.u16PCRPID < 0x1FFF && pr.u16PCRIndex < p->u32OutputPIDNumber.load()) out.push_back(pr.u16PCRIndex);
    IndexList_st es{};
    u32 rc = TSP_GetOutProgESPIDIndexList(prog, p, &es);
    if (rc != 0) {
        CIL_LOG("ERROR", "[%s:%d]TSP_GetOutProgESPIDIndexList Error:enErrCode[%X],u16OutProgIndex[%u]\r\n", rc, prog);
        return rc;
    }
    for (u32 k = 0; k < es.u16IndexListNum; ++k) {
        out.push_back(es.aru16Index[k]);
        IndexList_st ecm{};
        if ((rc = TSP_GetOutPIDESECMPIDIndexList(es.aru16Index[k], p, &ecm)) != 0) {
            CIL_LOG("ERROR", "[%s:%d]TSP_GetOutPIDESECMPIDIndexList Error:enErrCode[%X],u16OutPIDIndex[%u]\r\n", rc,
                    es.aru16Index[k]);
            return rc;
        }
        out.insert(out.end(), ecm.aru16Index, ecm.aru16Index + ecm.u16IndexListNum);
    }
    IndexList_st ps{};
    if ((rc = TSP_GetOutProgPSECMPIDIndexList(prog, p, &ps)) != 0) {
        CIL_LOG("ERROR", "[%s:%d]TSP_GetOutProgPSECMPIDIndexList Error:enErrCode[%X],u16OutProgIndex[%u]\r\n", rc, prog);
        return rc;
    }
    out.insert(out.end(), ps.aru16Index, ps.aru16Index + ps.u16IndexListNum);
    return 0;
}

}  // namespace

u32 TSP_CIOutputLUTHigh(const CIOutputLUTEntry &e)
{
    return u32{e.u8Num} << 20 | 0x10000000u | u32{e.u8SrcSlot & 0x3Fu} << 14 | u32{e.u16SrcStream & 0x3FFu} << 4 |
           (e.u16SrcPID >> 9 & 0xFu);
}

u32 TSP_CIOutputLUTLow(const CIOutputLUTEntry &e)
{
    return u32{e.u16SrcPID & 0x1FFu} << 23 | u32{e.u16DestStream & 0x3FFu} << 13 | (e.u16DestPID & 0x1FFFu);
}

u32 TSP_CIBypassLUTLow(u8 slot, u32 port)
{
    const u32 s = (252 + port) & 0x3FF;
    return u32{slot & 0x3Fu} << 20 | s << 10 | s;
}

u8 TSP_IsCIOutputLUTEntryAlreadyExist(const CIOutputLUTEntry *pstEntry, const CIOutputLUTEntry *arstLUTEntry,
                                      u16 u16EntryNum)
{
    if (pstEntry == nullptr || arstLUTEntry == nullptr || u16EntryNum > TSP_CI_LUT_ENTRIES) {
        CIL_LOG("ERROR", "[%s:%d]Input Error:pstEntry[%p],arstLUTEntry[%p],u16EntryNum[%u]\r\n",
                static_cast<const void *>(pstEntry), static_cast<const void *>(arstLUTEntry), u16EntryNum);
        return 0;
    }
    for (u32 i = 0; i < u16EntryNum; ++i)
        if (Equal(arstLUTEntry[i], *pstEntry)) return 1;
    return 0;
}

void TSP_SortCIOutputLUTEntry(CIOutputLUTEntry *arstLUTEntry, u16 u16EntryNum)
{
    if (arstLUTEntry == nullptr || u16EntryNum > TSP_CI_LUT_ENTRIES) {
        CIL_LOG("ERROR", "[%s:%d]Input Error:arstLUTEntry[%p],u16EntryNum[%u]\r\n", static_cast<void *>(arstLUTEntry),
                u16EntryNum);
        return;
    }
    std::stable_sort(arstLUTEntry, arstLUTEntry + u16EntryNum,
                     [](const CIOutputLUTEntry &a, const CIOutputLUTEntry &b) { return Key(a) < Key(b); });
}

void TSP_SumTheSameCIOutputLUTEntry(CIOutputLUTEntry *arstLUTEntry, u16 u16EntryNum)
{
    if (arstLUTEntry == nullptr || u16EntryNum > TSP_CI_LUT_ENTRIES) {
        CIL_LOG("ERROR", "[%s:%d]Input Error:arstLUTEntry[%p],u16EntryNum[%u]\r\n", static_cast<void *>(arstLUTEntry),
                u16EntryNum);
        return;
    }
    for (u32 start = 0; start < u16EntryNum;) {
        u32 end = start + 1;
        while (end < u16EntryNum && SameSource(arstLUTEntry[end], arstLUTEntry[start])) ++end;
        for (u32 i = start; i < end; ++i) arstLUTEntry[i].u8Num = static_cast<u8>(end - start - 1);
        start = end;
    }
}

u32 TSP_GetCIOutputLUTEntry(TSParam_st *pstParamTS, CIOutputLUTEntry *arstLUTEntry, u16 *pu16EntryNum)
{
    if (pstParamTS == nullptr || arstLUTEntry == nullptr || pu16EntryNum == nullptr) {
        CIL_LOG("ERROR", "[%s:%d]Input Error:pstParamTS[%p],arstLUTEntry[%p],pu16EntryNum[%p]\r\n",
                static_cast<void *>(pstParamTS), static_cast<void *>(arstLUTEntry), static_cast<void *>(pu16EntryNum));
        return TSP_ERR_PARAM;
    }
    TSParam_st &p = *pstParamTS;
    const u8 slot = Status_GetSlotID();
    u16 n = 0;
    for (u8 cam = 0; cam < 2; ++cam) {
        u16 ts = TSP_INDEX_NONE;
        if (TSP_GetCamOutputTSIndex(cam, pstParamTS, &ts) != 0) continue;
        if (std::as_const(p.pOutputTS)[ts].u8BypassFlag == 1) {
            CIL_LOG("INFO", "[%s:%d] CAM(%d) bypass. Don't need to write CI output LUT.\r\n", cam);
            continue;
        }
        IndexList_st progs{};
        u32 rc = TSP_GetOutTSProgIndexList(ts, pstParamTS, &progs);
        if (rc != 0) {
            CIL_LOG("ERROR", "[%s:%d]TSP_GetOutTSProgIndexList Error:enErrCode[%X],u16OutTSIndex[%u]\r\n", rc, ts);
            return rc;
        }
        CIL_LOG("INFO", "[%s:%d] CAM(%d) need to descramble %d service.\r\n", cam, progs.u16IndexListNum);
        std::vector<u16> pids;
        for (u32 k = 0; k < progs.u16IndexListNum; ++k) {
            const OutputProg_st &pr = std::as_const(p.pOutputProgram)[progs.aru16Index[k]];
            char name[TSP_NAME_LEN + 1] = {};
            std::memcpy(name, pr.arServiceName, TSP_NAME_LEN);
            CIL_LOG("INFO", "[%s:%d]%d serviceId %d, %s\r\n", static_cast<int>(k + 1), pr.u16ServiceID, name);
        }
        for (u32 k = 0; k < progs.u16IndexListNum; ++k)
            if ((rc = ProgramPIDs(pstParamTS, progs.aru16Index[k], pids)) != 0) return rc;
        // EMMs by source PID; one entry per source PID, never PID 0.
        IndexList_st emm{};
        if ((rc = TSP_GetOutTSEMMPIDIndexList(ts, pstParamTS, &emm)) != 0) {
            CIL_LOG("ERROR", "[%s:%d]Error:enErrCode[%X],u16OutTSIndex[%u]\r\n", rc, ts);
        } else {
            std::vector<u16> e(emm.aru16Index, emm.aru16Index + emm.u16IndexListNum);
            std::stable_sort(e.begin(), e.end(), [&](u16 a, u16 b) {
                return std::as_const(p.pOutputPID)[a].u16SrcPID < std::as_const(p.pOutputPID)[b].u16SrcPID;
            });
            u32 kept = 0;
            for (size_t k = 0; k < e.size(); ++k) {
                const u16 src = std::as_const(p.pOutputPID)[e[k]].u16SrcPID;
                if (src == 0) continue;
                if (k > 0 && std::as_const(p.pOutputPID)[e[k - 1]].u16SrcPID == src) continue;
                pids.push_back(e[k]);
                ++kept;
            }
            CIL_LOG("INFO", "[%s:%d]CAM[%d] EMM entry number is %d\r\n", cam, kept);
        }
        IndexList_st others{};
        if ((rc = TSP_GetOutTSOtherPIDIndexList(ts, pstParamTS, &others)) != 0) {
            CIL_LOG("ERROR", "[%s:%d]Error:enErrCode[%X],u16OutTSIndex[%u]\r\n", rc, ts);
        } else {
            CIL_LOG("INFO", "[%s:%d]CAM[%d] NIT entry number is %d\r\n", cam, others.u16IndexListNum);
            pids.insert(pids.end(), others.aru16Index, others.aru16Index + others.u16IndexListNum);
        }
        const u16 destStream = TSP_CICamIndex2StreamID(cam);
        for (u16 i : pids) {
            const OutputPID_st &r = std::as_const(p.pOutputPID)[i];
            CIOutputLUTEntry e{0, slot, TSP_InputChannel2StreamID(r.u16SrcChannel), r.u16SrcPID, destStream, r.u16PID};
            if (n >= TSP_CI_LUT_ENTRIES || TSP_IsCIOutputLUTEntryAlreadyExist(&e, arstLUTEntry, n) == 1) continue;
            arstLUTEntry[n++] = e;
        }
        CIL_LOG("INFO", "[%s:%d]CAM[%d] entry number is %d\r\n", cam, n);
    }
    *pu16EntryNum = n;
    return 0;
}

u32 TSP_SetCIOutputLUT(TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr) {
        CIL_LOG("ERROR", "[%s:%d]Input Error:pstParamTS[%p]\r\n", static_cast<void *>(pstParamTS));
        return TSP_ERR_PARAM;
    }
    std::unique_ptr<CIOutputLUTEntry[]> lut(new (std::nothrow) CIOutputLUTEntry[TSP_CI_LUT_ENTRIES]());
    if (!lut) return TSP_ERR_NO_MEMORY;
    u16 n = 0;
    const u32 rc = TSP_GetCIOutputLUTEntry(pstParamTS, lut.get(), &n);
    if (rc != 0) {
        CIL_LOG("ERROR", "[%s:%d]TSP_GetCIOutputLUTEntry Error:enErrCode[%X]\r\n", rc);
        return rc;
    }
    TSP_SortCIOutputLUTEntry(lut.get(), n);
    TSP_SumTheSameCIOutputLUTEntry(lut.get(), n);
    for (u32 i = 0; i < n; ++i) {
        const CIOutputLUTEntry &e = lut[i];
        log_printf("INFO", "TSP",
                   "Entry[%4u],u8Num[%3u],u8SrcSlot[%2u],u16SrcStream[%3u],u16SrcPID[%4u],u16DestStream[%3u],"
                   "u16DestPID[%4u]\r\n",
                   i, e.u8Num, e.u8SrcSlot, e.u16SrcStream, e.u16SrcPID, e.u16DestStream, e.u16DestPID);
    }
    // One writer of the CI unit's tables at a time.
    std::lock_guard<std::mutex> area(FPGA_GetTableLock(FPGA_TABLE_CI_OUTPUT));
    for (u32 i = 0; i < TSP_CI_LUT_ENTRIES; ++i) {
        FPGA_REG_Write(REG_ADDRESS, CI_LUT_ADDR_FLAG + i);
        FPGA_REG_Write(REG_HIGH, i < n ? TSP_CIOutputLUTHigh(lut[i]) : 0);
        FPGA_REG_Write(REG_LOW, i < n ? TSP_CIOutputLUTLow(lut[i]) : 0);
        Pulse(REG_STROBE);
    }
    Pulse(REG_COMMIT);
    return 0;
}

void TSP_BypassAllTS2CIOutput()
{
    const u8 slot = Status_GetSlotID();
    const u32 ports = FPGA_GetPortNumber();
    std::lock_guard<std::mutex> area(FPGA_GetTableLock(FPGA_TABLE_CI_OUTPUT));
    for (u32 n = 0; n < ports && n < TSP_CI_BYPASS_ENTRIES; ++n) {
        const u32 low = TSP_CIBypassLUTLow(slot, n);
        u32 failures = 0;
        for (u32 attempt = 0; attempt < TSP_CI_BYPASS_TRIES; ++attempt) {
            FPGA_REG_Write(REG_ADDRESS, n);
            FPGA_REG_Write(REG_HIGH, CI_BYPASS_HIGH);
            FPGA_REG_Write(REG_LOW, low);
            Pulse(REG_STROBE);
            u32 high = 0, back = 0;
            FPGA_REG_Read(REG_READ_HIGH, &high);
            FPGA_REG_Read(REG_READ_LOW, &back);
            if (high == CI_BYPASS_HIGH && back == low) {
                log_printf("INFO", "TSP", "write bypass out lut reg  u32TempLUTDataH 0x%x, u32TempLUTDataL 0x%x\r\n", high,
                           back);
                break;
            }
            if (++failures % ERROR_LOG_EVERY == 0)
                log_printf("ERROR", "TSP", "write bypass out lut reg error u32TempLUTDataH 0x%x, u32TempLUTDataL 0x%x\r\n",
                           high, back);
        }
    }
    for (u32 n = ports; n < TSP_CI_BYPASS_ENTRIES; ++n) {
        FPGA_REG_Write(REG_ADDRESS, n);
        FPGA_REG_Write(REG_HIGH, 0);
        FPGA_REG_Write(REG_LOW, 0);
        Pulse(REG_STROBE);
    }
    Pulse(REG_COMMIT);
}

void TSP_SetScrambPidMonitor()
{
    TSParam_st *p = TSP_GetTSParamHandle();
    const u8 ports = FPGA_GetPortNumber();
    for (u8 cam = 0; cam < ports && cam < 2; ++cam) {
        u16 ts = TSP_INDEX_NONE;
        if (TSP_GetOutputTSIndex(cam, p, &ts) != 0) continue;
        IndexList_st progs{};
        const u32 rc = TSP_GetOutTSProgIndexList(ts, p, &progs);
        if (rc != 0) {
            CIL_LOG("INFO", "[%s:%d]TSP_GetOutTSProgIndexList error,enErrCode[%08X],u16OutTSIndex[%u]\r\n", rc, ts);
            continue;
        }
        for (u32 i = 0; i < TSP_MONITOR_SLOTS; ++i) {
            u16 av = TSP_INDEX_NONE;
            if (i < progs.u16IndexListNum && TSP_GetAvPIDIndex(progs.aru16Index[i], p, &av) == 0) {
                const u16 pid = std::as_const(p->pOutputPID)[av].u16PID;
                SetMonitorSlot(cam, i, static_cast<u16>(pid | PID_WATCH));
                log_printf("INFO", "TSP", "[%s] CAM%d addr[%d] scramb PID is 0x%x\r\n", __func__, cam,
                           static_cast<int>(i), pid);
                continue;
            }
            SetMonitorSlot(cam, i, 0);
            log_printf(i < progs.u16IndexListNum ? "ERROR" : "INFO", "TSP", "[%s] CAM%d addr[%d] is disable\r\n",
                       __func__, cam, static_cast<int>(i));
        }
    }
}

namespace {

// The CAM output PIDs of the descrambled ES of input channel k, at most 64, each once.
u32 DescrambledPIDs(TSParam_st *p, u8 channel, std::vector<u16> &pids, std::vector<CIPIDInfo_st> *records)
{
    u16 ts = TSP_INDEX_NONE;
    u32 rc = TSP_GetInputTSIndex(channel, p, &ts);
    if (rc != 0) return rc;
    IndexList_st progs{};
    if ((rc = TSP_GetInTSProgIndexList(ts, p, &progs)) != 0) {
        CIL_LOG("INFO", "[%s:%d]TSP_GetInTSProgIndexList error,enErrCode[%08X],u16InTSIndex[%u]\r\n", rc, ts);
        return rc;
    }
    for (u32 k = 0; k < progs.u16IndexListNum; ++k) {
        const InputProg_st &pr = std::as_const(p->pInputProgram)[progs.aru16Index[k]];
        if (pr.u8CAMIndex == 0xFF) continue;
        IndexList_st es{};
        if (TSP_GetInProgESPIDIndexList(progs.aru16Index[k], p, &es) != 0) continue;
        for (u32 j = 0; j < es.u16IndexListNum; ++j) {
            const InputPID_st &e = std::as_const(p->pInputPID)[es.aru16Index[j]];
            if (e.u8CAMIndex != 0 && e.u8CAMIndex != 1) continue;
            if (records != nullptr) {
                if (records->size() >= TSP_MONITOR_SLOTS) continue;
                CIPIDInfo_st r{};
                r.u16Channel = channel;
                r.u16ServiceID = pr.u16ServiceID;
                r.u16PID = e.u16PID;
                r.u16NewPID = e.u16NewPID;
                r.u8PIDType = TSP_GetInputPIDType(es.aru16Index[j], p);
                std::memcpy(r.acServiceName, pr.arServiceName, sizeof(r.acServiceName));
                records->push_back(r);
            } else if (pids.size() < TSP_MONITOR_SLOTS &&
                       std::find(pids.begin(), pids.end(), e.u16NewPID) == pids.end()) {
                pids.push_back(e.u16NewPID);
            }
        }
    }
    return 0;
}

}  // namespace

void TSP_SetDescrambPidMonitor()
{
    TSParam_st *p = TSP_GetTSParamHandle();
    const u8 ports = FPGA_GetPortNumber();
    for (u8 cam = 0; cam < ports && cam < 2; ++cam) {
        std::vector<u16> pids;
        if (DescrambledPIDs(p, cam, pids, nullptr) != 0) continue;
        for (u32 i = 0; i < TSP_MONITOR_SLOTS; ++i) {
            if (i < pids.size()) {
                SetMonitorSlot(cam, i, static_cast<u16>(pids[i] | PID_WATCH));
                log_printf("INFO", "TSP", "[%s] CAM%d addr[%d] descrmber PID is 0x%x\r\n", __func__, cam,
                           static_cast<int>(i), pids[i]);
            } else {
                SetMonitorSlot(cam, i, 0);
                log_printf("INFO", "TSP", "[%s] CAM%d addr[%d] is disable\r\n", __func__, cam, static_cast<int>(i));
            }
        }
    }
}

u32 TSP_GetOutputPIDInfo_Scramble(u8 u8CAMIndex, CIPIDInfo_st *arstPIDInfo, u8 *pu8PIDNum, TSParam_st *pstParamTS)
{
    if (arstPIDInfo == nullptr || pu8PIDNum == nullptr || pstParamTS == nullptr || u8CAMIndex > 1) {
        CIL_LOG("ERROR", "[%s:%d]Input Error:arstPIDInfo[%p],pu8PIDNum[%p],pstParamTS[%p],u8CAMIndex[%u]\r\n",
                static_cast<void *>(arstPIDInfo), static_cast<void *>(pu8PIDNum), static_cast<void *>(pstParamTS),
                u8CAMIndex);
        return TSP_ERR_PARAM;
    }
    TSP_ScopedModelLock lock;
    u8 n = 0;
    u16 ts = TSP_INDEX_NONE;
    if (u8CAMIndex < FPGA_GetPortNumber() && TSP_GetOutputTSIndex(u8CAMIndex, pstParamTS, &ts) == 0) {
        IndexList_st progs{};
        const u32 rc = TSP_GetOutTSProgIndexList(ts, pstParamTS, &progs);
        if (rc != 0)
            CIL_LOG("INFO", "[%s:%d]TSP_GetOutTSProgIndexList error,enErrCode[%08X],u16OutTSIndex[%u]\r\n", rc, ts);
        for (u32 i = 0; rc == 0 && i < progs.u16IndexListNum && i < TSP_MONITOR_SLOTS; ++i) {
            u16 av = TSP_INDEX_NONE;
            if (TSP_GetAvPIDIndex(progs.aru16Index[i], pstParamTS, &av) != 0) continue;
            const OutputProg_st &pr = std::as_const(pstParamTS->pOutputProgram)[progs.aru16Index[i]];
            CIPIDInfo_st &r = arstPIDInfo[n++];
            r = CIPIDInfo_st{};
            r.u16Channel = u8CAMIndex;
            r.u16ServiceID = pr.u16ServiceID;
            std::memcpy(r.acServiceName, pr.arServiceName, sizeof(r.acServiceName));
            r.u16PID = std::as_const(pstParamTS->pOutputPID)[av].u16PID;
            r.u16NewPID = r.u16PID;
            r.u8PIDType = TSP_GetOutputPIDType(av, pstParamTS);
            // Slot i watches the program at position i: still scrambled while bit 16 is clear.
            r.u8PIDState = (ReadMonitorSlot(u8CAMIndex, i) & PID_STATUS_CLEAR) == 0 ? 1 : 0;
        }
    }
    *pu8PIDNum = n;
    return 0;
}

u32 TSP_GetInputPIDInfo_Descramble(u8 u8CAMIndex, CIPIDInfo_st *arstPIDInfo, u8 *pu8PIDNum, TSParam_st *pstParamTS)
{
    if (arstPIDInfo == nullptr || pu8PIDNum == nullptr || pstParamTS == nullptr || u8CAMIndex > 1) {
        CIL_LOG("ERROR", "[%s:%d]Input Error:arstPIDInfo[%p],pu8PIDNum[%p],pstParamTS[%p],u8CAMIndex[%u]\r\n",
                static_cast<void *>(arstPIDInfo), static_cast<void *>(pu8PIDNum), static_cast<void *>(pstParamTS),
                u8CAMIndex);
        return TSP_ERR_PARAM;
    }
    TSP_ScopedModelLock lock;
    std::vector<u16> unused;
    std::vector<CIPIDInfo_st> records;
    (void)DescrambledPIDs(pstParamTS, u8CAMIndex, unused, &records);
    std::vector<u16> clear;
    for (u32 i = 0; i < TSP_MONITOR_SLOTS; ++i) {
        const u32 s = ReadMonitorSlot(u8CAMIndex, i);
        if ((s & PID_STATUS_CLEAR) != 0 && (s & PID_STATUS_MASK) != 0) clear.push_back(static_cast<u16>(s & PID_STATUS_MASK));
    }
    u8 n = 0;
    for (CIPIDInfo_st &r : records) {
        r.u8PIDState = std::find(clear.begin(), clear.end(), r.u16NewPID) != clear.end() ? 1 : 0;
        arstPIDInfo[n++] = r;
    }
    *pu8PIDNum = n;
    return 0;
}
