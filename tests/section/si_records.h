/*
 * Compares two section records and names the first field that differs, and fills records with
 * seeded random content. A Compare runs one Cmp over the fields in order; once its Diff is set,
 * further checks do nothing, so the first difference survives and At only puts the entry index in
 * front of it. Counts are compared before the entries they govern, which lets the loops use the
 * count of the first record for both. Gen draws from a single engine, so what a record holds
 * depends on the seed and on the calls made before it. Sections cuts a builder's output back into
 * single sections.
 */
#pragma once
// Comparison of the section records by what a caller reads (header fields,
// counts, entries up to the counts, raw loops up to their lengths, or up to
// the 188 bytes the PMT monitors compare), and seeded record generators.
// Used by the table tests and the table fuzz target; no test framework here.
#include "section/sitable.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace sirec {

// Where two records first differ, or empty.
struct Diff {
    std::string where;
    // True means that a difference was found, so a test expects this to be false for equal
    // records.
    explicit operator bool() const { return !where.empty(); }
};

// Carries the state of one comparison. d is set at most once, and from then on Eq and Raw return
// false without looking at their arguments.
struct Cmp {
    bool raw188;  // compare raw loops up to 188 bytes whatever their lengths
    Diff d;

    template <class T>
    bool Eq(const char *name, const T &a, const T &b)
    {
        if (d) return false;
        if (a == b) return true;
        // Unary plus promotes narrow types to int, so a u8 is printed as a number, as in "u8Type 2
        // != 27".
        d.where = std::string(name) + " " + std::to_string(+a) + " != " + std::to_string(+b);
        return false;
    }
    bool Raw(const char *name, const u8 *a, const u8 *b, u32 len, u32 fieldSize)
    {
        if (d) return false;
        // With raw188 the bytes behind the length count too, so both records need defined content
        // there. A length of 40 in a field of 1000 compares 40 bytes, or 188 with raw188; a length
        // of 300 compares 300 either way. The field size caps both, which keeps a wrong length
        // inside the array.
        const u32 n = raw188 ? std::min(fieldSize, std::max<u32>(len, SIP_RAW_COMPARE_LEN)) : std::min(len, fieldSize);
        for (u32 i = 0; i < n; ++i) {
            if (a[i] != b[i]) {
                d.where = std::string(name) + "[" + std::to_string(i) + "]";
                return false;
            }
        }
        return true;
    }
    // Call it at the end of the loop step that compared the entry. The loops stop as soon as d is
    // set, so each nesting level adds its prefix once, giving for example
    // "arstEs[2].arstCaSys[0].u16EcmPid 33 != 34".
    void At(const char *what, u32 i)
    {
        if (d) d.where = std::string(what) + "[" + std::to_string(i) + "]." + d.where;
    }
};

// #f is the member expression as written, so a field given as arstProgram[i].u16PMTPID is reported
// with the letter i.
#define SIREC_EQ(c, a, b, f) c.Eq(#f, a.f, b.f)
// sizeof a.f is the capacity of the field, so f has to name a u8 array and not a pointer.
#define SIREC_RAW(c, a, b, f, len) c.Raw(#f, a.f, b.f, len, sizeof a.f)

inline Diff Compare(const PATInfo_st &a, const PATInfo_st &b, bool raw188 = false)
{
    Cmp c{raw188, {}};
    SIREC_EQ(c, a, b, u16TransportStreamId);
    SIREC_EQ(c, a, b, u8VersionNum);
    SIREC_EQ(c, a, b, u16ProgramNum);
    // The count is equal in both records by now, or d is set and the loop does not start. The
    // minimum keeps a count above the capacity from reading past the array.
    for (u32 i = 0; !c.d && i < std::min<u32>(a.u16ProgramNum, SIP_PAT_PROGRAM_MAX); ++i) {
        SIREC_EQ(c, a, b, arstProgram[i].u16ProgramNumber);
        SIREC_EQ(c, a, b, arstProgram[i].u16PMTPID);
    }
    return c.d;
}

inline void CompareCa(Cmp &c, const SIPCaSys_st *a, const SIPCaSys_st *b, u32 n)
{
    // n is the count of the first record, so callers compare the counts first. The test of c.d
    // also matters for At: without it, a difference found before the loop would get the prefix of
    // a CA entry.
    for (u32 i = 0; !c.d && i < std::min<u32>(n, MAX_CASYS_NUM_IN_PMT); ++i) {
        c.Eq("u16CaSysID", a[i].u16CaSysID, b[i].u16CaSysID);
        c.Eq("u16EcmPid", a[i].u16EcmPid, b[i].u16EcmPid);
        c.At("arstCaSys", i);
    }
}

inline Diff Compare(const PMTInfo_st &a, const PMTInfo_st &b, bool raw188 = false, bool crc = true)
{
    Cmp c{raw188, {}};
    SIREC_EQ(c, a, b, u16ServiceId);
    SIREC_EQ(c, a, b, u16PCRPID);
    SIREC_EQ(c, a, b, u8VersionNum);
    SIREC_EQ(c, a, b, u8LastSectionNum);
    SIREC_EQ(c, a, b, u8CaSysNum);
    CompareCa(c, a.arstCaSys, b.arstCaSys, a.u8CaSysNum);
    SIREC_EQ(c, a, b, u16ProgInfoLen);
    // The list of CA systems does not cover what the raw loop holds, since a program-level 0x2600
    // is left out of the list, so both are compared.
    SIREC_RAW(c, a, b, aru8ProgInfo, a.u16ProgInfoLen);
    SIREC_EQ(c, a, b, u8EsNum);
    for (u32 i = 0; !c.d && i < std::min<u32>(a.u8EsNum, MAX_ES_NUM_IN_PMT); ++i) {
        const PMTESInfo_st &x = a.arstEs[i], &y = b.arstEs[i];
        SIREC_EQ(c, x, y, u8Type);
        SIREC_EQ(c, x, y, u16Pid);
        SIREC_EQ(c, x, y, u8CaSysNum);
        CompareCa(c, x.arstCaSys, y.arstCaSys, x.u8CaSysNum);
        SIREC_EQ(c, x, y, u16ESInfoLen);
        SIREC_RAW(c, x, y, aru8ESInfo, x.u16ESInfoLen);
        c.At("arstEs", i);
    }
    // The generator does not set u32CRC, so a generated record can be compared with a parsed one
    // only when crc is false.
    if (crc) SIREC_EQ(c, a, b, u32CRC);
    return c.d;
}

inline Diff Compare(const CATInfo_st &a, const CATInfo_st &b, bool raw188 = false)
{
    Cmp c{raw188, {}};
    SIREC_EQ(c, a, b, u8VersionNum);
    SIREC_EQ(c, a, b, u16CaSysNum);
    for (u32 i = 0; !c.d && i < std::min<u32>(a.u16CaSysNum, SIP_CAT_ENTRY_MAX); ++i) {
        const CATEntry_st &x = a.arstCaSys[i], &y = b.arstCaSys[i];
        SIREC_EQ(c, x, y, u16CaSysID);
        SIREC_EQ(c, x, y, u16EmmPid);
        SIREC_EQ(c, x, y, u8DesLength);
        // Compares the whole field whatever u8DesLength says, so bytes behind the private data
        // have to be equal too. Fill clears them for this reason.
        c.Raw("aru8PrivateData", x.aru8PrivateData, y.aru8PrivateData, SIP_CAT_PRIVATE_MAX, SIP_CAT_PRIVATE_MAX);
        c.At("arstCaSys", i);
    }
    return c.d;
}

inline void CompareService(Cmp &c, const SDTServiceInfo_st &x, const SDTServiceInfo_st &y)
{
    SIREC_EQ(c, x, y, u16ServiceId);
    SIREC_EQ(c, x, y, u8ServiceType);
    SIREC_EQ(c, x, y, u8FreeCAMode);
    SIREC_EQ(c, x, y, u8RunningStatus);
    SIREC_EQ(c, x, y, u8EITScheduleFlag);
    SIREC_EQ(c, x, y, u8EITPresentFollowingFlag);
    SIREC_EQ(c, x, y, u8ProviderNameLength);
    SIREC_EQ(c, x, y, u8ServiceNameLength);
    // Both names are compared over the full field and not up to their lengths, so the rest of the
    // field must hold the same bytes in both records.
    c.Raw("s8ProviderName", x.s8ProviderName, y.s8ProviderName, SIP_SDT_NAME_MAX, SIP_SDT_NAME_MAX);
    c.Raw("s8ServiceName", x.s8ServiceName, y.s8ServiceName, SIP_SDT_NAME_MAX, SIP_SDT_NAME_MAX);
    SIREC_EQ(c, x, y, u16OtherInfoLen);
    SIREC_RAW(c, x, y, aru8OtherInfo, x.u16OtherInfoLen);
}

// sectionLength: compare u16SectionLength too (single-section records).
inline Diff Compare(const SDTInfo_st &a, const SDTInfo_st &b, bool raw188 = false, bool sectionLength = true)
{
    Cmp c{raw188, {}};
    SIREC_EQ(c, a, b, u16OriginalNetworkId);
    SIREC_EQ(c, a, b, u16TransportStreamId);
    SIREC_EQ(c, a, b, u8VersionNum);
    SIREC_EQ(c, a, b, u8LastSectionNum);
    if (sectionLength) SIREC_EQ(c, a, b, u16SectionLength);
    SIREC_EQ(c, a, b, u16ServiceNum);
    for (u32 i = 0; !c.d && i < std::min<u32>(a.u16ServiceNum, SIP_SDT_SERVICE_MAX); ++i) {
        CompareService(c, a.arstService[i], b.arstService[i]);
        c.At("arstService", i);
    }
    return c.d;
}

// Shared by the NIT and the BAT, whose arrays have their own maxima. n is not limited here, so the
// caller has to clamp it to its own table.
inline void CompareTS(Cmp &c, const NITTSInfo_st *a, const NITTSInfo_st *b, u32 n)
{
    for (u32 i = 0; !c.d && i < n; ++i) {
        SIREC_EQ(c, a[i], b[i], u16TransportStreamId);
        SIREC_EQ(c, a[i], b[i], u16OriginalNetworkId);
        SIREC_EQ(c, a[i], b[i], u16DescriptorLength);
        SIREC_RAW(c, a[i], b[i], aru8Descriptor, a[i].u16DescriptorLength);
        c.At("arstTS", i);
    }
}

inline Diff Compare(const NITInfo_st &a, const NITInfo_st &b, bool raw188 = false)
{
    Cmp c{raw188, {}};
    SIREC_EQ(c, a, b, u8VersionNum);
    SIREC_EQ(c, a, b, u16NetworkId);
    SIREC_EQ(c, a, b, u16NetworkDescriptorLength);
    SIREC_RAW(c, a, b, aru8NetworkDescriptor, a.u16NetworkDescriptorLength);
    SIREC_EQ(c, a, b, u16TransportStreamNum);
    if (!c.d) CompareTS(c, a.arstTS, b.arstTS, std::min<u32>(a.u16TransportStreamNum, SIP_NIT_TS_MAX));
    return c.d;
}

inline Diff Compare(const BATInfo_st &a, const BATInfo_st &b, bool raw188 = false, bool sectionSize = true)
{
    Cmp c{raw188, {}};
    SIREC_EQ(c, a, b, u8VersionNum);
    // Fill leaves u16SectionSize at 0, so a generated record matches a parsed one only when
    // sectionSize is false.
    if (sectionSize) SIREC_EQ(c, a, b, u16SectionSize);
    SIREC_EQ(c, a, b, u16BouquetId);
    SIREC_EQ(c, a, b, u16BouquetDescriptorLength);
    SIREC_RAW(c, a, b, aru8BouquetDescriptor, a.u16BouquetDescriptorLength);
    SIREC_EQ(c, a, b, u16TransportStreamNum);
    if (!c.d) CompareTS(c, a.arstTS, b.arstTS, std::min<u32>(a.u16TransportStreamNum, SIP_BAT_TS_MAX));
    return c.d;
}

inline Diff Compare(const TOTInfo_st &a, const TOTInfo_st &b)
{
    // This record has no raw loops, only two times of five bytes, so raw188 would change nothing
    // and is fixed to false.
    Cmp c{false, {}};
    SIREC_EQ(c, a, b, u8SectionLength);
    c.Raw("aru8UTCTime", a.aru8UTCTime, b.aru8UTCTime, 5, 5);
    SIREC_EQ(c, a, b, u8DescriptorTag);
    SIREC_EQ(c, a, b, u8DescriptorLength);
    SIREC_EQ(c, a, b, u32CountryCode);
    SIREC_EQ(c, a, b, u8CountryRegID);
    SIREC_EQ(c, a, b, u8LocalTimeOffsetPol);
    SIREC_EQ(c, a, b, u16LocalTimeOffset);
    c.Raw("aru8TimeOfChange", a.aru8TimeOfChange, b.aru8TimeOfChange, 5, 5);
    SIREC_EQ(c, a, b, u16NextTimeOffset);
    return c.d;
}

inline Diff Compare(const MGTInfo_st &a, const MGTInfo_st &b, bool raw188 = false)
{
    Cmp c{raw188, {}};
    SIREC_EQ(c, a, b, u8VersionNum);
    SIREC_EQ(c, a, b, u8ProtocolVersion);
    SIREC_EQ(c, a, b, u16DescriptorLength);
    SIREC_RAW(c, a, b, aru8Descriptor, a.u16DescriptorLength);
    // Has to stand before the loop, which takes its bound from the first record alone.
    SIREC_EQ(c, a, b, u16TablesDefined);
    for (u32 i = 0; !c.d && i < std::min<u32>(a.u16TablesDefined, SIP_MGT_TABLE_MAX); ++i) {
        const MGTTableInfo_st &x = a.arstTable[i], &y = b.arstTable[i];
        SIREC_EQ(c, x, y, u16TableType);
        SIREC_EQ(c, x, y, u16TableTypePID);
        SIREC_EQ(c, x, y, u32NumberBytes);
        SIREC_EQ(c, x, y, u8TableTypeVersion);
        SIREC_EQ(c, x, y, u16TableDescriptorLen);
        SIREC_RAW(c, x, y, aru8TableDescriptor, x.u16TableDescriptorLen);
        c.At("arstTable", i);
    }
    return c.d;
}

inline Diff Compare(const VCTInfo_st &a, const VCTInfo_st &b, bool raw188 = false)
{
    Cmp c{raw188, {}};
    SIREC_EQ(c, a, b, u16TransportStreamId);
    SIREC_EQ(c, a, b, u8VersionNum);
    SIREC_EQ(c, a, b, u8ProtocolVersion);
    SIREC_EQ(c, a, b, u16AddDescriptorLen);
    SIREC_RAW(c, a, b, aru8AddDescriptor, a.u16AddDescriptorLen);
    SIREC_EQ(c, a, b, u8ChannelsNum);
    for (u32 i = 0; !c.d && i < std::min<u32>(a.u8ChannelsNum, SIP_VCT_CHANNEL_MAX); ++i) {
        const VCTChannelInfo_st &x = a.arstChannel[i], &y = b.arstChannel[i];
        // Handed over as bytes, so 14 is the size of the field in bytes and not a number of 16-bit
        // characters.
        c.Raw("aru16ShortName", x.aru16ShortName, y.aru16ShortName, 14, 14);
        SIREC_EQ(c, x, y, u16MajorChannelNumber);
        SIREC_EQ(c, x, y, u16MinorChannelNumber);
        SIREC_EQ(c, x, y, u32CarrierFrequency);
        SIREC_EQ(c, x, y, u16ChannelTSID);
        SIREC_EQ(c, x, y, u16ProgramNumber);
        SIREC_EQ(c, x, y, u8ModulationMode);
        SIREC_EQ(c, x, y, u8ETMLocation);
        SIREC_EQ(c, x, y, u8AccessControlled);
        SIREC_EQ(c, x, y, u8Hidden);
        SIREC_EQ(c, x, y, u8HideGuide);
        SIREC_EQ(c, x, y, u8ServiceType);
        SIREC_EQ(c, x, y, u8PathSelect);
        SIREC_EQ(c, x, y, u8OutOfBand);
        SIREC_EQ(c, x, y, u16SourceId);
        SIREC_EQ(c, x, y, u16DescriptorLength);
        SIREC_RAW(c, x, y, aru8Descriptor, x.u16DescriptorLength);
        c.At("arstChannel", i);
    }
    return c.d;
}

#undef SIREC_EQ
#undef SIREC_RAW

// ------------------------------------------------------------ generators

class Gen {
public:
    explicit Gen(u32 seed) : rng_(seed) {}

    // Both ends are included, and lo must not be above hi, so callers that pass a remainder such
    // as room - 5 check it first. The standard does not fix how the distribution maps the engine's
    // output, so one seed can give other records with another standard library.
    u32 U(u32 lo, u32 hi) { return std::uniform_int_distribution<u32>(lo, hi)(rng_); }
    u8 B() { return static_cast<u8>(U(0, 255)); }

    // A loop of whole descriptors of exactly len bytes; none with a tag in avoid.
    void Loop(u8 *out, u32 len, std::initializer_list<u8> avoid = {})
    {
        u32 off = 0;
        while (off < len) {
            const u32 room = len - off;
            // Only a len of 1 leads here, because the step below does not leave a single byte
            // over. The byte is set to 0 and the loop ends, so such a loop holds no whole
            // descriptor.
            if (room < 2) {  // no descriptor fits: widen the one before
                out[off] = 0;
                ++off;
                continue;
            }
            u32 body = std::min<u32>(room - 2, U(0, 40));
            // With 20 bytes of room and a drawn body of 17, one byte would be left, so the body
            // grows to 18 and fills the room. The addition cannot pass the room, since that one
            // byte was free.
            if (room - 2 - body == 1) ++body;  // never leave a single byte
            if (body > 255) body = 255;
            u8 tag;
            // Redraws until the tag is not in avoid; a list holding all 256 values would not end.
            do tag = B(); while (std::find(avoid.begin(), avoid.end(), tag) != avoid.end());
            out[off] = tag;
            out[off + 1] = static_cast<u8>(body);
            for (u32 i = 0; i < body; ++i) out[off + 2 + i] = B();
            off += 2 + body;
        }
    }

    // Descriptors that the parsers read into lists: not generated.
    static constexpr std::initializer_list<u8> kPlainTags = {0x09, 0x48};

    // Writes some CA descriptors to out and at the same time the list a parser should read from
    // them into ca and count. The rest of the loop is then filled with descriptors that add
    // nothing to that list.
    void CaLoop(u8 *out, u32 len, SIPCaSys_st *ca, u8 *count, bool dropCommonScrambling)
    {
        u32 off = 0;
        u8 n = 0, all = 0;
        // The smallest CA descriptor takes 6 bytes. all counts the descriptors written, the
        // dropped ones included, so even those stay within the capacity of the list. After each
        // round there is one chance in four to stop.
        while (off + 6 <= len && all < MAX_CASYS_NUM_IN_PMT && U(0, 3) != 0) {
            ++all;
            // About one system in ten is 0x2600, so that the value treated differently at program
            // and stream level turns up often.
            const u16 sys = U(0, 9) == 0 ? 0x2600 : static_cast<u16>(U(0, 0xFFFF));
            const u16 pid = static_cast<u16>(U(0, 0x1FFF));
            // The body has 4 to 10 bytes, system and PID included, cut to what is left; the loop
            // condition guarantees at least 4. The next line takes in a single leftover byte, as
            // Loop does.
            u32 body = std::min<u32>(len - off - 2, 4 + U(0, 6));
            if (len - off - 2 - body == 1) ++body;
            out[off] = 0x09;
            out[off + 1] = static_cast<u8>(body);
            out[off + 2] = static_cast<u8>(sys >> 8);
            out[off + 3] = static_cast<u8>(sys);
            out[off + 4] = static_cast<u8>(0xE0 | pid >> 8);
            out[off + 5] = static_cast<u8>(pid);
            for (u32 i = 4; i < body; ++i) out[off + 2 + i] = B();
            // A dropped system stays in the bytes but not in the list. Fill passes true for the
            // program loop and false for the streams, which matches how the PMT parser treats
            // 0x2600.
            if (!(dropCommonScrambling && sys == 0x2600)) ca[n++] = {sys, pid};
            off += 2 + body;
        }
        *count = n;
        // Tag 0x09 is avoided here, because a random CA descriptor would be parsed into the list
        // without being counted in it.
        Loop(out + off, len - off, kPlainTags);
    }

    void Fill(PATInfo_st &r)
    {
        r.u16TransportStreamId = static_cast<u16>(U(0, 0xFFFF));
        r.u8VersionNum = static_cast<u8>(U(0, 31));
        r.u16ProgramNum = static_cast<u16>(U(0, 200));
        // Program numbers start at 1, since the PAT parser passes over entries with number 0 and
        // the counts would no longer agree.
        for (u32 i = 0; i < r.u16ProgramNum; ++i)
            r.arstProgram[i] = {static_cast<u16>(U(1, 0xFFFF)), static_cast<u16>(U(0, 0x1FFF))};
    }

    void Fill(PMTInfo_st &r)
    {
        r.u16ServiceId = static_cast<u16>(U(0, 0xFFFF));
        r.u16PCRPID = static_cast<u16>(U(0, 0x1FFF));
        r.u8VersionNum = static_cast<u8>(U(0, 31));
        r.u8LastSectionNum = 0;
        // What one section leaves for descriptors and streams: 16 bytes go to header, CRC, PCR PID
        // and program_info_length. room is reduced with each part, so the record fits a single
        // section.
        u32 room = SIP_PSI_SECTION_MAX - 16;
        r.u16ProgInfoLen = static_cast<u16>(U(0, std::min<u32>(room, U(0, 1) ? 60 : 900)));
        room -= r.u16ProgInfoLen;
        CaLoop(r.aru8ProgInfo, r.u16ProgInfoLen, r.arstCaSys, &r.u8CaSysNum, true);
        r.u8EsNum = 0;
        // A stream needs 5 bytes before its descriptors. Testing for them here keeps room - 5
        // below from wrapping, and the random term ends the list early about once in 21 rounds.
        while (room >= 5 && r.u8EsNum < MAX_ES_NUM_IN_PMT && U(0, 20) != 0) {
            PMTESInfo_st &es = r.arstEs[r.u8EsNum++];
            es.u8Type = B();
            es.u16Pid = static_cast<u16>(U(0, 0x1FFF));
            es.u16ESInfoLen = static_cast<u16>(U(0, std::min<u32>(room - 5, U(0, 3) ? 30 : 300)));
            room -= 5 + es.u16ESInfoLen;
            CaLoop(es.aru8ESInfo, es.u16ESInfoLen, es.arstCaSys, &es.u8CaSysNum, false);
        }
    }

    void Fill(CATInfo_st &r)
    {
        r.u8VersionNum = static_cast<u8>(U(0, 31));
        r.u16CaSysNum = 0;
        u32 room = SIP_PSI_SECTION_MAX - 12;
        while (r.u16CaSysNum < SIP_CAT_ENTRY_MAX && U(0, 10) != 0) {
            // len is the descriptor_length, with 4 bytes for system and PID. Three times out of
            // four it is 4 to 12, otherwise up to 103, the longest for which the parser keeps the
            // private data.
            const u8 len = static_cast<u8>(U(0, 3) ? 4 + U(0, 8) : U(4, 103));
            // Leaves before the entry is touched. The count goes up only at the end of the round,
            // so it covers finished entries alone.
            if (2u + len > room) break;
            room -= 2u + len;
            CATEntry_st &e = r.arstCaSys[r.u16CaSysNum];
            // CA systems distinct: the builder may drop repeats of one.
            e.u16CaSysID = static_cast<u16>(r.u16CaSysNum * 0x100 + U(0, 0xFF));
            e.u16EmmPid = static_cast<u16>(U(0, 0x1FFF));
            e.u8DesLength = len;
            std::memset(e.aru8PrivateData, 0, sizeof e.aru8PrivateData);
            for (u32 i = 0; i + 4 < len; ++i) e.aru8PrivateData[i] = B();
            ++r.u16CaSysNum;
        }
    }

    // Clears the field before filling it, because names are compared over their full size. For a
    // length of 32 the last byte is cleared again while *len stays 32, as the parser reports the
    // length but keeps one byte less.
    void Name(u8 *field, u8 *len)
    {
        *len = static_cast<u8>(U(0, 32));
        std::memset(field, 0, SIP_SDT_NAME_MAX);
        for (u32 i = 0; i < *len; ++i) field[i] = B();
        field[SIP_SDT_NAME_MAX - 1] = 0;  // the parser keeps 31 bytes of a 32-byte name
    }

    // Named services only: a nameless one loses its header fields on parsing.
    void Fill(SDTServiceInfo_st &s)
    {
        s.u16ServiceId = static_cast<u16>(U(0, 0xFFFF));
        s.u8ServiceType = B();
        s.u8FreeCAMode = static_cast<u8>(U(0, 1));
        s.u8RunningStatus = static_cast<u8>(U(0, 7));
        s.u8EITScheduleFlag = static_cast<u8>(U(0, 1));
        s.u8EITPresentFollowingFlag = static_cast<u8>(U(0, 1));
        // Draws both names again until at least one is not empty.
        do {
            Name(s.s8ProviderName, &s.u8ProviderNameLength);
            Name(s.s8ServiceName, &s.u8ServiceNameLength);
        } while (s.u8ProviderNameLength == 0 && s.u8ServiceNameLength == 0);
        s.u16OtherInfoLen = static_cast<u16>(U(0, U(0, 1) ? 20 : SIP_SDT_OTHER_PARSED_MAX));
        if (s.u16OtherInfoLen == 1) s.u16OtherInfoLen = 0;  // no whole descriptor: the parser keeps none
        // Clears the bytes behind the loop, so that a comparison with raw188 finds defined content
        // there.
        std::memset(s.aru8OtherInfo, 0, sizeof s.aru8OtherInfo);
        Loop(s.aru8OtherInfo, s.u16OtherInfoLen, kPlainTags);
    }

    void Fill(SDTInfo_st &r, u32 maxServices = SIP_SDT_SERVICE_MAX)
    {
        r.u16OriginalNetworkId = static_cast<u16>(U(0, 0xFFFF));
        r.u16TransportStreamId = static_cast<u16>(U(0, 0xFFFF));
        r.u8VersionNum = static_cast<u8>(U(0, 31));
        // At least one service, and maxServices must not exceed SIP_SDT_SERVICE_MAX, since nothing
        // here checks it against the array.
        r.u16ServiceNum = static_cast<u16>(U(1, maxServices));
        for (u32 i = 0; i < r.u16ServiceNum; ++i) Fill(r.arstService[i]);
        // Both depend on how the table is cut into sections and are not drawn. Compare can skip
        // u16SectionLength but not u8LastSectionNum, so a caller has to bring that one in line
        // when a table takes several sections.
        r.u8LastSectionNum = 0;
        r.u16SectionLength = 0;
    }

    void Fill(BATInfo_st &r)
    {
        r.u8VersionNum = static_cast<u8>(U(0, 31));
        r.u16BouquetId = static_cast<u16>(U(0, 0xFFFF));
        r.u16BouquetDescriptorLength = static_cast<u16>(U(0, U(0, 1) ? 50 : 1000));
        Loop(r.aru8BouquetDescriptor, r.u16BouquetDescriptorLength);
        // No room is tracked here, unlike in the PMT: 40 entries with up to 1000 descriptor bytes
        // can need many sections, so the total is not known at this point and u16SectionSize stays
        // 0.
        r.u16TransportStreamNum = static_cast<u16>(U(0, 40));
        for (u32 i = 0; i < r.u16TransportStreamNum; ++i) {
            NITTSInfo_st &t = r.arstTS[i];
            t.u16TransportStreamId = static_cast<u16>(U(0, 0xFFFF));
            t.u16OriginalNetworkId = static_cast<u16>(U(0, 0xFFFF));
            t.u16DescriptorLength = static_cast<u16>(U(0, U(0, 3) ? 40 : 1000));
            Loop(t.aru8Descriptor, t.u16DescriptorLength);
        }
        r.u16SectionSize = 0;
    }

    void Fill(TOTInfo_st &r)
    {
        r = TOTInfo_st{};
        // 5 bytes of time, 2 of loop length, 2 of tag and descriptor length, 13 of descriptor body
        // and 4 of CRC make 26.
        r.u8SectionLength = 26;
        for (u8 &b : r.aru8UTCTime) b = B();
        r.u8DescriptorTag = 0x58;
        r.u8DescriptorLength = 13;
        // The ranges follow the widths on air: 24 bits for the country code, 6 for the region and
        // 1 for the polarity. A larger value would be cut when written and would not compare
        // equal.
        r.u32CountryCode = U(0, 0xFFFFFF);
        r.u8CountryRegID = static_cast<u8>(U(0, 63));
        r.u8LocalTimeOffsetPol = static_cast<u8>(U(0, 1));
        r.u16LocalTimeOffset = static_cast<u16>(U(0, 0xFFFF));
        for (u8 &b : r.aru8TimeOfChange) b = B();
        r.u16NextTimeOffset = static_cast<u16>(U(0, 0xFFFF));
    }

    void Fill(MGTInfo_st &r)
    {
        r.u8VersionNum = static_cast<u8>(U(0, 31));
        r.u8ProtocolVersion = B();
        // 17 bytes are fixed: header, CRC, protocol version, table count and descriptors_length.
        // The descriptors are taken off before the tables, so the whole record fits one section.
        u32 room = SIP_ATSC_SECTION_MAX - 17;
        r.u16DescriptorLength = static_cast<u16>(U(0, U(0, 1) ? 20 : 500));
        room -= r.u16DescriptorLength;
        Loop(r.aru8Descriptor, r.u16DescriptorLength);
        r.u16TablesDefined = 0;
        // An entry has 11 fixed bytes, and the test for them keeps room - 11 below from wrapping.
        while (room >= 11 && r.u16TablesDefined < SIP_MGT_TABLE_MAX && U(0, 30) != 0) {
            MGTTableInfo_st &t = r.arstTable[r.u16TablesDefined++];
            t.u16TableType = static_cast<u16>(U(0, 0xFFFF));
            t.u16TableTypePID = static_cast<u16>(U(0, 0x1FFF));
            t.u32NumberBytes = U(0, 0xFFFFFFFF);
            t.u8TableTypeVersion = static_cast<u8>(U(0, 31));
            t.u16TableDescriptorLen = static_cast<u16>(U(0, std::min<u32>(room - 11, U(0, 3) ? 10 : 300)));
            room -= 11 + t.u16TableDescriptorLen;
            Loop(t.aru8TableDescriptor, t.u16TableDescriptorLen);
        }
    }

    void Fill(VCTInfo_st &r, bool cable)
    {
        r.u16TransportStreamId = static_cast<u16>(U(0, 0xFFFF));
        r.u8VersionNum = static_cast<u8>(U(0, 31));
        r.u8ProtocolVersion = B();
        r.u16AddDescriptorLen = static_cast<u16>(U(0, U(0, 1) ? 20 : 500));
        Loop(r.aru8AddDescriptor, r.u16AddDescriptorLen);
        // 100 channels take at least 3200 bytes, so a record can spread over several sections.
        r.u8ChannelsNum = static_cast<u8>(U(0, 100));
        for (u32 i = 0; i < r.u8ChannelsNum; ++i) {
            VCTChannelInfo_st &c = r.arstChannel[i];
            for (u8 &b : c.aru16ShortName) b = B();
            // Major and minor number have 10 bits each in the section, hence the limit of 1023.
            c.u16MajorChannelNumber = static_cast<u16>(U(0, 1023));
            c.u16MinorChannelNumber = static_cast<u16>(U(0, 1023));
            c.u32CarrierFrequency = U(0, 0xFFFFFFFF);
            c.u16ChannelTSID = static_cast<u16>(U(0, 0xFFFF));
            c.u16ProgramNumber = static_cast<u16>(U(0, 0xFFFF));
            c.u8ModulationMode = B();
            c.u8ETMLocation = static_cast<u8>(U(0, 3));
            c.u8AccessControlled = static_cast<u8>(U(0, 1));
            c.u8Hidden = static_cast<u8>(U(0, 1));
            c.u8HideGuide = static_cast<u8>(U(0, 1));
            c.u8ServiceType = static_cast<u8>(U(0, 63));
            // Only the cable table carries these two flags; elsewhere their bits are reserved, so
            // a random value would not come back from the parser.
            c.u8PathSelect = cable ? static_cast<u8>(U(0, 1)) : 0;
            c.u8OutOfBand = cable ? static_cast<u8>(U(0, 1)) : 0;
            c.u16SourceId = static_cast<u16>(U(0, 0xFFFF));
            c.u16DescriptorLength = static_cast<u16>(U(0, U(0, 3) ? 20 : 300));
            Loop(c.aru8Descriptor, c.u16DescriptorLength);
        }
    }

private:
    // Shared by all draws, so one draw added or removed changes everything generated after it for
    // the same seed.
    std::mt19937 rng_;
};

// The sections of a builder's output, each from its table_id byte.
inline std::vector<std::vector<u8>> Sections(const u8 *buf, u32 len)
{
    std::vector<std::vector<u8>> out;
    u32 off = 0;
    // Three bytes are needed to read a length, and a section is at least that long, so off moves
    // on in each round and the loop ends.
    while (off + 3 <= len) {
        // The length bytes B3 FD give 0x3FD + 3 = 1024 bytes; the upper four bits are flags and
        // reserved bits.
        const u32 n = ((buf[off + 1] & 0x0F) << 8 | buf[off + 2]) + 3u;
        // A section that claims more than is left ends the cut, and the remaining bytes are not
        // returned. A caller that needs the whole output covered has to add up the sizes and
        // compare them with len.
        if (off + n > len) break;
        out.emplace_back(buf + off, buf + off + n);
        off += n;
    }
    return out;
}

}  // namespace sirec
