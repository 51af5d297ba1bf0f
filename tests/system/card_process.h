#pragma once
// Whole-process tests: child processes (the receiver on the simulated card,
// the back-board peer) with their output in a file, killed and reaped at the
// end, and bounded waits on what they write.
#include "common/child.h"
#include "common/deadline.h"
#include "common/files.h"
#include "common/journal.h"
#include "scan/tp_link.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

extern char **environ;

namespace systest {

namespace fs = std::filesystem;
using testcommon::ReadText;

constexpr const char *kDeviceLog = "ombrix_data/log/device.log";
constexpr const char *kSystemLog = "ombrix_data/log/receiver.log";
constexpr const char *kCommandJournal = "var/sim/commands.jsonl";

// How the child's standard streams are set up; each test keeps the one it
// was written with.
enum class Streams {
    kNullInputOneOutput,  // stdin from /dev/null, stderr a copy of stdout
    kOwnInputTwoOpens,    // stdin inherited, stdout truncated, stderr appended
};

// The argument and environment arrays exec takes: argv as given, and
// this process's environment less the variables that start with one of
// `drop`, with extraEnv on top.
class SpawnArgs {
public:
    SpawnArgs(const std::string &bin, const std::vector<std::string> &args, const std::vector<std::string> &extraEnv,
              const std::vector<std::string> &drop)
    {
        for (char **e = environ; *e != nullptr; ++e) {
            const std::string_view v(*e);
            bool dropped = false;
            for (const std::string &d : drop) dropped |= v.starts_with(d);
            if (!dropped) env_.emplace_back(v);
        }
        env_.insert(env_.end(), extraEnv.begin(), extraEnv.end());
        all_ = {bin};
        all_.insert(all_.end(), args.begin(), args.end());
        for (std::string &s : env_) envp_.push_back(s.data());
        envp_.push_back(nullptr);
        for (std::string &s : all_) argv_.push_back(s.data());
        argv_.push_back(nullptr);
    }
    SpawnArgs(const SpawnArgs &) = delete;
    SpawnArgs &operator=(const SpawnArgs &) = delete;

    char *const *argv() const { return argv_.data(); }
    char *const *envp() const { return envp_.data(); }

private:
    std::vector<std::string> env_, all_;
    std::vector<char *> envp_, argv_;
};

// One standard stream of a child: `path` opened with `flags` onto `fd`, or,
// when copyOf is set, a copy of that descriptor.
struct ChildStream {
    int fd;
    const char *path;
    int flags;
    mode_t mode;
    int copyOf = -1;
};

// Starts bin with the streams set up in order (in `folder` when one is
// given), without a shell; the child dies with the thread that started it,
// so a test that aborts leaves nothing running. Its pid, or -1 when it could
// not start (exec failed included).
inline pid_t SpawnChild(const std::string &bin, const SpawnArgs &spawn, const std::vector<ChildStream> &streams,
                        const fs::path &folder = {})
{
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        ::close(report[0]);
        bool ready = testcommon::TieToParent(parent);
        for (const ChildStream &s : streams) {
            if (!ready) break;
            if (s.copyOf >= 0) {
                ready = dup2(s.copyOf, s.fd) == s.fd;
                continue;
            }
            const int fd = open(s.path, s.flags, s.mode);
            ready = fd >= 0 && (fd == s.fd || (dup2(fd, s.fd) == s.fd && ::close(fd) == 0));
        }
        if (ready && !folder.empty()) ready = chdir(folder.c_str()) == 0;
        if (ready) execve(bin.c_str(), spawn.argv(), spawn.envp());
        const int err = errno != 0 ? errno : ECHILD;
        [[maybe_unused]] const ssize_t n = write(report[1], &err, sizeof err);
        _exit(127);
    }
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return -1;
    }
    // The pipe closes on exec; a word on it is the child's failure.
    int err = 0;
    ssize_t n = 0;
    do {
        n = read(report[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n != 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        return -1;
    }
    return pid;
}

// A child process with its output in a file; killed and reaped at the end.
class Process {
public:
    // extraEnv replaces RECEIVER_ROOT and RECEIVER_SIM of this process.
    Process(const std::string &bin, const std::vector<std::string> &args, const std::vector<std::string> &extraEnv,
            const fs::path &output, Streams streams = Streams::kOwnInputTwoOpens)
    {
        const SpawnArgs spawn(bin, args, extraEnv, {"RECEIVER_ROOT=", "RECEIVER_SIM="});
        const pid_t pid = streams == Streams::kNullInputOneOutput
                              ? SpawnChild(bin, spawn,
                                           {{0, "/dev/null", O_RDONLY, 0},
                                            {1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600},
                                            {2, nullptr, 0, 0, 1}})
                              : SpawnChild(bin, spawn,
                                           {{1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644},
                                            {2, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644}});
        if (pid > 0) pid_ = pid;
    }
    ~Process() { Stop(); }
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Reaps the child once it has ended.
    bool Alive()
    {
        int status = 0;
        if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
        return pid_ > 0;
    }

    // Waits for the child to end; its exit status, -1 when it did not exit.
    int WaitForExit()
    {
        if (pid_ <= 0) return -1;
        int status = 0;
        const pid_t got = waitpid(pid_, &status, 0);
        pid_ = -1;
        return got > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Waits, bounded (scaled for a loaded machine), for the child to end; its
    // exit status, or -1 when it did not exit by itself in time.
    int WaitForExitWithin(std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + testcommon::Scaled(limit);
        while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

    void Stop()
    {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// Runs a program to its end, without a shell: argv as given, standard input
// from `input` (/dev/null when empty), standard output and error each to its
// own file, the environment of this process with extraEnv on top. Its exit
// status; -1 when it could not start, was killed or outlived the limit
// (scaled for a loaded machine), in which case it is killed. It runs in
// `folder` when one is given.
inline int RunToEnd(const std::string &bin, const std::vector<std::string> &args, const std::vector<std::string> &extraEnv,
                    const fs::path &input, const fs::path &output, const fs::path &errors,
                    std::chrono::milliseconds limit = std::chrono::seconds(60), const fs::path &folder = {})
{
    std::vector<std::string> replaced;
    for (const std::string &x : extraEnv) replaced.push_back(x.substr(0, x.find('=') + 1));
    const SpawnArgs spawn(bin, args, extraEnv, replaced);
    const pid_t pid = SpawnChild(bin, spawn,
                                 {{0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0},
                                  {1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600},
                                  {2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600}},
                                 folder);
    if (pid <= 0) return -1;
    const auto end = std::chrono::steady_clock::now() + testcommon::Scaled(limit);
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (std::chrono::steady_clock::now() >= end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

enum class Wait { kFound, kEnded, kTimedOut };

// Polls until found() holds, the process ended or the limit (scaled for a
// loaded machine) passed.
template <typename Pred>
Wait WaitWhileAlive(Process &process, Pred found, std::chrono::milliseconds limit, std::chrono::milliseconds every)
{
    const auto end = std::chrono::steady_clock::now() + testcommon::Scaled(limit);
    while (std::chrono::steady_clock::now() < end) {
        if (found()) return Wait::kFound;
        if (!process.Alive()) return Wait::kEnded;
        std::this_thread::sleep_for(every);
    }
    return Wait::kTimedOut;
}

// Polls until pred() holds or the limit (scaled for a loaded machine)
// passed, then asks once more.
template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit, std::chrono::milliseconds every = std::chrono::milliseconds(200))
{
    const auto end = std::chrono::steady_clock::now() + testcommon::Scaled(limit);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(every);
    }
    return pred();
}

// The log levels of the card, all on, so that the start-up steps are traced.
inline void WriteAllLevelsOn(const fs::path &root)
{
    testcommon::WriteText(root / "ombrix_data/logSetting.json",
                          "{\"LogLevel\": {\"ERROR\": 1, \"WARNING\": 1, \"INFO\": 1, \"DEBUG\": 1}}\n");
}

// The receiver on a root folder of its own under /tmp, with the profile the
// test writes to profile.json there; the folder goes with the object.
class CardProcess {
public:
    // The folder is "/tmp/<prefix>XXXXXX"; root() is empty when it cannot be made.
    explicit CardProcess(const std::string &prefix)
    {
        std::string pattern = "/tmp/" + prefix + "XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    }
    ~CardProcess()
    {
        Stop();
        if (!root_.empty()) {
            // A card that ran its table parser leaves its queues behind.
            TBP_UnlinkQueuesUnder(root_.string());
            std::error_code ec;
            fs::remove_all(root_, ec);
        }
    }
    CardProcess(const CardProcess &) = delete;
    CardProcess &operator=(const CardProcess &) = delete;

    const fs::path &root() const { return root_; }
    fs::path Profile() const { return root_ / "profile.json"; }
    fs::path Output() const { return root_ / output_; }
    fs::path DeviceLogPath() const { return root_ / kDeviceLog; }
    std::string DeviceLog() const { return ReadText(DeviceLogPath()); }
    // With its rotated part before it: a line may have moved there already.
    std::string DeviceLogWithRotated() const { return ReadText(DeviceLogPath().string() + ".0") + DeviceLog(); }
    fs::path Journal() const { return root_ / kCommandJournal; }

    void Start(Streams streams, const std::string &output)
    {
        output_ = output;
        process_.emplace(RECEIVER_BIN, std::vector<std::string>{},
                         std::vector<std::string>{"RECEIVER_ROOT=" + root_.string(),
                                                  "RECEIVER_SIM=" + Profile().string()},
                         Output(), streams);
    }

    bool started() const { return process_ && process_->started(); }
    pid_t pid() const { return process_ ? process_->pid() : -1; }
    bool Alive() { return process_ && process_->Alive(); }
    void Stop()
    {
        if (process_) process_->Stop();
    }

    // Waits, bounded, until the device log holds the text.
    Wait WaitForLog(const std::string &text, std::chrono::milliseconds limit, std::chrono::milliseconds every)
    {
        return WaitFor([&] { return DeviceLog().find(text) != std::string::npos; }, limit, every);
    }

    template <typename Pred>
    Wait WaitFor(Pred found, std::chrono::milliseconds limit, std::chrono::milliseconds every)
    {
        if (!process_) return Wait::kEnded;
        return WaitWhileAlive(*process_, found, limit, every);
    }

private:
    fs::path root_;
    std::string output_ = "receiver.out";
    std::optional<Process> process_;  // empty before Start
};

}  // namespace systest
