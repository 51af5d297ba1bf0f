/*
 * Exercises the command runner on both platforms. With an empty profile path the commands are real
 * processes, and the tests check exit statuses, captured output, time-outs and signals. With a
 * profile selected nothing is started: results come from the test or the profile, and each command
 * becomes one JSON line in a journal under the platform root. The fixture gives the tests a fresh
 * root and resets the platform, the set results and the profile, all of which are shared by the
 * whole process.
 */
#include "core/cmd.h"

#include "common/platform_select.h"
#include "core/platform.h"
#include "sim/profile.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A file that is missing gives an empty string, not a failure; the polling loops on /proc below
// count on that.
std::string ReadAll(const fs::path &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A missing file gives no lines, so a size check on the result also covers a journal that was
// never written.
std::vector<std::string> ReadLines(const fs::path &path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class CmdTest : public ::testing::Test {
protected:
    fs::path root;

    void SetUp() override
    {
        // The process id keeps test binaries running at the same time out of each other's folder.
        // It is removed first because an earlier process with the same id may have left one.
        root = fs::path("/tmp") / ("cmd_test_" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        Platform_SetRoot(root.string());
        testcommon::SelectPlatform("");
        Cmd_ClearSimResults();
        SimProfile_LoadDefaults();
    }

    void TearDown() override
    {
        // A test may end with a simulated profile selected or results set, even after a failed
        // ASSERT, so the shared state is put back here and not in the test bodies.
        testcommon::SelectPlatform("");
        Cmd_ClearSimResults();
        SimProfile_LoadDefaults();
        fs::remove_all(root);
    }
};

// ---- the card platform: commands really run ----

TEST_F(CmdTest, ExitStatusesAndStartFailures)
{
    // A program ended by a signal reports 128 plus its number, as a shell does: SIGTERM is 15, so
    // the expected value is 143. A program that cannot be found, an empty argv and an empty name
    // all give CMD_NOT_STARTED.
    struct Case {
        std::vector<std::string> argv;
        int expected;
    } cases[] = {
        {{"/bin/true"}, 0},
        {{"/bin/false"}, 1},
        {{"true"}, 0},  // found on PATH
        {{"sh", "-c", "exit 3"}, 3},
        {{"sh", "-c", "kill -TERM $$"}, 128 + SIGTERM},
        {{"/no/such/program"}, CMD_NOT_STARTED},
        {{"no-such-program-of-the-receiver"}, CMD_NOT_STARTED},
        {{}, CMD_NOT_STARTED},
        {{""}, CMD_NOT_STARTED},
    };
    for (const Case &c : cases) {
        // back() on an empty vector is undefined, hence the separate label for the case without
        // arguments.
        EXPECT_EQ(Cmd_Run(c.argv, 5000), c.expected) << (c.argv.empty() ? "(empty)" : c.argv.back());
    }
    // Real runs leave no journal; only the simulated card writes one.
    EXPECT_FALSE(fs::exists(Cmd_SimJournalPath()));
}

TEST_F(CmdTest, CapturesStandardOutputWholeEvenWhenLarge)
{
    // The old content shows that the output replaces the string and is not appended to it.
    std::string out = "stale";
    EXPECT_EQ(Cmd_Run({"printf", "a\\nb c"}, 5000, &out), 0);
    EXPECT_EQ(out, "a\nb c");

    // More than a pipe holds: the runner must read while it waits.
    EXPECT_EQ(Cmd_Run({"head", "-c", "300000", "/dev/zero"}, 20000, &out), 0);
    // /dev/zero yields NUL bytes, so the size also shows that the output is not cut at the first
    // zero byte.
    EXPECT_EQ(out.size(), 300000u);

    // No output still clears the string, which holds 300000 bytes from the run before, and so does
    // a non-zero exit.
    EXPECT_EQ(Cmd_Run({"/bin/false"}, 5000, &out), 1);
    EXPECT_EQ(out, "");
}

TEST_F(CmdTest, NoShellInterpretsAnArgument)
{
    fs::path made = root / "x";
    // Three ways to make a shell run touch: a semicolon, $(...) and backticks. Passed straight to
    // echo they come back as plain text and the file is not made.
    std::string arg = "hi; touch " + made.string() + " $(touch " + made.string() + ") `touch " + made.string() + "`";
    std::string out;
    EXPECT_EQ(Cmd_Run({"echo", arg}, 5000, &out), 0);
    EXPECT_EQ(out, arg + "\n");
    EXPECT_FALSE(fs::exists(made));
}

TEST_F(CmdTest, TimeOutKillsTheWholeProcessGroup)
{
    fs::path pidFile = root / "grandchild.pid";
    // The shell leaves a child of its own behind that keeps the pipe open.
    std::string script = "sleep 60 & echo $! > " + pidFile.string() + "; echo started; wait";
    std::string out;
    // wait keeps the shell alive past the 300 ms. Killing the shell alone would leave sleep
    // holding the write end of the pipe, and a reader waiting for its end would hang for the full
    // minute.
    EXPECT_EQ(Cmd_Run({"sh", "-c", script}, 300, &out), CMD_TIMED_OUT);
    EXPECT_EQ(Cmd_Run({"sleep", "60"}, 100), CMD_TIMED_OUT);

    pid_t grandchild = std::stoi(ReadAll(pidFile));
    ASSERT_GT(grandchild, 0);
    // SIGKILL was sent to the group; give the kernel a moment to finish it.
    bool gone = false;
    // At most 200 rounds of 10 ms, about two seconds.
    for (int i = 0; i < 200 && !gone; ++i) {
        std::string stat = ReadAll("/proc/" + std::to_string(grandchild) + "/stat");
        size_t close = stat.rfind(')');
        // In "123 (sleep) Z 1" the state stands two characters after the closing parenthesis; the
        // last one is searched for because a process name may contain parentheses itself. A zombie
        // counts as gone: it is dead and only waits to be reaped by the process that adopted it.
        gone = stat.empty() || (close != std::string::npos && stat.substr(close + 2, 1) == "Z");
        if (!gone) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_TRUE(gone) << "process " << grandchild << " survived the time-out";
}

// ---- the simulated card: commands are only recorded ----

TEST_F(CmdTest, SimRecordsEveryCommandAndRunsNothing)
{
    testcommon::SelectPlatform(SOURCE_DIR "/tests/fixtures/profiles/plain_card.json");
    fs::path made = root / "made";
    // Quotes, a backslash, a newline, a tab, bytes beyond ASCII and an empty argument: each has to
    // survive the way into JSON and back.
    const std::vector<std::string> tricky = {"touch", made.string(), "quote\" back\\slash", "new\nline", "tab\t",
                                             "\xE4\xB8\xAD\xE6\x96\x87", ""};
    std::string out = "stale";
    EXPECT_EQ(Cmd_Run(tricky, 1000, &out), 0);
    EXPECT_EQ(out, "");
    // The program is not looked up, so a missing one succeeds like any command without a
    // configured result.
    EXPECT_EQ(Cmd_Run({"/no/such/program"}), 0);
    EXPECT_FALSE(fs::exists(made));

    ASSERT_EQ(Cmd_SimJournalPath(), (root / "var/sim/commands.jsonl").string());
    std::vector<std::string> lines = ReadLines(Cmd_SimJournalPath());
    // Two commands, two lines: the newline inside an argument must be written escaped, or it would
    // split the first entry.
    ASSERT_EQ(lines.size(), 2u);
    cJSON *first = cJSON_Parse(lines[0].c_str());
    ASSERT_NE(first, nullptr) << lines[0];
    const cJSON *time = cJSON_GetObjectItemCaseSensitive(first, "time");
    ASSERT_TRUE(cJSON_IsString(time));
    // ISO-8601 UTC with milliseconds: 2024-05-01T12:00:00.123Z
    std::string t = time->valuestring;
    EXPECT_EQ(t.size(), 24u) << t;
    EXPECT_EQ(t[10], 'T');
    EXPECT_EQ(t.back(), 'Z');
    const cJSON *argv = cJSON_GetObjectItemCaseSensitive(first, "argv");
    ASSERT_TRUE(cJSON_IsArray(argv));
    ASSERT_EQ(cJSON_GetArraySize(argv), static_cast<int>(tricky.size()));
    for (size_t i = 0; i < tricky.size(); ++i) {
        EXPECT_STREQ(cJSON_GetArrayItem(argv, static_cast<int>(i))->valuestring, tricky[i].c_str());
    }
    const cJSON *result = cJSON_GetObjectItemCaseSensitive(first, "result");
    ASSERT_TRUE(cJSON_IsNumber(result));
    EXPECT_EQ(result->valueint, 0);
    cJSON_Delete(first);
}

// A sent file is kept under the name it was sent as, and only from the root.
TEST_F(CmdTest, SimKeepsWhatFtpputSentUnderItsRemoteName)
{
    testcommon::SelectPlatform(SOURCE_DIR "/tests/fixtures/profiles/plain_card.json");
    const fs::path local = root / "ombrix_data" / "local.bin";
    fs::create_directories(local.parent_path());
    std::ofstream(local) << "sent bytes";
    // Beside the root, not below it, so TearDown does not remove it and the test has to.
    const fs::path outside = fs::path("/tmp") / ("cmd_test_outside_" + std::to_string(getpid()));
    std::ofstream(outside) << "not ours";
    const fs::path kept = root / "var/sim/ftpput";

    // The remote name's last component decides: upload/backup.tar is kept as backup.tar, without
    // the upload folder.
    EXPECT_EQ(Cmd_Run({"ftpput", "127.0.0.1", "upload/backup.tar", local.string()}), 0);
    EXPECT_EQ(ReadAll(kept / "backup.tar"), "sent bytes");
    EXPECT_FALSE(fs::exists(kept / "local.bin"));

    // The command still reports success; the file from outside the root is just not copied.
    EXPECT_EQ(Cmd_Run({"ftpput", "127.0.0.1", "other.tar", outside.string()}), 0);
    EXPECT_FALSE(fs::exists(kept / "other.tar"));
    fs::remove(outside);
}

TEST_F(CmdTest, SimWithoutARootFolderRunsAndRecordsNothing)
{
    testcommon::SelectPlatform(SOURCE_DIR "/tests/fixtures/profiles/plain_card.json");
    // "/" stands for no root of its own, where a journal would land in the real file system. The
    // command is refused and the output cleared.
    Platform_SetRoot("/");
    std::string out = "stale";
    EXPECT_EQ(Cmd_Run({"reboot"}, 1000, &out), CMD_NOT_STARTED);
    EXPECT_EQ(out, "");
    // The journal path follows the root, so the root is put back before looking for the file.
    Platform_SetRoot(root.string());
    EXPECT_FALSE(fs::exists(Cmd_SimJournalPath()));
}

TEST_F(CmdTest, SimResultsFromTestAndProfile)
{
    fs::path profile = root / "profile.json";
    // An entry without "result" yields 0, as the top command shows.
    std::ofstream(profile) << R"({"commands": {"ifconfig": {"result": 2, "output": "eth0 down"},
                                               "/usr/bin/top": {"output": "Mem: 1K"}}})";
    testcommon::SelectPlatform(profile.string());
    ASSERT_EQ(SimProfile_Load(profile.string()), SIM_PROFILE_OK);

    std::string out;
    EXPECT_EQ(Cmd_Run({"ifconfig", "eth0", "down"}, 1000, &out), 2);
    EXPECT_EQ(out, "eth0 down");
    EXPECT_EQ(Cmd_Run({"/sbin/ifconfig"}, 1000, &out), 2);  // by last path component
    EXPECT_EQ(Cmd_Run({"/usr/bin/top", "-n", "1"}, 1000, &out), 0);
    EXPECT_EQ(out, "Mem: 1K");
    EXPECT_EQ(Cmd_Run({"top"}, 1000, &out), 0);  // a full path in the profile matches only itself
    EXPECT_EQ(out, "");

    // A result set by a test goes before the profile's for the same name, until
    // Cmd_ClearSimResults.
    Cmd_SetSimResult("ifconfig", 7, "set by test");
    Cmd_SetSimResult("date", 1);
    EXPECT_EQ(Cmd_Run({"ifconfig"}, 1000, &out), 7);
    EXPECT_EQ(out, "set by test");
    EXPECT_EQ(Cmd_Run({"/bin/date", "-s", "2024-01-01"}, 1000, &out), 1);
    EXPECT_EQ(out, "");

    Cmd_ClearSimResults();
    EXPECT_EQ(Cmd_Run({"ifconfig"}, 1000, &out), 2);  // the profile's again
    EXPECT_EQ(Cmd_Run({"date"}, 1000, &out), 0);

    std::vector<std::string> lines = ReadLines(Cmd_SimJournalPath());
    // Eight Cmd_Run calls so far. Index 4 is the fifth, the first one after the results were set,
    // so its line must hold 7.
    ASSERT_EQ(lines.size(), 8u);
    cJSON *line = cJSON_Parse(lines[4].c_str());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(line, "result")->valueint, 7);
    cJSON_Delete(line);
}

TEST_F(CmdTest, SimJournalLinesStayWholeUnderConcurrentRunners)
{
    testcommon::SelectPlatform(SOURCE_DIR "/tests/fixtures/profiles/plain_card.json");
    constexpr int kThreads = 8, kEach = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) {
                // The long argument, a letter of its own per thread, makes mixed writes likely to
                // show as broken JSON or a wrong line count. 8 threads with 40 commands each must
                // give 320 lines.
                Cmd_Run({"route", "add", std::string(200, static_cast<char>('a' + t)), std::to_string(i)});
            }
        });
    }
    for (std::thread &th : threads) {
        th.join();
    }
    std::vector<std::string> lines = ReadLines(Cmd_SimJournalPath());
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kEach));
    for (const std::string &l : lines) {
        cJSON *obj = cJSON_Parse(l.c_str());
        ASSERT_NE(obj, nullptr) << l;
        EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItemCaseSensitive(obj, "argv")), 4);
        cJSON_Delete(obj);
    }
}

}  // namespace

namespace {

// ---- start-and-keep ----

bool Alive(int pid) { return pid > 0 && ::kill(pid, 0) == 0; }

TEST_F(CmdTest, AKeptProgramRunsUntilStoppedAndOnlyItIsSignalled)
{
    CmdKept_st kept;
    CmdKept_st other;
    ASSERT_EQ(Cmd_Start({"sleep", "30"}, &kept), 0);
    // Two processes of the same name show that stopping goes by the kept process, not by program
    // name.
    ASSERT_EQ(Cmd_Start({"sleep", "30"}, &other), 0);
    ASSERT_GT(kept.pid, 0);
    EXPECT_TRUE(Alive(kept.pid));
    const int pid = kept.pid;
    EXPECT_EQ(Cmd_Stop(&kept), 128 + SIGTERM);
    EXPECT_EQ(kept.pid, -1);
    // Signal 0 still succeeds on a zombie, so a false here means the child was reaped as well as
    // ended.
    EXPECT_FALSE(Alive(pid)) << "stopped and reaped";
    EXPECT_TRUE(Alive(other.pid)) << "a process of the same name is left alone";
    EXPECT_EQ(Cmd_Stop(&other), 128 + SIGTERM);
    // The first stop has set pid to -1, so there is nothing left to signal.
    EXPECT_EQ(Cmd_Stop(&other), CMD_NOT_STARTED);
    EXPECT_EQ(Cmd_Start({"/no/such/program"}, &kept), CMD_NOT_STARTED);
}

TEST_F(CmdTest, AKeptProgramThatIgnoresSigtermIsKilledAfterTheGrace)
{
    CmdKept_st kept;
    // An ignored signal stays ignored across exec.
    ASSERT_EQ(Cmd_Start({"sh", "-c", "trap '' TERM; exec sleep 30"}, &kept), 0);
    // Wait until the shell has become sleep, with TERM ignored.
    const fs::path comm = fs::path("/proc") / std::to_string(kept.pid) / "comm";
    // Up to five seconds. Stopping before the trap is set would let SIGTERM end the shell, giving
    // 143 instead of the 137 expected from SIGKILL.
    for (int i = 0; i < 500 && ReadAll(comm) != "sleep\n"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(ReadAll(comm), "sleep\n");
    EXPECT_EQ(Cmd_Stop(&kept, 100), 128 + SIGKILL);
}

TEST_F(CmdTest, SimJournalsStartAndStopAndRunsNothing)
{
    testcommon::SelectPlatform(SOURCE_DIR "/tests/fixtures/profiles/plain_card.json");
    CmdKept_st kept;
    const fs::path made = root / "made";
    ASSERT_EQ(Cmd_Start({"touch", made.string()}, &kept), 0);
    // There is no process, so pid stays -1 although the program counts as kept; the stop below
    // still succeeds, with 0.
    EXPECT_EQ(kept.pid, -1);
    // Starting again stops the kept one first.
    ASSERT_EQ(Cmd_Start({"touch", made.string()}, &kept), 0);
    EXPECT_EQ(Cmd_Stop(&kept), 0);
    EXPECT_FALSE(fs::exists(made));
    std::vector<std::string> actions;
    for (const std::string &line : ReadLines(Cmd_SimJournalPath())) {
        cJSON *entry = cJSON_Parse(line.c_str());
        ASSERT_NE(entry, nullptr);
        const cJSON *a = cJSON_GetObjectItemCaseSensitive(entry, "action");
        actions.push_back(cJSON_IsString(a) ? a->valuestring : "");
        EXPECT_STREQ(cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(entry, "argv"), 0)->valuestring, "touch");
        cJSON_Delete(entry);
    }
    // The second start adds two entries, a stop for the kept program and then its own start; the
    // final stop makes four.
    EXPECT_EQ(actions, (std::vector<std::string>{"start", "stop", "start", "stop"}));
}

}  // namespace
