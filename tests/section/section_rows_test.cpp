// Every row of the parsers' length test and both sides of each capacity a
// section from an input can reach, with hand-built sections whose sizes are
// counted here from the on-air layout.
#include "common/log_capture.h"
#include "core/tools.h"
#include "section/sitable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

// The codes the rows below expect from the parsers: ERR_PARAM for a buffer or section_length that
// does not fit, ERR_RANGE for a count or descriptor length above its capacity. The VCT parser
// differs in that it answers a failed length test with ERR_RANGE too.
constexpr u32 ERR_PARAM = 2306;
constexpr u32 ERR_RANGE = 2307;
// What the MGT and VCT builders return for a count or length above capacity, where the parsers
// return ERR_RANGE.
constexpr u32 ERR_ATSC_RANGE = 0xD0002;

void Append(Bytes &to, const Bytes &more) { to.insert(to.end(), more.begin(), more.end()); }

// Whole descriptors of tag 0x5F adding up to exactly n bytes (n is 0 or at least 2).
Bytes Pad(u32 n, u8 tag = 0x5F)
{
    Bytes out;
    while (n > 0) {
        // Takes up to 200 body bytes per descriptor. An n of 1 would wrap n - 2 to a huge value
        // and the loop would run far past the requested size, so callers must not ask for a single
        // byte.
        u32 body = std::min<u32>(n - 2, 200);
        // For n = 203 the body would be 200 and one byte would be left, too few for a tag and a
        // length. Shortened to 199 it leaves 2 bytes, which become a descriptor with an empty
        // body.
        if (n - 2 - body == 1) --body;  // leave no single byte behind
        out.push_back(tag);
        out.push_back(static_cast<u8>(body));
        out.resize(out.size() + body, 0x33);
        n -= 2 + body;
    }
    return out;
}

// A 12-bit length under four set reserved bits, high byte first: 300 (0x12C) gives F1 2C. Higher
// bits are dropped, so n must stay below 4096.
Bytes Len12(u32 n) { return {static_cast<u8>(0xF0 | (n >> 8 & 0x0F)), static_cast<u8>(n)}; }

// A long section: eight header bytes, the body and a CRC_32.
Bytes Long(u8 tableId, u16 ext, const Bytes &body, u8 high = 0xB0)
{
    // The two length bytes are filled in further down, because section_length is known only once
    // the body and the CRC have their place.
    Bytes s = {tableId, high, 0, static_cast<u8>(ext >> 8), static_cast<u8>(ext), 0xC1, 0, 0};
    Append(s, body);
    s.resize(s.size() + 4);
    // section_length counts what follows its own field, CRC included, hence the 3 bytes less. A
    // section of 1024 bytes gives 1021 (0x3FD), stored as B3 FD with the default high nibble.
    const u32 sl = static_cast<u32>(s.size() - 3);
    s[1] = static_cast<u8>(high | (sl >> 8 & 0x0F));
    s[2] = static_cast<u8>(sl);
    // Has to follow the patching of the length bytes, since the CRC covers them. The run stops
    // before the four bytes that will hold the result.
    const u32 crc = Common_CRCCalculate(s.data(), static_cast<u32>(s.size() - 4), 0);
    for (int i = 0; i < 4; ++i) s[s.size() - 4 + i] = static_cast<u8>(crc >> (24 - 8 * i));
    return s;
}

// ------------------------------------------------------- section images

// PAT whose loop is program_number 0 entries only: they are passed over, so
// any count of them stays within the 200 programs.
Bytes Pat(u32 total)
{
    Bytes body;
    while (body.size() + 12 < total) Append(body, {0x00, 0x00, 0xE0, 0x10});
    // The loop can overshoot by up to 3 bytes, and this cuts the excess off. For a total of 1025
    // it has appended 1016 bytes, of which 1013 stay: 253 whole entries and one stray byte. For
    // 1024 the 1012 bytes are 253 entries exactly.
    body.resize(total - 12, 0x00);
    return Long(0x00, 1, body);
}

Bytes Pmt(u32 total)
{
    Bytes body = {0xE1, 0x00};
    // 16 is the 12 bytes of header and CRC, the PCR PID and the program_info_length field. The
    // program descriptors take the rest, so the stream loop is empty.
    const u32 info = total - 16;
    Append(body, Len12(info));
    Append(body, Pad(info));
    return Long(0x02, 1, body);
}

Bytes Cat(u32 total) { return Long(0x01, 0xFFFF, Pad(total - 12)); }

Bytes Nit(u32 total)
{
    // The 16 bytes outside the descriptors are header, CRC and the two length fields. The
    // transport stream loop stays empty, so the whole size sits in the network descriptors.
    const u32 info = total - 16;
    Bytes body = Len12(info);
    Append(body, Pad(info));
    Append(body, Len12(0));
    return Long(0x40, 1, body, 0xF0);
}

// One entry costs 6 bytes plus its descriptors; BatOf relies on that 6 when it works out its
// sizes.
Bytes TsEntry(u16 tsid, u32 descLen)
{
    Bytes e = {static_cast<u8>(tsid >> 8), static_cast<u8>(tsid), 0x00, 0x01};
    Append(e, Len12(descLen));
    Append(e, Pad(descLen));
    return e;
}

Bytes Bat(u32 bouquet, const std::vector<u32> &tsDesc)
{
    // The loop is built first because its length field stands in front of it. The entries get the
    // transport stream ids 1, 2 and so on.
    Bytes loop;
    for (size_t i = 0; i < tsDesc.size(); ++i) Append(loop, TsEntry(static_cast<u16>(i + 1), tsDesc[i]));
    Bytes body = Len12(bouquet);
    Append(body, Pad(bouquet));
    Append(body, Len12(static_cast<u32>(loop.size())));
    Append(body, loop);
    return Long(0x4A, 0x1234, body, 0xF0);
}

// A BAT of `total` bytes carried by two TS entries (the bouquet loop empty).
Bytes BatOf(u32 total)
{
    const u32 loop = total - 16;
    // Two entries are needed because a single one would carry 1008 - 6 = 1002 descriptor bytes for
    // a total of 1024, above the limit of 1000 per entry. Split, 1024 gives 498 and 498, and 1025
    // gives 498 and 499, the second half taking the odd byte.
    return Bat(0, {loop / 2 - 6, loop - loop / 2 - 6});
}

Bytes Mgt(const std::vector<u32> &tableDesc, u32 desc)
{
    Bytes body = {0x00, static_cast<u8>(tableDesc.size() >> 8), static_cast<u8>(tableDesc.size())};
    for (size_t i = 0; i < tableDesc.size(); ++i) {
        // Nine bytes that become an 11-byte entry with the length field after them. They carry PID
        // 0x100 and a table size of 10, which MgtCapacities reads back. The low byte of the table
        // type wraps after 256 entries, so types repeat in the long lists.
        Append(body, {0x01, static_cast<u8>(i), 0xE1, 0x00, 0xE0, 0, 0, 0, 10});
        Append(body, Len12(tableDesc[i]));
        Append(body, Pad(tableDesc[i]));
    }
    Append(body, Len12(desc));
    Append(body, Pad(desc));
    return Long(0xC7, 0, body, 0xF0);
}

Bytes Vct(const std::vector<u32> &chanDesc, u32 add, u8 tableId = 0xC8)
{
    Bytes body = {0x00, static_cast<u8>(chanDesc.size())};
    for (size_t i = 0; i < chanDesc.size(); ++i) {
        // The fixed part of a channel, 32 bytes once its length field is added. Major and minor
        // number are 10 bits wide and packed after four reserved bits, so the major number 1
        // appears as 0x04 in byte 15 and the minor number fits byte 16.
        Bytes c(30, 0);
        c[14] = 0xF0;
        c[15] = 0x04;  // major 1
        c[16] = static_cast<u8>(i + 1);
        // The low six bits are the service type, here 2.
        c[27] = 0xC2;
        body.insert(body.end(), c.begin(), c.end());
        // Descriptor lengths are 10 bits wide in a VCT, under six reserved bits, so Len12 does not
        // fit here: 300 is written as FD 2C.
        Append(body, {static_cast<u8>(0xFC | (chanDesc[i] >> 8 & 3)), static_cast<u8>(chanDesc[i])});
        Append(body, Pad(chanDesc[i]));
    }
    Append(body, {static_cast<u8>(0xFC | (add >> 8 & 3)), static_cast<u8>(add)});
    Append(body, Pad(add));
    return Long(tableId, 1, body, 0xF0);
}

// A VCT of `total` bytes: three channels of 268 descriptor bytes, the rest in
// the additional descriptors.
Bytes VctOf(u32 total) { return Vct({268, 268, 268}, total - 16 - 3 * 300); }

Bytes Tot(u32 sl)
{
    // sl has to fit one byte, and the section ends up sl + 3 bytes long. What follows the
    // descriptor's length byte is zero, the last four bytes included: no CRC is computed for this
    // image.
    Bytes s = {0x73, 0x70, static_cast<u8>(sl), 0xE0, 0x5A, 0x12, 0x00, 0x00, 0xF0, 0x0D, 0x58, 0x0B};
    s.resize(sl + 3, 0x00);
    return s;
}

// One record for each parser, so that a test can pass them around together. The SDT has no wrapper
// below and is parsed directly by its own test.
struct Parsers {
    PATInfo_st pat;
    CATInfo_st cat;
    TOTInfo_st tot;
    PMTInfo_st pmt;
    SDTInfo_st sdt;
    NITInfo_st nit;
    BATInfo_st bat;
    MGTInfo_st mgt;
    VCTInfo_st vct;
};

using Parse = std::function<u32(const u8 *, u16, Parsers &)>;

// These wrappers give the parsers one signature, so that the rows of the length test can hold them
// side by side. The extra arguments of the NIT, VCT and TOT parsers are fixed here.
u32 ParsePat(const u8 *s, u16 n, Parsers &p) { return SIP_ParsePAT(s, n, &p.pat); }
u32 ParsePmt(const u8 *s, u16 n, Parsers &p) { return SIP_ParsePMT(s, n, &p.pmt); }
u32 ParseCat(const u8 *s, u16 n, Parsers &p) { return SIP_ParseCAT(s, n, &p.cat); }
u32 ParseNit(const u8 *s, u16 n, Parsers &p) { return SIP_ParseNIT(s, n, &p.nit, 0); }
u32 ParseBat(const u8 *s, u16 n, Parsers &p) { return SIP_ParseBAT(s, n, &p.bat); }
u32 ParseMgt(const u8 *s, u16 n, Parsers &p) { return SIP_ParseMGT(s, n, &p.mgt); }
u32 ParseTvct(const u8 *s, u16 n, Parsers &p) { return SIP_ParseVCT(s, n, 0xC8, &p.vct); }
u32 ParseTot(const u8 *s, u16 n, Parsers &p) { return SIP_ParseTOT(s, n, &p.tot, 0); }

// The section copied to a heap buffer of exactly n bytes, so that a read past it shows.
u32 RunExact(const Parse &parse, const Bytes &s, size_t n, Parsers &p)
{
    auto buf = std::make_unique<u8[]>(n);
    // n may be smaller than the section. The copy is then cut short while the length field inside
    // still claims the full size, which is what the short-buffer rows need. Were n larger, the
    // rest of the buffer would be zero.
    std::memcpy(buf.get(), s.data(), std::min(n, s.size()));
    return parse(buf.get(), static_cast<u16>(n), p);
}

class SectionRowsTest : public testlog::LogCapture {
protected:
    // Kept on the heap because the records hold large arrays. GoogleTest builds a new fixture for
    // each test, but the cases inside one test share these records, so a later case starts from
    // what an earlier one left.
    std::unique_ptr<Parsers> p_ = std::make_unique<Parsers>();
};

// ----------------------------------------------------- the length test

// Each row: the buffer must hold section_length + 3 bytes, section_length
// must not pass 1021 (MGT: no bound), and the code of a failure.
TEST_F(SectionRowsTest, LengthTestOfEveryParser)
{
    struct Row {
        const char *name;
        Parse parse;
        std::function<Bytes(u32)> image;  // a valid section of the given total size
        bool bounded;
        u32 code;
    };
    // The VCT and MGT images spread their bytes so that no descriptor loop passes its own limit.
    // For 1024 bytes the MGT has three tables of 300 descriptor bytes, 933 bytes with their fixed
    // parts, and 1024 - 17 - 933 = 74 bytes of its own descriptors.
    const Row rows[] = {
        {"PAT", ParsePat, Pat, true, ERR_PARAM},
        {"PMT", ParsePmt, Pmt, true, ERR_PARAM},
        {"CAT", ParseCat, Cat, true, ERR_PARAM},
        {"NIT", ParseNit, Nit, true, ERR_PARAM},
        {"BAT", ParseBat, BatOf, true, ERR_PARAM},
        {"TVCT", ParseTvct, VctOf, true, ERR_RANGE},
        {"MGT", ParseMgt, [](u32 total) { return Mgt({300, 300, 300}, total - 17 - 3 * 311); }, false, ERR_PARAM},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // section_length 1021: a section of 1024 bytes.
        const Bytes at = r.image(1024);
        // These asserts check the image itself before the parser is judged by it: 0x3FD is 1021.
        ASSERT_EQ(at.size(), 1024u);
        ASSERT_EQ(at[1] & 0x0F, 0x03);
        ASSERT_EQ(at[2], 0xFD);
        EXPECT_EQ(RunExact(r.parse, at, at.size(), *p_), 0u);
        EXPECT_EQ(RunExact(r.parse, at, at.size() - 1, *p_), r.code) << "buffer of section_length + 2";
        // section_length 1022.
        const Bytes over = r.image(1025);
        // One byte more moves section_length to 1022. The buffer is long enough here, so a refusal
        // can come only from the bound, and the unbounded MGT has to be accepted.
        ASSERT_EQ(over.size(), 1025u);
        EXPECT_EQ(RunExact(r.parse, over, over.size(), *p_), r.bounded ? r.code : 0u);
    }
    // The TOT: the buffer row on its one-entry section (its bound lies past
    // the entry count it allows).
    const Bytes tot = Tot(26);
    EXPECT_EQ(RunExact(ParseTot, tot, 29, *p_), 0u);
    EXPECT_EQ(RunExact(ParseTot, tot, 28, *p_), ERR_PARAM);
    // The accepted call with 29 bytes must not log this, so the single match belongs to the call
    // with 28.
    EXPECT_EQ(Count("ERROR", "SIP", "u16SectionBuffLen[28],u16SectLength[26]"), 1);
}

TEST_F(SectionRowsTest, PatLoopCountsEntriesFromSectionLength)
{
    // (section_length - 9) / 4 entries: a stray byte before the CRC adds none.
    struct Case {
        u32 programs;
        u32 extra;
    };
    // With one program and 3 stray bytes section_length is 16, and (16 - 9) / 4 gives 1. With
    // three programs and 1 stray byte it is 22, which gives 3. The last case sits on the limit of
    // 200 programs.
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{1, 3}, Case{3, 1}, Case{200, 0}}) {
        SCOPED_TRACE(c.programs * 10 + c.extra);
        Bytes body;
        for (u32 i = 0; i < c.programs; ++i)
            Append(body, {static_cast<u8>((i + 1) >> 8), static_cast<u8>(i + 1), 0xE1, static_cast<u8>(i)});
        body.resize(body.size() + c.extra, 0x00);
        const Bytes s = Long(0x00, 7, body);
        ASSERT_EQ(SIP_ParsePAT(s.data(), static_cast<u16>(s.size()), &p_->pat), 0u);
        EXPECT_EQ(p_->pat.u16ProgramNum, c.programs);
        EXPECT_EQ(p_->pat.u16TransportStreamId, 7);
        if (c.programs > 0) {
            EXPECT_EQ(p_->pat.arstProgram[c.programs - 1].u16ProgramNumber, c.programs);
            // The PID bytes are E1 and the low byte of the index, so program 200 at index 199 has
            // PID 0x1C7.
            EXPECT_EQ(p_->pat.arstProgram[c.programs - 1].u16PMTPID, 0x100 | ((c.programs - 1) & 0xFF));
        }
    }
    // section_length below 9: no loop at all.
    for (u8 sl : {5, 8}) {
        Bytes s = {0x00, 0xB0, sl, 0x00, 0x07, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xE1};
        s.resize(sl + 3u, 0x00);
        ASSERT_EQ(SIP_ParsePAT(s.data(), static_cast<u16>(s.size()), &p_->pat), 0u) << +sl;
        EXPECT_EQ(p_->pat.u16ProgramNum, 0) << +sl;
    }
}

// ---------------------------------------------- capacities, both sides

TEST_F(SectionRowsTest, BatCapacities)
{
    struct Case {
        const char *name;
        u32 bouquet;
        std::vector<u32> ts;
        u32 rc;
    };
    const Case cases[] = {
        {"bouquet 1000", 1000, {}, 0},
        {"bouquet 1001", 1001, {}, ERR_RANGE},
        {"TS descriptors 1000", 0, {1000}, 0},
        {"TS descriptors 1001", 0, {1001}, ERR_RANGE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes s = Bat(c.bouquet, c.ts);
        // Keeps the length test out of play, so that the outcome depends on the descriptor limits
        // alone. The largest image here is 16 + 6 + 1001 = 1023 bytes.
        ASSERT_LE(s.size(), 1024u);
        EXPECT_EQ(SIP_ParseBAT(s.data(), static_cast<u16>(s.size()), &p_->bat), c.rc);
        if (c.rc != 0) continue;
        EXPECT_EQ(p_->bat.u16BouquetDescriptorLength, c.bouquet);
        EXPECT_EQ(p_->bat.u16TransportStreamNum, c.ts.size());
        if (!c.ts.empty()) {
            EXPECT_EQ(p_->bat.arstTS[0].u16DescriptorLength, c.ts[0]);
        }
        // The size field is the whole section with its first 3 bytes, not section_length: 1016 for
        // the case of 1000 bouquet bytes.
        EXPECT_EQ(p_->bat.u16SectionSize, s.size());
        EXPECT_EQ(p_->bat.u16BouquetId, 0x1234);
    }
}

TEST_F(SectionRowsTest, MgtCapacities)
{
    struct Case {
        const char *name;
        std::vector<u32> tables;
        u32 desc;
        u32 rc;
    };
    const Case cases[] = {
        {"300 tables", std::vector<u32>(300, 0), 0, 0},
        {"301 tables", std::vector<u32>(301, 0), 0, ERR_RANGE},
        {"table descriptors 300", {300}, 0, 0},
        {"table descriptors 301", {301}, 0, ERR_RANGE},
        {"descriptors 500", {}, 500, 0},
        {"descriptors 501", {}, 501, ERR_RANGE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // 300 tables make 17 + 300 * 11 = 3317 bytes. That gets through because the MGT has no
        // bound of 1021, and the length still fits its 12 bits.
        const Bytes s = Mgt(c.tables, c.desc);
        EXPECT_EQ(SIP_ParseMGT(s.data(), static_cast<u16>(s.size()), &p_->mgt), c.rc);
        if (c.rc != 0) continue;
        EXPECT_EQ(p_->mgt.u16TablesDefined, c.tables.size());
        EXPECT_EQ(p_->mgt.u16DescriptorLength, c.desc);
        if (!c.tables.empty()) {
            EXPECT_EQ(p_->mgt.arstTable[c.tables.size() - 1].u16TableDescriptorLen, c.tables.back());
            EXPECT_EQ(p_->mgt.arstTable[c.tables.size() - 1].u16TableTypePID, 0x100);
            EXPECT_EQ(p_->mgt.arstTable[c.tables.size() - 1].u32NumberBytes, 10u);
        }
    }
}

TEST_F(SectionRowsTest, VctCapacities)
{
    struct Case {
        const char *name;
        std::vector<u32> channels;
        u32 add;
        u32 rc;
    };
    const Case cases[] = {
        {"channel descriptors 300", {300}, 0, 0},
        {"channel descriptors 301", {301}, 0, ERR_RANGE},
        {"additional descriptors 500", {}, 500, 0},
        {"additional descriptors 501", {}, 501, ERR_RANGE},
        {"29 channels", std::vector<u32>(29, 0), 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes s = Vct(c.channels, c.add);
        // The VCT parser reports a failed length test with ERR_RANGE as well. Without this assert,
        // an oversized image could pass for a refused capacity.
        ASSERT_LE(s.size(), 1024u);
        EXPECT_EQ(SIP_ParseVCT(s.data(), static_cast<u16>(s.size()), 0xC8, &p_->vct), c.rc);
        if (c.rc != 0) continue;
        EXPECT_EQ(p_->vct.u8ChannelsNum, c.channels.size());
        EXPECT_EQ(p_->vct.u16AddDescriptorLen, c.add);
        if (!c.channels.empty()) {
            const VCTChannelInfo_st &last = p_->vct.arstChannel[c.channels.size() - 1];
            EXPECT_EQ(last.u16DescriptorLength, c.channels.back());
            EXPECT_EQ(last.u16MajorChannelNumber, 1);
            EXPECT_EQ(last.u16MinorChannelNumber, c.channels.size());
            EXPECT_EQ(last.u8ServiceType, 2);
        }
    }
    // A channel count above 100 is refused whatever follows it.
    Bytes s = Vct({}, 0);
    // Byte 9 is the channel count, after the eight header bytes and the protocol version. It is
    // patched because 100 real channels of 32 bytes do not fit in a section of 1024. The CRC is
    // left as it was, so the log line below is what ties the refusal to the count.
    s[9] = 101;
    EXPECT_EQ(SIP_ParseVCT(s.data(), static_cast<u16>(s.size()), 0xC8, &p_->vct), ERR_RANGE);
    EXPECT_EQ(Count("ERROR", "SIP", "ChannelsNum:101 out of range"), 1);
}

TEST_F(SectionRowsTest, CatPrivateDataKeptFrom5To103)
{
    // descriptor_length 4: no private data; 5..103: descriptor_length - 4
    // bytes; 104 and beyond: the length is kept, the data is not.
    struct Case {
        u8 desLength;
        u32 kept;
    };
    for (const Case c : {Case{4, 0}, Case{5, 1}, Case{103, 99}, Case{104, 0}}) {
        SCOPED_TRACE(+c.desLength);
        Bytes d = {0x09, c.desLength, 0x0B, 0x00, 0xE1, 0x23};
        // The values run from 0x80 to 0xE3 and are never zero, so a kept byte can be told from a
        // cleared one.
        for (u32 i = 0; i + 4 < c.desLength; ++i) d.push_back(static_cast<u8>(0x80 + i % 100));
        const Bytes s = Long(0x01, 0xFFFF, d);
        // Filled with a non-zero pattern so that the zeros expected behind the kept bytes must
        // have been written by the parser.
        std::memset(&p_->cat, 0xAA, sizeof p_->cat);
        ASSERT_EQ(SIP_ParseCAT(s.data(), static_cast<u16>(s.size()), &p_->cat), 0u);
        ASSERT_EQ(p_->cat.u16CaSysNum, 1);
        const auto &e = p_->cat.arstCaSys[0];
        EXPECT_EQ(e.u16CaSysID, 0x0B00);
        EXPECT_EQ(e.u16EmmPid, 0x0123);
        EXPECT_EQ(e.u8DesLength, c.desLength);
        for (u32 i = 0; i < 99; ++i) {
            const u8 want = i < c.kept ? static_cast<u8>(0x80 + i % 100) : 0;
            ASSERT_EQ(e.aru8PrivateData[i], want) << "byte " << i;
        }
    }
}

TEST_F(SectionRowsTest, SdtOtherDescriptorsUpTo187Bytes)
{
    // A service descriptor, then other descriptors of 187 bytes in all (kept)
    // or 188 (the one passing 187 and those after it dropped).
    struct Case {
        std::vector<u32> others;
        u32 kept;
        int errors;
    };
    // In the last case 100 bytes are kept, 100 + 88 = 188 passes the limit, and the final 10 are
    // dropped although 110 would fit. One error is logged for the whole loop, not one per dropped
    // descriptor.
    const Case cases[] = {
        {{187}, 187, 0},
        {{188}, 0, 1},
        {{100, 87}, 187, 0},
        {{100, 88, 10}, 100, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.others.size() * 1000 + c.kept);
        // Drops what earlier cases logged, so that the error count at the end belongs to this case
        // alone.
        Clear();
        Bytes loop = {0x48, 5, 0x01, 1, 'P', 1, 'S'};
        for (u32 n : c.others) Append(loop, Pad(n, 0x4A));
        Bytes body = {0x00, 0x01, 0xFF, 0x00, 0x09, 0xFD};
        Append(body, {static_cast<u8>(0x80 | loop.size() >> 8), static_cast<u8>(loop.size())});
        Append(body, loop);
        const Bytes s = Long(0x42, 3, body, 0xF0);
        ASSERT_EQ(SIP_ParseSDT(s.data(), static_cast<u16>(s.size()), &p_->sdt), 0u);
        ASSERT_EQ(p_->sdt.u16ServiceNum, 1);
        const SDTServiceInfo_st &svc = p_->sdt.arstService[0];
        EXPECT_EQ(svc.u16ServiceId, 9);
        EXPECT_EQ(svc.u16OtherInfoLen, c.kept);
        EXPECT_EQ(svc.u8ServiceNameLength, 1);
        EXPECT_EQ(svc.s8ServiceName[0], 'S');
        if (c.kept > 0) {
            EXPECT_EQ(svc.aru8OtherInfo[0], 0x4A);
        }
        EXPECT_EQ(Count("ERROR", "SIP", "other descriptor length"), c.errors);
    }
}

TEST_F(SectionRowsTest, PmtCaSystem2600DroppedAtProgramLevelOnly)
{
    // Four CA descriptors of 6 bytes with PIDs 0x21 to 0x24, used unchanged at both levels. The
    // list closes up over the dropped entry, so 0x2601 moves to index 1.
    const Bytes ca = {0x09, 4, 0x01, 0x00, 0xE0, 0x21, 0x09, 4, 0x26, 0x00, 0xE0, 0x22,
                      0x09, 4, 0x26, 0x01, 0xE0, 0x23, 0x09, 4, 0x25, 0xFF, 0xE0, 0x24};
    Bytes body = {0xE1, 0x00};
    Append(body, Len12(static_cast<u32>(ca.size())));
    Append(body, ca);
    Append(body, {0x02, 0xE1, 0x01});
    Append(body, Len12(static_cast<u32>(ca.size())));
    Append(body, ca);
    const Bytes s = Long(0x02, 5, body);
    ASSERT_EQ(SIP_ParsePMT(s.data(), static_cast<u16>(s.size()), &p_->pmt), 0u);
    // Only 0x2600 itself is passed over: its neighbours 0x25FF and 0x2601 stay.
    ASSERT_EQ(p_->pmt.u8CaSysNum, 3);
    EXPECT_EQ(p_->pmt.arstCaSys[0].u16CaSysID, 0x0100);
    EXPECT_EQ(p_->pmt.arstCaSys[1].u16CaSysID, 0x2601);
    EXPECT_EQ(p_->pmt.arstCaSys[2].u16CaSysID, 0x25FF);
    EXPECT_EQ(p_->pmt.arstCaSys[2].u16EcmPid, 0x24);
    // The raw program loop keeps its 24 bytes, the descriptor of 0x2600 among them; only the list
    // of CA systems leaves it out.
    EXPECT_EQ(p_->pmt.u16ProgInfoLen, ca.size());
    ASSERT_EQ(p_->pmt.u8EsNum, 1);
    ASSERT_EQ(p_->pmt.arstEs[0].u8CaSysNum, 4);
    EXPECT_EQ(p_->pmt.arstEs[0].arstCaSys[1].u16CaSysID, 0x2600);
    EXPECT_EQ(p_->pmt.arstEs[0].arstCaSys[1].u16EcmPid, 0x22);
}

// ------------------------------------------------- builders' capacities

TEST_F(SectionRowsTest, AtscBuilderCapacities)
{
    auto buf = std::make_unique<u8[]>(65535);
    u16 out = 0;
    struct MgtCase {
        const char *name;
        u16 tables;
        u16 tableDesc;
        u16 desc;
        u32 rc;
        u32 length;
    };
    const MgtCase mgtCases[] = {
        {"300 tables", 300, 0, 0, 0, 17 + 300 * 11},
        {"301 tables", 301, 0, 0, ERR_ATSC_RANGE, 0},
        {"descriptors 500", 0, 0, 500, 0, 17 + 500},
        {"descriptors 501", 0, 0, 501, ERR_ATSC_RANGE, 0},
        {"table descriptors 300", 1, 300, 0, 0, 17 + 311},
        {"table descriptors 301", 1, 301, 0, ERR_ATSC_RANGE, 0},
    };
    auto mgt = std::make_unique<MGTInfo_st>();
    for (const MgtCase &c : mgtCases) {
        SCOPED_TRACE(c.name);
        std::memset(mgt.get(), 0, sizeof *mgt);
        mgt->u16TablesDefined = c.tables;
        mgt->u16DescriptorLength = c.desc;
        // Stops at 300 entries, so in the case of 301 tables only the count is too high and
        // nothing is written beyond entry 299.
        for (u32 i = 0; i < 300 && i < c.tables; ++i) mgt->arstTable[i].u16TableDescriptorLen = c.tableDesc;
        EXPECT_EQ(SIP_ConstructMGT(mgt.get(), 65535, buf.get(), &out), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(out, c.length);
        }
    }
    struct VctCase {
        const char *name;
        u8 channels;
        u16 chanDesc;
        u16 add;
        u32 rc;
        u32 length;
    };
    // A section with 31 channels has 16 + 31 * 32 = 1008 bytes, and one more channel would pass
    // 1024. The output length is the sum over the sections, which lie one behind the other.
    const VctCase vctCases[] = {
        {"100 channels", 100, 0, 0, 0, 100 * 32 + 4 * 16},  // 31 channels a section: 4 sections
        {"101 channels", 101, 0, 0, ERR_ATSC_RANGE, 0},
        {"additional 500", 1, 0, 500, 0, 16 + 32 + 500},
        {"additional 501", 1, 0, 501, ERR_ATSC_RANGE, 0},
        {"channel descriptors 300", 1, 300, 0, 0, 16 + 332},
        {"channel descriptors 301", 1, 301, 0, ERR_ATSC_RANGE, 0},
    };
    auto vct = std::make_unique<VCTInfo_st>();
    for (const VctCase &c : vctCases) {
        SCOPED_TRACE(c.name);
        std::memset(vct.get(), 0, sizeof *vct);
        vct->u8ChannelsNum = c.channels;
        vct->u16AddDescriptorLen = c.add;
        for (u32 i = 0; i < 100 && i < c.channels; ++i) vct->arstChannel[i].u16DescriptorLength = c.chanDesc;
        EXPECT_EQ(SIP_ConstructVCT(vct.get(), 0xC8, 65535, buf.get(), &out), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(out, c.length);
        }
    }
}

TEST_F(SectionRowsTest, SdtActualAndOtherDifferOnlyInTableId)
{
    auto sdt = std::make_unique<SDTInfo_st>();
    sdt->u16TransportStreamId = 0x0102;
    sdt->u16OriginalNetworkId = 0x0304;
    sdt->u16ServiceNum = 1;
    sdt->arstService[0].u16ServiceId = 5;
    sdt->arstService[0].u8ServiceNameLength = 1;
    sdt->arstService[0].s8ServiceName[0] = 'A';
    auto a = std::make_unique<u8[]>(1024);
    auto o = std::make_unique<u8[]>(1024);
    u16 na = 0, no = 0;
    ASSERT_EQ(SIP_ConstructSDT(sdt.get(), 1024, a.get(), &na), 0u);
    ASSERT_EQ(SIP_ConstructOtherSDT(sdt.get(), 1024, o.get(), &no), 0u);
    ASSERT_EQ(na, no);
    EXPECT_EQ(a[0], 0x42);
    EXPECT_EQ(o[0], 0x46);
    // Same bytes apart from table_id and the CRC it changes.
    EXPECT_EQ(Bytes(a.get() + 1, a.get() + na - 4), Bytes(o.get() + 1, o.get() + no - 4));
    // A CRC run over a section including its own CRC_32 comes to 0, so this shows that the CRC was
    // computed with table_id 0x46 in place.
    EXPECT_EQ(Common_CRCCalculate(o.get(), no, 0), 0u);
}

TEST_F(SectionRowsTest, TdtBufferOfExactlyEightBytes)
{
    // Three header bytes and five bytes of time make the 8 bytes; a TDT carries no CRC_32.
    const TDTInfo_st tdt{5, {0xE8, 0x7A, 0x12, 0x34, 0x56}};
    u8 buf[8];
    u16 out = 0;
    EXPECT_EQ(SIP_ConstructTDT(&tdt, 8, buf, &out), 0u);
    EXPECT_EQ(out, 8);
    EXPECT_EQ(SIP_ConstructTDT(&tdt, 7, buf, &out), ERR_PARAM);
}

TEST_F(SectionRowsTest, MgtWithoutRoomForItsDescriptorLengthIsRefused)
{
    // The table loop runs up to the CRC: no descriptors_length field is left.
    Bytes body = {0x00, 0x00, 0x01, 0x01, 0x00, 0xE1, 0x00, 0xE0, 0, 0, 0, 10, 0xF0, 0x00};
    Bytes s = Long(0xC7, 0, body, 0xF0);
    // A parser that read past the table loop would take these bytes for a descriptor length of
    // 4095 and could fail with ERR_RANGE. The ERR_PARAM expected below means that the lack of room
    // itself is noticed.
    std::fill(s.end() - 4, s.end(), 0xFF);  // a CRC that reads as a length of 0xFFF
    EXPECT_EQ(SIP_ParseMGT(s.data(), static_cast<u16>(s.size()), &p_->mgt), ERR_PARAM);
    // With the field (length 0) the same table is taken.
    body.insert(body.end(), {0xF0, 0x00});
    // Built anew because the two added bytes change both section_length and the CRC.
    s = Long(0xC7, 0, body, 0xF0);
    ASSERT_EQ(SIP_ParseMGT(s.data(), static_cast<u16>(s.size()), &p_->mgt), 0u);
    EXPECT_EQ(p_->mgt.u16TablesDefined, 1);
}

}  // namespace
