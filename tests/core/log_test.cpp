/*
 * Drives the logger through its public calls and reads the results back from the custom output
 * hook, the captured standard streams and the files under a private root folder. The fixture gives
 * a test an empty root, default filters and a closed log; Start then opens the log and connects
 * the hooks. Device log tests mostly seed a file with lines of a known layout, write one entry and
 * check where it landed by fixed column positions. The hooks share a global list and counter, so
 * these are cleared before a test, and the list is emptied again by TakeCaptured between steps.
 */
#include "common/platform_select.h"
#include "core/log.h"
#include "core/platform.h"

#include <gtest/gtest.h>

#include <cJSON.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// One line as the custom output hook received it. The fields are strings of their own because the
// hook is handed plain pointers, while the tests compare the text after the logging call has
// returned.
struct Captured {
    std::string level, module, text;
};
// Guards g_captured, since some tests log from several threads at once and the hook appends to the
// list while they run.
std::mutex g_capLock;
std::vector<Captured> g_captured;
int g_customClears = 0;

void CaptureOutput(const char *level, const char *module, const char *text) {
    std::lock_guard lk(g_capLock);
    g_captured.push_back({level, module, text});
}
void CaptureClear() { ++g_customClears; }

// A missing file reads as empty text, so Lines then gives no lines and a test that needs to tell
// the two apart checks fs::exists as well.
std::string ReadFile(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the whole file and creates its folders first. The stream is a temporary, so it is
// flushed and closed before the function returns and the logger sees the full content.
void WriteFile(const fs::path &p, const std::string &data) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << data;
}

// Line feeds are dropped and a final one adds no empty line: "a\nb\n" gives two lines. The size of
// the result is therefore the number of log lines.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// First time, a blank and last time, 15 + 1 + 15. The fixed old date lets a test see which of the
// two times a merge has rewritten.
constexpr const char *kOldHead = "Jan  1 00:00:00 Jan  1 00:00:00";  // 31 characters

// A device-log line as the log writes it, with a chosen head.
std::string SeedLine(const std::string &entry, const char *count = " 0000  ") {
    // With 31 characters of times, 7 of count and a line feed, an empty entry makes a line of 39
    // bytes and "[1][INFO][SYS]edge" one of 57. A count must be 7 characters wide, or the entry no
    // longer starts at column 38.
    return std::string(kOldHead) + count + entry + "\n";
}

// Lines of other entries, enough to pass the "never searched" size.
std::string Padding(std::size_t minBytes, const std::string &tag = "pad") {
    // Stops at the first line that reaches minBytes, so the result can be longer by less than one
    // line: 300 gives six lines of 57 bytes, 342 in all. The running number makes the entries
    // differ, so none of them is a repeat of another.
    std::string s;
    for (int i = 0; s.size() < minBytes; ++i)
        s += SeedLine("[7][INFO][SYS]" + tag + std::to_string(i));
    return s;
}

// Keeps a test's files under a root of its own and puts the logger's global state back on both
// sides of the test, because the control table and the hooks outlive a single test.
class LogTest : public ::testing::Test {
protected:
    fs::path root;

    void SetUp() override {
        // The process id separates test programs running side by side, and the counter separates
        // the tests within one program.
        static std::atomic<int> n{0};
        root = fs::path("/tmp") / ("log_test_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
        fs::remove_all(root);
        fs::create_directories(root);
        // The root has to be set before the logger is used, as paths such as
        // /ombrix_data/log/receiver.log are looked up below it.
        Platform_SetRoot(root.string());
        testcommon::SelectPlatform(SOURCE_DIR "/tests/fixtures/profiles/plain_card.json");
        // Resets the filters to their defaults and leaves the log closed, so a test that skips
        // Start sees the logger as it is before initialisation.
        Log_LogCrtlInit();
        log_DeInit();
        {
            std::lock_guard lk(g_capLock);
            g_captured.clear();
        }
        g_customClears = 0;
    }

    void TearDown() override {
        // The log is closed and its table reset before the folder goes, so nothing set by this
        // test carries over into the next one.
        log_DeInit();
        Log_LogCrtlInit();
        fs::remove_all(root);
    }

    // Opens the log, which also reads or creates the settings file, and then connects the capture
    // hooks. A test that needs special settings on disk must write them before this call.
    void Start() {
        log_Init("/ombrix_data/log/receiver.log");
        Log_GetLogCtrlParams()->log_CustomOutput = CaptureOutput;
        Log_GetLogCtrlParams()->log_CustomClear = CaptureClear;
    }

    fs::path Data(const std::string &rel) const { return root / "ombrix_data" / rel; }
    fs::path DeviceLog() const { return Data("log/device.log"); }
    std::vector<std::string> DeviceLines() const { return Lines(ReadFile(DeviceLog())); }

    // Hands over the captured lines and empties the list in one locked step, so a later call
    // returns just what was logged in between. Several tests call it merely to drop earlier lines.
    std::vector<Captured> TakeCaptured() {
        std::lock_guard lk(g_capLock);
        return std::exchange(g_captured, {});
    }
};

// "Mmm dd hh:mm:ss", the day padded with a space.
bool IsTimeText(std::string_view t) {
    static const std::string_view months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    auto digit = [&](std::size_t i) { return t[i] >= '0' && t[i] <= '9'; };
    // The length is compared first, which keeps the fixed indexes below it inside the text. A day
    // under ten has a blank in column 4, as in "Jan  1 00:00:00".
    return t.size() == 15 && months.find(t.substr(0, 3)) % 3 == 0 && t[3] == ' ' &&
           (t[4] == ' ' || (t[4] >= '1' && t[4] <= '3')) && digit(5) && t[6] == ' ' && digit(7) &&
           digit(8) && t[9] == ':' && digit(10) && digit(11) && t[12] == ':' && digit(13) && digit(14);
}

// The entry starts after 31 characters of times and 7 of count. A line too short for that gives an
// empty text, so a damaged line fails a comparison instead of throwing from substr.
std::string EntryOf(const std::string &line) { return line.size() >= 38 ? line.substr(38) : ""; }
std::string CountOf(const std::string &line) { return line.size() >= 38 ? line.substr(31, 7) : ""; }

// ---- text handling -----------------------------------------------------------

TEST_F(LogTest, TextIsCutReplacedAndStripped) {
    Start();
    const std::string a249(249, 'a'), a250(250, 'a');
    struct Case {
        std::string in, out;
    } cases[] = {
        {std::string(256, 'x'), std::string(255, 'x')},      // cut to 255 before replacement
        {a250 + "ombrix", a250 + "ombri"},                   // the cut broke the word
        {a249 + "ombrix", a249 + "produc"},                  // replacement cut at 255
        {"Ombrix OMBRIX ombrix oMbRiX!", "product product product product"},
        {"ombrixombrix", "productproduct"},
        {"ombri x", "ombri x"},
        {"abc!!!\r\n", "abc"},
        {".", "."},
        {"..!! \t", "."},
        {"a. b!", "a. b"},
    };
    for (const Case &c : cases) {
        log_printf("INFO", "SYS", "%s", c.in.c_str());
        auto got = TakeCaptured();
        ASSERT_EQ(got.size(), 1u) << c.in;
        EXPECT_EQ(got[0].text, c.out) << c.in;
        EXPECT_EQ(got[0].level, "INFO");
        EXPECT_EQ(got[0].module, "SYS");
    }
    // A text handed straight to the dispatcher is bounded as well.
    log_string("WARNING", "FPGA", std::string(400, 'z').c_str());
    auto got = TakeCaptured();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, std::string(255, 'z'));
}

TEST_F(LogTest, OutsideTextIsNeverAFormat) {
    Start();
    // The percent signs arrive as an argument and must come out unchanged. If a later stage used
    // the finished text as a format again, %s and %n would consume arguments that do not exist.
    log_printf("INFO", "WEB", "%s", "100%s %n %d");
    auto got = TakeCaptured();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "100%s %n %d");
}

TEST_F(LogTest, HexDumpEightyBytesToALine) {
    Start();
    // One byte more than a full line, to force a second one. Byte 79 is 0xA0 + 79 = 0xEF and ends
    // the first line; byte 80 is 0xF0 and stands alone on the second.
    std::vector<u8> bytes(81);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<u8>(i + 0xA0);
    // A length of zero logs nothing at all, not even an empty line.
    log_printfArray("INFO", "SYS", bytes.data(), 0);
    EXPECT_TRUE(TakeCaptured().empty());
    log_printfArray("INFO", "SYS", bytes.data(), static_cast<u16>(bytes.size()));
    auto got = TakeCaptured();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].text.size(), 80u * 3 - 1);  // the trailing blank and CR LF stripped
    EXPECT_EQ(got[0].text.substr(0, 9), "A0 A1 A2 ");
    EXPECT_EQ(got[0].text.substr(got[0].text.size() - 2), "EF");
    EXPECT_EQ(got[1].text, "F0");
}

TEST_F(LogTest, AssertBannerOnStandardError) {
    ::testing::internal::CaptureStderr();
    // Set after the capture has started and right before the call, because any library call in
    // between could change errno. ENOENT is the 2 expected in the banner.
    errno = ENOENT;
    assert_failed("x.cpp", 12, "p != nullptr", "value %d", 7);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("### ASSERT FAILED x.cpp(12):p != nullptr\n"), std::string::npos);
    EXPECT_NE(err.find("### value 7\n"), std::string::npos);
    EXPECT_NE(err.find("### errno:2("), std::string::npos);
    // The closing row of signs and its two line feeds are 52 characters, so a last match at size -
    // 52 means nothing follows the banner.
    EXPECT_EQ(err.rfind("##################################################\n\n"), err.size() - 52);
}

// ---- filters and outputs -----------------------------------------------------

TEST_F(LogTest, FiltersStopALineAtEveryOutput) {
    Start();
    // INFO and all four outputs are switched on, so a line that goes missing below was stopped by
    // its own level or module and not by a closed output.
    log_SetLevel("INFO", 1);
    LogCtrlParams_st *c = Log_GetLogCtrlParams();
    for (int i = LOG_OUTPUT_ROW; i < LOG_OUTPUT_ROW + 4; ++i) c->rows[i].u8Enable = 1;
    const fs::path receiverLog = Data("log/receiver.log");

    ::testing::internal::CaptureStdout();
    log_printf("DEBUG", "SYS", "debug line\n");      // DEBUG is off by default
    log_SetModule("FPGA", 0);
    log_printf("ERROR", "FPGA", "fpga line\n");
    log_printf("ERROR", "NOSUCH", "unknown module\n");
    // An unknown level is dropped here, although log_GetLevelIndex maps the same name to the index
    // of INFO, which is enabled. The filter must not rely on that fallback.
    log_printf("LOUD", "SYS", "unknown level\n");
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "");
    EXPECT_TRUE(TakeCaptured().empty());
    // The files are created by the first line that passes the filters, so their absence shows that
    // no blocked line got through.
    EXPECT_FALSE(fs::exists(DeviceLog()));
    EXPECT_FALSE(fs::exists(receiverLog));

    log_SetLevel("DEBUG", 1);
    ::testing::internal::CaptureStdout();
    log_printf("DEBUG", "SYS", "debug line\n");
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[DEBUG][SYS]debug line\n");
    EXPECT_EQ(TakeCaptured().size(), 1u);
    ASSERT_EQ(DeviceLines().size(), 1u);
    EXPECT_NE(ReadFile(receiverLog).find(": DEBUG [SYS]debug line\n"), std::string::npos);

    // Switching one output off leaves the others.
    c->rows[LOG_OUTPUT_ROW + 2].u8Enable = 0;  // UNIQLOG
    ::testing::internal::CaptureStdout();
    log_printf("INFO", "SYS", "second\n");
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(TakeCaptured().size(), 1u);
    // Still the one line from before: the hook received the second message, the device log did
    // not.
    EXPECT_EQ(DeviceLines().size(), 1u);
}

TEST_F(LogTest, ALineThatIsOffIsNotFormatted) {
    Start();
    // Formatting this argument would read an unreadable page and crash.
    const long page = sysconf(_SC_PAGESIZE);
    // The page is mapped without any access rights, so the test ends in a crash if the filters are
    // consulted after the arguments have been expanded. The first call is stopped by its level,
    // the second by its module while its level is on.
    void *guard = mmap(nullptr, static_cast<size_t>(page), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(guard, MAP_FAILED);
    const char *unreadable = static_cast<const char *>(guard);
    log_SetLevel("DEBUG", 0);
    log_printf("DEBUG", "COMM", "[%s:%d] %s\n", __func__, __LINE__, unreadable);
    log_SetLevel("ERROR", 1);
    log_SetModule("FPGA", 0);
    log_printf("ERROR", "FPGA", "%s\n", unreadable);
    munmap(guard, static_cast<size_t>(page));
    EXPECT_TRUE(TakeCaptured().empty());
    EXPECT_FALSE(fs::exists(DeviceLog()));
}

TEST_F(LogTest, NotInitialisedGoesToStandardOutputOnly) {
    ::testing::internal::CaptureStdout();
    log_printf("ERROR", "SYS", "early %d", 1);
    std::string out = ::testing::internal::GetCapturedStdout();
    // The closed logger prints the bare text without level or module, followed by its notice on a
    // line of its own.
    EXPECT_EQ(out, "early 1\n log module is not initialized\n");
    EXPECT_FALSE(fs::exists(DeviceLog()));

    Start();
    log_DeInit();  // before a reboot: later lines reach the standard output only
    // Drops whatever Start and log_DeInit may have captured, so the empty list below speaks for
    // the late line alone.
    TakeCaptured();
    ::testing::internal::CaptureStdout();
    log_printf("ERROR", "SYS", "late");
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "late\n log module is not initialized\n");
    EXPECT_TRUE(TakeCaptured().empty());
}

TEST_F(LogTest, SimulatedSystemLogStaysUnderTheRoot) {
    Start();
    log_printf("ERROR", "TUNER", "lost lock on %d", 3);
    log_printf("WARNING", "SYS", "warm");
    auto lines = Lines(ReadFile(Data("log/receiver.log")));
    ASSERT_EQ(lines.size(), 2u);
    const std::string pid = std::to_string(::getpid());
    EXPECT_TRUE(IsTimeText(lines[0].substr(0, 15))) << lines[0];
    // After the 15 characters of time come the process name, the process id, the level and then
    // the module in brackets. The whole rest of the line is compared, so an extra blank would
    // show.
    EXPECT_EQ(lines[0].substr(15), " [Receiver][" + pid + "]: ERROR [TUNER]lost lock on 3");
    EXPECT_NE(lines[1].find("]: WARNING [SYS]warm"), std::string::npos) << lines[1];
}

TEST_F(LogTest, ClearAllLogsRemovesEveryLogFile) {
    Start();
    log_printf("INFO", "SYS", "one");
    // Rotated logs and core files go together with the live logs, while keep.txt shows that the
    // folder is not simply emptied.
    WriteFile(Data("log/receiver.log.0"), "older\n");
    WriteFile(Data("log/core.1234"), "core\n");
    WriteFile(Data("log/device.log.0"), "old\n");
    WriteFile(Data("log/keep.txt"), "keep\n");
    ASSERT_TRUE(fs::exists(DeviceLog()));
    ASSERT_TRUE(fs::exists(Data("log/receiver.log")));

    log_ClearAllLogs();
    for (const char *gone : {"receiver.log", "receiver.log.0", "core.1234", "device.log", "device.log.0"})
        EXPECT_FALSE(fs::exists(Data(std::string("log/") + gone))) << gone;
    EXPECT_TRUE(fs::exists(Data("log/keep.txt")));
    EXPECT_EQ(g_customClears, 1);
    // The system logger restart is a command, never a shell string.
    std::string journal = ReadFile(root / "var/sim/commands.jsonl");
    EXPECT_NE(journal.find("\"syslogd\""), std::string::npos) << journal;
    EXPECT_NE(journal.find("\"-O\""), std::string::npos) << journal;
    EXPECT_EQ(journal.find("rm -f"), std::string::npos);

    // Logging goes on into fresh files.
    log_printf("INFO", "SYS", "two");
    EXPECT_EQ(DeviceLines().size(), 1u);
}

// ---- device log ----------------------------------------------------------------

TEST_F(LogTest, DeviceLogLineFormat) {
    Start();
    log_printf("INFO", "SYS", "[%s:%d] started\n", "main", 7);
    auto lines = DeviceLines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string &l = lines[0];
    EXPECT_TRUE(IsTimeText(l.substr(0, 15))) << l;
    EXPECT_EQ(l[15], ' ');
    // A new line carries the same time twice; the second one moves on when the entry is repeated.
    EXPECT_EQ(l.substr(16, 15), l.substr(0, 15));
    EXPECT_EQ(CountOf(l), " 0000  ");
    // The entry begins with the kernel's thread id, which makes equal texts from different threads
    // different entries.
    const std::string tid = std::to_string(static_cast<long>(::gettid()));
    EXPECT_EQ(EntryOf(l), "[" + tid + "][INFO][SYS][main:7] started");
}

TEST_F(LogTest, ThreadsKeepTheirOwnLines) {
    Start();
    // The padding lifts the file over 256 bytes. Below that size the log is not searched, and the
    // repeat further down would get a line of its own.
    WriteFile(DeviceLog(), Padding(300));
    const std::size_t before = DeviceLines().size();
    std::thread t1([] { log_printf("INFO", "SYS", "same text"); });
    t1.join();
    std::thread t2([] { log_printf("INFO", "SYS", "same text"); });
    t2.join();
    auto lines = DeviceLines();
    ASSERT_EQ(lines.size(), before + 2);
    EXPECT_NE(EntryOf(lines[before]), EntryOf(lines[before + 1]));

    // One thread twice in a row: one line with the count 1.
    log_printf("INFO", "SYS", "same text");
    log_printf("INFO", "SYS", "same text");
    lines = DeviceLines();
    // The main thread has its own id, so its first message adds a third line and its second one
    // merges into that line.
    ASSERT_EQ(lines.size(), before + 3);
    EXPECT_EQ(CountOf(lines.back()), " 0001  ");
    EXPECT_NE(lines.back().find("]same text"), std::string::npos);
}

TEST_F(LogTest, ConcurrentWritersMergeWithoutLosingCounts) {
    Start();
    const std::string pad = Padding(300);
    WriteFile(DeviceLog(), pad);
    const std::size_t padLines = Lines(pad).size();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            // Forty messages with five different texts give each thread 5 new lines and 35
            // repeats. With four threads that is 20 lines, whose counts must add up to 140; a lost
            // update would leave the sum short.
            for (int i = 0; i < 40; ++i) log_printf("INFO", "COMM", "message %d", i % 5);
        });
    for (auto &t : threads) t.join();
    auto lines = DeviceLines();
    // The 342 bytes of padding and the 20 short lines stay well below 4096 bytes, so an earlier
    // line cannot slip out of the search window and be written twice.
    ASSERT_EQ(lines.size(), padLines + 4 * 5);
    int repeats = 0;
    for (std::size_t i = padLines; i < lines.size(); ++i) {
        ASSERT_TRUE(IsTimeText(lines[i].substr(0, 15))) << lines[i];
        ASSERT_EQ(lines[i][15], ' ');
        ASSERT_TRUE(IsTimeText(lines[i].substr(16, 15))) << lines[i];
        repeats += std::stoi(CountOf(lines[i]));
    }
    EXPECT_EQ(repeats, 4 * (40 - 5));
}

TEST_F(LogTest, RepeatMovesToTheEndKeepingItsFirstTime) {
    Start();
    const std::string pad = Padding(300);
    // The old line stands in front of the padding, so a merge has to take it out, close the gap
    // and write it again at the end.
    WriteFile(DeviceLog(), SeedLine("[1][INFO][SYS]again") + pad);
    const auto size = fs::file_size(DeviceLog());
    log_WriteDeviceLog("[1][INFO][SYS]again");
    const std::string now = ReadFile(DeviceLog());
    // The times and the count have fixed widths, so a merged line is as long as before and the
    // file neither grows nor shrinks.
    EXPECT_EQ(fs::file_size(DeviceLog()), size);
    EXPECT_EQ(now.substr(0, pad.size()), pad);  // the others keep their order
    auto lines = Lines(now);
    const std::string &last = lines.back();
    EXPECT_EQ(last.substr(0, 16), "Jan  1 00:00:00 ");
    EXPECT_NE(last.substr(16, 15), "Jan  1 00:00:00");
    EXPECT_EQ(CountOf(last), " 0001  ");
    EXPECT_EQ(EntryOf(last), "[1][INFO][SYS]again");
}

TEST_F(LogTest, RepeatCountCapsAt9999Plus) {
    Start();
    struct Case {
        const char *seed, *after;
    } cases[] = {{" 0041  ", " 0042  "}, {" 9998  ", " 9999  "}, {" 9999  ", " 9999+ "}, {" 9999+ ", " 9999+ "}};
    for (const Case &c : cases) {
        WriteFile(DeviceLog(), Padding(300) + SeedLine("[1][ERROR][SYS]hot", c.seed));
        log_WriteDeviceLog("[1][ERROR][SYS]hot");
        auto lines = DeviceLines();
        EXPECT_EQ(CountOf(lines.back()), c.after) << c.seed;
        // First and last match at the same position mean the text occurs once, so the old line was
        // replaced and not joined by a second one.
        EXPECT_EQ(ReadFile(DeviceLog()).find("hot"), ReadFile(DeviceLog()).rfind("hot"));
    }
}

TEST_F(LogTest, MergeOnlyWithinTheLastWindow) {
    Start();
    // A file of at most 256 bytes is never searched.
    WriteFile(DeviceLog(), SeedLine("[1][INFO][SYS]small"));
    log_WriteDeviceLog("[1][INFO][SYS]small");
    auto lines = DeviceLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(CountOf(lines[1]), " 0000  ");

    // An old line before the last 4096 bytes is not found: a new line.
    WriteFile(DeviceLog(), SeedLine("[1][INFO][SYS]far") + Padding(4096));
    log_WriteDeviceLog("[1][INFO][SYS]far");
    lines = DeviceLines();
    EXPECT_EQ(EntryOf(lines.front()), "[1][INFO][SYS]far");
    EXPECT_EQ(EntryOf(lines.back()), "[1][INFO][SYS]far");
    EXPECT_EQ(CountOf(lines.back()), " 0000  ");

    // Inside a large file the merge touches only the last window.
    const std::string big = Padding(200000, "big") + SeedLine("[1][INFO][SYS]near") + Padding(1000);
    WriteFile(DeviceLog(), big);
    log_WriteDeviceLog("[1][INFO][SYS]near");
    const std::string now = ReadFile(DeviceLog());
    ASSERT_EQ(now.size(), big.size());
    // The front of the file must be untouched byte for byte, since the lines before the window
    // play no part in the merge.
    EXPECT_EQ(now.substr(0, 200000), big.substr(0, 200000));
    EXPECT_EQ(CountOf(Lines(now).back()), " 0001  ");
    EXPECT_EQ(now.find("near"), now.rfind("near"));
}

// Lines of exactly n bytes in all.
std::string ExactPadding(std::size_t n) {
    std::string s;
    // Whole lines are added until at most 300 bytes remain, and one line of z fills the rest. For
    // 4039 bytes that is ten lines of 57 and 55 of 58, leaving 279: 39 for the fixed part and 240
    // letters. n must be at least 39, or the unsigned subtraction wraps.
    for (int i = 0; n - s.size() > 300; ++i) s += SeedLine("[7][INFO][SYS]pad" + std::to_string(i));
    const std::size_t head = SeedLine("").size();
    return s + SeedLine(std::string(n - s.size() - head, 'z'));
}

TEST_F(LogTest, MergeWindowIs4096Bytes) {
    Start();
    const std::string line = SeedLine("[1][INFO][SYS]edge");
    // The old line ends the file's last 4096 bytes exactly at their start: merged.
    // One byte further back it is out of the window: a new line.
    for (const std::size_t back : {std::size_t{4096}, std::size_t{4097}}) {
        // The seeded line is 57 bytes long, so it starts exactly back bytes before the end of the
        // file. The padding in front makes the file larger than the window in both rounds.
        WriteFile(DeviceLog(), Padding(1000) + line + ExactPadding(back - line.size()));
        log_WriteDeviceLog("[1][INFO][SYS]edge");
        const std::string now = ReadFile(DeviceLog());
        const bool merged = now.find("edge") == now.rfind("edge");
        EXPECT_EQ(merged, back == 4096) << back;
        EXPECT_EQ(CountOf(Lines(now).back()), back == 4096 ? " 0001  " : " 0000  ") << back;
    }
}

// The search starts only once the file holds more than 256 bytes.
TEST_F(LogTest, SearchStartsAbove256Bytes) {
    Start();
    const std::string line = SeedLine("[1][INFO][SYS]tiny");
    const std::size_t head = SeedLine("").size();
    for (const std::size_t size : {std::size_t{256}, std::size_t{257}}) {
        // The filler brings the file to the exact size: 256 - 57 - 39 = 160 letters, and 161 for
        // the larger file. One byte decides whether the old line is found.
        WriteFile(DeviceLog(), line + SeedLine(std::string(size - line.size() - head, 'z')));
        ASSERT_EQ(fs::file_size(DeviceLog()), size);
        log_WriteDeviceLog("[1][INFO][SYS]tiny");
        const std::string now = ReadFile(DeviceLog());
        const bool merged = now.find("tiny") == now.rfind("tiny");
        EXPECT_EQ(merged, size == 257) << size;
        EXPECT_EQ(CountOf(Lines(now).back()), size == 257 ? " 0001  " : " 0000  ") << size;
    }
}

TEST_F(LogTest, MergeMatchesWholeLinesOnly) {
    Start();
    const std::string longer = "[1][INFO][SYS]link up on port 1";
    const std::string shorter = "[1][INFO][SYS]link up";
    // The shorter entry is a prefix of the longer line: it must not merge into it.
    WriteFile(DeviceLog(), Padding(300) + SeedLine(longer));
    log_WriteDeviceLog(shorter.c_str());
    auto lines = DeviceLines();
    EXPECT_EQ(EntryOf(lines[lines.size() - 2]), longer);
    EXPECT_EQ(CountOf(lines[lines.size() - 2]), " 0000  ");
    EXPECT_EQ(EntryOf(lines.back()), shorter);
    EXPECT_EQ(CountOf(lines.back()), " 0000  ");

    // Its own repeat merges with its own line, the longer one stays.
    const std::size_t count = lines.size();
    log_WriteDeviceLog(shorter.c_str());
    lines = DeviceLines();
    ASSERT_EQ(lines.size(), count);
    EXPECT_EQ(EntryOf(lines[count - 2]), longer);
    EXPECT_EQ(EntryOf(lines.back()), shorter);
    EXPECT_EQ(CountOf(lines.back()), " 0001  ");

    // An entry that only appears inside the text of another line is not a repeat,
    // even behind something that looks like a line head.
    const std::string inner = "[2][INFO][SYS]x";
    // The host's text ends in a complete imitation of a line: times, count and the inner entry.
    // What tells it from a real one is that it does not start at the beginning of a line.
    const std::string host = "[1][INFO][SYS]" + std::string(kOldHead) + " 0003  " + inner;
    WriteFile(DeviceLog(), Padding(300) + SeedLine(host));
    log_WriteDeviceLog(inner.c_str());
    lines = DeviceLines();
    EXPECT_EQ(EntryOf(lines[lines.size() - 2]), host);
    EXPECT_EQ(EntryOf(lines.back()), inner);
    EXPECT_EQ(CountOf(lines.back()), " 0000  ");
}

// A line whose count field is not one the log writes (a stray byte in any of
// its seven places) is no repeat: the entry gets a line of its own and the
// stray line stays as it is. A well-formed field merges.
TEST_F(LogTest, MergeNeedsAWellFormedCountField) {
    Start();
    struct Case {
        const char *count;
        // The cases put the stray byte in the first, last, sixth, fourth and third place of the
        // field.
        bool merges;
    } cases[] = {
        {" 0003  ", true}, {"x0003  ", false}, {" 0003 x", false},
        {" 0003x ", false}, {" 00x3  ", false}, {" 0x03  ", false},
    };
    for (const Case &c : cases) {
        const std::string seeded = SeedLine("[1][INFO][SYS]field", c.count);
        WriteFile(DeviceLog(), Padding(300) + seeded);
        log_WriteDeviceLog("[1][INFO][SYS]field");
        const std::string now = ReadFile(DeviceLog());
        const auto lines = Lines(now);
        EXPECT_EQ(now.find("field") == now.rfind("field"), c.merges) << c.count;
        // A merge raises 0003 to 0004, while an entry that found no repeat starts at 0000.
        EXPECT_EQ(CountOf(lines.back()), c.merges ? " 0004  " : " 0000  ") << c.count;
        if (!c.merges) {
            EXPECT_EQ(lines[lines.size() - 2] + "\n", seeded) << c.count;
        }
    }
}

TEST_F(LogTest, RotatesPastTheSizeLimit) {
    Start();
    // Padding overshoots by less than one line, so the 200 bytes left out still hold the next
    // entry and the file stays within the limit after it.
    std::string body = Padding(LOG_DEVICE_LOG_MAX - 200, "fill");
    WriteFile(DeviceLog(), body);
    WriteFile(Data("log/device.log.0"), "older rotation\n");
    log_WriteDeviceLog("[1][INFO][SYS]still below");
    ASSERT_TRUE(fs::exists(DeviceLog()));
    ASSERT_LE(fs::file_size(DeviceLog()), LOG_DEVICE_LOG_MAX);
    // The number in the text keeps the entries from merging, so the file grows with each pass. The
    // loop ends when the file has been renamed away, and 100 is a bound in case that never
    // happens.
    for (int i = 0; i < 100 && fs::exists(DeviceLog()); ++i)
        log_WriteDeviceLog(("[1][INFO][SYS]filling up past the limit " + std::to_string(i)).c_str());
    EXPECT_FALSE(fs::exists(DeviceLog()));
    const std::string old = ReadFile(Data("log/device.log.0"));
    // The line that crosses the limit is written first and moves with the old file, which is why
    // that file is larger than the limit. It replaces the earlier device.log.0.
    EXPECT_GT(old.size(), LOG_DEVICE_LOG_MAX);
    EXPECT_EQ(old.find("older rotation"), std::string::npos);
    EXPECT_EQ(old.substr(0, 100), body.substr(0, 100));

    log_WriteDeviceLog("[1][INFO][SYS]fresh");
    auto lines = DeviceLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(EntryOf(lines[0]), "[1][INFO][SYS]fresh");
}

TEST_F(LogTest, LostLineIsNoFailure) {
    Start();
    fs::remove_all(Data("log"));
    fs::create_directories(DeviceLog());  // a folder where the file should be
    log_printf("INFO", "SYS", "nowhere to go");
    EXPECT_TRUE(fs::is_directory(DeviceLog()));
    EXPECT_EQ(TakeCaptured().size(), 1u);  // the other outputs still get the line
}

// Descriptor 0 is a file like any other: a process started with its standard
// input closed still keeps its device log.
TEST_F(LogTest, DeviceLogOpenedAsDescriptorZeroIsWritten) {
    Start();
    // Descriptor 0 is closed so that the next open gets it, as the lowest free number is handed
    // out. It is put back before the checks, so a failing one cannot leave the test program
    // without its standard input.
    const int saved = ::dup(0);
    ASSERT_GE(saved, 0);
    ::close(0);
    log_WriteDeviceLog("[1][INFO][SYS]on zero");
    ::dup2(saved, 0);
    ::close(saved);
    const auto lines = DeviceLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(EntryOf(lines.back()), "[1][INFO][SYS]on zero");
}

TEST_F(LogTest, FolderOfAPath) {
    Start();
    const std::string dir511 = "/" + std::string(510, 'd');
    const std::string dir512 = "/" + std::string(511, 'd');
    struct Case {
        std::string path, folder;
        bool notAbsolute;
    } cases[] = {
        {"/ombrix_data/log/receiver.log", "/ombrix_data/log", false},
        {"/receiver.log", "", false},
        {"receiver.log", "", true},
        {dir511 + "/f", dir511, false},                // 511 characters: the whole folder
        {dir512 + "/f", dir512.substr(0, 511), false},  // 512: cut to fit the 512 bytes
    };
    for (const Case &c : cases) {
        char folder[LOG_PATH_LEN];
        // Filling the buffer with letters makes a missing terminator visible: the comparison would
        // then run on into the q characters.
        std::memset(folder, 'q', sizeof folder);
        TakeCaptured();
        log_getdirpath(folder, c.path.c_str());
        EXPECT_EQ(std::string(folder), c.folder) << c.path.size();
        const auto got = TakeCaptured();
        // A file directly under the root also gives an empty folder but no message. The message is
        // what tells it from a path that is not absolute.
        const bool said = got.size() == 1 && got[0].text.find("isn't absolute path") != std::string::npos;
        EXPECT_EQ(said, c.notAbsolute) << c.path.size();
    }
    // Either argument missing: said, and nothing written.
    char folder[LOG_PATH_LEN] = "keep";
    TakeCaptured();
    log_getdirpath(nullptr, "/a/b");
    log_getdirpath(folder, nullptr);
    EXPECT_STREQ(folder, "keep");
    const auto got = TakeCaptured();
    ASSERT_EQ(got.size(), 2u);
    for (const Captured &c : got) EXPECT_NE(c.text.find("Param is NULL"), std::string::npos);
}

// ---- settings file ------------------------------------------------------------

TEST_F(LogTest, MissingSettingsAreRecreatedWithDefaults) {
    fs::remove_all(root);  // not even the root folder is there
    ::testing::internal::CaptureStdout();
    Start();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("file: /ombrix_data/logSetting.json is not exist"), std::string::npos) << out;
    EXPECT_TRUE(fs::is_directory(Data("log")));

    const std::string text = ReadFile(Data("logSetting.json"));
    EXPECT_NE(text.find("\n\t"), std::string::npos);  // written formatted
    cJSON *json = cJSON_Parse(text.c_str());
    ASSERT_NE(json, nullptr);
    // Gives -1 when the part or the name is missing or holds no number, so an absent setting
    // cannot pass for a 0.
    auto value = [&](const char *part, const char *name) {
        const cJSON *v = cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(json, part), name);
        return cJSON_IsNumber(v) ? v->valueint : -1;
    };
    EXPECT_EQ(value("LogLevel", "ERROR"), 1);
    EXPECT_EQ(value("LogLevel", "DEBUG"), 0);
    EXPECT_EQ(value("LogOutputMode", "CONSOLE"), 0);
    EXPECT_EQ(value("LogOutputMode", "CUSTOM"), 1);
    EXPECT_EQ(value("LogModule", "SYS"), 1);
    EXPECT_EQ(value("LogModule", "MSGQ"), 1);
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItemCaseSensitive(json, "LogModule")), QXLog_GetModuleNumber());
    cJSON_Delete(json);
    // No temporary file is left beside it.
    int files = 0;
    for (const auto &e : fs::directory_iterator(root / "ombrix_data")) files += e.is_regular_file();
    // The log folder is not a regular file and is not counted, so the 1 is the settings file
    // itself.
    EXPECT_EQ(files, 1);

    log_printf("INFO", "SYS", "after start");
    EXPECT_EQ(DeviceLines().size(), 1u);
}

TEST_F(LogTest, PartialSettingsKeepOtherDefaults) {
    WriteFile(Data("logSetting.json"), R"({"LogLevel": {"DEBUG": 1, "INFO": "no", "LOUD": 0}})");
    // Start is not used here: the table is reset and the file read directly, so that the return
    // value can be checked. Missing parts are reported but still count as success.
    Log_LogCrtlInit();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Log_RestoreParam(), 0u);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Can't find LogOutputMode"), std::string::npos) << out;
    EXPECT_NE(out.find("Can't find LogModule"), std::string::npos) << out;
    EXPECT_EQ(log_IsLevelEnable("DEBUG"), 1);
    EXPECT_EQ(log_IsLevelEnable("INFO"), 1);  // not a number: ignored
    EXPECT_EQ(log_IsOutputEnable("CONSOLE"), 0);
    EXPECT_EQ(log_IsOutputEnable("UNIQLOG"), 1);
    EXPECT_EQ(log_IsModuleEnable("MSGQ"), 1);
}

TEST_F(LogTest, BrokenSettingsKeepDefaultsAndTheLog) {
    // The cut-off text already holds DEBUG as 1, yet DEBUG must stay 0: a file that does not parse
    // as a whole changes no setting.
    for (const std::string bad : {"", "{\"LogLevel\": {\"DEBUG\": 1", "not json at all"}) {
        WriteFile(Data("logSetting.json"), bad);
        ::testing::internal::CaptureStdout();
        Start();
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("file: /ombrix_data/logSetting.json refused: not a JSON object"), std::string::npos) << out;
        EXPECT_EQ(ReadFile(Data("logSetting.json")), bad);  // not rewritten
        EXPECT_EQ(log_IsLevelEnable("DEBUG"), 0);
        EXPECT_EQ(log_IsOutputEnable("SYSLOG"), 1);
        EXPECT_EQ(Log_RestoreParam(), 1u);

        log_printf("INFO", "SYS", "still logging");
        auto lines = DeviceLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find("]still logging"), std::string::npos);
        // Closing the log and removing its file makes the next round start anew; otherwise the
        // line checked above could stem from an earlier round.
        log_DeInit();
        fs::remove(DeviceLog());
    }
}

TEST_F(LogTest, SettingsThatAreNoFileOrTooLargeAreNotRead) {
    // A FIFO nobody writes would hold the start-up; a huge file its memory.
    fs::create_directories(Data(""));
    ASSERT_EQ(mkfifo(Data("logSetting.json").c_str(), 0600), 0);
    ::testing::internal::CaptureStdout();
    Start();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("open file: /ombrix_data/logSetting.json failed"), std::string::npos) << out;
    EXPECT_EQ(Log_RestoreParam(), 1u);
    EXPECT_EQ(log_IsLevelEnable("DEBUG"), 0);
    log_DeInit();
    fs::remove(Data("logSetting.json"));
    // The content is valid JSON followed by 2 MiB of blanks, so it is the size and not the syntax
    // that gets it refused.
    WriteFile(Data("logSetting.json"), "{\"LogLevel\": {\"DEBUG\": 1}}" + std::string(2u << 20, ' '));
    ::testing::internal::CaptureStdout();
    Start();
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("open file: /ombrix_data/logSetting.json failed"), std::string::npos) << out;
    EXPECT_EQ(log_IsLevelEnable("DEBUG"), 0);
}

TEST_F(LogTest, SavedSettingsAreRestored) {
    Start();
    log_SetLevel("DEBUG", 1);
    log_SetModule("FPGA", 0);
    log_SetModule("NOSUCH", 0);
    Log_GetLogCtrlParams()->rows[LOG_OUTPUT_ROW].u8Enable = 1;  // CONSOLE
    Log_GetLogCtrlParams()->log_SaveSetting();
    // Puts the defaults back in memory. The values checked after Log_RestoreParam can then only
    // come from the saved file.
    log_InitCtrlTable();
    EXPECT_EQ(log_IsLevelEnable("DEBUG"), 0);
    EXPECT_EQ(Log_RestoreParam(), 0u);
    EXPECT_EQ(log_IsLevelEnable("DEBUG"), 1);
    EXPECT_EQ(log_IsModuleEnable("FPGA"), 0);
    EXPECT_EQ(log_IsModuleEnable("GPIO"), 1);
    EXPECT_EQ(log_IsOutputEnable("CONSOLE"), 1);
    EXPECT_EQ(log_IsModuleEnable(nullptr), 0);
}

TEST_F(LogTest, ASaveThatIsNotWrittenSaysSo) {
    Start();
    EXPECT_TRUE(Log_GetLogCtrlParams()->log_SaveSetting());
    // A folder in place of the file: no write replaces it, not even root's.
    fs::remove(Data("logSetting.json"));
    // The folder has something in it, so it cannot be swapped for a file by a rename either.
    fs::create_directories(Data("logSetting.json/x"));
    EXPECT_FALSE(Log_GetLogCtrlParams()->log_SaveSetting());
    EXPECT_TRUE(fs::is_directory(Data("logSetting.json")));
    // A failed save must also take its temporary file away; such a name contains
    // ".logSetting.json.".
    for (const auto &e : fs::directory_iterator(Data("")))
        EXPECT_EQ(e.path().filename().string().find(".logSetting.json."), std::string::npos) << e.path();
}

// Names that are unknown or null fall back to INFO, while a priority outside 0 to 7 reads as
// ERROR. The maps are not exact inverses: 0 and 3 both give ERROR, and 5 and 6 both give INFO. No
// fixture is needed, as nothing is logged.
TEST(LogNames, LevelAndPriorityMaps) {
    struct Case {
        const char *level;
        int index, priority;
    } cases[] = {{"DEBUG", 0, 7}, {"INFO", 1, 6}, {"WARNING", 2, 4}, {"ERROR", 3, 3}, {"LOUD", 1, 6}, {nullptr, 1, 6}};
    for (const Case &c : cases) {
        EXPECT_EQ(log_GetLevelIndex(c.level), c.index);
        EXPECT_EQ(log_LevelToSyslogPriority(c.level), c.priority);
    }
    struct Prio {
        int priority;
        const char *name;
    } prios[] = {{0, "ERROR"}, {3, "ERROR"}, {4, "WARNING"}, {5, "INFO"}, {6, "INFO"}, {7, "DEBUG"}, {8, "ERROR"}};
    for (const Prio &p : prios) EXPECT_STREQ(Log_SyslogPriorityStr(p.priority), p.name);
    EXPECT_EQ(QXLog_GetLevelNumber(), 4);
    EXPECT_EQ(QXLog_GetOutputModeNumber(), 4);
    EXPECT_EQ(QXLog_GetModuleNumber(), 19);
}

// "device.log" of exactly 2097152 bytes after a line stays; one byte more
// and it becomes "device.log.0".
TEST_F(LogTest, RotationFallsJustPastTwoMebibytes) {
    Start();
    const std::string entry = "[1][INFO][SYS]the line that decides";
    // Size of the finished line: two times, a blank, the count, 35 characters of entry and the
    // line feed, 74 bytes together. The limit is written as a number below, so a changed constant
    // makes this test fail.
    const std::size_t line = 15 + 1 + 15 + 7 + entry.size() + 1;
    for (const std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(extra);
        fs::remove(Data("log/device.log.0"));
        // Stopping 300 bytes early leaves room for Padding's overshoot. The line of x then fills
        // the body to 2097078 bytes, or one more in the second round, and the 74 bytes of the
        // entry land on or just past the limit.
        std::string body = Padding(2097152 - line - 300, "fill");
        body += std::string(2097152 - line + extra - body.size() - 1, 'x') + "\n";
        ASSERT_EQ(body.size() + line, 2097152u + extra);
        WriteFile(DeviceLog(), body);
        log_WriteDeviceLog(entry.c_str());
        if (extra == 0) {
            ASSERT_TRUE(fs::exists(DeviceLog()));
            EXPECT_EQ(fs::file_size(DeviceLog()), 2097152u);
            EXPECT_FALSE(fs::exists(Data("log/device.log.0")));
        } else {
            EXPECT_FALSE(fs::exists(DeviceLog()));
            ASSERT_TRUE(fs::exists(Data("log/device.log.0")));
            EXPECT_EQ(fs::file_size(Data("log/device.log.0")), 2097153u);
        }
    }
}

}  // namespace
