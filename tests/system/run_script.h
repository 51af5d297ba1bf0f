#pragma once
// scripts/run started as another script would start it (no job control, the
// tree this test binary was built with, no set-up or build), on a chassis of
// its own, with what it printed.
#include "core/types.h"
#include "system/card_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace systest {

inline bool Bindable(const std::string &address, u16 port, int type)
{
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    const bool ok = bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
    close(fd);
    return ok;
}

// A chassis number held by this test alone: its back board, the card's
// chassis link, web and SNMP ports (the profiles' defaults) and the trap
// receiver's address free, and a lock file per number, held until the lease
// goes, so that two tests started side by side never take the same one
// between the check and the script's own bind.
class ChassisLease {
public:
    explicit ChassisLease(unsigned slot)
    {
        const fs::path dir = fs::temp_directory_path();
        for (unsigned k = 0; k < 100 && number_ == 0; ++k) {
            const unsigned n = 150 + (static_cast<unsigned>(getpid()) + k) % 100;
            const std::string lock = (dir / ("receiver-test-chassis-" + std::to_string(n) + ".lock")).string();
            const int fd = open(lock.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
            if (fd < 0) continue;
            if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
                close(fd);
                continue;
            }
            const std::string net = "127." + std::to_string(n) + ".0.";
            const std::string card = net + std::to_string(11 + slot);
            if (Bindable(net + "10", 8000, SOCK_STREAM) && Bindable(card, 8000, SOCK_STREAM) &&
                Bindable(card, 8080, SOCK_STREAM) && Bindable(card, 1161, SOCK_DGRAM) &&
                Bindable(net + "1", 1162, SOCK_DGRAM)) {
                fd_ = fd;
                number_ = n;
            } else {
                close(fd);
            }
        }
    }
    ~ChassisLease()
    {
        if (fd_ >= 0) close(fd_);
    }
    ChassisLease(const ChassisLease &) = delete;
    ChassisLease &operator=(const ChassisLease &) = delete;

    // 0 when none was free.
    unsigned number() const { return number_; }

private:
    int fd_ = -1;
    unsigned number_ = 0;
};

// scripts/run in a root folder of its own, on the tree this test was built
// with, until SIGTERM.
class RunScript {
public:
    RunScript(const std::string &profile, unsigned slot) : card_("readme_walk_")
    {
        Begin(profile, slot, SOURCE_DIR, true);
    }

    // The script of a checkout laid out at `top`, without RECEIVER_ROOT: the
    // card runs in the script's own default root under `top`.
    RunScript(const std::string &profile, unsigned slot, const fs::path &top) : card_("run_root_")
    {
        Begin(profile, slot, top, false);
    }

    // A script still running is stopped as a person would; what outlives it
    // is killed, so that nothing is left behind.
    ~RunScript()
    {
        if (!process_) return;
        const pid_t card = PrintedPid("card:"), peer = PrintedPid("back board:");
        if (process_->Alive()) {
            kill(process_->pid(), SIGTERM);
            process_->WaitForExitWithin(std::chrono::seconds(20));
        }
        process_.reset();
        for (pid_t p : {card, peer})
            if (p > 0) kill(p, SIGKILL);
    }
    RunScript(const RunScript &) = delete;
    RunScript &operator=(const RunScript &) = delete;

    bool started() const { return process_ && process_->started(); }
    const fs::path &root() const { return card_.root(); }
    fs::path Output() const { return card_.root() / "run.out"; }
    std::string Printed() const { return testcommon::ReadText(Output()); }
    std::string Net() const { return "127." + std::to_string(chassis_) + ".0."; }
    Process &process() { return *process_; }

    // Until the script prints its last ready line; false when it ended first.
    bool WaitReady()
    {
        return WaitWhileAlive(
                   *process_, [&] { return Printed().find("stops both.") != std::string::npos; },
                   std::chrono::seconds(120), std::chrono::milliseconds(100)) == Wait::kFound;
    }

    // The process id the ready line of the label names ("card:", "back board:").
    pid_t PrintedPid(const std::string &label) const
    {
        std::smatch m;
        const std::string out = Printed();
        if (!std::regex_search(out, m, std::regex(label + R"( +\S+ \(pid (\d+),)"))) return -1;
        return static_cast<pid_t>(std::stol(m[1]));
    }

    unsigned chassis() const { return chassis_; }

private:
    void Begin(const std::string &profile, unsigned slot, const fs::path &top, bool ownRoot)
    {
        lease_.emplace(slot);
        chassis_ = lease_->number();
        if (card_.root().empty() || chassis_ == 0) return;
        const std::string build = fs::path(RECEIVER_BIN).parent_path().string();
        std::vector<std::string> env{"RECEIVER_SIM=" + std::string(SOURCE_DIR) + "/sim/profiles/" + profile,
                                     "RECEIVER_CHASSIS=" + std::to_string(chassis_), "RECEIVER_BUILD=" + build,
                                     "RECEIVER_RUN_NO_BUILD=1"};
        if (ownRoot) env.push_back("RECEIVER_ROOT=" + card_.root().string());
        process_.emplace("/bin/bash", std::vector<std::string>{(top / "scripts/run").string()}, env, Output(),
                         Streams::kNullInputOneOutput);
    }

    CardProcess card_;  // the root folder only (the script's output when it runs in its default root)
    std::optional<ChassisLease> lease_;
    unsigned chassis_ = 0;
    std::optional<Process> process_;
};

}  // namespace systest
