// The allocator's settings, in a file of their own: the tests that hold them
// to what glibc does build without the sanitizers, whose allocator replaces
// glibc's.
#include "app/startup.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr const char *TUNABLES_VAR = "GLIBC_TUNABLES";
// Set across the one exec: a glibc that drops the tunables (a set-user-ID
// start) must not make the process exec itself for ever.
constexpr const char *EXEC_MARK_VAR = "RECEIVER_ALLOCATOR_EXEC";
constexpr const char *SAVED_VAR = "RECEIVER_ALLOCATOR_SAVED";

// The environment as the process was given it: its own tunables (or none)
// and no mark of the exec.
void PutBackEnvironment(const std::optional<std::string> &tunables)
{
    if (tunables) {
        setenv(TUNABLES_VAR, tunables->c_str(), 1);
    } else {
        unsetenv(TUNABLES_VAR);
    }
    unsetenv(SAVED_VAR);
    unsetenv(EXEC_MARK_VAR);
}

// Whether the tunables already turn the caches off: the last entry naming
// the count wins, as glibc reads them.
bool CachesOff(const std::string &tunables)
{
    const std::string_view wanted = STARTUP_TUNABLES;
    const std::string_view name = wanted.substr(0, wanted.find('=') + 1);
    bool off = false;
    std::string_view rest = tunables;
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        if (entry.starts_with(name)) off = entry == wanted;
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return off;
}

// The file argv[0] names, as execvp would find it (through PATH when it holds
// no slash), when that file is the program running now: a PATH that holds
// another program of the same name does not get it run. Empty otherwise.
std::string InvokedPath(const char *argv0)
{
    struct stat self{};
    if (argv0[0] == '\0' || stat("/proc/self/exe", &self) != 0) return {};
    const auto same = [&self](const std::string &path) {
        struct stat st{};
        return stat(path.c_str(), &st) == 0 && st.st_dev == self.st_dev && st.st_ino == self.st_ino;
    };
    if (std::strchr(argv0, '/') != nullptr) return same(argv0) ? std::string(argv0) : std::string();
    const char *path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "";
    while (true) {
        const size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        // An empty entry is the current folder.
        const std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + argv0;
        if (same(candidate)) return candidate;
        if (colon == std::string_view::npos) return {};
        dirs.remove_prefix(colon + 1);
    }
}

}  // namespace

void Startup_SetAllocator()
{
    // A fixed threshold: a buffer of 32 KiB or more that the arena's free
    // space cannot hold is mapped on its own and goes back to the system
    // when freed. glibc's moving threshold would rise with the large buffers
    // a scan frees (the ts.config image among them) and keep the later ones
    // in the scan threads' arenas: some 11 MB that the first scan took and
    // the card never got back. The line sits below glibc's 128 KiB: buffers
    // of 32 to 128 KiB (a reloaded feed's packets among them) carved out of
    // the arenas left holes that the small blocks allocated beside them kept
    // from closing.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(STARTUP_MMAP_THRESHOLD));
    // Few arenas: with one per thread (some 45 of them: the web workers, the
    // scan and tuner threads) each kept the high-water mark of its own
    // thread, and the card's memory crept up at every rescan for half an
    // hour. Shared arenas reuse each other's freed memory.
    mallopt(M_ARENA_MAX, static_cast<int>(STARTUP_ARENA_MAX));
}

void Startup_ExecWithAllocatorTunables(char **argv)
{
    // No per-thread caches: each of the card's 56 threads kept up to seven
    // freed blocks of every small size for itself, blocks no other thread
    // could take, and the card's memory kept growing after its first scan
    // (some 45 KB a minute over half an hour; 6 to 17 without the caches).
    if (std::getenv(EXEC_MARK_VAR) != nullptr) {
        // The second start: the environment goes back to what it was.
        const char *saved = std::getenv(SAVED_VAR);
        const std::optional<std::string> given =
            saved != nullptr && saved[0] == '=' ? std::optional<std::string>(saved + 1) : std::nullopt;
        PutBackEnvironment(given);
        return;
    }
    // A copy: the variable is set below, which may free the text getenv gave.
    const char *value = std::getenv(TUNABLES_VAR);
    const std::optional<std::string> given = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    // A launcher (a debugger, a memory checker) that turned the caches off
    // itself runs the card without the exec.
    if (given && CachesOff(*given)) {
        return;
    }
    std::string tunables = STARTUP_TUNABLES;
    if (given && !given->empty()) {
        // Later entries win: the card's own setting goes last.
        tunables = *given + ":" + STARTUP_TUNABLES;
    }
    // "=" before a value, nothing when there was none.
    const std::string saved = given ? "=" + *given : std::string();
    if (setenv(SAVED_VAR, saved.c_str(), 1) != 0 || setenv(TUNABLES_VAR, tunables.c_str(), 1) != 0 ||
        setenv(EXEC_MARK_VAR, "1", 1) != 0) {
        std::fprintf(stderr, "allocator settings not applied: %s\n", std::strerror(errno));
        return;
    }
    // The path the program was started by (a link named "receiver" among
    // them): the process keeps the name pidof and the watchdogs look for.
    // The link's target only when that path is not this program.
    std::string self = argv != nullptr && argv[0] != nullptr ? InvokedPath(argv[0]) : std::string();
    int err = ENAMETOOLONG;
    if (self.empty()) {
        char target[4096];
        const ssize_t n = readlink("/proc/self/exe", target, sizeof target - 1);
        if (n < 0) {
            err = errno;
        } else if (static_cast<size_t>(n) < sizeof target - 1) {
            self.assign(target, static_cast<size_t>(n));
        }
    }
    if (!self.empty()) {
        execv(self.c_str(), argv);
        err = errno;
    }
    PutBackEnvironment(given);
    std::fprintf(stderr, "allocator settings not applied (exec: %s): the card runs with glibc's thread caches\n",
                 std::strerror(err));
}
