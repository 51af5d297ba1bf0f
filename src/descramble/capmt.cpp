#include "descramble/capmt.h"

#include "board/cardtype.h"
#include "board/streamid.h"
#include "core/log.h"
#include "descramble/ci_bitrate.h"
#include "descramble/ci_manager.h"
#include "descramble/ci_param.h"
#include "descramble/ci_resources.h"
#include "descramble/ci_transport.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "tsmodel/classify.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/lists_out.h"
#include "tsmodel/store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#define CA_LOG(level, fmt, ...) log_printf(level, "CI", fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

const u8 g_pDefaultStreamTypeList[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C,
                                       0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x18, 0x19,
                                       0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x24, 0x42, 0x80, 0x81, 0x82, 0x83,
                                       0x84, 0x85, 0x86, 0xA1, 0xA2, 0x00};

namespace {

constexpr u8 CA_DESC_TAG = 0x09;
constexpr u8 CMD_OK_DESCRAMBLING = 0x01;
constexpr u32 CAPMT_OBJECT_MAX = 1023;  // bytes before the length field grows
constexpr u32 CAPMT_ES_START_MAX = 1018;
constexpr u32 HEADER_LEN = 10;
constexpr u8 CANCEL_OBJECT[14] = {0x9F, 0x80, 0x32, 0x06, 0x03, 0x00, 0x00, 0x01, 0xF0, 0x00, 0x47, 0x47, 0x47, 0x47};

struct CapmtNode_st {
    u32 u32Size;
    u8 *pData;
    s32 s32SendResult;
    u8 u8Sent;
    CapmtNode_st *pNext;
};

struct SlotCapmt_st {
    u32 u32Count;
    CapmtNode_st *pHead;
};

struct CapmtState_st {
    SlotCapmt_st slots[2]{};
    u16 lastProg[2]{};
    std::mutex update;  // the CAM update lock
    // The last send's outcome, noted by AddSlotCapmt's caller.
    s32 pendingResult = 0;
    u8 pendingSent = 0;
};

CapmtState_st &St()
{
    static CapmtState_st *s = new CapmtState_st();
    return *s;
}

const OutputProg_st *OutProg(TSParam_st &p, u16 i)
{
    return i < p.u32OutputProgramNumber.load() ? &std::as_const(p.pOutputProgram)[i] : nullptr;
}

const OutputPID_st *OutPID(TSParam_st &p, u16 i)
{
    return i < p.u32OutputPIDNumber.load() ? &std::as_const(p.pOutputPID)[i] : nullptr;
}

bool IsCamIndex(u8 c) { return c == 0 || c == 1; }

// One saved ES-level block for the copy step: its length field and bytes.
struct SavedBlock_st {
    bool saved = false;
    u16 lengthField = 0;
    u32 size = 0;
    u8 bytes[CAPMT_BUFFER_LEN];
};

// The CA descriptors of a loop that pass the CAM's filter, preceded by the
// command id: false (and a log) when they would take the object past its limit.
bool CopyCaDescriptors(u8 cam, const u8 *loop, u32 length, bool esLevel, u8 *buf, u32 &pos, u32 &written)
{
    written = 0;
    for (u32 n = 0;; ++n) {
        const u8 *d = esLevel ? CI_ESInfo_GetESDescriptor(loop, static_cast<int>(length), CA_DESC_TAG, n)
                              : CI_ProInfo_GetDescriptor(loop, static_cast<int>(length), CA_DESC_TAG, n);
        if (d == nullptr) return true;
        const u16 caSys = d[1] >= 2 ? static_cast<u16>(d[2] << 8 | d[3]) : 0;
        if (d[1] < 2 || QXCI_IsCASysIdInList(cam, caSys) != 1) {
            if (esLevel)
                log_printf("DEBUG", "CI",
                           "[QXCI_GenerateCAPMT] Discarding CA Descriptor due to CASysId Filtering (ES CA SYSTEM ID: "
                           "0x%04X)\r\n",
                           caSys);
            continue;
        }
        const u32 need = d[1] + 2u + (written == 0 ? 1u : 0u);
        if (pos + need > CAPMT_OBJECT_MAX) {
            if (esLevel)
                log_printf("ERROR", "CI", "[QXCI_GenerateCAPMT]line:%d Data Overflow(%d)...\r\n", __LINE__, pos + need);
            else
                log_printf("ERROR", "CI", "[QXCI_GenerateCAPMT] line:%d Data Overflow(%d)...\r\n", __LINE__, pos + need);
            return false;
        }
        if (written == 0) {
            buf[pos++] = CMD_OK_DESCRAMBLING;
            ++written;
        }
        std::memcpy(buf + pos, d, d[1] + 2u);
        pos += d[1] + 2u;
        written += d[1] + 2u;
    }
}

void PutLength(u8 *field, u32 n)
{
    field[0] = static_cast<u8>(0xF0 | (n >> 8 & 0x0F));
    field[1] = static_cast<u8>(n);
}

void LogHex(const char *head, u8 cam, const u8 *bytes, u32 n)
{
    log_printf("DEBUG", "CI", head, "QXCI_GenerateCAPMT", cam, n);
    log_printfArray("DEBUG", "CI", bytes, static_cast<u16>(n));
}

}  // namespace

u8 QXCI_IsStreamTypeInList(u8 streamType)
{
    for (const u8 *t = g_pDefaultStreamTypeList; *t != 0; ++t)
        if (*t == streamType) return 1;
    return 0;
}

u8 QXCI_IsCASysIdInList(u8 cam, u16 caSysId)
{
    if (cam >= 2) return 0;
    const QXCIStatus_st s = QXCI_GetStatusCopy();
    const u32 n = std::min<u32>(s.caSysIdNum[cam], QXCI_MAX_CA_SYSTEMS);
    for (u32 i = 0; i < n; ++i)
        if (s.caSysId[cam][i] == caSysId) return 1;
    return 0;
}

void QXCI_SetTSBypass2CAM(u8 cam, u32 streamId)
{
    if (cam == 0)
        FPGA_setCI0Sid(streamId);
    else if (cam == 1)
        FPGA_setCI1Sid(streamId);
    log_printf("INFO", "CI", "[%s] TS 0x%x to CAM%d \r\n", __func__, streamId, cam);
}

void QXCI_SetTSBypass2CAMFlag(u8 cam)
{
    if (cam == 0)
        FPGA_setCAM0bypassOn();
    else if (cam == 1)
        FPGA_setCAM1bypassOn();
    log_printf("INFO", "CI", "[%s] CAM%d open\r\n", __func__, cam);
}

void QXCI_ClearTSBypass2CAMFlag(u8 cam)
{
    if (cam == 0)
        FPGA_setCAM0bypassOff();
    else if (cam == 1)
        FPGA_setCAM1bypassOff();
    log_printf("INFO", "CI", "[%s] CAM%d close\r\n", __func__, cam);
}

void FPGA_Init_Scrambing()
{
    constexpr u32 REG_SCRAMBLING_MODE = 560;
    const u32 type = Tuner_GetTunerType();
    if (type == TUNER_TYPE_CAM) FPGA_REG_Write(REG_SCRAMBLING_MODE, 1);
    else if (type == TUNER_TYPE_CAM2) FPGA_REG_Write(REG_SCRAMBLING_MODE, 2);
    QXCI_SetTSBypass2CAMFlag(0);
    QXCI_SetTSBypass2CAMFlag(1);
    QXCI_SetTSBypass2CAM(0, TSP_InputChannel2StreamID(0));
    QXCI_SetTSBypass2CAM(1, TSP_InputChannel2StreamID(1));
}

// ---- Slot store ----

void QXCI_ClearSlotCapmt(u8 cam)
{
    if (cam >= 2) return;
    SlotCapmt_st &s = St().slots[cam];
    if (s.u32Count == 0 || s.pHead == nullptr) return;
    for (CapmtNode_st *n = s.pHead; n != nullptr;) {
        CapmtNode_st *next = n->pNext;
        delete[] n->pData;
        delete n;
        n = next;
    }
    s.u32Count = 0;
    s.pHead = nullptr;
}

void QXCI_AddSlotCapmt(u8 cam, const u8 *bytes, u32 size)
{
    if (cam >= 2 || bytes == nullptr) return;
    CapmtState_st &st = St();
    SlotCapmt_st &s = st.slots[cam];
    const bool first = s.u32Count == 0 || s.pHead == nullptr;
    auto *node = new (std::nothrow) CapmtNode_st{size, nullptr, st.pendingResult, st.pendingSent, nullptr};
    if (node == nullptr) {
        std::printf("slot[%d] create CAPMT record info failed %d\r\n", cam, first ? 1 : 3);
        return;
    }
    node->pData = new (std::nothrow) u8[size == 0 ? 1 : size];
    if (node->pData == nullptr) {
        delete node;
        std::printf("slot[%d] create CAPMT record info failed %d\r\n", cam, first ? 2 : 4);
        return;
    }
    std::memcpy(node->pData, bytes, size);
    if (first) {
        s.pHead = node;
        s.u32Count = 0;
    } else {
        CapmtNode_st *last = s.pHead;
        while (last->pNext != nullptr) last = last->pNext;
        last->pNext = node;
    }
    ++s.u32Count;
}

std::vector<QXCISlotCapmt_st> QXCI_CopySlotCapmt(u8 cam)
{
    std::vector<QXCISlotCapmt_st> out;
    if (cam >= 2) return out;
    for (const CapmtNode_st *n = St().slots[cam].pHead; n != nullptr; n = n->pNext)
        out.push_back({std::vector<u8>(n->pData, n->pData + n->u32Size), n->s32SendResult, n->u8Sent});
    return out;
}

void QXCI_PrintSlotCapmt(u8 cam)
{
    if (cam >= 2) return;
    CA_LOG("INFO", "[%s:%d] print capmt info: \r\n\n");
    u32 index = 0;
    for (const CapmtNode_st *n = St().slots[cam].pHead; n != nullptr; n = n->pNext, ++index) {
        char text[CAPMT_TEXT_MAX + 1];
        int len = std::snprintf(text, sizeof(text), "Slot[%d], index[%d] CAPMT = [", cam, index);
        u32 at = len > 0 ? static_cast<u32>(len) : 0;
        constexpr u32 tail = 3;  // "]\r\n"
        for (u32 i = 0; i < n->u32Size && at + 2 + tail <= CAPMT_TEXT_MAX; ++i) {
            std::snprintf(text + at, sizeof(text) - at, "%02x", n->pData[i]);
            at += 2;
        }
        std::snprintf(text + at, sizeof(text) - at, "]\r\n");
        CA_LOG("INFO", "[%s:%d] %s\n", text);
        // The debug page tells objects the module never got from sent ones.
        if (n->u8Sent == 0) CA_LOG("INFO", "[%s:%d] Slot[%d], index[%d] not sent(%d)\n", cam, index, n->s32SendResult);
    }
}

u32 QXCI_ParseHexString(const char *text, u8 *out, u32 outSize)
{
    if (text == nullptr || out == nullptr) return 0;
    char digits[CAPMT_TEXT_MAX];
    u32 n = 0;
    for (const char *c = text; *c != '\0'; ++c) {
        if (*c == ' ') continue;
        if (n == sizeof(digits)) return 0;  // longer than the command allows
        digits[n++] = *c;
    }
    if (n == 0 || n % 2 != 0) return 0;
    const u32 bytes = std::min(n / 2, outSize);
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (u32 i = 0; i < bytes; ++i) {
        // A pair reads as the value of its valid leading digits.
        const int hi = hex(digits[2 * i]);
        const int lo = hex(digits[2 * i + 1]);
        u8 v = 0;
        if (hi >= 0) v = static_cast<u8>(lo >= 0 ? hi << 4 | lo : hi);
        out[i] = v;
    }
    return bytes;
}

u8 QXCI_DebugSetCapmt(u8 cam, const char *text)
{
    if (cam >= 2) return 0;
    u8 bytes[CAPMT_TEXT_MAX / 2];
    const u32 n = QXCI_ParseHexString(text, bytes, sizeof(bytes));
    if (n == 0 || QXCI_IsModuleInserted(cam) != 1) return 0;
    CA_LOG("INFO", "[%s:%d] Debug Set Capmt to CAM%d\r\n\n", cam + 1);
    (void)CI_SendCAPMT2CAM(cam, bytes, n);
    return 1;
}

u16 QXCI_GetLastDescrProgIndex(u8 cam) { return cam < 2 ? St().lastProg[cam] : 0; }

void QXCI_ResetCapmtState()
{
    QXCI_ClearSlotCapmt(0);
    QXCI_ClearSlotCapmt(1);
    St().lastProg[0] = St().lastProg[1] = 0;
}

// ---- Building ----

u8 QXCI_CheckOutputPidIsDescramble(u16 u16OutProgIndex, u16 u16OutPidIndex, TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr) {
        CA_LOG("ERROR", "[%s:%d] Params Error, pstParamTS:%p\n", static_cast<void *>(pstParamTS));
        return 0;
    }
    TSParam_st &p = *pstParamTS;
    const OutputProg_st *prog = OutProg(p, u16OutProgIndex);
    const OutputPID_st *pid = OutPID(p, u16OutPidIndex);
    if (prog == nullptr || pid == nullptr) {
        CA_LOG("ERROR", "[%s:%d] Params Error, u16OutProgIndex:%d, u16OutPidIndex:%d\n", u16OutProgIndex,
               u16OutPidIndex);
        return 0;
    }
    if (Tuner_GetTunerType() != TUNER_TYPE_CAM2) {
        const u16 in = pid->u16PIDID;
        if (in >= p.u32InputPIDNumber.load()) {
            CA_LOG("ERROR", "[%s:%d] Params Error, u16InPidIndex:%d\n", in);
            return 0;
        }
        return IsCamIndex(std::as_const(p.pInputPID)[in].u8CAMIndex) ? 1 : 0;
    }
    // The CAM card's output records come from other cards: match by service and PID.
    u16 inTS = 0;
    u32 rc = TSP_GetInputTSIndex(pid->u16SrcChannel, pstParamTS, &inTS);
    if (rc != 0) {
        CA_LOG("ERROR", "[%s:%d] TSP_GetInputTSIndex Error[0x%x], u16Channel:%d\n", rc, pid->u16SrcChannel);
        return 0;
    }
    IndexList_st progs{};
    if ((rc = TSP_GetInTSProgIndexList(inTS, pstParamTS, &progs)) != 0) {
        CA_LOG("ERROR", "[%s:%d] TSP_GetInTSProgIndexList Error[0x%x], u16InTSIndex:%d\n", rc, inTS);
        return 0;
    }
    for (u32 i = 0; i < progs.u16IndexListNum; ++i) {
        const u16 ip = progs.aru16Index[i];
        if (std::as_const(p.pInputProgram)[ip].u16ServiceID != prog->u16ServiceID) continue;
        IndexList_st es{};
        if ((rc = TSP_GetInProgESPIDIndexList(ip, pstParamTS, &es)) != 0) {
            CA_LOG("ERROR", "[%s:%d] TSP_GetInProgESPIDIndexList Error[0x%x], u16InProgIndex:%d\n", rc, ip);
            return 0;
        }
        for (u32 k = 0; k < es.u16IndexListNum; ++k) {
            const InputPID_st &e = std::as_const(p.pInputPID)[es.aru16Index[k]];
            if (e.u16PID == pid->u16PID && IsCamIndex(e.u8CAMIndex)) return 1;
        }
    }
    return 0;
}

u32 QXCI_GenerateCAPMT(u8 cam, u16 u16OutProgIndex, TSParam_st *pstParamTS, u8 u8ListManagement)
{
    if (pstParamTS == nullptr || cam >= 2 || u16OutProgIndex >= pstParamTS->u32OutputProgramNumber.load()) {
        log_printf("ERROR", "CI", "[QXCI_GenerateCAPMT]Input Error,pstParamTS[%p],u16OutProgIndex[%u]\r\n",
                   static_cast<void *>(pstParamTS), u16OutProgIndex);
        return QXCI_ERROR_PARAMS;
    }
    CapmtState_st &st = St();
    TSParam_st &p = *pstParamTS;
    const OutputProg_st &prog = std::as_const(p.pOutputProgram)[u16OutProgIndex];
    const u8 lm = u8ListManagement;
    if (lm == CAPMT_LIST_FIRST || lm == CAPMT_LIST_ONLY || lm == CAPMT_LIST_CANCEL) QXCI_ClearSlotCapmt(cam);

    u8 buf[CAPMT_BUFFER_LEN] = {};
    buf[0] = 0x9F;
    buf[1] = 0x80;
    buf[2] = 0x32;
    buf[4] = lm == CAPMT_LIST_CANCEL ? CAPMT_LIST_ONLY : lm;
    buf[5] = static_cast<u8>(prog.u16ServiceID >> 8);
    buf[6] = static_cast<u8>(prog.u16ServiceID);
    if (CIparm.CApmtVerUse == 0) {
        buf[7] = static_cast<u8>((prog.u8PMTVersion & 0x1F) << 1 | 1);
        log_printf("DEBUG", "CI", "capmt ver %d\r\n", prog.u8PMTVersion);
    } else {
        buf[7] = 0x01;
    }
    u32 pos = HEADER_LEN;

    // Program level: the record's own loop, or its descriptor record when longer.
    const u8 *loop = prog.aru8ProgramInfo;
    u32 loopLen = std::min<u32>(prog.u16ProgramInfoLength, TSP_DESC_FIELD_LEN);
    if (prog.u16ProgramInfoLength > TSP_DESC_FIELD_LEN && prog.u16ProgramInfoDescriptorIndex < p.u32OutputDescriptorNumber.load()) {
        loop = std::as_const(p.pOutputDescriptor)[prog.u16ProgramInfoDescriptorIndex].aru8Descriptor;
        loopLen = std::min<u32>(prog.u16ProgramInfoLength, TSP_DESC_BLOCK_LEN);
    }
    log_printf("DEBUG", "CI", "[%s] ProgramInfoLength[%d], the data is below:\r\n", __func__, loopLen);
    log_printfArray("DEBUG", "CI", loop, static_cast<u16>(loopLen));
    u32 written = 0;
    if (!CopyCaDescriptors(cam, loop, loopLen, false, buf, pos, written)) return QXCI_ERROR_CAPMT_SIZE;
    PutLength(buf + 8, written);

    // Elementary streams chosen for descrambling.
    struct Entry_st {
        u32 at;  // offset of the entry's stream type
        u16 pid;
    };
    Entry_st entries[CAPMT_BUFFER_LEN / 5];
    u32 entryCount = 0;
    auto *saved = new (std::nothrow) SavedBlock_st();
    if (saved == nullptr) return QXCI_ERROR_CAPMT_SIZE;
    std::unique_ptr<SavedBlock_st> hold(saved);
    IndexList_st es{};
    if (TSP_GetOutProgESPIDIndexList(u16OutProgIndex, pstParamTS, &es) == 0) {
        for (u32 k = 0; k < es.u16IndexListNum; ++k) {
            const u16 pi = es.aru16Index[k];
            if (QXCI_CheckOutputPidIsDescramble(u16OutProgIndex, pi, pstParamTS) != 1) continue;
            if (pos > CAPMT_ES_START_MAX) {
                log_printf("ERROR", "CI", "[QXCI_GenerateCAPMT] line:%d Data Overflow(%d)...\r\n", __LINE__, pos);
                return QXCI_ERROR_CAPMT_SIZE;
            }
            const OutputPID_st &e = std::as_const(p.pOutputPID)[pi];
            entries[entryCount++] = {pos, pi};
            buf[pos] = e.u8StreamType;
            buf[pos + 1] = static_cast<u8>(0xE0 | (e.u16PID >> 8 & 0x1F));
            buf[pos + 2] = static_cast<u8>(e.u16PID);
            const u32 lenAt = pos + 3;
            pos += 5;
            const u32 start = pos;
            if (!CopyCaDescriptors(cam, e.aru8ESInfo, std::min<u32>(e.u16ESInfoLength, TSP_DESC_FIELD_LEN), true,
                                   buf, pos, written))
                return QXCI_ERROR_CAPMT_SIZE;
            PutLength(buf + lenAt, written);
            if (written != 0 && !saved->saved) {
                saved->saved = true;
                saved->lengthField = static_cast<u16>(0xF000 | written);
                saved->size = written;
                std::memcpy(saved->bytes, buf + start, written);
            }
        }
    }

    // The first ES's CA descriptors go to the streams that have none.
    if (g_CopyCaDescriptor == 1 && saved->saved) {
        for (u32 k = 0; k < entryCount; ++k) {
            const u32 lenAt = entries[k].at + 3;
            if (((buf[lenAt] & 0x0F) << 8 | buf[lenAt + 1]) != 0) continue;
            const OutputPID_st &e = std::as_const(p.pOutputPID)[entries[k].pid];
            if (e.u8FilterFlag != 0) continue;
            if (TSP_GetOutputPIDType(entries[k].pid, pstParamTS) == ES_TYPE_DATA) {
                CA_LOG("DEBUG", "[%s:%d] pid[0x%x] is PRIVATE_DATA_PID\n", e.u16PID);
                continue;
            }
            if (pos + saved->size > CAPMT_OBJECT_MAX) {
                log_printf("ERROR", "CI",
                           "[QXCI_GenerateCAPMT]line:%d copy Data Overflow(%d),can't copy CA to ES pid 0x%x\r\n",
                           __LINE__, pos + saved->size, e.u16PID);
                break;
            }
            const u32 at = lenAt + 2;
            std::memmove(buf + at + saved->size, buf + at, pos - at);
            std::memcpy(buf + at, saved->bytes, saved->size);
            buf[lenAt] = static_cast<u8>(saved->lengthField >> 8);
            buf[lenAt + 1] = static_cast<u8>(saved->lengthField);
            pos += saved->size;
            for (u32 j = k + 1; j < entryCount; ++j) entries[j].at += saved->size;
            log_printf("DEBUG", "CI", "[QXCI_GenerateCAPMT]line:%d copy CA to ES pid 0x%x, data len %d\r\n", __LINE__,
                       e.u16PID, saved->size);
        }
    }

    // Length field: one byte, or 0x81 / 0x82 and the body moved up.
    const u32 body = pos - 4;
    if (body < 128) {
        buf[3] = static_cast<u8>(body);
    } else if (body <= 254) {
        std::memmove(buf + 5, buf + 4, body);
        buf[3] = 0x81;
        buf[4] = static_cast<u8>(body);
        pos += 1;
    } else {
        std::memmove(buf + 6, buf + 4, body);
        buf[3] = 0x82;
        buf[4] = static_cast<u8>(body >> 8);
        buf[5] = static_cast<u8>(body);
        pos += 2;
    }
    if (pos <= CAPMT_MARKER_LIMIT) {
        std::memset(buf + pos, 0x47, 4);
        pos += 4;
    }
    const u8 *object = buf;
    if (lm == CAPMT_LIST_CANCEL) {
        object = CANCEL_OBJECT;
        pos = sizeof(CANCEL_OBJECT);
        LogHex("[%s] CAM%d cancel descramble capmt data[%d]:\r\n", cam, object, pos);
    }

    const int sent = CI_SendCAPMT2CAM(cam, object, pos);
    // CI_SendCAPMT2CAM accepts an object the slot has no CA session for.
    st.pendingResult = sent;
    st.pendingSent = sent == 0 && CiSlot[cam].u32CaSession != 0 ? 1 : 0;
    QXCI_AddSlotCapmt(cam, object, pos);
    log_printf("DEBUG", "CI", "[%s] CAM%d ReconstructCAdesc[%d] capmt data[%d]:\r\n", __func__, cam,
               QXCI_getReconstructCAdescFlag(), pos);
    log_printfArray("DEBUG", "CI", object, static_cast<u16>(pos));
    log_printf("INFO", "CI", "[%s] Slot%d, u16OutProgIndex:%02d,eMode:%02d setting...(%d)\r\n", __func__, cam,
               u16OutProgIndex, lm, sent);
    st.lastProg[cam] = u16OutProgIndex;
    return 0;
}

u32 QXCI_UpdateSetting(u8 u8Mode)
{
    CapmtState_st &st = St();
    std::lock_guard<std::mutex> hold(st.update);
    CA_LOG("INFO", "[%s:%d]Update CAM%d\r\n", u8Mode);
    TSParam_st *store = TSP_GetTSParamHandle();
    const u32 type = Tuner_GetTunerType();
    const bool cams[2] = {u8Mode != 1, u8Mode != 0};
    IndexList_st lists[2]{};
    for (u8 cam = 0; cam < 2; ++cam) {
        if (!cams[cam]) continue;
        IndexList_st &list = lists[cam];
        u16 outTS = TSP_INDEX_NONE;
        if (store == nullptr || TSP_GetCamOutputTSIndex(cam, store, &outTS) != 0) continue;
        const u32 rc = TSP_GetOutTSProgIndexList(outTS, store, &list);
        if (rc != 0) {
            CA_LOG("ERROR", "[%s:%d]TSP_GetDescrambleProgIndexList Error:enErrCode[%X],u8Slot[%u],u16OutTSIndex[%u]\r\n",
                   rc, cam, outTS);
            return rc;
        }
        CA_LOG("INFO", "[%s:%d]CAM %d, arstDescrambledProgNumber %d\r\n", cam, list.u16IndexListNum);
        for (u32 i = 0; i < list.u16IndexListNum; ++i) {
            const OutputProg_st &pr = std::as_const(store->pOutputProgram)[list.aru16Index[i]];
            char name[TSP_NAME_LEN + 1] = {};
            std::memcpy(name, pr.arServiceName, TSP_NAME_LEN);
            CA_LOG("INFO", "[%s:%d]Set Des program CAM %d, program name %s, service id %d\r\n", cam, name,
                   pr.u16SrcServiceID);
        }
        if (type == TUNER_TYPE_CAM2) {
            u16 kept = 0;
            for (u32 i = 0; i < list.u16IndexListNum; ++i) {
                const u16 pi = list.aru16Index[i];
                const u8 c = std::as_const(store->pOutputProgram)[pi].u8CAMIndex;
                if (c == 0xFF) continue;
                CA_LOG("INFO", "[%s:%d]u8Slot = %d index = %d u8CAMIndex = %d\n", cam, pi, c);
                list.aru16Index[kept++] = pi;
            }
            list.u16IndexListNum = kept;
        }
        if (list.u16IndexListNum != 0) {
            QXCI_SetTSBypass2CAMFlag(cam);
            const OutputTS_st &t = std::as_const(store->pOutputTS)[outTS];
            u32 stream = TSP_CICamIndex2StreamID(cam);
            if (type != TUNER_TYPE_CAM2 && t.u8BypassFlag == 1) stream = TSP_InputChannel2StreamID(t.u16BypassSrcChannel);
            QXCI_SetTSBypass2CAM(cam, stream);
        } else if (type != TUNER_TYPE_CAM) {
            QXCI_ClearTSBypass2CAMFlag(cam);
        }
    }
    for (u8 cam = 0; cam < 2; ++cam) {
        if (!cams[cam] || QXCI_IsModuleInserted(cam) != 1) continue;
        const IndexList_st &list = lists[cam];
        // Errors end that object only; the next program still goes out.
        if (list.u16IndexListNum == 0) {
            (void)QXCI_GenerateCAPMT(cam, st.lastProg[cam], store, CAPMT_LIST_CANCEL);
        } else if (list.u16IndexListNum == 1) {
            (void)QXCI_GenerateCAPMT(cam, list.aru16Index[0], store, CAPMT_LIST_ONLY);
        } else {
            for (u32 i = 0; i < list.u16IndexListNum; ++i) {
                const u8 lm = i == 0 ? CAPMT_LIST_FIRST : i + 1 == list.u16IndexListNum ? CAPMT_LIST_LAST : CAPMT_LIST_MORE;
                (void)QXCI_GenerateCAPMT(cam, list.aru16Index[i], store, lm);
            }
        }
    }
    return 0;
}
