// The NIT of output streams: assembly, edits, message 273, queueing, export
// and import, on hand-built output TS records of the live and edit stores.
#include "board/cardtype.h"
#include "section/sitable.h"
#include "si/nit.h"
#include "si/nitfile.h"
#include "si/outmodel_fixture.h"
#include "si/sip.h"
#include "tsmodel/outstore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using sitest::Bytes;

// Output TS 0 is put on channel 3, so the two numbers differ. Edits, import and export take the
// channel, while the store functions take the output TS index; passing one for the other would
// miss the record.
constexpr u16 kChannel = 3;
// Message 273 is a row of whole InputTable_st records. A section inside it is found at the
// record's start plus the offset of aru8Section.
constexpr u32 kRecord = sizeof(InputTable_st);

// A file that cannot be opened is a non-fatal failure and gives an empty result, so callers that
// index into the bytes check the size first or compare a call's return code.
Bytes Fixture(const std::string &name)
{
    std::ifstream f(std::string(FIXTURES_DIR) + "/nit/" + name, std::ios::binary);
    EXPECT_TRUE(f.good()) << name;
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Writes a 12-bit length with the four bits above it set. Larger values lose their upper part:
// 5936 is 0x1730 and is stored as F7 30, which reads back as 0x730.
void Put12(u8 *p, u32 v)
{
    p[0] = static_cast<u8>(0xF0 | (v >> 8));
    p[1] = static_cast<u8>(v);
}

// Reads network_descriptors_length, which is in bytes 8 and 9 of an image.
u32 Rd12Of(const Bytes &img) { return (img[8] & 0x0Fu) << 8 | img[9]; }

struct Entry {
    u16 tsid;
    Bytes desc;
};

// len counts the payload alone, so the result is len + 2 bytes long. The many loops built from
// payloads of 253 therefore grow by 255 bytes a descriptor.
Bytes Desc(u8 tag, u8 len, u8 fill = 0x11)
{
    Bytes d{tag, len};
    d.insert(d.end(), len, fill);
    return d;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A merged image (one section-shaped string of any length) with a good CRC.
Bytes Image(const Bytes &netDesc, const std::vector<Entry> &entries, u16 networkId = 0x0777, u8 version = 0)
{
    // The ten bytes are the header up to and including network_descriptors_length. Section number
    // and last section number stay 0; callers that need others must patch bytes 6 and 7 and
    // compute the CRC again.
    Bytes img(10);
    img[0] = 0x40;
    img[3] = static_cast<u8>(networkId >> 8);
    img[4] = static_cast<u8>(networkId);
    // Sets the reserved bits and current_next_indicator around the version, so version 5 gives
    // 0xCB.
    img[5] = static_cast<u8>(0xC1 | version << 1);
    Put12(&img[8], static_cast<u32>(netDesc.size()));
    img.insert(img.end(), netDesc.begin(), netDesc.end());
    const size_t loopAt = img.size();
    // Two bytes are reserved for the length of the transport stream loop, which is known once the
    // entries have been appended.
    img.resize(img.size() + 2);
    for (const Entry &e : entries) {
        const u8 head[6] = {static_cast<u8>(e.tsid >> 8), static_cast<u8>(e.tsid), 0x20, 0x01, 0, 0};
        img.insert(img.end(), head, head + 6);
        Put12(&img[img.size() - 2], static_cast<u32>(e.desc.size()));
        img.insert(img.end(), e.desc.begin(), e.desc.end());
    }
    Put12(&img[loopAt], static_cast<u32>(img.size() - loopAt - 2));
    // section_length counts what follows byte 2, including the CRC still to come: size - 3 + 4. An
    // empty NIT has 12 bytes here, giving 13 (0x0D) and 16 bytes in the end.
    Put12(&img[1], static_cast<u32>(img.size() + 1));
    const u32 crc = Common_CRC_Calculate(img.data(), static_cast<u32>(img.size()), 0xFFFFFFFF);
    // The CRC goes out most significant byte first. Run over a section with its CRC included, the
    // same function then gives 0, which the checks rely on.
    for (int s = 24; s >= 0; s -= 8) img.push_back(static_cast<u8>(crc >> s));
    return img;
}

// descLen is the whole descriptor, tag and length included, so it must be 0 or at least 2. An
// entry adds 6 + descLen bytes to an image, 106 for a descLen of 100.
std::vector<Entry> Entries(u32 n, u8 descLen, u16 first = 0x100)
{
    std::vector<Entry> v;
    for (u32 k = 0; k < n; ++k) v.push_back({static_cast<u16>(first + k), descLen ? Desc(0x83, descLen - 2, k) : Bytes{}});
    return v;
}

// Edits and imports write to the edit store E(), while message 273 and the pass that queues
// sections work on the live store L(). The tests feed hand-built images in, read the chain of
// output TS 0 back with Stored, and count the valid records separately, so that a record left
// behind outside the chain is noticed too.
class NitTest : public sitest::OutModelTest {
protected:
    void SetUp() override
    {
        sitest::OutModelTest::SetUp();
        // Both stores are initialised before the output TS record is prepared. A fatal failure in
        // SetUp keeps the test body from running.
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(&L(), &defaults), 0u);
        ASSERT_EQ(TSP_InitTSInfo(&E(), &defaults), 0u);
        UseTS(0, kChannel);
        ts_->u8NITGenerate = 1;
        ts_->u16NITIndex = TSP_INDEX_NONE;
        // The edit store needs its own copy of the output TS record. Without it, edits would find
        // no output TS on kChannel there.
        E().pOutputTS[0] = *ts_;
    }
    static TSParam_st &E() { return *TSP_GetTempTSParamHandle(); }

    // The stored sections of output TS 0 in chain order, and their records' flags.
    static std::vector<Bytes> Stored(TSParam_st &store)
    {
        std::vector<Bytes> out;
        IndexList_st list{};
        EXPECT_EQ(TSP_GetOutTSNITTableIndexList_CAM(0, &store, &list), 0u);
        for (u32 k = 0; k < list.u16IndexListNum; ++k) {
            const InputTable_st &t = std::as_const(store).pOutputTable[list.aru16Index[k]];
            EXPECT_EQ(t.u8TableType, 2);
            EXPECT_EQ(t.u16Index, list.aru16Index[k]);
            const u32 len = ((t.aru8Section[1] & 0x0Fu) << 8 | t.aru8Section[2]) + 3;
            EXPECT_LE(len, 1024u);
            // The expectation above does not stop the test, so the copy is limited to 1,024 bytes
            // on its own even if a stored length is larger.
            out.emplace_back(t.aru8Section, t.aru8Section + std::min(len, 1024u));
        }
        return out;
    }
    // Counts over the whole table and not along a chain. A replaced NIT whose records were not
    // released would raise this number while Stored still looked right.
    static u32 ValidRecords(TSParam_st &store)
    {
        u32 n = 0;
        for (u32 i = 0; i < store.u32OutputTableNumber.load(); ++i) n += std::as_const(store).pOutputTable[i].u8Valid == 1;
        return n;
    }
    // Every stored section parses and carries a good CRC; the NIT as one record.
    static std::unique_ptr<NITInfo_st> Parsed(const std::vector<Bytes> &sections)
    {
        auto nit = std::make_unique<NITInfo_st>();
        for (size_t i = 0; i < sections.size(); ++i) {
            const Bytes &s = sections[i];
            EXPECT_EQ(Common_CRC_Calculate(s.data(), static_cast<u32>(s.size()), 0xFFFFFFFF), 0u) << "section " << i;
            EXPECT_EQ(s[6], i);
            EXPECT_EQ(s[7], sections.size() - 1);
            // The sections are parsed one after another into the same record, with their position
            // as the last argument, so the entries of a split NIT add up in one NITInfo_st.
            EXPECT_EQ(SIP_ParseNIT(s.data(), static_cast<u16>(s.size()), nit.get(), static_cast<u16>(i)), 0u);
        }
        return nit;
    }
    static void Store(const Bytes &img) { ASSERT_EQ(TSP_AddNIT(kChannel, static_cast<u32>(img.size()), img.data()), 0u); }
    // The case tables hold plain function pointers, so their lambdas capture nothing. A static
    // descriptor gives them something with a lasting address to point at. It takes 257 bytes in a
    // loop.
    static const NITDescriptor_st &Desc0x41()
    {
        static const NITDescriptor_st d = D(0x41, 255, 0x33);
        return d;
    }
    // One static object is shared and overwritten by each call, so the reference has to be used
    // before the next call.
    static const NITDescriptor_st &DescOf(u8 tag, u8 len, u8 fill = 0x5A)
    {
        static NITDescriptor_st d;
        d = D(tag, len, fill);
        return d;
    }
    static NITDescriptor_st D(u8 tag, u8 len, u8 fill = 0x5A)
    {
        NITDescriptor_st d{};
        d.u8Tag = tag;
        d.u8Length = len;
        std::memset(d.aru8Data, fill, len);
        return d;
    }
};

// ---- assembly ----

TEST_F(NitTest, EmptyNITCreatedBySettingTheNetworkId)
{
    // Setting a network id on an output TS without a NIT creates an empty one in the edit store.
    ASSERT_EQ(TSP_EditNITVersionNum(kChannel, 0, 1), 0u);
    EXPECT_EQ(Stored(E()), (std::vector<Bytes>{{0x40, 0xF0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xF0, 0x00, 0xF0, 0x00,
                                                0x3B, 0x85, 0x84, 0x02}}));
    EXPECT_EQ(Stored(E())[0], Image({}, {}, 1));
    EXPECT_EQ(E().pOutputTable[E().pOutputTS[0].u16NITIndex].u8ChangeFlag, 1);
    EXPECT_EQ(L().pOutputTS[0].u16NITIndex, TSP_INDEX_NONE) << "edits act on the edit store";

    // Taking the head away by hand makes the next edit create a NIT again instead of changing the
    // first, now with a network id that uses both bytes.
    E().pOutputTS[0].u16NITIndex = TSP_INDEX_NONE;
    ASSERT_EQ(TSP_EditNITVersionNum(kChannel, 0, 0x1234), 0u);
    EXPECT_EQ(Stored(E()), std::vector<Bytes>{Image({}, {}, 0x1234)});
}

// The empty NIT goes to the edit store of the channel's output TS; a
// channel without one is refused with the store's code, logged.
TEST_F(NitTest, AnEmptyNitThatCannotBeStoredIsLoggedAndReturned)
{
    Clear();
    ASSERT_EQ(SIP_ConstructNITTable(kChannel, 0x0777), 0u);
    EXPECT_EQ(Stored(E()), std::vector<Bytes>{Image({}, {}, 0x0777)});
    EXPECT_EQ(Count("ERROR", "TSP", "TSP_AddNIT error"), 0);
    Clear();
    // No output TS is on channel 99. The exact error code is not fixed here, but the logged number
    // must be the one returned.
    const u32 rc = SIP_ConstructNITTable(99, 0x0777);
    EXPECT_NE(rc, 0u);
    EXPECT_EQ(Count("ERROR", "TSP", "TSP_AddNIT error,return[" + std::to_string(rc) + "]"), 1);
}

// Gathering refuses a missing store or buffer and an index past the last
// output TS (logged); the last index is taken and, without a NIT, says so.
TEST_F(NitTest, GatheringNitSectionsRefusesEachBadArgument)
{
    TSParam_st &p = E();
    const u32 count = p.u32OutputTSNumber.load();
    ASSERT_GT(count, 1u);
    // With more than one output TS, the last index differs from 0, so index 0 and the upper bound
    // are tested separately.
    const u16 last = static_cast<u16>(count - 1);
    p.pOutputTS[last].u16NITIndex = TSP_INDEX_NONE;
    auto buf = std::make_unique<NITBuf_st>();
    struct Case {
        const char *what;
        const TSParam_st *store;
        u16 index;
        NITBuf_st *buf;
        u32 rc;
    };
    for (const Case &c : {Case{"no store", nullptr, 0, buf.get(), 0xC0000u}, Case{"no buffer", &p, 0, nullptr, 0xC0000u},
                          Case{"no buffer, last index", &p, last, nullptr, 0xC0000u},
                          Case{"no store or buffer", nullptr, 0, nullptr, 0xC0000u},
                          Case{"index past the last", &p, static_cast<u16>(count), buf.get(), 0xC0000u},
                          Case{"last index, no NIT", &p, last, buf.get(), 1u}}) {
        Clear();
        EXPECT_EQ(TSP_GetOutputNITTable(c.index, c.store, c.buf), c.rc) << c.what;
        // An output TS without a NIT answers 1 and logs nothing; the argument errors are logged
        // once each. The log is cleared before each call to keep the count per case.
        EXPECT_EQ(Count("ERROR", "TSP", "TSP_GetOutputNITTable input error"), c.rc == 1u ? 0 : 1) << c.what;
    }
}

// Releasing a NIT clears every record of its chain whole (section bytes,
// next, valid flag, own index) and the head; other records stay.
TEST_F(NitTest, ReleasingANitClearsEachRecordOfItsChain)
{
    Store(Image(Desc(0x40, 98), Entries(13, 100)));
    IndexList_st list{};
    // The record indexes are saved before the release, because afterwards neither the head nor the
    // next links lead to them.
    ASSERT_EQ(TSP_GetOutTSNITTableIndexList_CAM(0, &E(), &list), 0u);
    ASSERT_EQ(list.u16IndexListNum, 2) << "1494 bytes: two sections";
    const u32 valid = ValidRecords(E());
    ASSERT_EQ(TSP_DelActualNIT(0), 0u);
    EXPECT_EQ(E().pOutputTS[0].u16NITIndex, TSP_INDEX_NONE);
    for (u32 k = 0; k < 2; ++k) {
        const InputTable_st &t = std::as_const(E()).pOutputTable[list.aru16Index[k]];
        EXPECT_EQ(t.u8Valid, 0) << k;
        EXPECT_EQ(t.u16Index, TSP_INDEX_NONE) << k;
        EXPECT_EQ(t.u16NextIndex, TSP_INDEX_NONE) << k;
        EXPECT_EQ(Bytes(t.aru8Section, t.aru8Section + sizeof t.aru8Section), Bytes(sizeof t.aru8Section, 0)) << k;
    }
    EXPECT_EQ(ValidRecords(E()), valid - 2);
    EXPECT_EQ(TSP_DelActualNIT(0), 0u) << "no NIT left: nothing to do";
    EXPECT_EQ(TSP_DelActualNIT(static_cast<u16>(E().u32OutputTSNumber.load() - 1)), 0u);
    // The function takes an output TS index. The last index without a NIT is fine, and an index
    // equal to the count is refused.
    EXPECT_EQ(TSP_DelActualNIT(static_cast<u16>(E().u32OutputTSNumber.load())), 0xC0000u);
}

TEST_F(NitTest, MergeKeepsOneSectionAndJoinsSeveralInOrder)
{
    const Bytes msg = Fixture("msg273_three.bin");
    ASSERT_EQ(msg.size(), 3 * kRecord);
    auto in = std::make_unique<NITBuf_st>();
    auto out = std::make_unique<NITBuf_st>();
    std::vector<Bytes> secs;
    for (u32 i = 0; i < 3; ++i) {
        const u8 *s = msg.data() + i * kRecord + offsetof(InputTable_st, aru8Section);
        secs.emplace_back(s, s + TSP_GetNITSectionLen(s));
    }
    // A NITBuf_st holds sections back to back. u16NITLength is the number of bytes held, and
    // u32NITOffset is the point where the next section would be appended.
    std::memcpy(in->aru8NITBuf, secs[0].data(), secs[0].size());
    in->u16NITLength = static_cast<u16>(secs[0].size());
    in->u32NITOffset = in->u16NITLength;
    ASSERT_EQ(SIP_ConstructBigNITSection(in.get(), out.get()), 0u);
    // A single section comes through unchanged, with its CRC.
    EXPECT_EQ(Bytes(out->aru8NITBuf, out->aru8NITBuf + out->u16NITLength), secs[0]);

    u32 off = 0;
    for (const Bytes &s : secs) std::memcpy(in->aru8NITBuf + off, s.data(), s.size()), off += static_cast<u32>(s.size());
    in->u16NITLength = static_cast<u16>(off);
    in->u32NITOffset = off;
    ASSERT_EQ(SIP_ConstructBigNITSection(in.get(), out.get()), 0u);
    // The expected result is rebuilt from the fixture's pattern: section i carries stream ids
    // 0x100 * (i + 1) + k for k from 0 to 2, each with one descriptor filled with k. Its nine
    // entries must stand in section order under one header.
    std::vector<Entry> all;
    for (u32 i = 0; i < 3; ++i)
        for (u32 k = 0; k < 3; ++k) all.push_back({static_cast<u16>(0x100 * (i + 1) + k), Bytes{0x83, 8}});
    for (u32 i = 0; i < 9; ++i) all[i].desc.insert(all[i].desc.end(), 8, static_cast<u8>(i % 3));
    const Bytes merged = Image(Desc(0x40, 4, 0x41), all, 0x0777, 5);
    EXPECT_EQ(Bytes(out->aru8NITBuf, out->aru8NITBuf + out->u16NITLength), merged);
    EXPECT_EQ(out->u16NITLength, merged.size());
    EXPECT_EQ(out->u32NITOffset, merged.size()) << "the append point is the end of the image";

    *in = NITBuf_st{};
    EXPECT_EQ(SIP_ConstructBigNITSection(in.get(), out.get()), 2306u) << "no section: never the last table";
}

// The merge takes the network descriptors of the first section: 1008 bytes
// merge, 1009 are refused (the section parse already refuses them).
TEST_F(NitTest, MergedNetworkDescriptorsStopAt1008Bytes)
{
    const auto section = [](const Bytes &netDesc, const std::vector<Entry> &entries, u8 number) {
        Bytes img = Image(netDesc, entries);
        img[6] = number;
        img[7] = 1;
        // Section numbers are covered by the CRC, so the old one is cut off and computed again
        // after the patch.
        img.resize(img.size() - 4);
        const u32 crc = Common_CRC_Calculate(img.data(), static_cast<u32>(img.size()), 0xFFFFFFFF);
        for (int b = 24; b >= 0; b -= 8) img.push_back(static_cast<u8>(crc >> b));
        return img;
    };
    for (const u32 total : {1008u, 1009u}) {
        SCOPED_TRACE(total);
        // Three descriptors of 252 bytes and one of the rest.
        const Bytes netDesc = Concat({Desc(0x40, 250), Desc(0x41, 250), Desc(0x42, 250),
                                      Desc(0x43, static_cast<u8>(total - 756 - 2))});
        ASSERT_EQ(netDesc.size(), total);
        auto in = std::make_unique<NITBuf_st>();
        auto out = std::make_unique<NITBuf_st>();
        u32 off = 0;
        for (const Bytes &sec : {section(netDesc, {}, 0), section({}, Entries(1, 6), 1)}) {
            std::memcpy(in->aru8NITBuf + off, sec.data(), sec.size());
            off += static_cast<u32>(sec.size());
        }
        in->u16NITLength = static_cast<u16>(off);
        in->u32NITOffset = off;
        const u32 rc = SIP_ConstructBigNITSection(in.get(), out.get());
        if (total > 1008) {
            EXPECT_NE(rc, 0u);
            continue;
        }
        ASSERT_EQ(rc, 0u);
        const Bytes merged(out->aru8NITBuf, out->aru8NITBuf + out->u16NITLength);
        EXPECT_EQ(merged, Image(netDesc, Entries(1, 6)));
    }
}

// The split cuts between entries, never inside one, and repeats the fixed bytes in each section.
// The network descriptors go into the first section alone. Refused input must leave the output
// buffer untouched and report length 0.
TEST_F(NitTest, SplitCutsLongImagesAndRefusesWhatCannotFit)
{
    const Bytes img = Image(Desc(0x40, 98), Entries(13, 100));
    ASSERT_EQ(img.size(), 1494u);
    Bytes out(10240, 0xAA);
    u16 len = 0, cnt = 0;
    ASSERT_EQ(SIP_SplitNITSection(img.data(), static_cast<u16>(img.size()), 10240, out.data(), &len, &cnt), 0u);
    ASSERT_EQ(cnt, 2);
    // The first section has 16 fixed bytes, 100 of network descriptors and eight entries of 106:
    // 964. A ninth would make 1,070. The other five entries give 16 + 530 = 546.
    ASSERT_EQ(len, 964 + 546);
    const std::vector<Bytes> secs{Bytes(out.begin(), out.begin() + 964), Bytes(out.begin() + 964, out.begin() + len)};
    auto nit = Parsed(secs);
    EXPECT_EQ(nit->u16NetworkDescriptorLength, 100);
    ASSERT_EQ(nit->u16TransportStreamNum, 13);
    for (u32 k = 0; k < 13; ++k) EXPECT_EQ(nit->arstTS[k].u16TransportStreamId, 0x100 + k);
    NITInfo_st second{};
    // Parsed alone as if it were the first section, the second shows what it carries itself: no
    // network descriptors and five entries.
    ASSERT_EQ(SIP_ParseNIT(secs[1].data(), 546, &second, 0), 0u);
    EXPECT_EQ(second.u16NetworkDescriptorLength, 0);
    EXPECT_EQ(second.u16TransportStreamNum, 5);

    // Refusals write nothing: too many network descriptor bytes, an entry no
    // section can hold, an output too small.
    const Bytes refused[] = {Image(Concat({Desc(0x40, 253), Desc(0x40, 253), Desc(0x40, 253), Desc(0x40, 242)}),
                                   Entries(1, 0)),
                             Image({}, {{1, Concat({Desc(0x83, 253), Desc(0x83, 253), Desc(0x83, 253), Desc(0x83, 239)})},
                                        {2, {}}}),
                             img};
    ASSERT_EQ(Rd12Of(refused[0]), 1009u);
    // The first two images fail whatever the room: 1,009 network descriptor bytes, and an entry of
    // 1,006 descriptor bytes where 1,002 is the most. The third can be split but needs 1,510
    // bytes, so its capacity of 1,500 is too small.
    const u16 caps[] = {10240, 10240, 1500};
    for (size_t i = 0; i < std::size(refused); ++i) {
        std::fill(out.begin(), out.end(), 0xAA);
        // A non-zero length beforehand shows that a refusal sets it to 0 and does not merely leave
        // it alone.
        len = 7;
        EXPECT_EQ(SIP_SplitNITSection(refused[i].data(), static_cast<u16>(refused[i].size()), caps[i], out.data(), &len,
                                      &cnt),
                  2306u)
            << i;
        EXPECT_EQ(len, 0) << i;
        EXPECT_EQ(out[0], 0xAA) << i;
    }
    // Each pointer refused on its own.
    const Bytes &good = img;  // split whole with room enough
    const u16 n = static_cast<u16>(good.size());
    EXPECT_EQ(SIP_SplitNITSection(nullptr, n, 10240, out.data(), &len, &cnt), 2306u);
    EXPECT_EQ(SIP_SplitNITSection(good.data(), n, 10240, nullptr, &len, &cnt), 2306u);
    EXPECT_EQ(SIP_SplitNITSection(good.data(), n, 10240, out.data(), nullptr, &cnt), 2306u);
    EXPECT_EQ(SIP_SplitNITSection(good.data(), n, 10240, out.data(), &len, nullptr), 2306u);
}

// A section of the split holds entries up to exactly 1,024 bytes: an entry
// that ends a section on its last byte stays in it, one byte more moves it
// to the next section. The short image (1,024 bytes in all) is one section.
TEST_F(NitTest, SplitSectionsEndOnTheirLastByteNotOnePast)
{
    // With 996 descriptor bytes the first entry brings a section to 16 + 6 + 996 = 1,018, and an
    // empty entry of 6 bytes fills it to 1,024. With 997 that empty entry would end at 1,025 and
    // has to move on.
    const Bytes d996 = Concat({Desc(0x83, 253), Desc(0x83, 253), Desc(0x83, 253), Desc(0x83, 229)});
    const Bytes d997 = Concat({Desc(0x83, 253), Desc(0x83, 253), Desc(0x83, 253), Desc(0x83, 230)});
    ASSERT_EQ(d996.size(), 996u);
    struct Case {
        const char *what;
        Bytes img;
        std::vector<u32> sizes;    // bytes of each section
        std::vector<u32> entries;  // entries in each section
    } cases[] = {
        {"two entries fill the first section", Image({}, {{0x10, d996}, {0x11, {}}, {0x12, Desc(0x83, 8)}}),
         {1024, 32}, {2, 1}},
        {"one byte more", Image({}, {{0x10, d997}, {0x11, {}}, {0x12, Desc(0x83, 8)}}), {1019, 38}, {1, 2}},
        {"1,024 bytes in all", Image({}, {{0x10, d996}, {0x11, {}}}), {1024}, {2}},
        {"two sections filled to their last byte",
         Image({}, {{0x10, d996}, {0x11, {}}, {0x12, Concat({d996, Desc(0x83, 4)})}}), {1024, 1024}, {2, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes out(10240, 0xAA);
        u16 len = 0, cnt = 0;
        ASSERT_EQ(SIP_SplitNITSection(c.img.data(), static_cast<u16>(c.img.size()), 10240, out.data(), &len, &cnt), 0u);
        ASSERT_EQ(cnt, c.sizes.size());
        u32 at = 0;
        for (size_t k = 0; k < c.sizes.size(); ++k) {
            // The sections have no index of their own, so each is found by the checked length of
            // the one before. A 0 means that the section does not check, and the walk must stop
            // there.
            const u32 size = TSP_CheckNITSection(out.data() + at, len - at);
            EXPECT_EQ(size, c.sizes[k]) << k;
            if (size == 0) break;
            NITInfo_st one{};
            ASSERT_EQ(SIP_ParseNIT(out.data() + at, static_cast<u16>(size), &one, 0), 0u);
            EXPECT_EQ(one.u16TransportStreamNum, c.entries[k]) << k;
            EXPECT_EQ(out[at + 6], k);
            EXPECT_EQ(out[at + 7], c.sizes.size() - 1);
            at += size;
        }
        EXPECT_EQ(len, at);
    }
    // An entry of 1,002 descriptor bytes fills a later section alone; 1,003 fit none.
    const Bytes d1003 = Concat({Desc(0x83, 253), Desc(0x83, 253), Desc(0x83, 253), Desc(0x83, 236)});
    ASSERT_EQ(d1003.size(), 1003u);
    // The oversized entry is second, so the refusal must look ahead at entries that would open a
    // later section.
    const Bytes refused = Image({}, {{0x10, {}}, {0x11, d1003}});
    Bytes out(10240, 0xAA);
    u16 len = 7, cnt = 0;
    EXPECT_EQ(SIP_SplitNITSection(refused.data(), static_cast<u16>(refused.size()), 10240, out.data(), &len, &cnt),
              2306u);
    EXPECT_EQ(len, 0);
}

// ---- edits ----

TEST_F(NitTest, AddBoundsOfNetworkAndEntryDescriptors)
{
    // network_descriptors_length 751 takes one more of 255 payload bytes (1,008); 752 does not.
    for (const u32 n : {751u, 752u}) {
        // Two descriptors of 255 bytes and one of n - 510 give n bytes. Adding 257 to 751 makes
        // 1,008, and one byte more would pass what the first section can hold.
        const Bytes nd = Concat({Desc(0x40, 253), Desc(0x40, 253), Desc(0x40, static_cast<u8>(n - 512))});
        ASSERT_EQ(nd.size(), n);
        const Bytes img = Image(nd, Entries(2, 10));
        Store(img);
        const u32 rc = TSP_AddNetworkDescriptor(kChannel, D(0x5F, 255));
        if (n == 751) {
            ASSERT_EQ(rc, 0u);
            auto nit = Parsed(Stored(E()));
            EXPECT_EQ(nit->u16NetworkDescriptorLength, 1008);
            EXPECT_EQ(nit->aru8NetworkDescriptor[751], 0x5F);
            EXPECT_EQ(nit->aru8NetworkDescriptor[752], 255) << "its length byte";
            EXPECT_EQ(nit->aru8NetworkDescriptor[753], 0x5A);
            EXPECT_EQ(nit->u16TransportStreamNum, 2);
        } else {
            EXPECT_EQ(rc, 0xC0008u);
            // A refused add leaves the stored section as it was, byte for byte, including its CRC.
            EXPECT_EQ(Stored(E()), std::vector<Bytes>{img});
        }
    }
    // transport_descriptors_length 745 takes 255 more (1,002); 746 does not.
    for (const u32 d : {745u, 746u}) {
        const Bytes td = Concat({Desc(0x83, 253), Desc(0x83, 253), Desc(0x83, static_cast<u8>(d - 512))});
        const Bytes img = Image({}, {{0x10, {}}, {0x11, td}});
        Store(img);
        Clear();
        const u32 rc = TSP_AddDescriptor2NIT_Ts(kChannel, 1, &Desc0x41());
        // The logged figure is the old length plus 255 plus 24, so 745 gives 1,024, which is
        // accepted, and 746 gives 1,025, which is logged and refused.
        EXPECT_EQ(Count("ERROR", "TSP", "TransportDescriptorsLength:" + std::to_string(d + 255 + 24) + " out of range"),
                  d == 745 ? 0 : 1);
        if (d == 745) {
            ASSERT_EQ(rc, 0u);
            auto nit = Parsed(Stored(E()));
            ASSERT_EQ(nit->u16TransportStreamNum, 2);
            EXPECT_EQ(nit->arstTS[1].u16DescriptorLength, 1002);
            EXPECT_EQ(nit->arstTS[1].aru8Descriptor[745], 0x41);
            EXPECT_EQ(nit->arstTS[1].aru8Descriptor[746], 255) << "its length byte";
            EXPECT_EQ(nit->arstTS[1].aru8Descriptor[747], 0x33);
            EXPECT_EQ(nit->arstTS[1].aru8Descriptor[1001], 0x33);
            EXPECT_EQ(nit->arstTS[0].u16DescriptorLength, 0);
        } else {
            EXPECT_EQ(rc, 0xC0008u);
            EXPECT_EQ(Stored(E()), std::vector<Bytes>{img});
        }
    }
    // An entry that does not exist: refused, nothing changes.
    const Bytes img = Image({}, Entries(2, 10));
    Store(img);
    // Entry numbers count from 0, so 2 is one past the two entries and is reported as not found. A
    // negative number is refused as a bad argument.
    EXPECT_EQ(TSP_AddDescriptor2NIT_Ts(kChannel, 2, &Desc0x41()), 0xC001Eu);
    EXPECT_EQ(TSP_AddDescriptor2NIT_Ts(kChannel, -1, &Desc0x41()), 0xC0000u);
    EXPECT_EQ(Stored(E()), std::vector<Bytes>{img});
}

// The replace check adds the new descriptor to the loop as it stands, without first taking off the
// one being replaced. A replacement can thus be refused although its result would be no longer
// than before.
TEST_F(NitTest, ReplaceBoundCountsTheCurrentLengthPlusTheNew)
{
    // 995 descriptor bytes: the first of 10 payload bytes, then 983 more.
    const Bytes td = Concat({Desc(0x83, 10), Desc(0x83, 253), Desc(0x83, 253), Desc(0x83, 253), Desc(0x83, 216)});
    ASSERT_EQ(td.size(), 995u);
    const Bytes img = Image({}, {{0x10, td}, {0x11, {}}});
    ASSERT_EQ(img.size(), 1023u);
    Store(img);
    // The check sees 995 + 12 = 1,007 bytes, above the 1,002 an entry may have, although the loop
    // itself would stay at 995.
    EXPECT_EQ(TSP_EditOneTSDescOfNIT(kChannel, 0, 0, &DescOf(0x83, 10)), 0xC0008u) << "even of equal length";
    EXPECT_EQ(TSP_EditOneTSDescOfNIT(kChannel, 0, 5, &DescOf(0x83, 5)), 0xC001Eu) << "no sixth descriptor";
    EXPECT_EQ(TSP_EditOneTSDescOfNIT(kChannel, 2, 0, &DescOf(0x83, 5)), 0xC001Eu) << "no third entry";
    EXPECT_EQ(TSP_EditOneTSDescOfNIT(kChannel, 0, 0, &DescOf(0x83, 0)), 0xC0000u);
    EXPECT_EQ(TSP_EditOneTSDescOfNIT(kChannel, 0, 0, nullptr), 0xC0000u);
    // Entry and descriptor numbers run to 255; 256 is refused before the NIT is read.
    EXPECT_EQ(TSP_EditOneTSDescOfNIT(kChannel, 255, 0, &DescOf(0x83, 5)), 0xC001Eu);
    EXPECT_EQ(TSP_EditOneTSDescOfNIT(kChannel, 256, 0, &DescOf(0x83, 5)), 0xC0000u);
    EXPECT_EQ(TSP_EditOneTSDescOfNIT(kChannel, 0, 255, &DescOf(0x83, 5)), 0xC001Eu);
    EXPECT_EQ(TSP_EditOneTSDescOfNIT(kChannel, 0, 256, &DescOf(0x83, 5)), 0xC0000u);
    EXPECT_EQ(Stored(E()), std::vector<Bytes>{img});

    // Five payload bytes just pass: 995 + 7 = 1,002. The loop that results is 995 - 12 + 7 = 990
    // bytes, and the next descriptor follows directly behind the new one.
    ASSERT_EQ(TSP_EditOneTSDescOfNIT(kChannel, 0, 0, &DescOf(0x4A, 5, 0x77)), 0u);
    auto nit = Parsed(Stored(E()));
    ASSERT_EQ(nit->u16TransportStreamNum, 2);
    EXPECT_EQ(nit->arstTS[0].u16DescriptorLength, 990);
    EXPECT_EQ(Bytes(nit->arstTS[0].aru8Descriptor, nit->arstTS[0].aru8Descriptor + 8),
              (Bytes{0x4A, 5, 0x77, 0x77, 0x77, 0x77, 0x77, 0x83}));
    EXPECT_EQ(nit->arstTS[1].u16TransportStreamId, 0x11);
    EXPECT_EQ(nit->arstTS[1].u16DescriptorLength, 0);

    // Room for the tag, the length and the longest payload of 255 bytes.
    u8 out[257] = {};
    ASSERT_EQ(TSP_GetOneTsDescInfo(kChannel, 0, 0, out), 0u);
    // The stored tag is 0x4A, but this call reports 0x83. Callers cannot learn the tag from it,
    // while the length and the payload are the stored ones.
    EXPECT_EQ(out[0], 0x83) << "whatever the stored tag";
    EXPECT_EQ(out[1], 5);
    EXPECT_EQ(out[2], 0x77);
    EXPECT_EQ(TSP_GetOneTsDescInfo(kChannel, 0, 9, out), 2055u);
    EXPECT_EQ(TSP_GetOneTsDescInfo(kChannel, 2, 0, out), 2055u);
}

// Without a NIT only the creating edits make one; the other five answer 1
// (no NIT) and leave the output TS without one.
TEST_F(NitTest, EditsThatDoNotCreateAnswerNoNitOnATSWithout)
{
    struct Case {
        const char *what;
        u32 (*edit)();
    } cases[] = {
        {"delete a network descriptor", [] { return TSP_DeleteNetworkDesc(kChannel, 0); }},
        {"delete an entry", [] { return TSP_DelOneTSOfNIT(kChannel, 0); }},
        {"add an entry descriptor", [] { return TSP_AddDescriptor2NIT_Ts(kChannel, 0, &Desc0x41()); }},
        {"replace an entry descriptor", [] { return TSP_EditOneTSDescOfNIT(kChannel, 0, 0, &Desc0x41()); }},
        {"delete an entry descriptor", [] { return TSP_DeleteOneTSDescOfNIT(kChannel, 0, 0); }},
    };
    // No NIT is stored at any point in the loop, so the cases do not depend on their order.
    for (const Case &c : cases) {
        EXPECT_EQ(c.edit(), 1u) << c.what;
        EXPECT_EQ(E().pOutputTS[0].u16NITIndex, TSP_INDEX_NONE) << c.what;
        EXPECT_EQ(Count("INFO", "TSP", "NIT table not exist, create"), 0) << c.what;
    }
    ASSERT_EQ(TSP_AddNIT_TS(kChannel, 0x10, 0x2001), 0u);
    EXPECT_NE(E().pOutputTS[0].u16NITIndex, TSP_INDEX_NONE) << "a creating edit makes one";
}

// Each delete names the first position past the end of its list, including position 0 of an entry
// whose loop is empty. The valid deletes that follow must then shorten the loop lengths and renew
// the CRC.
TEST_F(NitTest, DeletesPastTheEndChangeNothing)
{
    const Bytes img = Image(Concat({Desc(0x40, 3), Desc(0x4A, 2), Desc(0x5F, 4)}),
                            {{0x10, Concat({Desc(0x83, 4), Desc(0x41, 3)})}, {0x11, {}}});
    Store(img);
    struct Case {
        const char *what;
        u32 (*del)();
    } cases[] = {
        {"network descriptor 3", [] { return TSP_DeleteNetworkDesc(kChannel, 3); }},
        {"entry 2", [] { return TSP_DelOneTSOfNIT(kChannel, 2); }},
        {"descriptor 2 of entry 0", [] { return TSP_DeleteOneTSDescOfNIT(kChannel, 0, 2); }},
        {"descriptor 0 of entry 1", [] { return TSP_DeleteOneTSDescOfNIT(kChannel, 1, 0); }},
        {"descriptor 0 of entry 5", [] { return TSP_DeleteOneTSDescOfNIT(kChannel, 5, 0); }},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.del(), 0xC001Eu) << c.what;
        EXPECT_EQ(Stored(E()), std::vector<Bytes>{img}) << c.what;
    }
    ASSERT_EQ(TSP_DeleteNetworkDesc(kChannel, 1), 0u);
    ASSERT_EQ(TSP_DeleteOneTSDescOfNIT(kChannel, 0, 0), 0u);
    EXPECT_EQ(Stored(E()), std::vector<Bytes>{Image(Concat({Desc(0x40, 3), Desc(0x5F, 4)}),
                                                    {{0x10, Desc(0x41, 3)}, {0x11, {}}})});
    ASSERT_EQ(TSP_DelOneTSOfNIT(kChannel, 0), 0u);
    // Deleting entry 0 twice removes both entries, since the second moves up to position 0. The
    // NIT itself stays, with an empty loop.
    ASSERT_EQ(TSP_DelOneTSOfNIT(kChannel, 0), 0u);
    EXPECT_EQ(Stored(E()), std::vector<Bytes>{Image(Concat({Desc(0x40, 3), Desc(0x5F, 4)}), {})}) << "loop length 0";
}

// Covers creation by adding an entry, the version argument's range, the limit of 96 entries, the
// point where one section becomes two, and the codes for a length or channel that is refused.
TEST_F(NitTest, EntriesVersionsAndStoredSizes)
{
    // Creation with network_id 0, then entries appended with empty loops.
    // The new entry's transport_descriptors_length is written 0x0000.
    ASSERT_EQ(TSP_AddNIT_TS(kChannel, 0x0101, 0x2001), 0u);
    ASSERT_EQ(TSP_AddNIT_TS(kChannel, 0x0102, 0x2001), 0u);
    auto Expected = [](u16 networkId) {
        Bytes img = Image({}, {{0x0101, {}}, {0x0102, {}}}, networkId);
        // Image sets the upper four bits of each length, but the appended entries have them clear.
        // The two length fields start at bytes 16 and 22: the first entry is at 12, and each takes
        // 6 bytes. The CRC over the 24 bytes before it is then renewed.
        img[16] = img[22] = 0;
        const u32 crc = Common_CRC_Calculate(img.data(), 24, 0xFFFFFFFF);
        for (int b = 0; b < 4; ++b) img[24 + b] = static_cast<u8>(crc >> (24 - 8 * b));
        return img;
    };
    EXPECT_EQ(Stored(E()), std::vector<Bytes>{Expected(0)});
    // Version 31 is the largest accepted, though the stored version does not follow it; 32 is
    // refused with code 4 and even the network id stays.
    ASSERT_EQ(TSP_EditNITVersionNum(kChannel, 31, 0x4321), 0u);
    EXPECT_EQ(Stored(E()), std::vector<Bytes>{Expected(0x4321)}) << "version kept, only network_id";
    EXPECT_EQ(TSP_EditNITVersionNum(kChannel, 32, 0x1111), 4u);
    EXPECT_EQ(Stored(E()), std::vector<Bytes>{Expected(0x4321)});

    // 96 entries are what the parser holds: a 97th is refused.
    const Bytes full = Image({}, Entries(96, 0));
    Store(full);
    EXPECT_EQ(TSP_AddNIT_TS(kChannel, 0x0999, 1), 0xC0008u);
    EXPECT_EQ(Stored(E()), std::vector<Bytes>{full});

    // Exactly 1,024 bytes: one section; 1,025: several.
    const Bytes one = Image({}, {{1, Concat({Desc(0x83, 253), Desc(0x83, 253), Desc(0x83, 253), Desc(0x83, 235)})}});
    ASSERT_EQ(one.size(), 1024u);
    // Each Store replaces the NIT of the step before, so the chain read back belongs to the latest
    // image.
    Store(one);
    EXPECT_EQ(Stored(E()), std::vector<Bytes>{one});
    const Bytes two = Image({}, {{1, Concat({Desc(0x83, 253), Desc(0x83, 253), Desc(0x83, 253), Desc(0x83, 230)})},
                                 {2, {}}});
    ASSERT_EQ(two.size(), 1025u);
    Store(two);
    auto nit = Parsed(Stored(E()));
    EXPECT_EQ(Stored(E()).size(), 2u);
    EXPECT_EQ(nit->u16TransportStreamNum, 2);

    Bytes huge(40001, 0x40);
    EXPECT_EQ(TSP_AddNIT(kChannel, 40001, huge.data()), 0xC001Eu);
    // The code for a channel without an output TS depends on the function: TSP_AddNIT answers 1,
    // while TSP_AddNetworkDescriptor answers 0xC0000.
    EXPECT_EQ(TSP_AddNIT(kChannel + 1, static_cast<u32>(one.size()), one.data()), 1u) << "no output TS";
    EXPECT_EQ(TSP_AddNetworkDescriptor(kChannel + 1, D(0x40, 1)), 0xC0000u);
}

// Edits merge the stored sections, change the merged image and split it again. The three edits
// here do so on a NIT whose merged form is larger than its length fields can express, and no entry
// may be lost or reordered.
TEST_F(NitTest, LargeNITEditedAndReSplitKeepsEveryEntry)
{
    // About 6,000 bytes: past 4,095, so the 12-bit fields of the merged image cannot hold it.
    const Bytes img = Image(Desc(0x40, 98), Entries(56, 100));
    ASSERT_GT(img.size(), 6000u);
    Store(img);
    const auto before = Stored(E());
    // The first section holds eight entries beside the network descriptors and later ones hold
    // nine at most, so 56 entries need 1 + 6 sections.
    EXPECT_EQ(before.size(), 7u);
    ASSERT_EQ(TSP_DelOneTSOfNIT(kChannel, 3), 0u);
    // One entry has just been deleted, so number 54 is the last of the remaining 55. Its loop
    // grows from 100 to 357 bytes.
    ASSERT_EQ(TSP_AddDescriptor2NIT_Ts(kChannel, 54, &Desc0x41()), 0u);
    ASSERT_EQ(TSP_AddNIT_TS(kChannel, 0x0888, 0x2001), 0u);
    auto nit = Parsed(Stored(E()));
    ASSERT_EQ(nit->u16TransportStreamNum, 56);
    for (u32 k = 0, id = 0x100; k < 55; ++k, ++id) {
        // The deleted entry was 0x103, so the expected id steps over it and position 3 holds
        // 0x104.
        if (id == 0x103) ++id;
        EXPECT_EQ(nit->arstTS[k].u16TransportStreamId, id) << k;
    }
    EXPECT_EQ(nit->arstTS[54].u16DescriptorLength, 100 + 257);
    EXPECT_EQ(nit->arstTS[55].u16TransportStreamId, 0x0888);
    auto info = std::make_unique<NITInfo_st>();
    ASSERT_EQ(TSP_GetNITTableInfo(kChannel, info.get()), 0u);
    EXPECT_EQ(info->u16TransportStreamNum, 56);
    EXPECT_EQ(info->u16NetworkDescriptorLength, 100);
}

// An edit has to finish the new split before it releases the stored chain. When the split fails,
// both the old sections and the number of valid records must be the same as before.
TEST_F(NitTest, FailedReSplitKeepsTheOldNIT)
{
    // An imported NIT of 12 full sections needs more than the 10,240-byte split buffer.
    Bytes data;
    for (u32 i = 0; i < 12; ++i) {
        // Each section has one entry of 1,002 descriptor bytes and is exactly 1,024 bytes long,
        // 12,288 in total. The import links the sections as they are, so it does not meet the
        // split's limit.
        Bytes s = Image({}, {{static_cast<u16>(i), Concat({Desc(0x83, 253), Desc(0x83, 253), Desc(0x83, 253),
                                                          Desc(0x83, 235)})}});
        s[6] = static_cast<u8>(i);
        s[7] = 11;
        const u32 crc = Common_CRC_Calculate(s.data(), static_cast<u32>(s.size() - 4), 0xFFFFFFFF);
        for (int b = 0; b < 4; ++b) s[s.size() - 4 + b] = static_cast<u8>(crc >> (24 - 8 * b));
        data.insert(data.end(), s.begin(), s.end());
    }
    ASSERT_EQ(TSP_AddNITByImport(kChannel, data.data(), static_cast<u32>(data.size())), 0u);
    const auto before = Stored(E());
    ASSERT_EQ(before.size(), 12u);
    EXPECT_EQ(TSP_AddNIT_TS(kChannel, 0x0999, 1), 2306u);
    EXPECT_EQ(Stored(E()), before);
    EXPECT_EQ(ValidRecords(E()), 12u);
}

// An imported NIT of 17 sections whose merged image is total bytes long:
// 16 entries of 1,008 bytes and one that takes the rest.
Bytes ImportOfMergedLength(u32 total)
{
    // The merged length is 16 fixed bytes, 16 entries of 6 + 1,002 bytes and a last entry of 8
    // bytes plus payload. For 16,380 that payload is 228 bytes, and for 16,385 it is 233, so the
    // last entry stays short and can take another descriptor.
    Bytes data;
    const Bytes full = Concat({Desc(0x83, 253), Desc(0x83, 253), Desc(0x83, 253), Desc(0x83, 235)});
    for (u32 i = 0; i < 17; ++i) {
        const Bytes desc = i < 16 ? full : Desc(0x83, static_cast<u8>(total - 16 - 16 * 1008 - 6 - 2));
        Bytes s = Image({}, {{static_cast<u16>(0x200 + i), desc}});
        s[6] = static_cast<u8>(i);
        s[7] = 16;
        const u32 crc = Common_CRC_Calculate(s.data(), static_cast<u32>(s.size() - 4), 0xFFFFFFFF);
        for (int b = 0; b < 4; ++b) s[s.size() - 4 + b] = static_cast<u8>(crc >> (24 - 8 * b));
        data.insert(data.end(), s.begin(), s.end());
    }
    return data;
}

// The adds refuse a merged section_length of 16,384 or more (0xC0008); one
// byte below the limit passes that check and is then refused by the split,
// which cannot cut so much (2306). Nothing stored changes either way.
TEST_F(NitTest, AddsStopAtASectionLengthOf16384)
{
    struct Case {
        const char *what;
        u32 merged;
        // section_length is the merged size less 3. A new entry adds 6 bytes, so 16,380 becomes
        // 16,383 and 16,381 becomes 16,384. An empty descriptor adds 2, which moves the pair to
        // 16,384 and 16,385.
        u32 (*add)();
        u32 rc;
    } cases[] = {
        {"entry, section_length 16,383 after", 16380, [] { return TSP_AddNIT_TS(kChannel, 0x0999, 1); }, 2306},
        {"entry, 16,384 after", 16381, [] { return TSP_AddNIT_TS(kChannel, 0x0999, 1); }, 0xC0008},
        {"network descriptor, 16,383 after", 16384, [] { return TSP_AddNetworkDescriptor(kChannel, D(0x5F, 0)); },
         2306},
        {"network descriptor, 16,384 after", 16385, [] { return TSP_AddNetworkDescriptor(kChannel, D(0x5F, 0)); },
         0xC0008},
        {"entry descriptor, 16,383 after", 16384,
         [] { return TSP_AddDescriptor2NIT_Ts(kChannel, 16, &DescOf(0x41, 0)); }, 2306},
        {"entry descriptor, 16,384 after", 16385,
         [] { return TSP_AddDescriptor2NIT_Ts(kChannel, 16, &DescOf(0x41, 0)); }, 0xC0008},
    };
    for (const Case &c : cases) {
        const Bytes data = ImportOfMergedLength(c.merged);
        ASSERT_EQ(TSP_AddNITByImport(kChannel, data.data(), static_cast<u32>(data.size())), 0u) << c.what;
        const auto before = Stored(E());
        ASSERT_EQ(before.size(), 17u) << c.what;
        auto merged = std::make_unique<NITBuf_st>();
        // The stored sections are merged here in the same two steps, gather and join, to prove
        // that the image has the intended size before the add is judged by it.
        ASSERT_EQ(TSP_GetOutputNITTable(0, &E(), merged.get()), 0u);
        auto big = std::make_unique<NITBuf_st>();
        ASSERT_EQ(SIP_ConstructBigNITSection(merged.get(), big.get()), 0u);
        ASSERT_EQ(big->u16NITLength, c.merged) << c.what;
        EXPECT_EQ(c.add(), c.rc) << c.what;
        EXPECT_EQ(Stored(E()), before) << c.what;
    }
}

// Linking sections refuses a missing store or data, an index past the last
// output TS, no section at all, a section that does not check and a 301st.
TEST_F(NitTest, LinkingSectionsRefusesEachBadArgument)
{
    // The empty NIT is 16 bytes long, which makes 15 a cut section and 0 no section at all.
    const Bytes one = Image({}, {});
    const u16 count = static_cast<u16>(L().u32OutputTSNumber.load());
    EXPECT_EQ(TSP_LinkNITSections(nullptr, 0, one.data(), 16), 0xC0000u);
    EXPECT_EQ(TSP_LinkNITSections(&L(), 0, nullptr, 16), 0xC0000u);
    EXPECT_EQ(TSP_LinkNITSections(nullptr, 0, nullptr, 16), 0xC0000u);
    EXPECT_EQ(TSP_LinkNITSections(&L(), count, one.data(), 16), 0xC0000u);
    EXPECT_EQ(TSP_LinkNITSections(&L(), 0, one.data(), 0), 0xC0000u) << "no section";
    EXPECT_EQ(TSP_LinkNITSections(&L(), 0, one.data(), 15), 0xC0008u) << "a section cut short";
    Bytes many;
    for (u32 i = 0; i < 301; ++i) many.insert(many.end(), one.begin(), one.end());
    EXPECT_EQ(TSP_LinkNITSections(&L(), 0, many.data(), static_cast<u32>(many.size())), 0xC0000u) << "301 sections";
    // None of the refusals above may have set the head, not even the one with 301 good sections.
    EXPECT_EQ(L().pOutputTS[0].u16NITIndex, TSP_INDEX_NONE) << "nothing linked";
    ASSERT_EQ(TSP_LinkNITSections(&L(), static_cast<u16>(count - 1), one.data(), 16), 0u) << "the last output TS";
    EXPECT_NE(L().pOutputTS[count - 1].u16NITIndex, TSP_INDEX_NONE);
}

// ---- message 273 and queueing ----

TEST_F(NitTest, Message273LinksCheckedImagesAndReplacesTheChain)
{
    const Bytes msg = Fixture("msg273_three.bin");
    // The arguments are the records, their number and the total length in bytes, and the length
    // has to agree with the number.
    ASSERT_EQ(TSP_ConstructOutputTSByAddNITTable_CAM(msg.data(), 3, static_cast<u16>(msg.size())), 0u);
    const auto first = Stored(L());
    ASSERT_EQ(first.size(), 3u);
    IndexList_st list{};
    ASSERT_EQ(TSP_GetOutTSNITTableIndexList_CAM(0, &L(), &list), 0u);
    for (u32 i = 0; i < 3; ++i) {
        const u8 *s = msg.data() + i * kRecord + offsetof(InputTable_st, aru8Section);
        EXPECT_EQ(first[i], Bytes(s, s + TSP_GetNITSectionLen(s))) << "image order";
        EXPECT_EQ(L().pOutputTable[list.aru16Index[i]].u8ChangeFlag, 1) << "as the sender set it";
    }
    EXPECT_EQ(L().pOutputTS[0].u16NITIndex, list.aru16Index[0]);
    Parsed(first);

    // The same message again: one chain, the old records released.
    ASSERT_EQ(TSP_ConstructOutputTSByAddNITTable_CAM(msg.data(), 3, static_cast<u16>(msg.size())), 0u);
    EXPECT_EQ(Stored(L()), first);
    // Three valid records and not six: the second message released the chain of the first.
    EXPECT_EQ(ValidRecords(L()), 3u);

    // A bad image refuses the whole message before anything is written.
    const char *bad[] = {"msg273_bad_crc.bin", "msg273_bad_type.bin", "msg273_long_section.bin",
                         "msg273_two_channels.bin"};
    // The head is compared as well as the bytes, so linking an equal copy in other records would
    // also show.
    const u16 head = L().pOutputTS[0].u16NITIndex;
    for (const char *name : bad) {
        const Bytes b = Fixture(name);
        EXPECT_EQ(TSP_ConstructOutputTSByAddNITTable_CAM(b.data(), static_cast<u8>(b.size() / kRecord),
                                                         static_cast<u16>(b.size())),
                  0xC001Eu)
            << name;
        EXPECT_EQ(L().pOutputTS[0].u16NITIndex, head) << name;
        EXPECT_EQ(Stored(L()), first) << name;
        EXPECT_EQ(ValidRecords(L()), 3u) << name;
    }
    // Three records in one byte too few are refused for the length, and a count of 0 as a bad
    // argument. Each has its own code.
    EXPECT_EQ(TSP_ConstructOutputTSByAddNITTable_CAM(msg.data(), 3, static_cast<u16>(msg.size() - 1)), 0xC0006u);
    EXPECT_EQ(TSP_ConstructOutputTSByAddNITTable_CAM(msg.data(), 0, static_cast<u16>(msg.size())), 0xC0000u);
    // The records name a channel that no output TS has any more, which is a different refusal from
    // a bad image. The old chain is still kept.
    L().pOutputTS[0].u16Channel = 9;
    EXPECT_EQ(TSP_ConstructOutputTSByAddNITTable_CAM(msg.data(), 3, static_cast<u16>(msg.size())), 0xC001Fu);
    EXPECT_EQ(ValidRecords(L()), 3u);
}

// The queueing pass reads the live store and puts the sections on PID 0x0010 unchanged. It runs
// for an insertion flag of 1; other values return 0 and queue nothing.
TEST_F(NitTest, MuxPassQueuesTheStoredNIT)
{
    const Bytes msg = Fixture("msg273_three.bin");
    ASSERT_EQ(TSP_ConstructOutputTSByAddNITTable_CAM(msg.data(), 3, static_cast<u16>(msg.size())), 0u);
    const auto sections = Stored(L());
    ASSERT_EQ(TSP_ConstructNIT_CAM(0), 0u);
    EXPECT_EQ(OnAir()[0x0010], sections);

    // The packet store is emptied first. Otherwise the sections queued above would still be found
    // on the air.
    SSD_InitBroadcastSI();
    L().pOutputTS[0].u8NITGenerate = 0;
    EXPECT_EQ(TSP_ConstructNIT_CAM(0), 0u);
    EXPECT_EQ(OnAir().count(0x0010), 0u) << "insertion flag 0";
    L().pOutputTS[0].u8NITGenerate = 2;
    EXPECT_EQ(TSP_ConstructNIT_CAM(0), 0u);
    EXPECT_EQ(OnAir().count(0x0010), 0u) << "insertion flag 2 is not insert";
    const u16 count = static_cast<u16>(L().u32OutputTSNumber.load());
    EXPECT_EQ(TSP_ConstructNIT_CAM(count), 0xC0000u) << "past the last output TS";
    EXPECT_EQ(TSP_ConstructNIT_CAM(static_cast<u16>(count - 1)), 0u) << "the last, without a NIT";
}

// The same stored NIT is treated differently by card. An ATSC card accepts the message but queues
// nothing, and a CAM card that passes the NIT PID through waits until a record carries the change
// flag.
TEST_F(NitTest, MuxPassOnOtherCards)
{
    const Bytes msg = Fixture("msg273_three.bin");
    // ATSC SI: nothing.
    ASSERT_NO_FATAL_FAILURE(Card(4));
    ASSERT_EQ(TSP_ConstructOutputTSByAddNITTable_CAM(msg.data(), 3, static_cast<u16>(msg.size())), 0u);
    EXPECT_EQ(TSP_ConstructNIT_CAM(0), 0u);
    EXPECT_EQ(OnAir().count(0x0010), 0u);

    // CAM card passing PID 0x0010 through: the built NIT only once a record was set by a user.
    ASSERT_NO_FATAL_FAILURE(Card(7, TUNER_TYPE_CAM));
    ASSERT_EQ(Tuner_GetTunerType(), TUNER_TYPE_CAM);
    Other(0x0010);
    IndexList_st list{};
    ASSERT_EQ(TSP_GetOutTSNITTableIndexList_CAM(0, &L(), &list), 0u);
    // The message set the change flags to 1, so they are cleared to get a NIT that counts as
    // unchanged.
    for (u32 k = 0; k < list.u16IndexListNum; ++k) L().pOutputTable[list.aru16Index[k]].u8ChangeFlag = 0;
    EXPECT_EQ(TSP_IsNITTableChangedByUser(0, &L()), 0u);
    EXPECT_EQ(TSP_ConstructNIT_CAM(0), 0u);
    EXPECT_EQ(OnAir().count(0x0010), 0u);
    // One flag on the last record of the chain is enough, so the check has to walk the whole
    // chain. All three sections are then queued.
    L().pOutputTable[list.aru16Index[2]].u8ChangeFlag = 1;
    EXPECT_EQ(TSP_IsNITTableChangedByUser(0, &L()), 1u);
    EXPECT_EQ(TSP_ConstructNIT_CAM(0), 0u);
    EXPECT_EQ(OnAir()[0x0010].size(), 3u);
}

// A NIT PID passed through keeps the built NIT off the air on the two CAM
// card types only; every other card builds it whatever the other PIDs are.
TEST_F(NitTest, PassedThroughNitPidMattersOnCamCardsOnly)
{
    const Bytes msg = Fixture("msg273_three.bin");
    Other(0x0010);
    const struct {
        u32 board, camSelect;
        size_t sections;
    } rows[] = {{0, 9, 3}, {7, TUNER_TYPE_CAM, 0}, {7, TUNER_TYPE_CAM2, 0}};
    // The passed-through PID is present for each row. Board 0 still queues its three sections,
    // while both CAM tuner types queue none because the change flags are cleared below.
    for (const auto &r : rows) {
        ASSERT_NO_FATAL_FAILURE(Card(r.board, r.camSelect));
        SSD_InitBroadcastSI();
        ASSERT_EQ(TSP_ConstructOutputTSByAddNITTable_CAM(msg.data(), 3, static_cast<u16>(msg.size())), 0u);
        IndexList_st list{};
        ASSERT_EQ(TSP_GetOutTSNITTableIndexList_CAM(0, &L(), &list), 0u);
        for (u32 k = 0; k < list.u16IndexListNum; ++k) L().pOutputTable[list.aru16Index[k]].u8ChangeFlag = 0;
        ASSERT_EQ(TSP_IsNITTableChangedByUser(0, &L()), 0u);
        EXPECT_EQ(TSP_ConstructNIT_CAM(0), 0u);
        // Indexing the map creates an empty list for a PID without sections, so the size reads as
        // 0.
        EXPECT_EQ(OnAir()[0x0010].size(), r.sections) << "board " << r.board << " tuner type " << Tuner_GetTunerType();
    }
}

// ---- export and import ----

TEST_F(NitTest, ExportWritesTheStoredSectionsAndTheirHead)
{
    const Bytes file = Fixture("file_1124.table");
    ASSERT_EQ(file.size(), 1152u);
    // The file is a 28-byte head followed by 1,124 bytes of sections, and the export functions
    // deal with the sections alone.
    const Bytes data(file.begin() + 28, file.end());
    // The length and the error codes come back through the same return value, so a caller has to
    // tell 0x906 and 0xC0000 from a real length.
    EXPECT_EQ(TSP_GetExportNITLength(kChannel), 0x906u) << "no NIT";
    EXPECT_EQ(TSP_GetExportNITLength(kChannel + 1), 0xC0000u) << "no output TS";
    // Export reads the live store, so the sections are linked there directly. An import would have
    // put them into the edit store.
    ASSERT_EQ(TSP_LinkNITSections(&L(), 0, data.data(), static_cast<u32>(data.size())), 0u);
    ASSERT_EQ(Stored(L()).size(), 2u);
    ASSERT_EQ(TSP_GetExportNITLength(kChannel), 1124u);
    Bytes out(1124);
    ASSERT_EQ(TSP_GetExportNITBuf(kChannel, out.data(), static_cast<u32>(out.size())), 0u);
    EXPECT_EQ(out, data);
    EXPECT_EQ(TSP_GetExportNITBuf(kChannel, out.data(), 1123), 0xC0008u) << "bounded by the caller's length";
    u8 head[28];
    // The head is made from the exported bytes and must equal the fixture's, length and CRC
    // included.
    TSP_WriteNITFileHead(head, out.data(), static_cast<u32>(out.size()));
    EXPECT_EQ(Bytes(head, head + 28), Bytes(file.begin(), file.begin() + 28));
    char name[32];
    // The name counts from 1, so output TS 0 becomes TS1.
    TSP_NITFileName(0, name, sizeof(name));
    EXPECT_STREQ(name, "TS1_NIT.table");
}

// An import carries at most 300 sections.
TEST_F(NitTest, ImportTakesAtMost300Sections)
{
    const Bytes one = Image({}, {});
    for (const u32 n : {300u, 301u}) {
        SCOPED_TRACE(n);
        Bytes data;
        for (u32 i = 0; i < n; ++i) data.insert(data.end(), one.begin(), one.end());
        // Counting is not limited to 300. The import itself refuses the 301st section.
        ASSERT_EQ(TSP_GetImportNITSectionCnt(data.data(), static_cast<u32>(data.size())), n);
        EXPECT_EQ(TSP_AddNITByImport(kChannel, data.data(), static_cast<u32>(data.size())), n == 300 ? 0u : 0xC0000u);
        if (n == 300) {
            EXPECT_EQ(ValidRecords(E()), 300u);
        }
    }
}

// An import checks the file head first, then each section, and replaces the stored chain after
// both succeed. Each refused file must leave the sections and the number of valid records as they
// were.
TEST_F(NitTest, ImportKeepsSectionsByteForByteAndRefusesBadFiles)
{
    const Bytes good = Fixture("file_1124.table");
    const Bytes odd = Fixture("file_bad_head.table");
    ASSERT_EQ(TSP_ImportNITFile(kChannel, odd.data(), static_cast<u32>(odd.size())), 0u) << "head constants unchecked";
    const auto stored = Stored(E());
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(Concat({stored[0], stored[1]}), Bytes(good.begin() + 28, good.end()));
    EXPECT_EQ(stored[0][5], 0xC1 | 7 << 1) << "version kept";
    IndexList_st list{};
    ASSERT_EQ(TSP_GetOutTSNITTableIndexList_CAM(0, &E(), &list), 0u);
    // Imported records count as changed by a user.
    for (u32 k = 0; k < list.u16IndexListNum; ++k) EXPECT_EQ(E().pOutputTable[list.aru16Index[k]].u8ChangeFlag, 1);

    struct Case {
        const char *file;
        u32 rc;
    } refused[] = {{"file_flipped.table", 4}, {"file_short.table", 4}, {"file_section_past_data.table", 0xC0008}};
    // Two of the files fail the check of head and data with code 4. The third passes it but has a
    // section that runs beyond the data, and is refused with 0xC0008.
    for (const Case &c : refused) {
        const Bytes f = Fixture(c.file);
        EXPECT_EQ(TSP_ImportNITFile(kChannel, f.data(), static_cast<u32>(f.size())), c.rc) << c.file;
        EXPECT_EQ(Stored(E()), stored) << c.file;
        EXPECT_EQ(ValidRecords(E()), 2u) << c.file;
    }
    const Bytes past = Fixture("file_section_past_data.table");
    // The count takes in whole sections, so the one that runs past the data is left out and the
    // result is 1.
    EXPECT_EQ(TSP_GetImportNITSectionCnt(past.data() + 28, static_cast<u32>(past.size() - 28)), 1u);
    EXPECT_EQ(TSP_GetImportNITSectionCnt(nullptr, static_cast<u32>(past.size() - 28)), 0u) << "no data";

    // Bytes after the last whole section are ignored. The three sections replace the two stored
    // before, so three valid records remain.
    const Bytes three = Fixture("file_three_then_junk.table");
    ASSERT_EQ(TSP_ImportNITFile(kChannel, three.data(), static_cast<u32>(three.size())), 0u);
    EXPECT_EQ(Stored(E()).size(), 3u);
    EXPECT_EQ(ValidRecords(E()), 3u);
    EXPECT_EQ(TSP_ImportNITFile(kChannel + 1, three.data(), static_cast<u32>(three.size())), 0xC0000u);
}

// A file is its 28-byte head and at least one byte of NIT data, the CRC of
// the head over that data, and data that starts with table_id 0x40.
TEST_F(NitTest, FileCheckOnBothSidesOfEachRule)
{
    const auto file = [](const Bytes &data) {
        Bytes f(28);
        // The head is computed from the data, so each file made this way has a correct length and
        // CRC. A failing case then fails for the one thing it changes.
        TSP_WriteNITFileHead(f.data(), data.data(), static_cast<u32>(data.size()));
        f.insert(f.end(), data.begin(), data.end());
        return f;
    };
    const Bytes nit = Image({}, {});
    const Bytes good = file(nit);
    EXPECT_EQ(Bytes(good.begin(), good.begin() + 4), (Bytes{0x09, 0x20, 0x0D, 0x00})) << "the fixed mark";
    EXPECT_EQ(good[12], nit.size());
    struct Case {
        const char *what;
        Bytes f;
        u32 rc;
    } cases[] = {
        {"one empty NIT", good, 0},
        {"one byte of data", file({0x40}), 0},
        {"the head alone", Bytes(good.begin(), good.begin() + 28), NIT_FILE_BAD},
        {"a first byte of 0x41", file({0x41}), NIT_FILE_BAD},
        {"data changed after the CRC", [&] { Bytes f = good; f.back() ^= 1; return f; }(), NIT_FILE_BAD},
        {"a CRC byte changed", [&] { Bytes f = good; f[19] ^= 0x80; return f; }(), NIT_FILE_BAD},
    };
    for (const Case &c : cases) EXPECT_EQ(TSP_CheckNITFile(c.f.data(), static_cast<u32>(c.f.size())), c.rc) << c.what;
    EXPECT_EQ(TSP_CheckNITFile(nullptr, 44), NIT_FILE_BAD);
    char name[32] = "unchanged";
    TSP_NITFileName(255, name, sizeof name);
    EXPECT_STREQ(name, "TS256_NIT.table");
    // A size of 0 or a null buffer writes nothing, so the name of the call before is still there.
    TSP_NITFileName(3, name, 0);
    EXPECT_STREQ(name, "TS256_NIT.table");
    TSP_NITFileName(3, nullptr, 32);
    // Four bytes hold three characters and the terminator, so the name is cut to TS4 and is still
    // a valid string.
    TSP_NITFileName(3, name, 4);
    EXPECT_STREQ(name, "TS4");
}

// A stored section is one whole NIT section of 16 to 1,024 bytes within what
// is held, with a good CRC; the length of each is told from its head.
TEST_F(NitTest, ASectionIsCheckedOnBothSidesOfEachLimit)
{
    const Bytes empty = Image({}, {});
    ASSERT_EQ(empty.size(), 16u);
    const Bytes full = Image({}, {{0x10, Concat({Desc(0x83, 253), Desc(0x83, 253), Desc(0x83, 253), Desc(0x83, 235)})}});
    ASSERT_EQ(full.size(), 1024u);
    const Bytes over = Image({}, {{0x10, Concat({Desc(0x83, 253), Desc(0x83, 253), Desc(0x83, 253), Desc(0x83, 236)})}});
    ASSERT_EQ(over.size(), 1025u);
    Bytes shortOne = empty;
    // With length 12 the section would end after 15 bytes, one fewer than an empty NIT needs.
    shortOne[2] = 12;  // section_length 12: no room for the CRC after the loop
    struct Case {
        const char *what;
        Bytes s;
        // held is the number of bytes said to be available and len the expected result: the
        // section's own length, or 0 for a section that is refused. More held than needed is fine,
        // and the length returned is still that of the first section.
        u32 held, len;
    } cases[] = {
        {"the empty NIT", empty, 16, 16},
        {"1,024 bytes", full, 1024, 1024},
        {"1,025 bytes", over, 1025, 0},
        {"section_length 12", shortOne, 16, 0},
        {"one byte short of the section", empty, 15, 0},
        {"more held than the section", Concat({empty, empty}), 32, 16},
        {"two bytes held", empty, 2, 0},
        {"a bad CRC", [&] { Bytes b = empty; b[15] ^= 1; return b; }(), 16, 0},
        {"another table", [&] { Bytes b = empty; b[0] = 0x41; return b; }(), 16, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(TSP_CheckNITSection(c.s.data(), c.held), c.len) << c.what;
    EXPECT_EQ(TSP_CheckNITSection(nullptr, 16), 0u);
    EXPECT_EQ(TSP_GetNITSectionLen(full.data()), 1024u);
    // This function reads the length field and applies no limit, so 1,025 comes back as it is.
    // TSP_CheckNITSection is the one that refuses it.
    EXPECT_EQ(TSP_GetNITSectionLen(over.data()), 1025u);

    // Sections counted back to back up to the bytes held.
    auto buf = std::make_unique<NITBuf_st>();
    const Bytes three = Concat({empty, full, empty});
    std::memcpy(buf->aru8NITBuf, three.data(), three.size());
    // The sections start at 0, 16 and 1,040. One counts as soon as a byte of it is held, so 1,041
    // bytes give 3 and 1,040 give 2. The count for imports differs, as it leaves out a section
    // that is cut short.
    for (const auto &[held, n] : std::vector<std::pair<u16, u32>>{{1056, 3}, {1041, 3}, {1040, 2}, {16, 1}, {0, 0}}) {
        buf->u16NITLength = held;
        EXPECT_EQ(TSP_GetOneTSNITSectionCnt(buf.get()), n) << held;
    }
    EXPECT_EQ(TSP_GetOneTSNITSectionCnt(nullptr), 0u);

    InputTable_st rec{};
    // The record is filled with a non-zero pattern, so that each field checked below must have
    // been written by the init and was not 0 by chance.
    std::memset(&rec, 0x5A, sizeof rec);
    ASSERT_EQ(TSP_InitOneOutputTable_CAM(&rec), 0u);
    EXPECT_EQ(rec.u32Version, 0u);
    EXPECT_EQ(rec.u8Valid, 1);
    EXPECT_EQ(rec.u16Index, TSP_INDEX_NONE);
    EXPECT_EQ(rec.u16NextIndex, TSP_INDEX_NONE);
    for (u16 link : rec.aru16Reserved20) EXPECT_EQ(link, TSP_INDEX_NONE);
    EXPECT_EQ(TSP_InitOneOutputTable_CAM(nullptr), 0xC0000u);

    IndexList_st list{};
    // The preset 7 tells a list left alone from one reset to 0 when no record is needed.
    list.u16IndexListNum = 7;
    EXPECT_EQ(TSP_GetUnusedOutputTableIndexList_CAM(&list, &E(), 0), 0u);
    EXPECT_EQ(list.u16IndexListNum, 7) << "nothing needed: the list untouched";
    // The edit store has 300 free output tables at this point, the same number as an import may
    // bring. Asking for one more is refused.
    ASSERT_EQ(TSP_GetUnusedOutputTableIndexList_CAM(&list, &E(), 300), 0u);
    EXPECT_EQ(list.u16IndexListNum, 300);
    EXPECT_EQ(TSP_GetUnusedOutputTableIndexList_CAM(&list, &E(), 301), 0xC0000u);
    EXPECT_EQ(TSP_GetUnusedOutputTableIndexList_CAM(nullptr, &E(), 1), 0xC0000u);
    EXPECT_EQ(TSP_GetUnusedOutputTableIndexList_CAM(&list, nullptr, 1), 0xC0000u);
}

}  // namespace
