// The shape the DVB-C, DTMB, J.83B and ISDB-T adapters share, one row a
// standard: what each does with the driver's lock result, its log lines, the
// mode it brings the chips up in and how its status record is filled.
#include "tuner/adapter_param.h"

#include "tuner/tuner_fixture.h"

#include <regex>
#include <string>

using namespace tunertest;
using testlog::LogLine;

namespace {

constexpr u32 BOARD_ANNEXB_ISDBT = 5;

// What the status fill leaves as it was shows through these.
constexpr u32 KEPT_QUALITY = 99;
constexpr u8 KEPT_FEC = 9;
constexpr u32 KEPT_LOCK_FREQUENCY = 999;

struct Standard {
    const char *name;
    u32 board;
    bool dtmb;
    u32 select;  // a user's choice after detection; 0 none
    u32 type;
    const char *file;
    u32 (*restore)();
    u32 (*store)();
    u32 (*initial)(u8);
    u32 (*lock)(u8);
    u32 (*relock)(u8);
    u32 (*status)(u8, TunerStatus *);
    // What a lock request of the defaults carries: the double locks on it.
    u32 requestFrequencyKHz;
    u32 requestSymbolRate;
    // Pinned differences.
    u8 initMode;
    bool driverResult;         // lock and relock give the driver's result
    const char *storeModule;   // of a failed store's line
    int storePrefixes;         // "[function:line]" before its text
    const char *recordLine;    // port 0's restore line, defaults
    bool recordPrefixed;       // "[function:line] " before it
    bool signalAlways;         // signal fields read whatever the lock state
    bool signalWhole;          // the front end's whole fill, else five fields
    const char *debugFunction; // logs the four demodulator reads; nullptr none
    const char *figuresLevel;  // of its line of figures, when a PER was read
    bool figuresRead;          // the driver gives a PER without a lock
};

const Standard kStandards[] = {
    {"DVB-C", BOARD_DVBC, false, 0, TUNER_TYPE_DVBC, TUNER_C_FILE, Tuner_c_RestoreParam, Tuner_c_StoreParam,
     Tuner_c_initial, Tuner_c_lockSignal, Tuner_c_RelockSignal, Tuner_c_getStatus, 208000, 6875, 1, true, "TUNER", 2,
     "C_Tuner[0]:u32FrequencyKHz[208000],u32SymbolRate[6875],u32QamMode[2],u32Mode[0]", true, false, true,
     "Tuner_c_GetParamDebugInfo", "INFO", false},
    {"DTMB", BOARD_DVBC, true, 0, TUNER_TYPE_DTMB, TUNER_DTMB_FILE, Tuner_dtmb_RestoreParam, Tuner_dtmb_StoreParam,
     Tuner_dtmb_initial, Tuner_dtmb_lockSignal, Tuner_dtmb_RelockSignal, Tuner_dtmb_getStatus, 690000, 0, 0, true,
     "TUNER", 2, "C_Tuner[0]:u32FrequencyKHz[690000],u32SymbolRate[6875],u32QamMode[8],u32Mode[0]", true, true, true,
     nullptr, nullptr, false},
    {"J.83B", BOARD_ANNEXB_ISDBT, false, 0, TUNER_TYPE_ANNEXB, TUNER_ANNEXB_FILE, Tuner_AnnexB_RestoreParam,
     Tuner_AnnexB_StoreParam, Tuner_AnnexB_initial, Tuner_AnnexB_lockSignal, Tuner_AnnexB_RelockSignal,
     Tuner_AnnexB_getStatus, 474000, 5056, 3, false, "TSP", 1,
     "C_Tuner[0]:u32FrequencyKHz[474000],u32SymbolRate[5056],u32QamMode[2],u32Mode[0]", false, false, false,
     "Tuner_AnnexB_GetParamDebugInfo", "DEBUG", true},
    {"ISDB-T", BOARD_ANNEXB_ISDBT, false, TUNER_TYPE_ISDBT, TUNER_TYPE_ISDBT, TUNER_ISDBT_FILE,
     Tuner_ISDBT_RestoreParam, Tuner_ISDBT_StoreParam, Tuner_ISDBT_initial, Tuner_ISDBT_lockSignal,
     Tuner_ISDBT_RelockSignal, Tuner_ISDBT_getStatus, 474000, 0, 2, false, "TSP", 1,
     "C_Tuner[0]:u32FrequencyKHz[474000],u32BandWidthKhz[6000],u32QamMode[2],u32Mode[0]", false, false, false,
     nullptr, nullptr, false},
};

// The log drops a line's trailing line ends, so what a test sees is the text
// after its "[function:line] " prefixes.
const std::regex kPrefix(R"(^\[\w+:\d+\] ?)");

int Prefixes(std::string *text)
{
    int n = 0;
    std::smatch m;
    while (std::regex_search(*text, m, kPrefix)) {
        *text = text->substr(m.length(0));
        ++n;
    }
    return n;
}

// The chips of a port as the double, but recording the mode of Init and
// filling the signal fields whatever the lock state.
struct Recorded {
    std::vector<u8> initModes;
};
Recorded &Record()
{
    static Recorded s_recorded;
    return s_recorded;
}

const TunerChipOps_st &RecordingOps()
{
    static const TunerChipOps_st ops = [] {
        TunerChipOps_st o = Tuner_DefaultChipOps();
        o.Init = [](u8, u8 mode) -> u32 {
            Record().initModes.push_back(mode);
            return 0;
        };
        o.LockState = [](u8) -> u8 { return 0; };
        o.Signal = [](u8, TunerStatus *s) -> u32 {
            s->u32SignalQuality = 12;
            s->s32RFLevel = -80;
            s->u32BERMantissa = 5;
            s->u32BERExponent = 2;
            s->fPER = 0.5F;
            s->u8FECCodeRate = 5;
            s->u32LockFrequency = 555;
            return 0;
        };
        return o;
    }();
    return ops;
}

class SharedAdapterShape : public TunerCard {
protected:
    void Start(const Standard &s)
    {
        Card(s.board, s.dtmb);
        if (s.select != 0) {
            ASSERT_EQ(Tuner_SetTunerSelectType(s.select), 0u);
        }
        ASSERT_EQ(Tuner_GetTunerType(), s.type);
        Tuner_c_Default();
        Tuner_dtmb_Default();
        Tuner_AnnexB_Default();
        Tuner_ISDBT_Default();
        Record() = {};
        Clear();
    }

    static std::vector<LogLine> LinesWith(const std::string &level, const std::string &text)
    {
        std::vector<LogLine> out;
        for (const LogLine &l : Lines()) {
            if (l.level == level && l.text.find(text) != std::string::npos) {
                out.push_back(l);
            }
        }
        return out;
    }

    static TunerStatus Kept()
    {
        TunerStatus s{};
        s.u8Reserved = 7;
        s.u8MisFlag = 7;
        s.u32SignalQuality = KEPT_QUALITY;
        s.u8FECCodeRate = KEPT_FEC;
        s.u32LockFrequency = KEPT_LOCK_FREQUENCY;
        return s;
    }
};

TEST_F(SharedAdapterShape, LockAndRelockGiveTheDriversResultOnlyWhereTheStandardDoes)
{
    for (const Standard &s : kStandards) {
        SCOPED_TRACE(s.name);
        Start(s);
        // No carrier: the double's lock fails with 1.
        EXPECT_EQ(s.lock(0), s.driverResult ? 1u : 0u);
        EXPECT_EQ(s.relock(0), s.driverResult ? 1u : 0u);
        Double().SetSignal(0, s.requestFrequencyKHz, s.requestSymbolRate);
        EXPECT_EQ(s.lock(0), 0u);
        EXPECT_EQ(s.relock(0), 0u);
        EXPECT_EQ(Double().Requests(0), 6u);
        EXPECT_EQ(s.lock(4), TUNER_BAD_PORT);
        EXPECT_EQ(s.relock(4), TUNER_BAD_PORT);
    }
}

TEST_F(SharedAdapterShape, TheChipsComeUpInTheStandardsMode)
{
    for (const Standard &s : kStandards) {
        SCOPED_TRACE(s.name);
        Start(s);
        Tuner_SetChipOps(1, &RecordingOps());
        EXPECT_EQ(s.initial(1), 0u);
        EXPECT_EQ(Record().initModes, std::vector<u8>{s.initMode});
        EXPECT_EQ(s.initial(4), TUNER_BAD_PORT);
    }
}

TEST_F(SharedAdapterShape, AFailedStoreIsLoggedInTheStandardsForm)
{
    for (const Standard &s : kStandards) {
        SCOPED_TRACE(s.name);
        Start(s);
        std::filesystem::remove(Path_Resolve(s.file));
        std::filesystem::create_directories(Path_Resolve(s.file));
        EXPECT_EQ(s.store(), 0u) << "a failed store is only logged";
        const std::vector<LogLine> failed = LinesWith("ERROR", "PARAM_WriteFile error,enErrCode[");
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_EQ(failed[0].module, s.storeModule);
        std::string text = failed[0].text;
        EXPECT_EQ(Prefixes(&text), s.storePrefixes) << failed[0].text;
        EXPECT_EQ(text.rfind("PARAM_WriteFile error,enErrCode[", 0), 0u) << failed[0].text;
        std::filesystem::remove(Path_Resolve(s.file));
    }
}

TEST_F(SharedAdapterShape, TheRestoreLogsEveryPortsRecordInTheStandardsLine)
{
    for (const Standard &s : kStandards) {
        SCOPED_TRACE(s.name);
        Start(s);
        EXPECT_EQ(s.restore(), 0u);
        const std::vector<LogLine> records = LinesWith("INFO", "C_Tuner[");
        ASSERT_EQ(records.size(), 4u) << "one line a port";
        EXPECT_EQ(records[0].module, "TUNER");
        std::string line = records[0].text;
        EXPECT_EQ(Prefixes(&line), s.recordPrefixed ? 1 : 0) << records[0].text;
        EXPECT_EQ(line, s.recordLine);
        EXPECT_NE(records[3].text.find("C_Tuner[3]:"), std::string::npos);

        // Without its file the standard takes its defaults and says so in the cable line.
        std::filesystem::remove(Path_Resolve(s.file));
        Clear();
        EXPECT_EQ(s.restore(), 0u);
        const std::vector<LogLine> missing = LinesWith("ERROR", "Get c tuner configuration error");
        ASSERT_EQ(missing.size(), 1u);
        EXPECT_EQ(missing[0].module, "TUNER");
        std::string text = missing[0].text;
        EXPECT_EQ(Prefixes(&text), 1) << missing[0].text;
        EXPECT_EQ(text, "Get c tuner configuration error, set to default,enErrCode[00000001]");
        const std::vector<LogLine> again = LinesWith("INFO", "C_Tuner[0]:");
        ASSERT_EQ(again.size(), 1u);
        line = again[0].text;
        Prefixes(&line);
        EXPECT_EQ(line, s.recordLine) << "the defaults, logged as read";
    }
}

TEST_F(SharedAdapterShape, ALockedStatusTakesTheStandardsSignalFields)
{
    for (const Standard &s : kStandards) {
        SCOPED_TRACE(s.name);
        Start(s);
        Double().SetSignal(0, s.requestFrequencyKHz, s.requestSymbolRate);
        Double().SetFigures(0, {.quality = 70, .levelDbm = -45, .berMantissa = 3, .berExponent = 6, .per = 0.25F,
                                .fec = 4, .lockFrequencyMHz = 474});
        ASSERT_EQ(s.lock(0), 0u);
        TunerStatus st = Kept();
        EXPECT_EQ(s.status(0, &st), 0u);
        EXPECT_EQ(st.u8Lock, 1);
        EXPECT_EQ(st.u8Reserved, 0);
        EXPECT_EQ(st.u8MisFlag, 0);
        EXPECT_EQ(st.u32SignalQuality, 70u);
        EXPECT_EQ(st.s32RFLevel, -45);
        EXPECT_EQ(st.u32BERMantissa, 3u);
        EXPECT_EQ(st.u32BERExponent, 6u);
        EXPECT_FLOAT_EQ(st.fPER, 0.25F);
        EXPECT_EQ(st.u8FECCodeRate, s.signalWhole ? 4 : KEPT_FEC);
        EXPECT_EQ(st.u32LockFrequency, s.signalWhole ? 474u : KEPT_LOCK_FREQUENCY);
        EXPECT_EQ(s.status(0, nullptr), TUNER_BAD_PORT);
        EXPECT_EQ(s.status(4, &st), TUNER_BAD_PORT);
    }
}

TEST_F(SharedAdapterShape, AnUnlockedStatusReadsTheSignalOnlyWhereTheStandardDoes)
{
    for (const Standard &s : kStandards) {
        SCOPED_TRACE(s.name);
        Start(s);
        Tuner_SetChipOps(1, &RecordingOps());
        TunerStatus st = Kept();
        EXPECT_EQ(s.status(1, &st), 0u);
        EXPECT_EQ(st.u8Lock, 0);
        EXPECT_EQ(st.u8Reserved, 0);
        EXPECT_EQ(st.u8MisFlag, 0);
        EXPECT_EQ(st.u32SignalQuality, s.signalAlways ? 12u : KEPT_QUALITY);
        EXPECT_EQ(st.s32RFLevel, s.signalAlways ? -80 : 0);
        EXPECT_EQ(st.u8FECCodeRate, s.signalAlways ? 5 : KEPT_FEC);
        EXPECT_EQ(st.u32LockFrequency, s.signalAlways ? 555u : KEPT_LOCK_FREQUENCY);
    }
}

TEST_F(SharedAdapterShape, AStatusReadLogsTheDemodulatorReadsWhereTheStandardHasThem)
{
    for (const Standard &s : kStandards) {
        SCOPED_TRACE(s.name);
        Start(s);
        log_SetLevel("DEBUG", 1);
        TunerStatus st{};
        EXPECT_EQ(s.status(0, &st), 0u);
        // Without a driver brought up the reads fail or give the unlocked rate.
        std::vector<LogLine> reads;
        for (const LogLine &l : Lines()) {
            if (l.text.find("GetParamDebugInfo:") != std::string::npos) {
                reads.push_back(l);
            }
        }
        if (s.debugFunction == nullptr) {
            EXPECT_TRUE(reads.empty());
            continue;
        }
        ASSERT_FALSE(reads.empty());
        bool figures = false;
        for (const LogLine &l : reads) {
            SCOPED_TRACE(l.text);
            EXPECT_EQ(l.module, "TUNER");
            EXPECT_EQ(l.text.rfind(std::string("[") + s.debugFunction + ":", 0), 0u);
            std::string text = l.text;
            EXPECT_EQ(Prefixes(&text), 1);
            if (text.rfind("port:0 PER:", 0) == 0) {
                figures = true;
                EXPECT_EQ(l.level, s.figuresLevel);
                EXPECT_TRUE(std::regex_match(text, std::regex(R"(port:0 PER:\d+ SSI:\d+ SNR:\d+ SQI:\d+)")));
            } else {
                EXPECT_EQ(l.level, "ERROR");
                EXPECT_TRUE(std::regex_match(text, std::regex(R"(port\[0\]Get (PER|SSI|SNR|SQI) error:\d+)")));
            }
        }
        EXPECT_EQ(figures, s.figuresRead);
    }
}

}  // namespace

namespace {

// The status takes the installed reader's bit-rates, and keeps its own when
// the reader has none for the port or nothing is installed.
TEST(TunerInputBitrates, TakenFromTheInstalledReaderOnlyWhenItHasThem)
{
    Tuner_SetInputBitrateReader([](u8 port, u32 *total, u32 *effective) -> u32 {
        if (port != 2) return 1;
        *total = 38000000;
        *effective = 31500000;
        return 0;
    });
    TunerStatus status{};
    status.u32TotalBitrate = 5;
    status.u32EffectiveBitrate = 6;
    Tuner_FillBitrates(1, &status);
    EXPECT_EQ(status.u32TotalBitrate, 5u);
    EXPECT_EQ(status.u32EffectiveBitrate, 6u);
    Tuner_FillBitrates(2, &status);
    EXPECT_EQ(status.u32TotalBitrate, 38000000u);
    EXPECT_EQ(status.u32EffectiveBitrate, 31500000u);

    Tuner_SetInputBitrateReader(nullptr);
    status.u32TotalBitrate = 7;
    Tuner_FillBitrates(2, &status);
    EXPECT_EQ(status.u32TotalBitrate, 7u);
}

}  // namespace

namespace {

// The satellite record's fields on both sides of each of their limits: the
// ranges the SNMP satellite tables check (enable 0..1, 950..14500 MHz,
// 1000..45000 kS/s, supply 0..2, tone 0..1, DiSEqC mode 0..4, port 0..15)
// and the six command bytes.
TEST(SatFieldCheck, EachFieldOnBothSidesOfItsLimits)
{
    struct Fields {
        u32 enable = 1, mhz = 3840, symbolRate = 27500, lnb = 5150, voltage = 1, tone = 0, mode = 0, port = 0,
            length = 0;
    };
    struct Case {
        const char *what;
        void (*set)(Fields &);
        bool refused;
    };
    const Case cases[] = {
        {"as they are", [](Fields &) {}, false},
        {"enable 0", [](Fields &f) { f.enable = 0; }, false},
        {"enable 1", [](Fields &f) { f.enable = 1; }, false},
        {"enable 2", [](Fields &f) { f.enable = 2; }, true},
        {"949 MHz", [](Fields &f) { f.mhz = 949; }, true},
        {"950 MHz", [](Fields &f) { f.mhz = 950; }, false},
        {"14500 MHz", [](Fields &f) { f.mhz = 14500; }, false},
        {"14501 MHz", [](Fields &f) { f.mhz = 14501; }, true},
        {"999 kS/s", [](Fields &f) { f.symbolRate = 999; }, true},
        {"1000 kS/s", [](Fields &f) { f.symbolRate = 1000; }, false},
        {"45000 kS/s", [](Fields &f) { f.symbolRate = 45000; }, false},
        {"45001 kS/s", [](Fields &f) { f.symbolRate = 45001; }, true},
        {"oscillator 0", [](Fields &f) { f.lnb = 0; }, false},
        {"oscillator 0x7FFFFFFF", [](Fields &f) { f.lnb = 0x7FFFFFFF; }, false},
        {"oscillator 0x80000000", [](Fields &f) { f.lnb = 0x80000000u; }, true},
        {"supply 0", [](Fields &f) { f.voltage = 0; }, false},
        {"supply 2", [](Fields &f) { f.voltage = 2; }, false},
        {"supply 3", [](Fields &f) { f.voltage = 3; }, true},
        {"tone 1", [](Fields &f) { f.tone = 1; }, false},
        {"tone 2", [](Fields &f) { f.tone = 2; }, true},
        {"mode 4", [](Fields &f) { f.mode = 4; }, false},
        {"mode 5", [](Fields &f) { f.mode = 5; }, true},
        {"port 15", [](Fields &f) { f.port = 15; }, false},
        {"port 16", [](Fields &f) { f.port = 16; }, true},
        {"6 bytes", [](Fields &f) { f.length = 6; }, false},
        {"7 bytes", [](Fields &f) { f.length = 7; }, true},
    };
    for (const Case &c : cases) {
        Fields f;
        c.set(f);
        const char *why = Tuner_CheckSatFields(f.enable, f.mhz, f.symbolRate, f.lnb, f.voltage, f.tone, f.mode, f.port,
                                               f.length);
        EXPECT_EQ(why != nullptr, c.refused) << c.what << ": " << (why != nullptr ? why : "kept");
    }
}

}  // namespace

namespace {

class RfFrequencyCheck : public tunertest::TunerCard {};

// Each port's record of a file, the first and the last of the card's four,
// on both sides of 40000..1002000 kHz; records past the card's ports and past
// the file's end are not looked at.
TEST_F(RfFrequencyCheck, EveryPortsFrequencyOnBothSidesOfTheRange)
{
    ASSERT_NO_FATAL_FAILURE(Card(tunertest::BOARD_DVBC));
    ASSERT_EQ(FPGA_GetPortNumber(), 4u);
    constexpr u32 SIZE = 12;
    auto image = [](u32 port, u32 kHz, u32 records) {
        std::vector<u8> out(SIZE * records, 0);
        for (u32 p = 0; p < records; ++p) {
            const u32 v = p == port ? kHz : 474000;
            for (u32 b = 0; b < 4; ++b) out[p * SIZE + b] = static_cast<u8>(v >> (8 * b));
        }
        return out;
    };
    struct Case {
        u32 port, kHz, records;
        bool refused;
    };
    for (const Case c : {Case{0, 40000, 4, false}, Case{0, 39999, 4, true}, Case{3, 1002000, 4, false},
                         Case{3, 1002001, 4, true}, Case{4, 0, 5, false}, Case{3, 0, 3, false}}) {
        const std::vector<u8> img = image(c.port, c.kHz, c.records);
        const char *why = Tuner_CheckRfFrequencies(img.data(), static_cast<u32>(img.size()), SIZE);
        EXPECT_EQ(why != nullptr, c.refused) << "port " << c.port << " at " << c.kHz << " kHz, " << c.records
                                             << " records";
    }
}

}  // namespace
