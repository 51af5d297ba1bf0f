// Placeholders of the IP-link services and of the upgrade transfer.
#include "chassis/ipserver_placeholder.h"

#include "core/log.h"

namespace {

constexpr u32 PLACEHOLDER_FAILED = 1;

void NotAvailable(const char *name)
{
    log_printf("ERROR", "COMM", "%s is not available yet\n", name);
}

}  // namespace

u8 g_isFtpUpgrading = 0;

u32 IPComm_ChangeIP(u8, const u8 *)
{
    NotAvailable("IPComm_ChangeIP");
    return PLACEHOLDER_FAILED;
}

u32 IPComm_GetAndSetParam()
{
    NotAvailable("IPComm_GetAndSetParam");
    return PLACEHOLDER_FAILED;
}

u32 FTP_SendBackUpPara()
{
    NotAvailable("FTP_SendBackUpPara");
    return PLACEHOLDER_FAILED;
}

void IPComm_SendEITInfo()
{
    NotAvailable("IPComm_SendEITInfo");
}

void IPComm_RecycleBeforeReboot()
{
    NotAvailable("IPComm_RecycleBeforeReboot");
}

u32 IPComm_RebootSubboard()
{
    NotAvailable("IPComm_RebootSubboard");
    return PLACEHOLDER_FAILED;
}

u32 NetWorkQualityTest(const char *)
{
    NotAvailable("NetWorkQualityTest");
    return PLACEHOLDER_FAILED;
}

void debgPrint()
{
    NotAvailable("debgPrint");
}

u32 upgrade_RecieveFile(const u8 *, u32)
{
    NotAvailable("upgrade_RecieveFile");
    return PLACEHOLDER_FAILED;
}

u32 upgrade_UpgradeSystem(const char *, u8)
{
    NotAvailable("upgrade_UpgradeSystem");
    return PLACEHOLDER_FAILED;
}

u32 upgrade_FTPUpgradeMode()
{
    NotAvailable("upgrade_FTPUpgradeMode");
    return PLACEHOLDER_FAILED;
}

u32 SubUpgrade_TimeoutStart()
{
    NotAvailable("SubUpgrade_TimeoutStart");
    return PLACEHOLDER_FAILED;
}

u8 upgrade_GetProgressState()
{
    NotAvailable("upgrade_GetProgressState");
    return 0;
}
