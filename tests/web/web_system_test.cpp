// System page commands: register access, tuner reboot under the port's
// tuning lock, factory settings, the MIB export and the data erase.
#include "web/web.h"
#include "web/web_system.h"

#include "board/resource.h"
#include "common/files.h"
#include "common/journal.h"
#include "core/cmd.h"
#include "core/timer.h"
#include "scan/scanreq.h"
#include "sim/sim_fpga_test_api.h"
#include "tuner/chipops.h"
#include "tuner/tuner.h"
#include "web/tuner_card.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using webtest::Code;
using webtest::Command;
using webtest::Data;
using webtest::Number;

// Sends the system page's commands to a simulated card and checks both the answer and what it left
// behind: register writes, chip bring-ups, LNB calls, sleeps, started commands and files. The
// hooks under test are plain function pointers, so the fakes record into function-local statics
// that outlive a test; SetUp clears most of them and TearDown detaches the hooks. Tests that look
// at register writes take a journal mark before the command and evaluate only what came after it.
constexpr const char *kToken = R"({"token": "t"})";

std::vector<u64> &Sleeps()
{
    static std::vector<u64> s;
    return s;
}
void RecordSleep(u64 usec) { Sleeps().push_back(usec); }

// True when a thread other than the caller cannot take the port's tuning lock.
bool HeldAgainstOthers(u8 port)
{
    // The lock is recursive, so the thread that holds it could take it again and would learn
    // nothing. That is why the attempt is made from a second thread.
    std::recursive_mutex *lock = Tuner_GetPortLock(port);
    // A port without a lock counts as not held, so the tests that expect a held lock fail on it.
    if (lock == nullptr) return false;
    bool taken = false;
    std::thread other([&] {
        taken = lock->try_lock();
        // Released at once by the thread that took it. A mutex may only be unlocked by its owner,
        // and the check must leave the lock as it found it.
        if (taken) lock->unlock();
    });
    // The join has to come before the return: the thread writes to a local variable through a
    // reference, and joining also makes its result visible here.
    other.join();
    return !taken;
}

// Front-end model: counts bring-ups, notes whether the lock was held, can fail.
struct ChipModel {
    // The counters go up even when initResult makes the bring-up fail. heldDuringInit keeps only
    // the latest bring-up's finding, so a test has to clear it before the command it wants to
    // judge.
    std::atomic<u32> inits[TUNER_MAX_PORTS]{};
    std::atomic<bool> heldDuringInit{false};
    std::atomic<u32> initResult{0};
};
ChipModel &Chip()
{
    static ChipModel m;
    return m;
}
// The lock is examined from inside the bring-up because it is free again once the command has
// returned. The port indexes the counters directly and has to be below TUNER_MAX_PORTS.
u32 ModelInit(u8 port, u8)
{
    ++Chip().inits[port];
    Chip().heldDuringInit = HeldAgainstOthers(port);
    return Chip().initResult.load();
}
u32 ModelWorkMode(u8, u8) { return 0; }
u32 ModelChipId(u8) { return 0; }
// The lock request returns 1 and the lock state stays 0, so a port with this model never reports a
// lock. The reboot test still expects answer 0, which keeps its result tied to the bring-up alone.
u32 ModelLock(u8, const TunerLockRequest_st *) { return 1; }
u8 ModelLockState(u8) { return 0; }
u32 ModelSignal(u8, TunerStatus *) { return 0; }
// Filled by position. ModelInit and ModelWorkMode have the same signature, so swapping them would
// compile and only show up as missing bring-ups. ModelLockState serves two entries.
constexpr TunerChipOps_st kModelOps = {ModelInit, ModelWorkMode, ModelChipId, ModelLock,
                                       ModelLockState, ModelLockState, ModelSignal};

// Whether the lock was held is stored with each call, since it can only be found out while the
// call is running.
struct LnbCall {
    std::string what;
    u8 port;
    u32 value;
    bool held;
};
std::vector<LnbCall> &LnbCalls()
{
    static std::vector<LnbCall> c;
    return c;
}
u32 Polarization(u8 port, u8 code)
{
    LnbCalls().push_back({"supply", port, code, HeldAgainstOthers(port)});
    return 0;
}
u32 LnbTone(u8 port, u8 on)
{
    LnbCalls().push_back({"tone", port, on, HeldAgainstOthers(port)});
    return 0;
}
// These four leave no record. A reboot that took the front-end path instead of the LNB controller
// would therefore show up as missing entries in LnbCalls.
u32 FeLnb(u8, u32) { return 0; }
u32 FeTone(u8, u32) { return 0; }
u32 FeDiseqc(u8, u32, u32) { return 0; }
u32 FeManual(u8, const u8 *, u8) { return 0; }
constexpr TunerS2LnbOps_st kLnbOps = {Polarization, LnbTone, FeLnb, FeTone, FeDiseqc, FeManual};

class WebSystem : public webtest::TunerCard {
protected:
    void SetUp() override
    {
        TunerCard::SetUp();
        Timer_SetSleepRecorder(RecordSleep);
        Sleeps().clear();
        LnbCalls().clear();
        // The model is static and keeps its values from one test to the next, so a failure set by
        // an earlier test would otherwise make later bring-ups fail.
        Chip().initResult = 0;
        for (auto &n : Chip().inits) n = 0;
        Web_SetTQVType(0);
        Cmd_ClearSimResults();
    }
    void TearDown() override
    {
        // Clears all ports, whether or not the test installed the model, so that no later test
        // reaches these fakes.
        for (u8 p = 0; p < TUNER_MAX_PORTS; ++p) Tuner_SetChipOps(p, nullptr);
        Tuner_s2_SetLnbOps(nullptr);
        Timer_SetSleepRecorder(nullptr);
        TunerCard::TearDown();
    }
    void ModelChips()
    {
        for (u8 p = 0; p < TUNER_MAX_PORTS; ++p) Tuner_SetChipOps(p, &kModelOps);
    }
    // Ports whose reset bit in register 17 was pulsed since the mark.
    static std::vector<u32> ResetPulses(u64 mark)
    {
        // Register 17 is written twice per pulse, first with the bit set and then with it cleared.
        // The writes are taken in pairs, and values[i - 1] & ~values[i] leaves the bits that fell:
        // 4 followed by 0 gives 4, which is channel 2. A single last write without a partner is
        // not counted.
        std::vector<u32> values;
        for (const SimFpgaWrite_st &w : SimFpga_WritesSince(mark))
            if (w.reg == 17) values.push_back(w.value);
        std::vector<u32> bits;
        for (size_t i = 1; i < values.size(); i += 2) bits.push_back(values[i - 1] & ~values[i]);
        return bits;
    }
    static std::vector<std::vector<std::string>> Journal()
    {
        return testcommon::ReadArgvs(Cmd_SimJournalPath());
    }
};

TEST_F(WebSystem, BeatAnswersWithoutABody)
{
    // The empty body carries no token and is still answered with 0, whereas the register commands
    // below refuse a missing token with 774.
    const auto reply = Command("Beat.w", "");
    EXPECT_EQ(Code(reply), 0);
    ASSERT_TRUE(cJSON_IsObject(Data(reply)));
    EXPECT_EQ(cJSON_GetArraySize(Data(reply)), 0);
    EXPECT_TRUE(cJSON_IsNull(cJSON_GetObjectItem(reply.get(), "description")));
}

TEST_F(WebSystem, RegistersAreReadAndWrittenInsideTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6));
    u32 slotRegister = 0;
    FPGA_REG_Read(16, &slotRegister);
    // A read drops the fraction, so 16.7 reads register 16. A write is stricter and refuses 300.5
    // further down.
    for (const char *address : {"16", "16.7"}) {
        SCOPED_TRACE(address);
        const auto reply = Command("ReadReg.w", std::string(R"({"token":"t","address":)") + address + "}");
        ASSERT_EQ(Code(reply), 0);
        EXPECT_EQ(Number(Data(reply), "value"), slotRegister);
    }
    EXPECT_NE(slotRegister & 0xFF, 0u) << "the profile's slot is in the register";

    // The order matters: 0 is written after 7, so a write that was silently dropped would read
    // back as 7. 4294967295 is the largest value that 32 bits hold.
    const struct {
        const char *value;
        double stored;
    } writes[] = {{"7", 7}, {"0", 0}, {"4294967295", 4294967295.0}, {"1", 1}};
    for (const auto &w : writes) {
        SCOPED_TRACE(w.value);
        ASSERT_EQ(Code(Command("WriteReg.w", std::string(R"({"token":"t","address":300,"value":)") + w.value + "}")),
                  0);
        EXPECT_EQ(Number(Data(Command("ReadReg.w", R"({"token":"t","address":300})")), "value"), w.stored);
    }

    // Refusals write nothing.
    const u64 mark = SimFpga_JournalMark();
    // Some of these would look valid if they were converted before being checked: -0.5 truncates
    // to 0, and 4294967296 wraps to 0 in 32 bits. They have to be judged as the numbers that were
    // sent.
    for (const char *body : {R"({"token":"t","address":65536,"value":1})", R"({"token":"t","address":300})",
                             R"({"token":"t","value":1})", R"({"token":"t","address":"300","value":1})",
                             R"({"address":300,"value":1})", R"({"token":"t","address":1e12,"value":1})",
                             R"({"token":"t","address":-1,"value":1})", R"({"token":"t","address":-0.5,"value":1})",
                             R"({"token":"t","address":-1e12,"value":1})", R"({"token":"t","address":300,"value":-1})",
                             R"({"token":"t","address":300,"value":-5})", R"({"token":"t","address":300,"value":12.9})",
                             R"({"token":"t","address":300,"value":4294967296})",
                             R"({"token":"t","address":300,"value":1e30})", R"({"token":"t","address":300.5,"value":1})"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(Code(Command("WriteReg.w", body)), 774);
    }
    EXPECT_TRUE(SimFpga_WritesSince(mark).empty());
    // Here 4294967296 and -65536 both have 16 low bits of zero, so cutting them down to an address
    // would read register 0. The first address past the window is 65536; 65535 is still answered.
    for (const char *body : {R"({"token":"t","address":65536})", R"({"token":"t","address":4294967296})",
                             R"({"token":"t"})", R"({"token":"t","address":null})", R"({"token":"t","address":-1})",
                             R"({"token":"t","address":-65536})"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(Code(Command("ReadReg.w", body)), 774);
    }
    EXPECT_EQ(Number(Data(Command("ReadReg.w", R"({"token":"t","address":65535})")), "value"), 0);
}

TEST_F(WebSystem, TunerRebootResetsTheRealChannelUnderItsPortLock)
{
    ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6));
    ASSERT_NO_FATAL_FAILURE(Counts(2, 4, 0));  // two channels per port
    ModelChips();
    // The tuner channel is port times channels per port plus channel: port 1, channel 0 gives 1 *
    // 2 + 0 = 2. A missing key counts as 0.
    const struct {
        const char *body;
        u32 channel;
    } cases[] = {{R"({"token":"t"})", 0}, {R"({"token":"t","port":1,"channel":0})", 2},
                 {R"({"token":"t","port":0,"channel":1})", 1}, {R"({"token":"t","port":1,"channel":1})", 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        for (auto &n : Chip().inits) n = 0;
        // Cleared on each pass, so that a true left by the previous case cannot stand in for this
        // one.
        Chip().heldDuringInit = false;
        const u64 mark = SimFpga_JournalMark();
        const auto reply = Command("resetSingleChannel.w", c.body);
        ASSERT_EQ(Code(reply), 0);
        EXPECT_EQ(Number(Data(reply), "delay"), 120);
        EXPECT_EQ(ResetPulses(mark), std::vector<u32>{1u << c.channel});
        // Exactly one bring-up on the addressed channel and none elsewhere. The register check
        // above does the same for the reset bit.
        for (u32 p = 0; p < TUNER_MAX_PORTS; ++p) EXPECT_EQ(Chip().inits[p].load(), p == c.channel ? 1u : 0u) << p;
        EXPECT_TRUE(Chip().heldDuringInit.load());
    }
    EXPECT_EQ(Count("INFO", "WEB", "Channel[2] reboot tuner, then lock signal"), 1);
    // The lock is free again afterwards.
    EXPECT_FALSE(HeldAgainstOthers(2));

    // A failing bring-up, and channels beyond the card (also ones that would
    // wrap into a valid 8-bit port), answer 1.
    Chip().initResult = 1;
    EXPECT_EQ(Code(Command("resetSingleChannel.w", kToken)), 1);
    Chip().initResult = 0;
    for (auto &n : Chip().inits) n = 0;
    const u64 mark = SimFpga_JournalMark();
    // With two channels per port, port 128 gives 256, whose low 8 bits are 0. Channel 2 on port 0
    // would give 2, which exists on the card, so the channel must be held against the count per
    // port and not only against the total.
    for (const char *body : {R"({"token":"t","port":2})", R"({"token":"t","port":128})",
                             R"({"token":"t","port":-1})", R"({"token":"t","channel":256})",
                             R"({"token":"t","channel":2})", R"({"token":"t","port":1.9})",
                             R"({"token":"t","port":"1"})"}) {
        SCOPED_TRACE(body);
        const auto reply = Command("resetSingleChannel.w", body);
        EXPECT_EQ(Code(reply), 1);
        EXPECT_STREQ(cJSON_GetObjectItem(reply.get(), "description")->valuestring, "Failure!");
    }
    EXPECT_TRUE(ResetPulses(mark).empty());
    for (const auto &n : Chip().inits) EXPECT_EQ(n.load(), 0u);
}

TEST_F(WebSystem, SatelliteRebootReappliesTheLnbUnderThePortLock)
{
    ASSERT_NO_FATAL_FAILURE(Card(1, 0, 6));  // the older CI card: LNB controller path
    ModelChips();
    S2TunerParam p{};
    ASSERT_EQ(Tuner_s2GetParameter(1, &p), 0u);
    p.u32LNBVoltage = 2;
    p.u32LNB22k = 1;
    ASSERT_EQ(Tuner_s2SetParameter(1, &p), 0u);
    Tuner_s2_SetLnbOps(&kLnbOps);
    // Storing the parameters and installing the hooks may already have caused calls. Only those
    // made by the reboot are to be counted.
    LnbCalls().clear();

    ASSERT_EQ(web_RebootTuner(1), 0u);
    ASSERT_EQ(LnbCalls().size(), 2u);
    // The supply has to come first and the tone second; the list keeps the order of the calls.
    EXPECT_EQ(LnbCalls()[0].what, "supply");
    EXPECT_EQ(LnbCalls()[0].value, 0u);  // the controller's code of the second supply voltage
    EXPECT_EQ(LnbCalls()[1].what, "tone");
    EXPECT_EQ(LnbCalls()[1].value, 1u);
    for (const LnbCall &c : LnbCalls()) {
        EXPECT_EQ(c.port, 1);
        EXPECT_TRUE(c.held) << c.what;
    }

    // Without a bring-up nothing is re-applied.
    LnbCalls().clear();
    Chip().initResult = 1;
    EXPECT_EQ(web_RebootTuner(1), 1u);
    EXPECT_TRUE(LnbCalls().empty());
}

TEST_F(WebSystem, SystemParamIsNotStored)
{
    EXPECT_EQ(Code(Command("SetSystemParam.w", R"({"token":"t","unicastip":5})")), 0);
    const auto reply = Command("GetSystemParam.w", kToken);
    ASSERT_EQ(Code(reply), 0);
    EXPECT_EQ(Number(Data(reply), "unicastip"), 0);
    EXPECT_EQ(Code(Command("GetSystemParam.w", "{}")), 774);
}

TEST_F(WebSystem, DefaultPutsSettingsBackAndAnswersTwo)
{
    ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6));
    // Set to 1 beforehand, so that the 0 read afterwards can only come from the reset.
    TSP_SetAutoScanFlag(1);
    const auto reply = Command("Default.w", kToken);
    ASSERT_EQ(Code(reply), 0);
    EXPECT_EQ(Number(Data(reply), "defaultDelay"), 2);
    EXPECT_EQ(TSP_GetAutoScanFlag(), 0);
    EXPECT_TRUE(fs::exists(Path_Resolve("/ombrix_data/oid.json")));
    EXPECT_EQ(Count("INFO", "WEB", "click Factory Settings button"), 1);
}

TEST_F(WebSystem, RebootWithoutABackBoardFails)
{
    ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6));
    const auto reply = Command("Reboot.w", kToken);
    EXPECT_EQ(Code(reply), 1);
    // Other commands may appear in the journal, only reboot may not. The test for an empty entry
    // comes first because argv[0] does not exist in one.
    for (const auto &argv : Journal()) EXPECT_NE(argv.empty() ? "" : argv[0], "reboot");
}

// The archive's members: name to content.
std::map<std::string, std::string> Members(const std::string &path)
{
    std::map<std::string, std::string> out;
    // The deleter frees the reader on the early return as well.
    std::unique_ptr<archive, int (*)(archive *)> a(archive_read_new(), archive_read_free);
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
    // An archive that cannot be opened gives an empty map, so the callers notice it as missing
    // members.
    if (archive_read_open_filename(a.get(), path.c_str(), 16384) != ARCHIVE_OK) return out;
    archive_entry *e = nullptr;
    while (archive_read_next_header(a.get(), &e) == ARCHIVE_OK) {
        // A folder entry has size 0 and is stored with empty content, which is how "MIB/" gets
        // into the map.
        std::string body(static_cast<size_t>(archive_entry_size(e)), '\0');
        if (!body.empty()) archive_read_data(a.get(), body.data(), body.size());
        out[archive_entry_pathname(e)] = body;
    }
    return out;
}

TEST_F(WebSystem, MibExportPacksThisSlotsFileWithEarlierOnes)
{
    ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6));
    Resource_st *self = Resource_getSelfHandle();
    // The copy below brings in 8 characters without a terminator, so the zeros written here are
    // what ends the string.
    std::memset(self->u8BoardDescriptor, 0, sizeof self->u8BoardDescriptor);
    // The slash cannot stand in a file name. The export turns it into a dash, which gives the
    // JN-DVB-C in the names expected below.
    std::memcpy(self->u8BoardDescriptor, "JN/DVB-C", 8);
    fs::create_directories(Path_Resolve("/ombrix_app/app/MIBs"));
    testcommon::WriteText(Path_Resolve("/ombrix_app/app/MIBs/JN_MIB3.txt"), "MIB of user slot 2\n");
    testcommon::WriteText(Path_Resolve("/ombrix_app/app/MIBs/JN_MIB2.txt"), "another slot\n");
    fs::create_directories(Path_Resolve("/tmp/MIB"));
    testcommon::WriteText(Path_Resolve("/tmp/MIB/JN-DVB-C_MIB1.txt"), "an earlier export\n");
    // A link left in the work folder is neither followed nor packed.
    testcommon::WriteText(root_ / "outside.txt", "secret\n");
    std::error_code ec;
    // The error code variant does not throw where links cannot be created.
    fs::create_symlink(root_ / "outside.txt", Path_Resolve("/tmp/MIB/link.txt"), ec);

    const auto reply = Command("ExportMibs.w", kToken);
    ASSERT_EQ(Code(reply), 0);
    const cJSON *uri = cJSON_GetObjectItem(Data(reply), "uri");
    ASSERT_TRUE(cJSON_IsString(uri));
    EXPECT_STREQ(uri->valuestring, "download/JN-DVB-C_MIB.tar.gz");
    const std::string link = Path_Resolve(std::string("/ombrix_app/web/") + uri->valuestring);
    ASSERT_TRUE(fs::is_symlink(link));
    // The web folder holds only a link, and the archive itself stays in /tmp under the shorter
    // name JN_MIB.
    EXPECT_EQ(fs::read_symlink(link), fs::path(Path_Resolve("/tmp/JN_MIB.tar.gz")));

    const auto members = Members(link);
    EXPECT_EQ(members.count("MIB/"), 1u);
    ASSERT_EQ(members.count("MIB/JN-DVB-C_MIB3.txt"), 1u);
    EXPECT_EQ(members.at("MIB/JN-DVB-C_MIB3.txt"), "MIB of user slot 2\n");
    ASSERT_EQ(members.count("MIB/JN-DVB-C_MIB1.txt"), 1u);
    EXPECT_EQ(members.at("MIB/JN-DVB-C_MIB1.txt"), "an earlier export\n");
    // The folder and two files. This count is what proves that link.txt and the other slot's file
    // were left out.
    EXPECT_EQ(members.size(), 3u);
    EXPECT_EQ(testcommon::ReadText(root_ / "outside.txt"), "secret\n");
    // Nothing went through the command runner.
    EXPECT_TRUE(Journal().empty());

    // A second export over the first replaces link and archive.
    testcommon::WriteText(Path_Resolve("/ombrix_app/app/MIBs/JN_MIB3.txt"), "changed\n");
    ASSERT_EQ(Code(Command("ExportMibs.w", kToken)), 0);
    EXPECT_EQ(Members(link).at("MIB/JN-DVB-C_MIB3.txt"), "changed\n");
}

TEST_F(WebSystem, MibExportFolderFailures)
{
    ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6));
    fs::create_directories(Path_Resolve("/ombrix_app/web"));
    std::error_code ec;
    fs::remove_all(Path_Resolve("/ombrix_app/web/download"), ec);
    // A regular file in the place of the folder makes creating it fail. Each obstacle in this test
    // is removed before the next is set up, so that the export gets one step further each time.
    testcommon::WriteText(Path_Resolve("/ombrix_app/web/download"), "a file in the way\n");
    const auto reply = Command("ExportMibs.w", kToken);
    EXPECT_EQ(Code(reply), 780);
    EXPECT_STREQ(cJSON_GetObjectItem(reply.get(), "description")->valuestring, "Failure to create directory!");
    EXPECT_EQ(Count("ERROR", "WEB", "web/download/ fail"), 1);
    fs::remove(Path_Resolve("/ombrix_app/web/download"), ec);

    fs::remove_all(Path_Resolve("/tmp/MIB"), ec);
    testcommon::WriteText(Path_Resolve("/tmp/MIB"), "in the way\n");
    EXPECT_EQ(Code(Command("ExportMibs.w", kToken)), 780);
    fs::remove(Path_Resolve("/tmp/MIB"), ec);

    // A folder where the archive goes: nothing is packed.
    fs::create_directories(Path_Resolve("/tmp/JN_MIB.tar.gz/x"));
    // The folder inside keeps the obstacle from being empty, so a plain remove cannot clear it
    // away for the new archive. This failure answers 779, while the two folder failures above
    // answer 780.
    const auto packed = Command("ExportMibs.w", kToken);
    EXPECT_EQ(Code(packed), 779);
    EXPECT_STREQ(cJSON_GetObjectItem(packed.get(), "description")->valuestring, "Compress file failed!");
    EXPECT_EQ(Count("ERROR", "WEB", "tar /tmp/JN_MIB.tar.gz fail"), 1);
    fs::remove_all(Path_Resolve("/tmp/JN_MIB.tar.gz"), ec);
    EXPECT_EQ(Web_ExportMIBs(nullptr), 4u);
}

TEST_F(WebSystem, EraseWritesTheFlagOnlyWithTheScript)
{
    ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6));
    const std::string flag = Path_Resolve(WEB_ERASE_FLAG);
    std::error_code ec;
    // Both files are removed first, so the missing flag after the call shows that nothing was
    // written without the script.
    fs::remove(flag, ec);
    fs::remove(Path_Resolve(WEB_ERASE_SCRIPT), ec);
    Web_EraseData();
    EXPECT_FALSE(fs::exists(flag));
    EXPECT_EQ(Count("ERROR", "WEB", "app/EraseDataMtd.sh] is not exist"), 1);
    EXPECT_TRUE(Journal().empty());

    fs::create_directories(Path_Resolve("/ombrix_app/app"));
    testcommon::WriteText(Path_Resolve(WEB_ERASE_SCRIPT), "#!/bin/sh\n");
    Web_EraseData();
    EXPECT_TRUE(fs::is_regular_file(flag));
    // The journal holds sync and nothing else: the script only has to exist, and this call does
    // not start it.
    EXPECT_EQ(Journal(), (std::vector<std::vector<std::string>>{{"sync"}}));
    // One pause of 1000000 microseconds, which is one second.
    EXPECT_EQ(Sleeps(), std::vector<u64>{1000000});
    EXPECT_EQ(Count("INFO", "WEB", "Erase the partition of data by web"), 1);
}

}  // namespace
