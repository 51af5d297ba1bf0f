/*
 * A macro generates weak functions that log an error and return a nonzero failure code.
 */
#include "routing/siout_placeholders.h"

#include "core/log.h"

#define SI_NOT_AVAILABLE(name) LOG_AT("ERROR", "TSP", "%s is not available yet\n", name)

namespace {
constexpr u32 SI_FAILED = 0xC0000;
}

// The name is also turned into a string, so the log shows which function was called.
#define SI_PLACEHOLDER_TS(name)                           \
    __attribute__((weak)) u32 name(u16)                   \
    {                                                     \
        SI_NOT_AVAILABLE(#name);                          \
        return SI_FAILED;                                 \
    }
SI_PLACEHOLDER_TS(TSP_ConstructNIT_CAM)
