// Section parsers, sizing and builders: quoted byte images both ways, round
// trips on fixtures and seeded records, the capacity and length edges, and
// sections cut or lying about their lengths.
#include "board/param.h"
#include "common/log_capture.h"
#include "si/sitable.h"
#include "si/si_records.h"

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

// Turns a quoted byte image into bytes. Tokens split on any run of whitespace, so the double
// spaces used to set descriptors apart do no harm. Each token is read as base 16 and cut to its
// low 8 bits, and std::stoul throws on a token that does not start as a number.
Bytes Hex(const std::string &text)
{
    Bytes out;
    std::istringstream in(text);
    std::string tok;
    while (in >> tok) out.push_back(static_cast<u8>(std::stoul(tok, nullptr, 16)));
    return out;
}

// Reads a whole fixture in binary mode. A file that cannot be opened raises no error here but
// gives an empty vector, so a wrong name shows up as a failing parse or comparison in the caller.
Bytes Fixture(const std::string &name)
{
    std::ifstream f(std::string(FIXTURES_DIR) + "/si/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

::testing::AssertionResult Same(const sirec::Diff &d)
{
    // A Diff tests true when the two records differ, and its where member then names the place for
    // the failure message.
    if (!d) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "differs at " << d.where;
}

// A record on the heap (some are several hundred KB), its bytes set to fill
// so that a parser that leaves a read field unwritten shows.
template <class T>
std::unique_ptr<T> Rec(u8 fill = 0)
{
    auto r = std::make_unique<T>();
    // The memset covers padding and unused array slots too, which is valid only while the record
    // types stay plain data with no constructors or owning members.
    std::memset(static_cast<void *>(r.get()), fill, sizeof(T));
    return r;
}

// The section in a heap buffer of exactly n bytes, so that a read past it is caught.
std::unique_ptr<u8[]> Exact(const Bytes &s, size_t n)
{
    auto p = std::make_unique<u8[]>(n == 0 ? 1 : n);
    std::memcpy(p.get(), s.data(), std::min(n, s.size()));
    return p;
}

// Recomputes the trailing CRC in place, over everything except the last four bytes, and stores it
// most significant byte first. The vector must already include those four bytes. Call it after
// every other edit, the section length included, because the CRC covers the length field.
void SetCrc(Bytes &s)
{
    const u32 crc = Common_CRCCalculate(s.data(), static_cast<u32>(s.size() - 4), 0);
    for (int i = 0; i < 4; ++i) s[s.size() - 4 + i] = static_cast<u8>(crc >> (24 - 8 * i));
}

// Writes the 12-bit section_length, which counts the bytes after the three-byte start of the
// section: a 16-byte PAT gets 13, or 0x00D. The upper four bits of byte 1 hold flags and are kept.
// The CRC goes stale, so SetCrc has to follow.
void SetSectionLength(Bytes &s)
{
    const u32 sl = static_cast<u32>(s.size() - 3);
    s[1] = static_cast<u8>((s[1] & 0xF0) | (sl >> 8 & 0x0F));
    s[2] = static_cast<u8>(sl);
}

// The sum is kept in 32 bits so that it cannot wrap before it is compared with the 16-bit total
// from the sizing functions.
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
    // An empty list returns 0 with a service count of 0 and leaves the other fields of out as the
    // caller filled them.
    u16 count = 0;
    // One scratch record serves all the sections. It is filled once, so a field the parser fails
    // to write holds 0xAA, or what the previous section left there.
    auto part = Rec<SDTInfo_st>(0xAA);
    for (size_t i = 0; i < secs.size(); ++i) {
        // Byte 6 is section_number, so sections must arrive numbered 0, 1, 2 and so on, and each
        // must fit the 1024-byte limit. The result tells the failures apart: 1 for order or size,
        // 2 for too many services, and otherwise the parser's own code.
        if (secs[i][6] != i || secs[i].size() > 1024) return 1;
        if (u32 rc = SIP_ParseSDT(secs[i].data(), static_cast<u16>(secs[i].size()), part.get())) return rc;
        // The sum is made in int, so it cannot wrap at 16 bits. It has to be checked before the
        // copy, which would otherwise run past arstService.
        if (count + part->u16ServiceNum > SIP_SDT_SERVICE_MAX) return 2;
        std::memcpy(out.arstService + count, part->arstService, part->u16ServiceNum * sizeof(SDTServiceInfo_st));
        count = static_cast<u16>(count + part->u16ServiceNum);
        // Header fields are overwritten on every pass, so out ends up with those of the last
        // section. That includes u16SectionLength, which therefore describes one section and not
        // the joined table.
        out.u16OriginalNetworkId = part->u16OriginalNetworkId;
        out.u16TransportStreamId = part->u16TransportStreamId;
        out.u8VersionNum = part->u8VersionNum;
        out.u8LastSectionNum = part->u8LastSectionNum;
        out.u16SectionLength = part->u16SectionLength;
    }
    out.u16ServiceNum = count;
    return 0;
}

// Joins like the SDT reader, with two more rules: every section must carry the right
// last_section_number in byte 7, as this function copies no such field into out for a later
// comparison, and the bouquet descriptors may appear in section 0 alone, or the result is 3.
u32 ParseBATSections(const std::vector<Bytes> &secs, BATInfo_st &out)
{
    u16 count = 0;
    auto part = Rec<BATInfo_st>(0xAA);
    for (size_t i = 0; i < secs.size(); ++i) {
        if (secs[i][6] != i || secs[i][7] != secs.size() - 1 || secs[i].size() > 1024) return 1;
        if (u32 rc = SIP_ParseBAT(secs[i].data(), static_cast<u16>(secs[i].size()), part.get())) return rc;
        if (i == 0) {
            out.u16BouquetDescriptorLength = part->u16BouquetDescriptorLength;
            // Copies the whole array and not just the used length, so bytes beyond
            // u16BouquetDescriptorLength come along as the parser left them.
            std::memcpy(out.aru8BouquetDescriptor, part->aru8BouquetDescriptor, sizeof out.aru8BouquetDescriptor);
        } else if (part->u16BouquetDescriptorLength != 0) {
            return 3;
        }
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

// The table id is checked against byte 0 and also handed to the parser, since one record type
// serves both the terrestrial and the cable table.
u32 ParseVCTSections(const std::vector<Bytes> &secs, u8 tableId, VCTInfo_st &out)
{
    // The running count is 32 bits wide while the record's own count is a u8. It is narrowed once
    // at the end, after each addition has passed the channel limit.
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
        // Assigned on every pass. Earlier sections have been shown to carry length 0, so the value
        // that stays is the last section's.
        out.u16AddDescriptorLen = part->u16AddDescriptorLen;
        std::memcpy(out.aru8AddDescriptor, part->aru8AddDescriptor, sizeof out.aru8AddDescriptor);
        out.u16TransportStreamId = part->u16TransportStreamId;
        out.u8VersionNum = part->u8VersionNum;
        out.u8ProtocolVersion = part->u8ProtocolVersion;
    }
    out.u8ChannelsNum = static_cast<u8>(count);
    return 0;
}

// The CAT builder's same-system option is global to the process. The fixture saves it before each
// test and puts it back afterwards, so a test that changes it, or fails halfway through, does not
// affect the next one.
class SiTableTest : public testlog::LogCapture {
protected:
    void SetUp() override
    {
        testlog::LogCapture::SetUp();
        catOption_ = GetCatSameSystemIdEn();
    }
    void TearDown() override
    {
        SetCatSameSystemIdEn(catOption_);
        testlog::LogCapture::TearDown();
    }
    u8 catOption_ = 0;
    // As large as a u16 capacity can express, so tests can pass sizeof buf_ straight to a builder.
    // out_ receives the number of bytes written.
    u8 buf_[65535];
    u16 out_ = 0;
};

// ------------------------------------------------------------ quoted images

TEST_F(SiTableTest, CrcOfTheNineDigits)
{
    // The expected value is the well-known check value of CRC-32/MPEG-2, whose register starts at
    // all ones. The second call passes that start value outright, and the first shows that passing
    // 0 gives the same result and does not mean a zero register.
    const char *digits = "123456789";
    EXPECT_EQ(Common_CRC_Calculate(reinterpret_cast<const u8 *>(digits), 9, 0), 0x0376E6E7u);
    EXPECT_EQ(Common_CRC_Calculate(reinterpret_cast<const u8 *>(digits), 9, 0xFFFFFFFF), 0x0376E6E7u);
}

TEST_F(SiTableTest, ConvertASCToUTF16)
{
    // Three characters become six bytes, high byte first, with no byte order mark and no
    // terminator.
    u8 out[6];
    Common_ConvertASCToUTF16(reinterpret_cast<const u8 *>("abc"), 3, out);
    EXPECT_EQ(Bytes(out, out + 6), Hex("00 61 00 62 00 63"));
}

TEST_F(SiTableTest, PatImageBothWays)
{
    // The length 0x0D is 13: five header bytes after the length field, one four-byte program entry
    // and the four-byte CRC. PID 0x0100 appears as E1 00 because the three reserved bits above a
    // 13-bit PID are sent as ones.
    const Bytes image = Hex("00 B0 0D 00 01 C1 00 00 00 01 E1 00 E8 F9 5E 7D");
    auto pat = Rec<PATInfo_st>();
    pat->u16TransportStreamId = 1;
    pat->u8VersionNum = 0;
    pat->u16ProgramNum = 1;
    pat->arstProgram[0] = {1, 0x0100};
    ASSERT_EQ(SIP_ConstructPAT(pat.get(), sizeof buf_, buf_, &out_), 0u);
    EXPECT_EQ(Bytes(buf_, buf_ + out_), image);

    // The 0xAA fill differs from the values expected here, so a compared field that the parser
    // skips makes the comparison fail.
    auto parsed = Rec<PATInfo_st>(0xAA);
    ASSERT_EQ(SIP_ParsePAT(image.data(), static_cast<u16>(image.size()), parsed.get()), 0u);
    EXPECT_TRUE(Same(sirec::Compare(*pat, *parsed)));
}

TEST_F(SiTableTest, TotImageOf29Bytes)
{
    TOTInfo_st tot{};
    // 26 is five bytes of UTC time, two of loop length, fifteen of descriptor (tag, length and 13
    // bytes of payload) and four of CRC. With the three bytes before it the section is 29 bytes
    // long.
    tot.u8SectionLength = 26;
    // Two bytes of Modified Julian Date, then the time in BCD, here 12:34:56. The offsets below
    // are BCD hours and minutes too, so 0x0130 means one hour and thirty minutes.
    const u8 utc[5] = {0xE8, 0x7A, 0x12, 0x34, 0x56};
    std::memcpy(tot.aru8UTCTime, utc, 5);
    tot.u8DescriptorTag = 0x58;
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
    // 0x1A is the section length of 26. F0 0F is the descriptor loop length of 15 with its four
    // reserved bits set, and 58 0D opens the descriptor.
    EXPECT_EQ(Bytes(built.begin(), built.begin() + 12), Hex("73 70 1A E8 7A 12 34 56 F0 0F 58 0D"));
    // Running this CRC over a whole section, its own CRC included, leaves 0. This checks both the
    // value and its byte order without quoting it.
    EXPECT_EQ(Common_CRCCalculate(built.data(), 29, 0), 0u);

    TOTInfo_st back{};
    ASSERT_EQ(SIP_ParseTOT(built.data(), 29, &back, 0), 0u);
    EXPECT_TRUE(Same(sirec::Compare(tot, back)));
}

TEST_F(SiTableTest, TdtImageOf8Bytes)
{
    const TDTInfo_st tdt{5, {0xE8, 0x7A, 0x12, 0x34, 0x56}};
    ASSERT_EQ(SIP_ConstructTDT(&tdt, sizeof buf_, buf_, &out_), 0u);
    // section_syntax_indicator 0, reserved_future_use 1, reserved 11: 0x70.
    EXPECT_EQ(Bytes(buf_, buf_ + out_), Hex("70 70 05 E8 7A 12 34 56"));
    EXPECT_EQ(Bytes(buf_, buf_ + out_), Fixture("tdt.bin"));
    // The section needs eight bytes, so a capacity of seven is the largest that must be refused.
    EXPECT_EQ(SIP_ConstructTDT(&tdt, 7, buf_, &out_), SIP_ERR_PARAM);
    // A TDT holds the five time bytes and nothing else, not even a CRC, so a section length of 6
    // is refused instead of being padded.
    const TDTInfo_st longer{6, {}};
    EXPECT_EQ(SIP_ConstructTDT(&longer, sizeof buf_, buf_, &out_), SIP_ERR_PARAM);
}

// ------------------------------------------------------------ fixtures

TEST_F(SiTableTest, FixturesParseAsWritten)
{
    // Every record in this test starts as 0xAA bytes, so a check that expects 0 also proves that
    // the parser wrote the field.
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
    // The length counts the raw descriptor loop, so it stays at 20 even though the CA list above
    // holds two entries.
    EXPECT_EQ(m->u16ProgInfoLen, 20);  // all three descriptors stay in the raw loop
    ASSERT_EQ(m->u8EsNum, 2);
    EXPECT_EQ(m->arstEs[0].u8CaSysNum, 3);
    // The same system 0x2600 that was left out of the program-level list is kept for an elementary
    // stream.
    EXPECT_EQ(m->arstEs[0].arstCaSys[1].u16CaSysID, 0x2600);
    EXPECT_EQ(m->arstEs[1].u8Type, 0x04);
    EXPECT_EQ(m->arstEs[1].u16ESInfoLen, 6);
    // Compared as memory because the record keeps the four CRC bytes in wire order. Compared as a
    // number, the result would depend on the byte order of the host.
    EXPECT_EQ(std::memcmp(&m->u32CRC, pmt.data() + pmt.size() - 4, 4), 0);

    const Bytes cat = Fixture("cat.bin");
    auto c = Rec<CATInfo_st>(0xAA);
    ASSERT_EQ(SIP_ParseCAT(cat.data(), static_cast<u16>(cat.size()), c.get()), 0u);
    ASSERT_EQ(c->u16CaSysNum, 3);  // the tag 0x05 descriptor is not an entry
    EXPECT_EQ(c->arstCaSys[1].u16EmmPid, 0x0102);
    EXPECT_EQ(c->arstCaSys[1].u8DesLength, 7);
    // The descriptor length of 7 covers four bytes of system id and PID plus three private bytes.
    // The fourth byte read here lies past them and must be 00, not 0xAA, so the parser has to
    // clear what follows the private data.
    EXPECT_EQ(Bytes(c->arstCaSys[1].aru8PrivateData, c->arstCaSys[1].aru8PrivateData + 4), Hex("AA BB CC 00"));
    EXPECT_EQ(c->arstCaSys[2].u16CaSysID, 0x0100);

    auto nit = Rec<NITInfo_st>(0xAA);
    const Bytes n0 = Fixture("nit_0.bin"), n1 = Fixture("nit_1.bin");
    // Both sections go into the same record, in order, with the last argument giving the section's
    // index. The checks below look at what the record holds after the second call.
    ASSERT_EQ(SIP_ParseNIT(n0.data(), static_cast<u16>(n0.size()), nit.get(), 0), 0u);
    ASSERT_EQ(SIP_ParseNIT(n1.data(), static_cast<u16>(n1.size()), nit.get(), 1), 0u);
    EXPECT_EQ(nit->u16NetworkId, 0x3001);
    EXPECT_EQ(nit->u16NetworkDescriptorLength, 17);  // section 0's only
    // The raw descriptor is stored, so the name begins after the tag and length bytes: 2 + 15
    // characters make the length of 17 checked above.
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
    // The name is kept as sent: a leading 0x15, which selects UTF-8 in DVB text, and then the
    // UTF-8 bytes, with the accented letter taking two. The stored length of 6 includes the
    // selector.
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
    // Path select exists in the cable table alone. For the terrestrial table the field must still
    // be set to 0, which the 0xAA fill makes visible.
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
    struct Case {
        const char *file;
        // The lambdas capture nothing, so they convert to plain function pointers. Each returns
        // the parser's error if there is one and the builder's result otherwise, so a single check
        // for 0 covers both steps.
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
        // Fixture gives an empty vector for a missing file, so this separates a missing fixture
        // from a parser error.
        ASSERT_FALSE(s.empty());
        ASSERT_EQ(c.roundTrip(s, buf_, &out_), 0u);
        // Comparing every byte also covers the reserved bits, the section length and the CRC,
        // which a comparison of records could miss.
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
    ASSERT_EQ(SIP_ConstructPAT(p.get(), sizeof buf_, buf_, &out_), 0u);
    // The network entry is the first in the loop, at bytes 8 to 11. The expected section joins the
    // eight-byte header to everything from byte 12 on, and the stale length and CRC are then
    // recomputed, in that order.
    Bytes expect(pat.begin(), pat.begin() + 8);
    expect.insert(expect.end(), pat.begin() + 12, pat.end());
    SetSectionLength(expect);
    SetCrc(expect);
    EXPECT_EQ(Bytes(buf_, buf_ + out_), expect);

    const Bytes cat = Fixture("cat.bin");
    auto c = Rec<CATInfo_st>();
    ASSERT_EQ(SIP_ParseCAT(cat.data(), static_cast<u16>(cat.size()), c.get()), 0u);
    struct Option {
        u8 sameSystem;
        const char *loop;
    };
    // With the option on, both entries for system 0x0B00 are written. With it off, a system's
    // first entry is kept and the repeat is dropped, along with its three private bytes. The order
    // of the remaining entries does not change.
    const Option options[] = {
        {1, "09 04 0B 00 E1 01  09 07 0B 00 E1 02 AA BB CC  09 04 01 00 E1 03"},
        {0, "09 04 0B 00 E1 01  09 04 01 00 E1 03"},
    };
    for (const Option &o : options) {
        SCOPED_TRACE(o.sameSystem);
        // The same parsed record is built twice, so any difference between the two sections comes
        // from the option. TearDown restores the setting.
        SetCatSameSystemIdEn(o.sameSystem);
        ASSERT_EQ(SIP_ConstructCAT(c.get(), sizeof buf_, buf_, &out_), 0u);
        // The length is left at 0 here and filled in once the loop and four bytes for the CRC have
        // been added. C5 holds version 2 with the current flag set.
        Bytes want = Hex("01 B0 00 FF FF C5 00 00");
        const Bytes loop = Hex(o.loop);
        want.insert(want.end(), loop.begin(), loop.end());
        want.resize(want.size() + 4);
        SetSectionLength(want);
        SetCrc(want);
        EXPECT_EQ(Bytes(buf_, buf_ + out_), want);
    }
}

// ------------------------------------------------------------ seeded round trips

template <class T, class Build, class Parse>
void SeededRoundTrip(u32 seed, Build build, Parse parseCompare)
{
    // The generator is created anew for each type, so a reported seed reproduces a failure without
    // running the types before it. An ASSERT here or in the callbacks leaves just that function,
    // and the test goes on with the next type.
    sirec::Gen gen(seed);
    auto r = Rec<T>();
    gen.Fill(*r);
    std::vector<u8> buf(65535);
    u16 n = 0;
    ASSERT_EQ(build(*r, buf.data(), &n), 0u) << "seed " << seed;
    // The builder's output is one run of bytes that may hold several sections. It is split before
    // parsing, as the parsers take one section per call.
    parseCompare(*r, sirec::Sections(buf.data(), n), seed);
}

TEST_F(SiTableTest, SeededRecordsSurviveBuildAndParse)
{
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
                // The sizing function must agree with the builder on both the number of sections
                // and the total bytes, because callers can use it to choose a buffer before
                // building.
                ASSERT_EQ(SIP_GetSDTSectionInfo(&r, &count, &total), 0u);
                ASSERT_EQ(secs.size(), count);
                EXPECT_EQ(TotalBytes(secs), total);
                auto merged = Rec<SDTInfo_st>(0xAA);
                ASSERT_EQ(ParseSDTSections(secs, *merged), 0u);
                auto expect = std::make_unique<SDTInfo_st>(r);
                // The seeded record's last section number need not match how the builder splits
                // the table, and the parser returns the one that was sent. The expectation is
                // adjusted to fit: three sections give 2.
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
        // The two tables are built from the same seed. The generator is told which one is wanted
        // because some channel fields exist in the cable table alone.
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
            // With no channels the build succeeds and both the section count and the total have
            // been checked against empty output. The join would then leave merged full of 0xAA, so
            // the comparison is skipped for this table id only.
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
        // This record is small enough for the stack and its table is a single section, so the
        // builder's output goes to the parser without being split.
        TOTInfo_st tot{};
        sirec::Gen(seed).Fill(tot);
        ASSERT_EQ(SIP_ConstructTOT(&tot, sizeof buf_, buf_, &out_), 0u);
        TOTInfo_st tback{};
        ASSERT_EQ(SIP_ParseTOT(buf_, out_, &tback, 0), 0u);
        EXPECT_TRUE(Same(sirec::Compare(tot, tback))) << "seed " << seed;
    }
}
}  // namespace
