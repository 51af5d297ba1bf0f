// BISS: DES through the library context, control words and their register
// writes, the key entry tables, the key file and the secrecy of keys in logs.
#include "descramble/biss.h"
#include "descramble/biss_des.h"

#include "board/param.h"
#include "common/log_capture.h"
#include "board/paramcopy.h"
#include "board/resource.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "scan/scan_fixture.h"
#include "sim/sim_fpga.h"
#include "sim/sim_fpga_test_api.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<u8>;

Bytes Hex(const std::string &text)
{
    Bytes b;
    for (size_t i = 0; i + 1 < text.size(); i += 2) b.push_back(static_cast<u8>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return b;
}

// ---- DES ----

TEST(BissDes, KnownAnswerBothWays)
{
    const Bytes key = Hex("133457799BBCDFF1"), plain = Hex("0123456789ABCDEF"), cipher = Hex("85E813540F0AB405");
    ASSERT_EQ(Des_IsAvailable(), 1);
    Bytes out(8);
    ASSERT_EQ(DesFuction(plain.data(), out.data(), 8, key.data(), 0), 1);
    EXPECT_EQ(out, cipher);
    ASSERT_EQ(DesFuction(cipher.data(), out.data(), 8, key.data(), 1), 1);
    EXPECT_EQ(out, plain);
    // Two blocks run block by block; a partial last block is padded with zeros.
    Bytes two = plain;
    two.insert(two.end(), plain.begin(), plain.end());
    Bytes twoOut(16);
    ASSERT_EQ(DesFuction(two.data(), twoOut.data(), 16, key.data(), 0), 1);
    EXPECT_EQ(Bytes(twoOut.begin() + 8, twoOut.end()), cipher);
    const Bytes shortIn = Hex("0123456789"), padded = Hex("0123456789000000");
    Bytes a(8), b(8);
    ASSERT_EQ(DesFuction(shortIn.data(), a.data(), 5, key.data(), 0), 1);
    ASSERT_EQ(DesFuction(padded.data(), b.data(), 8, key.data(), 0), 1);
    EXPECT_EQ(a, b);
}

TEST(BissDes, RefusesMissingArgumentsAndBadLengths)
{
    const Bytes key = Hex("133457799BBCDFF1"), in(16, 0x5A);
    Bytes out(16);
    struct Case {
        const char *name;
        const u8 *in;
        u8 *out;
        u32 length;
        const u8 *key;
        u8 decrypt;
    };
    const Case cases[] = {
        {"no input", nullptr, out.data(), 8, key.data(), 1},
        {"no output", in.data(), nullptr, 8, key.data(), 0},
        {"no key", in.data(), out.data(), 8, nullptr, 1},
        {"zero length", in.data(), out.data(), 0, key.data(), 0},
        {"decrypt 7 bytes", in.data(), out.data(), 7, key.data(), 1},
        {"decrypt 12 bytes", in.data(), out.data(), 12, key.data(), 1},
    };
    for (const Case &c : cases) EXPECT_EQ(DesFuction(c.in, c.out, c.length, c.key, c.decrypt), 0) << c.name;
}

// ---- Key derivation ----

TEST(BissKeys, DerivationVectors)
{
    u8 cw[8];
    Biss_MakeControlWord(Hex("123456ABCDEF").data(), cw);
    EXPECT_EQ(Bytes(cw, cw + 8), Hex("1234569CABCDEF67"));

    u8 key[8];
    Biss_MakeDesKey(Hex("11223344556677").data(), key);
    EXPECT_EQ(Bytes(key, key + 8), Hex("10918C6845AB98EF"));

    u8 sw[6];
    ASSERT_EQ(Biss_DecryptSessionWord(Hex("7D05EAE8C944B6CA").data(), Hex("11223344556677").data(), sw), 1);
    EXPECT_EQ(Bytes(sw, sw + 6), Hex("123456ABCDEF"));

    // Flipping every parity bit of the DES key changes no block.
    Bytes flipped(key, key + 8), p1(8), p2(8);
    for (u8 &b : flipped) b ^= 1;
    const Bytes esw = Hex("7D05EAE8C944B6CA");
    ASSERT_EQ(DesFuction(esw.data(), p1.data(), 8, key, 1), 1);
    ASSERT_EQ(DesFuction(esw.data(), p2.data(), 8, flipped.data(), 1), 1);
    EXPECT_EQ(p1, p2);
}

// Session word 0F1E2D3C4B5A spread over eight bytes, bits 6-1 of each, with
// the outer bits 7 and 0 clear (0662705A1E085A34) and set (87E3F1DB9F89DBB5),
// encrypted under the DES key of ID A1B2C3D4E5F607 (A1D9B07A4F2FD90E: seven
// ID bits per byte, odd parity) by OpenSSL's command line:
//   openssl enc -des-ecb -K A1D9B07A4F2FD90E -nopad -provider legacy -provider default
TEST(BissKeys, OuterBitsOfThePlaintextAreDropped)
{
    const Bytes id = Hex("A1B2C3D4E5F607"), sw = Hex("0F1E2D3C4B5A");
    u8 key[8];
    Biss_MakeDesKey(id.data(), key);
    EXPECT_EQ(Bytes(key, key + 8), Hex("A1D9B07A4F2FD90E"));
    for (const char *esw : {"AE6FE2877EEA4F9C", "6052F5A01255261B"}) {
        u8 got[6];
        ASSERT_EQ(Biss_DecryptSessionWord(Hex(esw).data(), id.data(), got), 1);
        EXPECT_EQ(Bytes(got, got + 6), sw) << esw;
    }
}

// ---- Card fixture ----

// The JSON copy gathers from above descrambling: here it only counts what is
// asked of it, and has nothing to give back.
struct JsonCopyDouble {
    static inline int saves = 0;
    static inline int recoveries = 0;
    static u32 Save() { return ++saves, 0u; }
    static u32 Recovery() { return ++recoveries, 1u; }
};
constexpr ParamCopyOps_st JSON_COPY{JsonCopyDouble::Save, JsonCopyDouble::Recovery, nullptr};

class BissCardTest : public scantest::CardTest {
protected:
    void SetUp() override
    {
        scantest::CardTest::SetUp();
        // The keys are copied to and rebuilt from the JSON copy.
        JsonCopyDouble::saves = JsonCopyDouble::recoveries = 0;
        ParamCopy_SetOps(&JSON_COPY);
        ASSERT_NO_FATAL_FAILURE(Card(scantest::kBoardFta));
        FPGA_REG_Map();
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(TSP_GetTSParamHandle(), &defaults), 0u);
        Resource_getSelfHandle()->u16InputChannelNum = 4;
        Biss_param_default();
        ASSERT_EQ(qx_bissSetBissKey(), 0u);  // both tables zero: nothing to apply
    }
    void TearDown() override
    {
        ParamCopy_SetOps(nullptr);
        scantest::CardTest::TearDown();
    }
    static TSParam_st &L() { return *TSP_GetTSParamHandle(); }

    void TS(u16 ts, u16 channel)
    {
        InputTS_st &t = L().pInputTS[ts];
        t = InputTS_st{};
        t.u8Valid = 1;
        t.u16Index = ts;
        t.u16Channel = channel;
        t.u16FirstProgIndex = t.u16FirstEMMPIDIndex = t.u16FirstOtherPIDIndex = TSP_INDEX_NONE;
        t.u8CAMIndex = 0xFF;
    }
    u16 Prog(u16 ts, u8 bissId, const std::vector<u16> &pids)
    {
        const u16 p = nextProg_++;
        InputProg_st &r = L().pInputProgram[p];
        r = InputProg_st{};
        r.u8Valid = 1;
        r.u16Index = p;
        r.u16TSIndex = ts;
        r.u16NextIndex = TSP_INDEX_NONE;
        r.u16ServiceID = static_cast<u16>(p + 1);
        r.u8CAMIndex = 0xFF;
        r.u8BissId = bissId;
        r.u16PCRIndex = r.u16FirstPSECMIndex = r.u16FirstESIndex = TSP_INDEX_NONE;
        u16 prev = TSP_INDEX_NONE;
        for (u16 pid : pids) {
            const u16 i = nextPid_++;
            InputPID_st &d = L().pInputPID[i];
            d = InputPID_st{};
            d.u8Valid = 1;
            d.u16Index = i;
            d.u16TSIndex = ts;
            d.u16ProgIndex = p;
            d.u16NextIndex = d.u16FirstESECMIndex = TSP_INDEX_NONE;
            d.u8PIDType = PID_TYPE_ES;
            d.u8StreamType = 0x02;
            d.u16PID = pid;
            d.u16NewPID = static_cast<u16>(pid + 0x10);
            d.u8CAMIndex = 0xFF;
            if (prev == TSP_INDEX_NONE)
                L().pInputProgram[p].u16FirstESIndex = i;
            else
                L().pInputPID[prev].u16NextIndex = i;
            prev = i;
            ++L().pInputProgram[p].u16ESNumber;
        }
        InputTS_st &t = L().pInputTS[ts];
        if (t.u16FirstProgIndex == TSP_INDEX_NONE) {
            t.u16FirstProgIndex = p;
        } else {
            u16 last = t.u16FirstProgIndex;
            while (L().pInputProgram[last].u16NextIndex != TSP_INDEX_NONE) last = L().pInputProgram[last].u16NextIndex;
            L().pInputProgram[last].u16NextIndex = p;
        }
        ++t.u16ProgramNum;
        return p;
    }
    static u32 ActiveEntry(u32 channel, u32 i) { return SimFpgaTable_Active(SIM_TABLE_BISS_ENTRY, channel << 8 | i).words[0]; }
    static std::array<u32, 2> Key(u32 n)
    {
        const SimFpgaTableEntry_st e = SimFpgaTable_Active(SIM_TABLE_BISS_KEY, n);
        return {e.words[0], e.words[1]};
    }
    static void SetEdit(u8 n, u8 mode, const std::string &sw, const std::string &esw = "", const std::string &id = "")
    {
        BissKeyEntry *e = getWebBissParamHandle(n);
        ASSERT_NE(e, nullptr);
        *e = BissKeyEntry{};
        e->u8Mode = mode;
        const Bytes s = Hex(sw), x = Hex(esw), i = Hex(id);
        std::copy_n(s.begin(), std::min<size_t>(s.size(), 6), e->au8SessionWord);
        std::copy_n(x.begin(), std::min<size_t>(x.size(), 8), e->au8EncryptedWord);
        std::copy_n(i.begin(), std::min<size_t>(i.size(), 7), e->au8InjectedId);
    }
    // No captured line holds any of the texts, in either case of hex digits.
    static void ExpectNoneLogged(const std::vector<std::string> &secrets)
    {
        for (const testlog::LogLine &l : testlog::Lines()) {
            std::string upper = l.text;
            for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            for (const std::string &s : secrets) EXPECT_EQ(upper.find(s), std::string::npos) << l.text;
        }
    }

    u16 nextPid_ = 0;
    u16 nextProg_ = 0;
};

TEST_F(BissCardTest, ControlWordsOfEveryModeReachTheKeyTable)
{
    // Session word 123456ABCDEF spread with both outer bits set
    // (89C7A3ADD5F9EFDF), encrypted under the key of ID A1B2C3D4E5F607 by
    // openssl enc -des-ecb -K A1D9B07A4F2FD90E -nopad.
    const std::string eswOuterHex = "394CE3D8A26B921C";

    SetEdit(0, BISS_MODE_1, "123456ABCDEF");
    SetEdit(1, BISS_MODE_E, "", "7D05EAE8C944B6CA", "11223344556677");
    SetEdit(2, BISS_MODE_E, "", eswOuterHex, "A1B2C3D4E5F607");
    SetEdit(3, BISS_MODE_1, "010203040506");
    SetEdit(4, BISS_MODE_1, "0A0B0C0D0E0F");
    SetEdit(63, BISS_MODE_1, "FFFFFFFFFFFF");
    const u64 mark = SimFpga_JournalMark();
    ASSERT_EQ(qx_bissSetBissKey(), 0u);
    // Every entry is written, in order: 611 index, 612 bytes 0-3, 613 bytes 4-7.
    std::vector<SimFpgaWrite_st> indexWrites;
    for (const SimFpgaWrite_st &w : SimFpga_WritesSince(mark))
        if (w.reg == 611) indexWrites.push_back(w);
    ASSERT_EQ(indexWrites.size(), 64u);
    for (u32 n = 0; n < 64; ++n) EXPECT_EQ(indexWrites[n].value, n);

    struct Case {
        u32 entry;
        std::array<u32, 2> words;
    };
    const Case cases[] = {
        {0, {0x1234569C, 0xABCDEF67}}, {1, {0x1234569C, 0xABCDEF67}}, {2, {0x1234569C, 0xABCDEF67}},
        {3, {0x01020306, 0x0405060F}}, {4, {0x0A0B0C21, 0x0D0E0F2A}}, {5, {0, 0}},
        {63, {0xFFFFFFFD, 0xFFFFFFFD}},
    };
    for (const Case &c : cases) EXPECT_EQ(Key(c.entry), c.words) << "entry " << c.entry;

    // Mode 0 gives zeros; an unknown mode keeps the last word.
    SetEdit(3, BISS_MODE_OFF, "010203040506");
    SetEdit(4, 7, "999999999999");
    ASSERT_EQ(qx_bissSetBissKey(), 0u);
    EXPECT_EQ(Key(3), (std::array<u32, 2>{0, 0}));
    EXPECT_EQ(Key(4), (std::array<u32, 2>{0x0A0B0C21, 0x0D0E0F2A}));
    ExpectNoneLogged({"123456ABCDEF", "1234569C", "ABCDEF67", "7D05EAE8C944B6CA", "11223344556677", eswOuterHex,
                      "A1B2C3D4E5F607", "0A0B0C0D0E0F"});
}

TEST_F(BissCardTest, AnUnchangedEditWritesNothing)
{
    SetEdit(0, BISS_MODE_1, "123456ABCDEF");
    ASSERT_EQ(qx_bissSetBissKey(), 0u);
    const fs::path file = Path_Resolve(BISS_CONFIG_FILE);
    ASSERT_TRUE(fs::exists(file));
    ASSERT_EQ(JsonCopyDouble::saves, 1);
    fs::remove(file);
    const u64 mark = SimFpga_JournalMark();
    EXPECT_EQ(qx_bissSetBissKey(), 0u);
    EXPECT_TRUE(SimFpga_WritesSince(mark).empty());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(JsonCopyDouble::saves, 1);
}

TEST_F(BissCardTest, KeyEntriesSortedPerChannelWithTheEnableMask)
{
    // Channel 0: keys 3 and 5 with PIDs 0x200, then 0x100 and 0x150; a program
    // without key and one whose key number names no key add nothing.
    TS(0, 0);
    Prog(0, 3, {0x200});
    Prog(0, 0, {0x080});
    Prog(0, 5, {0x100, 0x150});
    Prog(0, 70, {0x050});
    // Channel 1: programs without key. Channel 2: a TS without programs, whose
    // old table stays. Channel 3: no TS at all.
    TS(1, 1);
    Prog(1, 0, {0x300});
    TS(2, 2);
    FPGA_setBissKeyEntry(2, 0, 1, 0x777, 9);
    FPGA_setBissKeyEntry(1, 0, 1, 0x666, 8);
    FPGA_switchBissKeyEntryRAM();

    const u64 mark = SimFpga_JournalMark();
    qx_bissProcessBissKeyEntry();
    const struct {
        u32 index, word;
    } expected[] = {{0, 0x00084004}, {1, 0x00085404}, {2, 0x00088002}};
    for (const auto &e : expected) EXPECT_EQ(ActiveEntry(0, e.index), e.word) << e.index;
    for (u32 i = 3; i < 256; ++i) ASSERT_EQ(ActiveEntry(0, i), 0u) << i;
    for (u32 i = 0; i < 256; ++i) ASSERT_EQ(ActiveEntry(1, i), 0u) << i;
    EXPECT_EQ(ActiveEntry(2, 0), BissEntryWord(1, 0x777, 9));
    EXPECT_EQ(BissEntryWord(1, 0x100, 2), 0x00084002u);
    EXPECT_EQ(SimFpga_GetPlainView().bissBypass, 0xFEu);
    EXPECT_EQ(Count("ERROR", "BISS", "key number 70 names no key"), 1);

    // 256 entries for each of channels 0 and 1, one switch after each.
    u32 entryWrites = 0, switches = 0;
    for (const SimFpgaWrite_st &w : SimFpga_WritesSince(mark)) {
        if (w.reg == 626) ++entryWrites;
        if (w.reg == 624 && w.value == 1) ++switches;
    }
    EXPECT_EQ(entryWrites, 512u);
    EXPECT_EQ(switches, 2u);
}

TEST_F(BissCardTest, KeyNumbersOneToSixtyFour)
{
    TS(0, 0);
    Prog(0, 1, {0x042});
    Prog(0, 64, {0x040});
    Prog(0, 65, {0x041});
    qx_bissProcessBissKeyEntry();
    EXPECT_EQ(ActiveEntry(0, 0), 0x0008103Fu);  // valid, PID 0x040, key index 63
    EXPECT_EQ(ActiveEntry(0, 1), 0x00081080u);  // valid, PID 0x042, key index 0
    EXPECT_EQ(ActiveEntry(0, 2), 0u);
    EXPECT_EQ(Count("ERROR", "BISS", "key number 65 names no key"), 1);
    EXPECT_EQ(Count("ERROR", "BISS", "key number 64 names no key"), 0);
}

TEST_F(BissCardTest, KeyedPIDsPastTheTableAreLogged)
{
    // 300 keyed PIDs on one channel: the first 256 in list order are written.
    TS(0, 0);
    std::vector<u16> first, second;
    for (u16 i = 0; i < 150; ++i) {
        first.push_back(static_cast<u16>(0x1000 - i));
        second.push_back(static_cast<u16>(0x800 - i));
    }
    Prog(0, 1, first);
    Prog(0, 2, second);
    qx_bissProcessBissKeyEntry();
    EXPECT_EQ(ActiveEntry(0, 0), BissEntryWord(1, 0x800 - 105, 1));
    EXPECT_EQ(ActiveEntry(0, 105), BissEntryWord(1, 0x800, 1));
    EXPECT_EQ(ActiveEntry(0, 106), BissEntryWord(1, 0x1000 - 149, 0));
    EXPECT_EQ(ActiveEntry(0, 255), BissEntryWord(1, 0x1000, 0));
    EXPECT_EQ(Count("ERROR", "BISS", "44 keyed PIDs past the 256 entries"), 1);
}

TEST_F(BissCardTest, EntrySortKeepsTheOrderOfEqualPIDs)
{
    BissFPGAEntry e[] = {{1, 0x30, 1}, {1, 0x10, 2}, {1, 0x30, 3}, {1, 0x10, 4}, {1, 0x20, 5}};
    qx_bissEntrySort(e, 5);
    const u16 keys[] = {2, 4, 5, 1, 3};
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(e[i].u16KeyIndex, keys[i]) << i;
}

TEST_F(BissCardTest, WholeKeyFileIsLoaded)
{
    std::array<BissKeyEntry, 64> table{};
    table[7].u8Mode = BISS_MODE_1;
    const Bytes sw = Hex("0A0B0C0D0E0F");
    std::memcpy(table[7].au8SessionWord, sw.data(), 6);
    ASSERT_EQ(PARAM_WriteFile(BISS_CONFIG_FILE, table.data(), sizeof table), PARAM_OK);
    ASSERT_EQ(qx_bissInitial(), 0u);
    EXPECT_EQ(Key(7), (std::array<u32, 2>{0x0A0B0C21, 0x0D0E0F2A}));
    EXPECT_EQ(Count("ERROR", "PARAM", "Get biss configuration error"), 0);
    EXPECT_EQ(getWebBissParamHandle(7)->u8Mode, BISS_MODE_1);
}

}  // namespace

namespace {

// In a fresh process of its own (the library context is made once per
// process): without the legacy module BISS-E keeps its word, BISS-1 works on.
int RunWithoutLegacy()
{
    setenv("OPENSSL_MODULES", "/nonexistent-module-folder", 1);
    const fs::path root = testcommon::MakeProcessRoot("biss_nolegacy");
    testcommon::UseDefaultProfile();
    testlog::StartCustomOnly();
    testlog::Clear();
    SimFpga_Reset();
    FPGA_REG_Map();
    BissKeyEntry *one = getBissParamHandle(0), *e = getBissParamHandle(1);
    one->u8Mode = BISS_MODE_1;
    const Bytes sw = Hex("123456ABCDEF"), esw = Hex("7D05EAE8C944B6CA"), id = Hex("11223344556677");
    std::copy(sw.begin(), sw.end(), one->au8SessionWord);
    e->u8Mode = BISS_MODE_E;
    std::copy(esw.begin(), esw.end(), e->au8EncryptedWord);
    std::copy(id.begin(), id.end(), e->au8InjectedId);
    qx_bissSetAllParameters();
    const SimFpgaTableEntry_st biss1{{0x1234569C, 0xABCDEF67, 0}};
    const bool ok = Des_IsAvailable() == 0 && testlog::Count("ERROR", "BISS", "DES not available") == 1 &&
                    SimFpgaTable_Active(SIM_TABLE_BISS_KEY, 0) == biss1 &&
                    SimFpgaTable_Active(SIM_TABLE_BISS_KEY, 1) == SimFpgaTableEntry_st{} &&
                    SimFpgaTable_WriteCount(SIM_TABLE_BISS_KEY) == 64;
    std::error_code ec;
    fs::remove_all(root, ec);
    return ok ? 0 : 1;
}

// In a fresh process too: with the legacy module DES is there and its
// absence is not reported.
int RunWithLegacy()
{
    const fs::path root = testcommon::MakeProcessRoot("biss_legacy");
    testlog::StartCustomOnly();
    testlog::Clear();
    const bool ok = Des_IsAvailable() == 1 && testlog::Count("ERROR", "BISS", "DES not available") == 0;
    std::error_code ec;
    fs::remove_all(root, ec);
    return ok ? 0 : 1;
}

TEST(BissDesDeathTest, WithTheLegacyModuleNothingIsReported)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(RunWithLegacy()), ::testing::ExitedWithCode(0), "");
}

TEST(BissDesDeathTest, WithoutTheLegacyModuleBissEKeepsItsWord)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(RunWithoutLegacy()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
