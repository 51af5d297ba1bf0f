#pragma once
#include "core/types.h"

#include <pthread.h>

// Creates and detaches a thread running entry with no argument.
// 0 when both succeed, 1 otherwise; logs nothing.
u32 OS_ThreadCreate(pthread_t *handle, void *(*entry)(void *));
