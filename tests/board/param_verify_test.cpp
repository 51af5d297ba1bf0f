// Checks before a parameter file is loaded, and the quiet time before a backup.
#include "board/param.h"
#include "common/log_capture.h"
#include "core/log.h"
#include "core/platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

class ParamVerifyTest : public testlog::LogCapture {
protected:
    void SetUp() override
    {
        testlog::LogCapture::SetUp();
        fs::create_directories(Path_Resolve("/ombrix_data"));
    }

    void TearDown() override
    {
        PARAM_SetScratchStoreInit(nullptr);
        PARAM_SetCIParamSaver(nullptr);
        testlog::LogCapture::TearDown();
    }

    static void Put(const char *fixed, size_t n, u8 seed = 1)
    {
        std::vector<u8> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = static_cast<u8>(seed + i * 13);
        Write(fixed, v);
    }

    static void Write(const char *fixed, const std::vector<u8> &v)
    {
        std::ofstream(Path_Resolve(fixed), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char *>(v.data()), static_cast<std::streamsize>(v.size()));
    }

    static bool Exists(const char *fixed) { return fs::exists(Path_Resolve(fixed)); }
};

struct SizeCase {
    const char *label;
    int fileLen;  // -1: no file
    u32 expected;
    u32 result;
    bool kept;
    const char *logged;  // "ERROR", "SYS" text, or empty for none
};

class ParamVerifySize : public ParamVerifyTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ParamVerifySize, JudgesByLengthAndDeletesABadFile)
{
    const SizeCase &c = GetParam();
    const char *file = "/ombrix_data/tuner_c.config";
    if (c.fileLen >= 0) Put(file, static_cast<size_t>(c.fileLen));
    EXPECT_EQ(PARAMS_VerifyConfigFiles(file, c.expected), c.result);
    EXPECT_EQ(Exists(file), c.kept);
    if (*c.logged != 0)
        EXPECT_EQ(Count("ERROR", "SYS", c.logged), 1);
    else
        EXPECT_EQ(Count("ERROR", "SYS", ""), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ParamVerifySize,
    ::testing::Values(SizeCase{"Missing", -1, 128, 1, false, "is not exist"},
                      SizeCase{"ElevenBytes", 11, 11, 1, false, "config file len 11 too less"},
                      SizeCase{"TwelveBytes", 12, 12, 0, true, ""},
                      SizeCase{"Expected", PARAM_SIZE_TUNER_C, PARAM_SIZE_TUNER_C, 0, true, ""},
                      SizeCase{"Longer", 130, 128, 15, false, "Config file size [130] vs [128]"},
                      SizeCase{"Shorter", 100, 128, 15, false, "Config file size [100] vs [128]"}),
    [](const auto &info) { return std::string(info.param.label); });

// Each size-checked file passes at its own size and is refused one byte
// either side of it.
TEST_F(ParamVerifyTest, EverySizeCheckedFileHasItsOwnSize)
{
    const struct {
        const char *file;
        u32 expected;
        u32 size;
    } rows[] = {
        {"/ombrix_data/tuner_c.config", PARAM_SIZE_TUNER_C, 128},
        {"/ombrix_data/tuner_s2.config", PARAM_SIZE_TUNER_S2, 448},
        {"/ombrix_data/tuner_dtmb.config", PARAM_SIZE_TUNER_DTMB, 128},
        {"/ombrix_data/tuner_tx.config", PARAM_SIZE_TUNER_TX, 2272},
        {"/ombrix_data/tuner_tx_multimode.config", PARAM_SIZE_TUNER_TX_MULTIMODE, 2304},
        {"/ombrix_data/tuner_atsc.config", PARAM_SIZE_TUNER_ATSC, 624},
        {"/ombrix_data/tuner_annexb.config", PARAM_SIZE_TUNER_ANNEXB, 128},
        {"/ombrix_data/tuner_isdbt.config", PARAM_SIZE_TUNER_ISDBT, 128},
        {"/ombrix_data/tuner_abs.config", PARAM_SIZE_TUNER_ABS, 320},
        {"/ombrix_data/tuner_s2_tsip.config", PARAM_SIZE_TSIP, 3548},
        {"/ombrix_data/qx_biss.config", PARAM_SIZE_BISS, 1408},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.file);
        for (const u32 size : {r.size - 1, r.size, r.size + 1}) {
            Put(r.file, size);
            const bool fits = size == r.size;
            EXPECT_EQ(PARAMS_VerifyConfigFiles(r.file, r.expected), fits ? PARAM_VERIFY_OK : PARAM_VERIFY_SIZE)
                << size;
            EXPECT_EQ(Exists(r.file), fits) << size;
        }
    }
}

TEST_F(ParamVerifyTest, AFolderInPlaceOfTheFileIsBad)
{
    fs::create_directories(Path_Resolve("/ombrix_data/qx_biss.config"));
    EXPECT_EQ(PARAMS_VerifyConfigFiles("/ombrix_data/qx_biss.config", PARAM_SIZE_BISS), PARAM_VERIFY_BAD);
    EXPECT_EQ(Count("ERROR", "SYS", "Can't open config file"), 1);
}

// The CRC-32 of the body, stored most significant byte first.
std::vector<u8> WithCrc(std::vector<u8> body)
{
    u32 crc = 0xFFFFFFFF;
    for (u8 b : body) {
        crc ^= u32{b} << 24;
        for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000) ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
    }
    for (int k = 0; k < 4; ++k) body.push_back(static_cast<u8>(crc >> (24 - 8 * k)));
    return body;
}

TEST_F(ParamVerifyTest, TSConfigPassesOnlyWithItsBigEndianCrc)
{
    std::vector<u8> body(5000);
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<u8>(i * 7);
    const std::vector<u8> good = WithCrc(body);
    Write(PARAM_TS_CONFIG_FILE, good);
    EXPECT_EQ(PARAMS_VerifyTSPConfigFiles(), PARAM_VERIFY_OK);
    EXPECT_TRUE(Exists(PARAM_TS_CONFIG_FILE));

    for (size_t at : {size_t{0}, size_t{2500}, good.size() - 1}) {
        std::vector<u8> bad = good;
        bad[at] ^= 0x40;
        Write(PARAM_TS_CONFIG_FILE, bad);
        Clear();
        EXPECT_EQ(PARAMS_VerifyTSPConfigFiles(), PARAM_VERIFY_BAD) << at;
        EXPECT_FALSE(Exists(PARAM_TS_CONFIG_FILE)) << at;
        EXPECT_EQ(Count("ERROR", "SYS", "CRC fail"), 1) << at;
    }

    Clear();
    EXPECT_EQ(PARAMS_VerifyTSPConfigFiles(), PARAM_VERIFY_BAD);
    EXPECT_EQ(Count("ERROR", "SYS", "is not exist"), 1);

    Write(PARAM_TS_CONFIG_FILE, std::vector<u8>(11, 0));
    EXPECT_EQ(PARAMS_VerifyTSPConfigFiles(), PARAM_VERIFY_BAD);
    EXPECT_FALSE(Exists(PARAM_TS_CONFIG_FILE));
    EXPECT_EQ(Count("ERROR", "SYS", "The fils is too small"), 1);

    // Twelve bytes is the smallest file judged by its CRC.
    Write(PARAM_TS_CONFIG_FILE, WithCrc(std::vector<u8>(8, 0x5A)));
    EXPECT_EQ(PARAMS_VerifyTSPConfigFiles(), PARAM_VERIFY_OK);
}

int g_scratchInits = 0;
int g_ciSaves = 0;
u8 g_optionAtSave = 0xFF;

TEST_F(ParamVerifyTest, TSConfigCheckReCreatesTheScratchStoresFirst)
{
    g_scratchInits = 0;
    PARAM_SetScratchStoreInit([]() -> u32 {
        ++g_scratchInits;
        return 0;
    });
    EXPECT_EQ(PARAMS_VerifyTSPConfigFiles(), PARAM_VERIFY_BAD);  // no file: still re-created
    EXPECT_EQ(g_scratchInits, 1);
    Write(PARAM_TS_CONFIG_FILE, WithCrc(std::vector<u8>(8, 0x5A)));
    EXPECT_EQ(PARAMS_VerifyTSPConfigFiles(), PARAM_VERIFY_OK);
    EXPECT_EQ(g_scratchInits, 2);

    PARAM_SetScratchStoreInit(nullptr);
    log_SetLevel("DEBUG", 1);
    Clear();
    EXPECT_EQ(PARAMS_VerifyTSPConfigFiles(), PARAM_VERIFY_OK);
    EXPECT_EQ(g_scratchInits, 2);
    EXPECT_EQ(Count("DEBUG", "SYS", "no scratch stores installed"), 1);
}

TEST_F(ParamVerifyTest, CatOptionIsStoredThenSavedWithTheCISettings)
{
    const u8 before = GetCatSameSystemIdEn();
    g_ciSaves = 0;
    PARAM_SetCIParamSaver([]() -> u32 {
        ++g_ciSaves;
        g_optionAtSave = GetCatSameSystemIdEn();
        return 9;
    });
    EXPECT_EQ(SetCatSameSystemIdEn(1), 9u) << "the save's result";
    EXPECT_EQ(g_ciSaves, 1);
    EXPECT_EQ(g_optionAtSave, 1) << "stored before the save";
    EXPECT_EQ(GetCatSameSystemIdEn(), 1);

    // No saver: kept, not saved, and not reported as saved.
    PARAM_SetCIParamSaver(nullptr);
    log_SetLevel("DEBUG", 1);
    Clear();
    EXPECT_EQ(SetCatSameSystemIdEn(0), PARAM_ERR_OPEN_WRITE);
    EXPECT_EQ(GetCatSameSystemIdEn(), 0);
    EXPECT_EQ(g_ciSaves, 1);
    EXPECT_EQ(Count("DEBUG", "SYS", "no CI settings saver installed"), 1);
    g_CatSameSystemIdEn = before;
}

TEST_F(ParamVerifyTest, QuietTimeRestartsWithEverySettingChange)
{
    constexpr u64 s = 1000000;
    ClearParamChangeFlag();
    EXPECT_EQ(GetParamChangeFlag(), 0);

    // Three quiet seconds; a change after two starts the count again.
    ResetTheDelayTime();
    u64 mark = 0;
    EXPECT_EQ(DelayTime_Poll(3, s / 2, &mark), 0u);
    EXPECT_EQ(DelayTime_Poll(3, s, &mark), 0u);
    EXPECT_EQ(DelayTime_Poll(3, 2 * s, &mark), 0u);
    EXPECT_EQ(GetDelayTime(), 2u);
    SetParamChangeFlag(1);
    EXPECT_EQ(GetParamChangeFlag(), 1);
    EXPECT_EQ(GetDelayTime(), 0u);
    EXPECT_EQ(DelayTime_Poll(3, 3 * s, &mark), 0u);
    EXPECT_EQ(DelayTime_Poll(3, 4 * s, &mark), 0u);
    EXPECT_EQ(DelayTime_Poll(3, 5 * s - 1, &mark), 0u);
    EXPECT_EQ(DelayTime_Poll(3, 5 * s, &mark), 1u);
    EXPECT_EQ(GetDelayTime(), 0u);

    // 0 and 1 s both end at the first whole second.
    for (u32 n : {0u, 1u}) {
        mark = 10 * s;
        EXPECT_EQ(DelayTime_Poll(n, 10 * s + s / 2, &mark), 0u) << n;
        EXPECT_EQ(DelayTime_Poll(n, 11 * s, &mark), 1u) << n;
    }
}

// The field check sees the file's bytes; a refusal names the file, deletes
// it and answers as a bad file does, so that its owner rebuilds it.
TEST_F(ParamVerifyTest, AFileWhoseFieldsFailTheCheckIsRefusedByName)
{
    // Put's bytes are seed + 13 i: the first byte is 1.
    auto firstIsOne = [](const u8 *image, u32) -> const char * { return image[0] == 1 ? nullptr : "first byte"; };
    Put("/ombrix_data/tuner_c.config", 128, 1);
    EXPECT_EQ(PARAMS_VerifyConfigFileFields("/ombrix_data/tuner_c.config", 128, firstIsOne), PARAM_VERIFY_OK);
    EXPECT_TRUE(Exists("/ombrix_data/tuner_c.config"));
    Put("/ombrix_data/tuner_c.config", 128, 2);
    EXPECT_EQ(PARAMS_VerifyConfigFileFields("/ombrix_data/tuner_c.config", 128, firstIsOne), PARAM_VERIFY_BAD);
    EXPECT_FALSE(Exists("/ombrix_data/tuner_c.config"));
    // The log shows the data folder as "/product_data".
    EXPECT_EQ(Count("ERROR", "SYS", "Config file [/product_data/tuner_c.config] refused: first byte"), 1);
    // The size comes first: the check never sees a file of another size.
    Put("/ombrix_data/tuner_c.config", 127, 1);
    EXPECT_EQ(PARAMS_VerifyConfigFileFields("/ombrix_data/tuner_c.config", 128, firstIsOne), PARAM_VERIFY_SIZE);
}

TEST_F(ParamVerifyTest, StaleTemporariesOfAFileAreRemoved)
{
    Put("/ombrix_data/.ts.config.tmp.Ab12cD", 20);
    Put("/ombrix_data/.ts.config.tmp.Zz99zZ", 20);
    Put("/ombrix_data/.ts.config.tmp.long_name", 20);
    Put("/ombrix_data/.ts.config.tmp.Ab-2cD", 20);
    Put("/ombrix_data/.ts.config.backup", 20);
    Put("/ombrix_data/.tuner_c.config.tmp.Ab12cD", 20);
    Put(PARAM_TS_CONFIG_FILE, 20);
    EXPECT_EQ(PARAM_RemoveStaleTemps(PARAM_TS_CONFIG_FILE), 2u);
    EXPECT_FALSE(Exists("/ombrix_data/.ts.config.tmp.Ab12cD"));
    EXPECT_TRUE(Exists("/ombrix_data/.ts.config.tmp.long_name"));
    // mkostemp fills its pattern with letters and digits only.
    EXPECT_TRUE(Exists("/ombrix_data/.ts.config.tmp.Ab-2cD"));
    EXPECT_TRUE(Exists("/ombrix_data/.ts.config.backup"));
    EXPECT_TRUE(Exists("/ombrix_data/.tuner_c.config.tmp.Ab12cD"));
    EXPECT_TRUE(Exists(PARAM_TS_CONFIG_FILE));
}

TEST_F(ParamVerifyTest, StaleTemporariesOfEveryFileOfTheFolderAreRemoved)
{
    // What power cuts leave beside each file written in place.
    const char *temps[] = {"/ombrix_data/.ts.config.tmp.Ab12cD", "/ombrix_data/.oid.json.tmp.0x9Q7z",
                           "/ombrix_data/.qx_biss.config.tmp.ZZZZZZ", "/ombrix_data/.tuner_c.config.tmp.a1b2c3",
                           "/ombrix_data/.tuner_type.config.tmp.000000"};
    for (const char *t : temps) Put(t, 20);
    // Not temporaries of ours, or not in the folder itself: a dotfile of six
    // letters beside one of our files is someone else's.
    const char *kept[] = {"/ombrix_data/oid.json",         "/ombrix_data/.hidden",
                          "/ombrix_data/.ts.config.backup", "/ombrix_data/.profile.before",
                          "/ombrix_data/.ts.config.tmp.long_name", "/ombrix_data/.ts.config.tmp.Ab12c",
                          "/ombrix_data/.ts.config.tmp.Ab-2cD", "/ombrix_data/ts.config.tmp.Ab12cD",
                          "/ombrix_data/.other.config.tmp.Ab12cD",
                          "/ombrix_data/snmp/.snmpd.conf.tmp.Ab12cD"};
    fs::create_directories(Path_Resolve("/ombrix_data/snmp"));
    for (const char *k : kept) Put(k, 20);
    fs::create_directories(Path_Resolve("/ombrix_data/.ts.config.tmp.Ab12cE"));

    EXPECT_EQ(PARAM_RemoveAllStaleTemps("/ombrix_data"), 5u);
    for (const char *t : temps) EXPECT_FALSE(Exists(t)) << t;
    for (const char *k : kept) EXPECT_TRUE(Exists(k)) << k;
    EXPECT_TRUE(Exists("/ombrix_data/.ts.config.tmp.Ab12cE"));
    EXPECT_EQ(PARAM_RemoveAllStaleTemps("/ombrix_data/none"), 0u);
    EXPECT_EQ(PARAM_RemoveAllStaleTemps(nullptr), 0u);
}

}  // namespace
