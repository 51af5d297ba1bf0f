// Parts of the descrambling subsystem not built yet.
#include "descramble/ci.h"

#include "core/log.h"
#include "descramble/ci_manager.h"

#include <atomic>

#define CI_NOT_AVAILABLE(name) LOG_AT("ERROR", "CI", "%s is not available yet\n", name)

u8 g_CatSameSystemIdEn = 0;
u8 TSScan_flag1 = 0;
u8 g_subDescramState[2] = {0, 0};

void *QXCI_TaskChangeCAT(void *)
{
    CI_NOT_AVAILABLE("QXCI_TaskChangeCAT");
    return nullptr;
}

// The monitor calls these every cycle: each says once that it is missing.
#define CI_NOT_AVAILABLE_ONCE(name)                                   \
    do {                                                              \
        static std::atomic<bool> s_said{false};                       \
        if (!s_said.exchange(true)) CI_NOT_AVAILABLE(name);           \
    } while (0)

void QXCI_CheckCI_ScrambStatus() { CI_NOT_AVAILABLE_ONCE("QXCI_CheckCI_ScrambStatus"); }
void QXCI_CheckCI_DescramStatus() { CI_NOT_AVAILABLE_ONCE("QXCI_CheckCI_DescramStatus"); }
void QX_Check_ScanStatus() { CI_NOT_AVAILABLE_ONCE("QX_Check_ScanStatus"); }
void QXCI_MonitorCIPidStatus() { CI_NOT_AVAILABLE_ONCE("QXCI_MonitorCIPidStatus"); }
