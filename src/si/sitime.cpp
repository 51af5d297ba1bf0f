// TDT and TOT generation, the user TOT of an output TS and its text forms.
#include "si/sitime.h"

#include "board/cardtype.h"
#include "board/resource.h"
#include "core/log.h"
#include "si/nit.h"
#include "si/outpsi.h"
#include "si/sistore.h"
#include "tsmodel/outstore.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace {

constexpr u8 TOT_TABLE_ID = 0x73;
constexpr u8 TABLE_TYPE_TOT = 5;
constexpr u32 SECTION_BUF = 10240;
constexpr u32 TOT_SECTION_MAX = 1021;  // section_length that still fits one record

struct TimeState_st {
    std::atomic<TSPClockFn> clock{nullptr};
    // Only the SI insertion thread touches the counters.
    std::array<u8, TSP_TIME_CHANNELS> counters{};
};

TimeState_st &TS()
{
    static TimeState_st s;
    return s;
}

bool IsCISlotCard() { return Tuner_IsDVBS2CI01() || Tuner_IsABSCI(); }

bool IsCamCard()
{
    const u32 t = Tuner_GetTunerType();
    return t == TUNER_TYPE_CAM || t == TUNER_TYPE_CAM2;
}

u16 SectionLen12(const u8 *s) { return static_cast<u16>(((s[1] & 0x0F) << 8) | s[2]); }

// The output TS of a channel in the live store, or SSD_NONE.
u32 FindOutTS(u16 channel, u16 *index)
{
    *index = SSD_NONE;
    const u32 rc = TSP_GetOutputTSIndexByTS_CAM(channel, index);
    if (rc != 0) return rc;
    TSParam_st *live = TSP_GetTSParamHandle();
    if (*index != SSD_NONE && *index >= live->u32OutputTSNumber.load()) *index = SSD_NONE;
    return 0;
}

enum class TimeTable { TDT, TOT };

// Steps 2-6 of the eligibility of a found output TS.
bool Eligible(u16 channel, u16 index, TimeTable which)
{
    TSParam_st *live = TSP_GetTSParamHandle();
    const OutputTS_st &ts = std::as_const(live->pOutputTS)[index];
    if (ts.u8BypassFlag == 1) return false;
    if (IsCISlotCard() && (channel == 64 || channel == 65)) return false;
    if (IsCamCard() && IsPSITableInOtherPID(index, TSP_TIME_PID) == 1) {
        if (which == TimeTable::TDT) {
            log_printf("DEBUG", "TSP", "[%s:%d] OutTSIndex:%d  exist TDT in other pid\n", __func__, __LINE__, index);
        } else {
            log_printf("DEBUG", "TSP", "[%s:%d] OutTSIndex:%d  exist TOT in other pid\n", __func__, __LINE__, index);
        }
        if (TSP_IsTOTTableChangedByUser(index, live) != 1) return false;
    }
    if (Resource_GetSIMode() != 0) return false;
    return (which == TimeTable::TDT ? ts.u8TDTGenerate : ts.u8TOTGenerate) == 1;
}

// Queues one time section; the counter moves on only for a stored packet.
void Queue(const u8 *section, u16 length, u16 channel)
{
    u8 &cc = TS().counters[channel];
    if (SSD_AddTimeSITable(section, length, channel, TSP_TIME_PID, cc) == 0) cc = static_cast<u8>((cc + 1) & 0x0F);
}

// Parses the gathered sections into one record; false when any fails.
bool ParseTOTBuf(const TOTBuf_st &buf, TOTInfo_st *tot, const char *caller, u16 channel, u32 *code)
{
    const u32 count = TSP_GetOneTSTOTSectionCnt(&buf);
    u32 offset = 0;
    for (u32 i = 0; i < count; ++i) {
        if (offset >= buf.u16TOTLength) {
            log_printf("DEBUG", "TSP", "[%s:%d] TSP_GetTOTTableInfo error:%d\n\n", caller, __LINE__, 0xC0006);
            *code = TSP_OUT_ERR_SHORT;
            return false;
        }
        const u8 *s = buf.aru8TOTBuf + offset;
        const u32 rc = SIP_ParseTOT(s, static_cast<u16>(buf.u16TOTLength - offset), tot, static_cast<u16>(i));
        if (rc != 0) {
            log_printf("DEBUG", "TSP", "[%s:%d] SIP_ParseTOT return error,u16Channel[%d]\r\n\n", caller, __LINE__,
                       channel);
            *code = rc;
            return false;
        }
        offset += TSP_GetTOTSectionLen(s);
    }
    return true;
}

// Frees every record of the TOT chain and clears the head.
void ReleaseChain(TSParam_st *store, u16 outTSIndex)
{
    IndexList_st list{};
    (void)TSP_GetOutTSTOTTableIndexList(outTSIndex, store, &list);
    for (u16 i = 0; i < list.u16IndexListNum; ++i) {
        InputTable_st &r = store->pOutputTable[list.aru16Index[i]];
        std::memset(r.aru8Section, 0, sizeof r.aru8Section);
        r.u16NextIndex = TSP_INDEX_NONE;
        r.u16Index = TSP_INDEX_NONE;
        r.u8Valid = 0;
    }
    store->pOutputTS[outTSIndex].u16TOTIndex = TSP_INDEX_NONE;
}

bool IsDigits(const char *t, u32 at, u32 n)
{
    for (u32 i = at; i < at + n; ++i)
        if (t[i] < '0' || t[i] > '9') return false;
    return true;
}

u32 Num(const char *t, u32 at, u32 n)
{
    u32 v = 0;
    for (u32 i = at; i < at + n; ++i) v = v * 10 + static_cast<u32>(t[i] - '0');
    return v;
}

bool IsLeap(int yearsSince1900) { return yearsSince1900 % 4 == 0 && yearsSince1900 % 400 != 0; }

int DaysIn(int yearsSince1900, int month)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && IsLeap(yearsSince1900)) return 29;
    return kDays[(month - 1) % 12];
}

int DaysInYear(int year)
{
    // Full Gregorian rule for checking web text.
    if (year % 4 != 0) return 28;
    if (year % 100 != 0) return 29;
    return year % 400 == 0 ? 29 : 28;
}

}  // namespace

void TSP_SetUTCClock(TSPClockFn fn) { TS().clock.store(fn); }

void TSP_ResetTimeCounters() { TS().counters.fill(0); }

u16 TSP_CalMJD(u16 year, u16 month, u16 day)
{
    const u32 l = (month == 1 || month == 2) ? 1 : 0;
    const u32 y = year - l;
    const u32 m = month + 1 + 12 * l;
    return static_cast<u16>(14956 + day + (y * 36525) / 100 + (m * 306001) / 10000);
}

u8 TSP_CalBCD(u16 value) { return static_cast<u8>((value / 10) * 16 + value % 10); }

void TSP_GetUTCTime(u8 utc[5])
{
    TSPClockFn fn = TS().clock.load();
    const std::time_t now = fn != nullptr ? fn() : std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    const u16 mjd = TSP_CalMJD(static_cast<u16>(tm.tm_year), static_cast<u16>(tm.tm_mon + 1),
                               static_cast<u16>(tm.tm_mday));
    utc[0] = static_cast<u8>(mjd >> 8);
    utc[1] = static_cast<u8>(mjd);
    utc[2] = TSP_CalBCD(static_cast<u16>(tm.tm_hour));
    utc[3] = TSP_CalBCD(static_cast<u16>(tm.tm_min));
    utc[4] = TSP_CalBCD(static_cast<u16>(tm.tm_sec));
}

void TSP_InitTOT(TOTInfo_st *tot)
{
    if (tot == nullptr) return;
    *tot = TOTInfo_st{};
    tot->u8SectionLength = 26;
    TSP_GetUTCTime(tot->aru8UTCTime);
    tot->u8DescriptorTag = 0x58;
    tot->u8DescriptorLength = 13;
    tot->u32CountryCode = 0x0043484E;
    tot->u8CountryRegID = 8;
    tot->u8LocalTimeOffsetPol = 0;
    tot->u16LocalTimeOffset = 0x0000;
    static constexpr u8 kChange[5] = {0xE8, 0xBC, 0x00, 0x00, 0x00};
    std::memcpy(tot->aru8TimeOfChange, kChange, sizeof kChange);
    tot->u16NextTimeOffset = 0x0000;
}

u8 TSP_IsTOTTableChangedByUser(u16 outTSIndex, TSParam_st *store)
{
    IndexList_st list{};
    if (const u32 rc = TSP_GetOutTSTOTTableIndexList(outTSIndex, store, &list); rc != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] TSP_GetOutTSTOTTableIndexList return error:0x%x\n", __func__, __LINE__, rc);
    }
    for (u16 k = 0; k < list.u16IndexListNum; ++k) {
        const u16 i = list.aru16Index[k];
        if (i >= store->u32OutputTableNumber.load()) break;
        const InputTable_st &r = std::as_const(store->pOutputTable)[i];
        log_printf("DEBUG", "TSP", "[%s:%d] table type [%d]; table index is [%d]; changeflag is [%d]\r\n\n", __func__,
                   __LINE__, r.u8TableType, i, r.u8ChangeFlag);
        if (r.u8ChangeFlag == 1) return 1;
    }
    return 0;
}

u32 TSP_GetOutputTOTTable(u16 outTSIndex, TSParam_st *store, TOTBuf_st *buf)
{
    if (store == nullptr || buf == nullptr || outTSIndex >= store->u32OutputTSNumber.load()) {
        log_printf("ERROR", "TSP", "[%s:%d] TSP_GetOutputTOTTable input error,TSIndex:%d\n\n", __func__, __LINE__,
                   outTSIndex);
        return TSP_OUT_ERR_PARAM;
    }
    const u16 head = std::as_const(store->pOutputTS)[outTSIndex].u16TOTIndex;
    if (head == TSP_INDEX_NONE) {
        log_printf("DEBUG", "TSP", "[%s:%d] TS dont have any TOT table\n\n", __func__, __LINE__);
        return 1;
    }
    IndexList_st list{};
    if (const u32 rc = TSP_GetOutTSTOTTableIndexList(outTSIndex, store, &list); rc != 0) return rc;
    const InputTable_st &first = std::as_const(store->pOutputTable)[head];
    if (first.aru8Section[0] != TOT_TABLE_ID) {
        log_printf("ERROR", "TSP", "[%s:%d] not a TOT table,table tag:0x%x\n\n", __func__, __LINE__,
                   first.aru8Section[0]);
        return 1;
    }
    for (u16 k = 0; k < list.u16IndexListNum; ++k) {
        const InputTable_st &r = std::as_const(store->pOutputTable)[list.aru16Index[k]];
        const u32 len = SectionLen12(r.aru8Section) + 3u;
        if (len > TSP_SECTION_LEN || buf->u32TOTOffset + len > TSP_TOT_BUF_MAX) return TSP_OUT_ERR_RANGE;
        if (r.u8TableType != TABLE_TYPE_TOT) {
            log_printf("ERROR", "TSP", "[%s:%d] Error !!!! The table not a TOT table!!!\n", __func__, __LINE__);
            return TSP_OUT_ERR_NOT_ENOUGH;
        }
        std::memcpy(buf->aru8TOTBuf + buf->u32TOTOffset, r.aru8Section, len);
        buf->u32TOTOffset += len;
        buf->u16TOTLength = static_cast<u16>(buf->u16TOTLength + len);
    }
    return 0;
}

u32 TSP_GetOneTSTOTSectionCnt(const TOTBuf_st *buf)
{
    if (buf == nullptr) return 0;
    u32 count = 0;
    u32 offset = 0;
    // Bounded by the bytes held, so a stale tail is never counted.
    while (offset + 3 <= buf->u16TOTLength && buf->aru8TOTBuf[offset] == TOT_TABLE_ID) {
        ++count;
        offset += TSP_GetTOTSectionLen(buf->aru8TOTBuf + offset);
    }
    return count;
}

u32 TSP_GetTOTSectionLen(const u8 *section)
{
    if (section == nullptr || section[0] != TOT_TABLE_ID) return 0;
    return SectionLen12(section) + 3u;
}

u32 TSP_GetOneTSTOTSectionCnt_OneSectionBuf(const TOTBuf_st *buf)
{
    if (buf == nullptr) return 0;
    return ((SectionLen12(buf->aru8TOTBuf) + 3u) >> 10) + 1;
}

u32 TSP_ConstructTDT()
{
    TDTInfo_st tdt{};
    tdt.u8SectionLength = 5;
    TSP_GetUTCTime(tdt.aru8UTCTime);
    std::array<u8, SECTION_BUF> sec{};
    u16 len = 0;
    if (const u32 rc = SIP_ConstructTDT(&tdt, static_cast<u16>(sec.size()), sec.data(), &len); rc != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] SIP_ConstructTDT return error\r\n\n", __func__, __LINE__);
        return rc;
    }
    for (u32 ch = 0; ch < TSP_TIME_CHANNELS; ++ch) {
        u16 index = SSD_NONE;
        if (const u32 rc = FindOutTS(static_cast<u16>(ch), &index); rc != 0) {
            log_printf("ERROR", "TSP", "[%s:%d] TSP_GetOutputTSIndexByTS return error\r\n\n", __func__, __LINE__);
            return rc;
        }
        if (index == SSD_NONE || !Eligible(static_cast<u16>(ch), index, TimeTable::TDT)) continue;
        Queue(sec.data(), len, static_cast<u16>(ch));
    }
    return 0;
}

u32 TSP_ConstructTOT()
{
    TSParam_st *live = TSP_GetTSParamHandle();
    // Per call: the web thread reads TOTs with a buffer of its own.
    auto buf = std::make_unique<TOTBuf_st>();
    std::array<u8, SECTION_BUF> sec{};
    for (u32 c = 0; c < TSP_TIME_CHANNELS; ++c) {
        const u16 ch = static_cast<u16>(c);
        u16 index = SSD_NONE;
        if (const u32 rc = FindOutTS(ch, &index); rc != 0) {
            log_printf("ERROR", "TSP", "[%s:%d] TSP_GetOutputTSIndexByTS return error\r\n\n", __func__, __LINE__);
            return rc;
        }
        if (index == SSD_NONE || !Eligible(ch, index, TimeTable::TOT)) continue;
        TOTInfo_st tot{};
        TSP_InitTOT(&tot);
        if (TSP_IsTOTTableChangedByUser(index, live) == 1) {
            buf->u16TOTLength = 0;
            buf->u32TOTOffset = 0;
            if (TSP_GetOutputTOTTable(index, live, buf.get()) != 0) {
                log_printf("DEBUG", "TSP", "[%s:%d] TSP_GetOutputTOTTable return Error,u16Channel[%d]\r\n\n", __func__,
                           __LINE__, ch);
                continue;
            }
            log_printf("DEBUG", "TSP", "[%s:%d] TOT section cnt:%d\n\n", __func__, __LINE__,
                       TSP_GetOneTSTOTSectionCnt(buf.get()));
            u32 code = 0;
            // A user TOT that does not parse is not sent half-read.
            if (!ParseTOTBuf(*buf, &tot, __func__, ch, &code)) continue;
            TSP_GetUTCTime(tot.aru8UTCTime);
        }
        u16 len = 0;
        if (const u32 rc = SIP_ConstructTOT(&tot, static_cast<u16>(sec.size()), sec.data(), &len); rc != 0) {
            log_printf("ERROR", "TSP", "[%s:%d] SIP_ConstructTOT return error:0x%x,u16Channel[%d]\r\n\n", __func__,
                       __LINE__, rc, ch);
            continue;
        }
        Queue(sec.data(), len, ch);
    }
    return 0;
}

u32 SSD_SendTimeSITable()
{
    if (Resource_GetSIMode() != 0) return 0;
    // A PMT pass may hold the model across chassis-link sends: never wait here.
    if (!TSP_MutexTryLock()) return TSP_TIME_BUSY;
    SSD_ClearTimeSI();
    if (TSP_ConstructTDT() == 0) (void)TSP_ConstructTOT();
    TSP_MutexUnlock();
    SSD_SendTimeSI();
    return 0;
}

u32 TSP_GetTOTTableInfo(u16 channel, TOTInfo_st *tot)
{
    if (tot == nullptr) return TSP_OUT_ERR_PARAM;
    TSP_ScopedModelLock guard;
    u16 index = SSD_NONE;
    if (const u32 rc = FindOutTS(channel, &index); rc != 0 || index == SSD_NONE) {
        log_printf("ERROR", "TSP", "[%s:%d] [%s:%d]Input Error,u16Channel[%u]\r\n\n", __func__, __LINE__, __func__,
                   __LINE__, channel);
        return rc != 0 ? rc : TSP_OUT_ERR_PARAM;
    }
    auto buf = std::make_unique<TOTBuf_st>();
    const u32 rc = TSP_GetOutputTOTTable(index, TSP_GetTempTSParam(), buf.get());
    if (rc != 0) {
        log_printf("DEBUG", "TSP", "[%s:%d] TSP_GetOutputTOTTable return Error,u16Channel[%u]\r\n\n", __func__,
                   __LINE__, channel);
        return rc;
    }
    log_printf("INFO", "TSP", "[%s:%d] TOT section cnt:%d\n\n", __func__, __LINE__, TSP_GetOneTSTOTSectionCnt(buf.get()));
    u32 code = 0;
    if (!ParseTOTBuf(*buf, tot, __func__, channel, &code)) return code;
    return 0;
}

u32 TSP_EditTOT_LTODescriptor(u16 channel, const TOTBuf_st *buf)
{
    TSP_ScopedModelLock guard;
    u16 index = SSD_NONE;
    if (FindOutTS(channel, &index) != 0 || index == SSD_NONE) {
        log_printf("ERROR", "TSP", "[%s:%d] [%s:%d]Input Error,u16Channel[%u]\r\n\n", __func__, __LINE__, __func__,
                   __LINE__, channel);
        return 2050;
    }
    const u32 rc = TSP_TOTBuf2TSOutputTable(index, buf);
    if (rc != 0) log_printf("ERROR", "TSP", "[%s:%d] TSP_TOTBuf2TSOutputTable error\n", __func__, __LINE__);
    return rc;
}

u32 TSP_TOTBuf2TSOutputTable(u16 outTSIndex, const TOTBuf_st *buf)
{
    TSParam_st *store = TSP_GetTempTSParam();
    if (buf == nullptr || outTSIndex >= store->u32OutputTSNumber.load()) {
        log_printf("ERROR", "TSP", "[%s:%d] Input Error,u16OutTSIndex[%u]\r\n\n", __func__, __LINE__, outTSIndex);
        return TSP_OUT_ERR_PARAM;
    }
    const u32 n = TSP_GetOneTSTOTSectionCnt_OneSectionBuf(buf);
    log_printf("INFO", "TSP", "[%s:%d] TOT Section cnt[%d]\n\n", __func__, __LINE__, n);
    // Every section is checked before anything is released.
    std::array<u32, TSP_INDEX_LIST_MAX> offsets{};
    if (n > offsets.size()) return TSP_OUT_ERR_RANGE;
    u32 o = 0;
    for (u32 i = 0; i < n; ++i) {
        if (o + 3 > buf->u16TOTLength || buf->aru8TOTBuf[o] != TOT_TABLE_ID) {
            log_printf("ERROR", "TSP", "[%s:%d] TSP_TOTBuf2TSOutputTable error\n", __func__, __LINE__);
            return TSP_OUT_ERR_PARAM;
        }
        const u32 sl = SectionLen12(buf->aru8TOTBuf + o);
        if (sl > TOT_SECTION_MAX || o + sl + 3 > buf->u16TOTLength) {
            log_printf("ERROR", "TSP", "[%s:%d] TSP_TOTBuf2TSOutputTable error\n", __func__, __LINE__);
            return TSP_OUT_ERR_RANGE;
        }
        offsets[i] = o;
        o += sl + 3;
    }
    // The new records are taken while the old chain still holds its own, so
    // they never overlap and a refusal leaves the old TOT in place.
    IndexList_st list{};
    if (const u32 rc = TSP_GetUnusedOutputTableIndexList_CAM(&list, store, n); rc != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] TSP_GetUnusedOutputTableIndexList_CAM return error:0x%x\n", __func__,
                   __LINE__, rc);
        return rc;
    }
    ReleaseChain(store, outTSIndex);
    for (u32 i = 0; i < n; ++i) {
        const u16 idx = list.aru16Index[i];
        InputTable_st &r = store->pOutputTable[idx];
        r = InputTable_st{};
        (void)TSP_InitOneOutputTable_CAM(&r);
        std::memcpy(r.aru8Section, buf->aru8TOTBuf + offsets[i], SectionLen12(buf->aru8TOTBuf + offsets[i]) + 3u);
        r.u16Index = idx;
        r.u16NextIndex = i + 1 < n ? list.aru16Index[i + 1] : TSP_INDEX_NONE;
        r.u16TSIndex = outTSIndex;
        r.u8TableType = TABLE_TYPE_TOT;
        r.u8Valid = 1;
        r.u8ChangeFlag = 1;
        log_printf("INFO", "TSP", "[%s:%d] Temp TSTable Index: [%d] and Flag: [%d]\r\n\n", __func__, __LINE__, idx,
                   r.u8ChangeFlag);
    }
    store->pOutputTS[outTSIndex].u16TOTIndex = list.aru16Index[0];
    return 0;
}

u32 TSP_DelActualTOT(u16 outTSIndex)
{
    TSParam_st *store = TSP_GetTempTSParam();
    if (outTSIndex >= store->u32OutputTSNumber.load()) {
        log_printf("ERROR", "TSP", "[%s:%d] TSP_DelActualTOT input param error\n", __func__, __LINE__);
        return TSP_OUT_ERR_PARAM;
    }
    // The head goes with the records: it never names a freed one.
    ReleaseChain(store, outTSIndex);
    return 0;
}

u32 TSP_DelTOT(u16 channel)
{
    TSP_ScopedModelLock guard;
    u16 index = SSD_NONE;
    if (const u32 rc = FindOutTS(channel, &index); rc != 0 || index == SSD_NONE) {
        log_printf("ERROR", "TSP", "[%s:%d] TSP_GetOutputTSIndexByTS return error\r\n\n", __func__, __LINE__);
        return rc != 0 ? rc : TSP_OUT_ERR_PARAM;
    }
    TSParam_st *store = TSP_GetTempTSParam();
    if (index >= store->u32OutputTSNumber.load()) return TSP_OUT_ERR_PARAM;
    if (std::as_const(store->pOutputTS)[index].u16TOTIndex == TSP_INDEX_NONE) return 0;
    ReleaseChain(store, index);
    return 0;
}

u32 TSP_TOTTimeW2Hex(const char *text, u32 length, u8 out[5])
{
    if (text == nullptr || out == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d] Param is NULL!\n", __func__, __LINE__);
        return TSP_TIME_ERR_TEXT;
    }
    if (length < 19 || !IsDigits(text, 0, 4) || !IsDigits(text, 5, 2) || !IsDigits(text, 8, 2) ||
        !IsDigits(text, 11, 2) || !IsDigits(text, 14, 2) || !IsDigits(text, 17, 2))
        return TSP_TIME_ERR_TEXT;
    const u32 year = Num(text, 0, 4), month = Num(text, 5, 2), day = Num(text, 8, 2);
    const u32 hour = Num(text, 11, 2), minute = Num(text, 14, 2), second = Num(text, 17, 2);
    if (year < 1900 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
        return TSP_TIME_ERR_TEXT;
    // The MJD formula holds from 1900/03/01 on: January and February 1900
    // would come out as other days.
    if (year == 1900 && month < 3) return TSP_TIME_ERR_TEXT;
    const int mdays = month == 2 ? DaysInYear(static_cast<int>(year)) : DaysIn(1, static_cast<int>(month));
    if (day > static_cast<u32>(mdays)) return TSP_TIME_ERR_TEXT;
    const u16 mjd = TSP_CalMJD(static_cast<u16>((year - 1900) & 0xFFFF), static_cast<u16>(month), static_cast<u16>(day));
    out[0] = static_cast<u8>(mjd >> 8);
    out[1] = static_cast<u8>(mjd);
    out[2] = TSP_CalBCD(static_cast<u16>(hour));
    out[3] = TSP_CalBCD(static_cast<u16>(minute));
    out[4] = TSP_CalBCD(static_cast<u16>(second));
    return 0;
}

u32 TSP_TOTTimeHex2W(char text[32], const u8 in[5])
{
    if (text == nullptr || in == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d] Param is NULL!\n", __func__, __LINE__);
        return 4;
    }
    const long mjd = (static_cast<long>(in[0]) << 8) | in[1];
    const long yp = (mjd * 100 - 1507820) / 36525;
    const long yDays = yp * 36525 / 100;
    const long mp = ((mjd - yDays) * 10000 - 149561000) / 306001;
    long d = mjd - 14956 - yDays - mp * 306001 / 10000;
    const long k = (mp == 14 || mp == 15) ? 1 : 0;
    long y = yp + k;
    long m = mp - 1 - 12 * k;
    if (m >= 1 && m <= 12 && d > DaysIn(static_cast<int>(y), static_cast<int>(m))) {
        d -= DaysIn(static_cast<int>(y), static_cast<int>(m));
        if (++m > 12) {
            m = 1;
            ++y;
        }
    }
    std::snprintf(text, 32, "%04ld/%02ld/%02ld %02x:%02x:%02x", y + 1900, m, d, in[2], in[3], in[4]);
    return 0;
}

u32 TSP_CountryCodeW2Hex(const u8 *bytes)
{
    if (bytes == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d] Param is NULL!\n", __func__, __LINE__);
        return 4;
    }
    return static_cast<u32>(bytes[0]) * 65536u + static_cast<u32>(bytes[1]) * 256u + bytes[2];
}

u32 TSP_CountryCodeHex2W(u32 code, char text[32])
{
    if (text == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d] Param is NULL!\n", __func__, __LINE__);
        return 4;
    }
    std::snprintf(text, 32, "%02x%02x%02x", (code >> 16) & 0xFF, (code >> 8) & 0xFF, code & 0xFF);
    return 0;
}

u32 TSP_TimeOffsetW2Hex(const char *text, u32 length, u16 *out)
{
    if (text == nullptr || out == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d] Param is NULL!\n", __func__, __LINE__);
        return TSP_TIME_ERR_TEXT;
    }
    if (length < 5 || !IsDigits(text, 0, 2) || !IsDigits(text, 3, 2)) return TSP_TIME_ERR_TEXT;
    const u32 h = Num(text, 0, 2), m = Num(text, 3, 2);
    if (h > 23 || m > 59) return TSP_TIME_ERR_TEXT;
    *out = static_cast<u16>(TSP_CalBCD(static_cast<u16>(h)) << 8 | TSP_CalBCD(static_cast<u16>(m)));
    return 0;
}

u32 TSP_TimeOffsetHex2W(u16 offset, char text[32])
{
    if (text == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d] Param is NULL!\n", __func__, __LINE__);
        return 4;
    }
    std::snprintf(text, 32, "%02x:%02x", (offset >> 8) & 0xFF, offset & 0xFF);
    return 0;
}
