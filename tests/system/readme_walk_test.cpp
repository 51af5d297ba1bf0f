// Whole process, as a newcomer tries the card: scripts/run started as a
// script would start it (no job control, the tree already built) stops on
// SIGTERM with both its processes gone and status 0; and the README's own
// lines, read from the README and run through bash against a running
// scripts/run, log in, route a program to the ABS-S card's UDP output with a
// NIT, TDT and TOT, and make the card send an unlock and a lock trap from its
// own address. The output is decoded by the tests' own PSI/SI reader.
#include "common/deadline.h"
#include "system/card_process.h"
#include "system/run_script.h"
#include "system/psi_reader.h"
#include "system/udp_receiver.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace systest::psi;

namespace {

const auto kReadyLimit = testcommon::Scaled(std::chrono::seconds(120));
const auto kWalkLimit = testcommon::Scaled(std::chrono::seconds(180));
const auto kStopLimit = testcommon::Scaled(std::chrono::seconds(20));
constexpr unsigned kAbsSlot = 4;  // abs_tsip.json

bool Gone(pid_t pid) { return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH; }

TEST(ReadmeWalk, RunScriptStartedFromAScriptStopsOnSigterm)
{
    systest::RunScript run("default.json", 3);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.WaitReady()) << run.Printed();
    const pid_t card = run.PrintedPid("card:");
    const pid_t peer = run.PrintedPid("back board:");
    ASSERT_GT(card, 0) << run.Printed();
    ASSERT_GT(peer, 0) << run.Printed();
    ASSERT_EQ(kill(card, 0), 0);
    ASSERT_EQ(kill(peer, 0), 0);
    ASSERT_EQ(kill(run.process().pid(), SIGTERM), 0);
    EXPECT_EQ(run.process().WaitForExitWithin(kStopLimit), 0) << run.Printed();
    EXPECT_TRUE(Gone(card)) << "the card outlived the script";
    EXPECT_TRUE(Gone(peer)) << "the back-board peer outlived the script";
}

// The fenced bash block after the marker line in the README.
std::string ReadmeBlock(const std::string &readme, const std::string &marker)
{
    const size_t at = readme.find("<!-- " + marker + " -->");
    if (at == std::string::npos) return "";
    const size_t begin = readme.find("```bash\n", at);
    if (begin == std::string::npos) return "";
    const size_t end = readme.find("\n```", begin + 8);
    return end == std::string::npos ? "" : readme.substr(begin + 8, end - begin - 8) + "\n";
}

// A UDP socket on the trap receiver's address; each datagram with its source.
class TrapReceiver {
public:
    explicit TrapReceiver(const std::string &address)
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(1162);
        inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
        bound_ = bind(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
    }
    ~TrapReceiver() { close(fd_); }
    TrapReceiver(const TrapReceiver &) = delete;
    TrapReceiver &operator=(const TrapReceiver &) = delete;
    bool bound() const { return bound_; }

    // The datagrams so far: source address and bytes.
    const std::vector<std::pair<std::string, std::string>> &Received()
    {
        for (;;) {
            char buf[2048];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n =
                recvfrom(fd_, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &len);
            if (n <= 0) break;
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
            got_.emplace_back(text, std::string(buf, static_cast<size_t>(n)));
        }
        return got_;
    }

private:
    int fd_ = -1;
    bool bound_ = false;
    std::vector<std::pair<std::string, std::string>> got_;
};

TEST(ReadmeWalk, TheReadmesLinesRouteAProgramWithNitTdtAndTotAndBringTraps)
{
    const std::string readme = testcommon::ReadText(fs::path(SOURCE_DIR) / "README.md");
    const std::string walk = ReadmeBlock(readme, "walk");
    const std::string traps = ReadmeBlock(readme, "traps");
    ASSERT_FALSE(walk.empty()) << "no walk block in the README";
    ASSERT_FALSE(traps.empty()) << "no traps block in the README";
    ASSERT_EQ(fs::path(WEBUSER_BIN).parent_path(), fs::path(RECEIVER_BIN).parent_path());

    systest::RunScript run("abs_tsip.json", kAbsSlot);
    ASSERT_TRUE(run.started());
    systest::UdpReceiver output;
    ASSERT_NE(output.port(), 0);
    const std::string cardAddress = run.Net() + std::to_string(11 + kAbsSlot);
    TrapReceiver trapRx(run.Net() + "1");
    ASSERT_TRUE(trapRx.bound());
    ASSERT_TRUE(run.WaitReady()) << run.Printed();
    // The web port is named once the card serves it.
    ASSERT_NE(run.Printed().find("web:          http://" + cardAddress + ":8080/"), std::string::npos)
        << run.Printed();
    ASSERT_NE(run.Printed().find("no account yet"), std::string::npos) << run.Printed();

    // The lines as the README writes them; the name and password typed in.
    const fs::path script = run.root() / "walk.sh";
    std::ofstream(script) << walk << traps;
    const fs::path typed = run.root() / "typed.txt";
    std::ofstream(typed) << "newcomer\n" << "a password of " << getpid() << "\n";
    const fs::path said = run.root() / "walk.out";
    // As a shell runs pasted lines (no pipefail: the waits end their pipes
    // early), stopping at the first line that fails.
    systest::Process bash("/bin/bash", {"-c", "exec /bin/bash -eu \"$0\" < \"$1\"", script.string(), typed.string()},
                          {"root=" + run.root().string(), "card=http://" + cardAddress + ":8080",
                           "build=" + fs::path(RECEIVER_BIN).parent_path().string(),
                           "udp=" + std::to_string(output.port()), "traps=" + run.Net() + "1"},
                          said);
    ASSERT_TRUE(bash.started());
    const int status = bash.WaitForExitWithin(kWalkLimit);
    const std::string out = testcommon::ReadText(said);
    auto tail = [&] {
        const std::string log = testcommon::ReadText(run.root() / systest::kDeviceLog);
        return out + "\n" + log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
    };
    ASSERT_EQ(status, 0) << tail();
    // Every command took: no answer but code 0.
    std::smatch m;
    const std::regex code(R"("code":\s*(\d+))");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), code);
         it != std::sregex_iterator(); ++it)
        EXPECT_EQ((*it)[1], "0") << tail();
    EXPECT_TRUE(std::regex_search(out, m, std::regex(R"("board":\s*11,)"))) << "the card's own outputs are board 11";

    // The output: PAT, PMT and the program's streams, SDT, NIT, TDT and TOT.
    std::map<u16, PidReader> pids;
    std::set<u16> sectionPids = {0x0000, 0x0010, 0x0011, 0x0014};
    std::map<u16, u16> programs;  // program -> PMT PID
    std::set<u16> streams;
    auto seen = [&](u16 pid, u8 table) {
        for (const Section &s : pids[pid].sections)
            if (s.bytes[0] == table) return true;
        return false;
    };
    auto streamsFlow = [&] {
        if (streams.empty()) return false;
        for (u16 pid : streams)
            if (pids[pid].packets < 100) return false;
        return true;
    };
    const auto begin = std::chrono::steady_clock::now();
    const bool complete = systest::WaitUntil(
        [&] {
            output.Drain([&](const u8 *d, size_t n) {
                for (size_t k = 0; k + 188 <= n; k += 188) {
                    const u8 *p = d + k;
                    if (p[0] != 0x47 || Pid(p) == 0x1FFF) continue;
                    PidReader &r = pids[Pid(p)];
                    r.Take(p, std::chrono::system_clock::now(), sectionPids.count(Pid(p)) != 0);
                    if (Pid(p) == 0 && !r.sections.empty() && CrcOk(r.sections.back().bytes)) {
                        const Bytes &pat = r.sections.back().bytes;
                        for (size_t e = 8; e + 8 <= pat.size(); e += 4)
                            if (Word(pat, e) != 0) {
                                programs[Word(pat, e)] = Word(pat, e + 2) & 0x1FFF;
                                sectionPids.insert(Word(pat, e + 2) & 0x1FFF);
                            }
                    }
                    for (const auto &[program, pmt] : programs)
                        for (const Section &s : pids[pmt].sections)
                            if (s.bytes[0] == 0x02 && CrcOk(s.bytes))
                                for (size_t at = 12 + (Word(s.bytes, 10) & 0x0FFF); at + 5 <= s.bytes.size() - 4;
                                     at += 5 + (Word(s.bytes, at + 3) & 0x0FFF))
                                    streams.insert(Word(s.bytes, at + 1) & 0x1FFF);
                }
            });
            return seen(0x0010, 0x40) && seen(0x0011, 0x42) && seen(0x0014, 0x70) && seen(0x0014, 0x73) &&
                   streamsFlow();
        },
        testcommon::Scaled(std::chrono::seconds(60)), std::chrono::milliseconds(20));
    ASSERT_TRUE(complete) << "after " << std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count()
                          << " s: " << programs.size() << " programs, " << streams.size() << " streams\n"
                          << tail();

    // PAT: transport stream 1 carrying program 1 alone.
    ASSERT_FALSE(pids[0].sections.empty());
    for (const Section &s : pids[0].sections) {
        ASSERT_TRUE(CrcOk(s.bytes));
        EXPECT_EQ(Word(s.bytes, 3), 1) << "transport_stream_id";
    }
    EXPECT_EQ(programs.size(), 1u);
    EXPECT_EQ(programs.count(1), 1u);
    // SDT: the same stream ids.
    for (const Section &s : pids[0x0011].sections) {
        ASSERT_TRUE(CrcOk(s.bytes));
        if (s.bytes[0] != 0x42) continue;
        EXPECT_EQ(Word(s.bytes, 3), 1) << "SDT transport_stream_id";
        EXPECT_EQ(Word(s.bytes, 8), 8481) << "SDT original_network_id";
    }
    // NIT: the network name the walk gave it, and in its transport stream
    // loop the entry of the output TS itself (TSID 1, ONID 8481).
    bool named = false;
    std::vector<std::pair<u16, u16>> entries;  // (transport_stream_id, original_network_id)
    for (const Section &s : pids[0x0010].sections) {
        ASSERT_TRUE(CrcOk(s.bytes));
        ASSERT_EQ(s.bytes[0], 0x40);
        const size_t networkLoop = Word(s.bytes, 8) & 0x0FFF;
        ASSERT_LE(10 + networkLoop + 2 + 4, s.bytes.size());
        for (size_t d = 10; d + 2 <= 10 + networkLoop; d += 2u + s.bytes[d + 1])
            if (s.bytes[d] == 0x40)
                named |= std::string(s.bytes.begin() + static_cast<long>(d + 2),
                                     s.bytes.begin() + static_cast<long>(d + 2 + s.bytes[d + 1])) == "Sim Out";
        const size_t loopAt = 10 + networkLoop + 2;
        const size_t loopEnd = loopAt + (Word(s.bytes, loopAt - 2) & 0x0FFF);
        ASSERT_EQ(loopEnd, s.bytes.size() - 4) << "the transport stream loop ends at the CRC";
        for (size_t e = loopAt; e + 6 <= loopEnd; e += 6u + (Word(s.bytes, e + 4) & 0x0FFF))
            entries.emplace_back(Word(s.bytes, e), Word(s.bytes, e + 2));
    }
    EXPECT_TRUE(named) << "network name \"Sim Out\"";
    ASSERT_FALSE(entries.empty()) << "no transport stream entry in the NIT";
    for (const auto &[tsid, onid] : entries) {
        EXPECT_EQ(tsid, 1) << "transport_stream_id of the NIT's entry";
        EXPECT_EQ(onid, 8481) << "original_network_id of the NIT's entry";
    }

    // TDT: UTC near this machine's clock, which the card keeps; TOT whole.
    for (const Section &s : pids[0x0014].sections) {
        if (s.bytes[0] == 0x70) {
            ASSERT_EQ(s.bytes.size(), 8u);
            EXPECT_LE(std::abs(std::difftime(Utc(s.bytes.data() + 3), std::chrono::system_clock::to_time_t(s.at))),
                      5.0);
        } else {
            EXPECT_EQ(s.bytes[0], 0x73);
            EXPECT_TRUE(CrcOk(s.bytes));
        }
    }

    // Input 0 went and came back: an unlock and a lock trap for input
    // channel 1, both from the card's own address.
    auto trapped = [&](const std::string &text) {
        for (const auto &[from, bytes] : trapRx.Received())
            if (bytes.find(text) != std::string::npos) return from;
        return std::string();
    };
    // The text names the slot as the chassis shows it to users, counted from
    // 1: the back board's slot map (10, 9, 8, 12, 13, 11, 14, 0, 1, 2, 3, 4,
    // ...) holds hardware slot 4 at user slot 11, shown as 12.
    const std::string unlock = "Slot:12 Input channel is unlock! Channel number is: 1";
    const std::string lock = "Slot:12 Input channel is lock! Channel number is: 1";
    EXPECT_TRUE(systest::WaitUntil([&] { return !trapped(unlock).empty() && !trapped(lock).empty(); },
                                   testcommon::Scaled(std::chrono::seconds(30))))
        << trapRx.Received().size() << " datagrams\n" << tail();
    EXPECT_EQ(trapped(unlock), cardAddress);
    EXPECT_EQ(trapped(lock), cardAddress);

    ASSERT_EQ(kill(run.process().pid(), SIGTERM), 0);
    EXPECT_EQ(run.process().WaitForExitWithin(kStopLimit), 0) << run.Printed();
}

}  // namespace
