#pragma once
// Operations whose chip driver has not landed yet: each says so once, then
// answers "not locked" or a failed read.
#include "core/log.h"

#include <atomic>

#define DRIVER_NOT_AVAILABLE()                                                       \
    do {                                                                             \
        static std::atomic_flag s_logged;                                            \
        if (!s_logged.test_and_set()) {                                              \
            LOG_AT("ERROR", "TUNER", "%s is not available yet\n", __func__);         \
        }                                                                            \
    } while (0)
