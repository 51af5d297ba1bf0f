// Section builders. Each builder tests the whole record against its
// capacities and the buffer first, then writes every byte of its sections
// once, straight into the caller's buffer, CRC_32 last.
#include "board/param.h"
#include "core/log.h"
#include "section/sitable.h"
#include "section/sitable_bytes.h"

#include <cstring>

using namespace sipb;

namespace {

// section_length of a section of total bytes, written into bytes 1-2 with
// the high nibble given; then the CRC over everything before it.
void CloseSection(u8 *sec, u32 total, u8 high)
{
    // section_length counts what follows its own two bytes, CRC included. A 1024-byte section
    // gives 1021 (0x3FD), which with PSI_HIGH goes out as 0xB3 0xFD.
    const u32 sl = total - HEAD_LEN;
    sec[SECTION_LENGTH] = static_cast<u8>(high | (sl >> 8 & 0x0F));
    sec[SECTION_LENGTH + 1] = static_cast<u8>(sl);
    // The CRC covers the length bytes as well, so this must be the last write to the section; a
    // byte changed afterwards makes receivers drop it.
    Wr32(sec + total - CRC_LEN, Common_CRCCalculate(sec, total - CRC_LEN, 0));
}

constexpr u8 PSI_HIGH = 0xB0;  // section_syntax_indicator 1, '0', reserved 11
constexpr u8 SI_HIGH = 0xF0;   // section_syntax_indicator 1, reserved_future_use 1, reserved 11

// Fills the header fields shared by the tables in long syntax but leaves bytes 1-2 alone: the
// length is known only once the body is written, so a CloseSection call has to follow.
void LongHeader(u8 *sec, u8 tableId, u16 ext, u8 version, u8 number, u8 last)
{
    sec[TABLE_ID] = tableId;
    Wr16(sec + TABLE_ID_EXT, ext);
    sec[VERSION] = VersionByte(version);
    sec[SECTION_NUMBER] = number;
    sec[LAST_SECTION_NUMBER] = last;
}

// Logs a finished section as hex. The level test comes first, so normal running does not pay for
// formatting up to 1024 bytes.
void DumpSection(const char *fn, const u8 *buf, u16 len)
{
    if (!SipInfoOn()) return;
    log_printf("INFO", "SIP", "%s[%d]:\r\n", fn, len);
    log_printfArray("INFO", "SIP", buf, len);
}

// The CAT descriptor of entry i goes out unless an earlier one has its CA system.
bool CatEntryWritten(const CATInfo_st &cat, u32 i, bool sameSystemAllowed)
{
    // With repeated systems allowed each entry goes out, for instance two EMM PIDs of one CA
    // system.
    if (sameSystemAllowed) return true;
    for (u32 j = 0; j < i; ++j) {
        // Comparing with all earlier entries, written or not, is enough: the first entry of a
        // system is always written. Systems A, B, A, A give A, B.
        if (cat.arstCaSys[j].u16CaSysID == cat.arstCaSys[i].u16CaSysID) return false;
    }
    return true;
}

// Shared body of the two SDT builders, which differ only in table_id. It checks the record, asks
// the sizing function for the section count and total, then spreads the services over that many
// sections. The split rule in the loop must stay equal to the one used for sizing, or
// last_section_number and the buffer test no longer match what is written.
u32 BuildSDT(const char *fn, u8 tableId, const SDTInfo_st *sdt, u16 bufLen, u8 *buf, u16 *outLen)
{
    if (sdt == nullptr || buf == nullptr || outLen == nullptr) {
        log_printf("ERROR", "SIP", "[%s:%d]Input Error,pstSdtTable[%p],pu8SectionBuf[%p],pu8SectionBuf[%p]\r\n", fn,
                   __LINE__, static_cast<const void *>(sdt), static_cast<void *>(buf), static_cast<void *>(outLen));
        return SIP_ERR_PARAM;
    }
    *outLen = 0;
    // A count above the array's capacity becomes 0, so neither loop of this function can index
    // past arstService.
    const u32 count = sdt->u16ServiceNum <= SIP_SDT_SERVICE_MAX ? sdt->u16ServiceNum : 0;
    for (u32 i = 0; i < count; ++i) {
        const SDTServiceInfo_st &svc = sdt->arstService[i];
        // Bounds the copy out of the 32-byte name field. Two names of 32 bytes give a descriptor
        // length of 67, well within its single byte.
        if (svc.u8ProviderNameLength > SIP_SDT_NAME_MAX) {
            log_printf("ERROR", "SIP", "[%s:%d]u8ProviderNameLength:%d out of range\r\n", fn, __LINE__,
                       svc.u8ProviderNameLength);
            return SIP_ERR_RANGE;
        }
        if (svc.u8ServiceNameLength > SIP_SDT_NAME_MAX) {
            log_printf("ERROR", "SIP", "[%s:%d]u8ServiceNameLength:%d out of range\r\n", fn, __LINE__,
                       svc.u8ServiceNameLength);
            return SIP_ERR_RANGE;
        }
        // The field holds 256 bytes, named service or not.
        if (svc.u16OtherInfoLen > SIP_SDT_OTHER_MAX) {
            log_printf("ERROR", "SIP", "[%s:%d]u16OtherInfoLen:%d out of range\r\n", fn, __LINE__,
                       svc.u16OtherInfoLen);
            return SIP_ERR_RANGE;
        }
    }
    u8 n = 0;
    u16 total = 0;
    // The number of sections is needed before the first byte is written, as every section carries
    // the last section's number.
    const u32 rc = SIP_GetSDTSectionInfo(sdt, &n, &total);
    if (rc != 0 || total > bufLen) {
        log_printf("ERROR", "SIP", "[%s:%d]u16BufLen[%u],u16SdtTableLen[%u],enErrCode[%u]\r\n", fn, __LINE__, bufLen,
                   total, rc);
        return SIP_ERR_PARAM;
    }
    // A record that yields no section is an error here, with *outLen left at 0.
    if (n == 0) return SIP_ERR_PARAM;
    u32 out = 0;
    // Runs on across the sections: the service that did not fit one section is the first tried in
    // the next.
    u32 next = 0;
    for (u32 i = 0; i < n; ++i) {
        u8 *sec = buf + out;
        LongHeader(sec, tableId, sdt->u16TransportStreamId, sdt->u8VersionNum, static_cast<u8>(i),
                   static_cast<u8>(n - 1));
        Wr16(sec + SDT_ONID, sdt->u16OriginalNetworkId);
        sec[SDT_RESERVED] = 0xFF;
        u32 pos = SDT_LOOP;
        for (; next < count; ++next) {
            const SDTServiceInfo_st &svc = sdt->arstService[next];
            // An empty service takes no bytes and is passed over without closing the section.
            if (SDTServiceEmpty(svc)) continue;
            // e serves as descriptors_loop_length and as the step to the next service, so it must
            // equal exactly the bytes written below: the service descriptor, if there is one, plus
            // the other descriptors.
            const u32 e = SDTEntrySize(svc);
            // Room for the CRC is kept while filling. The largest service takes 5 + 69 + 256 = 330
            // bytes, so after the 11-byte head three of them end at 1001 and a fourth opens a new
            // section. Even the largest fits an empty section, so each section makes progress.
            if (pos + SDT_SERVICE_HEAD + e + CRC_LEN > SIP_PSI_SECTION_MAX) break;
            u8 *p = sec + pos;
            Wr16(p, svc.u16ServiceId);
            // The upper six bits are reserved and sent as ones; the two EIT flags are masked so
            // that a stray value cannot spill into them.
            p[2] = static_cast<u8>(0xFC | (svc.u8EITScheduleFlag & 1) << 1 | (svc.u8EITPresentFollowingFlag & 1));
            // Running status takes the top three bits, free_CA_mode the next one, and the loop
            // length the low four plus the next byte. Status 4, scrambled, with 325 bytes (0x145)
            // gives 0x91 0x45.
            p[3] = static_cast<u8>(svc.u8RunningStatus << 5 | (svc.u8FreeCAMode & 1) << 4 | (e >> 8 & 0x0F));
            p[4] = static_cast<u8>(e);
            p += SDT_SERVICE_HEAD;
            // Without either name no service descriptor is written, and the service type, which
            // travels only inside it, is not sent. The 3 added to the length below stands for the
            // type and the two name length bytes: names of 4 and 6 bytes give 13.
            if (svc.u8ProviderNameLength != 0 || svc.u8ServiceNameLength != 0) {
                *p++ = SERVICE_DESC_TAG;
                *p++ = static_cast<u8>(svc.u8ProviderNameLength + svc.u8ServiceNameLength + 3);
                *p++ = svc.u8ServiceType;
                *p++ = svc.u8ProviderNameLength;
                std::memcpy(p, svc.s8ProviderName, svc.u8ProviderNameLength);
                p += svc.u8ProviderNameLength;
                *p++ = svc.u8ServiceNameLength;
                std::memcpy(p, svc.s8ServiceName, svc.u8ServiceNameLength);
                p += svc.u8ServiceNameLength;
            }
            // The remaining descriptors follow raw, with their own tags and lengths; nothing here
            // parses them.
            std::memcpy(p, svc.aru8OtherInfo, svc.u16OtherInfoLen);
            pos += SDT_SERVICE_HEAD + e;
        }
        const u32 secLen = pos + CRC_LEN;
        CloseSection(sec, secLen, SI_HIGH);
        // Sections lie back to back, so the next one starts right behind this CRC.
        out += secLen;
    }
    *outLen = static_cast<u16>(out);
    return 0;
}

}  // namespace

// Builds the PAT as a single section, numbered 0 of 0. Its size follows directly from the program
// count, so no sizing function is involved.
u32 SIP_ConstructPAT(const PATInfo_st *pat, u16 bufLen, u8 *buf, u16 *outLen)
{
    if (pat == nullptr || buf == nullptr || outLen == nullptr) {
        log_printf("ERROR", "SIP", "[%s:%d]Input Error,pstPatTable[%p],pu8SectionBuf[%p],pu8SectionBuf[%p]\r\n",
                   __func__, __LINE__, static_cast<const void *>(pat), static_cast<void *>(buf),
                   static_cast<void *>(outLen));
        return SIP_ERR_PARAM;
    }
    *outLen = 0;
    if (pat->u16ProgramNum > SIP_PAT_PROGRAM_MAX) {
        log_printf("ERROR", "SIP", "[%s:%d]ProgramCount:%d out of range\r\n", __func__, __LINE__, pat->u16ProgramNum);
        return SIP_ERR_RANGE;
    }
    // PAT_FIXED covers everything after the length field except the programs, CRC included. The
    // full 200 programs give 9 + 800 = 809, a section of 812 bytes, so the capacity test above
    // also keeps it under 1024.
    const u32 sl = PAT_FIXED + PAT_ENTRY * pat->u16ProgramNum;
    if (bufLen < sl + HEAD_LEN) {
        log_printf("ERROR", "SIP", "[%s:%d]u16BufLen[%u],u16SectionLength[%u],error\r\n", __func__, __LINE__, bufLen,
                   sl);
        return SIP_ERR_RANGE;
    }
    LongHeader(buf, 0x00, pat->u16TransportStreamId, pat->u8VersionNum, 0, 0);
    u8 *p = buf + PAT_LOOP;
    for (u32 i = 0; i < pat->u16ProgramNum; ++i, p += PAT_ENTRY) {
        Wr16(p, pat->arstProgram[i].u16ProgramNumber);
        // Program number 0 needs no special case: its PID, the network PID, stands in the same
        // place as a PMT PID.
        WrPid(p + 2, pat->arstProgram[i].u16PMTPID);
    }
    CloseSection(buf, sl + HEAD_LEN, PSI_HIGH);
    *outLen = static_cast<u16>(sl + HEAD_LEN);
    return 0;
}

// Builds the PMT as one section from raw descriptor loops. The CA pairs kept in the record are not
// consulted: CA descriptors go out only as they stand in the program and ES info bytes.
u32 SIP_ConstructPMT(const PMTInfo_st *pmt, u16 bufLen, u8 *buf, u16 *outLen)
{
    if (pmt == nullptr || buf == nullptr || outLen == nullptr) {
        log_printf("ERROR", "SIP", "[%s:%d]Input Error,pstPmtTable[%p],pu8SectionBuf[%p],pu8SectionBuf[%p]\r\n",
                   __func__, __LINE__, static_cast<const void *>(pmt), static_cast<void *>(buf),
                   static_cast<void *>(outLen));
        return SIP_ERR_PARAM;
    }
    *outLen = 0;
    u16 len = 0;
    const u32 rc = SIP_GETPMTTableLen(pmt, &len);
    // A buffer that is too short reports SIP_ERR_PARAM, whereas a record beyond its capacities
    // reports SIP_ERR_RANGE further down.
    if (rc != 0 || len > bufLen) {
        log_printf("ERROR", "SIP", "[%s:%d]u16BufLen[%u],u16PmtTableLen[%u],enErrCode[%u]\r\n", __func__, __LINE__,
                   bufLen, len, rc);
        return SIP_ERR_PARAM;
    }
    // Protects the copy out of aru8ProgInfo. The limit on the whole section is tighter: with 12
    // bytes ahead of the loop and 4 of CRC, at most 1008 bytes of program info can go out, and
    // then without any ES.
    if (pmt->u16ProgInfoLen > SIP_PROGRAM_INFO_MAX) {
        log_printf("ERROR", "SIP", "[%s:%d]ProgramInfoLength:%d out of range\r\n", __func__, __LINE__,
                   pmt->u16ProgInfoLen);
        return SIP_ERR_RANGE;
    }
    // All streams are checked before the first write, so an oversized loop late in the list cannot
    // leave a half-built section behind.
    for (u32 i = 0; i < pmt->u8EsNum; ++i) {
        if (pmt->arstEs[i].u16ESInfoLen > SIP_ES_INFO_MAX) {
            log_printf("ERROR", "SIP", "[%s:%d]u16ESLength:%d out of range\r\n", __func__, __LINE__,
                       pmt->arstEs[i].u16ESInfoLen);
            return SIP_ERR_RANGE;
        }
    }
    // One section only: past 1024 bytes section_length leaves what PSI allows.
    if (len > SIP_PSI_SECTION_MAX) {
        log_printf("ERROR", "SIP", "[%s:%d]u16PmtTableLen[%u] out of range\r\n", __func__, __LINE__, len);
        return SIP_ERR_RANGE;
    }
    LongHeader(buf, 0x02, pmt->u16ServiceId, pmt->u8VersionNum, 0, 0);
    WrPid(buf + PMT_PCR_PID, pmt->u16PCRPID);
    WrLen12(buf + PMT_PROG_INFO_LEN, pmt->u16ProgInfoLen);
    std::memcpy(buf + PMT_PROG_INFO, pmt->aru8ProgInfo, pmt->u16ProgInfoLen);
    u8 *p = buf + PMT_PROG_INFO + pmt->u16ProgInfoLen;
    for (u32 i = 0; i < pmt->u8EsNum; ++i) {
        const PMTESInfo_st &es = pmt->arstEs[i];
        p[0] = es.u8Type;
        WrPid(p + 1, es.u16Pid);
        WrLen12(p + 3, es.u16ESInfoLen);
        std::memcpy(p + PMT_ES_HEAD, es.aru8ESInfo, es.u16ESInfoLen);
        // Each stream takes its 5-byte head plus its info, so 6 bytes of descriptors move p on by
        // 11.
        p += PMT_ES_HEAD + es.u16ESInfoLen;
    }
    // The CRC position comes from the sizing function's len, not from p. Any field added to the
    // loop above has to be added to SIP_GETPMTTableLen too.
    CloseSection(buf, len, PSI_HIGH);
    *outLen = len;
    DumpSection(__func__, buf, len);
    return 0;
}

// Builds the CAT as one section in two passes over the entries, the first adding up the real
// length and the second writing. Both ask CatEntryWritten, so they agree on which entries are left
// out.
u32 SIP_ConstructCAT(const CATInfo_st *cat, u16 bufLen, u8 *buf, u16 *outLen)
{
    if (cat == nullptr || buf == nullptr || outLen == nullptr) {
        log_printf("ERROR", "SIP", "[%s:%d]Input Error,pstCatTable[%p],pu8SectionBuf[%p],pu8SectionBuf[%p]\r\n",
                   __func__, __LINE__, static_cast<const void *>(cat), static_cast<void *>(buf),
                   static_cast<void *>(outLen));
        return SIP_ERR_PARAM;
    }
    *outLen = 0;
    u16 nominal = 0;
    const u32 rc = SIP_GETCATTableLen(cat, &nominal);
    if (rc != 0 || nominal > bufLen) {
        log_printf("ERROR", "SIP", "[%s:%d]u16BufLen[%u],u16CatTableLen[%u],enErrCode[%u]\r\n", __func__, __LINE__,
                   bufLen, nominal, rc);
        return SIP_ERR_PARAM;
    }
    // Read once for both passes: a setting changed between them would otherwise make the length
    // disagree with the entries written.
    const bool sameSystem = GetCatSameSystemIdEn() != 0;
    // The private data goes out too: the real length, not the nominal one, must fit.
    u32 len = LONG_HEADER + CRC_LEN;
    for (u32 i = 0; i < cat->u16CaSysNum; ++i) {
        const u8 d = cat->arstCaSys[i].u8DesLength;
        // The length counts the CA system and PID, 4 bytes, so 4 means no private data. A smaller
        // value would turn the copy size below into a huge unsigned number. Entries that will be
        // left out are tested as well, so one bad length fails the whole table.
        if (d < CA_DESC_FIXED || d > CA_DESC_LEN_MAX) {
            log_printf("ERROR", "SIP", "[%s:%d]u8DesLength[%u] of entry[%u] out of range\r\n", __func__, __LINE__, d, i);
            return SIP_ERR_PARAM;
        }
        // The 2 is the descriptor's tag and length bytes, which its length field does not count.
        if (CatEntryWritten(*cat, i, sameSystem)) len += 2u + d;
    }
    if (len > bufLen) {
        log_printf("ERROR", "SIP", "[%s:%d]u16BufLen[%u],u16CatTableLen[%u],enErrCode[%u]\r\n", __func__, __LINE__,
                   bufLen, len, 0u);
        return SIP_ERR_PARAM;
    }
    if (len > SIP_PSI_SECTION_MAX) {
        log_printf("ERROR", "SIP", "[%s:%d]u16CatTableLen[%u] out of range\r\n", __func__, __LINE__, len);
        return SIP_ERR_RANGE;
    }
    // The CAT has no table_id_extension of its own; those 16 bits are reserved and sent as ones.
    LongHeader(buf, 0x01, 0xFFFF, cat->u8VersionNum, 0, 0);
    u8 *p = buf + CAT_LOOP;
    for (u32 i = 0; i < cat->u16CaSysNum; ++i) {
        if (!CatEntryWritten(*cat, i, sameSystem)) continue;
        const CATEntry_st &c = cat->arstCaSys[i];
        p[0] = CA_DESC_TAG;
        p[1] = c.u8DesLength;
        Wr16(p + 2, c.u16CaSysID);
        WrPid(p + 4, c.u16EmmPid);
        std::memcpy(p + 2 + CA_DESC_FIXED, c.aru8PrivateData, c.u8DesLength - CA_DESC_FIXED);
        p += 2u + c.u8DesLength;
    }
    CloseSection(buf, len, PSI_HIGH);
    *outLen = static_cast<u16>(len);
    DumpSection(__func__, buf, *outLen);
    return 0;
}

u32 SIP_ConstructSDT(const SDTInfo_st *sdt, u16 bufLen, u8 *buf, u16 *outLen)
{
    // 0x42 is the table_id of the SDT for the transport stream that carries it.
    return BuildSDT(__func__, 0x42, sdt, bufLen, buf, outLen);
}

u32 SIP_ConstructOtherSDT(const SDTInfo_st *sdt, u16 bufLen, u8 *buf, u16 *outLen)
{
    // 0x46 is the table_id of the SDT describing another transport stream.
    return BuildSDT(__func__, 0x46, sdt, bufLen, buf, outLen);
}

// Builds the BAT in as many sections as the sizing function reports. The layout is that of the
// NIT, hence the NIT_ offsets, with the bouquet_id in place of the network_id.
u32 SIP_ConstructBAT(const BATInfo_st *bat, u16 bufLen, u8 *buf, u16 *outLen)
{
    if (bat == nullptr || buf == nullptr || outLen == nullptr) {
        log_printf("ERROR", "SIP", "[%s:%d]Input Error,pstBATTable[%p],pu8SectionBuf[%p],pu8SectionBuf[%p]\r\n",
                   __func__, __LINE__, static_cast<const void *>(bat), static_cast<void *>(buf),
                   static_cast<void *>(outLen));
        return SIP_ERR_PARAM;
    }
    *outLen = 0;
    u8 n = 0;
    u16 total = 0;
    if (SIP_GetBATSectionInfo(bat, &n, &total) != 0) {
        log_printf("ERROR", "SIP", "[%s:%d]SIP_GetBATSectionInfo error\r\n", __func__, __LINE__);
        return SIP_ERR_PARAM;
    }
    // A short buffer and an empty result both fail here without a log line.
    if (n == 0 || total > bufLen) return SIP_ERR_PARAM;
    u32 out = 0;
    u32 next = 0;
    for (u32 i = 0; i < n; ++i) {
        u8 *sec = buf + out;
        LongHeader(sec, 0x4A, bat->u16BouquetId, bat->u8VersionNum, static_cast<u8>(i), static_cast<u8>(n - 1));
        // The bouquet descriptors go out once, in the first section; later sections carry a loop
        // length of 0 and use the room for transport streams.
        const u32 dl = i == 0 ? bat->u16BouquetDescriptorLength : 0;
        WrLen12(sec + NIT_DESC_LEN, dl);
        std::memcpy(sec + NIT_DESC, bat->aru8BouquetDescriptor, dl);
        const u32 loopLenPos = NIT_DESC + dl;
        u32 pos = loopLenPos + 2;
        for (; next < bat->u16TransportStreamNum; ++next) {
            const NITTSInfo_st &t = bat->arstTS[next];
            const u32 d = t.u16DescriptorLength;
            // The entry is tested whole, CRC included, since a transport stream's descriptors are
            // not split between sections.
            if (pos + NIT_TS_HEAD + d + CRC_LEN > SIP_PSI_SECTION_MAX) break;
            u8 *p = sec + pos;
            Wr16(p, t.u16TransportStreamId);
            Wr16(p + 2, t.u16OriginalNetworkId);
            WrLen12(p + 4, d);
            std::memcpy(p + NIT_TS_HEAD, t.aru8Descriptor, d);
            pos += NIT_TS_HEAD + d;
        }
        // Written only now, when the loop's end is known; the 2 is the length field itself. With
        // 100 bouquet bytes the field lies at 110 and the loop starts at 112; two streams of 20
        // descriptor bytes end it at 164, giving 52.
        WrLen12(sec + loopLenPos, pos - loopLenPos - 2);
        const u32 secLen = pos + CRC_LEN;
        CloseSection(sec, secLen, SI_HIGH);
        out += secLen;
    }
    *outLen = static_cast<u16>(out);
    return 0;
}

// Builds a TOT with at most one local time offset entry. The record's section length rules the
// size, and what the fields do not fill is padded up to the CRC.
u32 SIP_ConstructTOT(const TOTInfo_st *tot, u16 bufLen, u8 *buf, u16 *outLen)
{
    if (tot == nullptr || buf == nullptr || outLen == nullptr) {
        log_printf("ERROR", "SIP", "[%s:%d] [SIP_ConstructTOT] NULL Pointer\n", __func__, __LINE__);
        return SIP_ERR_PARAM;
    }
    const u32 sl = tot->u8SectionLength;
    *outLen = static_cast<u16>(sl + HEAD_LEN);
    // An entry is 13 bytes: country 3, region and polarity 1, offset 2, time of change 5, next
    // offset 2. A shorter descriptor length means the entry fields of the record are not used.
    const bool entry = tot->u8DescriptorLength >= TOT_ENTRY_LEN;
    // The fixed part (and the entry) must lie before the CRC, which sits at sl - 1.
    const u32 need = (entry ? TOT_ENTRY + TOT_ENTRY_LEN : TOT_HEAD_END) + CRC_LEN;
    if (bufLen < sl + HEAD_LEN || sl + HEAD_LEN < need) {
        log_printf("ERROR", "SIP", "[%s:%d] [SIP_ConstructTDT] u16BufLen:%d u16SectionLength:%d error\n", __func__,
                   __LINE__, bufLen, sl);
        return SIP_ERR_PARAM;
    }
    buf[TABLE_ID] = 0x73;
    // section_syntax_indicator is 0, so no version or section numbers follow, yet unlike the TDT a
    // TOT ends in a CRC. The record keeps its length in one byte, so the upper length bits stay 0.
    buf[SECTION_LENGTH] = 0x70;
    buf[SECTION_LENGTH + 1] = static_cast<u8>(sl);
    std::memcpy(buf + TOT_UTC, tot->aru8UTCTime, sizeof tot->aru8UTCTime);
    // Four reserved ones and a loop length of 15: the descriptor's tag and length bytes and one
    // 13-byte entry.
    buf[TOT_LOOP_LEN] = 0xF0;
    buf[TOT_LOOP_LEN + 1] = 0x0F;
    buf[TOT_DESC_TAG] = tot->u8DescriptorTag;
    buf[TOT_DESC_LEN] = tot->u8DescriptorLength;
    u32 pos = TOT_ENTRY;
    if (entry) {
        u8 *e = buf + TOT_ENTRY;
        Wr24(e, tot->u32CountryCode);
        // Region in the upper six bits, then a reserved one, then the polarity. Region 2 with
        // polarity 0 gives 0x0A.
        e[3] = static_cast<u8>(tot->u8CountryRegID << 2 | 0x02 | (tot->u8LocalTimeOffsetPol & 1));
        Wr16(e + 4, tot->u16LocalTimeOffset);
        std::memcpy(e + 6, tot->aru8TimeOfChange, sizeof tot->aru8TimeOfChange);
        Wr16(e + 11, tot->u16NextTimeOffset);
        pos += TOT_ENTRY_LEN;
    }
    const u32 crcPos = sl + HEAD_LEN - CRC_LEN;
    // The CRC covers these bytes, and without the fill the buffer's old content would go out. A
    // length of 26 puts the CRC at 25, right behind the entry; a length of 30 leaves 4 bytes to
    // fill.
    if (pos < crcPos) std::memset(buf + pos, 0xFF, crcPos - pos);
    Wr32(buf + crcPos, Common_CRCCalculate(buf, crcPos, 0));
    return 0;
}

// Builds the 8-byte TDT: table_id, length and UTC_time. It carries no CRC, so neither LongHeader
// nor CloseSection applies.
u32 SIP_ConstructTDT(const TDTInfo_st *tdt, u16 bufLen, u8 *buf, u16 *outLen)
{
    if (tdt == nullptr || buf == nullptr || outLen == nullptr) {
        log_printf("ERROR", "SIP", "[%s:%d] [SIP_ConstructTDT] NULL Pointer\n", __func__, __LINE__);
        return SIP_ERR_PARAM;
    }
    *outLen = 0;
    const u32 len = tdt->u8SectionLength;
    // A TDT body is its UTC_time and nothing else: the image holds no more.
    if (len != sizeof tdt->aru8UTCTime || bufLen < len + HEAD_LEN) {
        log_printf("ERROR", "SIP", "[%s:%d] [SIP_ConstructTDT] u16BufLen:%d u16SectionLength:%d error\n", __func__,
                   __LINE__, bufLen, len);
        return SIP_ERR_PARAM;
    }
    buf[TABLE_ID] = 0x70;
    buf[SECTION_LENGTH] = 0x70;  // section_syntax_indicator 0, reserved_future_use 1, reserved 11
    buf[SECTION_LENGTH + 1] = static_cast<u8>(len);
    std::memcpy(buf + TDT_UTC, tdt->aru8UTCTime, len);
    *outLen = static_cast<u16>(len + HEAD_LEN);
    return 0;
}

// Builds the ATSC MGT as one section: the table entries first, then the table's own descriptors
// behind the last of them. Errors use the ATSC codes, not the DVB ones.
u32 SIP_ConstructMGT(const MGTInfo_st *mgt, u16 bufLen, u8 *buf, u16 *outLen)
{
    if (mgt == nullptr || buf == nullptr || outLen == nullptr) return SIP_ERR_ATSC_PARAM;
    *outLen = 0;
    if (mgt->u16TablesDefined > SIP_MGT_TABLE_MAX) {
        log_printf("ERROR", "SIP", "[%s:%d] [SIP_ConstructMGT] TablesDefined:%d out or range\n", __func__, __LINE__,
                   mgt->u16TablesDefined);
        return SIP_ERR_ATSC_RANGE;
    }
    if (mgt->u16DescriptorLength > SIP_MGT_DESC_MAX) {
        log_printf("ERROR", "SIP", "[%s:%d] [SIP_ConstructMGT] DescriptorLength:%d out or range\n", __func__, __LINE__,
                   mgt->u16DescriptorLength);
        return SIP_ERR_ATSC_RANGE;
    }
    // Checked ahead of the sizing call, so that it adds up only lengths the record can hold.
    for (u32 i = 0; i < mgt->u16TablesDefined; ++i) {
        if (mgt->arstTable[i].u16TableDescriptorLen > SIP_MGT_TABLE_DESC_MAX) {
            log_printf("ERROR", "SIP", "[%s:%d] [SIP_ConstructMGT] TableDescriptorLen:%d out or range\n", __func__,
                       __LINE__, mgt->arstTable[i].u16TableDescriptorLen);
            return SIP_ERR_ATSC_RANGE;
        }
    }
    u16 len = 0;
    if (const u32 rc = SIP_GetMGTSectionInfo(mgt, &len); rc != 0) {
        log_printf("ERROR", "SIP", "[%s:%d] [SIP_ConstructMGT] SIP_GetMGTSectionInfo fail[0x%x]\n", __func__, __LINE__,
                   rc);
        return rc;
    }
    // One section only: past 4096 bytes section_length would wrap.
    if (len > SIP_ATSC_SECTION_MAX || bufLen < len) {
        log_printf("ERROR", "SIP", "[%s:%d] [SIP_ConstructMGT] BufLen[%d] not enough, need[%d]\n", __func__, __LINE__,
                   bufLen, len);
        return SIP_ERR_ATSC_RANGE;
    }
    LongHeader(buf, 0xC7, 0x0000, mgt->u8VersionNum, 0, 0);
    buf[MGT_PROTOCOL] = mgt->u8ProtocolVersion;
    Wr16(buf + MGT_TABLES_DEFINED, mgt->u16TablesDefined);
    u8 *p = buf + MGT_LOOP;
    for (u32 i = 0; i < mgt->u16TablesDefined; ++i) {
        const MGTTableInfo_st &t = mgt->arstTable[i];
        Wr16(p, t.u16TableType);
        WrPid(p + 2, t.u16TableTypePID);
        // Three reserved ones above a five-bit version: version 7 gives 0xE7.
        p[4] = static_cast<u8>(0xE0 | (t.u8TableTypeVersion & 0x1F));
        Wr32(p + 5, t.u32NumberBytes);
        WrLen12(p + 9, t.u16TableDescriptorLen);
        std::memcpy(p + MGT_TABLE_HEAD, t.aru8TableDescriptor, t.u16TableDescriptorLen);
        p += MGT_TABLE_HEAD + t.u16TableDescriptorLen;
    }
    // p now stands just behind the last table entry, where the length of the MGT's own descriptors
    // belongs.
    WrLen12(p, mgt->u16DescriptorLength);
    std::memcpy(p + 2, mgt->aru8Descriptor, mgt->u16DescriptorLength);
    // At the 4096-byte limit the length is 4093 (0xFFD), which still fits its 12 bits.
    CloseSection(buf, len, SI_HIGH);
    *outLen = len;
    return 0;
}

// Builds a terrestrial or cable VCT, chosen by tableId, over as many sections as the sizing
// function reports. The two kinds share one channel layout and differ only in two flag bits.
u32 SIP_ConstructVCT(const VCTInfo_st *vct, u8 tableId, u16 bufLen, u8 *buf, u16 *outLen)
{
    if (vct == nullptr || buf == nullptr || outLen == nullptr) return SIP_ERR_ATSC_PARAM;
    *outLen = 0;
    if (tableId != SIP_TVCT_TABLE_ID && tableId != SIP_CVCT_TABLE_ID) return SIP_ERR_ATSC_PARAM;
    if (vct->u16AddDescriptorLen > SIP_VCT_ADD_DESC_MAX || vct->u8ChannelsNum > SIP_VCT_CHANNEL_MAX) {
        log_printf("ERROR", "SIP", "[%s:%d] [SIP_ConstructVCT] AddDescriptorLen[%d] or ChannelsNum[%d] out of range\n",
                   __func__, __LINE__, vct->u16AddDescriptorLen, vct->u8ChannelsNum);
        return SIP_ERR_ATSC_RANGE;
    }
    for (u32 i = 0; i < vct->u8ChannelsNum; ++i) {
        if (vct->arstChannel[i].u16DescriptorLength > SIP_VCT_DESC_MAX) {
            log_printf("ERROR", "SIP", "[%s:%d] [SIP_ConstructVCT] DescriptorLength[%d] out of range\n", __func__,
                       __LINE__, vct->arstChannel[i].u16DescriptorLength);
            return SIP_ERR_ATSC_RANGE;
        }
    }
    u8 n = 0;
    u16 total = 0;
    if (const u32 rc = SIP_GetVCTSectionInfo(vct, &n, &total); rc != 0) {
        log_printf("ERROR", "SIP", "[%s:%d] [SIP_ConstructVCT] SIP_GetVCTSectionInfo fail[0x%x]\n", __func__, __LINE__,
                   rc);
        return rc;
    }
    // Nothing to send counts as success with *outLen 0, unlike the SDT and BAT builders, so a
    // caller has to look at the length too.
    if (n == 0 || total == 0) return 0;
    if (bufLen < total) {
        log_printf("ERROR", "SIP", "[%s:%d] [SIP_ConstructVCT] BufLen[%d] not enough, need[%d]\n", __func__, __LINE__,
                   bufLen, total);
        return SIP_ERR_ATSC_RANGE;
    }
    const bool cable = tableId == SIP_CVCT_TABLE_ID;
    u32 out = 0;
    u32 next = 0;
    for (u32 i = 0; i < n; ++i) {
        u8 *sec = buf + out;
        LongHeader(sec, tableId, vct->u16TransportStreamId, vct->u8VersionNum, static_cast<u8>(i),
                   static_cast<u8>(n - 1));
        sec[VCT_PROTOCOL] = vct->u8ProtocolVersion;
        u32 pos = VCT_LOOP;
        u8 inSection = 0;
        for (; next < vct->u8ChannelsNum; ++next) {
            const VCTChannelInfo_st &c = vct->arstChannel[next];
            const u32 d = c.u16DescriptorLength;
            // The 2 keeps room for the additional descriptors' length, which every section carries
            // even when it is 0. Channels without descriptors take 32 bytes each, so 31 fit
            // between the 10-byte head and the closing 6 bytes.
            if (pos + VCT_CHANNEL_HEAD + d + 2 + CRC_LEN > SIP_PSI_SECTION_MAX) break;
            u8 *e = sec + pos;
            std::memcpy(e + VCH_SHORT_NAME, c.aru16ShortName, sizeof c.aru16ShortName);
            // Major and minor numbers are 10 bits each, packed behind four reserved ones into
            // three bytes. Channel 12-3 gives 0xF0 0x30 0x03.
            e[VCH_MAJOR] = static_cast<u8>(0xF0 | (c.u16MajorChannelNumber >> 6 & 0x0F));
            e[VCH_MINOR] = static_cast<u8>((c.u16MajorChannelNumber & 0x3F) << 2 | (c.u16MinorChannelNumber >> 8 & 0x03));
            e[VCH_MINOR_LOW] = static_cast<u8>(c.u16MinorChannelNumber);
            e[VCH_MODULATION] = c.u8ModulationMode;
            Wr32(e + VCH_FREQUENCY, c.u32CarrierFrequency);
            Wr16(e + VCH_TSID, c.u16ChannelTSID);
            Wr16(e + VCH_PROGRAM, c.u16ProgramNumber);
            // The bits common to both kinds: ETM location on top, then access_controlled, hidden,
            // and hide_guide in bit 1 above a reserved one. Bits 3 and 2 are left at 0 for the
            // next step.
            const u8 common = static_cast<u8>((c.u8ETMLocation & 3) << 6 | (c.u8AccessControlled & 1) << 5 |
                                              (c.u8Hidden & 1) << 4 | (c.u8HideGuide & 1) << 1 | 1);
            // Cable puts path_select and out_of_band into bits 3 and 2; in a terrestrial table
            // these are reserved and sent as ones.
            e[VCH_FLAGS] = cable ? static_cast<u8>(common | (c.u8PathSelect & 1) << 3 | (c.u8OutOfBand & 1) << 2)
                                 : static_cast<u8>(common | 0x0C);
            e[VCH_SERVICE_TYPE] = static_cast<u8>(0xC0 | (c.u8ServiceType & 0x3F));
            Wr16(e + VCH_SOURCE_ID, c.u16SourceId);
            WrLen10(e + VCH_DESC_LEN, d);
            std::memcpy(e + VCT_CHANNEL_HEAD, c.aru8Descriptor, d);
            pos += VCT_CHANNEL_HEAD + d;
            ++inSection;
        }
        // The channel count stands ahead of the channels but is known only after the split, so it
        // is filled in afterwards.
        sec[VCT_NUM_CHANNELS] = inSection;
        // The additional descriptors go out once, in the last section; the others carry a length
        // of 0.
        const u32 add = i == static_cast<u32>(n - 1) ? vct->u16AddDescriptorLen : 0;
        WrLen10(sec + pos, add);
        std::memcpy(sec + pos + 2, vct->aru8AddDescriptor, add);
        pos += 2 + add;
        const u32 secLen = pos + CRC_LEN;
        CloseSection(sec, secLen, SI_HIGH);
        // out only places the next section. The reported length is the sizing function's total, so
        // both must come to the same sum.
        out += secLen;
    }
    *outLen = total;
    return 0;
}

void Common_ConvertASCToUTF16(const u8 *in, u16 count, u8 *out)
{
    if (in == nullptr || out == nullptr) return;
    for (u32 i = 0; i < count; ++i) {
        // A zero high byte makes each input byte the code point of the same value: 0x41 becomes
        // 0x00 0x41. The output must not overlap the input, as the first pair would already
        // overwrite the second input byte.
        out[2 * i] = 0x00;
        out[2 * i + 1] = in[i];
    }
}
