#pragma once
// Bit-rate lock: serialises every counter-source selection with the reading
// of its counters. Taken by the bit-rate accessors themselves, never by their
// callers; taken alone (no other lock is held with it).
#include <mutex>

void Bitrate_MutexLock();
void Bitrate_MutexUnlock();

// The same lock, for std::lock_guard / std::unique_lock.
std::mutex &Bitrate_GetMutex();
