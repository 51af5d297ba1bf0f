// Upgrade transfer and progress reporting: not built yet.
#include "chassis/upgrade.h"

#include "core/log.h"

void FTP_UpgradeProfileInit()
{
    LOG_AT("ERROR", "UPGRADE", "FTP_UpgradeProfileInit is not available yet\n");
}
