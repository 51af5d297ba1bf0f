// Card type detection from the simulated FPGA's presets, the port-count
// rules, the model names and the select files.
#include "board/cardtype.h"
#include "board/param.h"
#include "board/pins.h"
#include "board/resource.h"
#include "common/platform_select.h"
#include "core/core_log_capture.h"
#include "core/platform.h"
#include "core/timer.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "sim/gpio_sim.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"
#include "sim/sysfs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr u32 MISSING = 0xFFFFFFFF;

struct Preset {
    u32 boardValue;
    u32 camCard;
    u32 portReg;
    u32 hwPins;
};

// The stored choices a detection reads, MISSING for no file; by default the
// values a card stores for itself.
struct SelectFiles {
    u32 select = 0;  // "tuner_type.config"
    u32 dvbc01 = 6;  // "tuner_type_dvbc01.config"
    u32 cam = 9;     // "tuner_type_cam.config"
};

class CardTypeTest : public coretest::LogCapture {
protected:
    void SetUp() override
    {
        coretest::LogCapture::SetUp();
        fs::create_directories(Path_Resolve("/ombrix_data"));
        Tuner_ResetTypeState();
        // The stored defaults, so that detection does not wait on retries.
        StoreSelects({});
        WriteSelect(TUNER_SELECT_TX_FILE, 0);
    }

    void TearDown() override
    {
        Tuner_ResetTypeState();
        coretest::LogCapture::TearDown();
    }

    void Board(const Preset &p)
    {
        const fs::path profile = root_ / "profile.json";
        std::ofstream(profile) << "{\"card\": {\"slot\": 2, \"board_value\": " << p.boardValue
                               << ", \"port_count\": " << p.portReg << ", \"cam_card\": " << p.camCard
                               << ", \"hw_version_pins\": " << p.hwPins << "}}";
        testcommon::SelectPlatform(profile.string());
        ASSERT_EQ(SimProfile_Load(profile.string()), SIM_PROFILE_OK);
        SimSysfs_Create(SimProfile_Get());
        SimFpga_Reset();
        SimGpio_Reset();
        FPGA_REG_Map();
    }

    // A start from scratch on a board: no type detected yet.
    void Restart(const Preset &p)
    {
        Tuner_ResetTypeState();
        Board(p);
    }

    static void WriteSelect(const char *file, u32 value)
    {
        if (value == MISSING) {
            fs::remove(Path_Resolve(file));
        } else {
            ASSERT_EQ(PARAM_WriteFile(file, &value, sizeof(value)), PARAM_OK);
        }
    }

    static void StoreSelects(const SelectFiles &f)
    {
        WriteSelect(TUNER_SELECT_FILE, f.select);
        WriteSelect(TUNER_SELECT_DVBC01_FILE, f.dvbc01);
        WriteSelect(TUNER_SELECT_CAM_FILE, f.cam);
    }

    static std::optional<u32> ReadSelect(const char *file)
    {
        std::ifstream in(Path_Resolve(file), std::ios::binary);
        u32 v = 0;
        if (!in.read(reinterpret_cast<char *>(&v), sizeof(v)) || fs::file_size(Path_Resolve(file)) != 4) {
            return std::nullopt;
        }
        return v;
    }

    static std::string ModelName(u32 type)
    {
        return type < RESOURCE_BOARD_NAME_COUNT ? std::string(boardName[type], strnlen(boardName[type], 20)) : "";
    }
};

struct DetectCase {
    const char *what;
    Preset preset;
    u32 type;
    u8 ports;
    const char *name;
    const char *model;
    SelectFiles stored{};
};

TEST_F(CardTypeTest, EveryBoardValueGivesItsCardTypePortsAndNames)
{
    const DetectCase cases[] = {
        {"DVB-C", {0, 0, 4, 0}, 0, 4, "DVBC", "JN-DVBC-00"},
        {"DVB-S2 CI", {1, 0, 4, 0}, 1, 4, "DVBS2", "JN-DVBS2CI-00"},
        {"free-to-air, 4 ports", {2, 0, 4, 0}, 3, 4, "DVBS2FTA", "JN-DVBS2FTA-00"},
        {"free-to-air, 8 ports", {2, 0, 3, 0}, 3, 8, "DVBS2FTA", "JN-DVBS2FTA-00"},
        {"DVB-T/T2", {3, 0, 4, 0}, 4, 4, "DVBTX", "JN-DVBT2CI-00"},
        {"8VSB", {4, 0, 4, 0}, 5, 4, "8VSB", "JN-8VSB-00"},
        {"J.83B", {5, 0, 4, 0}, 6, 4, "ANNEXB", "JN-DVBC-01"},
        {"ISDB-T chosen", {5, 0, 4, 0}, 7, 4, "ISDBT", "JN-ISDBT-01", {.dvbc01 = 7}},
        {"J.83B, odd choice", {5, 0, 4, 0}, 6, 4, "ANNEXB", "JN-DVBC-01", {.dvbc01 = 3}},
        {"ABS-S", {6, 0, 4, 0}, 12, 2, "ABS", "JN-ABSCI-00"},
        {"CAM by board value", {7, 0, 4, 0}, 9, 2, "CAM", "VD-CAM-00"},
        {"CAM flag wins", {3, 1, 4, 0}, 8, 2, "CAM", "VD-CAM-00", {.cam = 8}},
        {"DTMB chosen, hardware without DTMB", {0, 0, 4, 0}, 0, 4, "DVBC", "JN-DVBC-00", {.select = 2}},
    };
    for (const DetectCase &c : cases) {
        SCOPED_TRACE(c.what);
        StoreSelects(c.stored);
        Restart(c.preset);
        Clear();
        EXPECT_EQ(Tuner_GetTunerType(), TUNER_TYPE_NONE);
        EXPECT_EQ(Tuner_checkType(), c.type);
        EXPECT_EQ(Tuner_GetTunerType(), c.type);
        EXPECT_EQ(FPGA_GetPortNumber(), c.ports);
        EXPECT_STREQ(Tuner_GetTunerTypeName(c.type), c.name);
        EXPECT_EQ(ModelName(c.type), c.model);
        EXPECT_EQ(Tuner_IsABSCI(), c.type == TUNER_TYPE_ABS ? 1 : 0);
        EXPECT_EQ(Tuner_IsDVBS2CI01(), 0);
        EXPECT_EQ(Tuner_IsDVBS2FTA01(), 0);
        const std::string summary = std::string("type ") + c.name + "[0x";
        EXPECT_EQ(Count("INFO", "TUNER", summary), 1);
        EXPECT_EQ(Count("INFO", "TUNER", "u8TunerNum[" + std::to_string(c.ports) + "]"), 1);
    }
}

TEST_F(CardTypeTest, DtmbChoiceNeedsHardwareThatReceivesIt)
{
    WriteSelect(TUNER_SELECT_FILE, 2);
    Board({0, 0, 4, 0});
    EXPECT_EQ(Tuner_checkType(), TUNER_TYPE_DVBC);
    EXPECT_EQ(Tuner_GetSelectTunerType(), 0u);
    EXPECT_EQ(ReadSelect(TUNER_SELECT_FILE), 2u);  // memory only

    Restart({0, 0, 4, 1});
    ASSERT_EQ(PIN_GetHWVerSion(), 1u);
    EXPECT_EQ(Tuner_checkType(), TUNER_TYPE_DTMB);
    EXPECT_EQ(Tuner_GetSelectTunerType(), 2u);
}

TEST_F(CardTypeTest, CamFileIsRewrittenAtEveryStart)
{
    const struct {
        u32 stored;
        u32 expected;
    } cases[] = {{8, 8}, {9, 9}, {5, 9}, {MISSING, 9}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        WriteSelect(TUNER_SELECT_CAM_FILE, c.stored);
        Restart({0, 1, 4, 0});
        EXPECT_EQ(Tuner_checkType(), c.expected);
        EXPECT_EQ(ReadSelect(TUNER_SELECT_CAM_FILE), c.expected);
        EXPECT_EQ(Tuner_GetSelectTunerType(), c.expected);
    }
}

TEST_F(CardTypeTest, UnknownBoardValueIsLoggedAndRunsAsDvbc)
{
    Board({7, 0, 4, 0});
    ASSERT_EQ(Tuner_checkType(), TUNER_TYPE_CAM2);
    ASSERT_EQ(FPGA_GetPortNumber(), 2);
    Restart({9, 0, 4, 0});
    Clear();
    EXPECT_EQ(Tuner_checkType(), TUNER_TYPE_DVBC);
    EXPECT_EQ(Count("ERROR", "TUNER", "Tuner Type error!!!!read tuner type:9"), 1);
    EXPECT_EQ(Count("INFO", "TUNER", "Tuner_checkType  HW value"), 0);
    // The port count is not worked out again.
    EXPECT_EQ(FPGA_GetPortNumber(), 2);
}

TEST_F(CardTypeTest, MissingSelectFilesKeepTheDefaults)
{
    for (const char *f : {TUNER_SELECT_FILE, TUNER_SELECT_TX_FILE, TUNER_SELECT_DVBC01_FILE, TUNER_SELECT_CAM_FILE}) {
        WriteSelect(f, MISSING);
    }
    Board({5, 0, 4, 0});
    Timer_SetTestClock(true);
    EXPECT_EQ(Tuner_checkType(), TUNER_TYPE_ANNEXB);
    // 100 ms after each failed attempt: two per file, four files.
    EXPECT_EQ(Timer_TestClockUs(), 8u * 100000u);
    Timer_SetTestClock(false);
    EXPECT_EQ(Tuner_GetTxSelectMode(), 0u);
    // Two attempts for each of the four files, no third.
    EXPECT_EQ(Count("INFO", "TUNER", "PARAM_ReadFile error,u8TryTimes[0]"), 4);
    EXPECT_EQ(Count("INFO", "TUNER", "PARAM_ReadFile error,u8TryTimes[1]"), 4);
    EXPECT_EQ(Count("INFO", "TUNER", "PARAM_ReadFile error,u8TryTimes[2]"), 0);
    EXPECT_EQ(Count("INFO", "TUNER", "Get tuner configuration error, set to default"), 3);
    EXPECT_EQ(Count("INFO", "TUNER", "Get tx tuner mode configuration error, set to default"), 1);
}

TEST_F(CardTypeTest, WorkModeFile)
{
    const struct {
        u32 stored;
        u32 mode;
    } cases[] = {{3, 3}, {4, 4}, {5, 0}, {0xFFFFFFFF - 1, 0}};
    for (const auto &c : cases) {
        WriteSelect(TUNER_SELECT_TX_FILE, c.stored);
        Restart({3, 0, 4, 0});
        Tuner_checkType();
        EXPECT_EQ(Tuner_GetTxSelectMode(), c.mode) << c.stored;
    }
}

TEST_F(CardTypeTest, SettersStoreTheirFileAndChangeTheTypeAtOnce)
{
    const struct {
        Preset board;
        u32 choice;
        u32 type;        // the card type afterwards
        u32 selected;    // Tuner_GetSelectTunerType afterwards
        const char *file;
    } cases[] = {
        {{0, 0, 4, 1}, 2, TUNER_TYPE_DTMB, 2, TUNER_SELECT_FILE},
        {{5, 0, 4, 0}, 7, TUNER_TYPE_ISDBT, 7, TUNER_SELECT_DVBC01_FILE},
        {{1, 1, 4, 0}, 8, TUNER_TYPE_CAM, 8, TUNER_SELECT_CAM_FILE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.choice);
        Restart(c.board);
        Tuner_checkType();
        EXPECT_EQ(Tuner_SetTunerSelectType(c.choice), 0u);
        EXPECT_EQ(Tuner_GetTunerType(), c.type);
        EXPECT_EQ(Tuner_GetSelectTunerType(), c.selected);
        EXPECT_EQ(ReadSelect(c.file), c.choice);
    }

    EXPECT_EQ(Tuner_SetTunerSelectType(3), 3u);
    EXPECT_EQ(Tuner_GetTunerType(), TUNER_TYPE_CAM);

    EXPECT_EQ(Tuner_SetTxSelectMode(4), 0u);
    EXPECT_EQ(ReadSelect(TUNER_SELECT_TX_FILE), 4u);
    EXPECT_EQ(Tuner_SetTxSelectMode(5), 0u);
    EXPECT_EQ(Tuner_GetTxSelectMode(), 4u);
    EXPECT_EQ(ReadSelect(TUNER_SELECT_TX_FILE), 4u);
}

TEST_F(CardTypeTest, AChoiceOutsideTheCardsOwnFamilyIsRefused)
{
    const struct {
        const char *what;
        Preset board;
        u32 type;  // detected, and still the type after the refusal
        u32 choice;
        const char *file;  // the choice's file, left as it was
    } cases[] = {
        {"DVB-C card to ISDB-T", {0, 0, 4, 0}, TUNER_TYPE_DVBC, TUNER_TYPE_ISDBT, TUNER_SELECT_DVBC01_FILE},
        {"DVB-C card to CAM", {0, 0, 4, 0}, TUNER_TYPE_DVBC, TUNER_TYPE_CAM, TUNER_SELECT_CAM_FILE},
        {"J.83B card to DTMB", {5, 0, 4, 0}, TUNER_TYPE_ANNEXB, TUNER_TYPE_DTMB, TUNER_SELECT_FILE},
        {"satellite card to DVB-C", {1, 0, 4, 0}, TUNER_TYPE_DVBS2, TUNER_TYPE_DVBC, TUNER_SELECT_FILE},
        {"CAM card to J.83B", {1, 1, 4, 0}, TUNER_TYPE_CAM2, TUNER_TYPE_ANNEXB, TUNER_SELECT_DVBC01_FILE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StoreSelects({});
        Restart(c.board);
        ASSERT_EQ(Tuner_checkType(), c.type);
        const std::optional<u32> before = ReadSelect(c.file);
        EXPECT_NE(Tuner_SetTunerSelectType(c.choice), 0u);
        EXPECT_EQ(Tuner_GetTunerType(), c.type);
        EXPECT_EQ(ReadSelect(c.file), before);
    }
}

// A switch to DTMB that the hardware would undo at the next start is refused
// at once, with the reason in the log; the card and its file stay DVB-C.
TEST_F(CardTypeTest, DtmbSwitchOnHardwareThatReceivesDvbcOnlyIsRefused)
{
    Board({0, 0, 4, 0});
    ASSERT_EQ(PIN_GetHWVerSion(), 0u);
    ASSERT_EQ(Tuner_checkType(), TUNER_TYPE_DVBC);
    Clear();
    EXPECT_NE(Tuner_SetTunerSelectType(TUNER_TYPE_DTMB), 0u);
    EXPECT_EQ(Count("ERROR", "TUNER", "DTMB refused: hardware version 0 receives DVB-C only"), 1);
    EXPECT_EQ(Tuner_GetTunerType(), TUNER_TYPE_DVBC);
    EXPECT_EQ(Tuner_GetSelectTunerType(), TUNER_TYPE_DVBC);
    EXPECT_EQ(ReadSelect(TUNER_SELECT_FILE), 0u);
    EXPECT_EQ(Tuner_SetTunerSelectType(TUNER_TYPE_DVBC), 0u) << "DVB-C itself is taken";
}

TEST_F(CardTypeTest, AFailedStoreIsLoggedAndTheChoiceStays)
{
    Board({0, 0, 4, 1});
    Tuner_checkType();
    // A folder in the file's place makes the store fail.
    fs::remove(Path_Resolve(TUNER_SELECT_FILE));
    fs::create_directories(Path_Resolve(TUNER_SELECT_FILE));
    Clear();
    EXPECT_EQ(Tuner_SetTunerSelectType(2), 0u);
    EXPECT_EQ(Tuner_GetTunerType(), TUNER_TYPE_DTMB);
    EXPECT_EQ(Count("INFO", "TUNER", "PARAM_WriteFile error,enErrCode["), 1);
}

TEST_F(CardTypeTest, SubboardNameTellsTheVariant)
{
    const struct {
        u32 board;
        const char *name;
        u8 ci01;
        u8 fta01;
    } cases[] = {
        {1, "JN-DVBS2CI-01", 1, 0},
        {1, "JN-DVBS2CI-01X", 0, 0},
        {1, "JN-DVBS2FTA-01", 0, 0},
        {2, "JN-DVBS2FTA-01", 0, 1},
        {2, "JN-DVBS2FTA-00", 0, 0},
    };
    fs::create_directories(Path_Resolve("/ombrix_app/app"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(Path_Resolve("/ombrix_app/app/upgrade.json")) << "{\"BoardName\": \"" << c.name << "\"}";
        char probe[21] = {};
        ASSERT_EQ(Resource_GetSubboardName(probe, 20), 1u);
        EXPECT_STREQ(probe, c.name);
        Restart({c.board, 0, 4, 0});
        Tuner_checkType();
        EXPECT_EQ(Tuner_IsDVBS2CI01(), c.ci01);
        EXPECT_EQ(Tuner_IsDVBS2FTA01(), c.fta01);
    }
}

TEST_F(CardTypeTest, BeforeDetection)
{
    EXPECT_EQ(Tuner_GetTunerType(), TUNER_TYPE_NONE);
    EXPECT_STREQ(Tuner_GetTunerTypeName(TUNER_TYPE_NONE), "");
    EXPECT_STREQ(Tuner_GetTunerTypeName(TUNER_TYPE_UNKNOW), "UNKNOW");
}

}  // namespace
