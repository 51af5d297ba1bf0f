#include "devices/bitrate_lock.h"

std::mutex &Bitrate_GetMutex()
{
    // Function-local static: exists before the first thread that needs it.
    static std::mutex lock;
    return lock;
}

void Bitrate_MutexLock() { Bitrate_GetMutex().lock(); }
void Bitrate_MutexUnlock() { Bitrate_GetMutex().unlock(); }
