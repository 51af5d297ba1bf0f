// Started by the allocator tests: applies the start-up's exec, then says what
// glibc's caches do and what environment the process was left with.
#include "app/startup.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

int main(int, char **argv)
{
    // Once per start: a process that exec'd itself says it twice.
    if (write(STDOUT_FILENO, "start\n", 6) != 6) return 1;
    Startup_ExecWithAllocatorTunables(argv);
    // A fresh block from the top of the heap reads 0, unless the tunables in
    // force perturb it (glibc.malloc.perturb=N fills it with N ^ 0xff).
    auto *fresh = static_cast<unsigned char *>(std::malloc(3000));
    const unsigned fill = fresh[1000];
    // Eight blocks of one small size, freed: a thread cache keeps seven of
    // them and the fast bin gets one; without the caches all eight are in
    // the fast bin.
    void *blocks[8];
    for (void *&b : blocks) b = std::malloc(40);
    const size_t before = mallinfo2().smblks;
    for (void *b : blocks) std::free(b);
    std::printf("fastbin %zu\n", mallinfo2().smblks - before);
    const char *t = std::getenv("GLIBC_TUNABLES");
    std::printf("tunables %s\n", t != nullptr ? t : "(none)");
    int left = 0;
    for (const char *v : {"RECEIVER_ALLOCATOR_EXEC", "RECEIVER_ALLOCATOR_SAVED"}) left += std::getenv(v) != nullptr;
    std::printf("marks %d\n", left);
    // The name ps shows: the program's, not that of the path it exec'd.
    char comm[64] = "";
    if (FILE *f = std::fopen("/proc/self/comm", "r")) {
        if (std::fgets(comm, sizeof comm, f) == nullptr) comm[0] = '\0';
        std::fclose(f);
    }
    std::printf("name %s", comm);
    std::printf("fill %02x\n", fill);
    std::free(fresh);
    return 0;
}
