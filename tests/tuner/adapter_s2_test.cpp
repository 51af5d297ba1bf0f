// Satellite adapter: records and file, change test, LNB supply, tone and
// DiSEqC, and what the front end is asked to lock to.
#include "tuner/adapter_s2.h"

#include "tuner/tuner_fixture.h"

#include "board/paramcopy.h"
#include "devices/i2c.h"
#include "devices/i2c_sw.h"
#include "sim/i2c_lnbh24.h"
#include "sim/i2c_sim.h"
#include "sim/sim.h"

#include <atomic>
#include <thread>

using namespace tunertest;

namespace {

// One recorded call into the LNB ops table. The field what names the operation, a and b hold its
// arguments in order, and bytes is filled for "manual", where a is the message length. Operations
// with a single argument leave b at 0.
struct LnbCall {
    std::string what;
    u32 port;
    u32 a;
    u32 b;
    std::vector<u8> bytes;
};

// Recorder behind MODEL_OPS. The mutex guards calls, because one test drives the adapter from two
// threads at once. The two atomics are used without the mutex.
struct LnbModel {
    std::mutex m;
    std::vector<LnbCall> calls;
    // True while the slow Lock of AUserSettingDoesNotCutIntoALock is running. An LNB call recorded
    // in that window raises overlaps.
    std::atomic<bool> locking{false};
    std::atomic<int> overlaps{0};
    void Add(LnbCall c)
    {
        // Tested on entry, before waiting for the mutex, so that the answer belongs to the moment
        // of the call and not to a later one.
        if (locking.load()) {
            ++overlaps;
        }
        std::lock_guard hold(m);
        calls.push_back(std::move(c));
    }
    // Hands over the recorded calls and leaves the list empty, so a check sees just what happened
    // since the previous Take. Tests call it and drop the result to discard calls made during
    // their preparation.
    std::vector<LnbCall> Take()
    {
        std::lock_guard hold(m);
        return std::exchange(calls, {});
    }
};

// The ops are plain function pointers and cannot carry an object, so their lambdas reach the
// recorder through this function-local static. It lives across tests, which is why SetUp has to
// empty it.
LnbModel &Model()
{
    static LnbModel s_model;
    return s_model;
}

// The entries are positional and must follow the field order of TunerS2LnbOps_st. With the AVL6211
// the adapter reaches the first two for supply and tone, with the AVL62X1 the next two. Returning
// 0 reports success, so the adapter treats the setting as applied.
const TunerS2LnbOps_st MODEL_OPS = {
    [](u8 port, u8 code) -> u32 { Model().Add({"polarisation", port, code, 0, {}}); return 0; },
    [](u8 port, u8 on) -> u32 { Model().Add({"lnbh24 tone", port, on, 0, {}}); return 0; },
    [](u8 port, u32 code) -> u32 { Model().Add({"supply", port, code, 0, {}}); return 0; },
    [](u8 port, u32 on) -> u32 { Model().Add({"tone", port, on, 0, {}}); return 0; },
    [](u8 port, u32 mode, u32 sw) -> u32 { Model().Add({"diseqc", port, mode, sw, {}}); return 0; },
    [](u8 port, const u8 *msg, u8 count) -> u32 {
        // The message is copied because the tests compare it after the call has returned, when the
        // caller's buffer may be gone.
        Model().Add({"manual", port, count, 0, std::vector<u8>(msg, msg + count)});
        return 0;
    },
};

// Reduces the calls to their names in call order, so one comparison checks which operations ran,
// how often and in what sequence.
std::vector<std::string> Names(const std::vector<LnbCall> &calls)
{
    std::vector<std::string> out;
    for (const LnbCall &c : calls) {
        out.push_back(c.what);
    }
    return out;
}

// Fixture for the satellite adapter with the LNB calls recorded. The ops table and g_isSupport6261
// are global, so whatever a test sets here has to be undone in TearDown.
class S2Adapter : public TunerCard {
protected:
    void SetUp() override
    {
        TunerCard::SetUp();
        Model().Take();
        Model().overlaps = 0;
        Tuner_s2_SetLnbOps(&MODEL_OPS);
    }
    void TearDown() override
    {
        // Null takes the recorder out again. S2AdapterLnbh24 passes null for the same reason, to
        // let the real driver run.
        Tuner_s2_SetLnbOps(nullptr);
        g_isSupport6261 = 0;
        TunerCard::TearDown();
    }

    // A satellite card whose records are at their defaults, last applied.
    void Satellite(bool avl62x1)
    {
        Card(BOARD_DVBS2);
        // This flag selects the front end: 1 sends supply and tone through the AVL62X1 operations,
        // 0 through the AVL6211 ones. It is set before the adapter is initialised and the defaults
        // are applied.
        g_isSupport6261 = avl62x1 ? 1 : 0;
        Tuner_s2_initial(0);
        Tuner_s2_Default();
        // Calls made while the defaults were applied are dropped, so a test starts with an empty
        // record and counts its own calls.
        Model().Take();
        Double().Install();
    }

    // Uses EXPECT because ASSERT macros need a function returning void. If the read fails, the
    // test goes on with whatever the zeroed record then holds.
    static S2TunerParam Get(u8 port)
    {
        S2TunerParam p{};
        EXPECT_EQ(Tuner_s2GetParameter(port, &p), 0u);
        return p;
    }
};

// Checks the default values on one port, then stores a changed record on another and reads it back
// through the file.
TEST_F(S2Adapter, DefaultsSurviveTheFileAndAChangedRecordComesBack)
{
    Satellite(false);
    EXPECT_EQ(std::filesystem::file_size(Path_Resolve(TUNER_S2_FILE)), PARAM_SIZE_TUNER_S2);
    const S2TunerParam d = Get(3);
    EXPECT_EQ(d.u32FreMHz, 3840u);
    EXPECT_EQ(d.u32FreKHz, 3840000u);
    EXPECT_EQ(d.u32SymRate, 27500u);
    EXPECT_EQ(d.u32LNBFre, 5150u);
    EXPECT_EQ(d.u32LNBVoltage, 0u);
    EXPECT_EQ(d.u32LNB22k, 0u);
    EXPECT_EQ(d.u32Enable, 1u);
    EXPECT_EQ(d.u32DisEqcMode, 0u);
    EXPECT_EQ(d.u8DisEqcByte_len, 6);
    for (u8 b : d.aru8DisEqcByte) {
        EXPECT_EQ(b, 0xFF);
    }
    EXPECT_EQ(d.u8CarrierSearchRange, 5);
    EXPECT_EQ(d.u32PLSMode, 1u);

    S2TunerParam p = d;
    // Frequency is held twice, in kHz and in MHz, and the log prints both. They are set to
    // matching values here: 11054000 kHz and 11054 MHz.
    p.u32FreKHz = 11054000;
    p.u32FreMHz = 11054;
    p.u32SymRate = 30000;
    p.u8ISI = 7;
    p.u32LNBVoltage = 2;
    ASSERT_EQ(Tuner_s2SetParameter(2, &p), 0u);
    // The state is reset before the restore so that the values checked below come from the file
    // and are not left over in memory.
    Tuner_s2_ResetState();
    Clear();
    Tuner_s2_RestoreParam();
    const S2TunerParam back = Get(2);
    EXPECT_EQ(back.u32FreKHz, 11054000u);
    EXPECT_EQ(back.u32SymRate, 30000u);
    EXPECT_EQ(back.u8ISI, 7);
    EXPECT_EQ(back.u32LNBVoltage, 2u);
    EXPECT_EQ(Count("INFO", "TUNER", "S2_Tuner[2]:Enable[1],Fre[11054MHZ][11054000KHZ],SymRate[30000]"), 1);
    EXPECT_EQ(Count("ERROR", "TUNER", "Get s2 tuner configuration error"), 0);
    // The restore leaves the last-applied copy zero: the first poll locks.
    EXPECT_EQ(Tuner_IsS2LockParamChange(2), 1);
}

// Both ways of losing the file must end in the same place: one error in the log, one request to
// the JSON copy and default records.
TEST_F(S2Adapter, AMissingOrWrongSizedFileGivesTheDefaults)
{
    const struct {
        const char *what;
        int size;  // -1 no file
    } cases[] = {{"missing", -1}, {"short", 100}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Satellite(false);
        // Satellite has just written a good file, so it is removed first. The "missing" case stops
        // there, and the "short" case then writes 100 bytes in its place.
        std::filesystem::remove(Path_Resolve(TUNER_S2_FILE));
        if (c.size >= 0) {
            std::vector<u8> junk(static_cast<size_t>(c.size), 0x11);
            ASSERT_EQ(PARAM_WriteFile(TUNER_S2_FILE, junk.data(), static_cast<u32>(junk.size())), PARAM_OK);
        }
        Clear();
        // The JSON copy is asked to rebuild the lost file.
        static std::atomic<int> s_recoveries{0};
        // The counter is static so that the captureless lambda below can use it, and therefore it
        // keeps its value between the cases and has to be zeroed here.
        s_recoveries = 0;
        // Static because the adapter is given its address. The second operation is the rebuild
        // request: it counts and returns 1, and the test expects the defaults after that answer.
        static constexpr ParamCopyOps_st COPY{[]() -> u32 { return 0; }, []() -> u32 {
                                                  ++s_recoveries;
                                                  return 1;
                                              }, nullptr};
        ParamCopy_SetOps(&COPY);
        Tuner_s2_RestoreParam();
        ParamCopy_SetOps(nullptr);
        EXPECT_EQ(Count("ERROR", "TUNER", "Get s2 tuner configuration error, set to default"), 1);
        EXPECT_EQ(s_recoveries.load(), 1);
        EXPECT_EQ(Get(0).u32FreKHz, 3840000u);
        EXPECT_EQ(Get(3).u32Enable, 1u);
    }
}

// Changes a single field per case and checks whether the change test asks for a new lock. The
// first seven rows without the MHz copy are lock inputs; the rest leave a running lock alone.
TEST_F(S2Adapter, OnlyTheLockFieldsTriggerARelock)
{
    const struct {
        const char *what;
        void (*change)(S2TunerParam &);
        u8 relock;
    } cases[] = {
        {"frequency", [](S2TunerParam &p) { p.u32FreKHz += 1000; }, 1},
        {"symbol rate", [](S2TunerParam &p) { p.u32SymRate = 30000; }, 1},
        {"LNB oscillator", [](S2TunerParam &p) { p.u32LNBFre = 9750; }, 1},
        {"carrier search range", [](S2TunerParam &p) { p.u8CarrierSearchRange = 3; }, 1},
        {"PLS mode", [](S2TunerParam &p) { p.u32PLSMode = 0; }, 1},
        {"input stream", [](S2TunerParam &p) { p.u8ISI = 4; }, 1},
        {"frequency in MHz only", [](S2TunerParam &p) { p.u32FreMHz = 4000; }, 0},
        {"LNB supply", [](S2TunerParam &p) { p.u32LNBVoltage = 1; }, 0},
        {"tone", [](S2TunerParam &p) { p.u32LNB22k = 1; }, 0},
        {"DiSEqC port", [](S2TunerParam &p) { p.u32DisEqcMode = 2; p.u32DisEqcPort = 3; }, 0},
        {"enable", [](S2TunerParam &p) { p.u32Enable = 0; }, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Repeated per case to put records and last-applied copy back to the defaults. Otherwise
        // the previous case's edit would still be in the record and could cause the relock by
        // itself.
        Satellite(true);
        S2TunerParam p = Get(1);
        c.change(p);
        ASSERT_EQ(Tuner_s2SetParameter(1, &p), 0u);
        // The change test also updates its copy, so it answers once per change. For the frequency
        // row, 3840000 becomes 3841000 kHz: the first call gives 1 and the second 0. A caller that
        // ignores the first answer loses it.
        EXPECT_EQ(Tuner_IsS2LockParamChange(1), c.relock);
        EXPECT_EQ(Tuner_IsS2LockParamChange(1), 0) << "the copy was updated";
        // The "enable" row stores 0 and still reads back 1. The setter writes the 1 into the
        // caller's record too, as the next check shows.
        EXPECT_EQ(Get(1).u32Enable, 1u) << "every set enables the port";
        EXPECT_EQ(p.u32Enable, 1u);
    }
}

// Shows which LNB operations a set triggers. A supply change is followed by the tone even if the
// tone stayed the same, while a tone change goes out alone. A set equal to the applied state sends
// nothing.
TEST_F(S2Adapter, SupplyAndToneAreAppliedWhenTheyChange)
{
    const struct {
        const char *what;
        bool avl62x1;
        u32 supply;
        u32 tone;
        std::vector<std::string> calls;
        // First argument of the expected calls, in the same order as the names. For the AVL6211,
        // supply 2 with tone gives polarisation code 0 and then tone 1.
        std::vector<u32> values;
    } cases[] = {
        {"AVL6211: tone only", false, 0, 1, {"lnbh24 tone"}, {1}},
        {"AVL6211: supply 1", false, 1, 0, {"polarisation", "lnbh24 tone"}, {1, 0}},
        {"AVL6211: supply 2 with tone", false, 2, 1, {"polarisation", "lnbh24 tone"}, {0, 1}},
        {"AVL62X1: tone only", true, 0, 1, {"tone"}, {1}},
        {"AVL62X1: supply", true, 2, 0, {"supply", "tone"}, {2, 0}},
        {"nothing changed", false, 0, 0, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Satellite(c.avl62x1);
        S2TunerParam p = Get(0);
        p.u32LNBVoltage = c.supply;
        p.u32LNB22k = c.tone;
        ASSERT_EQ(Tuner_s2SetParameter(0, &p), 0u);
        const auto calls = Model().Take();
        EXPECT_EQ(Names(calls), c.calls);
        // Bounded by both sizes, because EXPECT_EQ on the names does not stop the test and the
        // lists may then differ in length.
        for (size_t i = 0; i < calls.size() && i < c.values.size(); ++i) {
            EXPECT_EQ(calls[i].a, c.values[i]) << calls[i].what;
        }
    }
}

// On the AVL6211 the record's supply codes 0, 1 and 2 reach the controller as 2, 1 and 0. Code 3
// is refused.
TEST_F(S2Adapter, Avl6211SupplyCodesMapToTheControllersCodes)
{
    Satellite(false);
    EXPECT_EQ(Tuner_s2_LNBSetting(0, 0), 0u);
    EXPECT_EQ(Tuner_s2_LNBSetting(0, 1), 0u);
    EXPECT_EQ(Tuner_s2_LNBSetting(0, 2), 0u);
    EXPECT_EQ(Tuner_s2_LNBSetting(0, 3), static_cast<u32>(-1));
    std::vector<u32> codes;
    for (const LnbCall &c : Model().Take()) {
        codes.push_back(c.a);
    }
    // Three codes from four calls: the refused code 3 produced no operation.
    EXPECT_EQ(codes, (std::vector<u32>{2, 1, 0}));
}

// Follows one port through the conditions for sending DiSEqC: a powered LNB, then a pending
// setting at lock time, then a changed setting. Mode 4 sends the user bytes as "manual", mode 2
// sends mode and switch port as "diseqc".
TEST_F(S2Adapter, DiseqcGoesOutOnlyToAPoweredLnbAndWhenItChanged)
{
    Satellite(true);
    S2TunerParam p = Get(0);
    p.u32DisEqcMode = 4;
    ASSERT_EQ(Tuner_s2SetParameter(0, &p), 0u);
    EXPECT_TRUE(Model().Take().empty()) << "LNB unpowered";

    p.u32LNBVoltage = 1;
    // Powering the LNB does not send the waiting command in the same set. It stays pending until
    // lockSignal below.
    ASSERT_EQ(Tuner_s2SetParameter(0, &p), 0u);
    EXPECT_EQ(Names(Model().Take()), (std::vector<std::string>{"supply", "tone"})) << "no DiSEqC yet";

    Tuner_s2_lockSignal(0);
    auto calls = Model().Take();
    ASSERT_EQ(Names(calls), (std::vector<std::string>{"manual"})) << "sent before the lock";
    // Mode 4 was set without touching the message, so the default six 0xFF bytes go out.
    EXPECT_EQ(calls[0].bytes, std::vector<u8>(6, 0xFF));

    const u8 bytes[6] = {0xE0, 0x10, 0x00, 0x38, 0xF0, 0x00};
    ASSERT_EQ(Tuner_s2SetDiseqcParameter(0, 4, bytes, 0), 0u);
    ASSERT_EQ(Model().Take().size(), 1u);
    // Differs from the previous message at index 4, after the zero at index 2. A comparison that
    // stopped at a zero byte, as string functions do, would miss this change.
    u8 fifth[6] = {0xE0, 0x10, 0x00, 0x38, 0xF1, 0x00};
    ASSERT_EQ(Tuner_s2SetDiseqcParameter(0, 4, fifth, 0), 0u);
    calls = Model().Take();
    ASSERT_EQ(calls.size(), 1u) << "a change after a zero byte counts";
    EXPECT_EQ(calls[0].bytes, std::vector<u8>(fifth, fifth + 6));
    ASSERT_EQ(Tuner_s2SetDiseqcParameter(0, 4, fifth, 0), 0u);
    EXPECT_TRUE(Model().Take().empty()) << "unchanged";

    // A switch-port change sends the committed command and needs no relock.
    p = Get(0);
    p.u32DisEqcMode = 2;
    p.u32DisEqcPort = 1;
    ASSERT_EQ(Tuner_s2SetParameter(0, &p), 0u);
    // Takes up whatever change is pending, so the last check of this test speaks for the
    // switch-port change alone.
    Tuner_IsS2LockParamChange(0);
    p.u32DisEqcPort = 3;
    ASSERT_EQ(Tuner_s2SetParameter(0, &p), 0u);
    calls = Model().Take();
    ASSERT_FALSE(calls.empty());
    // The list holds the calls of both sets, so the latest one is examined. It must carry mode 2
    // and the new port 3.
    EXPECT_EQ(calls.back().what, "diseqc");
    EXPECT_EQ(calls.back().a, 2u);
    EXPECT_EQ(calls.back().b, 3u);
    EXPECT_EQ(Tuner_IsS2LockParamChange(0), 0);
}

// The AVL62X1 step before a lock: the port's configured DiSEqC command when
// its mode is not 0, nothing otherwise.
TEST_F(S2Adapter, TheStepAfterInitSendsTheConfiguredDiseqcOnly)
{
    Satellite(true);
    for (const u8 port : {0, 1}) {
        S2TunerParam p = Get(port);
        // Both ports are powered, since an unpowered LNB would get no DiSEqC anyway. That leaves
        // the mode, 4 on port 0 and 0 on port 1, as the reason for the difference below.
        p.u32LNBVoltage = 1;
        p.u32DisEqcMode = port == 0 ? 4 : 0;
        ASSERT_EQ(Tuner_s2SetParameter(port, &p), 0u);
    }
    Model().Take();
    EXPECT_EQ(Tuner_s2_62X1_SetParamAfterInit(0), 0u);
    EXPECT_EQ(Names(Model().Take()), (std::vector<std::string>{"manual"}));
    EXPECT_EQ(Tuner_s2_62X1_SetParamAfterInit(1), 0u);
    EXPECT_TRUE(Model().Take().empty()) << "DiSEqC mode 0";
    // Ports run from 0 to 7, so 8 is the first one refused.
    EXPECT_EQ(Tuner_s2_62X1_SetParamAfterInit(8), TUNER_BAD_PORT);
    EXPECT_TRUE(Model().Take().empty());
}

// The adapter remembers per port which setting it has warned about. The test changes one part of
// the setting at a time and expects the count of warnings to rise by one.
TEST_F(S2Adapter, DiseqcOnTheOlderFrontEndIsReportedOncePerSetting)
{
    Satellite(false);
    S2TunerParam p = Get(0);
    p.u32LNBVoltage = 1;
    ASSERT_EQ(Tuner_s2SetParameter(0, &p), 0u);
    Model().Take();
    const u8 bytes[6] = {0xE0, 0x10, 0x38, 0xF0, 0x00, 0x00};
    const char *text = "DiSEqC is not available on this front end";
    ASSERT_EQ(Tuner_s2SetDiseqcParameter(0, 4, bytes, 0), 0u);
    EXPECT_EQ(Count("WARNING", "TUNER", text), 1);
    // The call is not rerouted: it still goes where the board sends it.
    EXPECT_EQ(Names(Model().Take()), (std::vector<std::string>{"manual"}));
    // Applies the stored setting again without changing it, so the count stays at 1.
    EXPECT_EQ(Tuner_s2Select_DiseqcContrl(0), 0u);
    EXPECT_EQ(Count("WARNING", "TUNER", text), 1) << "same setting again";
    const u8 other[6] = {0xE0, 0x10, 0x38, 0xF1, 0x00, 0x00};
    ASSERT_EQ(Tuner_s2SetDiseqcParameter(0, 4, other, 0), 0u);
    EXPECT_EQ(Count("WARNING", "TUNER", text), 2) << "a new setting";
    p = Get(1);
    p.u32LNBVoltage = 1;
    ASSERT_EQ(Tuner_s2SetParameter(1, &p), 0u);
    // Port 0 was already warned about these same bytes. The new warning shows that the memory is
    // kept per port and not shared.
    ASSERT_EQ(Tuner_s2SetDiseqcParameter(1, 4, other, 0), 0u);
    EXPECT_EQ(Count("WARNING", "TUNER", text), 3) << "another port";
    // Each of the six bytes is part of the setting, the first and the last.
    const u8 firstDiffers[6] = {0xE1, 0x10, 0x38, 0xF1, 0x00, 0x00};
    ASSERT_EQ(Tuner_s2SetDiseqcParameter(1, 4, firstDiffers, 0), 0u);
    EXPECT_EQ(Count("WARNING", "TUNER", text), 4) << "the first byte";
    const u8 lastDiffers[6] = {0xE1, 0x10, 0x38, 0xF1, 0x00, 0x01};
    ASSERT_EQ(Tuner_s2SetDiseqcParameter(1, 4, lastDiffers, 0), 0u);
    EXPECT_EQ(Count("WARNING", "TUNER", text), 5) << "the last byte";
    // The bytes are the same as in the previous call; the last argument goes from 0 to 3 and is
    // enough to make a new setting.
    ASSERT_EQ(Tuner_s2SetDiseqcParameter(1, 4, lastDiffers, 3), 0u);
    EXPECT_EQ(Count("WARNING", "TUNER", text), 6) << "the switch port";
}

// The check the web and SNMP make before a DiSEqC setting is taken: on the
// AVL6211 front end only mode 0 or the stored setting itself passes; the
// AVL62X1 front end takes any; the count is compared held to six bytes.
TEST_F(S2Adapter, TheDiseqcCheckPassesMode0AndTheStoredSettingOnly)
{
    Satellite(false);
    S2TunerParam p = Get(0);
    p.u32DisEqcMode = 2;
    p.u32DisEqcPort = 5;
    const u8 stored[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(p.aru8DisEqcByte, stored, 6);
    p.u8DisEqcByte_len = 6;
    // Stores the setting that the rows below are compared with: mode 2, port 5, bytes 1 to 6,
    // count 6.
    ASSERT_EQ(Tuner_s2SetParameter(0, &p), 0u);
    const u8 lastDiffers[6] = {1, 2, 3, 4, 5, 7};
    struct Case {
        const char *what;
        u32 mode, port;
        const u8 *bytes;
        u8 count;
        u32 rc;
    };
    const Case cases[] = {
        {"the stored setting", 2, 5, stored, 6, 0},
        {"a count past six, held to six", 2, 5, stored, 7, 0},
        {"a count of five", 2, 5, stored, 5, TUNER_S2_NO_DISEQC},
        {"another mode", 3, 5, stored, 6, TUNER_S2_NO_DISEQC},
        {"another port", 2, 6, stored, 6, TUNER_S2_NO_DISEQC},
        {"the sixth byte differs", 2, 5, lastDiffers, 6, TUNER_S2_NO_DISEQC},
        {"mode 0", 0, 9, lastDiffers, 1, 0},
    };
    // A count of 7 is lowered to 6 and matches the stored one, while 5 stays 5 and fails. The mode
    // 0 row passes although its port, bytes and count all differ, because with mode 0 they are not
    // compared.
    for (const Case &c : cases) EXPECT_EQ(Tuner_s2_CheckDiseqc(0, c.mode, c.port, c.bytes, c.count), c.rc) << c.what;
    // A null message is refused before the setting is compared.
    EXPECT_EQ(Tuner_s2_CheckDiseqc(0, 2, 5, nullptr, 6), TUNER_BAD_PORT);
    EXPECT_EQ(Tuner_s2_CheckDiseqc(7, 0, 0, stored, 6), 0u) << "the last port";
    EXPECT_EQ(Tuner_s2_CheckDiseqc(8, 0, 0, stored, 6), TUNER_BAD_PORT);
    Satellite(true);
    EXPECT_EQ(Tuner_s2_CheckDiseqc(0, 3, 6, lastDiffers, 6), 0u) << "the AVL62X1 front end";
}

// The message array has six bytes. A file with a larger count is rejected as a whole, whereas the
// setter lowers the count and keeps the rest of the record.
TEST_F(S2Adapter, TheUserByteCountIsHeldToTheMessageArray)
{
    Satellite(true);
    // A restored file holds at most the six bytes of the message: six is
    // taken, seven refuses the file and the defaults (no DiSEqC) come back.
    for (u8 count : {u8{6}, u8{7}}) {
        std::array<S2TunerParam, 8> table{};
        for (auto &r : table) {
            // Filled from a stored record so the other fields hold valid values, and the count of
            // 7 is the one reason for the refusal.
            Tuner_s2GetParameter(0, &r);
            r.u32DisEqcMode = 4;
            r.u32LNBVoltage = 1;
            r.u8DisEqcByte_len = count;
        }
        ASSERT_EQ(PARAM_WriteFile(TUNER_S2_FILE, table.data(), sizeof(table)), PARAM_OK);
        Tuner_s2_RestoreParam();
        // Mode 4 shows that the file was taken, mode 0 that the defaults replaced it. The count
        // alone could not tell, because it reads 6 either way: from the file in the first pass,
        // from the defaults in the second.
        EXPECT_EQ(Get(0).u32DisEqcMode, count == 6 ? 4u : 0u) << int{count};
        EXPECT_EQ(Get(0).u8DisEqcByte_len, 6) << int{count};
    }

    S2TunerParam p = Get(1);
    p.u8DisEqcByte_len = 9;
    ASSERT_EQ(Tuner_s2SetParameter(1, &p), 0u);
    EXPECT_EQ(Get(1).u8DisEqcByte_len, 6);
}

TEST_F(S2Adapter, PortsOutsideTheTableAreRefused)
{
    Satellite(false);
    S2TunerParam p{};
    const u8 bytes[6] = {};
    EXPECT_EQ(Tuner_s2GetParameter(8, &p), TUNER_BAD_PORT);
    EXPECT_EQ(Tuner_s2SetParameter(8, &p), TUNER_BAD_PORT);
    EXPECT_EQ(Tuner_s2SetDiseqcParameter(200, 1, bytes, 0), TUNER_BAD_PORT);
    EXPECT_EQ(Tuner_s2Select_DiseqcContrl(8), TUNER_BAD_PORT);
    EXPECT_EQ(Tuner_s2_LNBSetting(8, 1), TUNER_BAD_PORT);
    // These two have no error code to return, so a bad port reads as disabled and as unchanged.
    EXPECT_EQ(Tuner_s2GetEnable(8), 0u);
    EXPECT_EQ(Tuner_IsS2LockParamChange(8), 0);
    EXPECT_EQ(Tuner_s2_getStatus(0, nullptr), TUNER_BAD_PORT);
    EXPECT_EQ(Tuner_s2_getStatusWeb(0, nullptr), TUNER_BAD_PORT);
    EXPECT_TRUE(Model().Take().empty());
}

// Follows one record into the front end's lock requests, then checks that the reported lock state
// changes with a status read and not with the lock call.
TEST_F(S2Adapter, TheFrontEndIsAskedForTheRecordsFrequencySymbolRateAndOscillator)
{
    Satellite(false);
    S2TunerParam p = Get(1);
    p.u32FreKHz = 11054000;
    p.u32SymRate = 27500;
    p.u32LNBFre = 9750;
    ASSERT_EQ(Tuner_s2SetParameter(1, &p), 0u);
    // The double has a signal at this frequency and symbol rate, which the record's request
    // matches.
    Double().SetSignal(1, 11054000, 27500);
    EXPECT_EQ(Tuner_s2_lockSignal(1), 0u);
    // The relock spends half a second on the test clock.
    EXPECT_EQ(OnTestClockUs([] { EXPECT_EQ(Tuner_s2_RelockSignal(1), 0u); }), 500000u);
    const DoublePort port = Double().Port(1);
    // One request from lockSignal and two from the relock: first the detuned one, then the record
    // again.
    ASSERT_EQ(port.requests.size(), 3u);
    EXPECT_EQ(port.requests[0].u32FrequencyKHz, 11054000u);
    EXPECT_EQ(port.requests[0].u32SymbolRate, 27500u);
    // For satellite the third value of the request carries the LNB oscillator frequency.
    EXPECT_EQ(port.requests[0].u32Third, 9750u);
    EXPECT_EQ(port.requests[1].u32SymbolRate, 900u) << "relock detunes the symbol rate";
    EXPECT_EQ(port.requests[1].u32FrequencyKHz, 11054000u);
    EXPECT_EQ(port.requests[2].u32SymbolRate, 27500u);

    // The lock state comes from the monitor's last status read.
    EXPECT_EQ(Tuner_isChannelLock(1), 0u);
    Double().SetFigures(1, {.quality = 80, .levelDbm = -40});
    TunerStatus status{};
    EXPECT_EQ(Tuner_s2_getStatus(1, &status), 0u);
    EXPECT_EQ(status.u8Lock, 1);
    EXPECT_EQ(status.u32SignalQuality, 80u);
    EXPECT_EQ(Tuner_isChannelLock(1), 1u);
    TunerStatus web{};
    EXPECT_EQ(Tuner_s2_getStatusWeb(1, &web), 0u);
    EXPECT_EQ(std::memcmp(&web, &status, sizeof(web)), 0);

    // The double keeps its quality figure of 80, so the 0 below comes from the adapter blanking it
    // without a lock.
    Double().DropSignal(1);
    TunerStatus lost{};
    Tuner_s2_getStatus(1, &lost);
    EXPECT_EQ(lost.u8Lock, 0);
    EXPECT_EQ(lost.u32SignalQuality, 0u) << "signal fields only when locked";
    EXPECT_EQ(Tuner_isChannelLock(1), 0u);
}

TEST_F(S2Adapter, NoPortLocksWithoutADriver)
{
    Satellite(true);
    Double().Uninstall();
    Tuner_s2_lockSignal(0);
    TunerStatus status{};
    Tuner_s2_getStatus(0, &status);
    EXPECT_EQ(status.u8Lock, 0);
    EXPECT_EQ(Tuner_isChannelLock(0), 0u);
}

TEST_F(S2Adapter, AUserSettingDoesNotCutIntoALock)
{
    Satellite(true);
    // Static because the adapter is given its address and the monitor thread calls through it. It
    // starts as the default ops with Lock replaced, so the other operations behave as usual.
    static const TunerChipOps_st slow = [] {
        TunerChipOps_st ops = Tuner_DefaultChipOps();
        ops.Lock = [](u8, const TunerLockRequest_st *) -> u32 {
            // Opens a window of 20 ms in which a recorded LNB call counts as an overlap. The sleep
            // makes it wide enough for the sets of the main thread to fall into it.
            Model().locking = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            Model().locking = false;
            return 1;
        };
        return ops;
    }();
    Tuner_SetChipOps(0, &slow);
    std::thread monitor([] {
        for (int i = 0; i < 5; ++i) {
            Tuner_s2_lockSignal(0);
        }
    });
    for (u32 i = 0; i < 20; ++i) {
        S2TunerParam p = Get(0);
        // The tone alternates between 0 and 1, so from the second set on there is a change to
        // apply. Sets that change nothing would make no LNB call and test nothing.
        p.u32LNB22k = i % 2;
        Tuner_s2SetParameter(0, &p);
    }
    // The thread has to end before the counter is read, and before TearDown removes the ops it
    // uses.
    monitor.join();
    EXPECT_EQ(Model().overlaps.load(), 0);
}

// The AVL6211 cards through the real LNBH24 driver and the controller models.
class S2AdapterLnbh24 : public S2Adapter {
protected:
    // A card of the board value with its controllers; port register 0 gives
    // the free-to-air card 8 ports.
    void Avl6211Card(u32 boardValue, u32 portReg)
    {
        Card(boardValue, false, 0, portReg);
        ASSERT_EQ(Sim_Start(), 0u);  // attaches the card's controllers
        // The buses are opened after Sim_Start has attached the controllers. TearDown closes the
        // same two buses.
        for (u32 bus = 0; bus <= 1; ++bus) {
            I2cParams_st *b = i2c_InitParams(bus);
            ASSERT_NE(b, nullptr);
            ASSERT_EQ(b->i2c_OpenBus(b), 0);
        }
        I2CSW_Init_All();
        // SetUp of the base fixture installed the recorder. It is removed here so that supply and
        // tone go through the real driver to the controller models.
        Tuner_s2_SetLnbOps(nullptr);
        g_isSupport6261 = 0;
        Tuner_s2_initial(0);
        Tuner_s2_ResetState();
        Clear();
    }
    void TearDown() override
    {
        for (u32 bus = 0; bus <= 1; ++bus) {
            I2cParams_st *b = i2c_GetParamsbyPort(bus);
            b->i2c_CloseBus(b);
        }
        S2Adapter::TearDown();
    }
    static bool Ci() { return Tuner_GetTunerType() == TUNER_TYPE_DVBS2; }
    // The controller byte a record's supply and tone give from 0x00.
    static u8 Expected(u32 supply, u32 tone)
    {
        // Indexed by the supply code, which must be 0 to 2. Supply 1 with tone gives 0x1C | 0x60 =
        // 0x7C, supply 2 without tone 0x14.
        const u8 supplyBits[3] = {0x00, 0x1C, 0x14};
        return static_cast<u8>(supplyBits[supply] | (tone == 1 ? 0x60 : 0x00));
    }
};

TEST_F(S2AdapterLnbh24, AfterTheRestoreEachControllerHoldsItsPortsRecord)
{
    const struct {
        const char *what;
        u32 board;
        u32 portReg;
        u8 ports;
    } cards[] = {{"free-to-air, 8 ports", BOARD_DVBS2FTA, 0, 8}, {"CI card", BOARD_DVBS2, 4, 4}};
    for (const auto &c : cards) {
        SCOPED_TRACE(c.what);
        Avl6211Card(c.board, c.portReg);
        ASSERT_EQ(FPGA_GetPortNumber(), c.ports);
        for (u8 p = 0; p < c.ports; ++p) {
            S2TunerParam r = Get(p);
            // Two neighbouring ports share one controller, so p / 2 gives both the same record.
            // Ports 2 and 3 get supply 1 with tone, ports 4 and 5 supply 2 without, ports 6 and 7
            // supply 0 with tone.
            r.u32LNBVoltage = (p / 2) % 3;
            r.u32LNB22k = (p / 2) % 2;
            ASSERT_EQ(Tuner_s2SetParameter(p, &r), 0u);
        }
        // Controllers fresh from power-up; then as the start does: restore
        // the file, apply supply and tone to every port.
        for (u8 p = 0; p < c.ports; p += 2) {
            auto model = SimI2cLnbh24_Model(p, Ci());
            ASSERT_NE(model, nullptr);
            // The sets above already programmed the controllers. Zeroing the byte makes sure that
            // the values checked below were written after the restore.
            model->byte = 0;
        }
        Tuner_s2_ResetState();
        Tuner_s2_RestoreParam();
        ASSERT_EQ(Tuner_s2_SetParamAfterInit(), 0u);
        for (u8 p = 0; p < c.ports; p += 2) {
            SCOPED_TRACE(static_cast<int>(p));
            auto model = SimI2cLnbh24_Model(p, Ci());
            ASSERT_NE(model, nullptr);
            const u32 supply = (p / 2) % 3;
            EXPECT_EQ(model->byte, Expected(supply, (p / 2) % 2));
            // The tone does not switch the output on: ports 6 and 7 have the tone set with supply
            // 0, so the byte is 0x60 and the output stays off.
            EXPECT_EQ(model->OutputOn(), supply != 0);
        }
        EXPECT_EQ(Count("ERROR", "TUNER", "not applied"), 0);
        EXPECT_EQ(SimI2cLnbh24_Model(1, Ci()), nullptr) << "odd ports have no controller";
    }
}

// An unacknowledged write must leave the setting marked as not applied, so that a later set with
// the same record tries again.
TEST_F(S2AdapterLnbh24, AFailedWriteIsNotRecordedAsAppliedAndIsWrittenAgain)
{
    Avl6211Card(BOARD_DVBS2FTA, 0);
    Tuner_s2_Default();
    auto model = SimI2cLnbh24_Model(0, false);
    ASSERT_NE(model, nullptr);
    S2TunerParam p = Get(0);
    p.u32LNBVoltage = 1;
    p.u32LNB22k = 1;

    SimI2c_SetFault(0, 0x0A, SIM_I2C_FAULT_NACK);
    EXPECT_NE(Tuner_s2_LNBSetting(0, 1), 0u) << "the bus failure is passed up";
    EXPECT_NE(Tuner_s2_SetLNB22KONOFF(0, 1), 0u);
    // The set still returns 0 with the bus down. The record is accepted, and the failure shows in
    // the log alone, once for the supply and once for the tone.
    ASSERT_EQ(Tuner_s2SetParameter(0, &p), 0u);
    EXPECT_EQ(model->byte, 0x00) << "nothing reached the controller";
    EXPECT_EQ(Count("ERROR", "TUNER", "S2_Tuner[0]: LNB supply not applied"), 1);
    EXPECT_EQ(Count("ERROR", "TUNER", "S2_Tuner[0]: 22 kHz tone not applied"), 1);

    // The bus is back: the same setting is written by the next set.
    SimI2c_SetFault(0, 0x0A, SIM_I2C_FAULT_NONE);
    ASSERT_EQ(Tuner_s2SetParameter(0, &p), 0u);
    // Supply 1 and tone 1 together: 0x1C | 0x60. The record did not change, so this write happens
    // because the earlier one was not counted as applied.
    EXPECT_EQ(model->byte, 0x7C);
    // Emptied so that the next check sees just the writes of the repeated set.
    model->writes.clear();
    ASSERT_EQ(Tuner_s2SetParameter(0, &p), 0u);
    EXPECT_TRUE(model->writes.empty()) << "applied now: an unchanged set writes nothing";

    // The start-up apply fails on port 2 only; the next set writes that port again.
    auto model2 = SimI2cLnbh24_Model(2, false);
    SimI2c_SetFault(0, 0x08, SIM_I2C_FAULT_NACK);
    Clear();
    // A failing port does not fail the whole start-up apply: it returns 0, port 2 is logged and
    // port 0 has no error.
    ASSERT_EQ(Tuner_s2_SetParamAfterInit(), 0u);
    EXPECT_EQ(Count("ERROR", "TUNER", "S2_Tuner[2]: LNB supply not applied"), 1);
    EXPECT_EQ(Count("ERROR", "TUNER", "S2_Tuner[0]:"), 0);
    SimI2c_SetFault(0, 0x08, SIM_I2C_FAULT_NONE);
    S2TunerParam q = Get(2);
    ASSERT_EQ(Tuner_s2SetParameter(2, &q), 0u);
    // Port 2 still has the default supply 0 and tone 0, so the expected byte is 0x00, a value it
    // could hold without a write. The check on writes below is what proves the retry.
    EXPECT_EQ(model2->byte, Expected(q.u32LNBVoltage, q.u32LNB22k));
    EXPECT_FALSE(model2->writes.empty()) << "the unchanged record was written again";
}

}  // namespace
