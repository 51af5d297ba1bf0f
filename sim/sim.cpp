// Start of the simulated card.
#include "sim/sim.h"

#include "core/log.h"
#include "core/platform.h"
#include "core/tools.h"
#include "sim/gpio_sim.h"
#include "sim/i2c_abs.h"
#include "sim/i2c_avl6211.h"
#include "sim/i2c_avl6882.h"
#include "sim/i2c_avl62x1.h"
#include "sim/i2c_avl6381.h"
#include "sim/i2c_avl67x2.h"
#include "sim/i2c_cxd682x.h"
#include "sim/i2c_lnbh24.h"
#include "sim/i2c_sim.h"
#include "sim/i2c_stv0373.h"
#include "sim/phy_sim.h"
#include "sim/profile.h"
#include "sim/rf_world.h"
#include "sim/sim_fpga.h"
#include "sim/snmp_sim.h"
#include "sim/sysfs.h"
#include "sim/tsip_emit.h"
#include "sim/web_sim.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// A test makes every folder sync of the card's writer fail while
// "var/sim/folder_sync.fail" exists under the root, as a medium refusing it.
bool FolderSyncAllowed(const std::string &)
{
    std::error_code ec;
    return !std::filesystem::exists(Path_Resolve("/var/sim/folder_sync.fail"), ec);
}

}  // namespace

u32 Sim_Start()
{
    Platform_Init();
    if (!Platform_IsSim()) {
        return 0;
    }
    // What the simulated card prints goes to a file ("var/sim/receiver.out"):
    // line by line, so that a profile error is there while the card runs and
    // after it is killed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (Platform_Root() == "/") {
        LOG_AT("ERROR", "SYS", "simulated card needs a root folder of its own (RECEIVER_ROOT), not /\n");
        return 1;
    }
    Sim_InstallBackends();
    Common_SetFolderSyncCheck(FolderSyncAllowed);
    SimProfile_Load(Platform_SimProfilePath());
    const SimProfile_st &profile = SimProfile_Get();
    u32 rc = SimSysfs_Create(profile);
    rc |= SimWeb_Create(profile);
    rc |= SimSnmp_Create(profile);
    // The device models read the profile and the files laid out above.
    SimFpga_Reset();
    SimI2c_Reset();
    SimI2cLnbh24_Attach();
    SimI2cAvl62x1_Attach();
    SimRf_Load();
    SimI2cAbs_Attach();
    SimI2cAvl6882_Attach();
    SimI2cStv0373_Attach();
    SimI2cCxd682x_Attach();
    SimI2cAvl6211_Attach();
    SimI2cAvl6381_Attach();
    SimI2cAvl67x2_Attach();
    SimGpio_Reset();
    SimPhy_Reset();
    if (profile.tsipEmit) SimTsip_Start();
    LOG_AT("INFO", "SYS", "simulated card in slot %u, board value %u, root %s\n", profile.card.slot,
           profile.card.boardValue, Platform_Root().c_str());
    return rc;
}

int Sim_CheckProfile(const char *path)
{
    const std::vector<std::string> problems = SimProfile_Check(path);
    for (const std::string &p : problems) std::fprintf(stderr, "%s\n", p.c_str());
    return problems.empty() ? 0 : 1;
}
