#include "routing/siout_placeholders.h"

#include "core/log.h"

#define SI_NOT_AVAILABLE(name) LOG_AT("ERROR", "TSP", "%s is not available yet\n", name)

namespace {
constexpr u32 SI_FAILED = 0xC0000;
}

#define SI_PLACEHOLDER_TS(name)                           \
    __attribute__((weak)) u32 name(u16)                   \
    {                                                     \
        SI_NOT_AVAILABLE(#name);                          \
        return SI_FAILED;                                 \
    }
#define SI_PLACEHOLDER(name)                              \
    __attribute__((weak)) u32 name()                      \
    {                                                     \
        SI_NOT_AVAILABLE(#name);                          \
        return SI_FAILED;                                 \
    }

SI_PLACEHOLDER_TS(TSP_ConstructPAT_CAM)
SI_PLACEHOLDER_TS(TSP_ConstructCAT_CAM)
SI_PLACEHOLDER_TS(TSP_ConstructNIT_CAM)
SI_PLACEHOLDER_TS(TSP_ConstructSDT_CAM)
SI_PLACEHOLDER_TS(TSP_ConstructPMTs_CAM)
SI_PLACEHOLDER_TS(TSP_ConstructPSIP_CAM)
SI_PLACEHOLDER(SSD_InitBroadcastSI)
SI_PLACEHOLDER(SSD_InitBroadcastSIWithoutCAM)
SI_PLACEHOLDER(SSD_MutexOutputAllSILock)
SI_PLACEHOLDER(SSD_MutexOutputAllSIUnlock)
