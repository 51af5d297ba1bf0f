// The allocator's settings, in a file of their own: the tests that hold them
// to what glibc does build without the sanitizers, whose allocator replaces
// glibc's.
#include "app/startup.h"

#include <malloc.h>

void Startup_SetAllocator()
{
    // A fixed threshold: every buffer of 128 KiB or more is mapped on its own
    // and goes back to the system when freed. glibc's moving threshold would
    // rise with the large buffers a scan frees (the ts.config image among
    // them) and keep the later ones in the scan threads' arenas: some 11 MB
    // that the first scan took and the card never got back.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(STARTUP_MMAP_THRESHOLD));
    // Few arenas: with one per thread (some 45 of them: the web workers, the
    // scan and tuner threads) each kept the high-water mark of its own
    // thread, and the card's memory crept up at every rescan for half an
    // hour. Shared arenas reuse each other's freed memory.
    mallopt(M_ARENA_MAX, static_cast<int>(STARTUP_ARENA_MAX));
}
