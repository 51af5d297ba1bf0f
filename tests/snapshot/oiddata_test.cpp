/*
 * Checks that the TS model survives being saved to a tagged snapshot file and read back, working
 * on the live store, the file's resolved path and the captured log. The OidData fixture gives each
 * test a live store of default size. A test then either fills the store, saves it and walks the
 * bytes with the helpers defined here, or builds an image (or loads a fixture), runs
 * OIDDATA_Recovery and compares the store. The version set through OID_ModifyVersionNumber is
 * shared state that decides a saved file's fate: a file marked 0xFFFF is applied, one marked 7 is
 * kept and not applied.
 */
#include "snapshot/oiddata.h"

#include "board/param.h"
#include "common/files.h"
#include "common/log_capture.h"
#include "core/platform.h"
#include "snapshot/avltree.h"
#include "snapshot/oidtable.h"
#include "tsmodel/store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char *kFile = "/ombrix_data/oiddata.conf";

// Calls f(array, count) for each of the ten arrays in the snapshot's order.
template <typename Store, typename F>
void EachArray(Store &s, F &&f)
{
    // f gets the array's enum value first, then the array and its count. It has to be generic
    // because the record type changes from array to array. Counts, StoreImage and the record
    // images in the fixtures all depend on this order, output arrays before input arrays.
    f(OID_OUT_TS, s.pOutputTS, s.u32OutputTSNumber);
    f(OID_OUT_PROG, s.pOutputProgram, s.u32OutputProgramNumber);
    f(OID_OUT_PID, s.pOutputPID, s.u32OutputPIDNumber);
    f(OID_OUT_TABLE, s.pOutputTable, s.u32OutputTableNumber);
    f(OID_OUT_DESC, s.pOutputDescriptor, s.u32OutputDescriptorNumber);
    f(OID_IN_TS, s.pInputTS, s.u32InputTSNumber);
    f(OID_IN_PROG, s.pInputProgram, s.u32InputProgramNumber);
    f(OID_IN_PID, s.pInputPID, s.u32InputPIDNumber);
    f(OID_IN_TABLE, s.pInputTable, s.u32InputTableNumber);
    f(OID_IN_DESC, s.pInputDescriptor, s.u32InputDescriptorNumber);
}

template <typename T>
const u8 *Bytes(const T &r)
{
    return reinterpret_cast<const u8 *>(&r);
}
template <typename T>
u8 *Bytes(T &r)
{
    return reinterpret_cast<u8 *>(&r);
}

// The counts and every record byte of a store.
std::vector<u8> StoreImage(const TSParam_st &s)
{
    // The count goes in front of each array's bytes, so two images are equal only if both sizes
    // and contents agree. The records lie in separate segments, so they are appended segment by
    // segment and not from one base pointer.
    std::vector<u8> out;
    EachArray(s, [&](OidArray_en, const auto &array, const std::atomic<u32> &count) {
        const u32 n = count.load();
        out.insert(out.end(), reinterpret_cast<const u8 *>(&n), reinterpret_cast<const u8 *>(&n) + 4);
        for (u32 k = 0; k < array.SegmentCount(); ++k) {
            const auto seg = array.Segment(k);
            const u8 *p = reinterpret_cast<const u8 *>(seg.data());
            out.insert(out.end(), p, p + seg.size_bytes());
        }
    });
    return out;
}

std::vector<u32> Counts(const TSParam_st &s)
{
    std::vector<u32> c;
    EachArray(s, [&](OidArray_en, const auto &, const std::atomic<u32> &count) { c.push_back(count.load()); });
    return c;
}

// Which bytes of a record image some tag covers.
std::vector<bool> Covered(OidArray_en a)
{
    // Rows for the counts carry OID_OUT_COUNT or OID_IN_COUNT as their array, so they do not mark
    // anything in a record mask. Tag 93, two bytes wide at offset 10, sets mask[10] and mask[11].
    std::vector<bool> mask(OID_RecordSize(a), false);
    for (const OidTag_st &t : g_arstOidTable)
        if (t.enArray == a)
            for (u32 b = 0; b < t.u16Width; ++b) mask[t.u16Offset + b] = true;
    return mask;
}

// A test-side writer of snapshot images, independent of the card's.
struct Rec {
    // The head fields are stored as given and are not derived from data, so whoever builds a Rec
    // by hand must keep data at count * len bytes.
    u32 oid;
    u16 count;
    u16 len;
    std::vector<u8> data;
};

void Put16(std::vector<u8> &b, u16 v)
{
    // Low byte first: 0x1234 becomes 34 12. Put32 writes the low half first in the same way, so
    // the images do not depend on how the host stores integers.
    b.push_back(static_cast<u8>(v));
    b.push_back(static_cast<u8>(v >> 8));
}
void Put32(std::vector<u8> &b, u32 v)
{
    Put16(b, static_cast<u16>(v));
    Put16(b, static_cast<u16>(v >> 16));
}
// No bounds check: the caller must know that at + 1 lies inside the vector, or at + 3 for Get32.
// The walking loops ensure this by asking for a whole 8-byte head first.
u16 Get16(const std::vector<u8> &b, size_t at) { return static_cast<u16>(b[at] | b[at + 1] << 8); }
u32 Get32(const std::vector<u8> &b, size_t at) { return Get16(b, at) | static_cast<u32>(Get16(b, at + 2)) << 16; }

std::vector<u8> Image(u16 version, const std::vector<Rec> &recs)
{
    // An image is a 2-byte version followed by records, each with an 8-byte head (tag 4, count 2,
    // length 2) and then its elements. With no records the image is just the 2 version bytes.
    std::vector<u8> b;
    Put16(b, version);
    for (const Rec &r : recs) {
        Put32(b, r.oid);
        Put16(b, r.count);
        Put16(b, r.len);
        b.insert(b.end(), r.data.begin(), r.data.end());
    }
    return b;
}

Rec CountRec(u32 oid, u32 value)
{
    // A stored array size is one element of 4 bytes; CountRec(222, 20) carries 14 00 00 00.
    Rec r{oid, 1, 4, {}};
    Put32(r.data, value);
    return r;
}

// count elements of len bytes, element i filled with byte (base + i).
Rec FieldRec(u32 oid, u16 count, u16 len, u8 base)
{
    // The count is widened first so that the product is computed in unsigned 32-bit arithmetic.
    // FieldRec(93, 2, 2, 0x40) yields 40 40 41 41, so record 1 reads 0x4141 in either byte order.
    // A count of 0 leaves only the head.
    Rec r{oid, count, len, std::vector<u8>(u32{count} * len)};
    for (u32 i = 0; i < count; ++i) std::memset(r.data.data() + i * len, static_cast<u8>(base + i), len);
    return r;
}

void WriteFile(const std::string &fixedPath, const std::vector<u8> &bytes)
{
    // Building the string from a pair of iterators keeps zero bytes, which a C string would end
    // at.
    testcommon::WriteText(Path_Resolve(fixedPath), std::string(bytes.begin(), bytes.end()));
}

std::vector<u8> ReadFile(const std::string &fixedPath)
{
    const std::string t = testcommon::ReadText(Path_Resolve(fixedPath));
    return {t.begin(), t.end()};
}

std::vector<u8> Fixture(const char *name)
{
    // Fixtures are read straight from FIXTURES_DIR; only the paths of the running program go
    // through Path_Resolve.
    const std::string t = testcommon::ReadText(std::string(FIXTURES_DIR) + "/" + name);
    return {t.begin(), t.end()};
}

// Puts the process-wide state the tests share (live store, sync switch, snapshot version) into a
// known condition before each test, and sets the switch and the version back afterwards.
class OidData : public testlog::LogCapture {
protected:
    void SetUp() override
    {
        testlog::LogCapture::SetUp();
        fs::create_directories(Path_Resolve("/ombrix_data"));
        PARAM_SetSyncEnabled(false);
        // Counts of zero ask for the default sizes, which are the ten numbers listed in
        // ShapeCases: 128 output TS, 500 output programs and so on.
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(Live(), &defaults), 0u);
        // Some tests switch to the export version, and the setting outlives the fixture object. It
        // is therefore set here as well as in TearDown, so a test does not depend on the one
        // before it.
        OID_ModifyVersionNumber(OID_VERSION_APP);
    }

    void TearDown() override
    {
        PARAM_SetSyncEnabled(true);
        OID_ModifyVersionNumber(OID_VERSION_APP);
        testlog::LogCapture::TearDown();
    }

    static TSParam_st *Live() { return TSP_GetTSParamHandle(); }
    static TSParam_st &L() { return *TSP_GetTSParamHandle(); }
    static bool FileThere() { return fs::exists(Path_Resolve(kFile)); }

    // Every byte of every record random, version words included.
    static void FillRandom(TSParam_st &s, u32 seed)
    {
        // The fixed seed makes the generator give the same bytes on every run, so a mismatch
        // reported for one record can be reproduced.
        std::mt19937 rng(seed);
        EachArray(s, [&](OidArray_en, auto &array, const std::atomic<u32> &count) {
            for (u32 i = 0; i < count.load(); ++i) {
                u8 *p = Bytes(array[i]);
                for (size_t b = 0; b < sizeof(array[i]); ++b) p[b] = static_cast<u8>(rng());
            }
        });
    }
};

// A grown model with every byte set comes back with every tagged byte, at the
// same index and counts; untagged bytes (the version word among them) come
// back zero; the file is gone and "ts.config" holds the model.
TEST_F(OidData, SaveThenRecoveryRebuildsEveryTaggedField)
{
    // The sizes are listed input arrays first, while Counts returns output arrays first. That is
    // why 3, 120, 700, 60, 70 stand at the end of the expected vector further down.
    const TSInfoInitNum_st grown{3, 120, 700, 60, 70, 130, 520, 1500, 110, 510};
    auto saved = std::make_unique<TSParam_st>();
    ASSERT_EQ(TSP_InitTSInfo(saved.get(), &grown), 0u);
    FillRandom(*saved, 34);
    // The live store must have the same sizes as the saved copy before the records are assigned by
    // index.
    ASSERT_EQ(TSP_InitTSInfo(Live(), &grown), 0u);
    EachArray(L(), [&](OidArray_en a, auto &array, const std::atomic<u32> &count) {
        EachArray(*saved, [&](OidArray_en b, const auto &src, const std::atomic<u32> &) {
            // Assignment compiles only between equal record types, so the other pairs are dropped
            // at compile time. The type test alone cannot tell apart two arrays that hold the same
            // record type, which is why a == b is checked as well.
            if constexpr (std::is_same_v<std::decay_t<decltype(array[0])>, std::decay_t<decltype(src[0])>>)
                if (a == b)
                    for (u32 i = 0; i < count.load(); ++i) array[i] = src[i];
        });
    });

    // Without this the file would carry version 7, and Recovery would return 1 and leave it alone.
    OID_ModifyVersionNumber(OID_VERSION_EXPORT);
    ASSERT_EQ(OIDDATA_Save(), 0u);
    ASSERT_TRUE(FileThere());
    struct stat st {};
    ASSERT_EQ(stat(Path_Resolve(kFile).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const TSInfoInitNum_st defaults{};
    // Back to default sizes, so the grown counts checked below can only have come from the file.
    ASSERT_EQ(TSP_InitTSInfo(Live(), &defaults), 0u);
    ASSERT_EQ(OIDDATA_Recovery(), 0u);
    EXPECT_FALSE(FileThere());
    EXPECT_TRUE(fs::exists(Path_Resolve("/ombrix_data/ts.config")));
    EXPECT_EQ(Counts(L()), (std::vector<u32>{130, 520, 1500, 110, 510, 3, 120, 700, 60, 70}));

    // Counts the bytes that were really compared. If a count were zero or no pair of arrays
    // matched, the loops would do nothing and the test would pass; the exact total at the end
    // rules that out.
    u64 compared = 0;
    EachArray(L(), [&](OidArray_en a, const auto &array, const std::atomic<u32> &count) {
        const std::vector<bool> mask = Covered(a);
        EachArray(*saved, [&](OidArray_en b, const auto &src, const std::atomic<u32> &) {
            if constexpr (std::is_same_v<std::decay_t<decltype(array[0])>, std::decay_t<decltype(src[0])>>) {
                if (a != b) return;
                for (u32 i = 0; i < count.load(); ++i) {
                    const u8 *got = Bytes(array[i]);
                    const u8 *want = Bytes(src[i]);
                    for (size_t k = 0; k < mask.size(); ++k) {
                        // The random source has values in untagged bytes too, but the file does
                        // not carry them, so zero is expected there and not the source byte.
                        const u8 expect = mask[k] ? want[k] : 0;
                        if (got[k] != expect) {
                            ADD_FAILURE() << "array " << int(a) << " record " << i << " byte " << k;
                            // Leaves the lambda for this array after its first wrong byte, which
                            // limits the output to one failure per array. The remaining arrays are
                            // still compared.
                            return;
                        }
                        ++compared;
                    }
                }
            }
        });
    });
    // 130×448 + 520×920 + 1500×372 + 110×1184 + 510×1168 + 3×708 + 120×1044 + 700×492 + 60×1184 + 70×1168
    EXPECT_EQ(compared, 2445164u);
    EXPECT_EQ(Count("INFO", "SYS", "begin to recovery all params"), 1);
}

// The card's file walked by a reader of its own: version, then exactly the
// 307 tags in the preorder of the tree built in table order, each with the
// array's count and the field's width, the elements taken from the records.
TEST_F(OidData, CardFileMatchesTheLayoutByteForByte)
{
    // These marks are looked up again by the probes below. Several sit at the far end of their
    // array, such as PID 999 of 1000 and byte 1023 of table 49 of 50, where a wrong stride or
    // count would show.
    L().pOutputTS[5].u16TSID = 0x4321;
    std::memcpy(L().pOutputProgram[7].arServiceName, "Film", 4);
    L().pOutputPID[999].u16PID = 0x1FFE;
    L().pInputTS[2].u16TSID = 0xBEEF;
    L().pInputPID[3].u8CAMIndex = 1;
    L().pInputTable[49].aru8Section[1023] = 0x5A;
    L().pInputDescriptor[1].aru8Descriptor[0] = 0x09;
    OID_ModifyVersionNumber(OID_VERSION_EXPORT);
    ASSERT_EQ(OIDDATA_Save(), 0u);
    const std::vector<u8> f = ReadFile(kFile);
    ASSERT_GE(f.size(), 2u);
    EXPECT_EQ(Get16(f, 0), 0xFFFF);

    struct Seen {
        u16 count, len;
        size_t data;
    };
    std::map<u32, Seen> seen;
    std::vector<u32> order;
    size_t at = 2;
    // Each step moves over the head and the elements: tag 93 with 128 elements of 2 bytes advances
    // by 8 + 256 = 264. A cut head ends the loop early and an overlong record overshoots, so
    // either one fails the size check after the loop.
    while (at + 8 <= f.size()) {
        const u32 oid = Get32(f, at);
        const Seen s{Get16(f, at + 4), Get16(f, at + 6), at + 8};
        // emplace reports false when the tag was already there, so a tag written twice is caught
        // here.
        EXPECT_TRUE(seen.emplace(oid, s).second) << oid;
        order.push_back(oid);
        at += 8 + size_t{s.count} * s.len;
    }
    ASSERT_EQ(at, f.size());
    ASSERT_EQ(seen.size(), 307u);

    // The preorder of an AVL tree built by inserting the tag table's rows in
    // their order, computed once by an independent AVL insertion in Python
    // over the table's OID column.
    const std::vector<u32> preorder = {
        237, 171, 135, 123, 107, 99, 95, 93, 92, 94, 97, 96, 98, 103, 101, 100,
        102, 105, 104, 106, 115, 111, 109, 108, 110, 113, 112, 114, 119, 117, 116, 118,
        122, 120, 129, 126, 125, 124, 128, 127, 132, 131, 130, 134, 133, 159, 147, 141,
        138, 137, 136, 140, 139, 144, 143, 142, 146, 145, 153, 150, 149, 148, 152, 151,
        156, 155, 154, 158, 157, 165, 162, 161, 160, 164, 163, 168, 167, 166, 170, 169,
        206, 195, 183, 177, 175, 173, 172, 174, 176, 181, 179, 178, 180, 182, 189, 187,
        185, 184, 186, 188, 193, 191, 190, 192, 194, 202, 198, 197, 196, 200, 199, 201,
        204, 203, 205, 223, 214, 210, 208, 207, 209, 212, 211, 213, 216, 215, 222, 233,
        229, 225, 224, 226, 231, 230, 232, 235, 234, 236, 306, 286, 262, 249, 245, 241,
        239, 238, 240, 243, 242, 244, 247, 246, 248, 258, 253, 251, 250, 252, 256, 254,
        257, 260, 259, 261, 274, 270, 266, 264, 263, 265, 268, 267, 269, 272, 271, 273,
        282, 278, 276, 275, 277, 280, 279, 281, 284, 283, 285, 298, 294, 290, 288, 287,
        289, 292, 291, 293, 296, 295, 297, 302, 300, 299, 301, 304, 303, 305, 373, 330,
        322, 314, 310, 308, 307, 309, 312, 311, 313, 318, 316, 315, 317, 320, 319, 321,
        326, 324, 323, 325, 328, 327, 329, 359, 347, 338, 334, 332, 331, 333, 336, 335,
        337, 342, 340, 339, 341, 344, 343, 346, 351, 349, 348, 350, 355, 353, 352, 354,
        357, 356, 358, 364, 361, 360, 362, 363, 371, 365, 372, 407, 390, 385, 381, 377,
        375, 379, 383, 382, 384, 387, 386, 388, 402, 397, 393, 391, 396, 400, 399, 401,
        404, 403, 406, 405, 414, 410, 408, 409, 412, 411, 413, 418, 416, 415, 417, 420,
        419, 421, 430,
    };
    ASSERT_EQ(preorder.size(), 307u);
    EXPECT_EQ(order, preorder);

    // (tag, count, width, record, offset in the element, expected byte)
    struct Probe {
        u32 oid;
        u16 count, len;
        u32 record, byte;
        u8 value;
    };
    // Multi-byte values are probed low byte first: 0x4321 shows 0x21 at byte 0 and 0x43 at byte 1.
    // Tags 222, 224, 355 and 357 hold array sizes as a single element; 1000 >> 8 is 3 and 600 &
    // 0xFF is 88.
    const Probe probes[] = {
        {93, 128, 2, 5, 0, 0x21},    {93, 128, 2, 5, 1, 0x43},     {145, 500, 32, 7, 0, 'F'},
        {145, 500, 32, 7, 3, 'm'},   {188, 1000, 2, 999, 1, 0x1F}, {234, 8, 2, 2, 0, 0xEF},
        {318, 600, 1, 3, 0, 1},      {344, 50, 1024, 49, 1023, 0x5A}, {352, 50, 1024, 1, 0, 0x09},
        {222, 1, 4, 0, 0, 128},      {224, 1, 4, 0, 1, 1000 >> 8}, {355, 1, 4, 0, 0, 600 & 0xFF},
        {357, 1, 4, 0, 0, 50},       {371, 128, 4, 0, 0, 0},
    };
    for (const Probe &p : probes) {
        const Seen &s = seen.at(p.oid);
        EXPECT_EQ(s.count, p.count) << p.oid;
        EXPECT_EQ(s.len, p.len) << p.oid;
        // Tag 188, record 999, byte 1 is read at 999 * 2 + 1 = 1999 bytes past the start of that
        // tag's elements.
        EXPECT_EQ(f[s.data + size_t{p.record} * s.len + p.byte], p.value) << p.oid;
    }
}

// The script's file (its own copy of the layout, records in tag order, an
// unknown tag among them) is read in full.
TEST_F(OidData, ScriptWrittenFileIsRead)
{
    WriteFile(kFile, Fixture("oiddata_ffff.conf"));
    ASSERT_EQ(OIDDATA_Recovery(), 0u);
    // Output sizes come first: 4 output TS down to 5 output descriptors, then 2 input TS down to 5
    // input descriptors. All ten differ from the defaults, so each must have come from the file.
    EXPECT_EQ(Counts(L()), (std::vector<u32>{4, 10, 20, 5, 5, 2, 10, 20, 5, 5}));
    EXPECT_EQ(L().pInputTS[0].u16TSID, 0x1234);
    EXPECT_EQ(L().pInputTS[1].u16TSID, 0x0567);
    EXPECT_EQ(L().pInputTS[1].u16FirstProgIndex, 2);
    EXPECT_EQ(L().pInputProgram[1].u16ServiceID, 102);
    EXPECT_EQ(L().pInputProgram[0].u16NextIndex, 1);
    EXPECT_STREQ(L().pInputProgram[2].arServiceName, "Radio");
    EXPECT_EQ(L().pInputProgram[1].u8CAMIndex, 0);
    EXPECT_EQ(L().pInputPID[2].u16PID, 0x300);
    EXPECT_EQ(L().pInputPID[1].u8CAMIndex, 0);
    EXPECT_EQ(L().pInputTable[0].aru8Section[0], 0x40);
    EXPECT_EQ(L().pInputDescriptor[1].aru8Descriptor[4], 0xE1);
    EXPECT_EQ(L().pOutputTS[0].u16TSID, 0x0100);
    EXPECT_EQ(L().pOutputTS[0].u16Channel, 3);
    EXPECT_EQ(L().pOutputTS[0].u8PATGenerate, 1);
    EXPECT_EQ(L().pOutputTS[1].u8Valid, 0);
    EXPECT_STREQ(L().pOutputProgram[0].arServiceName, "News");
    EXPECT_EQ(L().pOutputPID[0].u16PID, 0x100);
    EXPECT_EQ(L().pOutputTable[2].aru8Section[0], 0x42);
    EXPECT_EQ(L().pOutputDescriptor[4].aru8Descriptor[0], 0x48);
    EXPECT_FALSE(FileThere());
}

// Records of a snapshot image by tag: count, element length, element bytes.
std::map<u32, std::tuple<u16, u16, std::vector<u8>>> RecordsOf(const std::vector<u8> &f)
{
    // Keyed by tag, so two files with the same records in a different order compare equal. That
    // matters because the script writes in tag order and the card in tree order. The version bytes
    // are stepped over and not compared.
    std::map<u32, std::tuple<u16, u16, std::vector<u8>>> out;
    size_t at = 2;
    while (at + 8 <= f.size()) {
        const u16 count = Get16(f, at + 4);
        const u16 len = Get16(f, at + 6);
        const size_t end = at + 8 + size_t{count} * len;
        // Stops before copying past the end. The position then falls short of the file size, and
        // the check after the loop reports it.
        if (end > f.size()) break;
        out[Get32(f, at)] = {count, len, std::vector<u8>(f.begin() + static_cast<long>(at) + 8, f.begin() + static_cast<long>(end))};
        at = end;
    }
    EXPECT_EQ(at, f.size());
    return out;
}

// The script's file sets every field tag in records 0 and 1 of every array
// with its own layout; beside it the record images that layout gives. Read,
// every record matches them byte for byte; written back, the file holds the
// same records.
TEST_F(OidData, EveryFieldOfTheScriptsFileLandsAtItsOffsetAndIsWrittenBack)
{
    const std::vector<u8> file = Fixture("oiddata_every_field.conf");
    const std::vector<u8> images = Fixture("oiddata_every_field_records.bin");
    WriteFile(kFile, file);
    ASSERT_EQ(OIDDATA_Recovery(), 0u);
    EXPECT_EQ(Counts(L()), std::vector<u32>(10, 2));
    // Running position in the expected images, which hold records 0 and 1 of each array back to
    // back in EachArray's order.
    size_t at = 0;
    EachArray(L(), [&](OidArray_en a, const auto &array, const std::atomic<u32> &) {
        for (u32 i = 0; i < 2; ++i) {
            const u8 *p = Bytes(array[i]);
            const size_t size = sizeof(array[i]);
            // A failed ASSERT inside a lambda returns from the lambda only. The position then
            // stays behind, so the comparison with the full image size after the walk fails too.
            ASSERT_LE(at + size, images.size());
            size_t differs = size;
            // Holds the index of the first wrong byte, or size if there is none. A mismatch at
            // byte 10 sets it to 10, which ends the loop and appears in the failure message.
            for (size_t b = 0; b < size && differs == size; ++b) differs = p[b] != images[at + b] ? b : size;
            EXPECT_EQ(differs, size) << "array " << int(a) << " record " << i << ": first wrong byte";
            at += size;
        }
    });
    EXPECT_EQ(at, images.size());

    OID_ModifyVersionNumber(OID_VERSION_EXPORT);
    ASSERT_EQ(OIDDATA_Save(), 0u);
    const auto saved = RecordsOf(ReadFile(kFile));
    const auto sent = RecordsOf(file);
    ASSERT_EQ(saved.size(), 307u);
    // Equal sizes together with each sent tag being found below mean that neither file has a tag
    // the other lacks.
    EXPECT_EQ(saved.size(), sent.size());
    for (const auto &[oid, rec] : sent) {
        const auto it = saved.find(oid);
        ASSERT_NE(it, saved.end()) << oid;
        EXPECT_TRUE(it->second == rec) << "tag " << oid;
    }
}

// Versions and shapes of the file, each from the default live store.
struct ShapeCase {
    const char *name;
    // When false, no file is written and image is not used.
    bool file;
    std::vector<u8> image;
    u32 result;
    // When true, the file must also still hold exactly the bytes of image.
    bool fileStays;
    std::function<void(TSParam_st &)> check;
};

std::vector<ShapeCase> ShapeCases()
{
    const std::vector<u32> defaults = {128, 500, 1000, 100, 500, 8, 100, 600, 50, 50};
    // Adds up nonzero bytes over the whole store and checks once, so a store that was not cleared
    // gives a single failure.
    auto allZero = [](TSParam_st &s) {
        size_t nonzero = 0;
        EachArray(s, [&](OidArray_en, const auto &array, const std::atomic<u32> &count) {
            for (u32 i = 0; i < count.load(); ++i) {
                const u8 *p = Bytes(array[i]);
                for (size_t b = 0; b < sizeof(array[i]); ++b) nonzero += p[b] != 0;
            }
        });
        EXPECT_EQ(nonzero, 0u);
    };
    std::vector<ShapeCase> c;
    // Captured by value because the check runs after this function has returned, when its local
    // variables are gone.
    c.push_back({"no file", false, {}, 1, false, [=](TSParam_st &s) {
                     EXPECT_EQ(Counts(s), defaults);
                     EXPECT_EQ(s.pOutputTS[0].u8Valid, 1);
                 }});
    // Tag 222 would shrink the output TS to 3 records if the file were applied, so unchanged
    // counts show that it was not.
    c.push_back({"version 7 kept", true, Image(7, {CountRec(222, 3), FieldRec(95, 3, 1, 1)}), 1, true,
                 [=](TSParam_st &s) {
                     EXPECT_EQ(Counts(s), defaults);
                     EXPECT_EQ(s.pOutputTS[0].u8Valid, 1);
                 }});
    // A bare version is a valid snapshot. The store is rebuilt at default size with nothing in it,
    // which also clears the u8Valid mark set before the call.
    c.push_back({"version only", true, Image(0xFFFF, {}), 0, false, [=](TSParam_st &s) {
                     EXPECT_EQ(Counts(s), defaults);
                     allZero(s);
                 }});
    // A known tag follows each unknown one, so a skip of the wrong length would misread it. Tag
    // 5000 takes 8 + 7 * 3 = 29 bytes; -1 becomes 0xFFFFFFFF with no elements and takes only its
    // 8-byte head.
    c.push_back({"unknown tag skipped", true,
                 Image(0xFFFF, {CountRec(222, 2), FieldRec(5000, 7, 3, 9), FieldRec(93, 2, 2, 0x40),
                                FieldRec(-1, 0, 0, 0), FieldRec(94, 2, 2, 0x50)}),
                 0, false, [](TSParam_st &s) {
                     EXPECT_EQ(s.u32OutputTSNumber.load(), 2u);
                     EXPECT_EQ(s.u32OutputProgramNumber.load(), 500u);
                     EXPECT_EQ(s.pOutputTS[1].u16TSID, 0x4141);
                     EXPECT_EQ(s.pOutputTS[1].u16OrgNetworkID, 0x5151);
                 }});
    c.push_back({"longer and shorter elements", true,
                 Image(0xFFFF, {CountRec(222, 2), FieldRec(93, 2, 4, 0x60), FieldRec(119, 2, 1, 0x70),
                                FieldRec(121, 1, 1, 0x33), FieldRec(421, 2, 2, 0x80)}),
                 0, false, [](TSParam_st &s) {
                     // 93 is 2 bytes at 10: the longer element stops there.
                     EXPECT_EQ(s.pOutputTS[1].u16TSID, 0x6161);
                     EXPECT_EQ(s.pOutputTS[1].u16OrgNetworkID, 0);
                     // 119 is 2 bytes at 52: the shorter element fills its first.
                     EXPECT_EQ(s.pOutputTS[1].u16BypassSrcStreamID, 0x0071);
                     // Tag 121 has no row in the table, so its 0x33 is dropped and this byte keeps
                     // its zero.
                     EXPECT_EQ(s.pOutputTS[1].u8BypassSrcPort, 0);
                     // Tag 421 is 4 bytes wide but the file gives 2 per element. They fill the low
                     // half and the rest stays zero: 0x00008080 for record 0 and 0x00008181 for
                     // record 1.
                     EXPECT_EQ(s.pOutputTS[0].u32VCTType, 0x8080u);
                     EXPECT_EQ(s.pOutputTS[1].u32VCTType, 0x8181u);
                 }});
    {
        // The same records are read under five versions, so any difference in the result comes
        // from the version alone. The four input PIDs get CAM indexes 0, 1, 2 and 3, which makes
        // both a reset and a kept value visible.
        std::vector<Rec> recs = {CountRec(222, 8), CountRec(355, 4), FieldRec(318, 4, 1, 0)};
        // No record here names the generate flags, so the ones come from the correction for old
        // versions. The second list holds the flags that this correction leaves at zero.
        c.push_back({"version 3: flags in 8 output TS", true, Image(3, recs), 0, false, [](TSParam_st &s) {
                         for (u32 i = 0; i < 8; ++i) {
                             const OutputTS_st &t = s.pOutputTS[i];
                             for (u8 v : {t.u8PATGenerate, t.u8PMTGenerate, t.u8CATGenerate, t.u8SDTGenerate,
                                          t.u8TDTGenerate, t.u8MGTGenerate, t.u8VCTGenerate, t.u8STTGenerate})
                                 EXPECT_EQ(v, 1) << i;
                             for (u8 v : {t.u8BATGenerate, t.u8NITGenerate, t.u8TOTGenerate, t.u8EITGenerate,
                                          t.u8Reserved79})
                                 EXPECT_EQ(v, 0) << i;
                         }
                         EXPECT_EQ(s.pInputPID[1].u8CAMIndex, 1);
                     }});
        // Version 0 gets the flags and also has its CAM indexes overwritten with 0xFF, whatever
        // the file said. Versions 1 and 3 keep the stored indexes.
        c.push_back({"version 0: CAM indexes reset", true, Image(0, recs), 0, false, [](TSParam_st &s) {
                         EXPECT_EQ(s.pOutputTS[7].u8PATGenerate, 1);
                         for (u32 i = 0; i < 4; ++i) EXPECT_EQ(s.pInputPID[i].u8CAMIndex, 0xFF) << i;
                     }});
        c.push_back({"version 1: flags, CAM indexes kept", true, Image(1, recs), 0, false, [](TSParam_st &s) {
                         EXPECT_EQ(s.pOutputTS[7].u8PATGenerate, 1);
                         for (u32 i = 0; i < 4; ++i) EXPECT_EQ(s.pInputPID[i].u8CAMIndex, i) << i;
                     }});
        // A version above 7 is not refused; its values are taken as they stand.
        c.push_back({"version 8: applied without correction", true, Image(8, recs), 0, false, [](TSParam_st &s) {
                         EXPECT_EQ(s.pOutputTS[7].u8PATGenerate, 0);
                         EXPECT_EQ(s.pInputPID[3].u8CAMIndex, 3);
                     }});
        c.push_back({"version 0xFFFF: no correction", true, Image(0xFFFF, recs), 0, false, [](TSParam_st &s) {
                         EXPECT_EQ(s.pOutputTS[0].u8PATGenerate, 0);
                         EXPECT_EQ(s.pInputPID[0].u8CAMIndex, 0);
                         EXPECT_EQ(s.pInputPID[3].u8CAMIndex, 3);
                     }});
    }
    // With 20 output TS, record 15 is the last to get the flags and record 16 the first without
    // them.
    c.push_back({"version 6: flags in records 0 to 15 only", true, Image(6, {CountRec(222, 20)}), 0, false,
                 [](TSParam_st &s) {
                     EXPECT_EQ(s.pOutputTS[15].u8STTGenerate, 1);
                     EXPECT_EQ(s.pOutputTS[16].u8PATGenerate, 0);
                     EXPECT_EQ(s.pOutputTS[19].u8PATGenerate, 0);
                 }});
    // Only the output PID size is given, so the other arrays fall back to their default sizes.
    c.push_back({"count tag missing: default size", true, Image(0xFFFF, {CountRec(224, 1200)}), 0, false,
                 [](TSParam_st &s) {
                     EXPECT_EQ(s.u32OutputPIDNumber.load(), 1200u);
                     EXPECT_EQ(s.u32OutputTSNumber.load(), 128u);
                     EXPECT_EQ(s.u32InputPIDNumber.load(), 600u);
                 }});
    return c;
}

TEST_F(OidData, VersionsAndShapes)
{
    for (const ShapeCase &k : ShapeCases()) {
        SCOPED_TRACE(k.name);
        const TSInfoInitNum_st defaults{};
        // SetUp runs once for the whole table, so each case needs its own fresh store; otherwise
        // it would start from the sizes the previous case left.
        ASSERT_EQ(TSP_InitTSInfo(Live(), &defaults), 0u);
        // Marks the old store: a refused file must leave the 1, and an applied file that does not
        // set the field must clear it.
        L().pOutputTS[0].u8Valid = 1;
        std::error_code ec;
        // The overload with an error code does not throw when there is nothing to remove.
        fs::remove(Path_Resolve(kFile), ec);
        if (k.file) WriteFile(kFile, k.image);
        EXPECT_EQ(OIDDATA_Recovery(), k.result);
        EXPECT_EQ(FileThere(), k.fileStays);
        if (k.fileStays) {
            EXPECT_EQ(ReadFile(kFile), k.image);
        }
        k.check(L());
    }
}

TEST_F(OidData, EmptyFileIsDeleted)
{
    WriteFile(kFile, {});
    const std::vector<u8> before = StoreImage(L());
    EXPECT_EQ(OIDDATA_Recovery(), 1u);
    // Only an empty file is removed. One that has bytes but too few for a version is left in
    // place, as the damaged-file test shows.
    EXPECT_FALSE(FileThere());
    EXPECT_EQ(StoreImage(L()), before);
}

// A file that cannot be opened as one (none there, a folder in its place) is
// refused with the store untouched; a folder is not taken for an empty or
// short file, so it is neither removed nor read. (The open warning goes to
// the module "ALL", which the log block does not know, so it is not seen.)
TEST_F(OidData, UnopenableFileIsRefusedUntouched)
{
    // A value that a fresh store does not have, so a store that was reset by mistake would differ
    // from the image taken here.
    L().pInputTS[0].u16TSID = 0x0456;
    const std::vector<u8> before = StoreImage(L());
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "folder" : "missing");
        Clear();
        // Handles a missing path, a file and a folder alike, so each round starts with nothing at
        // the path.
        fs::remove_all(Path_Resolve(kFile));
        if (folder) {
            fs::create_directories(Path_Resolve(kFile));
        }
        EXPECT_EQ(OIDDATA_Recovery(), 1u);
        EXPECT_EQ(StoreImage(L()), before);
        EXPECT_EQ(Count("ERROR", "SYS", ""), 0);
        EXPECT_EQ(fs::is_directory(Path_Resolve(kFile)), folder);
    }
    fs::remove_all(Path_Resolve(kFile));
}

// A file longer than a 32-bit size (sparse here) is refused before it is
// read, and left in place.
TEST_F(OidData, FileOverFourGiBIsRefusedUnread)
{
    const std::string real = Path_Resolve(kFile);
    fs::remove_all(real);
    WriteFile(kFile, Image(0xFFFF, {CountRec(222, 2)}));
    // Extends the file with zeros to 4294967297 bytes, one more than 2^32. Cut to 32 bits that
    // size would be 1, and the file would be reported as too short for a version; the check that
    // no such message was logged covers this.
    fs::resize_file(real, 0x100000001ull);
    const std::vector<u8> before = StoreImage(L());
    EXPECT_EQ(OIDDATA_Recovery(), 1u);
    EXPECT_EQ(StoreImage(L()), before);
    EXPECT_EQ(Count("ERROR", "SYS", "too large,lSize[4294967297]"), 1);
    EXPECT_EQ(Count("ERROR", "SYS", "hold no version"), 0);
    EXPECT_EQ(fs::file_size(real), 0x100000001ull);
    fs::remove(real);
}

// A save whose file cannot be replaced (a folder with something in it stands
// in its place) says so, and what stood there stays.
TEST_F(OidData, SaveThatCannotBeWrittenReportsIt)
{
    const fs::path real = Path_Resolve(kFile);
    fs::remove_all(real);
    fs::create_directories(real / "kept");
    EXPECT_NE(OIDDATA_Save(), 0u);
    EXPECT_TRUE(fs::is_directory(real / "kept"));
    fs::remove_all(real);
    // The same save succeeds once the folder is gone, so the earlier failure came from the folder
    // and not from the store.
    EXPECT_EQ(OIDDATA_Save(), 0u);
    EXPECT_TRUE(fs::is_regular_file(real));
}

// A damaged file is refused whole: result 1, the store byte for byte as it
// was, the file left for inspection, the reason logged.
TEST_F(OidData, DamagedFilesChangeNothing)
{
    struct Damage {
        const char *fixture;
        const char *reason;
    };
    // Each reason is a piece of the logged error. For the truncated file it pins the position too:
    // tag 407 needs 4 bytes at 21985 and finds 1.
    const Damage cases[] = {
        {"oiddata_truncated.conf", "oid[407] at [21985] needs [4] bytes,left[1]"},          {"oiddata_head_cut.conf", "cut short"},
        {"oiddata_overrun.conf", "oid[200]"},         {"oiddata_bigcount.conf", "count[70000] over [65535]"},
        {"oiddata_onebyte.conf", "hold no version"},
    };
    L().pInputTS[0].u8Valid = 1;
    L().pInputTS[0].u16TSID = 0x0777;
    L().pOutputPID[10].u16PID = 0x0123;
    const std::vector<u8> before = StoreImage(L());
    for (const Damage &d : cases) {
        SCOPED_TRACE(d.fixture);
        Clear();
        const std::vector<u8> bytes = Fixture(d.fixture);
        // An empty fixture would also give result 1, but through the path that deletes the file,
        // so it would not test damage at all.
        ASSERT_FALSE(bytes.empty());
        WriteFile(kFile, bytes);
        EXPECT_EQ(OIDDATA_Recovery(), 1u);
        EXPECT_EQ(StoreImage(L()), before);
        EXPECT_EQ(ReadFile(kFile), bytes);
        // Counted before the second Recovery call, whose own message would otherwise raise the
        // number to 2.
        EXPECT_EQ(Count("ERROR", "SYS", d.reason), 1);
        // Refused again at the next start, never half applied.
        EXPECT_EQ(OIDDATA_Recovery(), 1u);
        EXPECT_EQ(StoreImage(L()), before);
    }
    // A successful recovery writes this file, so its absence shows that no refused snapshot got as
    // far as storing the model.
    EXPECT_FALSE(fs::exists(Path_Resolve("/ombrix_data/ts.config")));
}

// A stored count of 65535 records can still be indexed and is taken; 65536
// is refused with nothing applied.
TEST_F(OidData, CountOf65535IsTakenAnd65536Refused)
{
    const std::vector<u8> before = StoreImage(L());
    WriteFile(kFile, Image(0xFFFF, {CountRec(222, 65536)}));
    EXPECT_EQ(OIDDATA_Recovery(), 1u);
    EXPECT_EQ(StoreImage(L()), before);
    EXPECT_EQ(Count("ERROR", "SYS", "count[65536] over [65535]"), 1);

    WriteFile(kFile, Image(0xFFFF, {CountRec(222, 65535)}));
    EXPECT_EQ(OIDDATA_Recovery(), 0u);
    EXPECT_EQ(L().u32OutputTSNumber.load(), 65535u);
    // The log still holds the message from the first half, but that one reads count[65536] over
    // [65535] and does not contain this text.
    EXPECT_EQ(Count("ERROR", "SYS", "count[65535]"), 0);
}

TEST_F(OidData, TagGivenTwiceIsRefused)
{
    // The size record in front is valid, so the unchanged store also shows that nothing ahead of
    // the repeated tag was applied.
    WriteFile(kFile, Image(0xFFFF, {CountRec(222, 2), FieldRec(93, 2, 2, 1), FieldRec(93, 2, 2, 5)}));
    const std::vector<u8> before = StoreImage(L());
    EXPECT_EQ(OIDDATA_Recovery(), 1u);
    EXPECT_EQ(StoreImage(L()), before);
    EXPECT_EQ(Count("ERROR", "SYS", "oid[93] given twice"), 1);
}

// A shorter snapshot replaces a longer one whole.
TEST_F(OidData, SaveReplacesTheOldFileWhole)
{
    // Far longer than the new snapshot, so any tail left over from the old file would show in the
    // size check.
    WriteFile(kFile, std::vector<u8>(4000000, 0xEE));
    // With one record in each array every tag has exactly one element, so the size is 2 for the
    // version, 307 * 8 = 2456 for the heads, and the sum of the widths.
    const TSInfoInitNum_st small{1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    ASSERT_EQ(TSP_InitTSInfo(Live(), &small), 0u);
    ASSERT_EQ(OIDDATA_Save(), 0u);
    const std::vector<u8> f = ReadFile(kFile);
    EXPECT_EQ(Get16(f, 0), 7);
    // 307 heads and one element per tag.
    u32 widths = 0;
    for (const OidTag_st &t : g_arstOidTable) widths += t.u16Width;
    EXPECT_EQ(f.size(), 2u + 307u * 8u + widths);
}

// The values are copied under the TS model lock: an editor that keeps two
// fields equal under the lock never shows a snapshot where they differ.
TEST_F(OidData, SaveSeesOneStateOfTheModel)
{
    std::atomic<bool> stop{false};
    std::thread editor([&] {
        // The counter wraps at 65535, which does no harm because the test compares the two fields
        // only with each other.
        for (u16 v = 0; !stop.load(); ++v) {
            TSP_MutexLock();
            L().pInputTS[0].u16TSID = v;
            L().pOutputTS[127].u16TSID = v;
            TSP_MutexUnlock();
        }
    });
    for (int k = 0; k < 20; ++k) {
        ASSERT_EQ(OIDDATA_Save(), 0u);
        auto scratch = std::make_unique<TSParam_st>();
        std::vector<u8> asExport = ReadFile(kFile);
        // The save wrote version 7. Both version bytes are replaced so that the image reads as
        // 0xFFFF, which is applied without corrections.
        asExport[0] = asExport[1] = 0xFF;
        // Built into a separate store, so the live one that the editor thread is writing is not
        // replaced.
        ASSERT_EQ(OID_BuildStoreFromImage(asExport.data(), static_cast<u32>(asExport.size()), scratch.get()), 0u);
        EXPECT_EQ(scratch->pInputTS[0].u16TSID, scratch->pOutputTS[127].u16TSID);
    }
    // The editor loops until it sees this flag, so it has to be set before the join or the join
    // would not return.
    stop.store(true);
    editor.join();

    // A caller that holds the lock saves through the locked form.
    TSP_MutexLock();
    EXPECT_EQ(OIDDATA_SaveLocked(), 0u);
    TSP_MutexUnlock();
}

} // namespace

namespace {

// What the upgrade check writes is left for the new software.
TEST_F(OidData, UpgradeSnapshotIsKeptAtStart)
{
    L().pOutputTS[0].u8Valid = 1;
    EXPECT_EQ(OID_ModifyVersionNumber(OID_VERSION_APP), 7);
    ASSERT_EQ(OIDDATA_Save(), 0u);
    const std::vector<u8> saved = ReadFile(kFile);
    EXPECT_EQ(Get16(saved, 0), 7);
    // Differs from the saved 1, so the field would change back if Recovery applied the file.
    L().pOutputTS[0].u8Valid = 0;
    EXPECT_EQ(OIDDATA_Recovery(), 1u);
    EXPECT_EQ(ReadFile(kFile), saved);
    EXPECT_EQ(L().pOutputTS[0].u8Valid, 0);
}

} // namespace
