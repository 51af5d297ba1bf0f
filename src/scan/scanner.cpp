#include "scan/scanner.h"

#include "board/streamid.h"
#include "core/log.h"
#include "core/timer.h"
#include "core/tools.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "scan/clearts.h"
#include "scan/scanreq.h"
#include "tsmodel/store.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr u32 REG_STREAM = 512;
constexpr u32 REG_DETECT = 524;
constexpr u32 REG_MAP_SELECT = 528;
constexpr u32 REG_MAP_WORD = 532;
constexpr u32 REG_RELEASE = 540;
constexpr u32 REG_WORD_SELECT = 544;
constexpr u32 REG_WAITING = 548;
constexpr u32 REG_WORD = 552;
constexpr u32 MAP_WORDS = 256;
constexpr u32 IMAGE_WORDS = TSP_PACKET_IMAGE_LEN / 4;
constexpr u32 HEADER_LEN = 8;  // table_id .. last_section_number
constexpr u32 AF_LEN_MAX = 182;
constexpr u32 FILTER_IDLE_US = 1500;
constexpr u32 LAST_SECTION_IDLE_US = 1000;

struct ScannerBuffers_st {
    u8 aru8Section[TSP_SECTION_BUF_LEN];
    PATInfo_st stPAT;
    PMTInfo_st stPMT;
    CATInfo_st stCAT;
    SDTInfo_st stSDT;
    NITInfo_st stNIT;
    BATInfo_st stBAT;
    MGTInfo_st stMGT;
    VCTInfo_st stTVCT;
    VCTInfo_st stCVCT;
};

std::array<ScannerBuffers_st, TSP_SCANNERS> &Buffers()
{
    static auto *s_buffers = new std::array<ScannerBuffers_st, TSP_SCANNERS>();
    return *s_buffers;
}

std::array<TSParam_st, TSP_SCANNERS> &TempStores()
{
    static std::array<TSParam_st, TSP_SCANNERS> s_stores;
    return s_stores;
}

void Strobe(u32 reg)
{
    FPGA_REG_Write(reg, 0);
    FPGA_REG_Write(reg, 1);
    FPGA_REG_Write(reg, 0);
}

template <typename T>
T *BufferOf(u8 scanner, T ScannerBuffers_st::*member, const char *func, int line)
{
    if (scanner >= TSP_SCANNERS) {
        log_printf("ERROR", "TSP", "[%s:%d] Input Error,u8TSScannerIndex[%u]\n", func, line, scanner);
        return nullptr;
    }
    return &(Buffers()[scanner].*member);
}

// ---- acceptance of one packet ----

const char *Level(const TSPFilterWant_st &w, const char *normal)
{
    return w.u8LastSectionMode != 0 ? "DEBUG" : normal;
}

TSPFilterVerdict_en Reject(TSPSectionFilter_st &st)
{
    st.u32Rejected++;
    return TSP_FILTER_REJECTED;
}

void Restart(TSPSectionFilter_st &st)
{
    st.u8WaitStart = 1;
    st.u16Collected = 0;
    st.u16SectionLen = 0;
}

// The checks of a section start, on the eight header bytes in the buffer.
bool HeaderPasses(TSPSectionFilter_st &st, const TSPFilterWant_st &w, const u8 *buf, u32 bufLen, u8 *lastSection)
{
    const u8 tid = buf[0];
    const u8 number = buf[6];
    if (tid != w.u8TableId || number != w.u8SectionNumber) {
        log_printf("ERROR", "SIP", "[%s:%d] u8TSScannerIndex[%u] u16PID[0x%x] u8TID[%u][%u] or u8SectionNo[%u][%u],error!\n",
                   __func__, __LINE__, w.u8Scanner, w.u16PID, w.u8TableId, tid, w.u8SectionNumber, number);
        return false;
    }
    const u16 len = static_cast<u16>((buf[1] & 0x0F) << 8 | buf[2]);
    // Beyond the 1021 limit: a section that would not fit the caller's buffer,
    // or one too short to hold its own header.
    if (len > TSP_SECTION_LEN_MAX || len + 3u > bufLen || len + 3u < HEADER_LEN) {
        log_printf("ERROR", "SIP", "[%s:%d] u8TSScannerIndex[%u] u16PID[0x%x] u16SectionLen[%u],error!\n", __func__,
                   __LINE__, w.u8Scanner, w.u16PID, len);
        return false;
    }
    const u16 ext = static_cast<u16>(buf[3] << 8 | buf[4]);
    if (w.u8ServiceCheck != 0 && w.u16PID > 0x14 && tid == 0x02 && ext != w.u16ServiceId) {
        log_printf("ERROR", "SIP", "[%s:%d] u8TSScannerIndex[%u] u16PID[0x%x] u16Serviceid[%u],error!\n", __func__,
                   __LINE__, w.u8Scanner, w.u16PID, ext);
        return false;
    }
    st.u16SectionLen = len;
    if (lastSection != nullptr) {
        *lastSection = buf[7];
    }
    return true;
}

}  // namespace

TSPFilterVerdict_en TSP_SectionFilterAccept(TSPSectionFilter_st &st, const TSPFilterWant_st &w, const u8 *pkt, u8 *buf,
                                            u32 bufLen, u8 *lastSection)
{
    const u16 pid = static_cast<u16>((pkt[1] & 0x1F) << 8 | pkt[2]);
    if (pid != w.u16PID) {
        log_printf("ERROR", "SIP", "[%s:%d] u8TSScannerIndex[%u] PID error,PID[%u][%u]\n", __func__, __LINE__,
                   w.u8Scanner, w.u16PID, pid);
        return Reject(st);
    }
    if ((pkt[1] & 0x80) != 0) {
        log_printf("INFO", "SIP", "[%s:%d] u8TSScannerIndex[%u] u16PID[0x%x] Transport Indicator ERR\n", __func__,
                   __LINE__, w.u8Scanner, w.u16PID);
        return Reject(st);
    }
    const bool pusi = (pkt[1] & 0x40) != 0;
    if (st.u8WaitStart != 0 && !pusi) {
        log_printf(Level(w, "INFO"), "SIP", "[%s:%d] u8TSScannerIndex[%u] u16PID[0x%x] Not The First Packet!\n",
                   __func__, __LINE__, w.u8Scanner, w.u16PID);
        return TSP_FILTER_DROPPED;
    }
    const u8 afc = static_cast<u8>((pkt[3] >> 4) & 3);
    const u8 cc = static_cast<u8>(pkt[3] & 0x0F);
    if (afc != 1 && afc != 3) {
        log_printf(Level(w, "INFO"), "SIP",
                   "[%s:%d] u8TSScannerIndex[%u] u16PID[0x%x] No payload in packet,u8AdaptationFieldControl[%u]\n",
                   __func__, __LINE__, w.u8Scanner, w.u16PID, afc);
        return TSP_FILTER_DROPPED;
    }
    u32 afl = 0;
    u32 payload = 4;
    if (afc == 3) {
        afl = pkt[4];
        if (afl > AF_LEN_MAX) {
            log_printf("ERROR", "SIP", "[%s:%d] u8TSScannerIndex[%u] u16PID[0x%x] u8AdaptationFieldLength[%u] error!\n",
                       __func__, __LINE__, w.u8Scanner, w.u16PID, afl);
            return Reject(st);
        }
        payload = 5 + afl;
    }
    const u32 payloadLen = TSP_TS_PACKET_LEN - payload;
    u32 pointer = 0;
    u32 start = payload;
    u32 usable = payloadLen;
    if (pusi) {
        pointer = pkt[payload];
        if (st.u8WaitStart != 0) {
            start = payload + 1 + pointer;
            usable = start < TSP_TS_PACKET_LEN ? TSP_TS_PACKET_LEN - start : 0;
        } else {
            // The tail of the current section: never more than the payload holds.
            start = payload + 1;
            usable = 1 + pointer <= payloadLen ? pointer : 0;
        }
    }
    if (start >= TSP_TS_PACKET_LEN || usable == 0) {
        log_printf("ERROR", "SIP",
                   "[%s:%d] u8TSScannerIndex[%u] u16PID[0x%x] PointerFiled[%u] error,u8AdaptationFieldLength[%u] "
                   "u8PayloadLen[%u]\n",
                   __func__, __LINE__, w.u8Scanner, w.u16PID, afl, pointer, usable);
        return Reject(st);
    }
    const u8 *data = pkt + start;
    if (st.u8WaitStart != 0) {
        if (bufLen < HEADER_LEN) {
            return Reject(st);
        }
        st.u8WaitStart = 0;
        st.u16Collected = 0;
        st.u8LastCC = cc;
    } else {
        const u8 expected = static_cast<u8>((st.u8LastCC + 1) & 0x0F);
        if (cc != expected) {
            log_printf("ERROR", "SIP", "[%s:%d] u8TSScannerIndex[%u] u16PID[0x%x] u8ContinueCounter[%d][%d],error!\n",
                       __func__, __LINE__, w.u8Scanner, w.u16PID, st.u8LastCC, cc);
            Restart(st);
            return Reject(st);
        }
        st.u8LastCC = cc;
    }
    // The header first, gathered across packets when it is split.
    if (st.u16Collected < HEADER_LEN) {
        const u32 take = std::min<u32>(usable, HEADER_LEN - st.u16Collected);
        std::memcpy(buf + st.u16Collected, data, take);
        st.u16Collected = static_cast<u16>(st.u16Collected + take);
        data += take;
        usable -= take;
        if (st.u16Collected < HEADER_LEN) {
            return TSP_FILTER_MORE;
        }
        if (!HeaderPasses(st, w, buf, bufLen, lastSection)) {
            Restart(st);
            return Reject(st);
        }
    }
    const u32 need = st.u16SectionLen + 3u;
    const u32 take = std::min<u32>(usable, need - st.u16Collected);
    std::memcpy(buf + st.u16Collected, data, take);
    st.u16Collected = static_cast<u16>(st.u16Collected + take);
    if (st.u16Collected < need) {
        return TSP_FILTER_MORE;
    }
    if (Common_CRCCalculate(buf, need, 0) != 0) {
        st.u32Rejected++;
        return TSP_FILTER_CRC_ERROR;
    }
    return TSP_FILTER_COMPLETE;
}

namespace {

enum class FilterKind { kNormal, kFast, kLastSection };

// The poll loop shared by the three filters; readFrom is the scanner whose
// packets are read, want.u8Scanner the one named in the log lines.
u32 RunFilter(FilterKind kind, u8 readFrom, const TSPFilterWant_st &want, u8 *buf, u32 bufLen, u8 *lastSection)
{
    u32 budget = TSP_FILTER_POLLS;
    if (kind == FilterKind::kLastSection || TSP_IsSiTable(want.u16PID) == 1) {
        budget = TSP_GetSiTableScanTime();
    }
    const u32 idle = kind == FilterKind::kLastSection ? LAST_SECTION_IDLE_US : FILTER_IDLE_US;
    TSPSectionFilter_st st;
    std::array<u8, TSP_PACKET_IMAGE_LEN> image{};
    u32 polls = 0;
    while (budget > 0) {
        budget--;
        polls++;
        if (TSP_IsExistNewPacket(readFrom) == 0) {
            Timer_usleep(idle);
            continue;
        }
        if (st.u32Rejected > TSP_FILTER_REJECT_MAX) {
            if (kind == FilterKind::kLastSection) {
                log_printf("ERROR", "SIP", "[%s:%d] u8TSScannerIndex[%u] u16PID[0x%x] ERR Packet Overflow!\n",
                           __func__, __LINE__, want.u8Scanner, want.u16PID);
            } else {
                log_printf("ERROR", "SIP", "[%s:%d] u8TSScannerIndex[%u] u16PID[0x%x]ERR Packet Overflow!\n",
                           __func__, __LINE__, want.u8Scanner, want.u16PID);
            }
            return TSP_ERR_ABNORMAL;
        }
        TSP_GetTSPacket(readFrom, image.data(), static_cast<u32>(image.size()));
        const TSPFilterVerdict_en v =
            TSP_SectionFilterAccept(st, want, image.data() + TSP_PACKET_IMAGE_HEAD, buf, bufLen, lastSection);
        if (v != TSP_FILTER_COMPLETE && v != TSP_FILTER_CRC_ERROR) {
            continue;
        }
        if (kind == FilterKind::kLastSection) {
            log_printf("INFO", "TSP", "[%s:%d] u8TSScannerIndex[%u] u16PID[%u],u8TID[%u],u8SectionNo[%u], scan times[%d]!\n",
                       __func__, __LINE__, want.u8Scanner, want.u16PID, want.u8TableId, want.u8SectionNumber,
                       static_cast<int>(polls));
        }
        if (v == TSP_FILTER_CRC_ERROR) {
            log_printf("ERROR", "TSP", "[%s:%d] u8TSScannerIndex[%u] u16PID[0x%x] CRC error!\n", __func__, __LINE__,
                       want.u8Scanner, want.u16PID);
            return TSP_ERR_CRC;
        }
        return 0;
    }
    if (kind == FilterKind::kLastSection) {
        log_printf("ERROR", "TSP", "[%s:%d] u8TSScannerIndex[%u] Time Out,u16PID[%u],u8TID[%u]!\n", __func__, __LINE__,
                   want.u8Scanner, want.u16PID, want.u8TableId);
    } else {
        log_printf("ERROR", "TSP", "[%s:%d] u8TSScannerIndex[%u] Time Out,u16PID[%u],u8TID[%u],u8SectionNo[%u],u16Serviceid[%u]!\n",
                   __func__, __LINE__, want.u8Scanner, want.u16PID, want.u8TableId, want.u8SectionNumber,
                   want.u16ServiceId);
    }
    return TSP_ERR_PSI_TIMEOUT;
}

}  // namespace

u32 TSP_DistributeTSScanner(u16 channel, u8 *scanner)
{
    if (channel >= FPGA_GetPortNumber() || scanner == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error,u16Channel[%u],pu8TSScannerIndex[%p]\r\n", __func__, __LINE__,
                   channel, static_cast<void *>(scanner));
        return TSP_ERR_PARAM;
    }
    *scanner = static_cast<u8>(channel & 3);
    return 0;
}

u32 TSP_GetAllPIDInChannel(u16 channel, u8 scanner, ChannelPIDInfo_st *list)
{
    if (channel >= FPGA_GetPortNumber() || scanner >= TSP_SCANNERS || list == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error,u16Channel[%u],u8TSScannerIndex[%u],pstPIDInfo[%p]\r\n",
                   __func__, __LINE__, channel, scanner, static_cast<void *>(list));
        return TSP_ERR_PARAM;
    }
    const u32 waitMs = TSP_GetScanTime();
    FPGA_REG_Write(REG_STREAM + scanner, TSP_InputChannel2StreamID(channel));
    Strobe(REG_DETECT + scanner);
    Timer_usleep(waitMs * 1000u);
    log_printf("INFO", "TSP", "Scan channel[%u] wait time [%u]ms ", channel, waitMs);
    std::array<u32, MAP_WORDS> map{};
    for (u32 w = 0; w < MAP_WORDS; ++w) {
        FPGA_REG_Write(REG_MAP_SELECT + scanner, w);
        FPGA_REG_Read(REG_MAP_WORD + scanner, &map[w]);
    }
    u32 n = 0;
    for (u32 w = 0; w < MAP_WORDS; ++w) {
        for (u32 b = 0; map[w] != 0 && b < 32; ++b) {
            if ((map[w] >> b & 1u) != 0 && n < TSP_PID_LIST_MAX) {
                list->aru16PIDList[n++] = static_cast<u16>(32 * w + b);
            }
        }
    }
    list->u16PIDNum = static_cast<u16>(n);
    return 0;
}

u8 TSP_IsPIDExist(u16 pid, const ChannelPIDInfo_st *list)
{
    if (list == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error,pstPIDInfo[%p]\r\n", __func__, __LINE__,
                   static_cast<const void *>(list));
        return 0;
    }
    const u32 n = std::min<u32>(list->u16PIDNum, TSP_PID_LIST_MAX);
    return std::find(list->aru16PIDList, list->aru16PIDList + n, pid) != list->aru16PIDList + n ? 1 : 0;
}

u8 TSP_GetUnUsedPID(const ChannelPIDInfo_st *a, const ChannelPIDInfo_st *b, u16 *pid)
{
    if (a == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error,pstPIDInfo[%p]\r\n", __func__, __LINE__,
                   static_cast<const void *>(a));
        return 0;
    }
    for (u32 p = TSP_FREE_PID_FIRST; p <= TSP_FREE_PID_LAST; ++p) {
        const u16 cand = static_cast<u16>(p);
        if (TSP_IsPIDExist(cand, a) == 0 && TSP_IsPIDExist(cand, b) == 0) {
            if (pid != nullptr) {
                *pid = cand;
            }
            return 1;
        }
    }
    return 0;
}

u8 TSP_IsExistNewPacket(u8 scanner)
{
    if (scanner >= TSP_SCANNERS) {
        log_printf("ERROR", "TSP", "[%s:%d] Input Error,u8TSScannerIndex[%u]\n", __func__, __LINE__, scanner);
        return 0;
    }
    u32 v = 0;
    FPGA_REG_Read(REG_WAITING + scanner, &v);
    return v != 0 ? 1 : 0;
}

u32 TSP_GetTSPacket(u8 scanner, u8 *image, u32 length)
{
    if (scanner >= TSP_SCANNERS || image == nullptr || length < TSP_PACKET_IMAGE_LEN) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error,u8TSScannerIndex[%u],aru8TSPacket[%p],u32Len[%u]\r\n",
                   __func__, __LINE__, scanner, static_cast<void *>(image), length);
        return TSP_ERR_PARAM;
    }
    for (u32 i = 0; i < IMAGE_WORDS; ++i) {
        u32 v = 0;
        FPGA_REG_Write(REG_WORD_SELECT + scanner, i);
        FPGA_REG_Read(REG_WORD + scanner, &v);
        image[4 * i] = static_cast<u8>(v >> 24);
        image[4 * i + 1] = static_cast<u8>(v >> 16);
        image[4 * i + 2] = static_cast<u8>(v >> 8);
        image[4 * i + 3] = static_cast<u8>(v);
    }
    Strobe(REG_RELEASE + scanner);
    return 0;
}

u32 TSP_FilterPSI(u8 scanner, u8, u16 pid, u8 tableId, u8 sectionNumber, u16 serviceId, u8 *buf, u32 length)
{
    if (scanner >= TSP_SCANNERS || buf == nullptr || length > TSP_SECTION_BUF_LEN) {
        log_printf("ERROR", "TSP", "[%s:%d] Input Error,u8TSScannerIndex[%u],pu8SectionBuffer[%p],u32BufLen[%u]\n",
                   __func__, __LINE__, scanner, static_cast<void *>(buf), length);
        return TSP_ERR_PARAM;
    }
    FPGA_FilterPID(scanner, pid, tableId, sectionNumber);
    const TSPFilterWant_st want{scanner, pid, tableId, sectionNumber, serviceId, 1, 0};
    return RunFilter(FilterKind::kNormal, scanner, want, buf, length, nullptr);
}

u32 TSP_FastFilterPSI(u8 scanner, u16 filterNumber, u8, u16 pid, u8 tableId, u8 sectionNumber, u16 serviceId,
                      u8 *buf, u32 length)
{
    if (scanner >= TSP_SCANNERS || buf == nullptr || length > TSP_SECTION_BUF_LEN) {
        log_printf("ERROR", "TSP", "[%s:%d] Input Error,u8TSScannerIndex[%u],pu8SectionBuffer[%p],u32BufLen[%u]\n",
                   __func__, __LINE__, scanner, static_cast<void *>(buf), length);
        return TSP_ERR_PARAM;
    }
    const TSPFilterWant_st want{scanner, pid, tableId, sectionNumber, serviceId, 1, 0};
    return RunFilter(FilterKind::kFast, static_cast<u8>(filterNumber & 3), want, buf, length, nullptr);
}

u32 TSP_GetPSILastSectionNum(u8 scanner, u8, u16 pid, u8 tableId, u8 *lastSectionNum, u8 *buf)
{
    if (scanner >= TSP_SCANNERS || buf == nullptr || lastSectionNum == nullptr) {
        log_printf("ERROR", "TSP",
                   "[%s:%d] Input Error,u8TSScannerIndex[%u],pu8SectionBuffer[%p],pu8LastSectionNum[%p]\n", __func__,
                   __LINE__, scanner, static_cast<void *>(buf), static_cast<void *>(lastSectionNum));
        return TSP_ERR_PARAM;
    }
    FPGA_FilterPID(scanner, pid, tableId, 0);
    const TSPFilterWant_st want{scanner, pid, tableId, 0, 0, 0, 1};
    return RunFilter(FilterKind::kLastSection, scanner, want, buf, TSP_SECTION_BUF_LEN, lastSectionNum);
}

namespace {

u32 Getter(const char *func, u8 scanner, u16 pid, u8 tableId, u8 sectionNumber, u16 serviceId, u8 *buf, u32 length)
{
    if (scanner >= TSP_SCANNERS || buf == nullptr || length < TSP_SECTION_BUF_LEN) {
        log_printf("ERROR", "TSP", "[%s:%d] Input Error,u8TSScannerIndex[%u],pu8SectionBuffer[%p],u32Len[%u]\n", func,
                   __LINE__, scanner, static_cast<void *>(buf), length);
        return TSP_ERR_PARAM;
    }
    const u32 r = TSP_FilterPSI(scanner, 0, pid, tableId, sectionNumber, serviceId, buf, length);
    if (r != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] u8TSScannerIndex[%u] TSP_FilterPSI error,enErrCode[%u]\n", func, __LINE__,
                   scanner, r);
    }
    return r;
}

}  // namespace

u32 TSP_GetPATSection(u8 scanner, u8, u8 sectionNumber, u8 *buf, u32 length)
{
    return Getter(__func__, scanner, 0x0000, 0x00, sectionNumber, 0, buf, length);
}

u32 TSP_GetPMTSection(u8 scanner, u8, u8 sectionNumber, u16 pmtPid, u16 serviceId, u8 *buf, u32 length)
{
    return Getter(__func__, scanner, pmtPid, 0x02, sectionNumber, serviceId, buf, length);
}

u32 TSP_GetCATSection(u8 scanner, u8, u8 sectionNumber, u8 *buf, u32 length)
{
    return Getter(__func__, scanner, 0x0001, 0x01, sectionNumber, 0, buf, length);
}

u32 TSP_GetSDTSection(u8 scanner, u8, u8 tableId, u8 sectionNumber, u8 *buf, u32 length)
{
    return Getter(__func__, scanner, 0x0011, tableId, sectionNumber, 0, buf, length);
}

u32 TSP_GetBATSection(u8 scanner, u8, u8 sectionNumber, u8 *buf, u32 length)
{
    return Getter(__func__, scanner, 0x0011, 0x4A, sectionNumber, 0, buf, length);
}

u32 TSP_GetNITSection(u8 scanner, u8, u8 tableId, u8 sectionNumber, u8 *buf, u32 length)
{
    return Getter(__func__, scanner, 0x0010, tableId, sectionNumber, 0, buf, length);
}

u32 TSP_GetMGTSection(u8 scanner, u8, u8 tableId, u8 sectionNumber, u8 *buf, u32 length)
{
    return Getter(__func__, scanner, 0x1FFB, tableId, sectionNumber, 0, buf, length);
}

u8 *TSP_GetSectionBuffer(u8 scanner)
{
    if (scanner >= TSP_SCANNERS) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error,u8TSScannerIndex[%u]\r\n", __func__, __LINE__, scanner);
        return nullptr;
    }
    return Buffers()[scanner].aru8Section;
}

PATInfo_st *TSP_GetPATBuffer(u8 s) { return BufferOf(s, &ScannerBuffers_st::stPAT, __func__, __LINE__); }
PMTInfo_st *TSP_GetPMTBuffer(u8 s) { return BufferOf(s, &ScannerBuffers_st::stPMT, __func__, __LINE__); }
CATInfo_st *TSP_GetCATBuffer(u8 s) { return BufferOf(s, &ScannerBuffers_st::stCAT, __func__, __LINE__); }
SDTInfo_st *TSP_GetSDTBuffer(u8 s) { return BufferOf(s, &ScannerBuffers_st::stSDT, __func__, __LINE__); }
NITInfo_st *TSP_GetNITBuffer(u8 s) { return BufferOf(s, &ScannerBuffers_st::stNIT, __func__, __LINE__); }
BATInfo_st *TSP_GetBATBuffer(u8 s) { return BufferOf(s, &ScannerBuffers_st::stBAT, __func__, __LINE__); }
MGTInfo_st *TSP_GetMGTBuffer(u8 s) { return BufferOf(s, &ScannerBuffers_st::stMGT, __func__, __LINE__); }
VCTInfo_st *TSP_GetTVCTBuffer(u8 s) { return BufferOf(s, &ScannerBuffers_st::stTVCT, __func__, __LINE__); }
VCTInfo_st *TSP_GetCVCTBuffer(u8 s) { return BufferOf(s, &ScannerBuffers_st::stCVCT, __func__, __LINE__); }

TSParam_st *TSP_GetTempTSInfo(u8 scanner)
{
    if (scanner >= TSP_SCANNERS) {
        log_printf("ERROR", "TSP", "[%s:%d] Input Error,u8TSScannerIndex[%u]\n", __func__, __LINE__, scanner);
        return nullptr;
    }
    return &TempStores()[scanner];
}

u32 TSP_InitTempTSInfo()
{
    const TSInfoInitNum_st counts{1, 40, 400, 20, 20, 0, 0, 0, 0, 0};
    for (TSParam_st &store : TempStores()) {
        const u32 r = TSP_InitTSInfo(&store, &counts);
        if (r != 0) {
            log_printf("ERROR", "TSP", "[%s:%d]TSP_InitTSInfo error\r\n", __func__, __LINE__);
            return r;
        }
    }
    return 0;
}
