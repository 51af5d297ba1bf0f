#include "routing/ci_calls.h"

#include "core/log.h"

#include <atomic>

namespace {

void SayNotInstalled(std::atomic<bool> &said, const char *name)
{
    if (!said.exchange(true)) log_printf("DEBUG", "TSP", "%s not installed\r\n", name);
}

u8 NoProgDescrambled(u16, TSParam_st *)
{
    static std::atomic<bool> said{false};
    SayNotInstalled(said, "TSP_IsProgSet2BeDescrambled");
    return 0;
}

u32 NoUpdate(u8)
{
    static std::atomic<bool> said{false};
    SayNotInstalled(said, "QXCI_UpdateSetting");
    return 0;
}

u8 NoPIDScrambled(u8, u16)
{
    static std::atomic<bool> said{false};
    SayNotInstalled(said, "QX_CIIsPIDScrambled");
    return 0;
}

u8 NoDescramFailing(u8)
{
    static std::atomic<bool> said{false};
    SayNotInstalled(said, "QX_CIIsDescramFailing");
    return 0;
}

constexpr RoutingCiOps_st kDefaultOps{NoProgDescrambled, NoUpdate, NoPIDScrambled, NoDescramFailing};
std::atomic<const RoutingCiOps_st *> g_ops{&kDefaultOps};

}  // namespace

void Routing_SetCiOps(const RoutingCiOps_st *ops)
{
    g_ops.store(ops != nullptr ? ops : &kDefaultOps);
}

const RoutingCiOps_st &Routing_CiOps()
{
    return *g_ops.load();
}
