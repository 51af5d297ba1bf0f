// Whole process, as a newcomer starts the simulated card: scripts/run, on
// the tree this test was built with, refuses a profile the card would not
// take and an address already in use in one line that names the file (with
// the key and the reason) or the address, exits with status 1 and has built,
// laid out and started nothing; it builds with CMake's own parallel level.
#include "system/card_process.h"
#include "system/run_script.h"
#include "common/http_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <regex>
#include <cstdlib>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr unsigned kSlot = 3;  // default.json

// A socket of this test on an address: a listening TCP socket or a bound UDP
// one, as the card's web server and SNMP agent would hold them.
class Holder {
public:
    Holder(const std::string &address, uint16_t port, int type)
    {
        fd_ = socket(AF_INET, type | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
        held_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 &&
                (type != SOCK_STREAM || listen(fd_, 1) == 0);
    }
    ~Holder()
    {
        if (fd_ >= 0) close(fd_);
    }
    Holder(const Holder &) = delete;
    Holder &operator=(const Holder &) = delete;
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

using systest::Bindable;

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

struct RunResult {
    int status;
    std::string out, err;
};

// One scripts/run in a folder of its own; the card's root folder is
// "card" in it, which a refused run never makes.
class RunFolder {
public:
    RunFolder() : folder_("run_script_"), lease_(kSlot), chassis_(lease_.number()) {}

    bool ready() const { return !folder_.root().empty() && chassis_ != 0; }
    const fs::path &folder() const { return folder_.root(); }
    fs::path CardRoot() const { return folder_.root() / "card"; }
    std::string Net() const { return "127." + std::to_string(chassis_) + ".0."; }
    std::string CardAddress() const { return Net() + std::to_string(11 + kSlot); }

    RunResult Run(const fs::path &profile, std::vector<std::string> env = {"RECEIVER_RUN_NO_BUILD=1"})
    {
        env.push_back("RECEIVER_ROOT=" + CardRoot().string());
        env.push_back("RECEIVER_SIM=" + profile.string());
        env.push_back("RECEIVER_CHASSIS=" + std::to_string(chassis_));
        env.push_back("RECEIVER_BUILD=" + fs::path(RECEIVER_BIN).parent_path().string());
        const fs::path out = folder() / "run.out", err = folder() / "run.err";
        const int status = systest::RunToEnd("/bin/bash", {std::string(SOURCE_DIR) + "/scripts/run"}, env, {}, out,
                                             err, std::chrono::seconds(120));
        return {status, testcommon::ReadText(out), testcommon::ReadText(err)};
    }

    // Nothing of the run is left: no root folder, and the chassis's back
    // board and the card's chassis link are free.
    void ExpectNothingStarted(const std::string &what) const
    {
        EXPECT_FALSE(fs::exists(CardRoot())) << what << ": the root folder was laid out";
        EXPECT_TRUE(Bindable(Net() + "10", 8000, SOCK_STREAM)) << what << ": the back-board peer was started";
        EXPECT_TRUE(Bindable(CardAddress(), 8000, SOCK_STREAM)) << what << ": the card was started";
    }

private:
    systest::CardProcess folder_;  // the folder only
    systest::ChassisLease lease_;
    unsigned chassis_ = 0;
};

// The refusal is one line on the error output holding every fragment, with
// status 1 and nothing on standard output.
void ExpectOneLineRefusal(const RunResult &r, const std::vector<std::string> &fragments, const std::string &what)
{
    EXPECT_EQ(r.status, 1) << what << "\n" << r.out << r.err;
    EXPECT_EQ(r.out, "") << what;
    const std::vector<std::string> lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << what << "\n" << r.err;
    EXPECT_EQ(lines[0].rfind("run: ", 0), 0u) << what << ": " << lines[0];
    for (const std::string &f : fragments)
        EXPECT_NE(lines[0].find(f), std::string::npos) << what << ": \"" << f << "\" not in: " << lines[0];
}

struct ProfileCase {
    const char *what;
    const char *file;     // under the test's folder
    const char *content;  // null: a folder; "<none>": no file at all
    std::vector<std::string> fragments;
};

TEST(RunScript, AProfileTheCardWouldNotTakeIsRefusedInOneLineBeforeAnythingStarts)
{
    RunFolder run;
    ASSERT_TRUE(run.ready());
    // A feed named by the profile that is a folder cannot be played either.
    fs::create_directories(run.folder() / "feeds" / "folder.ts");
    const ProfileCase cases[] = {
        {"bad JSON", "bad.json", "{\"web_port\": 8080,\n", {"bad.json", "is not JSON"}},
        {"an empty file", "empty.json", "", {"empty.json", "is empty"}},
        {"a JSON list", "list.json", "[1, 2]\n", {"list.json", "is not a JSON object"}},
        {"a folder", "folder.json", nullptr, {"folder.json", "is a folder"}},
        {"no such file", "absent.json", "<none>", {"absent.json", "cannot be read"}},
        {"a misspelt key", "typo.json", "{\"web_prot\": 8080}\n", {"typo.json", "unknown key \"web_prot\""}},
        {"a misspelt key in card", "typo_card.json", "{\"card\": {\"slots\": 3}}\n",
         {"typo_card.json", "unknown key \"slots\"", "\"card\""}},
        {"a text for a number", "type.json", "{\"card\": {\"slot\": \"three\"}}\n",
         {"type.json", "\"slot\"", "is not a number"}},
        {"the first slot beyond the last", "slot16.json", "{\"card\": {\"slot\": 16}}\n",
         {"slot16.json", "\"slot\"", "out of range"}},
        {"port 0", "port0.json", "{\"web_port\": 0}\n", {"port0.json", "\"web_port\"", "port 0"}},
        {"a feed that does not exist", "nofeed.json", "{\"inputs\": [{\"port\": 0, \"feed\": \"feeds/none.ts\"}]}\n",
         {"nofeed.json", "\"feed\"", "feeds/none.ts", "cannot be read"}},
        {"a feed that is a folder", "dirfeed.json",
         "{\"inputs\": [{\"port\": 1, \"feed\": \"feeds/folder.ts\"}]}\n",
         {"dirfeed.json", "\"feed\"", "feeds/folder.ts", "cannot be read"}},
    };
    for (const ProfileCase &c : cases) {
        const fs::path profile = run.folder() / c.file;
        if (c.content == nullptr) {
            fs::create_directories(profile);
        } else if (std::string(c.content) != "<none>") {
            testcommon::WriteText(profile, c.content);
        }
        std::vector<std::string> fragments = c.fragments;
        fragments[0] = profile.string();  // the user's own file, by its full name
        ExpectOneLineRefusal(run.Run(profile), fragments, c.what);
        run.ExpectNothingStarted(c.what);
    }
}

// The other side of each limit: every shipped profile, and the last slot and
// port a profile may name, pass the card's own check with nothing said.
TEST(RunScript, TheCardsCheckTakesEveryShippedProfileAndTheLastValuesKept)
{
    systest::CardProcess folder("run_script_check_");
    ASSERT_FALSE(folder.root().empty());
    std::vector<fs::path> profiles;
    for (const auto &e : fs::directory_iterator(fs::path(SOURCE_DIR) / "sim/profiles")) profiles.push_back(e.path());
    ASSERT_GE(profiles.size(), 19u);
    const fs::path edges = folder.root() / "edges.json";
    testcommon::WriteText(edges, "{\"card\": {\"slot\": 15}, \"web_port\": 65535, \"snmp_port\": 1}\n");
    profiles.push_back(edges);
    for (const fs::path &p : profiles) {
        const fs::path out = folder.root() / "check.out", err = folder.root() / "check.err";
        const int status = systest::RunToEnd(RECEIVER_BIN, {"--check-profile", p.string()}, {}, {}, out, err);
        EXPECT_EQ(status, 0) << p;
        EXPECT_EQ(testcommon::ReadText(out) + testcommon::ReadText(err), "") << p;
    }
}

// An address the peer or the card would take is already in use: the run
// names it in one line and neither builds, lays out nor starts anything.
TEST(RunScript, AnAddressInUseIsRefusedInOneLineBeforeTheBuild)
{
    RunFolder run;
    ASSERT_TRUE(run.ready());
    const fs::path profile = fs::path(SOURCE_DIR) / "sim/profiles/default.json";
    // A cmake that only notes that it ran: a refused run never builds.
    const fs::path bin = run.folder() / "bin", called = run.folder() / "cmake.called";
    fs::create_directories(bin);
    testcommon::WriteText(bin / "cmake", "#!/bin/sh\necho \"$@\" >> '" + called.string() + "'\n");
    fs::permissions(bin / "cmake", fs::perms::owner_all);
    const std::vector<std::string> building = {"RECEIVER_RUN_NO_BUILD=0",
                                               "PATH=" + bin.string() + ":" + std::getenv("PATH")};
    struct AddressCase {
        const char *what;
        std::string address;
        uint16_t port;
        int type;
        std::vector<std::string> fragments;
    };
    const AddressCase cases[] = {
        {"the web port", run.CardAddress(), 8080, SOCK_STREAM, {run.CardAddress() + ":8080", "web port", "in use"}},
        {"the SNMP port", run.CardAddress(), 1161, SOCK_DGRAM, {run.CardAddress() + ":1161", "SNMP port", "in use"}},
        {"the chassis link", run.CardAddress(), 8000, SOCK_STREAM, {run.CardAddress() + ":8000", "in use"}},
        {"the back board", run.Net() + "10", 8000, SOCK_STREAM, {run.Net() + "10:8000", "in use"}},
    };
    for (const AddressCase &c : cases) {
        Holder taken(c.address, c.port, c.type);
        ASSERT_TRUE(taken.held()) << c.what;
        ExpectOneLineRefusal(run.Run(profile, building), c.fragments, c.what);
        EXPECT_FALSE(fs::exists(called)) << c.what << ": the run built before it looked at the address";
        EXPECT_FALSE(fs::exists(run.CardRoot())) << c.what << ": the root folder was laid out";
    }
}

// The number of cores, as nproc counts them.
unsigned Cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 0;
}

// CMAKE_BUILD_PARALLEL_LEVEL set: the build runs with it (no -j of the
// run's own); unset or empty: on every core. The profile then carries a
// misspelt key, which the built card's check refuses before anything starts.
TEST(RunScript, TheBuildHonoursCMakesParallelLevel)
{
    RunFolder run;
    ASSERT_TRUE(run.ready());
    ASSERT_GT(Cores(), 0u);
    const fs::path bin = run.folder() / "bin", called = run.folder() / "cmake.called";
    fs::create_directories(bin);
    testcommon::WriteText(bin / "cmake", "#!/bin/sh\necho \"$@\" >> '" + called.string() + "'\n");
    fs::permissions(bin / "cmake", fs::perms::owner_all);
    const fs::path profile = run.folder() / "typo.json";
    testcommon::WriteText(profile, "{\"snmp_prot\": 1161}\n");
    const std::string build = fs::path(RECEIVER_BIN).parent_path().string();
    struct JobsCase {
        const char *level;
        std::string expected;
    };
    const JobsCase cases[] = {
        {"3", "--build " + build + " --target receiver backboard webuser"},
        {"", "--build " + build + " -j " + std::to_string(Cores()) + " --target receiver backboard webuser"},
    };
    for (const JobsCase &c : cases) {
        fs::remove(called);
        const RunResult r = run.Run(profile, {"RECEIVER_RUN_NO_BUILD=0", std::string("CMAKE_BUILD_PARALLEL_LEVEL=") + c.level,
                                              "PATH=" + bin.string() + ":" + std::getenv("PATH")});
        ExpectOneLineRefusal(r, {profile.string(), "unknown key \"snmp_prot\""}, c.level);
        const std::vector<std::string> calls = Lines(testcommon::ReadText(called));
        ASSERT_EQ(calls.size(), 2u) << testcommon::ReadText(called);
        EXPECT_EQ(calls[1], c.expected) << "CMAKE_BUILD_PARALLEL_LEVEL=" << c.level;
        run.ExpectNothingStarted(c.level);
    }
}

// A run that starts: it names the card's web and SNMP addresses and who
// needs no login, and the card, given the back board's record by the peer,
// answers a refused command with the English text.
TEST(RunScript, AStartedRunNamesItsAddressesAndTheCardAnswersInEnglish)
{
    systest::RunScript run("default.json", kSlot);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.WaitReady()) << run.Printed();
    const std::string card = run.Net() + std::to_string(11 + kSlot);
    const std::string printed = run.Printed();
    EXPECT_NE(printed.find("web:          http://" + card + ":8080/"), std::string::npos) << printed;
    EXPECT_NE(printed.find("snmp:         udp:" + card + ":1161"), std::string::npos) << printed;
    EXPECT_NE(printed.find("the back board and 127.0.0.1 need no login"), std::string::npos) << printed;
    EXPECT_NE(printed.find("udp:" + run.Net() + "1:1162"), std::string::npos) << printed;
    // The card takes the back board's record once the peer answers its own.
    const fs::path log = run.root() / systest::kDeviceLog;
    ASSERT_EQ(systest::WaitWhileAlive(
                  run.process(),
                  [&] { return testcommon::ReadText(log).find("slot 16 resource") != std::string::npos; },
                  std::chrono::seconds(60), std::chrono::milliseconds(100)),
              systest::Wait::kFound)
        << printed;
    // An empty body to a command that reads one: 774, from a trusted address.
    const testcommon::HttpReply r =
        testcommon::HttpRaw(8080, testcommon::PostText("/SetTsParam.w", ""), "127.0.0.1", card.c_str());
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(std::regex_search(r.body, std::regex(R"("code":\s*774,)"))) << r.body;
    EXPECT_TRUE(std::regex_search(r.body, std::regex(R"("description":\s*"Web sent wrong parameters!")"))) << r.body;
}

// Without RECEIVER_ROOT each profile runs in a root of its own under the
// checkout (run-root-<chassis>/<profile name> beside another chassis): an
// account made under one is not found under the next. The checkout is a
// copy whose scripts, data and tests are this tree's, so nothing is written
// into this tree.
TEST(RunScript, EachProfileRunsInADefaultRootOfItsOwn)
{
    char pattern[] = "/tmp/run_root_top_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path top = pattern;
    struct Remove {
        fs::path top;
        ~Remove()
        {
            std::error_code ec;
            fs::remove_all(top, ec);
        }
    } remove{top};
    for (const char *d : {"scripts", "data", "tests", "sim"}) fs::create_directory_symlink(fs::path(SOURCE_DIR) / d, top / d);
    std::vector<fs::path> roots;
    for (const auto &[profile, slot] : {std::pair{"default.json", 3u}, std::pair{"abs_tsip.json", 4u}}) {
        SCOPED_TRACE(profile);
        systest::RunScript run(profile, slot, top);
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.WaitReady()) << run.Printed();
        const fs::path root = top / ("run-root-" + std::to_string(run.chassis())) / fs::path(profile).stem();
        EXPECT_NE(run.Printed().find("root folder:  " + root.string() + "\n"), std::string::npos) << run.Printed();
        EXPECT_TRUE(fs::exists(root / systest::kDeviceLog)) << root;
        roots.push_back(root);
        if (roots.size() == 1) testcommon::WriteText(root / "ombrix_data/auth.user", "made under the first profile\n");
    }
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_NE(roots[0], roots[1]);
    EXPECT_FALSE(fs::exists(roots[1] / "ombrix_data/auth.user"));
    EXPECT_FALSE(fs::exists(fs::path(SOURCE_DIR) / roots[0].parent_path().filename())) << "written into this tree";
}

}  // namespace
