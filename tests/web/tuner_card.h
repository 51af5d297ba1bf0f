#pragma once
// A simulated card of a chosen type for the web tests: board value, stored
// standard choices, port counts and every standard's records at defaults.
#include "board/cardtype.h"
#include "board/param.h"
#include "board/resource.h"
#include "board/status.h"
#include "common/log_capture.h"
#include "common/platform_select.h"
#include "core/platform.h"
#include "descramble/capmt.h"
#include "descramble/ci_param.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "gather/outview.h"
#include "routing/dest.h"
#include "routing/eitlink.h"
#include "routing/inlut.h"
#include "routing/model_ops.h"
#include "routing/tsip.h"
#include "scan/bitrate.h"
#include "scan/clearts.h"
#include "scan/monitor_ops.h"
#include "scan/scanreq.h"
#include "sim/gpio_sim.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"
#include "sim/sysfs.h"
#include "tsmodel/applymask.h"
#include "tuner/adapter_abs.h"
#include "tuner/adapter_annexb_isdbt.h"
#include "tuner/adapter_atsc.h"
#include "tuner/adapter_c.h"
#include "tuner/adapter_s2.h"
#include "tsmodel/conflict.h"
#include "tsmodel/outstore.h"
#include "tsmodel/tsconfig.h"
#include "tuner/adapter_tx.h"
#include "web/web_access.h"
#include "web/web_dispatch.h"

#include <cJSON.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace webtest {

constexpr u8 OWN_SLOT = 2;
constexpr u32 kTrustedPeer = 0x7F000001;  // 127.0.0.1

using Json = std::unique_ptr<cJSON, void (*)(cJSON *)>;

// One command from a trusted peer: its parsed reply (null when none).
inline Json Command(const std::string &name, const std::string &body)
{
    const u32 trusted[] = {kTrustedPeer};
    web_AccessConfigure(trusted, 1, 900);
    const std::string head = "POST /" + name + " HTTP/1.1\r\nHost: card\r\n";
    WebRequest_st request{head, "", body, kTrustedPeer};
    std::string text;
    web_ProcessData(&text, &request);
    return Json(cJSON_Parse(text.c_str()), cJSON_Delete);
}

// The reply's "code", -1 without one.
inline double Code(const Json &reply)
{
    const cJSON *code = cJSON_GetObjectItem(reply.get(), "code");
    return cJSON_IsNumber(code) ? code->valuedouble : -1;
}

inline const cJSON *Data(const Json &reply) { return cJSON_GetObjectItem(reply.get(), "data"); }

// The keys of an object in order.
inline std::vector<std::string> Keys(const cJSON *object)
{
    std::vector<std::string> keys;
    const cJSON *item = nullptr;
    cJSON_ArrayForEach(item, object) keys.emplace_back(item->string);
    return keys;
}

inline double Number(const cJSON *object, const char *key)
{
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(object, key);
    return cJSON_IsNumber(item) ? item->valuedouble : -1e300;
}

// Channel c of port p in an "input status" reply.
inline const cJSON *StatusChannel(const Json &reply, int port, int channel)
{
    const cJSON *p = cJSON_GetArrayItem(cJSON_GetObjectItem(Data(reply), "portlist"), port);
    return cJSON_GetArrayItem(cJSON_GetObjectItem(p, "channellist"), channel);
}

class TunerCard : public testlog::LogCapture {
protected:
    void SetUp() override
    {
        LogCapture::SetUp();
        std::filesystem::create_directories(Path_Resolve("/ombrix_data"));
        Resource_Reset();
        Tuner_ResetTypeState();
        Bitrate_ResetState();  // no rate measured on a fresh card
        s_u8ApplyFlag = 0;     // no routing edit waits for its apply
        Bitrate_SetOutputPidView(TSP_SendTSBitInfoToWeb);  // as the start-up installs it
        Status_SetSlotID(OWN_SLOT);
        // The output channels' counters read against the routes, as start-up wires them.
        static constexpr FpgaOutputSource_st outputs{TSIP_GetChannelRoute};
        FPGA_SetOutputSource(&outputs);
        InstallLayerCalls();
    }
    void TearDown() override
    {
        TSP_SetTSConfigOps(savedConfigOps_);
        TSP_SetConflictOps(savedConflictOps_);
        TSP_SetMonitorOps(savedMonitorOps_);
        Bitrate_SetOutputPidView(nullptr);
        FPGA_SetOutputSource(nullptr);
        Resource_Reset();
        Tuner_ResetTypeState();
        LogCapture::TearDown();
    }

    // The real calls the commands reach below the web pages: the output
    // conflict walkers, the clear of a cable card's TSs and the defaults
    // (look-up table, CAM bypass, scan flags) and the scan settings' save.
    void InstallLayerCalls()
    {
        savedConfigOps_ = TSP_GetTSConfigOps();
        savedConflictOps_ = TSP_GetConflictOps();
        savedMonitorOps_ = TSP_GetMonitorOps();
        TSConfigOps_st config{};
        config.GetLUTDestSlots = TSP_GetLUTDestSlots;
        config.FreeLUTDestSlots = TSP_FreeLUTDestSlots;
        config.SetInputLUT = TSP_SetInputLUT;
        config.SendInputTSNum2EITBoard = TSP_SendInputTSNum2EITBoard;
        config.ClearTSBypass2CAMFlag = QXCI_ClearTSBypass2CAMFlag;
        config.SetOneSlotScanFlag = TSP_SetOneSlotScanFlag;
        config.SetClearTSFlag = TSP_SetClearTSFlag;
        TSP_SetTSConfigOps(config);
        TSP_SetConflictOps({TSP_GetOutTSProgIndexList_CAM, TSP_GetOutTSEMMPIDIndexList_CAM,
                            TSP_GetOutTSOtherPIDIndexList_CAM, TSP_GetOutESECMPIDIndexList_CAM});
        TSPMonitorOps_st monitor{};
        monitor.SaveScanSettings = QXCI_saveCIparam;
        TSP_SetMonitorOps(monitor);
    }

    static void Counts(u8 ports, u16 inputs, u16 outputs)
    {
        Resource_st *self = Resource_getSelfHandle();
        ASSERT_NE(self, nullptr);
        self->u8PortNum = ports;
        self->u16InputChannelNum = inputs;
        self->u16OutputChannelNum = outputs;
    }

    // extraCard: more keys of the profile's "card" object, each after a comma;
    // boardName: the sub-board model name of the package file, when not empty;
    // extraTop: more keys of the profile itself, each after a comma.
    void Card(u32 boardValue, u32 select, u32 dvbc01, const std::string &extraCard = "",
              const std::string &boardName = "", const std::string &extraTop = "")
    {
        Tuner_ResetTypeState();
        Tuner_c_ResetState();
        Tuner_s2_ResetState();
        Tuner_AnnexB_ResetState();
        Tuner_tx_ResetState();
        Tuner_atsc_ResetState();
        Tuner_abs_ResetState();
        const u32 selects[][2] = {{0, select}, {1, dvbc01}, {2, 0}, {3, 9}};
        const char *files[] = {TUNER_SELECT_FILE, TUNER_SELECT_DVBC01_FILE, TUNER_SELECT_TX_FILE,
                               TUNER_SELECT_CAM_FILE};
        for (const auto &s : selects) ASSERT_EQ(PARAM_WriteFile(files[s[0]], &s[1], 4), PARAM_OK);
        const std::filesystem::path profile = root_ / "profile.json";
        // DTMB needs hardware that receives it (version pins above 0).
        const bool dtmbPins = select == TUNER_TYPE_DTMB && extraCard.find("hw_version_pins") == std::string::npos;
        std::ofstream(profile) << "{\"card\": {\"slot\": " << int(OWN_SLOT) << ", \"board_value\": " << boardValue
                               << ", \"port_count\": 4" << (dtmbPins ? ", \"hw_version_pins\": 1" : "") << extraCard
                               << "}" << extraTop << "}";
        if (!boardName.empty()) {
            std::filesystem::create_directories(Path_Resolve("/ombrix_app/app"));
            std::ofstream(Path_Resolve(RESOURCE_PACKAGE_FILE)) << "{\"BoardName\": \"" << boardName << "\"}";
        } else {
            std::filesystem::remove(Path_Resolve(RESOURCE_PACKAGE_FILE));
        }
        testcommon::SelectPlatform(profile.string());
        ASSERT_EQ(SimProfile_Load(profile.string()), SIM_PROFILE_OK);
        SimSysfs_Create(SimProfile_Get());
        SimGpio_Reset();
        SimFpga_Reset();
        FPGA_REG_Map();
        Tuner_checkType();
        if (select == TUNER_TYPE_DTMB) Tuner_SetTunerSelectType(TUNER_TYPE_DTMB);
        Status_SetSlotID(OWN_SLOT);
        ASSERT_NO_FATAL_FAILURE(Counts(1, 4, 0));
        Tuner_c_Default();
        Tuner_dtmb_Default();
        Tuner_s2_Default();
        Tuner_AnnexB_Default();
        Tuner_ISDBT_Default();
        Tuner_tx_Default();
        Tuner_atsc_Default();
        Tuner_abs_Default();
        Clear();
    }

private:
    TSConfigOps_st savedConfigOps_{};
    TSPConflictOps_st savedConflictOps_{};
    TSPMonitorOps_st savedMonitorOps_{};
};

}  // namespace webtest
