// Section parsers and sizing functions. Every byte parsed comes from outside:
// each parser first runs its walk as a check of the whole section (lengths,
// capacities, every entry and loop ending within section_length - 1), then
// the same walk again to fill the record, so a refused section writes
// nothing and no walk ever reads past the section.
#include "core/log.h"
#include "section/sitable.h"
#include "section/sitable_bytes.h"

#include <algorithm>
#include <cstring>

using namespace sipb;

namespace {

constexpr u32 PSI_SECTION_LENGTH_MAX = 1021;
constexpr u32 NO_BOUND = 0xFFF;

// The length test shared by every parser: the buffer holds the whole section,
// section_length is within its bound and the fixed header (minHead bytes from
// the table_id byte) lies inside the section. Returns 0 and section_length.
u32 LengthTest(const char *fn, const char *fmt, const u8 *s, u16 bufLen, u32 maxSl, u32 minHead, u32 code,
               u32 *sl)
{
    const u32 len = bufLen >= HEAD_LEN ? SectionLength(s) : 0;
    if (bufLen < HEAD_LEN || bufLen < len + HEAD_LEN || len > maxSl || len + HEAD_LEN < minHead) {
        log_printf("ERROR", "SIP", fmt, fn, __LINE__, bufLen, len);
        return code;
    }
    *sl = len;
    return 0;
}

constexpr const char *kLenFmtU = "[%s:%d]error,u16SectionBuffLen[%u],u16SectLength[%u]\r\n";
constexpr const char *kLenFmtD = "[%s:%d]error,u16SectionBuffLen[%d],u16SectLength[%d]\r\n";
constexpr const char *kLenFmtAtsc = "[%s:%d]SectionBuffLen:%d SectLength:%d error";

// Where the loops of a section end: the CRC_32 begins there.
constexpr u32 LoopEnd(u32 sl) { return sl + HEAD_LEN - CRC_LEN; }

// A raw loop of declared length len at pos must end within end.
constexpr bool Fits(u32 pos, u32 len, u32 end) { return pos <= end && len <= end - pos; }

u32 RangeError(const char *fn, int line, const char *fmt, u32 value)
{
    log_printf("ERROR", "SIP", fmt, fn, line, value);
    return SIP_ERR_RANGE;
}

u32 Truncated(const char *fn, int line, u32 pos, u32 end)
{
    log_printf("ERROR", "SIP", "[%s:%d]error,entry at[%u] runs past the section end[%u]\r\n", fn, line, pos, end);
    return SIP_ERR_PARAM;
}

// ---------------------------------------------------------------- PAT

template <bool kFill>
u32 WalkPAT(const u8 *s, u32 sl, PATInfo_st *pat)
{
    const u32 entries = sl >= PAT_FIXED ? (sl - PAT_FIXED) / PAT_ENTRY : 0;
    u16 count = 0;
    for (u32 i = 0; i < entries; ++i) {
        const u8 *e = s + PAT_LOOP + i * PAT_ENTRY;
        const u16 number = Rd16(e);
        if (number == 0) continue;
        if (count == SIP_PAT_PROGRAM_MAX) {
            log_printf("ERROR", "SIP", "[%s:%d]error,Input program number is more than MAX program number\r\n",
                       "SIP_ParsePAT", __LINE__);
            return SIP_ERR_PARAM;
        }
        if constexpr (kFill) pat->arstProgram[count] = {number, Pid13(e + 2)};
        ++count;
    }
    if constexpr (kFill) {
        pat->u16TransportStreamId = Rd16(s + TABLE_ID_EXT);
        pat->u8VersionNum = Version(s);
        pat->u16ProgramNum = count;
    }
    return 0;
}

// ---------------------------------------------------------------- PMT

// Whole CA descriptors of a loop; a CA descriptor too short to hold its
// CA_system_ID and CA_PID is not one.
u8 FindCA(const u8 *loop, u32 loopLen, SIPCaSys_st *out, u32 cap)
{
    u32 count = 0;
    WalkDescriptors(loop, loopLen, [&](u8 tag, u8 len, const u8 *body) {
        if (tag != CA_DESC_TAG || len < CA_DESC_FIXED) return true;
        if (count < cap && out != nullptr) out[count] = {Rd16(body), Pid13(body + 2)};
        ++count;
        return true;
    });
    return static_cast<u8>(std::min<u32>(count, 255));
}

// Only a loop of 21 whole CA descriptors (6 bytes or more each) can hold too many.
constexpr bool CaOverflowPossible(u32 loopLen) { return loopLen >= (MAX_CASYS_NUM_IN_PMT + 1) * (2 + CA_DESC_FIXED); }

template <bool kFill>
u32 WalkPMT(const u8 *s, u32 sl, PMTInfo_st *pmt)
{
    const char *fn = "SIP_ParsePMT";
    const u32 end = LoopEnd(sl);
    const u16 serviceId = Rd16(s + TABLE_ID_EXT);
    const u16 pil = Len12(s + PMT_PROG_INFO_LEN);
    if (pil > SIP_PROGRAM_INFO_MAX) {
        log_printf("ERROR", "SIP", "[%s:%d]error, Program num [%u], u16ProgramInfoLength[%d] out of range\r\n", fn,
                   __LINE__, serviceId, pil);
        return SIP_ERR_RANGE;
    }
    if (!Fits(PMT_PROG_INFO, pil, end)) return Truncated(fn, __LINE__, PMT_PROG_INFO, end);
    const u8 *info = s + PMT_PROG_INFO;
    SIPCaSys_st ca[MAX_CASYS_NUM_IN_PMT];
    const u8 caCount = kFill || CaOverflowPossible(pil) ? FindCA(info, pil, ca, MAX_CASYS_NUM_IN_PMT) : 0;
    if (caCount > MAX_CASYS_NUM_IN_PMT) return RangeError(fn, __LINE__, "[%s:%d]error,u8CANum[%d] out of range\r\n", caCount);
    if constexpr (kFill) {
        pmt->u16ServiceId = serviceId;
        pmt->u8VersionNum = Version(s);
        pmt->u16PCRPID = Pid13(s + PMT_PCR_PID);
        pmt->u16ProgInfoLen = pil;
        CopyRaw(pmt->aru8ProgInfo, sizeof pmt->aru8ProgInfo, info, pil);
        u8 kept = 0;
        for (u32 i = 0; i < caCount; ++i) {
            // The scrambling of this CA system is handled elsewhere: not a program ECM.
            if (ca[i].u16CaSysID != 0x2600) pmt->arstCaSys[kept++] = ca[i];
        }
        pmt->u8CaSysNum = kept;
        pmt->u8LastSectionNum = 0;
    }
    u32 pos = PMT_PROG_INFO + pil;
    u32 esCount = 0;
    while (pos < end) {
        if (esCount == MAX_ES_NUM_IN_PMT)
            return RangeError(fn, __LINE__, "[%s:%d]error,pstPmtTable->u8EsNum[%d] out of range\r\n", esCount);
        if (!Fits(pos, PMT_ES_HEAD, end)) return Truncated(fn, __LINE__, pos, end);
        const u8 *e = s + pos;
        const u16 esil = Len12(e + 3);
        if (esil > SIP_ES_INFO_MAX)
            return RangeError(fn, __LINE__, "[%s:%d]error,u16ESInfoLength[%d] out of range\r\n", esil);
        if (!Fits(pos + PMT_ES_HEAD, esil, end)) return Truncated(fn, __LINE__, pos, end);
        PMTESInfo_st *es = kFill ? &pmt->arstEs[esCount] : nullptr;
        const u8 esCa = kFill || CaOverflowPossible(esil)
                            ? FindCA(e + PMT_ES_HEAD, esil, es ? es->arstCaSys : nullptr, MAX_CASYS_NUM_IN_PMT)
                            : 0;
        if (esCa > MAX_CASYS_NUM_IN_PMT)
            return RangeError(fn, __LINE__, "[%s:%d]error,ES u8CANum[%d] out of range\r\n", esCa);
        if constexpr (kFill) {
            es->u8Type = e[0];
            es->u16Pid = Pid13(e + 1);
            es->u8CaSysNum = esCa;
            es->u16ESInfoLen = esil;
            CopyRaw(es->aru8ESInfo, sizeof es->aru8ESInfo, e + PMT_ES_HEAD, esil);
        }
        ++esCount;
        pos += PMT_ES_HEAD + esil;
    }
    if constexpr (kFill) {
        pmt->u8EsNum = static_cast<u8>(esCount);
        std::memcpy(&pmt->u32CRC, s + pos, CRC_LEN);
    }
    return 0;
}

// ---------------------------------------------------------------- CAT

template <bool kFill>
u32 WalkCAT(const u8 *s, u32 sl, CATInfo_st *cat)
{
    const char *fn = "SIP_ParseCAT";
    const u32 end = LoopEnd(sl);
    if constexpr (kFill) {
        cat->u8VersionNum = Version(s);
        cat->u16CaSysNum = 0;
        if (SipInfoOn())
            log_printf("INFO", "SIP", "[%s:%d]SecLen[%u],VerNum[%u],SecNum[%u],LastSecNum[%u]\r\n", fn, __LINE__, sl,
                   cat->u8VersionNum, s[SECTION_NUMBER], s[LAST_SECTION_NUMBER]);
    }
    // Kept pairs, so that the check pass knows the duplicates as the fill does.
    SIPCaSys_st kept[SIP_CAT_ENTRY_MAX];
    u32 count = 0;
    u32 rc = 0;
    const bool whole = WalkDescriptors(s + CAT_LOOP, end - CAT_LOOP, [&](u8 tag, u8 len, const u8 *body) {
        if (tag != CA_DESC_TAG) return true;
        if (len < CA_DESC_FIXED) {
            rc = Truncated(fn, __LINE__, static_cast<u32>(body - s), end);
            return false;
        }
        const u16 caSys = Rd16(body);
        const u16 emm = Pid13(body + 2);
        if (count == SIP_CAT_ENTRY_MAX) {
            log_printf("ERROR", "SIP", "[%s:%d]error,pstCatTable->u16CaSysNum[%d] out of range\r\n", fn, __LINE__,
                       count);
            rc = SIP_ERR_PARAM;
            return false;
        }
        for (u32 i = 0; i < count; ++i) {
            if (kept[i].u16CaSysID == caSys && kept[i].u16EcmPid == emm) {
                if (kFill && SipInfoOn())
                    log_printf("INFO", "SIP",
                               "[%s:%d]notice, EmmPid [%d] duplicated, CaSysID [%d],u16Index[%u],u8DesLength[%d]\r\n",
                               fn, __LINE__, emm, caSys, count, len);
                return true;
            }
        }
        kept[count] = {caSys, emm};
        if constexpr (kFill) {
            CATEntry_st &c = cat->arstCaSys[count];
            c.u16CaSysID = caSys;
            c.u16EmmPid = emm;
            c.u8DesLength = len;
            const u32 priv = len > CA_DESC_FIXED && len <= CA_DESC_LEN_MAX ? len - CA_DESC_FIXED : 0;
            std::memcpy(c.aru8PrivateData, body + CA_DESC_FIXED, priv);
            std::memset(c.aru8PrivateData + priv, 0, SIP_CAT_PRIVATE_MAX - priv);
            cat->u16CaSysNum = static_cast<u16>(count + 1);
        }
        ++count;
        return true;
    });
    if (rc != 0) return rc;
    if (!whole) return Truncated(fn, __LINE__, CAT_LOOP, end);
    if (kFill && SipInfoOn()) {
        for (u32 i = 0; i < cat->u16CaSysNum; ++i) {
            log_printf("INFO", "SIP", "[%s:%d]EMM[%u],u16CaSysID[%u],u16EmmPid[%u]\r\n", fn, __LINE__, i,
                       cat->arstCaSys[i].u16CaSysID, cat->arstCaSys[i].u16EmmPid);
        }
    }
    return 0;
}

// ---------------------------------------------------------------- SDT

// A name of the service descriptor: its stored length is cut to 32 bytes and
// to what the descriptor holds; the field's last byte is always 0.
void TakeName(const char *fmt, u8 declared, const u8 *src, u32 avail, u8 *field, u8 *len)
{
    if (declared > SIP_SDT_NAME_MAX) log_printf("ERROR", "SIP", fmt, "SIP_ParseSDT", __LINE__, declared);
    const u32 n = std::min<u32>({declared, avail, SIP_SDT_NAME_MAX});
    std::memset(field, 0, SIP_SDT_NAME_MAX);  // a later service descriptor may be shorter
    std::memcpy(field, src, n);
    field[SIP_SDT_NAME_MAX - 1] = 0;
    *len = static_cast<u8>(n);
}

void FillService(const u8 *e, SDTServiceInfo_st *svc)
{
    const u8 flags = e[2];
    const u8 status = e[3];
    const u16 dll = Len12(e + 3);
    svc->u16ServiceId = 0;
    svc->u8ServiceType = 0;
    svc->u8FreeCAMode = 0;
    svc->u8RunningStatus = 0;
    svc->u8EITScheduleFlag = 0;
    svc->u8EITPresentFollowingFlag = 0;
    svc->u8ProviderNameLength = 0;
    svc->u8ServiceNameLength = 0;
    std::memset(svc->s8ProviderName, 0, SIP_SDT_NAME_MAX);
    std::memset(svc->s8ServiceName, 0, SIP_SDT_NAME_MAX);
    ClearCompared(svc->aru8OtherInfo);
    u32 other = 0;
    WalkDescriptors(e + SDT_SERVICE_HEAD, dll, [&](u8 tag, u8 len, const u8 *body) {
        if (tag == SERVICE_DESC_TAG) {
            svc->u16ServiceId = Rd16(e);
            svc->u8EITScheduleFlag = flags >> 1 & 1;
            svc->u8EITPresentFollowingFlag = flags & 1;
            svc->u8RunningStatus = status >> 5;
            svc->u8FreeCAMode = status >> 4 & 1;
            svc->u8ServiceType = len > 0 ? body[0] : 0;
            const u8 pnl = len > 1 ? body[1] : 0;
            const u32 pAvail = len > 2 ? len - 2u : 0;
            TakeName("[%s:%d]error,Provider Name Length:%d out of range\r\n", pnl, body + 2, pAvail,
                     svc->s8ProviderName, &svc->u8ProviderNameLength);
            const u32 snlPos = 2u + pnl;  // after the whole provider name of the section
            const u8 snl = snlPos < len ? body[snlPos] : 0;
            const u32 sAvail = snlPos + 1 < len ? len - snlPos - 1 : 0;
            TakeName("[%s:%d]error,Service Name Length:%d out of range\r\n", snl, body + snlPos + 1, sAvail,
                     svc->s8ServiceName, &svc->u8ServiceNameLength);
            return true;
        }
        if (other + 2 + len > SIP_SDT_OTHER_PARSED_MAX) {
            log_printf("ERROR", "SIP", "[%s:%d]error,other descriptor length:%u out of range\r\n", "SIP_ParseSDT",
                       __LINE__, other + 2 + len);
            return false;
        }
        std::memcpy(svc->aru8OtherInfo + other, body - 2, 2u + len);
        other += 2u + len;
        return true;
    });
    svc->u16OtherInfoLen = static_cast<u16>(other);
}

template <bool kFill>
u32 WalkSDT(const u8 *s, u32 sl, SDTInfo_st *sdt)
{
    const char *fn = "SIP_ParseSDT";
    const u32 end = LoopEnd(sl);
    if constexpr (kFill) {
        sdt->u16SectionLength = static_cast<u16>(sl);
        sdt->u16TransportStreamId = Rd16(s + TABLE_ID_EXT);
        sdt->u8VersionNum = Version(s);
        sdt->u8LastSectionNum = s[LAST_SECTION_NUMBER];
        sdt->u16OriginalNetworkId = Rd16(s + SDT_ONID);
        if (SipInfoOn())
            log_printf("INFO", "SIP", "[%s:%d]SecLen[%u],TSID[%u],VerNum[%u],SecNum[%u],LastSecNum[%u],OrgNetworkID[%u]\r\n",
                   fn, __LINE__, sl, sdt->u16TransportStreamId, sdt->u8VersionNum, s[SECTION_NUMBER],
                   sdt->u8LastSectionNum, sdt->u16OriginalNetworkId);
    }
    u32 pos = SDT_LOOP;
    u32 count = 0;
    while (pos < end) {
        if (!Fits(pos, SDT_SERVICE_HEAD, end)) return Truncated(fn, __LINE__, pos, end);
        const u16 dll = Len12(s + pos + 3);
        if (!Fits(pos + SDT_SERVICE_HEAD, dll, end)) return Truncated(fn, __LINE__, pos, end);
        if (count == SIP_SDT_SERVICE_MAX)
            return RangeError(fn, __LINE__, "[%s:%d]error,u16ServiceNum[%u] out of range\r\n", count);
        if constexpr (kFill) FillService(s + pos, &sdt->arstService[count]);
        ++count;
        pos += SDT_SERVICE_HEAD + dll;
    }
    if constexpr (kFill) sdt->u16ServiceNum = static_cast<u16>(count);
    return 0;
}

// ---------------------------------------------------------------- NIT and BAT

struct TSLoopLimits {
    const char *fn;
    u32 descMax;
    u32 tsMax;
    const char *descFmt;
    const char *tsFmt;
    const char *entryDescFmt;
};

constexpr TSLoopLimits kNitLimits{"SIP_ParseNIT", SIP_NIT_DESC_MAX, SIP_NIT_TS_MAX,
                                  "[%s:%d] [SIP_ParseNIT]NetworkInfoLen:%d out of range\n",
                                  "[%s:%d] [SIP_ParseNIT]TransportStreamNum:%d out of range\n",
                                  "[%s:%d] [SIP_ParseNIT]TransportStream DescriptorsLen:%d out of range\n"};
constexpr TSLoopLimits kBatLimits{"SIP_ParseBAT", SIP_BAT_DESC_MAX, SIP_BAT_TS_MAX,
                                  "[%s:%d]error,BouquetInfoLen:%d out of range\r\n",
                                  "[%s:%d]error,u16TransportStreamNum:%d out of range\r\n",
                                  "[%s:%d]error,TransportStream DescriptorsLen:%d out of range\r\n"};

// The first-loop descriptors and the transport stream loop that NIT and BAT
// share. takeFirst: the first loop is stored (and its capacity applies).
// ts/count: the record's entries and their count, appended to.
template <bool kFill>
u32 WalkTSLoops(const u8 *s, u32 sl, const TSLoopLimits &lim, bool takeFirst, u8 *firstField, u16 *firstLen,
                NITTSInfo_st *ts, u16 *count)
{
    const u32 end = LoopEnd(sl);
    const u16 dl = Len12(s + NIT_DESC_LEN);
    if (takeFirst && dl > lim.descMax) return RangeError(lim.fn, __LINE__, lim.descFmt, dl);
    const u32 loopLenPos = NIT_DESC + dl;
    if (!Fits(NIT_DESC, dl + 2u, end)) return Truncated(lim.fn, __LINE__, NIT_DESC, end);
    const u16 tsll = Len12(s + loopLenPos);
    const u32 loop = loopLenPos + 2;
    if (!Fits(loop, tsll, end)) return Truncated(lim.fn, __LINE__, loop, end);
    if constexpr (kFill) {
        if (takeFirst) {
            *firstLen = dl;
            CopyRaw(firstField, lim.descMax, s + NIT_DESC, dl);
        }
    }
    u32 n = *count;
    for (u32 off = 0; off < tsll;) {
        if (n >= lim.tsMax) return RangeError(lim.fn, __LINE__, lim.tsFmt, n + 1);
        if (!Fits(off, NIT_TS_HEAD, tsll)) return Truncated(lim.fn, __LINE__, loop + off, end);
        const u8 *e = s + loop + off;
        const u16 d = Len12(e + 4);
        if (d > lim.descMax) return RangeError(lim.fn, __LINE__, lim.entryDescFmt, d);
        if (!Fits(off + NIT_TS_HEAD, d, tsll)) return Truncated(lim.fn, __LINE__, loop + off, end);
        if constexpr (kFill) {
            NITTSInfo_st &t = ts[n];
            t.u16TransportStreamId = Rd16(e);
            t.u16OriginalNetworkId = Rd16(e + 2);
            t.u16DescriptorLength = d;
            CopyRaw(t.aru8Descriptor, sizeof t.aru8Descriptor, e + NIT_TS_HEAD, d);
        }
        ++n;
        off += NIT_TS_HEAD + d;
    }
    if constexpr (kFill) *count = static_cast<u16>(n);
    return 0;
}

template <bool kFill>
u32 WalkNIT(const u8 *s, u32 sl, NITInfo_st *nit, u16 index)
{
    if constexpr (kFill) {
        if (index == 0) {
            nit->u16TransportStreamNum = 0;
            nit->u16NetworkDescriptorLength = 0;
        }
        nit->u16NetworkId = Rd16(s + TABLE_ID_EXT);
        nit->u8VersionNum = Version(s);
    }
    u16 count = index == 0 ? 0 : nit->u16TransportStreamNum;
    u16 *counter = kFill ? &nit->u16TransportStreamNum : &count;
    return WalkTSLoops<kFill>(s, sl, kNitLimits, index == 0, nit->aru8NetworkDescriptor,
                              &nit->u16NetworkDescriptorLength, nit->arstTS, counter);
}

template <bool kFill>
u32 WalkBAT(const u8 *s, u32 sl, BATInfo_st *bat)
{
    u16 count = 0;
    if constexpr (kFill) {
        bat->u8VersionNum = Version(s);
        bat->u16SectionSize = static_cast<u16>(sl + HEAD_LEN);
        bat->u16BouquetId = Rd16(s + TABLE_ID_EXT);
        bat->u16TransportStreamNum = 0;
    }
    u16 *counter = kFill ? &bat->u16TransportStreamNum : &count;
    return WalkTSLoops<kFill>(s, sl, kBatLimits, true, bat->aru8BouquetDescriptor, &bat->u16BouquetDescriptorLength,
                              bat->arstTS, counter);
}

// ---------------------------------------------------------------- TOT

u32 ParseTOTBody(const u8 *s, u32 sl, TOTInfo_st *tot)
{
    const int entries = (static_cast<int>(sl) - static_cast<int>(TOT_ENTRY_LEN)) / static_cast<int>(TOT_ENTRY_LEN);
    if (entries >= 2) {
        log_printf("ERROR", "SIP",
                   "[%s:%d]Description The time zone description exceeds the upper limit.u8LOTDescNum=[%d]\r\n",
                   "SIP_ParseTOT", __LINE__, entries);
        return SIP_ERR_PARAM;
    }
    tot->u8SectionLength = static_cast<u8>(sl);
    std::memcpy(tot->aru8UTCTime, s + TOT_UTC, sizeof tot->aru8UTCTime);
    tot->u8DescriptorTag = s[TOT_DESC_TAG];
    tot->u8DescriptorLength = s[TOT_DESC_LEN];
    if (entries == 1) {
        const u8 *e = s + TOT_ENTRY;
        tot->u32CountryCode = Rd24(e);
        tot->u8CountryRegID = e[3] >> 2;
        tot->u8LocalTimeOffsetPol = e[3] & 1;
        tot->u16LocalTimeOffset = Rd16(e + 4);
        std::memcpy(tot->aru8TimeOfChange, e + 6, sizeof tot->aru8TimeOfChange);
        tot->u16NextTimeOffset = Rd16(e + 11);
    }
    return 0;
}

// ---------------------------------------------------------------- MGT

template <bool kFill>
u32 WalkMGT(const u8 *s, u32 sl, MGTInfo_st *mgt)
{
    const char *fn = "SIP_ParseMGT";
    const u32 end = LoopEnd(sl);
    const u16 tables = Rd16(s + MGT_TABLES_DEFINED);
    if (tables > SIP_MGT_TABLE_MAX) return RangeError(fn, __LINE__, "[%s:%d] TablesDefined:%d out of range", tables);
    u32 pos = MGT_LOOP;
    for (u32 i = 0; i < tables; ++i) {
        if (!Fits(pos, MGT_TABLE_HEAD, end)) return Truncated(fn, __LINE__, pos, end);
        const u8 *e = s + pos;
        const u16 d = Len12(e + 9);
        if (d > SIP_MGT_TABLE_DESC_MAX)
            return RangeError(fn, __LINE__, "[%s:%d] MGTTablesInfo TableDescriptorLen:%d out of range", d);
        if (!Fits(pos + MGT_TABLE_HEAD, d, end)) return Truncated(fn, __LINE__, pos, end);
        if constexpr (kFill) {
            MGTTableInfo_st &t = mgt->arstTable[i];
            t.u16TableType = Rd16(e);
            t.u16TableTypePID = Pid13(e + 2);
            t.u8TableTypeVersion = e[4] & 0x1F;
            t.u32NumberBytes = Rd32(e + 5);
            t.u16TableDescriptorLen = d;
            CopyRaw(t.aru8TableDescriptor, sizeof t.aru8TableDescriptor, e + MGT_TABLE_HEAD, d);
        }
        pos += MGT_TABLE_HEAD + d;
    }
    if (!Fits(pos, 2, end)) return Truncated(fn, __LINE__, pos, end);
    const u16 dl = Len12(s + pos);
    if (dl > SIP_MGT_DESC_MAX) return RangeError(fn, __LINE__, "[%s:%d] MGT Descriptor:%d out of range", dl);
    if (!Fits(pos + 2, dl, end)) return Truncated(fn, __LINE__, pos, end);
    if constexpr (kFill) {
        mgt->u8VersionNum = Version(s);
        mgt->u8ProtocolVersion = s[MGT_PROTOCOL];
        mgt->u16TablesDefined = tables;
        mgt->u16DescriptorLength = dl;
        CopyRaw(mgt->aru8Descriptor, sizeof mgt->aru8Descriptor, s + pos + 2, dl);
    }
    return 0;
}

// ---------------------------------------------------------------- VCT

template <bool kFill>
u32 WalkVCT(const u8 *s, u32 sl, u8 tableId, VCTInfo_st *vct)
{
    const char *fn = "SIP_ParseVCT";
    const u32 end = LoopEnd(sl);
    const u8 channels = s[VCT_NUM_CHANNELS];
    if (channels > SIP_VCT_CHANNEL_MAX) return RangeError(fn, __LINE__, "[%s:%d]ChannelsNum:%d out of range", channels);
    u32 pos = VCT_LOOP;
    for (u32 i = 0; i < channels; ++i) {
        if (!Fits(pos, VCT_CHANNEL_HEAD, end)) return Truncated(fn, __LINE__, pos, end);
        const u8 *e = s + pos;
        const u16 d = Len10(e + VCH_DESC_LEN);
        if (d > SIP_VCT_DESC_MAX)
            return RangeError(fn, __LINE__, "[%s:%d]channel DescriptorLength:%d out of range", d);
        if (!Fits(pos + VCT_CHANNEL_HEAD, d, end)) return Truncated(fn, __LINE__, pos, end);
        if constexpr (kFill) {
            VCTChannelInfo_st &c = vct->arstChannel[i];
            std::memcpy(c.aru16ShortName, e + VCH_SHORT_NAME, sizeof c.aru16ShortName);
            c.u16MajorChannelNumber = static_cast<u16>((e[VCH_MAJOR] & 0x0F) << 6 | e[VCH_MINOR] >> 2);
            c.u16MinorChannelNumber = static_cast<u16>((e[VCH_MINOR] & 0x03) << 8 | e[VCH_MINOR_LOW]);
            c.u8ModulationMode = e[VCH_MODULATION];
            c.u32CarrierFrequency = Rd32(e + VCH_FREQUENCY);
            c.u16ChannelTSID = Rd16(e + VCH_TSID);
            c.u16ProgramNumber = Rd16(e + VCH_PROGRAM);
            const u8 f = e[VCH_FLAGS];
            c.u8ETMLocation = f >> 6;
            c.u8AccessControlled = f >> 5 & 1;
            c.u8Hidden = f >> 4 & 1;
            c.u8HideGuide = f >> 1 & 1;
            c.u8PathSelect = tableId == SIP_CVCT_TABLE_ID ? (f >> 3 & 1) : 0;
            c.u8OutOfBand = tableId == SIP_CVCT_TABLE_ID ? (f >> 2 & 1) : 0;
            c.u8ServiceType = e[VCH_SERVICE_TYPE] & 0x3F;
            c.u16SourceId = Rd16(e + VCH_SOURCE_ID);
            c.u16DescriptorLength = d;
            CopyRaw(c.aru8Descriptor, sizeof c.aru8Descriptor, e + VCT_CHANNEL_HEAD, d);
        }
        pos += VCT_CHANNEL_HEAD + d;
    }
    if (!Fits(pos, 2, end)) return Truncated(fn, __LINE__, pos, end);
    const u16 add = Len10(s + pos);
    if (add > SIP_VCT_ADD_DESC_MAX)
        return RangeError(fn, __LINE__, "[%s:%d]channel AddDescriptorLen:%d out of range", add);
    if (!Fits(pos + 2, add, end)) return Truncated(fn, __LINE__, pos, end);
    if constexpr (kFill) {
        vct->u16TransportStreamId = Rd16(s + TABLE_ID_EXT);
        vct->u8VersionNum = Version(s);
        vct->u8ProtocolVersion = s[VCT_PROTOCOL];
        vct->u8ChannelsNum = channels;
        vct->u16AddDescriptorLen = add;
        CopyRaw(vct->aru8AddDescriptor, sizeof vct->aru8AddDescriptor, s + pos + 2, add);
    }
    return 0;
}

// Check, then fill: the walk that refuses writes nothing.
template <class Check, class Fill>
u32 CheckThenFill(Check &&check, Fill &&fill)
{
    const u32 rc = check();
    return rc != 0 ? rc : fill();
}

}  // namespace

u32 SIP_ParsePAT(const u8 *section, u16 bufLen, PATInfo_st *pat)
{
    if (section == nullptr || pat == nullptr) {
        log_printf("ERROR", "SIP", "[%s:%d]Input Error:pu8SectionBuf[%p],pstPatTable[%p]\r\n", __func__, __LINE__,
                   static_cast<const void *>(section), static_cast<void *>(pat));
        return SIP_ERR_PARAM;
    }
    u32 sl = 0;
    // A PAT shorter than its fixed part still carries its header: no programs.
    if (u32 rc = LengthTest(__func__, kLenFmtU, section, bufLen, PSI_SECTION_LENGTH_MAX, LONG_HEADER,
                            SIP_ERR_PARAM, &sl))
        return rc;
    return CheckThenFill([&] { return WalkPAT<false>(section, sl, pat); },
                         [&] { return WalkPAT<true>(section, sl, pat); });
}

u32 SIP_ParsePMT(const u8 *section, u16 bufLen, PMTInfo_st *pmt)
{
    if (section == nullptr || pmt == nullptr) {
        log_printf("ERROR", "SIP", "[%s:%d]Input Error:pu8SectionBuf[%p],pstPmtTable[%p]\r\n", __func__, __LINE__,
                   static_cast<const void *>(section), static_cast<void *>(pmt));
        return SIP_ERR_PARAM;
    }
    u32 sl = 0;
    if (u32 rc = LengthTest(__func__, kLenFmtD, section, bufLen, PSI_SECTION_LENGTH_MAX, PMT_PROG_INFO,
                            SIP_ERR_PARAM, &sl))
        return rc;
    return CheckThenFill([&] { return WalkPMT<false>(section, sl, pmt); },
                         [&] { return WalkPMT<true>(section, sl, pmt); });
}

u32 SIP_ParseCAT(const u8 *section, u16 bufLen, CATInfo_st *cat)
{
    if (section == nullptr || cat == nullptr) {
        log_printf("ERROR", "SIP", "[%s:%d]Input Error:pu8SectionBuf[%p],pstCatTable[%p]\r\n", __func__, __LINE__,
                   static_cast<const void *>(section), static_cast<void *>(cat));
        return SIP_ERR_PARAM;
    }
    u32 sl = 0;
    if (u32 rc = LengthTest(__func__, kLenFmtD, section, bufLen, PSI_SECTION_LENGTH_MAX, CAT_LOOP + CRC_LEN,
                            SIP_ERR_PARAM, &sl))
        return rc;
    return CheckThenFill([&] { return WalkCAT<false>(section, sl, cat); },
                         [&] { return WalkCAT<true>(section, sl, cat); });
}

u32 SIP_ParseSDT(const u8 *section, u16 bufLen, SDTInfo_st *sdt)
{
    if (section == nullptr || sdt == nullptr) {
        log_printf("ERROR", "SIP", "[%s:%d]Input Error:pu8SectionBuf[%p],pstSdtTable[%p]\r\n", __func__, __LINE__,
                   static_cast<const void *>(section), static_cast<void *>(sdt));
        return SIP_ERR_PARAM;
    }
    u32 sl = 0;
    if (u32 rc = LengthTest(__func__, kLenFmtD, section, bufLen, NO_BOUND, SDT_LOOP + CRC_LEN, SIP_ERR_PARAM, &sl))
        return rc;
    return CheckThenFill([&] { return WalkSDT<false>(section, sl, sdt); },
                         [&] { return WalkSDT<true>(section, sl, sdt); });
}

u32 SIP_ParseNIT(const u8 *section, u16 bufLen, NITInfo_st *nit, u16 sectionIndex)
{
    if (section == nullptr || nit == nullptr) {
        log_printf("ERROR", "SIP", "[%s:%d] [SIP_ParseNIT]Input param is wrong!\n", __func__, __LINE__);
        return SIP_ERR_PARAM;
    }
    u32 sl = 0;
    if (u32 rc = LengthTest(__func__, "[%s:%d] [SIP_ParseNIT]SectionBuffLen:%d SectLength:%d error\n", section,
                            bufLen, PSI_SECTION_LENGTH_MAX, NIT_DESC + CRC_LEN, SIP_ERR_PARAM, &sl))
        return rc;
    return CheckThenFill([&] { return WalkNIT<false>(section, sl, nit, sectionIndex); },
                         [&] { return WalkNIT<true>(section, sl, nit, sectionIndex); });
}

u32 SIP_ParseBAT(const u8 *section, u16 bufLen, BATInfo_st *bat)
{
    if (section == nullptr || bat == nullptr) {
        log_printf("ERROR", "SIP", "[%s:%d]Input Error:pu8SectionBuf[%p],pstBATTable[%p]\r\n", __func__, __LINE__,
                   static_cast<const void *>(section), static_cast<void *>(bat));
        return SIP_ERR_PARAM;
    }
    u32 sl = 0;
    if (u32 rc = LengthTest(__func__, kLenFmtD, section, bufLen, PSI_SECTION_LENGTH_MAX, NIT_DESC + CRC_LEN,
                            SIP_ERR_PARAM, &sl))
        return rc;
    return CheckThenFill([&] { return WalkBAT<false>(section, sl, bat); },
                         [&] { return WalkBAT<true>(section, sl, bat); });
}

u32 SIP_ParseTOT(const u8 *section, u16 bufLen, TOTInfo_st *tot, u16 sectionIndex)
{
    if (section == nullptr || tot == nullptr) {
        log_printf("ERROR", "SIP", "[%s:%d]Input Error:pu8SectionBuf[%p],pstTotTable[%p]\r\n", __func__, __LINE__,
                   static_cast<const void *>(section), static_cast<void *>(tot));
        return SIP_ERR_PARAM;
    }
    u32 sl = 0;
    if (u32 rc = LengthTest(__func__, kLenFmtD, section, bufLen, PSI_SECTION_LENGTH_MAX, TOT_HEAD_END,
                            SIP_ERR_PARAM, &sl))
        return rc;
    if (sectionIndex == 0) *tot = TOTInfo_st{};
    return ParseTOTBody(section, sl, tot);
}

u32 SIP_ParseMGT(const u8 *section, u16 bufLen, MGTInfo_st *mgt)
{
    if (section == nullptr || mgt == nullptr) return SIP_ERR_PARAM;
    u32 sl = 0;
    if (u32 rc = LengthTest(__func__, kLenFmtAtsc, section, bufLen, NO_BOUND, MGT_LOOP, SIP_ERR_PARAM, &sl))
        return rc;
    return CheckThenFill([&] { return WalkMGT<false>(section, sl, mgt); },
                         [&] { return WalkMGT<true>(section, sl, mgt); });
}

u32 SIP_ParseVCT(const u8 *section, u16 bufLen, u8 tableId, VCTInfo_st *vct)
{
    if (section == nullptr || vct == nullptr) return SIP_ERR_PARAM;
    if (tableId != SIP_TVCT_TABLE_ID && tableId != SIP_CVCT_TABLE_ID) return SIP_ERR_PARAM;
    u32 sl = 0;
    if (u32 rc = LengthTest(__func__, kLenFmtAtsc, section, bufLen, PSI_SECTION_LENGTH_MAX, VCT_LOOP, SIP_ERR_RANGE,
                            &sl))
        return rc;
    return CheckThenFill([&] { return WalkVCT<false>(section, sl, tableId, vct); },
                         [&] { return WalkVCT<true>(section, sl, tableId, vct); });
}

u8 SIP_FindCADescriptor(const u8 *loop, u16 loopLen, u16 caSysIds[MAX_CASYS_NUM_IN_PMT],
                        u16 caPids[MAX_CASYS_NUM_IN_PMT])
{
    if (loop == nullptr || caSysIds == nullptr || caPids == nullptr) {
        log_printf("ERROR", "SIP", "[%s:%d]Input Error:pu8DesBuf[%p],pu16CASystemID[%p],pu16CAPID[%p]\r\n", __func__,
                   __LINE__, static_cast<const void *>(loop), static_cast<void *>(caSysIds),
                   static_cast<void *>(caPids));
        return 0;
    }
    SIPCaSys_st pairs[MAX_CASYS_NUM_IN_PMT];
    const u8 count = FindCA(loop, loopLen, pairs, MAX_CASYS_NUM_IN_PMT);
    for (u32 i = 0; i < std::min<u32>(count, MAX_CASYS_NUM_IN_PMT); ++i) {
        caSysIds[i] = pairs[i].u16CaSysID;
        caPids[i] = pairs[i].u16EcmPid;
    }
    return count;
}

u8 SIP_IsEmmExist(u16 emmPid, u16 caSysId, const CATInfo_st *cat)
{
    if (cat == nullptr) {
        log_printf("ERROR", "SIP", "[%s:%d]Input Error,pstCatTable[%p]\r\n", __func__, __LINE__,
                   static_cast<const void *>(cat));
        return 0;
    }
    const u32 n = std::min<u32>(cat->u16CaSysNum, SIP_CAT_ENTRY_MAX);
    for (u32 i = 0; i < n; ++i) {
        if (cat->arstCaSys[i].u16EmmPid == emmPid && cat->arstCaSys[i].u16CaSysID == caSysId) return 1;
    }
    return 0;
}

// ---------------------------------------------------------------- sizing

u32 SIP_GETPMTTableLen(const PMTInfo_st *pmt, u16 *length)
{
    if (pmt == nullptr || length == nullptr || pmt->u8EsNum > MAX_ES_NUM_IN_PMT) return SIP_ERR_PARAM;
    u32 len = 16u + pmt->u16ProgInfoLen;
    for (u32 i = 0; i < pmt->u8EsNum; ++i) len += PMT_ES_HEAD + pmt->arstEs[i].u16ESInfoLen;
    *length = static_cast<u16>(std::min<u32>(len, 0xFFFF));
    return 0;
}

u32 SIP_GETCATTableLen(const CATInfo_st *cat, u16 *length)
{
    if (cat == nullptr || length == nullptr || cat->u16CaSysNum > SIP_CAT_ENTRY_MAX) return SIP_ERR_PARAM;
    *length = static_cast<u16>(12u + 6u * cat->u16CaSysNum);
    return 0;
}

u32 SIP_GetSDTSectionInfo(const SDTInfo_st *sdt, u8 *sections, u16 *total)
{
    if (sdt == nullptr || sections == nullptr || total == nullptr || sdt->u16ServiceNum > SIP_SDT_SERVICE_MAX)
        return SIP_ERR_PARAM;
    if (sdt->u16ServiceNum == 0) {
        *sections = 0;
        return 0;
    }
    u32 n = 1, sum = SDT_FIXED, fill = 0;
    for (u32 i = 0; i < sdt->u16ServiceNum; ++i) {
        const SDTServiceInfo_st &svc = sdt->arstService[i];
        if (SDTServiceEmpty(svc)) continue;
        const u32 e = SDTEntrySize(svc);
        fill += SDT_SERVICE_HEAD + e;
        sum += SDT_SERVICE_HEAD + e;
        if (fill > SIP_PSI_SECTION_MAX - SDT_FIXED) {
            ++n;
            fill = SDT_SERVICE_HEAD + e;
            sum += SDT_FIXED;
        }
    }
    if (sum > 0xFFFF || n > 256) return SIP_ERR_RANGE;
    *sections = static_cast<u8>(n);
    *total = static_cast<u16>(sum);
    return 0;
}

u32 SIP_GetBATSectionInfo(const BATInfo_st *bat, u8 *sections, u16 *total)
{
    if (bat == nullptr || sections == nullptr || total == nullptr) return SIP_ERR_PARAM;
    if (bat->u16BouquetDescriptorLength > SIP_BAT_DESC_MAX || bat->u16TransportStreamNum > SIP_BAT_TS_MAX) {
        log_printf("ERROR", "SIP", "[%s:%d]Input param is wrong\r\n", __func__, __LINE__);
        return SIP_ERR_RANGE;
    }
    for (u32 i = 0; i < bat->u16TransportStreamNum; ++i) {
        if (bat->arstTS[i].u16DescriptorLength > SIP_BAT_DESC_MAX) {
            log_printf("ERROR", "SIP", "[%s:%d]Input param DescriptorsLen is wrong\r\n", __func__, __LINE__);
            return SIP_ERR_RANGE;
        }
    }
    // fill is the whole section so far, header, both loop lengths and CRC included.
    u32 fill = BAT_FIXED + bat->u16BouquetDescriptorLength;
    if (fill > SIP_PSI_SECTION_MAX) {
        log_printf("ERROR", "SIP", "[%s:%d]u16SectionBufLen[%u] out of range\r\n", __func__, __LINE__, fill);
        return SIP_ERR_RANGE;
    }
    u32 n = 0, sum = 0;
    for (u32 i = 0; i < bat->u16TransportStreamNum; ++i) {
        const u32 d = bat->arstTS[i].u16DescriptorLength;
        if (fill + NIT_TS_HEAD + d <= SIP_PSI_SECTION_MAX) {
            fill += NIT_TS_HEAD + d;
        } else {
            sum += fill;
            ++n;
            fill = BAT_FIXED + NIT_TS_HEAD + d;
        }
    }
    sum += fill;
    ++n;
    if (sum > 0xFFFF || n > 256) return SIP_ERR_RANGE;
    *sections = static_cast<u8>(n);
    *total = static_cast<u16>(sum);
    return 0;
}

u32 SIP_GetMGTSectionInfo(const MGTInfo_st *mgt, u16 *length)
{
    if (mgt == nullptr || length == nullptr) return SIP_ERR_ATSC_PARAM;
    u32 len = MGT_FIXED + mgt->u16DescriptorLength;
    const u32 tables = std::min<u32>(mgt->u16TablesDefined, SIP_MGT_TABLE_MAX);
    for (u32 i = 0; i < tables; ++i) len += MGT_TABLE_HEAD + mgt->arstTable[i].u16TableDescriptorLen;
    *length = static_cast<u16>(std::min<u32>(len, 0xFFFF));
    return 0;
}

u32 SIP_GetVCTSectionInfo(const VCTInfo_st *vct, u8 *sections, u16 *total)
{
    if (vct == nullptr || sections == nullptr || total == nullptr) return SIP_ERR_ATSC_PARAM;
    if (vct->u8ChannelsNum > SIP_VCT_CHANNEL_MAX) {
        log_printf("ERROR", "SIP", "[%s:%d] [SIP_GetVCTSectionInfo] ChannelsNum:%d out or range\n", __func__,
                   __LINE__, vct->u8ChannelsNum);
        return SIP_ERR_ATSC_RANGE;
    }
    if (vct->u8ChannelsNum == 0) {
        *sections = 0;
        *total = 0;
        return 0;
    }
    u32 n = 1, fill = VCT_FIXED, sum = 0;
    for (u32 i = 0; i < vct->u8ChannelsNum; ++i) {
        const u32 d = vct->arstChannel[i].u16DescriptorLength;
        if (fill + VCT_CHANNEL_HEAD + d <= SIP_PSI_SECTION_MAX) {
            fill += VCT_CHANNEL_HEAD + d;
        } else {
            ++n;
            sum += fill;
            fill = VCT_FIXED + VCT_CHANNEL_HEAD + d;
        }
    }
    if (fill + vct->u16AddDescriptorLen <= SIP_PSI_SECTION_MAX) {
        fill += vct->u16AddDescriptorLen;
    } else {
        ++n;
        sum += fill;
        fill = VCT_FIXED + vct->u16AddDescriptorLen;
    }
    sum += fill;
    if (sum > 0xFFFF) return SIP_ERR_ATSC_RANGE;
    *sections = static_cast<u8>(n);
    *total = static_cast<u16>(sum);
    return 0;
}
