#include "routing/ci_placeholders.h"

#include "core/log.h"

#define CI_NOT_AVAILABLE(name) LOG_AT("ERROR", "TSP", "%s is not available yet\n", name)

__attribute__((weak)) u8 QX_CIIsPIDScrambled(u8, u16)
{
    CI_NOT_AVAILABLE("QX_CIIsPIDScrambled");
    return 0;
}

__attribute__((weak)) u8 QX_CIIsDescramFailing(u8)
{
    CI_NOT_AVAILABLE("QX_CIIsDescramFailing");
    return 0;
}

