// The allocator's settings as glibc applies them. This binary builds without
// the sanitizers: theirs is another allocator, with neither arenas nor a
// mapping threshold.
#include <gtest/gtest.h>

#include "app/startup.h"

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// The arenas glibc lists in malloc_info.
size_t ArenaCount()
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    if (f == nullptr) return 0;
    malloc_info(0, f);
    std::fclose(f);
    const std::string xml(buf, len);
    std::free(buf);
    size_t n = 0;
    for (size_t at = xml.find("<heap nr="); at != std::string::npos; at = xml.find("<heap nr=", at + 1)) ++n;
    return n;
}

// Blocks held as mappings of their own.
size_t MappedBlocks()
{
    return mallinfo2().hblks;
}

// Twelve threads that each hold a block at once share two arenas: with
// glibc's default each would take one of its own (up to eight per core).
TEST(StartupAllocator, ThreadsShareTwoArenas)
{
    Startup_SetAllocator();
    constexpr int kThreads = 12;
    // Every thread holds its block until all have one: none can hand its
    // arena on to the next.
    std::barrier all(kThreads + 1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&all] {
            void *p = std::malloc(4096);
            all.arrive_and_wait();
            all.arrive_and_wait();
            std::free(p);
        });
    }
    all.arrive_and_wait();
    const size_t arenas = ArenaCount();
    all.arrive_and_wait();
    for (auto &t : threads) t.join();
    EXPECT_GE(arenas, 1u);
    EXPECT_LE(arenas, 2u);
}

// 32 KiB is the line: blocks above it that the arena's free space cannot
// hold are mapped on their own, also after a larger block was freed (glibc's
// own threshold would have risen to that size and kept them in the arena);
// blocks below it are not. A request of n bytes takes a chunk of
// (n + 8 + 15) rounded down to 16: 32745 bytes are the first chunk of
// 32768, 32744 bytes the last one below it (32752). Of 32 blocks from the
// line at least 25 are mapped: the top of the arena holds at most 256 KiB
// (the trim threshold and the top pad, 128 KiB each), seven of them.
TEST(StartupAllocator, BlocksFrom32KiBAreMappedOnTheirOwn)
{
    Startup_SetAllocator();
    void *big = std::malloc(4 << 20);
    ASSERT_NE(big, nullptr);
    std::free(big);

    auto mappedOf = [](size_t size) {
        std::vector<void *> blocks(32);
        const size_t before = MappedBlocks();
        for (void *&b : blocks) b = std::malloc(size);
        const size_t mapped = MappedBlocks() - before;
        for (void *b : blocks) std::free(b);
        return mapped;
    };
    EXPECT_GE(mappedOf(32745), 25u);
    EXPECT_EQ(mappedOf(32744), 0u);
}

// The probe's output, started from the file `path` with argv[0] `name` and
// exactly the environment given.
std::string RunProbe(std::vector<std::string> env, std::string path = ALLOCATOR_PROBE, std::string name = "")
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return "pipe failed";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char *> envp;
    for (std::string &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (name.empty()) name = path;
    char *argv[] = {name.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    if (rc != 0) return "spawn failed";
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "exit " + std::to_string(status);
    return out;
}

struct ProbeCase {
    const char *name;
    std::vector<std::string> env;
    const char *expected;
};

// The process execs itself once with glibc's thread caches off (all eight
// freed blocks reach the fast bin, where a cache would keep seven), whatever
// tunables it was given, and leaves its environment and its name as it found
// them. A start that already carries the exec's mark does not exec again: a
// glibc that dropped the setting cannot make it loop, and the caches stay on.
// Tunables that already turn the caches off (the last entry for the count
// wins) need no exec; an earlier entry overridden by a later one does. The
// tunables given stay in force after the exec, and a saved value left in the
// environment without the mark is no value given.
TEST(StartupAllocator, TheProcessExecsItselfOnceWithThreadCachesOff)
{
    const ProbeCase cases[] = {
        {"no tunables", {"PATH=/usr/bin"}, "start\nstart\nfastbin 8\ntunables (none)\nmarks 0\nname allocator_probe\nfill 00\n"},
        {"other tunables, in force after the exec too",
         {"PATH=/usr/bin", "GLIBC_TUNABLES=glibc.malloc.perturb=165"},
         "start\nstart\nfastbin 8\ntunables glibc.malloc.perturb=165\nmarks 0\nname allocator_probe\nfill 5a\n"},
        {"empty tunables", {"GLIBC_TUNABLES="}, "start\nstart\nfastbin 8\ntunables \nmarks 0\nname allocator_probe\nfill 00\n"},
        {"a stale saved value without the mark",
         {"RECEIVER_ALLOCATOR_SAVED==glibc.malloc.perturb=165"},
         "start\nstart\nfastbin 8\ntunables (none)\nmarks 0\nname allocator_probe\nfill 00\n"},
        {"mark already set", {"RECEIVER_ALLOCATOR_EXEC=1"}, "start\nfastbin 1\ntunables (none)\nmarks 0\nname allocator_probe\nfill 00\n"},
        {"caches already off",
         {"GLIBC_TUNABLES=glibc.malloc.perturb=165:glibc.malloc.tcache_count=0"},
         "start\nfastbin 8\ntunables glibc.malloc.perturb=165:glibc.malloc.tcache_count=0\nmarks 0\nname allocator_probe\nfill 5a\n"},
        {"caches turned back on by a later entry",
         {"GLIBC_TUNABLES=glibc.malloc.tcache_count=0:glibc.malloc.tcache_count=7"},
         "start\nstart\nfastbin 8\ntunables glibc.malloc.tcache_count=0:glibc.malloc.tcache_count=7\nmarks 0\nname "
         "allocator_probe\nfill 00\n"},
    };
    for (const ProbeCase &c : cases) {
        EXPECT_EQ(RunProbe(c.env), c.expected) << c.name;
    }
}

// A folder of links to the probe, removed at the end.
struct LinkFolder {
    std::string dir;
    LinkFolder()
    {
        std::string pattern = ::testing::TempDir() + "allocator_links_XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) dir = pattern;
    }
    ~LinkFolder()
    {
        for (const char *name : {"receiver", "r", "other/receiver"}) unlink((dir + "/" + name).c_str());
        rmdir((dir + "/other").c_str());
        rmdir(dir.c_str());
    }
};

// Started through a link named "receiver" (by its path, or by its bare name
// found through PATH), the process keeps that name across the exec, as pidof
// and a watchdog look for it; a "receiver" earlier in PATH that is another
// program is passed over; a name that leads nowhere falls back to the
// program's own file. A name of one character is a name like any other. The
// caches are off in every case.
TEST(StartupAllocator, TheExecKeepsTheNameTheProcessWasStartedBy)
{
    LinkFolder links;
    ASSERT_FALSE(links.dir.empty());
    const std::string link = links.dir + "/receiver";
    ASSERT_EQ(symlink(ALLOCATOR_PROBE, link.c_str()), 0);
    ASSERT_EQ(mkdir((links.dir + "/other").c_str(), 0700), 0);
    ASSERT_EQ(symlink("/bin/true", (links.dir + "/other/receiver").c_str()), 0);
    ASSERT_EQ(symlink(ALLOCATOR_PROBE, (links.dir + "/r").c_str()), 0);

    struct LinkCase {
        const char *name;
        std::string argv0;
        std::string path;
        const char *expected;
    };
    const LinkCase cases[] = {
        {"by the link's path", link, "", "start\nstart\nfastbin 8\ntunables (none)\nmarks 0\nname receiver\nfill 00\n"},
        {"by its name through PATH", "receiver", "PATH=/nonexistent:" + links.dir,
         "start\nstart\nfastbin 8\ntunables (none)\nmarks 0\nname receiver\nfill 00\n"},
        {"another receiver first in PATH", "receiver", "PATH=" + links.dir + "/other:" + links.dir,
         "start\nstart\nfastbin 8\ntunables (none)\nmarks 0\nname receiver\nfill 00\n"},
        {"a name that leads nowhere", "nowhere", "PATH=/nonexistent",
         "start\nstart\nfastbin 8\ntunables (none)\nmarks 0\nname allocator_probe\nfill 00\n"},
        {"a one-letter name through PATH", "r", "PATH=" + links.dir, "start\nstart\nfastbin 8\ntunables (none)\nmarks 0\nname r\nfill 00\n"},
    };
    for (const LinkCase &c : cases) {
        std::vector<std::string> env;
        if (!c.path.empty()) env.push_back(c.path);
        EXPECT_EQ(RunProbe(env, link, c.argv0), c.expected) << c.name;
    }
}

// A copy of the probe whose own path is exactly `length` characters long,
// in folders of its own under a temporary folder; the copy's path, empty when
// it could not be made.
std::string DeepProbe(const std::filesystem::path &top, size_t length)
{
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::canonical(top, ec);
    if (ec) return {};
    // Folders of 200 characters until the file name (at most 255) fits.
    while (length - dir.string().size() - 1 > 250) dir /= std::string(200, 'd');
    std::filesystem::create_directories(dir, ec);
    const size_t nameLength = length - dir.string().size() - 1;
    const std::filesystem::path file = dir / ("probe" + std::string(nameLength - 5, 'x'));
    std::filesystem::copy_file(ALLOCATOR_PROBE, file, ec);
    if (ec || file.string().size() != length) return {};
    std::filesystem::permissions(file, std::filesystem::perms::owner_all, ec);
    return ec ? std::string() : file.string();
}

// Started by a name that leads nowhere, the process takes its own file's path
// from /proc/self/exe: a path of 4094 characters, the longest that leaves the
// link's buffer of 4096 room to show it was not cut, is exec'd; one of 4095
// may have been cut and is not (the caches stay on, nothing runs in its place).
TEST(StartupAllocator, TheOwnFilesPathIsTakenUpTo4094Characters)
{
    std::string pattern = ::testing::TempDir() + "allocator_deep_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    struct Case {
        size_t length;
        const char *fastbin;
    };
    for (const Case c : {Case{4094, "start\nstart\nfastbin 8\n"}, Case{4095, "start\nfastbin 1\n"}}) {
        SCOPED_TRACE(c.length);
        const std::string file = DeepProbe(pattern, c.length);
        ASSERT_FALSE(file.empty());
        const std::string out = RunProbe({"PATH=/nonexistent"}, file, "nowhere");
        EXPECT_EQ(out, std::string(c.fastbin) + "tunables (none)\nmarks 0\nname probexxxxxxxxxx\nfill 00\n");
        std::filesystem::remove(file);
    }
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
}

}  // namespace
