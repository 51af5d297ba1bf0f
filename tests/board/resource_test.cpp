// Resource table: this card's record per card type, the version files, the
// records the back board sends, the plug mask and the chassis-wide settings.
#include "board/resource.h"

#include "board/resource_fixture.h"

#include "board/cardtype.h"
#include "board/param.h"
#include "board/status.h"
#include "common/journal.h"
#include "common/log_capture.h"
#include "common/platform_select.h"
#include "common/sim_card.h"
#include "core/cmd.h"
#include "core/err.h"
#include "core/log.h"
#include "core/platform.h"
#include "devices/eeprom.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "devices/netif.h"
#include "devices/phy.h"
#include "board/pins.h"
#include "sim/gpio_sim.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"
#include "sim/sim_fpga_test_api.h"
#include "sim/sysfs.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What the table asked of the layers above it (the input look-up table, the
// EIT board link, the chassis link), in order; the replies are set per test.
struct Asked {
    // Slot, address and the six MAC bytes, held as a copy so that a record changed after the call
    // cannot alter what was noted.
    std::vector<std::tuple<u8, u32, std::vector<u8>>> lutUpdates;
    // Names of the operations without arguments, in call order, so that a test can compare the
    // sequence as well as the number.
    std::vector<std::string> calls;
    std::vector<std::pair<u8, u32>> slotCommands;
    // Whether the command journal already held a "sync" when the latest slot command came in.
    bool syncedBeforeAsking = false;
    // What the doubles answer for the slot command and for the reboot; 0 is success, and a test
    // sets another value to play a failure.
    u32 sendCmdReply = 0;
    u32 rebootReply = 0;
};
// Global because the doubles are lambdas without captures and have no other place to keep state.
// InstallOps and RemoveOps both reset it, so nothing is carried from one test to the next.
Asked g_asked;

// Searches the whole journal as it is on disk at this moment. A journal that does not exist yet
// reads as empty text and gives false.
bool JournalHasSync()
{
    std::ifstream in(Cmd_SimJournalPath());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str().find(R"(["sync"])") != std::string::npos;
}

// The entries are matched to the members of ResourceOps_st by position, so a change of order there
// has to be followed here. The table has static storage, so the pointer given to Resource_SetOps
// stays valid between tests.
constexpr ResourceOps_st RECORDING_OPS = {
    [](u8 slot, u32 address, const u8 *mac) -> u32 {
        // The pointer carries no length; six bytes are read from it.
        g_asked.lutUpdates.emplace_back(slot, address, std::vector<u8>(mac, mac + 6));
        return 0;
    },
    []() -> u32 {
        g_asked.calls.emplace_back("SetInputLUT");
        return 0;
    },
    [] { g_asked.calls.emplace_back("SendEITInfo"); },
    []() -> u32 {
        g_asked.calls.emplace_back("MuxProcessCAM");
        return 0;
    },
    []() -> u32 {
        g_asked.calls.emplace_back("SendInputTSNum2EITBoard");
        return 0;
    },
    [](u8 slot, u32 command) -> u32 {
        g_asked.slotCommands.emplace_back(slot, command);
        // Looked up during the call itself: once Board_RebootSubBoard has returned, the journal
        // could no longer tell whether the flush came before or after the question.
        g_asked.syncedBeforeAsking = JournalHasSync();
        return g_asked.sendCmdReply;
    },
    [] { g_asked.calls.emplace_back("RecycleBeforeReboot"); },
    []() -> u32 {
        g_asked.calls.emplace_back("RebootSubboard");
        return g_asked.rebootReply;
    },
    []() -> u8 { return 0; },
};

// Counts exact matches of the whole name, so "SetInputLUT" is not mixed up with a longer name that
// contains it.
int Calls(std::string_view name)
{
    int n = 0;
    for (const auto &c : g_asked.calls) n += c == name ? 1 : 0;
    return n;
}

using resourcetest::Board;
using resourcetest::kOwnSlot;

class ResourceTest : public resourcetest::ResourceFixture {
protected:
    // The layers above the table: doubles that record what was asked.
    void InstallOps() override
    {
        // Cleared before the doubles are installed, so a test starts with no recorded calls and
        // with replies of 0. The fixture calls this ahead of its first card detection.
        g_asked = Asked{};
        Resource_SetOps(&RECORDING_OPS);
    }
    void RemoveOps() override
    {
        // The doubles are taken out first, so the resets that the fixture's TearDown makes
        // afterwards no longer reach them.
        Resource_SetOps(nullptr);
        g_asked = Asked{};
    }
};

struct TypeCase {
    const char *what;
    // In the order board value, CAM flag, port register, hardware version pins.
    Board board;
    const char *boardNameFile;  // "BoardName" of the package description, nullptr: none
    u8 ports;
    u16 inputs;
    u16 outputs;
    u8 boardType;
    u8 boardClass;
    // Three meanings: a text is compared as it stands, nullptr stands for the boardName entry of
    // the detected type, and "" leaves the comparison out.
    const char *descriptor;
    u8 support6261;
};

// Runs one row per card variant through the start-up order: empty table, package file, detection,
// Resource_Init. The record in the table is then compared with the row.
TEST_F(ResourceTest, OwnRecordFollowsTheCardType)
{
    // The board value alone does not settle the record. Board value 2 gives type 18 with 8
    // outputs, but with "JN-DVBS2FTA-01" in the package file it gives type 21 with 64 outputs. Its
    // port register decides the ports: 0 gives 8 and 4 gives 4.
    const TypeCase cases[] = {
        {"DVB-S2 CI", {1, 0, 4, 0}, nullptr, 2, 4, 0, 17, 2, "JN-DVBS2CI-00", 0},
        {"DVB-S2 CI 01", {1, 0, 4, 0}, "JN-DVBS2CI-01", 2, 4, 60, 23, 2, "JN-DVBS2CI-01", 1},
        {"FTA 8 ports", {2, 0, 0, 0}, nullptr, 8, 8, 8, 18, 2, "JN-DVBS2FTA-00A", 0},
        {"FTA 01 8 ports", {2, 0, 0, 0}, "JN-DVBS2FTA-01", 8, 8, 64, 21, 2, "JN-DVBS2FTA-01A", 1},
        {"FTA 01 4 ports", {2, 0, 4, 0}, "JN-DVBS2FTA-01", 4, 4, 64, 21, 2, "JN-DVBS2FTA-01", 1},
        {"8VSB", {4, 0, 4, 0}, nullptr, 4, 4, 4, 19, 2, "", 0},
        {"CAM", {1, 1, 4, 0}, nullptr, 1, 2, 2, 20, 4, nullptr, 0},
        {"ABS-S", {6, 0, 4, 0}, nullptr, 2, 2, 60, 24, 2, "JN-ABSCI-00", 1},
        {"DVB-T2", {3, 0, 4, 0}, nullptr, 1, 4, 0, 17, 2, "JN-DVBT2CI-00", 0},
    };
    for (const TypeCase &c : cases) {
        SCOPED_TRACE(c.what);
        Resource_Reset();
        // The previous row's name would otherwise carry over and turn a plain card into its 01
        // variant.
        fs::remove(Path_Resolve(RESOURCE_PACKAGE_FILE));
        if (c.boardNameFile != nullptr) {
            WriteFile(RESOURCE_PACKAGE_FILE, std::string("{\"BoardName\": \"") + c.boardNameFile + "\"}");
        }
        // Detection has to come before Resource_Init, which fills the record according to the
        // detected type.
        Use(c.board);
        ASSERT_EQ(Resource_Init(kOwnSlot), 0u);
        const Resource_st *r = Resource_getSelfHandle();
        // The card's own record is no separate copy: both accessors must return the same entry of
        // the table.
        ASSERT_EQ(r, Resource_GetHandle(kOwnSlot));
        EXPECT_EQ(r->u8SlotID, kOwnSlot);
        EXPECT_EQ(r->u8PortNum, c.ports);
        EXPECT_EQ(r->u16InputChannelNum, c.inputs);
        EXPECT_EQ(r->u16OutputChannelNum, c.outputs);
        EXPECT_EQ(r->u8BoardType, c.boardType);
        EXPECT_EQ(r->u8BoardClass, c.boardClass);
        const u32 type = Tuner_GetTunerType();
        if (c.descriptor == nullptr || c.descriptor[0] != '\0') {  // "": by hardware version, below
            EXPECT_EQ(Descriptor(kOwnSlot), c.descriptor != nullptr ? c.descriptor : boardName[type]);
        }
        EXPECT_EQ(g_isSupport6261, c.support6261);
        // The fixed bytes every card sets.
        EXPECT_EQ(r->u32Reserved604, 200u);
        EXPECT_EQ(r->u8UpgradeLevel, 2);
        EXPECT_EQ(r->u8PidRoutingSupport, 1);
        EXPECT_EQ(r->u8EITEnable, 1);
        EXPECT_EQ(r->u32LogicVersion, FPGA_GetLogicVersion());
    }
    // The profile's logic version 4660 is 0x1234, and it appears in the upper 16 bits of the
    // logged word. At least one line is asked for because the loop runs Resource_Init for several
    // rows without clearing the log.
    EXPECT_GE(Count("INFO", "SYS", "Resource_Init:u8slot[3],LogicVer[12340000]"), 1);
}

// The 8VSB model name depends on the version straps: versions from 2 upwards are "JN-8VSB-01",
// version 1 is "JN-8VSB-00".
TEST_F(ResourceTest, EightVsbModelByHardwareVersion)
{
    for (u32 version : {1u, 2u, 5u}) {
        Resource_Reset();
        Use(Board{4, 0, 4, 0});
        // The straps are set after Use, which resets the simulated pins, and before Resource_Init,
        // which reads them. The shift binds tighter than the mask, so version 5 puts 1, 0 and 1 on
        // bits 0, 1 and 2.
        SimGpio_SetExternal(PIN_HWVER_BIT0, version & 1);
        SimGpio_SetExternal(PIN_HWVER_BIT1, version >> 1 & 1);
        SimGpio_SetExternal(PIN_HWVER_BIT2, version >> 2 & 1);
        ASSERT_EQ(Resource_Init(kOwnSlot), 0u);
        EXPECT_EQ(Resource_GetHandle(kOwnSlot)->u32HWVersion, version);
        EXPECT_EQ(Descriptor(kOwnSlot), version >= 2 ? "JN-8VSB-01" : "JN-8VSB-00") << version;
    }
}

// The MAC is set ahead of Resource_Init, so filling in the own record must not wipe the address
// already in it.
TEST_F(ResourceTest, InitKeepsTheMacSetBefore)
{
    const u8 mac[6] = {0x00, 0x0A, 0x35, 0xFF, 0xFF, 0x03};
    Resource_SetSelfMac(mac);
    ASSERT_EQ(Resource_Init(kOwnSlot), 0u);
    u8 got[6] = {};
    EXPECT_EQ(Resource_getMACAddress(kOwnSlot, got), 0u);
    EXPECT_EQ(std::memcmp(got, mac, 6), 0);
    // The log shows the six bytes as twelve capital hex digits without separators.
    EXPECT_EQ(Count("INFO", "SYS", "u8Slot[3],MacAddr[000A35FFFF03]"), 1);
}

// Follows IP_setMac from its source to its targets. It takes the MAC from the EEPROM, or a
// fallback when the EEPROM is missing or erased, and puts it on the interface, into two FPGA
// registers and into the own record.
TEST_F(ResourceTest, MacAddressAtStartUp)
{
    const u8 prefix[3] = {0x02, 0x4F, 0x4D};
    // The fallback starts with these three bytes, goes on with FF FF and ends in 03 for this card
    // in slot 3: 02:4F:4D:FF:FF:03.
    BMN_SetMacPrefix(prefix);
    struct PhyKind {
        // A destructor does the restoring, so the PHY kind is put back even when a failing ASSERT
        // leaves the test early.
        ~PhyKind() { Phy_GetPhyParams()->chipKind = PHY_KIND_NONE; }
    } restore;
    Phy_GetPhyParams()->chipKind = PHY_KIND_YT8521;  // no link wait
    // The lines about waiting for the link are logged at DEBUG, and the counts of them below need
    // that level switched on.
    log_SetLevel("DEBUG", 1);
    struct Case {
        const char *what;
        const char *stored;  // the EEPROM's last six bytes; nullptr: no EEPROM
        bool fallback;
        const char *shown;
        // The MAC in two halves of three bytes, the first byte highest: 00:11:22:33:44:55 becomes
        // 0x001122 in register 265 and 0x334455 in register 266.
        u32 fpga265, fpga266;
        const char *recorded;
    };
    const Case cases[] = {
        {"no EEPROM", nullptr, true, "02:4f:4d:ff:ff:03", 0x024F4D, 0xFFFF03, "MacAddr[024F4DFFFF03]"},
        {"the board's own", "\x00\x11\x22\x33\x44\x55", false, "00:11:22:33:44:55", 0x001122, 0x334455,
         "MacAddr[001122334455]"},
        {"erased", "\xFF\xFF\xFF\xFF\xFF\xFF", true, "02:4f:4d:ff:ff:03", 0x024F4D, 0xFFFF03,
         "MacAddr[024F4DFFFF03]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string eeprom = Path_Resolve(EEPROM_FILE_PATH);
        // Removed for each row, so that a row without an EEPROM does not find the image of the one
        // before.
        fs::remove(eeprom);
        if (c.stored != nullptr) {
            fs::create_directories(fs::path(eeprom).parent_path());
            // Filled with FF like an erased chip, so in the "erased" row the MAC bytes look no
            // different from the rest.
            std::string image(EEPROM_SIZE, '\xFF');
            // The length 6 is given explicitly because a MAC may contain zero bytes: the second
            // row starts with one, and a C string would end there.
            image.replace(NETIF_EEPROM_MAC_OFFSET, 6, c.stored, 6);
            std::ofstream(eeprom, std::ios::binary) << image;
        }
        Clear();
        // The journal grows through the whole test, so the commands of this row are found by their
        // position after the earlier ones.
        const size_t before = testcommon::ReadArgvs(Cmd_SimJournalPath()).size();
        IP_setMac();
        const auto cmds = testcommon::ReadArgvs(Cmd_SimJournalPath());
        // An ASSERT, because the lines below index three entries past the old end.
        ASSERT_EQ(cmds.size(), before + 3);
        using Argv = std::vector<std::string>;
        // The order matters: the interface is taken down, given its hardware address and brought
        // up again.
        EXPECT_EQ(cmds[before], (Argv{"ifconfig", "eth0", "down"}));
        EXPECT_EQ(cmds[before + 1], (Argv{"ifconfig", "eth0", "hw", "ether", c.shown}));
        EXPECT_EQ(cmds[before + 2], (Argv{"ifconfig", "eth0", "up"}));
        EXPECT_EQ(SimFpga_Peek(265), c.fpga265);
        EXPECT_EQ(SimFpga_Peek(266), c.fpga266);
        EXPECT_EQ(Count("INFO", "SYS", c.recorded), 1);
        // The fallback is announced in the log, and a usable address of the board must not trigger
        // that line.
        EXPECT_EQ(Count("INFO", "SYS", "using the fallback 02:4F:4D:FF:FF:03"), c.fallback ? 1 : 0);
        EXPECT_EQ(Count("DEBUG", "SYS", "need to phy_link"), 0);
    }
    // Another PHY waits for the link first.
    Phy_GetPhyParams()->chipKind = PHY_KIND_NONE;
    // The link is up beforehand, so the wait that this PHY kind brings can end.
    ASSERT_EQ(SimSysfs_SetLinkUp(true), 0u);
    Clear();
    IP_setMac();
    EXPECT_EQ(Count("DEBUG", "SYS", "netcard eth0 is up"), 1);
    EXPECT_EQ(Count("DEBUG", "SYS", "phy is not PhyYT8521,need to phy_link"), 1);
    u8 got[6] = {};
    ASSERT_EQ(Resource_getMACAddress(kOwnSlot, got), 0u);
    // The erased EEPROM of the last row is still in place, so the address is the fallback once
    // more.
    EXPECT_EQ(std::vector<u8>(got, got + 6), (std::vector<u8>{0x02, 0x4F, 0x4D, 0xFF, 0xFF, 0x03}));
}

// The installed file gives the soft version, the package file the build version. Three parts are
// packed one byte each: 2, 3 and 4 make 0x020304, and 1 with no middle part and 9 makes 0x010009.
// A part outside a byte, such as 256 or -1, gives the default version, while an object without any
// part gives 0.
TEST_F(ResourceTest, VersionFiles)
{
    struct {
        const char *what;
        const char *package;    // nullptr: no file
        const char *installed;  // nullptr: no file
        u32 softVersion;
        u32 buildVersion;
        // Tag of the installed file, with the build tag after it from the package. A tag that is
        // no string, like the 7 below, reads as empty.
        const char *tag;
        const char *buildTag;
    } cases[] = {
        {"both missing", nullptr, nullptr, RESOURCE_SOFT_VERSION_DEFAULT, RESOURCE_SOFT_VERSION_DEFAULT, "", ""},
        {"installed copied from the package",
         R"({"BigVerNum": 2, "MidVerNum": 3, "MinVerNum": 4, "Tag": "rel"})", nullptr, 0x020304, 0x020304, "rel",
         "rel"},
        {"installed differs", R"({"BigVerNum": 2, "MidVerNum": 3, "MinVerNum": 4, "Tag": "new"})",
         R"({"BigVerNum": 1, "MinVerNum": 9, "Tag": "old"})", 0x010009, 0x020304, "old", "new"},
        {"not JSON", "BigVerNum=1", "{broken", RESOURCE_SOFT_VERSION_DEFAULT, RESOURCE_SOFT_VERSION_DEFAULT, "", ""},
        {"part out of range", R"({"BigVerNum": 256, "Tag": 7})", R"({"MidVerNum": -1})",
         RESOURCE_SOFT_VERSION_DEFAULT, RESOURCE_SOFT_VERSION_DEFAULT, "", ""},
        {"long tag cut to 19", R"({"Tag": "0123456789abcdefghijKLMN"})", nullptr, 0, 0, "0123456789abcdefghi",
         "0123456789abcdefghi"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The table and both files are cleared, because Resource_Init makes the installed file
        // from the package when it is missing, and a leftover copy would decide the next row.
        Resource_Reset();
        fs::remove(Path_Resolve(RESOURCE_PACKAGE_FILE));
        fs::remove(Path_Resolve(RESOURCE_VERSION_FILE));
        if (c.package != nullptr) WriteFile(RESOURCE_PACKAGE_FILE, c.package);
        if (c.installed != nullptr) WriteFile(RESOURCE_VERSION_FILE, c.installed);
        ASSERT_EQ(Resource_Init(kOwnSlot), 0u);
        const Resource_st *r = Resource_GetHandle(kOwnSlot);
        EXPECT_EQ(r->u32SoftVersion, c.softVersion);
        EXPECT_EQ(r->u32SoftBuildVersion, c.buildVersion);
        EXPECT_STREQ(r->acSoftVersionTag, c.tag);
        EXPECT_STREQ(r->acSoftBuildVersionTag, c.buildTag);
        // The last byte has to remain a terminator, also for the tag that was cut to fit.
        EXPECT_EQ(r->acSoftVersionTag[RESOURCE_NAME_LEN - 1], '\0');
    }
    EXPECT_GE(Count("ERROR", "SYS", "app/upgrade.json failed"), 1);
    EXPECT_GE(Count("ERROR", "SYS", "Error: The upgrade.json is empty"), 1);
    EXPECT_GE(Count("ERROR", "SYS", "Error: The upgradeVersion.json is empty"), 1);
    u32 v = 0;
    // A null target is refused with 0 and one log line.
    EXPECT_EQ(Resource_GetSoftVersion(nullptr), 0u);
    EXPECT_EQ(Count("ERROR", "SYS", "Error: param = NULL"), 1);
    // A file longer than the 1024 bytes read is cut and no longer JSON.
    WriteFile(RESOURCE_PACKAGE_FILE, "{\"BigVerNum\": 1, \"Pad\": \"" + std::string(2000, 'x') + "\"}");
    // 0 reports the failure: the cut at 1024 bytes falls inside the long "Pad" string, so the
    // object is not closed.
    EXPECT_EQ(Resource_GetSoftBuildVersion(&v), 0u);
}

// The tag readers print what they found, and nothing when they found none.
TEST_F(ResourceTest, VersionTagsPrintedOnlyWhenRead)
{
    struct {
        const char *what;
        const char *file;  // nullptr: no file
        const char *printed;
        u32 result;
    } cases[] = {
        {"tag read", R"({"Tag": "rel"})", "rel", 1},
        {"not JSON", "{broken", nullptr, 0},
        {"no file", nullptr, nullptr, 0},
    };
    // Runs a call and returns what it printed. The first flush keeps earlier buffered text out of
    // the capture, the second brings the call's own buffered output into it.
    auto stdoutOf = [](auto call) {
        std::fflush(stdout);
        ::testing::internal::CaptureStdout();
        call();
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(Path_Resolve(RESOURCE_PACKAGE_FILE));
        fs::remove(Path_Resolve(RESOURCE_VERSION_FILE));
        if (c.file != nullptr) WriteFile(RESOURCE_PACKAGE_FILE, c.file);
        char tag[RESOURCE_NAME_LEN] = {};
        // Neither 0 nor 1, so the comparison proves that the reader's result was assigned.
        u32 result = 9;
        std::string out = stdoutOf([&] { result = Resource_GetSoftBuildVersionTag(tag); });
        EXPECT_EQ(result, c.result);
        // Compared as a whole: the build tag reader may print this one line and nothing else.
        EXPECT_EQ(out, c.printed ? std::string("SoftBuildVersionTag = ") + c.printed + "\n" : std::string());
        std::memset(tag, 0, sizeof tag);
        result = 9;
        // No installed file is written here, yet the tag of the package is expected, as in the
        // VersionFiles row where the installed file is copied from the package.
        out = stdoutOf([&] { result = Resource_GetSoftVersionTag(tag); });
        EXPECT_EQ(result, c.result);
        // A search and not a full comparison, so other output around the tag line is allowed. The
        // line has to be there exactly when a tag was read.
        EXPECT_EQ(out.find("SoftVersionTag:") != std::string::npos, c.printed != nullptr) << out;
        if (c.printed != nullptr) {
            EXPECT_NE(out.find(std::string("SoftVersionTag:") + c.printed + "\n"), std::string::npos) << out;
        }
    }
}

// The result tells whether the file could be read as JSON, not whether it held a name: an object
// without BoardName still gives 1.
TEST_F(ResourceTest, SubboardName)
{
    char name[8];
    // The fill shows whether the buffer was written, as a terminator alone would replace the first
    // '#'.
    std::memset(name, '#', sizeof(name));
    EXPECT_EQ(Resource_GetSubboardName(name, sizeof(name)), 0u) << "no file";
    WriteFile(RESOURCE_PACKAGE_FILE, R"({"Tag": "x"})");
    EXPECT_EQ(Resource_GetSubboardName(name, sizeof(name)), 1u);
    EXPECT_EQ(name[0], '#') << "without BoardName the buffer stays";
    WriteFile(RESOURCE_PACKAGE_FILE, R"({"BoardName": "JN-DVBS2FTA-01"})");
    EXPECT_EQ(Resource_GetSubboardName(name, sizeof(name)), 1u);
    // Eight bytes hold seven characters and the terminator, so "JN-DVBS2FTA-01" ends after
    // "JN-DVBS".
    EXPECT_STREQ(name, "JN-DVBS") << "bounded by the size";
    EXPECT_EQ(Resource_GetSubboardName(nullptr, 8), 0u);
}

// Slots run from 0 to 16, with 16 the back board, so 17 is the first one refused. The handle is
// then null and the other accessors give 4.
TEST_F(ResourceTest, AccessorsRefuseSlotsAbove16)
{
    u8 buf[RESOURCE_NAME_LEN];
    EXPECT_EQ(Resource_GetHandle(17), nullptr);
    EXPECT_NE(Resource_GetHandle(16), nullptr);
    EXPECT_EQ(Resource_getBoardType(17), 4u);
    EXPECT_EQ(Resource_getBoardIPAddress(200), 4u);
    EXPECT_EQ(Resource_getBoardPortNum(17), 4u);
    EXPECT_EQ(Resource_getOutputChannelNum(17), 4u);
    EXPECT_EQ(Resource_getOutputChannelStatus(17, 0), 4u);
    EXPECT_EQ(Resource_getMACAddress(17, buf), 4u);
    EXPECT_EQ(Resource_getBoardDescriptor(17, buf), 4u);
    // A valid slot with a null buffer gets the same refusal.
    EXPECT_EQ(Resource_getBoardDescriptor(1, nullptr), 4u);
    EXPECT_EQ(Resource_IsOutputBoard(17), 4u);
}

// The back board may send a record for this card's slot, but it is taken only if its MAC is the
// card's own. Otherwise the record is dropped whole and both addresses are logged.
TEST_F(ResourceTest, ForeignMacForOwnSlotIsRefused)
{
    ASSERT_EQ(Resource_Init(kOwnSlot), 0u);
    const u8 mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x03};
    Resource_SetSelfMac(mac);
    Resource_setSelfIpAddr(0x7F00000E);
    Clear();
    // Differs from the own MAC in its last byte alone, 99 against 03, and also carries another IP
    // address that must not get in.
    Resource_st bad = Record(kOwnSlot, 0x7F000063, 0x99);
    Deliver(RESOURCE_BACKBOARD_SLOT, bad);
    EXPECT_EQ(Count("ERROR", "TSP", "The MAC does not match itself and does not update resources"), 1);
    EXPECT_EQ(Count("INFO", "SYS", "Self-MAC 00:11:22:33:44:03"), 1);
    EXPECT_EQ(Count("INFO", "SYS", "Recv-MAC 00:11:22:33:44:99"), 1);
    EXPECT_EQ(Resource_getBoardIPAddress(kOwnSlot), 0x7F00000Eu);
    // Still the 17 that Resource_Init stored, not the type of the refused record.
    EXPECT_EQ(Resource_getBoardType(kOwnSlot), 17u);
}

// Any of the six MAC bytes changed, with the address kept, reaches the input
// look-up table, for a card's slot and for the back board's slot 16 alike.
TEST_F(ResourceTest, AChangedMacAloneReachesTheLookUpTable)
{
    ASSERT_EQ(Resource_Init(kOwnSlot), 0u);
    using Mac = std::array<u8, 6>;
    const struct {
        u8 slot;
        u32 ip;
        Mac mac;
        bool asked;
    } steps[] = {
        {5, 0x7F000010, {0x00, 0x11, 0x22, 0x33, 0x44, 0x05}, true},   // first record
        {5, 0x7F000010, {0x00, 0x11, 0x22, 0x33, 0x44, 0x05}, false},  // unchanged
        {5, 0x7F000010, {0x00, 0x11, 0x22, 0x33, 0x44, 0x06}, true},   // last byte
        {5, 0x7F000010, {0x02, 0x11, 0x22, 0x33, 0x44, 0x06}, true},   // first byte
        {5, 0x7F000010, {0x02, 0x11, 0x22, 0x3A, 0x44, 0x06}, true},   // a middle byte
        {5, 0x7F000011, {0x02, 0x11, 0x22, 0x3A, 0x44, 0x06}, true},   // the address only
        {5, 0x7F000011, {0x02, 0x11, 0x22, 0x3A, 0x44, 0x06}, false},
        {16, 0x7F00000A, {0x00, 0x11, 0x22, 0x33, 0x44, 0x10}, true},
        {16, 0x7F00000A, {0x00, 0x11, 0x22, 0x33, 0x44, 0x10}, false},
        {16, 0x7F00000A, {0x00, 0x11, 0x22, 0x33, 0x44, 0x11}, true},
    };
    // The table is not reset between steps, so a step is measured against the last record stored
    // for its slot; the order of the rows is part of the test.
    for (size_t i = 0; i < std::size(steps); ++i) {
        const auto &st = steps[i];
        SCOPED_TRACE(i);
        Resource_st r = Record(st.slot, st.ip, st.mac[5]);
        // Record sets the first five bytes to fixed values, so the full MAC of the step is copied
        // over them.
        std::memcpy(r.au8MacAddr, st.mac.data(), 6);
        // Emptied before each delivery, so that what is found afterwards belongs to this step.
        g_asked.lutUpdates.clear();
        Deliver(RESOURCE_BACKBOARD_SLOT, r);
        if (st.asked) {
            using Update = std::tuple<u8, u32, std::vector<u8>>;
            const std::vector<Update> one = {{st.slot, st.ip, std::vector<u8>(st.mac.begin(), st.mac.end())}};
            // Exactly one update, carrying the new address and the complete new MAC.
            EXPECT_EQ(g_asked.lutUpdates, one);
        } else {
            EXPECT_TRUE(g_asked.lutUpdates.empty());
        }
        // The record is stored whether or not the look-up table was asked.
        EXPECT_EQ(Resource_getBoardIPAddress(st.slot), st.ip);
    }
}

// Shows who may describe which slot. The back board may send a record for another card, while a
// card may send one for its own slot alone.
TEST_F(ResourceTest, RecordsOfOtherSlots)
{
    ASSERT_EQ(Resource_Init(kOwnSlot), 0u);
    // New addresses reach the input look-up table; the same ones do not.
    Deliver(RESOURCE_BACKBOARD_SLOT, Record(5, 0x7F000010, 0x05, 22));
    EXPECT_EQ(Resource_getBoardIPAddress(5), 0x7F000010u);
    EXPECT_EQ(Resource_getBoardType(5), 22u);
    using Update = std::tuple<u8, u32, std::vector<u8>>;
    const std::vector<Update> first = {{5, 0x7F000010, {0x00, 0x11, 0x22, 0x33, 0x44, 0x05}}};
    EXPECT_EQ(g_asked.lutUpdates, first);
    Resource_st again = Record(5, 0x7F000010, 0x05, 22);
    // A change outside address and MAC has to be stored without a new request to the look-up
    // table.
    again.u16OutputChannelNum = 7;
    Deliver(RESOURCE_BACKBOARD_SLOT, again);
    EXPECT_EQ(g_asked.lutUpdates, first) << "same address and MAC: the table is not asked again";
    EXPECT_EQ(Resource_getOutputChannelNum(5), 7u);

    // A target above 16 and a card describing another slot change nothing.
    Deliver(RESOURCE_BACKBOARD_SLOT, Record(17, 1, 1));
    // Card 5 speaks for the back board's slot here and for slot 7 in the next line; both records
    // must leave their targets at address 0.
    Deliver(5, Record(16, 0x7F000063, 0x05));
    Deliver(5, Record(7, 0x7F000063, 0x07));
    EXPECT_EQ(Resource_getBoardIPAddress(16), 0u);
    EXPECT_EQ(Resource_getBoardIPAddress(7), 0u);
    EXPECT_EQ(Count("ERROR", "SYS", "record for slot 16 from slot 5 refused"), 1);
    // A card's own record from that card is stored.
    Deliver(5, Record(5, 0x7F000011, 0x05, 22));
    EXPECT_EQ(Resource_getBoardIPAddress(5), 0x7F000011u);
    // Two updates in total: the refused records in between added none.
    const std::vector<Update> all = {{5, 0x7F000010, {0x00, 0x11, 0x22, 0x33, 0x44, 0x05}},
                                     {5, 0x7F000011, {0x00, 0x11, 0x22, 0x33, 0x44, 0x05}}};
    EXPECT_EQ(g_asked.lutUpdates, all);
    // Nothing is checked afterwards; the call just has to return when it gets no record.
    Resource_setSlotResource(16, nullptr);
}

// A record for slot 16 carries settings for the whole chassis. Its delivery switches the network
// services, writes the VLAN and trap registers, sets the error language and marks the settings as
// applied.
TEST_F(ResourceTest, BackBoardRecordAppliesChassisSettings)
{
    ASSERT_EQ(Resource_Init(kOwnSlot), 0u);
    Resource_st bb = Record(16, 0x7F00000A, 0x10);
    bb.u8ConnectServiceClosed = 1;
    bb.u8OutputVlanTag = 1;
    bb.u32TrapIPAddr0 = 0x7F000001;
    bb.u32TrapIPAddr1 = 0x7F000002;
    bb.u8ErrorCodeLanguage = 1;
    // Marks the place in the register journal, so that the writes of Resource_Init and of the card
    // set-up stay out of the comparison.
    const u64 mark = SimFpga_JournalMark();
    EXPECT_EQ(Resource_IsBackBoardSettingApplied(), 0);
    Deliver(RESOURCE_BACKBOARD_SLOT, bb);
    EXPECT_EQ(Resource_IsBackBoardSettingApplied(), 1);
    EXPECT_EQ(g_enLanguage.load(), 1u);
    EXPECT_EQ(Resource_getBoardIPAddress(16), 0x7F00000Au);
    EXPECT_EQ(Count("INFO", "SOCKET", "BB set to close telnet/SSH/FTP Server"), 1);

    // The first four writes are the enable value and the tags. Then come four groups: 355 counts
    // from 0 to 3, 356 gets the first trap address, a tag, the second trap address and a tag, and
    // 353 goes 0, 1, 0 after each value. The comparison includes the order.
    const std::vector<SimFpgaWrite_st> expected = {
        {352, 63}, {359, 0x81000001}, {360, 0x81000001}, {361, 0x81000002},
        {355, 0}, {356, 0x7F000001}, {353, 0}, {353, 1}, {353, 0},
        {355, 1}, {356, 0x81000001}, {353, 0}, {353, 1}, {353, 0},
        {355, 2}, {356, 0x7F000002}, {353, 0}, {353, 1}, {353, 0},
        {355, 3}, {356, 0x81000001}, {353, 0}, {353, 1}, {353, 0},
    };
    EXPECT_EQ(SimFpga_WritesSince(mark), expected);

    // The same record with one byte changed opens the services again.
    bb.u8ConnectServiceClosed = 0;
    Deliver(RESOURCE_BACKBOARD_SLOT, bb);
    EXPECT_EQ(Count("INFO", "SOCKET", "BB set to open telnet/SSH/FTP Server"), 1);
    // Holds the commands of both deliveries; the first stop belongs to closing and has to come
    // before the first start.
    const std::string journal = Journal();
    const size_t stop = journal.find(R"(["/etc/init.d/inetd.busybox","stop"])");
    const size_t stopSsh = journal.find(R"(["/etc/init.d/dropbear","stop"])");
    const size_t start = journal.find(R"(["/etc/init.d/inetd.busybox","start"])");
    ASSERT_NE(stop, std::string::npos) << journal;
    ASSERT_NE(stopSsh, std::string::npos) << journal;
    ASSERT_NE(start, std::string::npos) << journal;
    EXPECT_LT(stop, start);
}

// Byte 626 turns the VLAN tags on only at 1; a missing record changes nothing.
TEST_F(ResourceTest, VlanTagsOnlyAtOneAndNoRecordWritesNothing)
{
    // Just the enable register 352 follows the flag, 63 for 1 and 0 for the other values. The
    // three tag registers are written in either case.
    for (const auto &[flag, enable] : {std::pair<u8, u32>{0, 0}, {1, 63}, {2, 0}, {255, 0}}) {
        Resource_st bb{};
        bb.u8OutputVlanTag = flag;
        const u64 mark = SimFpga_JournalMark();
        Resource_SetOutputVlanTagId(&bb);
        EXPECT_EQ(SimFpga_WritesSince(mark),
                  (std::vector<SimFpgaWrite_st>{{352, enable}, {359, 0x81000001}, {360, 0x81000001}, {361, 0x81000002}}))
            << static_cast<int>(flag);
    }
    // A fresh mark, since the loop above has written registers.
    const u64 mark = SimFpga_JournalMark();
    Resource_SetOutputVlanTagId(nullptr);
    Resource_SetSnmpIpVlanTag(nullptr);
    Resource_SetConnectService(nullptr);
    EXPECT_TRUE(SimFpga_WritesSince(mark).empty());
    // No service script was started or stopped for the missing record.
    EXPECT_EQ(Journal().find("/etc/init.d/"), std::string::npos);
}

// Follows the table from having no EIT board to finding one. A slot counts as the EIT board when
// its record has both the type and the enable byte, and from then on incoming records cause the
// stream numbers to be sent to it.
TEST_F(ResourceTest, EitBoardFromTheBackBoard)
{
    ASSERT_EQ(Resource_Init(kOwnSlot), 0u);
    auto counts = [] { return Calls("SendInputTSNum2EITBoard"); };
    Deliver(RESOURCE_BACKBOARD_SLOT, Record(4, 0x7F00000F, 0x04));
    Deliver(RESOURCE_BACKBOARD_SLOT, Record(6, 0x7F000011, 0x06));
    // One line for each of the two records that arrived while no EIT board was known.
    EXPECT_EQ(Count("ERROR", "SYS", "EIT board is not exist"), 2);
    EXPECT_EQ(counts(), 0);
    EXPECT_EQ(Calls("SetInputLUT"), 0);
    EXPECT_EQ(Resource_GetEITBoardSlot(), RESOURCE_NO_EIT_SLOT);

    // A board of type 0x41 without its enable byte is no EIT board.
    Deliver(RESOURCE_BACKBOARD_SLOT, Record(8, 0x7F000013, 0x08, RESOURCE_BOARD_TYPE_EIT));
    // The slot stays unset, as Record leaves the enable byte at 0.
    EXPECT_EQ(Resource_GetEITBoardSlot(), RESOURCE_NO_EIT_SLOT);
    Clear();
    Resource_st eit = Record(9, 0x7F000014, 0x09, RESOURCE_BOARD_TYPE_EIT);
    eit.u8EITEnable = 1;
    Deliver(RESOURCE_BACKBOARD_SLOT, eit);
    EXPECT_EQ(Resource_GetEITBoardSlot(), 9u);
    // Finding the EIT board has the input look-up table written anew and the stream numbers sent
    // once.
    EXPECT_EQ(Calls("SetInputLUT"), 1);
    EXPECT_EQ(counts(), 1);
    // Not a CAM card: no EIT information, no CAM mux.
    EXPECT_EQ(Calls("SendEITInfo"), 0);
    EXPECT_EQ(Calls("MuxProcessCAM"), 0);
    Clear();
    // A record of an ordinary card, with the EIT board already known: the stream numbers go out a
    // second time, the look-up table is left as it is.
    Deliver(RESOURCE_BACKBOARD_SLOT, Record(10, 0x7F000015, 0x0A));
    EXPECT_EQ(Calls("SetInputLUT"), 1) << "rewritten once only";
    EXPECT_EQ(counts(), 2);
    EXPECT_EQ(Count("ERROR", "SYS", "EIT board is not exist"), 0);
}

// Resource_Refresh empties the records of slots whose bit is missing from the plug mask. This
// card's slot and the back board's slot 16 are kept whatever the mask says.
TEST_F(ResourceTest, PlugMaskClearsUnpluggedSlotsButNotThisCard)
{
    ASSERT_EQ(Resource_Init(kOwnSlot), 0u);
    Deliver(RESOURCE_BACKBOARD_SLOT, Record(0, 0x7F00000B, 0x00));
    Deliver(RESOURCE_BACKBOARD_SLOT, Record(2, 0x7F00000D, 0x02));
    Deliver(RESOURCE_BACKBOARD_SLOT, Record(16, 0x7F00000A, 0x10));
    Clear();
    // Bit n stands for slot n, so bit 0 keeps slot 0, and slot 3 has to survive although its bit
    // is clear.
    Status_SetSubBoardPlugStatus(0x0001);  // slot 0 only: neither slot 2 nor this card
    Resource_Refresh();
    EXPECT_EQ(Resource_getBoardIPAddress(0), 0x7F00000Bu);
    EXPECT_EQ(Resource_getBoardIPAddress(2), 0u);
    EXPECT_EQ(Resource_getBoardType(2), 0u);
    EXPECT_EQ(Resource_getBoardType(kOwnSlot), 17u) << "own record erased";
    EXPECT_EQ(Resource_getBoardIPAddress(16), 0x7F00000Au);
    EXPECT_EQ(Count("INFO", "SYS", "Refresh slot2 resource"), 1);
    EXPECT_EQ(Count("INFO", "SYS", "Refresh slot3 resource"), 0);
    // Slots 0 to 15 less the plugged slot 0 and this card's slot 3 leave 14 cleared slots, with
    // two ruler lines logged for each.
    EXPECT_EQ(Count("INFO", "SYS", "========================="), 2 * 14);
}

// The answer depends on the asking card as well as on the record: another CAM card is an output
// card for a CI card, but not for a CAM card.
TEST_F(ResourceTest, OutputBoards)
{
    ASSERT_EQ(Resource_Init(kOwnSlot), 0u);
    Resource_st out = Record(5, 1, 5, 30);
    out.u8BoardClass = 3;
    Deliver(RESOURCE_BACKBOARD_SLOT, out);
    Resource_st cam = Record(6, 2, 6, RESOURCE_BOARD_TYPE_CAM);
    cam.u8BoardClass = 4;
    Deliver(RESOURCE_BACKBOARD_SLOT, cam);
    EXPECT_EQ(Resource_IsOutputBoard(5), 1u);
    EXPECT_EQ(Resource_IsOutputBoard(6), 1u);
    // The plain CI card is type 17 with no output channels.
    EXPECT_EQ(Resource_IsOutputBoard(kOwnSlot), 0u);

    // On a CAM card another CAM card is no output card.
    Resource_Reset();
    Use(Board{1, 1, 4, 0});
    ASSERT_EQ(Resource_Init(kOwnSlot), 0u);
    // Delivered again, because Resource_Reset emptied the table.
    Deliver(RESOURCE_BACKBOARD_SLOT, out);
    Deliver(RESOURCE_BACKBOARD_SLOT, cam);
    EXPECT_EQ(Resource_IsOutputBoard(5), 1u);
    EXPECT_EQ(Resource_IsOutputBoard(6), 0u);

    // The CI 01 variant counts itself as an output card.
    Resource_Reset();
    // The name has to be on disk before Resource_Init, which picks the 01 variant from it.
    WriteFile(RESOURCE_PACKAGE_FILE, R"({"BoardName": "JN-DVBS2CI-01"})");
    Use(Board{1, 0, 4, 0});
    ASSERT_EQ(Resource_Init(kOwnSlot), 0u);
    EXPECT_EQ(Resource_IsOutputBoard(kOwnSlot), 1u);
}

// The edition is one word in a file. A line end after it is accepted, but a longer word that
// merely starts the same is not, and a missing or empty file means no edition.
TEST_F(ResourceTest, EditionAndSiMode)
{
    const struct {
        const char *file;  // nullptr: none
        u32 zelvoran;
        u32 brevano;
    } cases[] = {{nullptr, 0, 0}, {"zelvoran\n", 1, 0}, {"brevano", 0, 1}, {"zelvoranx", 0, 0}, {"", 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file != nullptr ? c.file : "none");
        fs::remove(Path_Resolve(RESOURCE_EDITION_FILE));
        if (c.file != nullptr) WriteFile(RESOURCE_EDITION_FILE, c.file);
        // Run again without a table reset, so it must also take back the edition of the previous
        // row: after "zelvoran" comes "brevano" with the first flag at 0.
        ASSERT_EQ(Resource_Init(kOwnSlot), 0u);
        EXPECT_EQ(IsZelvoranCustom(), c.zelvoran);
        EXPECT_EQ(IsBrevanoCustom(), c.brevano);
    }
    EXPECT_EQ(Count("ERROR", "SYS", "unknown edition zelvoranx"), 1);

    EXPECT_EQ(Resource_GetSIMode(), 0u);
    Use(Board{4, 0, 4, 0});
    // Board value 4 is the 8VSB card, which has mode 1; the fixture's default card gave 0.
    EXPECT_EQ(Resource_GetSIMode(), 1u);
}

TEST_F(ResourceTest, TheJ83BCardsSiModeFollowsTheInstalledScanStandard)
{
    // Static, so that the lambda without captures in the last entry can read it while the test
    // changes it.
    static u8 standard = 0;
    // Static as well, because Resource_SetOps is given its address and the table must outlive that
    // use.
    static constexpr ResourceOps_st OPS = {
        [](u8, u32, const u8 *) -> u32 { return 0; },
        []() -> u32 { return 0; },
        [] {},
        []() -> u32 { return 0; },
        []() -> u32 { return 0; },
        [](u8, u32) -> u32 { return 0; },
        [] {},
        []() -> u32 { return 0; },
        []() -> u8 { return standard; },
    };
    Use(Board{5, 0, 4, 0});
    // The mode follows the installed standard for this card type, so the detection is confirmed
    // first.
    ASSERT_EQ(Tuner_GetTunerType(), TUNER_TYPE_ANNEXB);
    Resource_SetOps(&OPS);
    // First 1, then 0 through the same table: the standard has to be asked again on each call, not
    // remembered from the first.
    for (u8 s : {u8{1}, u8{0}}) {
        standard = s;
        EXPECT_EQ(Resource_GetSIMode(), u32{s});
    }
    Resource_SetOps(nullptr);
    EXPECT_EQ(Resource_GetSIMode(), 0u) << "none installed: DVB SI";
}

// The descriptor written by Resource_Init can be refined later, once the chips are known. These
// calls change the name in the own record and depend on the card type.
TEST_F(ResourceTest, BoardDescriptorByChips)
{
    Use(Board{0, 0, 4, 1});  // DTMB chosen and supported needs a select file; DVB-C here
    ASSERT_EQ(Resource_Init(kOwnSlot), 0u);
    ASSERT_EQ(Tuner_GetTunerType(), TUNER_TYPE_DVBC);
    // On a DVB-C card the argument picks the ending: 0 gives "-00" and 1 gives "-02".
    Resource_UpdateBoardDescriptorForR850(0);
    EXPECT_EQ(Descriptor(kOwnSlot), "JN-DVBC-00");
    Resource_UpdateBoardDescriptorForR850(1);
    EXPECT_EQ(Descriptor(kOwnSlot), "JN-DVBC-02");

    Use(Board{3, 0, 4, 0});
    ASSERT_EQ(Resource_Init(kOwnSlot), 0u);
    // With chip 0 the name is the one Resource_Init gave. With chip 1 the mode chooses: 2, 3 and 4
    // have names of their own, and mode 0 falls back to "JN-DVBT2CI-01".
    const struct {
        u32 chip, mode;
        const char *name;
    } cases[] = {{0, 2, "JN-DVBT2CI-00"}, {1, 2, "JN-DVBC-01"}, {1, 3, "JN-ISDBT-01"},
                 {1, 4, "JN-DVBC-00"},    {1, 0, "JN-DVBT2CI-01"}};
    for (const auto &c : cases) {
        // The calls overwrite one another in the same record, so a shorter name must also end
        // properly after a longer one.
        Resource_UpdateBoardDescriptorForAvl67X2(c.chip, c.mode);
        EXPECT_EQ(Descriptor(kOwnSlot), c.name) << c.chip << " " << c.mode;
    }
}

TEST_F(ResourceTest, PrintLogsTheRecord)
{
    ASSERT_EQ(Resource_Init(kOwnSlot), 0u);
    // The address is a number with its first part in the highest byte: 0xC0 is printed as 192 and
    // the final 0x0A as 10.
    Resource_setSelfIpAddr(0xC0A8010A);
    Clear();
    Resource_Print(kOwnSlot);
    // Slot and board type are printed in hex, so the CI card's type 17 appears as 0x11; the counts
    // are decimal.
    for (const char *line : {"##resource##", "u8SlotID 0x3", "BoardType 0x11", "IP 192.168.1.10",
                             "u8BoardDescriptor  JN-DVBS2CI-00", "u8PortNum 2", "u16InputChannelNum 4",
                             "u16OutputChannelNum 0", "u8EITEnable 1"}) {
        EXPECT_EQ(Count("INFO", "SYS", line), 1) << line;
    }
}

// The back board is asked before anything is torn down. If it refuses, its code is returned, and
// neither the clean-up nor the reboot may run.
TEST_F(ResourceTest, RebootWithoutTheBackBoardDoesNotReboot)
{
    ASSERT_EQ(Resource_Init(kOwnSlot), 0u);
    g_asked.sendCmdReply = 3;  // the back board does not answer
    EXPECT_EQ(Board_RebootSubBoard(), 3u);
    EXPECT_EQ(Count("INFO", "SYS", "********Reboot******"), 1);
    EXPECT_EQ(Count("ERROR", "TSP", "IPComm_SendCmd2Slot error,enErrCode[3]"), 1);
    // The question goes to slot 16, the back board, and is put once without a retry.
    const std::vector<std::pair<u8, u32>> asked = {{16, 3842}};
    EXPECT_EQ(g_asked.slotCommands, asked);
    // The journal is flushed to disk first, so the order of "sync" and question holds on the
    // refused path too.
    EXPECT_TRUE(g_asked.syncedBeforeAsking);
    EXPECT_EQ(Calls("RecycleBeforeReboot"), 0);
    EXPECT_EQ(Calls("RebootSubboard"), 0);
    EXPECT_EQ(Journal().find("\"reboot\""), std::string::npos);
    // Flushed before asking; refused: the data partition stays mounted.
    EXPECT_NE(Journal().find(R"(["sync"])"), std::string::npos);
    EXPECT_EQ(Journal().find("\"umount\""), std::string::npos);
}

TEST_F(ResourceTest, WithoutTheLayersAboveARecordChangesOnlyTheTableAndNoRebootIsTried)
{
    ASSERT_EQ(Resource_Init(kOwnSlot), 0u);
    // Removed after Resource_Init, so the card has its record but can reach nothing above the
    // table.
    Resource_SetOps(nullptr);
    log_SetLevel("DEBUG", 1);
    Clear();
    Resource_st eit = Record(9, 0x7F000014, 0x09, RESOURCE_BOARD_TYPE_EIT);
    eit.u8EITEnable = 1;
    Deliver(RESOURCE_BACKBOARD_SLOT, eit);
    EXPECT_EQ(Resource_GetEITBoardSlot(), 9u);
    EXPECT_EQ(Resource_getBoardIPAddress(9), 0x7F000014u);
    EXPECT_TRUE(g_asked.calls.empty());
    EXPECT_TRUE(g_asked.lutUpdates.empty());
    // Two requests find no table: the update for the new address and the rewrite that a newly
    // found EIT board causes. Sending the stream numbers then misses the EIT link once.
    EXPECT_EQ(Count("DEBUG", "SYS", "no input look-up table installed"), 2);
    EXPECT_EQ(Count("DEBUG", "SYS", "no EIT board link installed"), 1);

    Clear();
    // Without operations the question to the back board fails with 4, which ends the reboot just
    // as a refusal does.
    EXPECT_EQ(Board_RebootSubBoard(), 4u);
    EXPECT_EQ(Count("ERROR", "TSP", "IPComm_SendCmd2Slot error,enErrCode[4]"), 1);
    EXPECT_EQ(Journal().find("\"reboot\""), std::string::npos);
    EXPECT_EQ(Journal().find("\"umount\""), std::string::npos);
}

TEST_F(ResourceTest, RebootFlushesAsksThenUnmountsAndReboots)
{
    ASSERT_EQ(Resource_Init(kOwnSlot), 0u);
    EXPECT_EQ(Board_RebootSubBoard(), 0u);
    const std::vector<std::pair<u8, u32>> asked = {{16, 3842}};
    EXPECT_EQ(g_asked.slotCommands, asked);
    EXPECT_TRUE(g_asked.syncedBeforeAsking);
    // The link's clean-up (which unmounts), then the reboot itself.
    const std::vector<std::string> order = {"RecycleBeforeReboot", "RebootSubboard"};
    // The order is compared too: a clean-up after the reboot call would come too late.
    EXPECT_EQ(g_asked.calls, order);
    Clear();
    // Clears the calls of the first run and brings the replies back to 0, so that just the reboot
    // fails in the second.
    g_asked = Asked{};
    g_asked.rebootReply = 7;
    // The back board agreed this time, so the code comes from the last step and is handed to the
    // caller unchanged.
    EXPECT_EQ(Board_RebootSubBoard(), 7u);
    EXPECT_EQ(Count("ERROR", "TSP", "IPComm_RebootSubboard error,enErrCode[7]"), 1);
}

}  // namespace
