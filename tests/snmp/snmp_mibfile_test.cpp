// The MIB files exported per user slot: they are what the script writes, the
// lint tool finds no error in them, and the library's parser names every
// registered OID with them.
#include "snmp/snmp_mib.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Both folders come from macros set by the build, so the tests do not depend on the directory they
// are started from.
const fs::path kMibs = fs::path(SOURCE_DIR) / "data/MIBs";
const fs::path kStandins = fs::path(FIXTURES_DIR) / "mib_standins";

// Opened as binary so that the comparison sees the bytes as they are on disk. A file that cannot
// be opened reads as empty text.
std::string Read(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Output (stdout and stderr) and wait status of a program run by argument
// vector, with extra environment entries; no shell.
std::string RunProgram(const std::vector<std::string> &argv, const std::vector<std::string> &env, int *status)
{
    std::string out;
    int fds[2];
    *status = -1;
    // The status is already -1 here, so a caller that checks for 0 also fails when the pipe or the
    // fork fails.
    if (argv.empty() || pipe(fds) != 0) return out;
    const pid_t pid = fork();
    if (pid == 0) {
        // Both streams go into the same pipe, so error messages arrive in the returned text and
        // can be shown when a test fails.
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        // putenv keeps the pointer instead of copying the text; the strings in env outlive it
        // because execvp replaces the process image.
        for (const std::string &e : env) putenv(const_cast<char *>(e.c_str()));
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers
        // inherited from the test process, and 127 is the shell's customary code for a command not
        // found.
        _exit(127);
    }
    // The parent must drop its own write end, or the read loop would never see the end of the
    // output.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return out;
    }
    // The pipe is drained before waitpid, since a child with more output than the pipe holds would
    // block on writing and never exit.
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    waitpid(pid, status, 0);
    return out;
}

class MibFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id in the name keeps test processes running at the same time out of each
        // other's folder.
        tmp_ = fs::temp_directory_path() / ("snmp-mibs-" + std::to_string(getpid()));
        fs::create_directories(tmp_ / "out");
        fs::create_directories(tmp_ / "conf");
    }
    void TearDown() override
    {
        // The overload with an error code does not throw, so a failed clean-up cannot end the test
        // run.
        std::error_code ec;
        fs::remove_all(tmp_, ec);
    }
    fs::path tmp_;
};

TEST_F(MibFiles, CommittedFilesAreWhatTheScriptWrites)
{
    int status = 0;
    const std::string out =
        RunProgram({"python3", (kMibs / "make_mibs.py").string(), "--out", (tmp_ / "out").string()}, {}, &status);
    ASSERT_EQ(status, 0) << out;
    std::vector<std::string> written;
    for (const auto &e : fs::directory_iterator(tmp_ / "out")) written.push_back(e.path().filename().string());
    // The count catches a surplus or missing file, which the comparison by name alone would not
    // report as such.
    ASSERT_EQ(written.size(), 16u);
    for (unsigned slot = 1; slot <= 16; ++slot) {
        const std::string name = "JN_MIB" + std::to_string(slot) + ".txt";
        EXPECT_EQ(Read(kMibs / name), Read(tmp_ / "out" / name)) << name << ": run data/MIBs/make_mibs.py";
    }
}

TEST_F(MibFiles, LintFindsNoErrors)
{
    for (unsigned slot : {1u, 7u, 8u, 9u, 16u}) {
        const fs::path file = kMibs / ("JN_MIB" + std::to_string(slot) + ".txt");
        int status = 0;
        // Levels 1 to 3 are errors; 4 and above warnings.
        const std::string out =
            RunProgram({"smilint", "-s", "-l", "3", "-p", (kStandins / "SNMPv2-SMI").string(), file.string()}, {}, &status);
        EXPECT_EQ(status, 0) << file << "\n" << out;
        // An exit status of 0 is not enough: at this level the tool must also print nothing.
        EXPECT_EQ(out, "") << file;
    }
}

TEST_F(MibFiles, EveryRegisteredOidHasItsNameWithTheModuleLoaded)
{
    // The arcs are relative to the enterprise number. The order matters, as the names are expected
    // back in the order the OIDs were given.
    const struct {
        std::string arcs, name;
    } objects[] = {
        {"8.1.1", "baseInfoTable"},       {"8.2.1", "bissSettingTable"},     {"8.3.1", "dvbcsettingTable"},
        {"8.3.2", "s2settingTable"},      {"8.3.3", "dtmbsettingTable"},     {"8.3.4", "s2FTAsettingTable"},
        {"8.3.5", "dvbtsettingTable"},    {"8.3.6", "atscsettingTable"},     {"8.3.7", "annexBsettingTable"},
        {"8.3.8", "isdbtsettingTable"},   {"8.3.9", "s2FTA01SettingTable"},  {"8.4.1", "ipOutputStatusTable"},
        {"8.4.2", "ipOutputSettingsTable"}, {"8.5.1", "camMaxBitrate"},      {"8.5.2", "autoreset1"},
        {"8.5.3", "autoreset2"},          {"8.5.4", "camMaxBitrate0"},       {"8.5.5", "camMaxBitrate1"},
        {"8.10.1", "reboot"},             {"8.1.1.1.18", "baseInfoModulation"}, {"8.4.2.1.4", "ipOutputDestAddress"},
    };
    for (unsigned slot : {3u, 8u}) {
        const std::string module = "RECEIVER-SLOT" + std::to_string(slot) + "-MIB";
        // SNMPCONFPATH points at an empty folder, which keeps the configuration of the host out of
        // the result, and the persistent data goes below the test's own folder.
        const std::vector<std::string> env = {"SNMPCONFPATH=" + (tmp_ / "conf").string(),
                                              "SNMP_PERSISTENT_DIR=" + (tmp_ / "persist").string()};
        std::vector<std::string> argv = {"snmptranslate", "-M", kStandins.string() + ":" + kMibs.string(), "-m", module};
        std::string expected;
        const std::string arc = ".1.3.6.1.4.1." + std::to_string(SNMP_ENTERPRISE_DEFAULT) + ".";
        for (const auto &o : objects) {
            argv.push_back(arc + o.arcs);
            expected += module + "::" + o.name + "\n";
        }
        // The slot's event objects: E.s.13.2.e.
        argv.push_back(arc + std::to_string(slot) + ".13.2.17");
        // For slot 3 this is the name of the OID ending in 32473.3.13.2.17: the slot number takes
        // the place that 8 has in the table above.
        expected += module + "::eventInputUnlock\n";
        int status = 0;
        std::string out = RunProgram(argv, env, &status);
        EXPECT_EQ(status, 0) << out;
        // The parser announces the persistent folder it makes; names come one a line
        // with a blank line after each.
        std::string names;
        // Dropping the blank lines and the announcement leaves one name a line, the form in which
        // expected was put together.
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && !line.starts_with("Created directory")) names += line + "\n";
        EXPECT_EQ(names, expected) << module;
    }
}

}  // namespace
