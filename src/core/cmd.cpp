// The one command runner (see cmd.h).
#include "core/cmd.h"

#include "core/log.h"
#include "core/platform.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <utility>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

struct SimResult_st {
    int result;
    std::string output;
};

struct CmdState_st {
    std::mutex simLock;  // the set results and the journal file
    std::map<std::string, SimResult_st, std::less<>> simResults;
    std::map<std::string, CmdSimAction, std::less<>> simActions;
    std::atomic<const CmdSimBackend_st *> backend{nullptr};
};

CmdState_st &State()
{
    static CmdState_st s_state;
    return s_state;
}

// Closes a descriptor when the scope ends.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    void reset()
    {
        if (fd >= 0) {
            ::close(fd);
        }
        fd = -1;
    }
};

std::string_view BaseName(std::string_view program)
{
    size_t slash = program.rfind('/');
    return slash == std::string_view::npos ? program : program.substr(slash + 1);
}

// ISO-8601 UTC with milliseconds, e.g. "2024-05-01T12:00:00.123Z".
std::string JournalTime()
{
    auto now = std::chrono::system_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tmUtc{};
    gmtime_r(&secs, &tmUtc);
    char text[40];
    size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tmUtc);
    std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms % 1000));
    return text;
}

void SimLookup(std::string_view program, int *result, std::string *output)
{
    *result = 0;
    output->clear();
    {
        CmdState_st &s = State();
        std::lock_guard<std::mutex> guard(s.simLock);
        auto it = s.simResults.find(program);
        if (it == s.simResults.end()) {
            it = s.simResults.find(BaseName(program));
        }
        if (it != s.simResults.end()) {
            *result = it->second.result;
            *output = it->second.output;
            return;
        }
    }
    if (const CmdSimBackend_st *backend = State().backend.load()) {
        backend->FindResult(program, result, output);
    }
}

void Journal(const std::vector<std::string> &argv, int result, const char *action)
{
    cJSON *line = cJSON_CreateObject();
    cJSON *args = cJSON_CreateArray();
    if (line == nullptr || args == nullptr) {
        cJSON_Delete(line);
        cJSON_Delete(args);
        LOG_AT("ERROR", "SYS", "journal entry not built for %s\n", argv[0].c_str());
    } else {
        cJSON_AddStringToObject(line, "time", JournalTime().c_str());
        for (const std::string &arg : argv) {
            cJSON_AddItemToArray(args, cJSON_CreateString(arg.c_str()));
        }
        cJSON_AddItemToObject(line, "argv", args);
        if (action != nullptr) cJSON_AddStringToObject(line, "action", action);
        cJSON_AddNumberToObject(line, "result", result);
        char *text = cJSON_PrintUnformatted(line);
        cJSON_Delete(line);
        if (text != nullptr) {
            std::string entry(text);
            cJSON_free(text);
            entry += '\n';
            std::string path = Cmd_SimJournalPath();
            std::lock_guard<std::mutex> guard(State().simLock);
            std::error_code ec;
            std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
            Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
            // One write per line keeps lines whole beside other appenders.
            if (fd.fd < 0 || ::write(fd.fd, entry.data(), entry.size()) != static_cast<ssize_t>(entry.size())) {
                LOG_AT("ERROR", "SYS", "journal %s not written: %s\n", path.c_str(), std::strerror(errno));
            }
        }
    }
}

// "ftpput HOST REMOTE LOCAL" sends a file the card removes once sent: the
// simulated card keeps what went as "var/sim/ftpput/<REMOTE>".
void KeepSentCopy(const std::vector<std::string> &argv, int result)
{
    if (result != 0 || argv.size() != 4 || std::filesystem::path(argv[0]).filename() != "ftpput") {
        return;
    }
    namespace fs = std::filesystem;
    const fs::path local = fs::path(argv[3]).lexically_normal();
    const fs::path root = fs::path(Platform_Root()).lexically_normal();
    const fs::path name = fs::path(argv[2]).filename();
    // Only a file under the card's root, under its own name.
    const auto rel = local.lexically_relative(root);
    if (name.empty() || name == "." || name == ".." || rel.empty() || *rel.begin() == "..") {
        return;
    }
    std::error_code ec;
    const fs::path dir = Path_Resolve("/var/sim/ftpput");
    fs::create_directories(dir, ec);
    fs::copy_file(local, dir / name, fs::copy_options::overwrite_existing, ec);
}

int SimRun(const std::vector<std::string> &argv, std::string *output)
{
    if (Platform_Root() == "/") {
        // The journal would land in this machine's own /var.
        LOG_AT("ERROR", "SYS", "simulated card without a root folder: %s not recorded\n", argv[0].c_str());
        if (output != nullptr) {
            output->clear();
        }
        return CMD_NOT_STARTED;
    }
    int result = 0;
    std::string simOutput;
    SimLookup(argv[0], &result, &simOutput);

    Journal(argv, result, nullptr);
    KeepSentCopy(argv, result);
    CmdSimAction action;
    {
        CmdState_st &s = State();
        std::lock_guard<std::mutex> guard(s.simLock);
        const auto it = s.simActions.find(argv[0]);
        if (it != s.simActions.end()) {
            action = it->second;
        }
    }
    if (action) {
        action(argv);
    }
    if (output != nullptr) {
        *output = simOutput;
    }
    return result;
}

int PidfdOpen(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

int ExitResult(int status)
{
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return CMD_NOT_STARTED;
}

// Reads what is there; false at end of file or on an error.
bool DrainPipe(int fd, std::string *output)
{
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            if (output != nullptr && output->size() < CMD_OUTPUT_MAX) {
                output->append(buf, std::min(static_cast<size_t>(n), CMD_OUTPUT_MAX - output->size()));
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

int RealRun(const std::vector<std::string> &argv, int timeoutMs, std::string *output)
{
    using Clock = std::chrono::steady_clock;
    const bool limited = timeoutMs > 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);

    Fd readEnd;
    Fd writeEnd;
    if (output != nullptr) {
        output->clear();
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            LOG_AT("ERROR", "SYS", "pipe for %s failed: %s\n", argv[0].c_str(), std::strerror(errno));
            return CMD_NOT_STARTED;
        }
        readEnd.fd = fds[0];
        writeEnd.fd = fds[1];
        ::fcntl(readEnd.fd, F_SETFL, ::fcntl(readEnd.fd, F_GETFL) | O_NONBLOCK);
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (writeEnd.fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, writeEnd.fd, STDOUT_FILENO);
    }
    // Own process group so a time-out takes the command's children too; the
    // process ignores SIGPIPE, which a command must not inherit.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t noMask;
    sigemptyset(&noMask);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &noMask);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (const std::string &arg : argv) {
        args.push_back(const_cast<char *>(arg.c_str()));
    }
    args.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    writeEnd.reset();
    if (rc != 0) {
        LOG_AT("ERROR", "SYS", "command %s not started: %s\n", argv[0].c_str(), std::strerror(rc));
        return CMD_NOT_STARTED;
    }

    Fd pidfd(PidfdOpen(pid));
    int status = 0;
    bool exited = false;
    bool timedOut = false;
    for (;;) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            exited = true;
        } else if (done < 0 && errno != EINTR) {
            LOG_AT("ERROR", "SYS", "wait for %s failed: %s\n", argv[0].c_str(), std::strerror(errno));
            return CMD_NOT_STARTED;
        }
        if (exited) {
            // What the command wrote before it ended is still in the pipe;
            // a child of its own that keeps the pipe open is not waited for.
            if (readEnd.fd >= 0) {
                DrainPipe(readEnd.fd, output);
            }
            break;
        }
        int waitMs = -1;
        if (limited) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                timedOut = true;
                break;
            }
            waitMs = static_cast<int>(left);
        }
        pollfd fds[2];
        nfds_t count = 0;
        if (pidfd.fd >= 0) {
            fds[count++] = {pidfd.fd, POLLIN, 0};
        } else {
            // Without a process descriptor, look again every 10 ms.
            waitMs = (waitMs < 0 || waitMs > 10) ? 10 : waitMs;
        }
        int pipeIndex = -1;
        if (readEnd.fd >= 0) {
            pipeIndex = static_cast<int>(count);
            fds[count++] = {readEnd.fd, POLLIN, 0};
        }
        int ready = ::poll(fds, count, waitMs);
        if (ready < 0 && errno != EINTR) {
            LOG_AT("ERROR", "SYS", "poll for %s failed: %s\n", argv[0].c_str(), std::strerror(errno));
            timedOut = true;
            break;
        }
        if (ready > 0 && pipeIndex >= 0 && (fds[pipeIndex].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            if (!DrainPipe(readEnd.fd, output)) {
                readEnd.reset();  // end of file: only the exit is left to wait for
            }
        }
    }

    if (timedOut) {
        ::kill(-pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        LOG_AT("ERROR", "SYS", "command %s timed out after %d ms\n", argv[0].c_str(), timeoutMs);
        return CMD_TIMED_OUT;
    }
    return ExitResult(status);
}

}  // namespace

std::string Cmd_SimJournalPath()
{
    return Path_Resolve("/var/sim/commands.jsonl");
}

void Cmd_SetSimBackend(const CmdSimBackend_st *backend)
{
    State().backend.store(backend);
}

void Cmd_SetSimResult(const std::string &program, int result, const std::string &output)
{
    CmdState_st &s = State();
    std::lock_guard<std::mutex> guard(s.simLock);
    s.simResults[program] = SimResult_st{result, output};
}

void Cmd_ClearSimResults()
{
    CmdState_st &s = State();
    std::lock_guard<std::mutex> guard(s.simLock);
    s.simResults.clear();
    s.simActions.clear();
}

void Cmd_SetSimAction(const std::string &program, CmdSimAction action)
{
    CmdState_st &s = State();
    std::lock_guard<std::mutex> guard(s.simLock);
    s.simActions[program] = std::move(action);
}

int Cmd_Run(const std::vector<std::string> &argv, int timeoutMs, std::string *output)
{
    if (argv.empty() || argv[0].empty()) {
        LOG_AT("ERROR", "SYS", "empty command\n");
        if (output != nullptr) {
            output->clear();
        }
        return CMD_NOT_STARTED;
    }
    if (Platform_IsSim()) {
        return SimRun(argv, output);
    }
    return RealRun(argv, timeoutMs, output);
}

int Cmd_Start(const std::vector<std::string> &argv, CmdKept_st *kept)
{
    if (kept == nullptr || argv.empty() || argv[0].empty()) {
        LOG_AT("ERROR", "SYS", "empty command\n");
        return CMD_NOT_STARTED;
    }
    if (kept->pid >= 0 || kept->journalOnly) Cmd_Stop(kept);
    if (Platform_IsSim()) {
        if (Platform_Root() == "/") {
            LOG_AT("ERROR", "SYS", "simulated card without a root folder: %s not recorded\n", argv[0].c_str());
            return CMD_NOT_STARTED;
        }
        Journal(argv, 0, "start");
        kept->journalOnly = true;
        kept->argv = argv;
        return 0;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t noMask;
    sigemptyset(&noMask);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &noMask);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<char *> args;
    for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        LOG_AT("ERROR", "SYS", "command %s not started: %s\n", argv[0].c_str(), std::strerror(rc));
        return CMD_NOT_STARTED;
    }
    kept->pid = pid;
    kept->journalOnly = false;
    kept->argv = argv;
    return 0;
}

int Cmd_Stop(CmdKept_st *kept, int graceMs)
{
    if (kept == nullptr) return CMD_NOT_STARTED;
    if (kept->journalOnly) {
        Journal(kept->argv, 0, "stop");
        kept->journalOnly = false;
        return 0;
    }
    if (kept->pid < 0) return CMD_NOT_STARTED;
    const pid_t pid = kept->pid;
    kept->pid = -1;
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return ExitResult(status);
    ::kill(pid, SIGTERM);
    Fd pidfd(PidfdOpen(pid));
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(graceMs, 0));
    for (;;) {
        done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return ExitResult(status);
        if (done < 0 && errno != EINTR) return CMD_NOT_STARTED;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        if (pidfd.fd >= 0) {
            pollfd p{pidfd.fd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left));
        } else {
            ::usleep(10000);
        }
    }
    LOG_AT("WARNING", "SYS", "%s did not end on SIGTERM, killed\n", kept->argv.empty() ? "?" : kept->argv[0].c_str());
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return ExitResult(status);
}
