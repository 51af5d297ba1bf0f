// Section parsers, sizing and builders: quoted byte images both ways, round
// trips on fixtures and seeded records, the capacity and length edges, and
// sections cut or lying about their lengths.
#include "board/param.h"
#include "common/log_capture.h"
#include "section/si_records.h"
#include "section/sitable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

// The result codes callers see, as written down for them.
constexpr u32 ERR_PARAM = 2306;
constexpr u32 ERR_RANGE = 2307;
// The VCT and MGT builders answer with this 0xD0000 pair, while the VCT and MGT parsers answer
// with 2306 and 2307 like the other tables, so a test has to pick the constant by function as well
// as by table.
constexpr u32 ERR_ATSC_PARAM = 0xD0000;
constexpr u32 ERR_ATSC_RANGE = 0xD0002;

// Splits on whitespace, so a quoted image may be grouped with extra spaces or spread over joined
// literals. Each token is read in base 16 and cut to its low byte; a token that does not start
// with a hex digit makes std::stoul throw, which fails the test.
Bytes Hex(const std::string &text)
{
    Bytes out;
    std::istringstream in(text);
    std::string tok;
    while (in >> tok) out.push_back(static_cast<u8>(std::stoul(tok, nullptr, 16)));
    return out;
}

// A file that cannot be opened gives an empty vector and no error, which is why the table-driven
// tests assert that the bytes are not empty before they use them. Binary mode keeps the bytes
// unchanged on platforms that translate line ends.
Bytes Fixture(const std::string &name)
{
    std::ifstream f(std::string(FIXTURES_DIR) + "/si/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

::testing::AssertionResult Same(const sirec::Diff &d)
{
    // A Diff converts to true when the records differ; where then names the first place to look.
    // Returning an AssertionResult puts that name into the failure text of EXPECT_TRUE.
    if (!d) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "differs at " << d.where;
}

// A record on the heap (some are several hundred KB), its bytes set to fill
// so that a parser that leaves a read field unwritten shows.
template <class T>
std::unique_ptr<T> Rec(u8 fill = 0)
{
    // The memset overwrites the zeroing done by make_unique, so T must be plain data with no
    // members that own anything. The cast to void * tells the compiler that writing raw bytes over
    // a struct is intended.
    auto r = std::make_unique<T>();
    std::memset(static_cast<void *>(r.get()), fill, sizeof(T));
    return r;
}

// The section in a heap buffer of exactly n bytes, so that a read past it is caught.
std::unique_ptr<u8[]> Exact(const Bytes &s, size_t n)
{
    // For n of 0 one byte is still allocated, so the parser gets a real pointer together with a
    // length of 0. The min below keeps the copy inside s if n is larger; the bytes after it then
    // stay 0.
    auto p = std::make_unique<u8[]>(n == 0 ? 1 : n);
    std::memcpy(p.get(), s.data(), std::min(n, s.size()));
    return p;
}

// Computes the CRC over everything but the last four bytes and stores it there, high byte first. A
// CRC over the whole section, these four included, then comes to 0, which is how several tests
// check a built section. The section must already have its four CRC bytes, and its length field
// must be final, since bytes 1 and 2 are covered too.
void SetCrc(Bytes &s)
{
    const u32 crc = Common_CRCCalculate(s.data(), static_cast<u32>(s.size() - 4), 0);
    for (int i = 0; i < 4; ++i) s[s.size() - 4 + i] = static_cast<u8>(crc >> (24 - 8 * i));
}

// section_length counts the bytes after byte 2, so it is the total size less 3: a 16-byte section
// gets 13, written as 0x0D. Its top four bits share byte 1 with flag bits, which are kept. The
// field has 12 bits, so a section of more than 4098 bytes cannot be described.
void SetSectionLength(Bytes &s)
{
    const u32 sl = static_cast<u32>(s.size() - 3);
    s[1] = static_cast<u8>((s[1] & 0xF0) | (sl >> 8 & 0x0F));
    s[2] = static_cast<u8>(sl);
}

// Compared with the total that the sizing functions report, so that sizing and building are held
// to the same byte count.
u32 TotalBytes(const std::vector<Bytes> &secs)
{
    u32 n = 0;
    for (const Bytes &s : secs) n += static_cast<u32>(s.size());
    return n;
}

// The sections of one table parsed one by one and joined as their readers
// join them: services, TS entries or channels in order.
u32 ParseSDTSections(const std::vector<Bytes> &secs, SDTInfo_st &out)
{
    // Returns 0 on success, the parser's own code if it refuses a section, 1 for a section out of
    // order or over 1024 bytes, and 2 when the joined services would not fit. The part record is
    // filled with 0xAA once and then reused, so it also carries the previous section's data into
    // the next parse.
    u16 count = 0;
    auto part = Rec<SDTInfo_st>(0xAA);
    for (size_t i = 0; i < secs.size(); ++i) {
        // Byte 6 is section_number: the sections must be numbered 0, 1, 2 in the order the builder
        // wrote them.
        if (secs[i][6] != i || secs[i].size() > 1024) return 1;
        if (u32 rc = SIP_ParseSDT(secs[i].data(), static_cast<u16>(secs[i].size()), part.get())) return rc;
        // Tested before the copy, because the memcpy below writes at out.arstService + count and
        // would otherwise run past the array.
        if (count + part->u16ServiceNum > SIP_SDT_SERVICE_MAX) return 2;
        std::memcpy(out.arstService + count, part->arstService, part->u16ServiceNum * sizeof(SDTServiceInfo_st));
        count = static_cast<u16>(count + part->u16ServiceNum);
        // These header fields are overwritten by each section, so out ends up with the last one's
        // values. The section length is therefore that of the last section and not a sum.
        out.u16OriginalNetworkId = part->u16OriginalNetworkId;
        out.u16TransportStreamId = part->u16TransportStreamId;
        out.u8VersionNum = part->u8VersionNum;
        out.u8LastSectionNum = part->u8LastSectionNum;
        out.u16SectionLength = part->u16SectionLength;
    }
    out.u16ServiceNum = count;
    return 0;
}

// Works like ParseSDTSections, but also requires byte 7, last_section_number, to be one less than
// the number of sections, and returns 3 when a later section repeats bouquet descriptors.
u32 ParseBATSections(const std::vector<Bytes> &secs, BATInfo_st &out)
{
    u16 count = 0;
    auto part = Rec<BATInfo_st>(0xAA);
    for (size_t i = 0; i < secs.size(); ++i) {
        if (secs[i][6] != i || secs[i][7] != secs.size() - 1 || secs[i].size() > 1024) return 1;
        if (u32 rc = SIP_ParseBAT(secs[i].data(), static_cast<u16>(secs[i].size()), part.get())) return rc;
        // The bouquet descriptors are taken from section 0 and a later section must declare a
        // length of 0. Without that check a builder that wrote them into each section would go
        // unnoticed, as the merged record would look the same.
        if (i == 0) {
            out.u16BouquetDescriptorLength = part->u16BouquetDescriptorLength;
            std::memcpy(out.aru8BouquetDescriptor, part->aru8BouquetDescriptor, sizeof out.aru8BouquetDescriptor);
        } else if (part->u16BouquetDescriptorLength != 0) {
            return 3;
        }
        // Checked before the memcpy, so that a builder giving too many TS entries ends in code 2
        // and not in a write past arstTS.
        if (count + part->u16TransportStreamNum > SIP_BAT_TS_MAX) return 2;
        std::memcpy(out.arstTS + count, part->arstTS, part->u16TransportStreamNum * sizeof(NITTSInfo_st));
        count = static_cast<u16>(count + part->u16TransportStreamNum);
        out.u8VersionNum = part->u8VersionNum;
        out.u16BouquetId = part->u16BouquetId;
        out.u16SectionSize = part->u16SectionSize;
    }
    out.u16TransportStreamNum = count;
    return 0;
}

// Joins channels as the SDT and BAT helpers join their entries. The caller's tableId is compared
// with byte 0 first, because the same id is then handed to the parser, which takes its table type
// from the argument.
u32 ParseVCTSections(const std::vector<Bytes> &secs, u8 tableId, VCTInfo_st &out)
{
    // Wider than the 8-bit channel count of the record, so the sum is compared with the maximum
    // before it is narrowed at the end.
    u32 count = 0;
    auto part = Rec<VCTInfo_st>(0xAA);
    for (size_t i = 0; i < secs.size(); ++i) {
        if (secs[i][0] != tableId || secs[i][6] != i || secs[i].size() > 1024) return 1;
        if (u32 rc = SIP_ParseVCT(secs[i].data(), static_cast<u16>(secs[i].size()), tableId, part.get())) return rc;
        if (count + part->u8ChannelsNum > SIP_VCT_CHANNEL_MAX) return 2;
        std::memcpy(out.arstChannel + count, part->arstChannel, part->u8ChannelsNum * sizeof(VCTChannelInfo_st));
        count += part->u8ChannelsNum;
        // The additional descriptors travel in the last section only.
        if (i + 1 < secs.size() && part->u16AddDescriptorLen != 0) return 3;
        // Copied for each section, so the last one wins. The check above has made sure that
        // earlier sections had a length of 0, and the final pass leaves the real descriptors in
        // out.
        out.u16AddDescriptorLen = part->u16AddDescriptorLen;
        std::memcpy(out.aru8AddDescriptor, part->aru8AddDescriptor, sizeof out.aru8AddDescriptor);
        out.u16TransportStreamId = part->u16TransportStreamId;
        out.u8VersionNum = part->u8VersionNum;
        out.u8ProtocolVersion = part->u8ProtocolVersion;
    }
    out.u8ChannelsNum = static_cast<u8>(count);
    return 0;
}

// Shared by the tests below: it captures log lines for Count and puts the CAT option back after
// each test. That option lives outside the test object, so a test that changes it would otherwise
// alter the CAT sections built by later tests in the same process.
class SiTableTest : public testlog::LogCapture {
protected:
    void SetUp() override
    {
        // The base class is set up first and torn down last, so log capture is active while the
        // option is read and restored.
        testlog::LogCapture::SetUp();
        catOption_ = GetCatSameSystemIdEn();
    }
    void TearDown() override
    {
        SetCatSameSystemIdEn(catOption_);
        testlog::LogCapture::TearDown();
    }
    u8 catOption_ = 0;
    // 65535 bytes is the largest size a u16 can state, so sizeof buf_ can be passed as a capacity
    // and the limit met is then that of the table and not of the buffer. It is not initialised: a
    // test that wants to prove nothing was written fills it with 0x5A first.
    u8 buf_[65535];
    // Receives the number of bytes written. It keeps its value between calls in a test, so it is
    // preset where a test must show that a call changed it.
    u16 out_ = 0;
};

// ------------------------------------------------------------ quoted images

TEST_F(SiTableTest, CrcOfTheNineDigits)
{
    // 0x0376E6E7 is the published check value of CRC-32/MPEG-2 for these nine digits. A third
    // argument of 0 must give the same result as 0xFFFFFFFF, and the other CRC calls here depend
    // on that, since they pass 0.
    const char *digits = "123456789";
    EXPECT_EQ(Common_CRC_Calculate(reinterpret_cast<const u8 *>(digits), 9, 0), 0x0376E6E7u);
    EXPECT_EQ(Common_CRC_Calculate(reinterpret_cast<const u8 *>(digits), 9, 0xFFFFFFFF), 0x0376E6E7u);
}

TEST_F(SiTableTest, ConvertASCToUTF16)
{
    // Two output bytes per input character, high byte first: 3 characters fill 6 bytes exactly,
    // with no byte order mark and no terminator.
    u8 out[6];
    Common_ConvertASCToUTF16(reinterpret_cast<const u8 *>("abc"), 3, out);
    EXPECT_EQ(Bytes(out, out + 6), Hex("00 61 00 62 00 63"));
}

TEST_F(SiTableTest, PatImageBothWays)
{
    // Length 0x0D is 13: five bytes up to last_section_number, one program entry of four, and four
    // of CRC. In 0xC1 the version is 0 and current_next_indicator is 1. PID 0x0100 appears as E1
    // 00 because the three reserved bits above it are set.
    const Bytes image = Hex("00 B0 0D 00 01 C1 00 00 00 01 E1 00 E8 F9 5E 7D");
    auto pat = Rec<PATInfo_st>();
    pat->u16TransportStreamId = 1;
    pat->u8VersionNum = 0;
    pat->u16ProgramNum = 1;
    pat->arstProgram[0] = {1, 0x0100};
    ASSERT_EQ(SIP_ConstructPAT(pat.get(), sizeof buf_, buf_, &out_), 0u);
    EXPECT_EQ(Bytes(buf_, buf_ + out_), image);

    // The record starts as 0xAA and not as 0, so a field the parser forgot to write would differ
    // from the one built above instead of matching by luck.
    auto parsed = Rec<PATInfo_st>(0xAA);
    ASSERT_EQ(SIP_ParsePAT(image.data(), static_cast<u16>(image.size()), parsed.get()), 0u);
    EXPECT_TRUE(Same(sirec::Compare(*pat, *parsed)));
}

TEST_F(SiTableTest, TotImageOf29Bytes)
{
    TOTInfo_st tot{};
    // 26 is 5 bytes of UTC time, 2 of loop length, 2 of descriptor tag and length, 13 of one
    // offset entry and 4 of CRC. With the 3 bytes up to the length field this makes the 29
    // expected below.
    tot.u8SectionLength = 26;
    const u8 utc[5] = {0xE8, 0x7A, 0x12, 0x34, 0x56};
    std::memcpy(tot.aru8UTCTime, utc, 5);
    tot.u8DescriptorTag = 0x58;
    // One entry takes 13 bytes: country code 3, region and polarity 1, offset 2, time of change 5,
    // next offset 2.
    tot.u8DescriptorLength = 13;
    tot.u32CountryCode = 0x474252;  // "GBR"
    tot.u8CountryRegID = 4;
    tot.u8LocalTimeOffsetPol = 1;
    tot.u16LocalTimeOffset = 0x0130;
    const u8 change[5] = {0xE8, 0x80, 0x01, 0x00, 0x00};
    std::memcpy(tot.aru8TimeOfChange, change, 5);
    tot.u16NextTimeOffset = 0x0200;
    ASSERT_EQ(SIP_ConstructTOT(&tot, sizeof buf_, buf_, &out_), 0u);
    ASSERT_EQ(out_, 29);
    const Bytes built(buf_, buf_ + out_);
    EXPECT_EQ(built, Fixture("tot.bin"));
    // The first twelve bytes are spelled out as well as compared with the fixture. F0 0F is the
    // descriptor loop length with its reserved bits set: 15, the 13-byte entry plus its tag and
    // length.
    EXPECT_EQ(Bytes(built.begin(), built.begin() + 12), Hex("73 70 1A E8 7A 12 34 56 F0 0F 58 0D"));
    EXPECT_EQ(Common_CRCCalculate(built.data(), 29, 0), 0u);

    // Parsed from the bytes just built, so a field that the builder and the parser place
    // differently shows up here even if each would accept its own layout.
    TOTInfo_st back{};
    ASSERT_EQ(SIP_ParseTOT(built.data(), 29, &back, 0), 0u);
    EXPECT_TRUE(Same(sirec::Compare(tot, back)));
}

TEST_F(SiTableTest, TdtImageOf8Bytes)
{
    // A TDT has no CRC and its length is 5, the UTC time alone, which gives 8 bytes in all. The
    // checks below refuse a buffer of 7 and a declared length of 6.
    const TDTInfo_st tdt{5, {0xE8, 0x7A, 0x12, 0x34, 0x56}};
    ASSERT_EQ(SIP_ConstructTDT(&tdt, sizeof buf_, buf_, &out_), 0u);
    // section_syntax_indicator 0, reserved_future_use 1, reserved 11: 0x70.
    EXPECT_EQ(Bytes(buf_, buf_ + out_), Hex("70 70 05 E8 7A 12 34 56"));
    EXPECT_EQ(Bytes(buf_, buf_ + out_), Fixture("tdt.bin"));
    EXPECT_EQ(SIP_ConstructTDT(&tdt, 7, buf_, &out_), ERR_PARAM);
    const TDTInfo_st longer{6, {}};
    EXPECT_EQ(SIP_ConstructTDT(&longer, sizeof buf_, buf_, &out_), ERR_PARAM);
}

// ------------------------------------------------------------ fixtures

TEST_F(SiTableTest, FixturesParseAsWritten)
{
    // The records are filled with 0xAA before parsing, so the values asserted below must come from
    // the fixture or from the parser clearing a field.
    const Bytes pat = Fixture("pat.bin");
    auto p = Rec<PATInfo_st>(0xAA);
    ASSERT_EQ(SIP_ParsePAT(pat.data(), static_cast<u16>(pat.size()), p.get()), 0u);
    EXPECT_EQ(p->u16TransportStreamId, 0x0457);
    EXPECT_EQ(p->u8VersionNum, 3);
    ASSERT_EQ(p->u16ProgramNum, 5);  // the network PID entry is not a program
    EXPECT_EQ(p->arstProgram[0].u16ProgramNumber, 101);
    EXPECT_EQ(p->arstProgram[4].u16PMTPID, 0x0104);

    const Bytes pmt = Fixture("pmt_ca.bin");
    auto m = Rec<PMTInfo_st>(0xAA);
    ASSERT_EQ(SIP_ParsePMT(pmt.data(), static_cast<u16>(pmt.size()), m.get()), 0u);
    EXPECT_EQ(m->u16ServiceId, 102);
    EXPECT_EQ(m->u8VersionNum, 7);
    EXPECT_EQ(m->u16PCRPID, 0x0101);
    // CA system 0x2600 is dropped at program level only, order kept.
    ASSERT_EQ(m->u8CaSysNum, 2);
    EXPECT_EQ(m->arstCaSys[0].u16CaSysID, 0x0100);
    EXPECT_EQ(m->arstCaSys[0].u16EcmPid, 0x0200);
    EXPECT_EQ(m->arstCaSys[1].u16CaSysID, 0x0500);
    EXPECT_EQ(m->u16ProgInfoLen, 20);  // all three descriptors stay in the raw loop
    ASSERT_EQ(m->u8EsNum, 2);
    // The filter on CA system 0x2600 does not reach the ES level: this stream keeps its three
    // entries, with 0x2600 in the middle.
    EXPECT_EQ(m->arstEs[0].u8CaSysNum, 3);
    EXPECT_EQ(m->arstEs[0].arstCaSys[1].u16CaSysID, 0x2600);
    EXPECT_EQ(m->arstEs[1].u8Type, 0x04);
    EXPECT_EQ(m->arstEs[1].u16ESInfoLen, 6);
    // memcmp and not a number: the record holds the four CRC bytes in the order they have in the
    // section, so on a little-endian host the integer value reads reversed.
    EXPECT_EQ(std::memcmp(&m->u32CRC, pmt.data() + pmt.size() - 4, 4), 0);

    const Bytes cat = Fixture("cat.bin");
    auto c = Rec<CATInfo_st>(0xAA);
    ASSERT_EQ(SIP_ParseCAT(cat.data(), static_cast<u16>(cat.size()), c.get()), 0u);
    ASSERT_EQ(c->u16CaSysNum, 3);  // the tag 0x05 descriptor is not an entry
    EXPECT_EQ(c->arstCaSys[1].u16EmmPid, 0x0102);
    // descriptor_length 7 is 2 bytes of CA system, 2 of EMM PID and 3 of private data. The fourth
    // byte compared below must be 0 though the record began as 0xAA, so the parser has to clear
    // what follows the private data.
    EXPECT_EQ(c->arstCaSys[1].u8DesLength, 7);
    EXPECT_EQ(Bytes(c->arstCaSys[1].aru8PrivateData, c->arstCaSys[1].aru8PrivateData + 4), Hex("AA BB CC 00"));
    EXPECT_EQ(c->arstCaSys[2].u16CaSysID, 0x0100);

    // Both sections go into one record. The last argument is the section number: 0 starts the
    // record afresh, which matters as its count begins as 0xAAAA, and 1 appends to what section 0
    // left. The order of the two calls is therefore fixed.
    auto nit = Rec<NITInfo_st>(0xAA);
    const Bytes n0 = Fixture("nit_0.bin"), n1 = Fixture("nit_1.bin");
    ASSERT_EQ(SIP_ParseNIT(n0.data(), static_cast<u16>(n0.size()), nit.get(), 0), 0u);
    ASSERT_EQ(SIP_ParseNIT(n1.data(), static_cast<u16>(n1.size()), nit.get(), 1), 0u);
    EXPECT_EQ(nit->u16NetworkId, 0x3001);
    EXPECT_EQ(nit->u16NetworkDescriptorLength, 17);  // section 0's only
    // 17 is a tag byte, a length byte and the 15 characters compared next, which start at offset 2
    // of the raw descriptor bytes.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(nit->aru8NetworkDescriptor) + 2, 15), "Fixture Network");
    ASSERT_EQ(nit->u16TransportStreamNum, 3);
    EXPECT_EQ(nit->arstTS[0].u16TransportStreamId, 0x0457);
    EXPECT_EQ(nit->arstTS[1].u16DescriptorLength, 13);
    EXPECT_EQ(nit->arstTS[2].u16OriginalNetworkId, 0x2002);

    auto sdt = Rec<SDTInfo_st>(0xAA);
    const Bytes s0 = Fixture("sdt_0.bin");
    ASSERT_EQ(SIP_ParseSDT(s0.data(), static_cast<u16>(s0.size()), sdt.get()), 0u);
    EXPECT_EQ(sdt->u8LastSectionNum, 1);
    EXPECT_EQ(sdt->u16OriginalNetworkId, 0x2001);
    ASSERT_EQ(sdt->u16ServiceNum, 3);
    const SDTServiceInfo_st &cafe = sdt->arstService[1];
    EXPECT_EQ(cafe.u16ServiceId, 102);
    EXPECT_EQ(cafe.u8FreeCAMode, 1);
    // The leading 0x15 byte belongs to the stored name and is counted in its length, so six bytes
    // come back unchanged; the parser is not expected to strip or convert it.
    EXPECT_EQ(Bytes(cafe.s8ServiceName, cafe.s8ServiceName + cafe.u8ServiceNameLength), Hex("15 43 61 66 C3 A9"));
    EXPECT_EQ(sdt->arstService[2].u8RunningStatus, 1);
    EXPECT_EQ(sdt->arstService[2].u8EITScheduleFlag, 0);
    EXPECT_EQ(sdt->arstService[0].u16OtherInfoLen, 6);

    auto tvct = Rec<VCTInfo_st>(0xAA), cvct = Rec<VCTInfo_st>(0xAA);
    const Bytes t = Fixture("tvct.bin"), cv = Fixture("cvct.bin");
    ASSERT_EQ(SIP_ParseVCT(t.data(), static_cast<u16>(t.size()), SIP_TVCT_TABLE_ID, tvct.get()), 0u);
    ASSERT_EQ(SIP_ParseVCT(cv.data(), static_cast<u16>(cv.size()), SIP_CVCT_TABLE_ID, cvct.get()), 0u);
    ASSERT_EQ(tvct->u8ChannelsNum, 2);
    EXPECT_EQ(tvct->arstChannel[1].u16MajorChannelNumber, 12);
    EXPECT_EQ(tvct->arstChannel[1].u16MinorChannelNumber, 2);
    EXPECT_EQ(tvct->arstChannel[1].u16SourceId, 0x0104);
    EXPECT_EQ(tvct->arstChannel[0].u8ETMLocation, 1);
    // Path select is reported as 0 for the terrestrial table and read from the section for the
    // cable one, which is why it is 1 in the cable record below.
    EXPECT_EQ(tvct->arstChannel[0].u8PathSelect, 0);
    EXPECT_EQ(cvct->arstChannel[0].u8PathSelect, 1);
    EXPECT_EQ(cvct->arstChannel[0].u8OutOfBand, 0);

    auto mgt = Rec<MGTInfo_st>(0xAA);
    const Bytes g = Fixture("mgt.bin");
    ASSERT_EQ(SIP_ParseMGT(g.data(), static_cast<u16>(g.size()), mgt.get()), 0u);
    ASSERT_EQ(mgt->u16TablesDefined, 2);
    EXPECT_EQ(mgt->arstTable[1].u16TableTypePID, 0x1D00);
    EXPECT_EQ(mgt->arstTable[1].u32NumberBytes, 1200u);
    EXPECT_EQ(mgt->u16DescriptorLength, 3);
}

// Parsing a single-section fixture and building it again gives its bytes.
TEST_F(SiTableTest, FixturesRebuildByteForByte)
{
    // One row per fixture. The function parses the bytes, returns the parser's code if it is not
    // 0, and otherwise builds from the record and returns the builder's code, so one check for 0
    // covers both steps. A plain function pointer is enough because the lambdas capture nothing.
    struct Case {
        const char *file;
        u32 (*roundTrip)(const Bytes &, u8 *, u16 *);
    };
    static const Case cases[] = {
        {"pmt_ca.bin",
         [](const Bytes &s, u8 *b, u16 *n) {
             auto r = Rec<PMTInfo_st>();
             u32 rc = SIP_ParsePMT(s.data(), static_cast<u16>(s.size()), r.get());
             return rc ? rc : SIP_ConstructPMT(r.get(), 65535, b, n);
         }},
        {"pmt_long_info.bin",
         [](const Bytes &s, u8 *b, u16 *n) {
             auto r = Rec<PMTInfo_st>();
             u32 rc = SIP_ParsePMT(s.data(), static_cast<u16>(s.size()), r.get());
             return rc ? rc : SIP_ConstructPMT(r.get(), 65535, b, n);
         }},
        {"bat.bin",
         [](const Bytes &s, u8 *b, u16 *n) {
             auto r = Rec<BATInfo_st>();
             u32 rc = SIP_ParseBAT(s.data(), static_cast<u16>(s.size()), r.get());
             return rc ? rc : SIP_ConstructBAT(r.get(), 65535, b, n);
         }},
        {"tot.bin",
         [](const Bytes &s, u8 *b, u16 *n) {
             TOTInfo_st r{};
             u32 rc = SIP_ParseTOT(s.data(), static_cast<u16>(s.size()), &r, 0);
             return rc ? rc : SIP_ConstructTOT(&r, 65535, b, n);
         }},
        {"mgt.bin",
         [](const Bytes &s, u8 *b, u16 *n) {
             auto r = Rec<MGTInfo_st>();
             u32 rc = SIP_ParseMGT(s.data(), static_cast<u16>(s.size()), r.get());
             return rc ? rc : SIP_ConstructMGT(r.get(), 65535, b, n);
         }},
        {"tvct.bin",
         [](const Bytes &s, u8 *b, u16 *n) {
             auto r = Rec<VCTInfo_st>();
             u32 rc = SIP_ParseVCT(s.data(), static_cast<u16>(s.size()), SIP_TVCT_TABLE_ID, r.get());
             return rc ? rc : SIP_ConstructVCT(r.get(), SIP_TVCT_TABLE_ID, 65535, b, n);
         }},
        {"cvct.bin",
         [](const Bytes &s, u8 *b, u16 *n) {
             auto r = Rec<VCTInfo_st>();
             u32 rc = SIP_ParseVCT(s.data(), static_cast<u16>(s.size()), SIP_CVCT_TABLE_ID, r.get());
             return rc ? rc : SIP_ConstructVCT(r.get(), SIP_CVCT_TABLE_ID, 65535, b, n);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes s = Fixture(c.file);
        // Checked before the round trip so that a missing fixture is reported as such and not as a
        // parser error.
        ASSERT_FALSE(s.empty());
        ASSERT_EQ(c.roundTrip(s, buf_, &out_), 0u);
        EXPECT_EQ(Bytes(buf_, buf_ + out_), s);
    }
}

// The PAT and CAT fixtures hold what the records leave out: the network PID
// entry, a descriptor that is not a CA descriptor, a repeated CA system.
TEST_F(SiTableTest, PatAndCatRebuildWithoutWhatRecordsDrop)
{
    const Bytes pat = Fixture("pat.bin");
    auto p = Rec<PATInfo_st>();
    ASSERT_EQ(SIP_ParsePAT(pat.data(), static_cast<u16>(pat.size()), p.get()), 0u);
    // Five of the six entries remain, so the length is 9 + 5 * 4 = 29, or 0x1D. 0xC7 carries the
    // version 3 read from the fixture.
    ASSERT_EQ(SIP_ConstructPAT(p.get(), sizeof buf_, buf_, &out_), 0u);
    // The fixture less its network PID entry; the CRC by an independent CRC-32/MPEG-2 in Python.
    EXPECT_EQ(Bytes(buf_, buf_ + out_), Hex("00 B0 1D 04 57 C7 00 00 00 65 E1 00 00 66 E1 01 00 67 E1 02 "
                                            "00 68 E1 03 00 69 E1 04 C9 7C A8 83"));

    const Bytes cat = Fixture("cat.bin");
    auto c = Rec<CATInfo_st>();
    ASSERT_EQ(SIP_ParseCAT(cat.data(), static_cast<u16>(cat.size()), c.get()), 0u);
    // sameSystem goes to SetCatSameSystemIdEn. With 1 both entries of CA system 0x0B00 are
    // written: 9 + 6 + 9 + 6 = 30, or 0x1E. With 0 only the first of them is kept: 9 + 6 + 6 = 21,
    // or 0x15.
    struct Option {
        u8 sameSystem;
        const char *section;  // CRC by an independent CRC-32/MPEG-2 in Python
    };
    const Option options[] = {
        {1, "01 B0 1E FF FF C5 00 00  09 04 0B 00 E1 01  09 07 0B 00 E1 02 AA BB CC  09 04 01 00 E1 03  83 88 10 ED"},
        {0, "01 B0 15 FF FF C5 00 00  09 04 0B 00 E1 01  09 04 01 00 E1 03  57 12 59 0C"},
    };
    for (const Option &o : options) {
        SCOPED_TRACE(o.sameSystem);
        // The record is parsed once, before this loop, so the difference between the two sections
        // comes from the builder. TearDown puts the option back.
        SetCatSameSystemIdEn(o.sameSystem);
        ASSERT_EQ(SIP_ConstructCAT(c.get(), sizeof buf_, buf_, &out_), 0u);
        EXPECT_EQ(Bytes(buf_, buf_ + out_), Hex(o.section));
    }
}

// ------------------------------------------------------------ seeded round trips

template <class T, class Build, class Parse>
void SeededRoundTrip(u32 seed, Build build, Parse parseCompare)
{
    // Fills a zeroed record from the seed, builds it, cuts the output into sections and passes
    // record and sections to the caller's comparison. The seed is handed on so that a failure can
    // be repeated. An ASSERT in here or in the callback leaves that function alone, so the loop
    // over the seeds goes on to the next table.
    sirec::Gen gen(seed);
    auto r = Rec<T>();
    gen.Fill(*r);
    std::vector<u8> buf(65535);
    u16 n = 0;
    ASSERT_EQ(build(*r, buf.data(), &n), 0u) << "seed " << seed;
    parseCompare(*r, sirec::Sections(buf.data(), n), seed);
}

TEST_F(SiTableTest, SeededRecordsSurviveBuildAndParse)
{
    // Each seed drives one record of each table. Parsing goes into records filled with 0xAA,
    // except for the small TOT, so that fields left unwritten differ from the generated ones.
    for (u32 seed = 1; seed <= 60; ++seed) {
        SeededRoundTrip<PATInfo_st>(
            seed, [](const PATInfo_st &r, u8 *b, u16 *n) { return SIP_ConstructPAT(&r, 65535, b, n); },
            [](const PATInfo_st &r, const auto &secs, u32 s) {
                ASSERT_EQ(secs.size(), 1u);
                auto back = Rec<PATInfo_st>(0xAA);
                ASSERT_EQ(SIP_ParsePAT(secs[0].data(), static_cast<u16>(secs[0].size()), back.get()), 0u);
                EXPECT_TRUE(Same(sirec::Compare(r, *back))) << "seed " << s;
            });
        SeededRoundTrip<PMTInfo_st>(
            seed, [](const PMTInfo_st &r, u8 *b, u16 *n) { return SIP_ConstructPMT(&r, 65535, b, n); },
            [](const PMTInfo_st &r, const auto &secs, u32 s) {
                ASSERT_EQ(secs.size(), 1u);
                auto back = Rec<PMTInfo_st>(0xAA);
                ASSERT_EQ(SIP_ParsePMT(secs[0].data(), static_cast<u16>(secs[0].size()), back.get()), 0u);
                EXPECT_TRUE(Same(sirec::Compare(r, *back, false, false))) << "seed " << s;
                // The builder gets a const record and cannot store its CRC there, so the parsed
                // CRC is held against the last four bytes of the section and not against r.
                EXPECT_EQ(std::memcmp(&back->u32CRC, secs[0].data() + secs[0].size() - 4, 4), 0);
            });
        SeededRoundTrip<CATInfo_st>(
            seed, [](const CATInfo_st &r, u8 *b, u16 *n) { return SIP_ConstructCAT(&r, 65535, b, n); },
            [](const CATInfo_st &r, const auto &secs, u32 s) {
                ASSERT_EQ(secs.size(), 1u);
                auto back = Rec<CATInfo_st>(0xAA);
                ASSERT_EQ(SIP_ParseCAT(secs[0].data(), static_cast<u16>(secs[0].size()), back.get()), 0u);
                EXPECT_TRUE(Same(sirec::Compare(r, *back))) << "seed " << s;
            });
        SeededRoundTrip<SDTInfo_st>(
            seed, [](const SDTInfo_st &r, u8 *b, u16 *n) { return SIP_ConstructSDT(&r, 65535, b, n); },
            [](const SDTInfo_st &r, const auto &secs, u32 s) {
                u8 count = 0;
                u16 total = 0;
                // The sizing function must foresee exactly what the builder wrote, both the number
                // of sections and the sum of their bytes. Callers who allocate by its answer
                // depend on this.
                ASSERT_EQ(SIP_GetSDTSectionInfo(&r, &count, &total), 0u);
                ASSERT_EQ(secs.size(), count);
                EXPECT_EQ(TotalBytes(secs), total);
                auto merged = Rec<SDTInfo_st>(0xAA);
                ASSERT_EQ(ParseSDTSections(secs, *merged), 0u);
                auto expect = std::make_unique<SDTInfo_st>(r);
                // last_section_number comes from the split and not from the generated record, so
                // the expected copy gets the value the sections must carry: one less than their
                // number.
                expect->u8LastSectionNum = static_cast<u8>(count - 1);
                EXPECT_TRUE(Same(sirec::Compare(*expect, *merged, false, false))) << "seed " << s;
            });
        SeededRoundTrip<BATInfo_st>(
            seed, [](const BATInfo_st &r, u8 *b, u16 *n) { return SIP_ConstructBAT(&r, 65535, b, n); },
            [](const BATInfo_st &r, const auto &secs, u32 s) {
                u8 count = 0;
                u16 total = 0;
                ASSERT_EQ(SIP_GetBATSectionInfo(&r, &count, &total), 0u);
                ASSERT_EQ(secs.size(), count);
                EXPECT_EQ(TotalBytes(secs), total);
                auto merged = Rec<BATInfo_st>(0xAA);
                ASSERT_EQ(ParseBATSections(secs, *merged), 0u);
                EXPECT_TRUE(Same(sirec::Compare(r, *merged, false, false))) << "seed " << s;
            });
        // Written out and not passed through SeededRoundTrip, because filling a VCT needs to know
        // whether it is the cable kind and building it needs the table id.
        for (const u8 tableId : {SIP_TVCT_TABLE_ID, SIP_CVCT_TABLE_ID}) {
            sirec::Gen gen(seed);
            auto r = Rec<VCTInfo_st>();
            gen.Fill(*r, tableId == SIP_CVCT_TABLE_ID);
            ASSERT_EQ(SIP_ConstructVCT(r.get(), tableId, sizeof buf_, buf_, &out_), 0u);
            const auto secs = sirec::Sections(buf_, out_);
            u8 count = 0;
            u16 total = 0;
            ASSERT_EQ(SIP_GetVCTSectionInfo(r.get(), &count, &total), 0u);
            ASSERT_EQ(secs.size(), count);
            EXPECT_EQ(TotalBytes(secs), total);
            // With no section to parse, merged would keep its 0xAA bytes and the comparison below
            // could not hold. Sizing and builder have been compared by then, so the case is still
            // covered.
            if (r->u8ChannelsNum == 0) continue;  // nothing written
            auto merged = Rec<VCTInfo_st>(0xAA);
            ASSERT_EQ(ParseVCTSections(secs, tableId, *merged), 0u);
            EXPECT_TRUE(Same(sirec::Compare(*r, *merged))) << "seed " << seed;
        }
        SeededRoundTrip<MGTInfo_st>(
            seed, [](const MGTInfo_st &r, u8 *b, u16 *n) { return SIP_ConstructMGT(&r, 65535, b, n); },
            [](const MGTInfo_st &r, const auto &secs, u32 s) {
                ASSERT_EQ(secs.size(), 1u);
                auto back = Rec<MGTInfo_st>(0xAA);
                ASSERT_EQ(SIP_ParseMGT(secs[0].data(), static_cast<u16>(secs[0].size()), back.get()), 0u);
                EXPECT_TRUE(Same(sirec::Compare(r, *back))) << "seed " << s;
            });
        // A TOT is small enough for the stack and fits one section, so it is built and parsed
        // directly.
        TOTInfo_st tot{};
        sirec::Gen(seed).Fill(tot);
        ASSERT_EQ(SIP_ConstructTOT(&tot, sizeof buf_, buf_, &out_), 0u);
        TOTInfo_st tback{};
        ASSERT_EQ(SIP_ParseTOT(buf_, out_, &tback, 0), 0u);
        EXPECT_TRUE(Same(sirec::Compare(tot, tback))) << "seed " << seed;
    }
}

// ------------------------------------------------------------ capacities and lengths

// A long section of the given table_id with body bytes after byte 7 and a CRC.
Bytes Section(u8 tableId, u16 ext, const Bytes &body, u8 high = 0xB0, u8 number = 0, u8 last = 0)
{
    // The length bytes start as 0 and are filled in once the size is known. 0xC1 means version 0
    // and current. The default high byte 0xB0 suits PAT, CAT and PMT; the SDT and NIT tests pass
    // 0xF0.
    Bytes s = {tableId, high, 0, static_cast<u8>(ext >> 8), static_cast<u8>(ext), 0xC1, number, last};
    s.insert(s.end(), body.begin(), body.end());
    // Makes room for the CRC before the length is computed, since section_length includes those
    // four bytes; the CRC comes last because it covers the length. Swapping these steps gives a
    // section with a wrong length or a stale CRC.
    s.resize(s.size() + 4);
    SetSectionLength(s);
    SetCrc(s);
    return s;
}

Bytes CaDesc(u16 sys, u16 pid)
{
    // Six bytes: tag, length 4, the CA system and the PID with its three reserved bits set.
    // CaDesc(0x0500, 0x30) gives 09 04 05 00 E0 30. A PID above 0x1FFF would spill into the
    // reserved bits.
    return {0x09, 4, static_cast<u8>(sys >> 8), static_cast<u8>(sys), static_cast<u8>(0xE0 | pid >> 8),
            static_cast<u8>(pid)};
}

Bytes PmtBody(const Bytes &info, const Bytes &esLoop = {})
{
    // The part of a PMT after byte 7: PCR PID 0x0100, the 12-bit program_info_length, the
    // descriptors, then the ES loop. Once Section has put 8 bytes in front, the length sits at
    // bytes 10 and 11, where a test below overwrites it.
    Bytes b = {0xE1, 0x00, static_cast<u8>(0xF0 | info.size() >> 8), static_cast<u8>(info.size())};
    b.insert(b.end(), info.begin(), info.end());
    b.insert(b.end(), esLoop.begin(), esLoop.end());
    return b;
}

Bytes Repeat(const Bytes &one, int n)
{
    // Returns n copies end to end; n of 0 gives an empty loop.
    Bytes out;
    for (int i = 0; i < n; ++i) out.insert(out.end(), one.begin(), one.end());
    return out;
}

TEST_F(SiTableTest, PatProgramCounts)
{
    struct Case {
        u16 programs;
        u32 rc;
        u16 sectionLength;
    };
    // section_length is 9 + 4 * n: five header bytes and the CRC, then four bytes per program. 200
    // programs give 809 and a section of 812 bytes; the 201st passes the record's capacity and is
    // refused.
    const Case cases[] = {{0, 0, 9}, {200, 0, 809}, {201, ERR_RANGE, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.programs);
        auto pat = Rec<PATInfo_st>();
        pat->u16ProgramNum = c.programs;
        // Fills the array up to its own size whatever count the case claims, so the 201 case lies
        // in the count and the test itself stays inside the record.
        for (u32 i = 0; i < SIP_PAT_PROGRAM_MAX; ++i) pat->arstProgram[i] = {static_cast<u16>(i + 1), 0x100};
        ASSERT_EQ(SIP_ConstructPAT(pat.get(), sizeof buf_, buf_, &out_), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(out_, c.sectionLength + 3);
        }
    }
    // A buffer one byte short of the section.
    auto pat = Rec<PATInfo_st>();
    // No programs take 9 + 3 = 12 bytes, so 11 is one short. The PAT builder reports this as
    // ERR_RANGE, whereas the PMT, SDT and TOT builders in these tests answer ERR_PARAM to a short
    // buffer.
    pat->u16ProgramNum = 0;
    EXPECT_EQ(SIP_ConstructPAT(pat.get(), 11, buf_, &out_), ERR_RANGE);

    // Parsing: the network PID entry is passed over, the 201st program refused.
    const Bytes nitEntry = {0x00, 0x00, 0xE0, 0x10};
    // The loop holds 201 entries, of which 200 are programs, so the section parses only if the
    // network entry, program number 0, does not use up a place.
    Bytes loop = nitEntry;
    for (int i = 0; i < 200; ++i) {
        const Bytes e = {static_cast<u8>((i + 1) >> 8), static_cast<u8>(i + 1), 0xE1, 0x00};
        loop.insert(loop.end(), e.begin(), e.end());
    }
    Bytes ok = Section(0x00, 7, loop);
    auto parsed = Rec<PATInfo_st>(0xAA);
    ASSERT_EQ(SIP_ParsePAT(ok.data(), static_cast<u16>(ok.size()), parsed.get()), 0u);
    EXPECT_EQ(parsed->u16ProgramNum, 200);
    EXPECT_EQ(parsed->arstProgram[199].u16ProgramNumber, 200);
    // Program 0x0100 is the 201st. The parser refuses it with ERR_PARAM, though the builder
    // answers ERR_RANGE to the same count.
    loop.insert(loop.end(), {0x01, 0x00, 0xE1, 0x00});
    Bytes over = Section(0x00, 7, loop);
    EXPECT_EQ(SIP_ParsePAT(over.data(), static_cast<u16>(over.size()), parsed.get()), ERR_PARAM);

    // section_length below 9: the header only, no entries.
    const Bytes shortPat = Hex("00 B0 05 00 07 C3 00 00");
    // The same record held 200 programs a moment ago, so a count of 0 shows that the parser resets
    // it even when it stops after the header. In 0xC3 the version bits read 1.
    ASSERT_EQ(SIP_ParsePAT(shortPat.data(), 8, parsed.get()), 0u);
    EXPECT_EQ(parsed->u16ProgramNum, 0);
    EXPECT_EQ(parsed->u16TransportStreamId, 7);
    EXPECT_EQ(parsed->u8VersionNum, 1);
}

TEST_F(SiTableTest, PmtCaDescriptorsAndProgramInfoLimits)
{
    // Reused for all the cases below, so an earlier parse, refused or not, must not affect the
    // next one.
    auto pmt = Rec<PMTInfo_st>(0xAA);
    struct Case {
        const char *what;
        Bytes section;
        u32 rc;
    };
    // 20 is the number of CA descriptors a program or an elementary stream may have. 21 of them
    // take 126 bytes, far below the section and ES info limits, so the refusal can only come from
    // their count.
    const Bytes es20 = Repeat(CaDesc(0x0100, 0x200), 20), es21 = Repeat(CaDesc(0x0100, 0x200), 21);
    auto esEntry = [](const Bytes &info) {
        // A five-byte ES header, stream type 2 on PID 0x0101 and the 12-bit info length, followed
        // by the descriptors. With no info, 201 entries give a section of 16 + 201 * 5 = 1021
        // bytes, which is still within 1024, so that case too is refused for its count.
        Bytes e = {0x02, 0xE1, 0x01, static_cast<u8>(0xF0 | info.size() >> 8), static_cast<u8>(info.size())};
        e.insert(e.end(), info.begin(), info.end());
        return e;
    };
    // 1008 is the most that fits beside the other 16 bytes of a PMT: 12 before the program info
    // and 4 of CRC make 1024. The first descriptor claims the longest possible body, 255 bytes,
    // and zero bytes follow.
    Bytes bigInfo(1008, 0);
    bigInfo[0] = 0x80;
    bigInfo[1] = 0xFF;
    const Case cases[] = {
        {"20 program CA descriptors", Section(0x02, 1, PmtBody(es20)), 0},
        {"21 program CA descriptors", Section(0x02, 1, PmtBody(es21)), ERR_RANGE},
        {"21 ES CA descriptors", Section(0x02, 1, PmtBody({}, esEntry(es21))), ERR_RANGE},
        {"ES info 300", Section(0x02, 1, PmtBody({}, esEntry(Bytes(300, 0)))), 0},
        {"ES info 301", Section(0x02, 1, PmtBody({}, esEntry(Bytes(301, 0)))), ERR_RANGE},
        {"program info 1008 fills the section", Section(0x02, 1, PmtBody(bigInfo)), 0},
        {"200 elementary streams", Section(0x02, 1, PmtBody({}, Repeat(esEntry({}), 200))), 0},
        {"201 elementary streams", Section(0x02, 1, PmtBody({}, Repeat(esEntry({}), 201))), ERR_RANGE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SIP_ParsePMT(c.section.data(), static_cast<u16>(c.section.size()), pmt.get()), c.rc);
    }
    // program_info_length 1024 is out of range before anything else; 1023
    // cannot lie within a section of at most 1021 bytes after its length.
    Bytes s = Section(0x02, 1, PmtBody(Bytes(1000, 0)));
    // Bytes 10 and 11 hold program_info_length under four reserved bits, so F4 00 reads as 1024
    // and F3 FF as 1023. The two differ by one and must still give different codes: the first
    // breaks the limit of the field, the second runs past the end of the section.
    s[10] = 0xF4;
    s[11] = 0x00;
    EXPECT_EQ(SIP_ParsePMT(s.data(), static_cast<u16>(s.size()), pmt.get()), ERR_RANGE);
    s[10] = 0xF3;
    s[11] = 0xFF;
    EXPECT_EQ(SIP_ParsePMT(s.data(), static_cast<u16>(s.size()), pmt.get()), ERR_PARAM);

    // No elementary streams: the CRC bytes right after the program info.
    const Bytes none = Section(0x02, 9, PmtBody(CaDesc(0x0500, 0x30)));
    ASSERT_EQ(SIP_ParsePMT(none.data(), static_cast<u16>(none.size()), pmt.get()), 0u);
    EXPECT_EQ(pmt->u8EsNum, 0);
    // The section has 8 header bytes, 4 of PCR PID and info length and one 6-byte descriptor, so
    // the CRC starts at offset 18. The record was used for other sections before, so the ES count
    // must be reset as well.
    EXPECT_EQ(std::memcmp(&pmt->u32CRC, none.data() + 18, 4), 0);
    EXPECT_EQ(pmt->u8CaSysNum, 1);
    EXPECT_EQ(pmt->arstCaSys[0].u16EcmPid, 0x30);
}

TEST_F(SiTableTest, PmtBuilderLimits)
{
    struct Case {
        const char *what;
        u16 progInfo;
        u8 es;
        u16 esInfo;
        u32 rc;
        u16 length;
    };
    // A built PMT takes 16 + progInfo + es * (5 + esInfo) bytes. 1008 gives exactly 1024 and 1009
    // is one too many. One ES with 301 bytes of info would take 322, so there it is the limit of
    // the ES info that refuses, not the size. Three with 300 give 931.
    const Case cases[] = {
        {"empty", 0, 0, 0, 0, 16},
        {"1024 bytes", 1008, 0, 0, 0, 1024},
        {"1025 bytes", 1009, 0, 0, ERR_RANGE, 0},
        {"program info 1023 passes 1024 bytes", 1023, 0, 0, ERR_RANGE, 0},
        {"program info 1024", 1024, 0, 0, ERR_RANGE, 0},
        {"ES info 300", 0, 3, 300, 0, 16 + 3 * 305},
        {"ES info 301", 0, 1, 301, ERR_RANGE, 0},
        {"200 ES", 0, 200, 0, 0, 1016},
        {"201 ES", 0, 201, 0, ERR_PARAM, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto pmt = Rec<PMTInfo_st>();
        pmt->u16ProgInfoLen = c.progInfo;
        pmt->u8EsNum = c.es;
        // Sets the length in entries past u8EsNum as well, so that the builder must go by the
        // count and not by what the unused entries contain.
        for (u32 i = 0; i < MAX_ES_NUM_IN_PMT; ++i) pmt->arstEs[i].u16ESInfoLen = c.esInfo;
        // 0x5A in the buffer and 77 in out_ are marks: a refused record must leave the buffer
        // untouched and set the length to 0, which means the builder checks its limits before it
        // writes.
        std::memset(buf_, 0x5A, 2048);
        out_ = 77;
        ASSERT_EQ(SIP_ConstructPMT(pmt.get(), sizeof buf_, buf_, &out_), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(out_, c.length);
            EXPECT_EQ(Common_CRCCalculate(buf_, out_, 0), 0u);
        } else {
            EXPECT_EQ(out_, 0);
            EXPECT_EQ(buf_[0], 0x5A) << "nothing written";
        }
    }
    auto pmt = Rec<PMTInfo_st>();
    // An empty PMT takes 16 bytes, so 15 can hold no PMT at all.
    EXPECT_EQ(SIP_ConstructPMT(pmt.get(), 15, buf_, &out_), ERR_PARAM);
}

TEST_F(SiTableTest, CatEntries)
{
    auto cat = Rec<CATInfo_st>(0xAA);
    // The same descriptor twice gives one entry, while the same PID under another CA system gives
    // two: a repeat is judged by system and PID together.
    Bytes loop = CaDesc(0x0B00, 0x101);
    Bytes twice = Repeat(loop, 2);
    Bytes s = Section(0x01, 0xFFFF, twice);
    ASSERT_EQ(SIP_ParseCAT(s.data(), static_cast<u16>(s.size()), cat.get()), 0u);
    EXPECT_EQ(cat->u16CaSysNum, 1) << "same CA system and EMM PID twice";
    Bytes two = loop;
    const Bytes other = CaDesc(0x0C00, 0x101);
    two.insert(two.end(), other.begin(), other.end());
    s = Section(0x01, 0xFFFF, two);
    ASSERT_EQ(SIP_ParseCAT(s.data(), static_cast<u16>(s.size()), cat.get()), 0u);
    EXPECT_EQ(cat->u16CaSysNum, 2) << "one EMM PID under two CA systems";

    // 64 entries fit; a 65th CA descriptor is refused, even a repeat, as the
    // capacity is tested before the repeat.
    Bytes many;
    // 64 descriptors of one CA system that differ in their PIDs, 0 to 63, so none of them is
    // dropped as a repeat and the array is exactly full.
    for (u16 i = 0; i < 64; ++i) {
        const Bytes d = CaDesc(0x0100, i);
        many.insert(many.end(), d.begin(), d.end());
    }
    // The first extra descriptor is new and the second repeats entry 0. Moving the repeat check
    // ahead of the capacity check would make the second case pass and this test fail.
    for (const Bytes &extra : {loop, CaDesc(0x0100, 0)}) {
        Bytes over = many;
        over.insert(over.end(), extra.begin(), extra.end());
        s = Section(0x01, 0xFFFF, over);
        EXPECT_EQ(SIP_ParseCAT(s.data(), static_cast<u16>(s.size()), cat.get()), ERR_PARAM);
    }
    s = Section(0x01, 0xFFFF, many);
    ASSERT_EQ(SIP_ParseCAT(s.data(), static_cast<u16>(s.size()), cat.get()), 0u);
    EXPECT_EQ(cat->u16CaSysNum, 64);

    // A descriptor_length of 110 keeps its length and no private data.
    Bytes longDesc = {0x09, 110, 0x0D, 0x00, 0xE0, 0x40};
    // Two bytes of header and 110 of body, of which 106 are private data. The parser accepts the
    // section but leaves the private data at 0 instead of storing a cut piece, although the record
    // held older data.
    longDesc.resize(112, 0x77);
    s = Section(0x01, 0xFFFF, longDesc);
    ASSERT_EQ(SIP_ParseCAT(s.data(), static_cast<u16>(s.size()), cat.get()), 0u);
    EXPECT_EQ(cat->arstCaSys[0].u8DesLength, 110);
    EXPECT_EQ(cat->arstCaSys[0].aru8PrivateData[0], 0);

    // The builder refuses entries it cannot rebuild rather than read past the field.
    for (const u8 bad : {u8{3}, u8{104}, u8{110}}) {
        SCOPED_TRACE(bad);
        auto rec = Rec<CATInfo_st>();
        rec->u16CaSysNum = 1;
        rec->arstCaSys[0].u8DesLength = bad;
        std::memset(buf_, 0x5A, 64);
        EXPECT_EQ(SIP_ConstructCAT(rec.get(), sizeof buf_, buf_, &out_), ERR_PARAM);
        EXPECT_EQ(buf_[0], 0x5A);
    }
    auto rec = Rec<CATInfo_st>();
    rec->u16CaSysNum = 65;
    EXPECT_EQ(SIP_ConstructCAT(rec.get(), sizeof buf_, buf_, &out_), ERR_PARAM);
    rec->u16CaSysNum = 2;
    // Two entries with different CA systems, so neither is dropped as a repeat, each with the
    // longest descriptor_length accepted. The section takes 12 + 2 * 105 = 222 bytes. Counting the
    // descriptors without private data would give 24 and wrongly find that 100 bytes are enough.
    for (int i = 0; i < 2; ++i) rec->arstCaSys[i] = {static_cast<u16>(i), 0x20, 103, {}};
    EXPECT_EQ(SIP_ConstructCAT(rec.get(), 100, buf_, &out_), ERR_PARAM) << "private data counts";
    ASSERT_EQ(SIP_ConstructCAT(rec.get(), sizeof buf_, buf_, &out_), 0u);
    EXPECT_EQ(out_, 12 + 2 * 105);
}

SDTServiceInfo_st NamedService(u16 id, u8 provider, u8 name, u16 other)
{
    // Makes a service with the stated lengths. The lengths are stored as given, even beyond what
    // the builder accepts, while the text is cut to 31 characters so that the last byte of each
    // name field stays 0. The other parameter must not pass the size of aru8OtherInfo, as the loop
    // writes that many bytes.
    SDTServiceInfo_st s{};
    s.u16ServiceId = id;
    s.u8ServiceType = 1;
    s.u8ProviderNameLength = provider;
    s.u8ServiceNameLength = name;
    std::memset(s.s8ProviderName, 'p', provider > 31 ? 31 : provider);
    std::memset(s.s8ServiceName, 's', name > 31 ? 31 : name);
    s.u16OtherInfoLen = other;
    for (u32 off = 0; off + 2 <= other;) {  // whole descriptors of at most 255 bytes
        u32 body = std::min<u32>(other - off - 2, 100);
        // A single byte left over could not hold another tag and length, so the body gives one up.
        // For other = 103 the first body shrinks from 100 to 99, which leaves 2 bytes for an empty
        // descriptor; for 256 the bodies are 100, 100 and 50 and nothing needs adjusting.
        if (other - off - 2 - body == 1) --body;
        s.aru8OtherInfo[off] = 0x5F;
        s.aru8OtherInfo[off + 1] = static_cast<u8>(body);
        off += 2 + body;
    }
    return s;
}

TEST_F(SiTableTest, SdtSplitsAtTheSectionLimit)
{
    auto sdt = Rec<SDTInfo_st>();
    sdt->u16ServiceNum = 100;
    // e = 32 + 27 + 5 + 256 = 320 per service
    for (u16 i = 0; i < 100; ++i) sdt->arstService[i] = NamedService(static_cast<u16>(i + 1), 32, 27, 256);
    // Each service takes 5 + 320 = 325 bytes and each section 15 of header and CRC. Three services
    // make 990 bytes and a fourth would make 1315, so 100 services need 33 full sections and one
    // with a single service: 34 sections, 33010 bytes.
    u8 count = 0;
    u16 total = 0;
    ASSERT_EQ(SIP_GetSDTSectionInfo(sdt.get(), &count, &total), 0u);
    EXPECT_EQ(count, 34);
    EXPECT_EQ(total, 100 * 325 + 34 * 15);
    ASSERT_EQ(SIP_ConstructSDT(sdt.get(), sizeof buf_, buf_, &out_), 0u);
    EXPECT_EQ(out_, total);
    const auto secs = sirec::Sections(buf_, out_);
    ASSERT_EQ(secs.size(), 34u);
    for (size_t i = 0; i < secs.size(); ++i) {
        SCOPED_TRACE(i);
        // Bytes 6 and 7 are section_number and last_section_number. With three services per
        // section, section i starts at service 3 * i + 1, which proves that none is lost or
        // doubled at a split.
        EXPECT_EQ(secs[i][6], i);
        EXPECT_EQ(secs[i][7], 33);
        auto part = Rec<SDTInfo_st>(0xAA);
        ASSERT_EQ(SIP_ParseSDT(secs[i].data(), static_cast<u16>(secs[i].size()), part.get()), 0u);
        EXPECT_EQ(part->u16ServiceNum, i < 33 ? 3 : 1);
        EXPECT_EQ(part->arstService[0].u16ServiceId, 3 * i + 1);
    }
    // A smaller buffer than the total is refused.
    EXPECT_EQ(SIP_ConstructSDT(sdt.get(), static_cast<u16>(total - 1), buf_, &out_), ERR_PARAM);

    // All services empty: one section with an empty service loop.
    for (u16 i = 0; i < 100; ++i) sdt->arstService[i] = SDTServiceInfo_st{};
    // The count is still 100, yet services with nothing in them are left out of the section: 11
    // header bytes and the CRC make 15.
    ASSERT_EQ(SIP_GetSDTSectionInfo(sdt.get(), &count, &total), 0u);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(total, 15);
    // The variant for other transport streams writes table_id 0x46; the layout is otherwise that
    // of an SDT. F0 0C is a length of 12, which is 15 less 3.
    ASSERT_EQ(SIP_ConstructOtherSDT(sdt.get(), sizeof buf_, buf_, &out_), 0u);
    EXPECT_EQ(out_, 15);
    EXPECT_EQ(buf_[0], 0x46);
    EXPECT_EQ(Bytes(buf_ + 1, buf_ + 3), Hex("F0 0C"));

    // No service at all is refused, unlike 100 empty ones, which gave a section. One more than the
    // record holds is refused by the sizing function too.
    sdt->u16ServiceNum = 0;
    EXPECT_EQ(SIP_ConstructSDT(sdt.get(), sizeof buf_, buf_, &out_), ERR_PARAM);
    sdt->u16ServiceNum = 101;
    EXPECT_EQ(SIP_GetSDTSectionInfo(sdt.get(), &count, &total), ERR_PARAM);
}

// A section holds 1024 bytes: the service or TS entry that reaches it exactly
// stays, one byte more opens the next section (sizing and builders agree).
TEST_F(SiTableTest, SectionsSplitAtExactly1024Bytes)
{
    struct Case {
        u16 last;  // the last entry's variable part
        u8 sections;
        u16 total;
    };
    // SDT: four services of 5 + 7 + other bytes; 252 * 3 + 253 = 1009 after the 15 fixed.
    for (const Case &c : {Case{241, 1, 1024}, Case{242, 2, 1040}}) {
        SCOPED_TRACE(c.last);
        // Three services of 5 + 7 + 240 = 252 bytes and a last one of 12 + 241 = 253 reach 15 +
        // 1009 = 1024. With 242 the last service moves to a second section, whose own 15 bytes
        // raise the total to 1025 + 15 = 1040.
        auto sdt = Rec<SDTInfo_st>();
        sdt->u16ServiceNum = 4;
        for (u16 i = 0; i < 4; ++i)
            sdt->arstService[i] = NamedService(static_cast<u16>(i + 1), 1, 1, i < 3 ? 240 : c.last);
        u8 count = 0;
        u16 total = 0;
        ASSERT_EQ(SIP_GetSDTSectionInfo(sdt.get(), &count, &total), 0u);
        EXPECT_EQ(count, c.sections);
        EXPECT_EQ(total, c.total);
        ASSERT_EQ(SIP_ConstructSDT(sdt.get(), sizeof buf_, buf_, &out_), 0u);
        EXPECT_EQ(out_, c.total);
        EXPECT_EQ(sirec::Sections(buf_, out_).size(), c.sections);
    }
    // BAT: 16 bytes of header, both loop lengths and CRC, and TS entries of
    // 6 + d; 16 + 505 + 503 = 1024.
    for (const Case &c : {Case{497, 1, 1024}, Case{498, 2, 1041}}) {
        SCOPED_TRACE(c.last);
        // The entries take 6 + 499 = 505 and 6 + 497 = 503 bytes. With 498 the sum is 1025, so the
        // second entry opens a new section with 16 bytes of its own: 1041.
        auto bat = Rec<BATInfo_st>();
        bat->u16TransportStreamNum = 2;
        bat->arstTS[0].u16DescriptorLength = 499;
        bat->arstTS[1].u16DescriptorLength = c.last;
        u8 count = 0;
        u16 total = 0;
        ASSERT_EQ(SIP_GetBATSectionInfo(bat.get(), &count, &total), 0u);
        EXPECT_EQ(count, c.sections);
        EXPECT_EQ(total, c.total);
        ASSERT_EQ(SIP_ConstructBAT(bat.get(), sizeof buf_, buf_, &out_), 0u);
        EXPECT_EQ(out_, c.total);
    }
}

TEST_F(SiTableTest, SdtServiceLimitsOfTheBuilder)
{
    // Each row is one service at or just past a limit: 32 for either name, 256 for the other
    // descriptors. The limit of 256 must hold with and without names, so it cannot depend on a
    // service descriptor being written.
    struct Case {
        const char *what;
        u8 provider, name;
        u16 other;
        u32 rc;
    };
    const Case cases[] = {
        {"names of 32", 32, 32, 10, 0},
        {"provider 33", 33, 1, 0, ERR_RANGE},
        {"service name 33", 1, 33, 0, ERR_RANGE},
        {"other 256", 1, 1, 256, 0},
        {"other 257 with names", 1, 1, 257, ERR_RANGE},
        // The record field holds 256 bytes: a 257th would be read past it.
        {"other 257 without names", 0, 0, 257, ERR_RANGE},
        {"other 256 without names", 0, 0, 256, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto sdt = Rec<SDTInfo_st>();
        sdt->u16ServiceNum = 1;
        // The helper is given at most 256 so that it stays inside aru8OtherInfo; the length the
        // case is about is stored afterwards. That way a claim of 257 reaches the builder without
        // the test itself writing past the field.
        sdt->arstService[0] = NamedService(5, c.provider, c.name, std::min<u16>(c.other, 256));
        sdt->arstService[0].u16OtherInfoLen = c.other;
        EXPECT_EQ(SIP_ConstructSDT(sdt.get(), sizeof buf_, buf_, &out_), c.rc);
    }
}

TEST_F(SiTableTest, SdtParserLengthsAndNames)
{
    // A 40-byte provider name: 32 kept (31 bytes and a 0), the service name
    // read after the whole 40.
    Bytes svcDesc = {0x48, 0, 0x01, 40};
    for (int i = 0; i < 40; ++i) svcDesc.push_back(static_cast<u8>('A' + i % 26));
    svcDesc.push_back(3);
    svcDesc.insert(svcDesc.end(), {'B', 'B', 'C'});
    // Filled in once the body is complete: 48 bytes in all, so the length is 46.
    svcDesc[1] = static_cast<u8>(svcDesc.size() - 2);
    // Original network id 0x2001, a reserved byte, then one service: id 0x65, a flag byte, and the
    // running status in the top three bits above the 12-bit loop length. 0x80 there gives the
    // status 4 expected below.
    Bytes body = {0x20, 0x01, 0xFF, 0x00, 0x65, 0xFD, static_cast<u8>(0x80 | svcDesc.size() >> 8),
                  static_cast<u8>(svcDesc.size())};
    body.insert(body.end(), svcDesc.begin(), svcDesc.end());
    Bytes s = Section(0x42, 1, body, 0xF0);
    auto sdt = Rec<SDTInfo_st>(0xAA);
    ASSERT_EQ(SIP_ParseSDT(s.data(), static_cast<u16>(s.size()), sdt.get()), 0u);
    const SDTServiceInfo_st &svc = sdt->arstService[0];
    EXPECT_EQ(svc.u16ServiceId, 0x65);
    EXPECT_EQ(svc.u8RunningStatus, 4);
    // Reported as 32 though the field holds 31 characters and a closing 0. The section is still
    // accepted; the cut shows in the one error line counted below.
    EXPECT_EQ(svc.u8ProviderNameLength, 32);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(svc.s8ProviderName), 31), "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE");
    EXPECT_EQ(svc.s8ProviderName[31], 0);
    // The name BBC comes out right only if the parser steps over all 40 provider bytes and not
    // over the 32 it kept.
    EXPECT_EQ(svc.u8ServiceNameLength, 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(svc.s8ServiceName)), "BBC");
    EXPECT_EQ(Count("ERROR", "SIP", "Provider Name Length:40 out of range"), 1);

    // The buffer must hold section_length + 3 bytes; section_length itself is not enough.
    const u16 sl = static_cast<u16>(s.size() - 3);
    // sl is the section size less 3, so this copy lacks the last three bytes. Comparing
    // section_length with the buffer size alone would let it through.
    auto exact = Exact(s, sl);
    EXPECT_EQ(SIP_ParseSDT(exact.get(), sl, sdt.get()), ERR_PARAM);

    // section_length above 1021 is taken when the buffer holds the section.
    Bytes bigBody = {0x20, 0x01, 0xFF};
    // A service with an empty descriptor loop: five bytes. A hundred of them are only 500, so a
    // service with 0x2F0 = 752 descriptor bytes is added to take the section past 1024.
    const Bytes one = {0x00, 0x01, 0xFC, 0x80, 0x00};
    for (int i = 0; i < 100; ++i) bigBody.insert(bigBody.end(), one.begin(), one.end());
    Bytes pad = {0x00, 0x02, 0xFC, 0x82, 0xF0};
    pad.resize(pad.size() + 0x2F0, 0x00);
    // Inserted before the last five-byte service, which makes 101 services. Cutting five bytes off
    // the end later removes a whole service and leaves 100, the long one included.
    bigBody.insert(bigBody.end() - 5, pad.begin(), pad.end());
    Bytes big = Section(0x42, 1, bigBody, 0xF0);
    ASSERT_GT(big.size(), 1024u);
    EXPECT_EQ(SIP_ParseSDT(big.data(), static_cast<u16>(big.size()), sdt.get()), ERR_RANGE) << "101 services";
    bigBody.resize(bigBody.size() - 5);
    // Rebuilt through Section, because the shorter body needs a new length and CRC.
    big = Section(0x42, 1, bigBody, 0xF0);
    ASSERT_GT(big.size(), 1024u);
    ASSERT_EQ(SIP_ParseSDT(big.data(), static_cast<u16>(big.size()), sdt.get()), 0u);
    EXPECT_EQ(sdt->u16ServiceNum, 100);
    EXPECT_EQ(sdt->u16SectionLength, big.size() - 3);
}

TEST_F(SiTableTest, NitAppendsSectionsUpTo96Entries)
{
    // Makes a NIT body: a three-byte network descriptor, then n TS entries of six bytes, each with
    // no descriptors and with ids counting up from first.
    auto entries = [](int n, u16 first) {
        Bytes loop;
        for (int i = 0; i < n; ++i) {
            const u16 t = static_cast<u16>(first + i);
            loop.insert(loop.end(), {static_cast<u8>(t >> 8), static_cast<u8>(t), 0x00, 0x01, 0xF0, 0x00});
        }
        Bytes b = {0xF0, 0x03, 0x40, 0x01, 'N', static_cast<u8>(0xF0 | loop.size() >> 8), static_cast<u8>(loop.size())};
        b.insert(b.end(), loop.begin(), loop.end());
        return b;
    };
    // Sections 0 and 1 of one table. 90 + 7 = 97 is one entry more than the record holds; the 6
    // entries of s1ok bring it to 96 exactly.
    const Bytes s0 = Section(0x40, 1, entries(90, 0), 0xF0, 0, 1);
    const Bytes s1 = Section(0x40, 1, entries(7, 1000), 0xF0, 1, 1);
    auto nit = Rec<NITInfo_st>(0xAA);
    ASSERT_EQ(SIP_ParseNIT(s0.data(), static_cast<u16>(s0.size()), nit.get(), 0), 0u);
    EXPECT_EQ(nit->u16TransportStreamNum, 90);
    EXPECT_EQ(SIP_ParseNIT(s1.data(), static_cast<u16>(s1.size()), nit.get(), 1), ERR_RANGE);
    EXPECT_EQ(nit->u16TransportStreamNum, 90) << "a refused section appends nothing";
    const Bytes s1ok = Section(0x40, 1, entries(6, 1000), 0xF0, 1, 1);
    // Works on the record that has just refused a section, so a refusal must leave it fit for
    // further use. Entry 95 is the sixth one appended, hence id 1005.
    ASSERT_EQ(SIP_ParseNIT(s1ok.data(), static_cast<u16>(s1ok.size()), nit.get(), 1), 0u);
    EXPECT_EQ(nit->u16TransportStreamNum, 96);
    EXPECT_EQ(nit->arstTS[95].u16TransportStreamId, 1005);
    // Section 1 carries three descriptor bytes of its own; the length stays 3 and does not grow to
    // 6.
    EXPECT_EQ(nit->u16NetworkDescriptorLength, 3);

    // A record that already claims more entries than it holds.
    nit->u16TransportStreamNum = 500;
    EXPECT_EQ(SIP_ParseNIT(s1ok.data(), static_cast<u16>(s1ok.size()), nit.get(), 1), ERR_RANGE);
}

TEST_F(SiTableTest, TotEntryCount)
{
    struct Case {
        u8 sectionLength;
        u32 rc;
        bool entry;
    };
    // 13 is the fixed part with its CRC and an entry adds 13, so 26 holds one and 39 would hold
    // two, which is refused. 38 is one byte short of a second entry, so it still counts as one.
    const Case cases[] = {{13, 0, false}, {26, 0, true}, {38, 0, true}, {39, ERR_PARAM, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(+c.sectionLength);
        Bytes s = Fixture("tot.bin");
        // Cuts the fixture or pads it with 0xFF until the buffer is exactly as long as the new
        // length claims, so the outcome depends on the number of entries and not on a buffer that
        // is too small.
        s.resize(c.sectionLength + 3u, 0xFF);
        s[2] = c.sectionLength;
        TOTInfo_st tot{};
        // Preset to a value that is not in the fixture: without an entry the parser must set the
        // field to 0, and a field merely left alone would show.
        tot.u32CountryCode = 0x123456;
        ASSERT_EQ(SIP_ParseTOT(s.data(), static_cast<u16>(s.size()), &tot, 0), c.rc);
        if (c.rc != 0) continue;
        EXPECT_EQ(tot.u8SectionLength, c.sectionLength);
        EXPECT_EQ(tot.u8DescriptorTag, 0x58);
        EXPECT_EQ(tot.u32CountryCode, c.entry ? 0x474252u : 0u);
    }
    // Building: the CRC needs room after the fixed part and the entry.
    TOTInfo_st tot{};
    // One byte less than the 13 fixed bytes and the 13 of the entry need together.
    tot.u8SectionLength = 25;
    tot.u8DescriptorLength = 13;
    EXPECT_EQ(SIP_ConstructTOT(&tot, sizeof buf_, buf_, &out_), ERR_PARAM);
    tot.u8SectionLength = 26;
    EXPECT_EQ(SIP_ConstructTOT(&tot, 28, buf_, &out_), ERR_PARAM);
    EXPECT_EQ(out_, 29) << "the out-length is set before the buffer test";
    // No entry: a total of 16 bytes, and the CRC must still come out as 0 over the whole section.
    tot.u8SectionLength = 13;
    tot.u8DescriptorLength = 0;
    ASSERT_EQ(SIP_ConstructTOT(&tot, sizeof buf_, buf_, &out_), 0u);
    EXPECT_EQ(out_, 16);
    EXPECT_EQ(Common_CRCCalculate(buf_, 16, 0), 0u);
}

TEST_F(SiTableTest, VctFlagsAndTableIds)
{
    Bytes t = Fixture("tvct.bin");
    // The first channel starts at byte 10, and byte 26 of a channel holds its flags, where 0x08 is
    // path_select and 0x04 is out_of_band.
    t[10 + 26] |= 0x0C;  // path_select and out_of_band bits set in a terrestrial table
    SetCrc(t);
    auto vct = Rec<VCTInfo_st>(0xAA);
    ASSERT_EQ(SIP_ParseVCT(t.data(), static_cast<u16>(t.size()), SIP_TVCT_TABLE_ID, vct.get()), 0u);
    EXPECT_EQ(vct->arstChannel[0].u8PathSelect, 0);
    EXPECT_EQ(vct->arstChannel[0].u8OutOfBand, 0);
    // The bytes are the same as in the parse above, so the type of table follows the argument and
    // not byte 0 of the section.
    ASSERT_EQ(SIP_ParseVCT(t.data(), static_cast<u16>(t.size()), SIP_CVCT_TABLE_ID, vct.get()), 0u);
    EXPECT_EQ(vct->arstChannel[0].u8PathSelect, 1);
    EXPECT_EQ(vct->arstChannel[0].u8OutOfBand, 1);
    // A table id that is neither of the two must be refused before the record is touched, so its
    // count keeps the fill value.
    auto untouched = Rec<VCTInfo_st>(0xAA);
    EXPECT_EQ(SIP_ParseVCT(t.data(), static_cast<u16>(t.size()), 0xC7, untouched.get()), ERR_PARAM);
    EXPECT_EQ(untouched->u8ChannelsNum, 0xAA);

    auto rec = Rec<VCTInfo_st>();
    // A table without channels is a success that writes nothing: the preset length 9 becomes 0 and
    // the buffer keeps its mark. A caller must therefore look at the length and not just at the
    // result code.
    std::memset(buf_, 0x5A, 16);
    out_ = 9;
    ASSERT_EQ(SIP_ConstructVCT(rec.get(), SIP_TVCT_TABLE_ID, sizeof buf_, buf_, &out_), 0u);
    EXPECT_EQ(out_, 0);
    EXPECT_EQ(buf_[0], 0x5A);
    EXPECT_EQ(SIP_ConstructVCT(rec.get(), 0xC7, sizeof buf_, buf_, &out_), ERR_ATSC_PARAM);

    rec->u8ChannelsNum = 100;
    rec->u16AddDescriptorLen = 10;
    std::memset(rec->aru8AddDescriptor, 0x66, 10);
    // A channel takes 32 + 300 = 332 bytes and a section 16 besides its channels, so three
    // channels make 1012 and a fourth does not fit. 100 channels give 33 sections of three and one
    // with a single channel.
    for (u32 i = 0; i < 100; ++i) rec->arstChannel[i].u16DescriptorLength = 300;
    u8 count = 0;
    u16 total = 0;
    ASSERT_EQ(SIP_GetVCTSectionInfo(rec.get(), &count, &total), 0u);
    EXPECT_EQ(count, 34);
    ASSERT_EQ(SIP_ConstructVCT(rec.get(), SIP_CVCT_TABLE_ID, sizeof buf_, buf_, &out_), 0u);
    EXPECT_EQ(out_, total);
    const auto secs = sirec::Sections(buf_, out_);
    ASSERT_EQ(secs.size(), 34u);
    for (size_t i = 0; i < secs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(secs[i][9], i < 33 ? 3 : 1);
        // Counted from the end: 4 bytes of CRC, the 2-byte length of the additional descriptors,
        // and in the last section the 10 descriptor bytes. The length field is there in each
        // section, 0 in the earlier ones, with its six reserved bits set, hence 0xFC.
        const size_t addPos = secs[i].size() - 4 - (i == 33 ? 12 : 2);
        EXPECT_EQ(secs[i][addPos], 0xFC);
        EXPECT_EQ(secs[i][addPos + 1], i == 33 ? 10 : 0);
    }
    EXPECT_EQ(SIP_ConstructVCT(rec.get(), SIP_CVCT_TABLE_ID, static_cast<u16>(total - 1), buf_, &out_),
              ERR_ATSC_RANGE);
    // 301 is one over the limit for a channel's descriptors. It sits in channel 7, the third
    // section, so a check of the first channel alone would miss it.
    rec->arstChannel[7].u16DescriptorLength = 301;
    EXPECT_EQ(SIP_ConstructVCT(rec.get(), SIP_CVCT_TABLE_ID, sizeof buf_, buf_, &out_), ERR_ATSC_RANGE);
}

TEST_F(SiTableTest, MgtLimits)
{
    Bytes g = Fixture("mgt.bin");
    // Bytes 9 and 10 hold tables_defined. The section is far too short for 301 tables, yet the
    // expected code is ERR_RANGE, so the count is tested before the loop runs out of bytes.
    g[9] = 0x01;
    g[10] = 0x2D;  // tables_defined 301
    auto mgt = Rec<MGTInfo_st>(0xAA);
    EXPECT_EQ(SIP_ParseMGT(g.data(), static_cast<u16>(g.size()), mgt.get()), ERR_RANGE);

    auto rec = Rec<MGTInfo_st>();
    // Each table takes 11 + 300 = 311 bytes and the rest of the section 17, which gives 4060. The
    // MGT is kept to a single section, so it may grow far past the 1024 bytes at which SDT, BAT
    // and VCT split.
    rec->u16TablesDefined = 13;
    for (u32 i = 0; i < 13; ++i) rec->arstTable[i].u16TableDescriptorLen = 300;
    u16 len = 0;
    ASSERT_EQ(SIP_GetMGTSectionInfo(rec.get(), &len), 0u);
    ASSERT_EQ(len, 17 + 13 * 311);  // 4060
    ASSERT_EQ(SIP_ConstructMGT(rec.get(), sizeof buf_, buf_, &out_), 0u);
    EXPECT_EQ(Common_CRCCalculate(buf_, out_, 0), 0u);
    rec->u16DescriptorLength = 37;  // 4097 bytes: section_length would pass 12 bits' worth of ATSC limit
    std::memset(buf_, 0x5A, 8);
    EXPECT_EQ(SIP_ConstructMGT(rec.get(), sizeof buf_, buf_, &out_), ERR_ATSC_RANGE);
    EXPECT_EQ(buf_[0], 0x5A);
    // 4060 + 36 = 4096 is the largest MGT the builder accepts; the 37 tried above makes it one
    // byte too long and must leave the buffer unwritten.
    rec->u16DescriptorLength = 36;
    EXPECT_EQ(SIP_ConstructMGT(rec.get(), sizeof buf_, buf_, &out_), 0u);
    EXPECT_EQ(out_, 4096);
    rec->u16TablesDefined = 301;
    EXPECT_EQ(SIP_ConstructMGT(rec.get(), sizeof buf_, buf_, &out_), ERR_ATSC_RANGE);
}

// Every buffer shorter than the section and every declared length that runs
// past it is refused; the exact-size heap copy lets the sanitizer catch a read past it.
TEST_F(SiTableTest, CutSectionsAndLyingLengthsAreRefused)
{
    // A fixture and the parser for it, reduced to one signature so that the loops below can treat
    // the tables alike.
    struct Parser {
        const char *file;
        u32 (*parse)(const u8 *, u16);
    };
    // Static, because the lambdas must convert to plain function pointers and so cannot capture; a
    // static local can be used without capturing. The records are shared and never cleared, so a
    // parse starts with whatever the one before left behind.
    static auto pmt = Rec<PMTInfo_st>();
    static auto sdt = Rec<SDTInfo_st>();
    static auto nit = Rec<NITInfo_st>();
    static auto bat = Rec<BATInfo_st>();
    static auto mgt = Rec<MGTInfo_st>();
    static auto vct = Rec<VCTInfo_st>();
    static PATInfo_st pat;
    static CATInfo_st cat;
    static TOTInfo_st tot;
    const Parser parsers[] = {
        {"pat.bin", [](const u8 *s, u16 n) { return SIP_ParsePAT(s, n, &pat); }},
        {"pmt_ca.bin", [](const u8 *s, u16 n) { return SIP_ParsePMT(s, n, pmt.get()); }},
        {"pmt_long_info.bin", [](const u8 *s, u16 n) { return SIP_ParsePMT(s, n, pmt.get()); }},
        {"cat.bin", [](const u8 *s, u16 n) { return SIP_ParseCAT(s, n, &cat); }},
        {"sdt_0.bin", [](const u8 *s, u16 n) { return SIP_ParseSDT(s, n, sdt.get()); }},
        {"nit_0.bin", [](const u8 *s, u16 n) { return SIP_ParseNIT(s, n, nit.get(), 0); }},
        {"bat.bin", [](const u8 *s, u16 n) { return SIP_ParseBAT(s, n, bat.get()); }},
        {"tot.bin", [](const u8 *s, u16 n) { return SIP_ParseTOT(s, n, &tot, 0); }},
        {"mgt.bin", [](const u8 *s, u16 n) { return SIP_ParseMGT(s, n, mgt.get()); }},
        {"tvct.bin", [](const u8 *s, u16 n) { return SIP_ParseVCT(s, n, SIP_TVCT_TABLE_ID, vct.get()); }},
        {"cvct.bin", [](const u8 *s, u16 n) { return SIP_ParseVCT(s, n, SIP_CVCT_TABLE_ID, vct.get()); }},
    };
    for (const Parser &p : parsers) {
        SCOPED_TRACE(p.file);
        const Bytes s = Fixture(p.file);
        ASSERT_FALSE(s.empty());
        // Starts at 0 bytes and ends one short of the section. Which error comes back may differ
        // with the cut, so the test asks only that it is not success.
        for (size_t n = 0; n < s.size(); ++n) {
            auto cut = Exact(s, n);
            EXPECT_NE(p.parse(cut.get(), static_cast<u16>(n)), 0u) << "buffer " << n;
        }
        // The uncut section must be accepted from the same kind of buffer, otherwise the refusals
        // above would prove nothing about the cuts.
        auto whole = Exact(s, s.size());
        EXPECT_EQ(p.parse(whole.get(), static_cast<u16>(s.size())), 0u);
        // Every byte of the section set to values that make lengths lie.
        for (size_t pos = 1; pos + 4 < s.size(); ++pos) {
            // The result is ignored, since some of these sections are still valid and others are
            // not. What counts is that the parser stays within the exact-size buffer and within
            // its record. The table id at byte 0 and the CRC at the end are left as they are.
            for (const u8 v : {u8{0x00}, u8{0x0F}, u8{0x7F}, u8{0xFF}}) {
                Bytes m = s;
                m[pos] = v;
                auto exact = Exact(m, m.size());
                (void)p.parse(exact.get(), static_cast<u16>(m.size()));
            }
        }
    }
    // These files are passed whole, so the buffer size is right and the fault lies in a length
    // inside the section. Here the code itself is fixed: ERR_PARAM.
    const Parser bad[] = {
        {"bad_pmt_es_past_end.bin", [](const u8 *s, u16 n) { return SIP_ParsePMT(s, n, pmt.get()); }},
        {"bad_sdt_loop_past_end.bin", [](const u8 *s, u16 n) { return SIP_ParseSDT(s, n, sdt.get()); }},
        {"bad_nit_ts_loop_past_end.bin", [](const u8 *s, u16 n) { return SIP_ParseNIT(s, n, nit.get(), 0); }},
    };
    for (const Parser &p : bad) {
        SCOPED_TRACE(p.file);
        const Bytes s = Fixture(p.file);
        ASSERT_FALSE(s.empty());
        auto exact = Exact(s, s.size());
        EXPECT_EQ(p.parse(exact.get(), static_cast<u16>(s.size())), ERR_PARAM);
    }
    // A CA descriptor of a CAT too short for its CA_PID.
    const Bytes shortCa = Section(0x01, 0xFFFF, Hex("09 02 0B 00"));
    // A descriptor_length of 2 covers the CA system alone. Reading a PID anyway would take it from
    // the CRC bytes that follow.
    EXPECT_EQ(SIP_ParseCAT(shortCa.data(), static_cast<u16>(shortCa.size()), &cat), ERR_PARAM);
}

// A parse into a record full of old bytes reads, field for field and in the
// 188 bytes of every raw loop, as a parse into a zeroed record.
TEST_F(SiTableTest, LazyParseReadsAsAParseIntoAZeroedRecord)
{
    // Parses the same bytes into a zeroed and an 0xAA-filled record and compares the two. Any
    // difference is old content that the parser neither wrote nor cleared. Both parses must
    // succeed first, as a refused section promises nothing about the record.
    auto check = [](const char *file, auto parse, auto zero, auto dirty) {
        SCOPED_TRACE(file);
        const Bytes s = Fixture(file);
        ASSERT_EQ(parse(s, zero.get()), 0u);
        ASSERT_EQ(parse(s, dirty.get()), 0u);
        EXPECT_TRUE(Same(sirec::Compare(*zero, *dirty, true)));
    };
    check("pat.bin", [](const Bytes &s, PATInfo_st *r) { return SIP_ParsePAT(s.data(), s.size(), r); },
          Rec<PATInfo_st>(), Rec<PATInfo_st>(0xAA));
    for (const char *f : {"pmt_ca.bin", "pmt_long_info.bin"})
        check(f, [](const Bytes &s, PMTInfo_st *r) { return SIP_ParsePMT(s.data(), s.size(), r); },
              Rec<PMTInfo_st>(), Rec<PMTInfo_st>(0xAA));
    check("cat.bin", [](const Bytes &s, CATInfo_st *r) { return SIP_ParseCAT(s.data(), s.size(), r); },
          Rec<CATInfo_st>(), Rec<CATInfo_st>(0xAA));
    check("sdt_0.bin", [](const Bytes &s, SDTInfo_st *r) { return SIP_ParseSDT(s.data(), s.size(), r); },
          Rec<SDTInfo_st>(), Rec<SDTInfo_st>(0xAA));
    check("nit_0.bin", [](const Bytes &s, NITInfo_st *r) { return SIP_ParseNIT(s.data(), s.size(), r, 0); },
          Rec<NITInfo_st>(), Rec<NITInfo_st>(0xAA));
    check("bat.bin", [](const Bytes &s, BATInfo_st *r) { return SIP_ParseBAT(s.data(), s.size(), r); },
          Rec<BATInfo_st>(), Rec<BATInfo_st>(0xAA));
    check("mgt.bin", [](const Bytes &s, MGTInfo_st *r) { return SIP_ParseMGT(s.data(), s.size(), r); },
          Rec<MGTInfo_st>(), Rec<MGTInfo_st>(0xAA));
    check("cvct.bin",
          [](const Bytes &s, VCTInfo_st *r) { return SIP_ParseVCT(s.data(), s.size(), SIP_CVCT_TABLE_ID, r); },
          Rec<VCTInfo_st>(), Rec<VCTInfo_st>(0xAA));

    // And on seeded PMTs built here: the bytes past each loop up to 188 are 0.
    for (u32 seed = 100; seed < 110; ++seed) {
        sirec::Gen gen(seed);
        auto r = Rec<PMTInfo_st>();
        gen.Fill(*r);
        ASSERT_EQ(SIP_ConstructPMT(r.get(), sizeof buf_, buf_, &out_), 0u);
        // Both records are parsed from buf_ before it is built into again, so they describe the
        // same section.
        auto zero = Rec<PMTInfo_st>(), dirty = Rec<PMTInfo_st>(0xAA);
        ASSERT_EQ(SIP_ParsePMT(buf_, out_, zero.get()), 0u);
        ASSERT_EQ(SIP_ParsePMT(buf_, out_, dirty.get()), 0u);
        EXPECT_TRUE(Same(sirec::Compare(*zero, *dirty, true))) << "seed " << seed;
    }
}

TEST_F(SiTableTest, NullArgumentsAreRefused)
{
    const Bytes s = Fixture("pat.bin");
    PATInfo_st pat{};
    EXPECT_EQ(SIP_ParsePAT(nullptr, 10, &pat), ERR_PARAM);
    EXPECT_EQ(SIP_ParsePAT(s.data(), static_cast<u16>(s.size()), nullptr), ERR_PARAM);
    // The two calls above each log one line with this text: a null section and a null record are
    // reported in the same way.
    EXPECT_EQ(Count("ERROR", "SIP", "Input Error:pu8SectionBuf["), 2);
    EXPECT_EQ(SIP_ParseNIT(nullptr, 10, nullptr, 0), ERR_PARAM);
    EXPECT_EQ(SIP_ParseMGT(nullptr, 10, nullptr), ERR_PARAM);
    EXPECT_EQ(SIP_ConstructPAT(&pat, 100, nullptr, &out_), ERR_PARAM);
    // The MGT and VCT builders use their own code for a null record; the parsers of these tables
    // do not, as the MGT call above shows.
    EXPECT_EQ(SIP_ConstructMGT(nullptr, 100, buf_, &out_), ERR_ATSC_PARAM);
    EXPECT_EQ(SIP_ConstructVCT(nullptr, SIP_TVCT_TABLE_ID, 100, buf_, &out_), ERR_ATSC_PARAM);
    EXPECT_EQ(SIP_ConstructTOT(nullptr, 100, buf_, &out_), ERR_PARAM);
    // The last two functions are expected to answer a null pointer with 0 and not with one of the
    // error codes, so a caller cannot tell bad input from an empty result.
    u16 ids[20], pids[20];
    EXPECT_EQ(SIP_FindCADescriptor(nullptr, 4, ids, pids), 0);
    EXPECT_EQ(SIP_IsEmmExist(1, 1, nullptr), 0);
}

}  // namespace
