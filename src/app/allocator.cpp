// The allocator's settings, in a file of their own: the tests that hold them
// to what glibc does build without the sanitizers, whose allocator replaces
// glibc's.
#include "app/startup.h"

#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char *TUNABLES_VAR = "GLIBC_TUNABLES";
// Set across the one exec: a glibc that drops the tunables (a set-user-ID
// start) must not make the process exec itself for ever.
constexpr const char *EXEC_MARK_VAR = "RECEIVER_ALLOCATOR_EXEC";
constexpr const char *SAVED_VAR = "RECEIVER_ALLOCATOR_SAVED";

// The environment as the process was given it: its own tunables (or none)
// and no mark of the exec.
void PutBackEnvironment(const char *tunables)
{
    if (tunables != nullptr) {
        setenv(TUNABLES_VAR, tunables, 1);
    } else {
        unsetenv(TUNABLES_VAR);
    }
    unsetenv(SAVED_VAR);
    unsetenv(EXEC_MARK_VAR);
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
        PutBackEnvironment(saved != nullptr && saved[0] == '=' ? saved + 1 : nullptr);
        return;
    }
    const char *given = std::getenv(TUNABLES_VAR);
    std::string tunables = STARTUP_TUNABLES;
    if (given != nullptr && given[0] != '\0') {
        // Later entries win: the card's own setting goes last.
        tunables = std::string(given) + ":" + STARTUP_TUNABLES;
    }
    // "=" before a value, nothing when there was none.
    const std::string saved = given != nullptr ? std::string("=") + given : std::string();
    if (setenv(SAVED_VAR, saved.c_str(), 1) != 0 || setenv(TUNABLES_VAR, tunables.c_str(), 1) != 0 ||
        setenv(EXEC_MARK_VAR, "1", 1) != 0) {
        std::fprintf(stderr, "allocator settings not applied: %s\n", std::strerror(errno));
        return;
    }
    // The program's own path, not /proc/self/exe: the process keeps its name
    // ("receiver") for ps and the card's scripts.
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    int err = ENAMETOOLONG;
    if (n < 0) {
        err = errno;
    } else if (static_cast<size_t>(n) < sizeof self - 1) {
        self[n] = '\0';
        execv(self, argv);
        err = errno;
    }
    PutBackEnvironment(given);
    std::fprintf(stderr, "allocator settings not applied (exec: %s): the card runs with glibc's thread caches\n",
                 std::strerror(err));
}
