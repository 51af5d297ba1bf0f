// Input status commands and the RF level operations.
#include "web/web_input.h"

#include "board/streamid.h"
#include "board/pins.h"
#include "scan/bitrate.h"
#include "sim/feeds.h"
#include "sim/sim_fpga_test_api.h"
#include "tuner/chip_double.h"
#include "tuner/rflevel.h"
#include "web/input_model.h"
#include "web/tuner_card.h"
#include "web/web_tuner.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

using tunertest::ChipDouble;
using webtest::Code;
using webtest::Command;
using webtest::Data;
using webtest::Keys;
using webtest::Number;

// Sends the input status commands to a simulated card and checks the JSON they answer, then calls
// the RF level functions directly. LockedCable prepares the usual scene: it loads a cable card,
// installs the chip double, tunes port 0 and polls it once, because the replies show the polled
// copy and not the chip. A test that changes the double's figures therefore has to poll again
// before it sends the next command. The double, the RF level state and the pins are shared by the
// whole process, so TearDown puts them back after each test.
constexpr const char *kToken = R"({"token": "t"})";
constexpr const char *kEeprom = R"(, "eeprom": "00 01 02 03")";  // readable: the card has an attenuator


class WebStatus : public webtest::TunerCard {
protected:
    // The base class cleans up last, after the double and the RF hooks are detached, so the card
    // is not taken apart while they are still installed.
    void TearDown() override
    {
        ChipDouble::Get().Uninstall();
        Tuner_SetRfChipOps(nullptr);
        Tuner_ResetRfLevelState();
        PIN_ResetState();  // the level control moved the attenuator
        TunerCard::TearDown();
    }
    // A DVB-C card whose port 0 is locked with the figures given.
    void LockedCable(s32 levelDbm)
    {
        // An ASSERT in a void helper returns only from that helper. Callers have to wrap
        // LockedCable in ASSERT_NO_FATAL_FAILURE, or a test would run on with a half-prepared
        // card.
        ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6));
        webtest::FreshLiveStore();
        ChipDouble::Get().Install();
        CTunerParam c{};
        ASSERT_EQ(web_GetCTunerParam(0, &c), 0u);
        // The signal is placed on the frequency and symbol rate stored for port 0, so the lock
        // request that follows can find it.
        ChipDouble::Get().SetSignal(0, c.u32FrequencyKHz, c.u32SymbolRate);
        ChipDouble::Get().SetFigures(0, {.quality = 30, .levelDbm = levelDbm});
        Tuner_lockSignal(0);
        TunerStatus polled{};
        Tuner_getStatus(0, &polled);  // the lock monitor's poll: web and SNMP show its copy
        // Checked on the double itself, so that a wrong lockstatus later on points to the status
        // path and not to this preparation.
        ASSERT_EQ(ChipDouble::Get().Port(0).acquired, true);
    }
};

TEST_F(WebStatus, ChannelObjectKeysLockAndImplausibleLevel)
{
    ASSERT_NO_FATAL_FAILURE(LockedCable(-130));
    ASSERT_EQ(Web_IsSupportAttenuator(), 0u) << "no identity EEPROM: the level stays as measured";
    // Both flags start out opposite to what the command must leave: input cleared, output set. The
    // two checks after the reply then prove that the command itself switched the measurement to
    // the input side.
    Bitrate_ResetMonitorInputFlag();
    Bitrate_SetMonitorOutputFlag();
    auto reply = Command("GetInputTSStatus.w", kToken);
    ASSERT_EQ(Code(reply), 0);
    EXPECT_NE(Bitrate_GetMonitorInputFlag(), 0u);
    EXPECT_EQ(Bitrate_GetMonitorOutputFlag(), 0u);
    EXPECT_EQ(Keys(Data(reply)), (std::vector<std::string>{"portlist", "status"}));
    EXPECT_EQ(Keys(cJSON_GetObjectItem(Data(reply), "status")),
              (std::vector<std::string>{"temperature", "temperatureflag"}));
    const cJSON *locked = webtest::StatusChannel(reply, 0, 0);
    // The names are compared as an ordered list, so a key that is added, dropped or moved in the
    // channel object fails here.
    EXPECT_EQ(Keys(locked),
              (std::vector<std::string>{"channel", "totalbitrate", "effectivebitrate", "lockstatus", "isilockstatus",
                                        "streamstatus", "packeterrorrate", "bercnt", "berexponent", "signaltype",
                                        "cn", "snr", "frequencytune", "frequencyOffset", "rollOff", "pilots",
                                        "lnbType", "rflevel", "linkmargin", "feccoderate", "modulation",
                                        "spectrumpolarity", "programlist"}));
    EXPECT_EQ(Number(locked, "lockstatus"), 1);
    // The measured -130 dBm lies below the lowest level that is shown, -120, so the reply carries
    // the substitute -25. The -60 polled further down passes unchanged.
    EXPECT_EQ(Number(locked, "rflevel"), -25);
    EXPECT_EQ(Number(locked, "cn"), 30);
    const cJSON *unlocked = webtest::StatusChannel(reply, 0, 1);
    EXPECT_EQ(Number(unlocked, "lockstatus"), 0);
    EXPECT_EQ(Number(unlocked, "streamstatus"), 2);
    EXPECT_EQ(Number(webtest::StatusChannel(reply, 0, 3), "channel"), 3);

    // New figures in the double do not reach the reply by themselves. The second Tuner_getStatus
    // is what refreshes the copy that the command reads.
    ChipDouble::Get().SetFigures(0, {.quality = 30, .levelDbm = -60});
    TunerStatus polled{};
    Tuner_getStatus(0, &polled);
    reply = Command("GetInputTSStatus.w", kToken);
    EXPECT_EQ(Number(webtest::StatusChannel(reply, 0, 0), "rflevel"), -60);
}

TEST_F(WebStatus, LnbTypeAndSatelliteStreamStatus)
{
    ASSERT_NO_FATAL_FAILURE(Card(2, 0, 6));
    webtest::FreshLiveStore();
    // The fixed pairs win over the bands: 10600 with the tone on gives 4, but with the tone off it
    // falls back to the band's 2. The band limits themselves are outside: 8500 and 13000 give 0
    // while 8501 and 12999 give 2, and 5000 and 6000 give 0 while 5001 and 5999 give 1.
    const struct {
        u32 tone, lo, type;
    } cases[] = {{1, 10600, 4}, {0, 9750, 4}, {1, 9750, 2},  {1, 10750, 3},
                 {0, 10750, 2}, {0, 5150, 1}, {1, 13000, 0}, {0, 8500, 0},
                 // both ends of each band, and the fixed pairs with the other tone
                 {0, 8501, 2},  {1, 12999, 2}, {0, 5001, 1}, {1, 5999, 1},
                 {0, 5000, 0},  {0, 6000, 0},  {0, 10600, 2}, {1, 10749, 2}};
    // Kept for the last step, which configures twice this many channels to reach one that the card
    // lacks.
    const u32 channels = FPGA_GetPortNumber();
    ASSERT_GE(channels, 4u);
    // One port carrying four channels, so the channel number in the reply equals the index used to
    // store the tuner parameters.
    ASSERT_NO_FATAL_FAILURE(Counts(1, 4, 0));
    // Each round puts four cases on the four channels: round 2, channel 1 takes case 2 * 4 + 1 =
    // 9, the 12999 entry. The division drops a remainder, so the table's length has to stay a
    // multiple of four or its last cases go untested.
    for (size_t round = 0; round < std::size(cases) / 4; ++round) {
        for (u32 ch = 0; ch < 4; ++ch) {
            // Read first and then changed, so the fields not named here keep their stored values
            // when the struct is written back.
            S2TunerParam s{};
            ASSERT_EQ(web_GetS2TunerParam(ch, &s), 0u);
            s.u32LNB22k = cases[round * 4 + ch].tone;
            s.u32LNBFre = cases[round * 4 + ch].lo;
            // A different frequency on each channel, 11000002 on channel 2 for example, exposes a
            // reply that mixes up channels.
            s.u32FreKHz = 11000000 + ch;
            ASSERT_EQ(web_SetS2TunerParam(ch, &s), 0u);
        }
        const auto reply = Command("GetInputTSStatus.w", kToken);
        ASSERT_EQ(Code(reply), 0);
        for (u32 ch = 0; ch < 4; ++ch) {
            SCOPED_TRACE(round * 4 + ch);
            EXPECT_EQ(Number(webtest::StatusChannel(reply, 0, ch), "lnbType"), cases[round * 4 + ch].type);
            EXPECT_EQ(Number(webtest::StatusChannel(reply, 0, ch), "streamstatus"), 2) << "unlocked, whatever the stream kind";
            EXPECT_EQ(Number(webtest::StatusChannel(reply, 0, ch), "frequencytune"), 11000000 + ch);
        }
    }
    // A channel the card does not have fails the whole command.
    ASSERT_NO_FATAL_FAILURE(Counts(2, 2 * channels, 0));
    EXPECT_EQ(Code(Command("GetInputTSStatus.w", kToken)), 4);
}

TEST_F(WebStatus, CamCardTrafficCountsAsLock)
{
    ASSERT_NO_FATAL_FAILURE(Card(7, 0, 6));
    webtest::FreshLiveStore();
    ASSERT_NO_FATAL_FAILURE(Counts(1, 1, 0));
    // Without traffic the CAM card's input shows unlocked.
    Bitrate_SetMonitorInputFlag();
    Bitrate_ResetMonitorOutputFlag();
    Bitrate_RefreshCycle();
    const auto quiet = Command("GetInputTSStatus.w", kToken);
    ASSERT_EQ(Code(quiet), 0);
    EXPECT_EQ(Number(webtest::StatusChannel(quiet, 0, 0), "effectivebitrate"), 0);
    EXPECT_EQ(Number(webtest::StatusChannel(quiet, 0, 0), "lockstatus"), 0);

    SimCounters_SetSourceCounts(TSP_InputChannel2StreamID(0), 2500, 2000);
    // Set again before the second cycle, so that the measurement does not depend on the flags the
    // first status command left behind.
    Bitrate_SetMonitorInputFlag();
    Bitrate_ResetMonitorOutputFlag();
    Bitrate_RefreshCycle();
    const auto reply = Command("GetInputTSStatus.w", kToken);
    ASSERT_EQ(Code(reply), 0);
    const cJSON *ch = webtest::StatusChannel(reply, 0, 0);
    // A transport stream packet has 188 bytes, or 1504 bits. The 2500 counted packets become
    // 3760000, and the 2000 effective ones 3008000. That nonzero traffic is all that differs from
    // the quiet reply, and it turns lockstatus to 1.
    EXPECT_EQ(Number(ch, "totalbitrate"), 2500.0 * 1504);
    EXPECT_EQ(Number(ch, "effectivebitrate"), 2000.0 * 1504);
    EXPECT_EQ(Number(ch, "lockstatus"), 1);
}

// A figure that was not read is null: the DVB-C card reads no level and no
// quality on an unlocked port and has no C/N (its figure is a 0-100 index).
TEST_F(WebStatus, FiguresNotReadAreNull)
{
    ASSERT_NO_FATAL_FAILURE(LockedCable(-50));
    TunerStatus polled{};
    // LockedCable polls port 0 only. Polling port 1 too makes the nulls below the result of
    // reading an unlocked port, not of a port that was never read.
    Tuner_getStatus(1, &polled);
    const auto reply = Command("GetInputTSStatus.w", kToken);
    ASSERT_EQ(Code(reply), 0);
    const cJSON *unlocked = webtest::StatusChannel(reply, 0, 1);
    EXPECT_EQ(Number(unlocked, "lockstatus"), 0);
    for (const char *key : {"rflevel", "cn", "snr"}) EXPECT_TRUE(cJSON_IsNull(cJSON_GetObjectItem(unlocked, key))) << key;
    const cJSON *locked = webtest::StatusChannel(reply, 0, 0);
    EXPECT_EQ(Number(locked, "lockstatus"), 1);
    EXPECT_EQ(Number(locked, "rflevel"), -50);
    EXPECT_EQ(Number(locked, "cn"), 30);
    EXPECT_TRUE(cJSON_IsNull(cJSON_GetObjectItem(locked, "snr"))) << "an index is no C/N";
}

TEST_F(WebStatus, ProgramListAndProgramPids)
{
    ASSERT_NO_FATAL_FAILURE(LockedCable(-50));
    TSParam_st *store = TSP_GetTSParamHandle();
    webtest::AddTS(store, 0, 1);
    ASSERT_NO_FATAL_FAILURE(webtest::AddProgram(store, 0, 4, 101, "News", 0x100, 0x101, 7));
    ASSERT_NO_FATAL_FAILURE(webtest::AddProgram(store, 0, 2, 102, "Sport", 0x200, 0x201, 0xFFFF));
    // The records refer to each other by index. News is program 4, and both elementary streams
    // name 4 as their owner. The ESECM record names stream record 7, while the PSECM record names
    // the program. News also gives 7 as its PCR index, which is the record of PID 0x101.
    ASSERT_NO_FATAL_FAILURE(webtest::AddPid(store, PID_TYPE_ES, 4, 7, 0x101, 27, 1));
    ASSERT_NO_FATAL_FAILURE(webtest::AddPid(store, PID_TYPE_ES, 4, 8, 0x102, 3, 0));
    ASSERT_NO_FATAL_FAILURE(webtest::AddPid(store, PID_TYPE_ESECM, 7, 9, 0x150, 0, 1));
    ASSERT_NO_FATAL_FAILURE(webtest::AddPid(store, PID_TYPE_PSECM, 4, 10, 0x160, 0, 1));

    auto reply = Command("GetInputTSStatus.w", kToken);
    const cJSON *programs = cJSON_GetObjectItem(webtest::StatusChannel(reply, 0, 1), "programlist");
    ASSERT_EQ(cJSON_GetArraySize(programs), 2);
    EXPECT_EQ(Keys(cJSON_GetArrayItem(programs, 0)), (std::vector<std::string>{"program", "servicename", "serviceid"}));
    EXPECT_STREQ(cJSON_GetObjectItem(cJSON_GetArrayItem(programs, 1), "servicename")->valuestring, "Sport");
    // The number shown is the position in the list. Sport was stored under index 2 but comes
    // second, so it shows 1.
    EXPECT_EQ(Number(cJSON_GetArrayItem(programs, 1), "program"), 1);
    // The stream was added to channel 1, so channel 0 has an empty list although it is the locked
    // one.
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(webtest::StatusChannel(reply, 0, 0), "programlist")), 0);

    // The reply shows the port's low 8 bits; the channel is worked out from the port as sent.
    reply = Command("GetInputProgramStatus.w", R"({"token": "t", "port": 256, "channel": 1, "serviceid": 101})");
    EXPECT_EQ(Number(Data(reply), "port"), 0);
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(Data(reply), "pids")), 0);
    reply = Command("GetInputProgramStatus.w", R"({"token": "t", "port": 0, "channel": 1, "serviceid": 101})");
    ASSERT_EQ(Code(reply), 0);
    // Asking for a program also selects its channel for the input bitrate measurement.
    EXPECT_EQ(Bitrate_GetMonitorInputChannel(), 1u);
    const cJSON *data = Data(reply);
    EXPECT_EQ(Keys(data), (std::vector<std::string>{"port", "channel", "servicename", "scrambled", "pids"}));
    EXPECT_STREQ(cJSON_GetObjectItem(data, "servicename")->valuestring, "News");
    // The order is part of the check: PCR, PMT, then each stream followed directly by its own ECM,
    // and the program's ECM last. PID 0x101 appears twice, once as the PCR and once as the video
    // stream.
    const struct {
        double pid;
        const char *type;
        double enable;  // -1: no key
    } want[] = {{0x101, "PCR", 1},
                {0x100, "PMT", -1},
                {0x101, "StreamType:27-Video(H264)", 1},
                {0x150, "ESECM", 1},
                {0x102, "StreamType:3-Audio", 0},
                {0x160, "PSECM", 1}};
    const cJSON *pids = cJSON_GetObjectItem(data, "pids");
    ASSERT_EQ(cJSON_GetArraySize(pids), static_cast<int>(std::size(want)));
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        const cJSON *p = cJSON_GetArrayItem(pids, static_cast<int>(i));
        EXPECT_EQ(Number(p, "pid"), want[i].pid);
        EXPECT_STREQ(cJSON_GetObjectItem(p, "type")->valuestring, want[i].type);
        EXPECT_EQ(Number(p, "bitrate"), 0);
        if (want[i].enable < 0) EXPECT_EQ(cJSON_GetObjectItem(p, "enable"), nullptr);
        else EXPECT_EQ(Number(p, "enable"), want[i].enable);
    }

    // A PCR record index out of range: logged, enable 0.
    Clear();
    // Sport was added with 0xFFFF as its PCR index, the 65535 in the log line. The PCR entry is
    // still listed first.
    reply = Command("GetInputProgramStatus.w", R"({"token": "t", "port": 0, "channel": 1, "serviceid": 102})");
    EXPECT_EQ(Number(cJSON_GetArrayItem(cJSON_GetObjectItem(Data(reply), "pids"), 0), "enable"), 0);
    EXPECT_EQ(Count("ERROR", "WEB", "u16PCRIndex[65535] invalid"), 1);

    // An unknown service is no error: the answer is 0, with an empty PID list and without
    // servicename and scrambled. Leaving out serviceid altogether is refused with 774.
    reply = Command("GetInputProgramStatus.w", R"({"token": "t", "port": 0, "channel": 1, "serviceid": 999})");
    EXPECT_EQ(Code(reply), 0);
    EXPECT_EQ(Keys(Data(reply)), (std::vector<std::string>{"port", "channel", "pids"}));
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(Data(reply), "pids")), 0);
    EXPECT_EQ(Code(Command("GetInputProgramStatus.w", R"({"token": "t", "port": 0, "channel": 1})")), 774);
}

TEST_F(WebStatus, ShownLevelWithAttenuatorAndCompensation)
{
    // ISDB-T at 850 MHz: the correction table gives -8 dB.
    ASSERT_NO_FATAL_FAILURE(Card(5, 0, 7, "", "", kEeprom));
    ASSERT_EQ(Web_IsSupportAttenuator(), 1u);
    // The braces zero whatever is not assigned here. The lambda must not capture anything, or it
    // could not convert to the plain function pointer in the table.
    TunerRfChipOps_st ops{};
    ops.GetLockParamFrequency = [](u8, u32 *khz) -> u32 {
        *khz = 850000;
        return 0;
    };
    Tuner_SetRfChipOps(&ops);
    s32 correction = 0;
    ASSERT_EQ(Web_GetLevelCompensation(0, &correction), 0u);
    ASSERT_EQ(correction, -8);
    Web_SetLevelControlFlag(1, 5);
    // The attenuation is 15 minus the level: 15 - 5 = 10. The same rule gives 12 for level 3 and
    // 31 for level -16 in the next test.
    EXPECT_EQ(GetAttenuatorLevel(), 10u);
    EXPECT_EQ(Web_GetLevelControl(nullptr), 5);
    // The measured -40, the correction of -8 and the set level of 5 taken off give -40 - 8 - 5 =
    // -53.
    EXPECT_EQ(Web_GetInputRFLevel(0, -40), -53);

    ASSERT_NO_FATAL_FAILURE(Card(6, 0, 6));
    EXPECT_NE(Web_GetLevelCompensation(0, &correction), 0u) << "no correction on the ABS-S card";
}

TEST_F(WebStatus, LevelControlRefusals)
{
    ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6, "", "", kEeprom));
    Web_SetLevelControlFlag(1, 3);
    ASSERT_EQ(GetAttenuatorLevel(), 12u);
    // Returns to automatic so that the flag is 0 before the refused calls. Neither a level of 16
    // nor a mode of 2 may then change the flag or the attenuation remembered here.
    Web_SetLevelControlFlag(0, 0);
    const u32 attenuation = GetAttenuatorLevel();
    Web_SetLevelControlFlag(1, 16);
    EXPECT_EQ(Count("INFO", "TUNER", "###Erro set adjust RFlevel:16###"), 1);
    Web_SetLevelControlFlag(2, 0);
    EXPECT_EQ(Count("INFO", "TUNER", "###DebugEnable set erro:2###"), 1);
    EXPECT_EQ(Web_GetLevelControlFlag(nullptr), 0);
    EXPECT_EQ(GetAttenuatorLevel(), attenuation);

    // The lowest level used here is accepted: 15 + 16 = 31.
    Web_SetLevelControlFlag(1, -16);
    EXPECT_EQ(Web_GetLevelControlFlag(nullptr), 1);
    EXPECT_EQ(GetAttenuatorLevel(), 31u);
    EXPECT_EQ(Count("INFO", "TUNER", "###DebugEnable:1 ,adjustLevel:-16###"), 1);
    Web_SetLevelControlFlag(0, 15);
    u8 flag = 9;
    EXPECT_EQ(Web_GetLevelControlFlag(&flag), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(GetAttenuatorLevel(), 31u) << "automatic again, the attenuator left to the regulator";
    // With the flag 0 the level argument is ignored: the 15 passed above replaced neither the
    // stored -16 nor the attenuation of 31.
    EXPECT_EQ(Web_GetLevelControl(nullptr), -16);
}

// A locked channel shows its level only inside -120 to 30 dBm; outside it
// the page gets -25.
TEST_F(WebStatus, LockedLevelShownOnlyInsideThePlausibleRange)
{
    struct Case {
        s32 measured, shown;
    };
    // One value on each side of both limits: -120 and 30 are still shown as measured, while -121
    // and 31 are replaced.
    for (const Case c : {Case{-121, -25}, Case{-120, -120}, Case{30, 30}, Case{31, -25}}) {
        SCOPED_TRACE(c.measured);
        ASSERT_NO_FATAL_FAILURE(LockedCable(c.measured));
        const auto reply = Command("GetInputTSStatus.w", kToken);
        ASSERT_EQ(Code(reply), 0);
        EXPECT_EQ(Number(webtest::StatusChannel(reply, 0, 0), "rflevel"), c.shown);
        // LockedCable installs the double anew on each pass, so it is taken out before the next
        // one. After the last pass TearDown calls Uninstall once more.
        ChipDouble::Get().Uninstall();
    }
}

}  // namespace
