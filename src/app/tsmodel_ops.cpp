#include "app/tsmodel_ops.h"

#include "descramble/capmt.h"
#include "descramble/ci.h"
#include "routing/model_ops.h"
#include "snapshot/oiddata.h"
#include "tsmodel/conflict.h"
#include "tsmodel/outstore.h"
#include "web/web.h"

void Startup_InstallTSModelOps()
{
    TSConfigOps_st config{};
    Routing_FillTSConfigOps(config);
    config.ClearTSBypass2CAMFlag = QXCI_ClearTSBypass2CAMFlag;
    config.OIDDATA_Recovery = OIDDATA_Recovery;
    config.ClearOutputTS = web_ClearOutputTS;
    config.RestoreCIParam = QXCI_restoreCIparam;
    TSP_SetTSConfigOps(config);
    TSP_SetEditInOps(Routing_EditInOps());

    TSP_SetConflictOps({TSP_GetOutTSProgIndexList_CAM, TSP_GetOutTSEMMPIDIndexList_CAM,
                        TSP_GetOutTSOtherPIDIndexList_CAM, TSP_GetOutESECMPIDIndexList_CAM});
}
