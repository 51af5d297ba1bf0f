// Detached threads for every background task.
#include "core/thread.h"

u32 OS_ThreadCreate(pthread_t *handle, void *(*entry)(void *))
{
    if (handle == nullptr || entry == nullptr) {
        return 1;
    }
    if (pthread_create(handle, nullptr, entry, nullptr) != 0) {
        return 1;
    }
    if (pthread_detach(*handle) != 0) {
        return 1;
    }
    return 0;
}
