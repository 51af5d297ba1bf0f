// The start-up sequence: every service in its fixed order, some steps only
// on some card types, then the start-up thread parks for ever.
#include "app/startup.h"

#include "app/board_ops.h"
#include "app/scan_ops.h"
#include "app/tsmodel_ops.h"
#include "board/cardtype.h"
#include "board/event.h"
#include "board/param.h"
#include "board/paramcopy.h"
#include "board/resource.h"
#include "board/status.h"
#include "chassis/uartcomm.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/thread.h"
#include "core/timer.h"
#include "descramble/biss.h"
#include "descramble/capmt.h"
#include "descramble/ci.h"
#include "descramble/ci_check.h"
#include "descramble/descramble.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "devices/i2c.h"
#include "devices/i2c_sw.h"
#include "devices/phy.h"
#include "gather/jsoncopy.h"
#include "gather/led.h"
#include "peer/ipserver.h"
#include "peer/ipservices.h"
#include "peer/upgrade.h"
#include "routing/ci_calls.h"
#include "routing/eitlink.h"
#include "routing/mux.h"
#include "routing/tsip.h"
#include "routing/tsip_monitor.h"
#include "scan/bitrate.h"
#include "scan/scan.h"
#include "scan/scanreq.h"
#include "scan/tp_threads.h"
#include "si/sip.h"
#include "snmp/snmpd.h"
#include "tsmodel/tsconfig.h"
#include "tuner/adapter_s2.h"
#include "tuner/adapter_tx.h"
#include "tuner/monitor.h"
#include "tuner/rflevel.h"
#include "tuner/tuner.h"
#include "web/user.h"
#include "web/web.h"
#include "web/web_si.h"

#include <pthread.h>

#include <cstdio>

// The sequence's own lines carry the entry routine's name, as the card's
// logs always have, whichever helper holds the steps.
#define MAIN_LOG(level, fmt, ...) \
    log_printf(level, "SYS", "[%s:%d] " fmt, "main", __LINE__, ##__VA_ARGS__)
// A trace of the steps taken, for whoever reads the log with "DEBUG" on.
#define MAIN_STEP(number, name) MAIN_LOG("DEBUG", "start-up step %d: %s\n", number, name)

bool Startup_IsCamCard(u32 cardType)
{
    return cardType == TUNER_TYPE_CAM || cardType == TUNER_TYPE_CAM2;
}

bool Startup_IsDvbS2Card(u32 cardType)
{
    return cardType == TUNER_TYPE_DVBS2 || cardType == TUNER_TYPE_DVBS2FTA;
}

bool Startup_HasCiHost(u32 cardType)
{
    switch (cardType) {
    case 0: case 1: case 2: case 4: case 6: case 7: case 8: case 9: case 12:
        return true;
    default:
        return false;
    }
}

void compileInfo()
{
    log_printf("INFO", "SYS", "[%s:%d] Build: %s %s, compiler %s\n", __func__, __LINE__,
               __DATE__, __TIME__, __VERSION__);
}

u32 snmp_start()
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        log_printf("ERROR", "WEB", "[%s:%d] Thread attribute creation failed\n\n", __func__, __LINE__);
        return 1;
    }
    if (pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) != 0) {
        log_printf("ERROR", "WEB", "[%s:%d] Thread attribute setting failed\n\n", __func__, __LINE__);
        pthread_attr_destroy(&attr);
        return 1;
    }
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, Snmpd_Server, nullptr);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        log_printf("ERROR", "WEB", "[%s:%d] Snmp thread create failed!\r\n\n", __func__, __LINE__);
        return 1;
    }
    log_printf("INFO", "WEB", "[%s:%d] Snmp thread create successfully!\r\n\n", __func__, __LINE__);
    return 0;
}

namespace {

// What the FPGA's output-channel counters are read against.
constexpr FpgaOutputSource_st kFpgaOutputs{TSIP_GetChannelRoute};

void StartupOpenI2cBuses()
{
    for (u32 port = 0; port <= 1; ++port) {
        i2c_InitParams(port);
        I2cParams_st *bus = i2c_GetParamsbyPort(port);
        if (bus == nullptr || bus->i2c_OpenBus == nullptr) {
            MAIN_LOG("ERROR", "i2c_OpenBus is not init\n");
            continue;
        }
        bus->i2c_OpenBus(bus);
    }
}

void StartupOpenSerialLink(UartComm_st *uart)
{
    if (uart == nullptr || uart->UartComm_init == nullptr) {
        MAIN_LOG("ERROR", "UartComm_init is not init\n");
        return;
    }
    uart->UartComm_init();
}

void StartupInitPhy()
{
    PhyParams_st *phy = Phy_GetPhyParams();
    if (phy == nullptr || phy->Phy_Map == nullptr) {
        MAIN_LOG("ERROR", "Phy_Map is not init\n");
    } else {
        phy->Phy_Map(phy);
    }
    if (phy == nullptr || phy->Phy_init == nullptr) {
        MAIN_LOG("ERROR", "Phy_init is not init\n");
    } else {
        phy->Phy_init(phy);
    }
}

// Time, slot map, chassis model, addresses: only when both the time and the
// address request exist, so that a half-filled table asks for nothing.
void StartupSerialRequests(UartComm_st *uart, u8 slot)
{
    if (uart == nullptr || uart->UartComm_GetTime == nullptr || uart->UartComm_GetIpAddr == nullptr) {
        MAIN_LOG("ERROR", "UartComm_GetTime or UartComm_GetIpAddr is not init\n");
        return;
    }
    uart->UartComm_GetTime();
    // The other two are not required by the table, but a missing one must
    // not be called.
    if (uart->UartComm_GetSlotMap != nullptr) {
        uart->UartComm_GetSlotMap();
    } else {
        MAIN_LOG("ERROR", "UartComm_GetSlotMap is not init\n");
    }
    if (uart->UartComm_GetResource != nullptr) {
        uart->UartComm_GetResource();
    } else {
        MAIN_LOG("ERROR", "UartComm_GetResource is not init\n");
    }
    uart->UartComm_GetIpAddr(slot);
}

void StartupLoadIpFilter(u8 slot)
{
    const Resource_st *own = Resource_GetHandle(slot);
    if (own == nullptr) {
        MAIN_LOG("ERROR", "no resource record for slot %u\n", static_cast<unsigned>(slot));
        return;
    }
    FPGA_setIP0Filter(own->u32IPAddr);
}

}  // namespace

void Startup_Run()
{
    Startup_SetAllocator();

    // 1: before the log exists; its result is not looked at.
    Iperf3SoftwareInit();

    // 2: from here on every step logs.
    Log_LogCrtlInit();
    LogCtrlParams_st *logCtrl = Log_GetLogCtrlParams();
    if (logCtrl != nullptr && logCtrl->log_Init != nullptr) {
        logCtrl->log_Init(STARTUP_LOG_FILE);
    }
    MAIN_STEP(1, "Iperf3SoftwareInit");
    MAIN_STEP(2, "log_Init");
    // Before anything writes a parameter file: the temporaries of writes a
    // power cut stopped (ts.config, oid.json, the BISS keys, the tuner files,
    // the log settings, the user accounts), and of the SI export files.
    PARAM_RemoveAllStaleTemps("/ombrix_data");
    // Their writers once named the temporaries otherwise.
    PARAM_RemoveLegacyTemps(USER_FILE);
    PARAM_RemoveLegacyTemps("/ombrix_data/logSetting.json");
    Web_RemoveStaleExportTemps();
    // The JSON copy is rewritten after a setting changes and rebuilds a lost
    // parameter file; the tuner, TS-over-IP and BISS records reach it here.
    static constexpr ParamCopyOps_st PARAM_COPY{DATA_Save, DATA_Recovery, DATA_BissListed};
    ParamCopy_SetOps(&PARAM_COPY);
    // Events of every layer go to the agent's traps (the agent starts later;
    // until then it drops them itself, as it logs).
    Event_SetReporter(SNMP_SendReportEventInfo);
    // The bit-rate refresh caches the web's per-PID view of an output.
    Bitrate_SetOutputPidView(TSP_SendTSBitInfoToWeb);
    // The CI cards' EIT flag is saved with the CI settings.
    TSP_SetCIEITFlagSaver(QXCI_saveCIparam);
    // The chip drivers read the adapters' parameter records (and the
    // terrestrial scans write their PLP lists there).
    static constexpr TunerParamOps_st TUNER_PARAMS{Tuner_s2GetParameter, Tuner_tx_getParams,
                                                   Tuner_tx_getMultiModeParams};
    Fe_SetParamOps(&TUNER_PARAMS);
    // What the card's records and the tuners ask of the layers above them.
    Startup_InstallBoardOps();
    // What the scan asks of routing and descrambling.
    Startup_InstallScanOps();
    // What the TS model asks of the services that act on it.
    Startup_InstallTSModelOps();
    // What the input look-up table and the restore ask of the CAMs.
    static constexpr RoutingCiOps_st ROUTING_CI{TSP_IsProgSet2BeDescrambled, QXCI_UpdateSetting,
                                                QX_CIIsPIDScrambled, QX_CIIsDescramFailing};
    Routing_SetCiOps(&ROUTING_CI);
    FPGA_SetOutputSource(&kFpgaOutputs);

    MAIN_STEP(3, "LEDRed_TaskMonitoring");
    LEDRed_TaskMonitoring();
    MAIN_STEP(4, "compileInfo");
    compileInfo();
    MAIN_STEP(5, "i2c_OpenBus");
    StartupOpenI2cBuses();
    MAIN_STEP(6, "I2CSW_Init_All");
    I2CSW_Init_All();
    MAIN_STEP(7, "FPGA_Init");
    FPGA_Init();

    MAIN_STEP(8, "UartComm_init");
    UartComm_st *uart = UartComm_GetUartComm();
    StartupOpenSerialLink(uart);
    MAIN_STEP(9, "Phy_init");
    StartupInitPhy();

    MAIN_STEP(10, "Status_Init");
    Status_Init();
    MAIN_STEP(11, "IP_setMac");
    IP_setMac();
    MAIN_STEP(12, "Tuner_checkType");
    Tuner_checkType();
    const u8 slot = Status_GetSlotID();
    MAIN_STEP(13, "Resource_Init");
    Resource_Init(slot);
    MAIN_STEP(14, "FTP_UpgradeProfileInit");
    FTP_UpgradeProfileInit();

    if (!Startup_IsCamCard(Tuner_GetTunerType())) {
        MAIN_STEP(15, "Tuner_init");
        Tuner_I2cSemInit();
        Tuner_init();
    }

    MAIN_STEP(16, "UartComm requests");
    StartupSerialRequests(uart, slot);
    MAIN_STEP(17, "FPGA_setIP0Filter");
    StartupLoadIpFilter(slot);

    if (Startup_HasCiHost(Tuner_GetTunerType())) {
        MAIN_STEP(18, "QXCI_Setup");
        MAIN_LOG("INFO", "CI Setup.\r\n\n");
        QXCI_Setup();
    }
    MAIN_STEP(19, "Resource_Print");
    Resource_Print(slot);
    MAIN_STEP(20, "wait");
    Startup_WaitForCi();

    if (Startup_IsCamCard(Tuner_GetTunerType())) {
        MAIN_STEP(21, "FPGA_Init_Scrambing");
        FPGA_Init_Scrambing();
    }

    // 22: the CI host exists before the TS model is restored.
    MAIN_STEP(22, "TSIP_RestoreParam");
    TSIP_RestoreParam();
    MAIN_STEP(22, "SIP_Init");
    SIP_Init();
    MAIN_STEP(22, "TSP_Init");
    TSP_Init();
    MAIN_STEP(22, "TSIP_InitializeParameter");
    TSIP_InitializeParameter();
    MAIN_STEP(22, "TSIP_InitializeIPBypassParameter");
    TSIP_InitializeIPBypassParameter();

    if (Tuner_GetTunerType() == TUNER_TYPE_DVBS2) {
        MAIN_STEP(23, "Status_MonitorInit");
        Status_MonitorInit();
    }
    if (Startup_IsDvbS2Card(Tuner_GetTunerType())) {
        MAIN_STEP(24, "qx_bissInitial");
        qx_bissInitial();
    } else {
        MAIN_STEP(24, "qx_bissSetBissBypass");
        qx_bissSetBissBypass(0);
    }

    MAIN_STEP(25, "web_Start");
    web_Start();
    MAIN_STEP(25, "snmp_start");
    snmp_start();
    MAIN_STEP(25, "IPServer_Start");
    IPServer_Start();
    if (FPGA_HasTableParserImage()) {
        // The outside table parser assembles the tables instead of the scanners.
        MAIN_STEP(25, "TBP_LinkBringUp");
        TBP_LinkBringUp();
    } else {
        MAIN_STEP(25, "TSP_ScanTSStart");
        TSP_ScanTSStart();
    }

    // Handles are never used again: every thread is detached.
    pthread_t thread;
    if (Startup_IsDvbS2Card(Tuner_GetTunerType())) {
        MAIN_STEP(26, "QXBISS_TaskProcess");
        OS_ThreadCreate(&thread, QXBISS_TaskProcess);
    }
    if (Startup_HasCiHost(Tuner_GetTunerType())) {
        MAIN_STEP(27, "QXCI_TaskMonitoring");
        OS_ThreadCreate(&thread, QXCI_TaskMonitoring);
        MAIN_STEP(27, "QXCI_TaskProcess");
        OS_ThreadCreate(&thread, QXCI_TaskProcess);
        MAIN_STEP(27, "QXCI_TaskChangeCAT");
        OS_ThreadCreate(&thread, QXCI_TaskChangeCAT);
    }
    if (!Startup_IsCamCard(Tuner_GetTunerType())) {
        MAIN_STEP(28, "Tuner_process");
        OS_ThreadCreate(&thread, Tuner_process);
    }
    if (IsSupportAttenuator() == 1) {
        MAIN_STEP(29, "Tuner_MonitorInputRFlevel");
        Tuner_MonitorInputRFlevel();
    }

    MAIN_STEP(30, "TSP_RestoreTSMUXInfo");
    TSP_RestoreTSMUXInfo();
    MAIN_STEP(31, "Web_WaitServerWorking");
    Startup_WaitForWeb();
    MAIN_STEP(32, "IPComm_SendResToBackBoard");
    IPComm_SendResToBackBoard();

    MAIN_STEP(33, "TSIP_UniCastARPRequest_Start");
    TSIP_UniCastARPRequest_Start();
    MAIN_STEP(33, "SIP_SendSIServer");
    SIP_SendSIServer();
    MAIN_STEP(33, "TSP_SourceMonitoring");
    TSP_SourceMonitoring();
    MAIN_STEP(33, "Bitrate_TaskMonitoring");
    Bitrate_TaskMonitoring();
    MAIN_STEP(33, "Bitrate_TaskResetFlag");
    Bitrate_TaskResetFlag();
    MAIN_STEP(33, "LED_TaskMonitoring");
    LED_TaskMonitoring();
    MAIN_STEP(33, "Dameon_ConfigDDRRate");
    Dameon_ConfigDDRRate();
    MAIN_STEP(34, "park");
}

bool Startup_PlatformMayStart()
{
    if (!Platform_IsSim() && !Platform_IsCardOnItsOwnRoot()) {
        std::fprintf(stderr,
                     "receiver not started: the card platform runs only with the root \"/\" (RECEIVER_ROOT is %s); "
                     "set RECEIVER_SIM=<profile.json> for a simulated card\n",
                     Platform_Root().c_str());
        return false;
    }
    return true;
}

void Startup_WaitForCi()
{
    Timer_usleep(STARTUP_CI_WAIT_US);
}

u32 Startup_WaitForWeb()
{
    return Web_WaitServerWorking(STARTUP_WEB_WAIT_POLLS);
}

void Startup_ParkCycle()
{
    Timer_sleep(STARTUP_PARK_SECONDS);
}

void Startup_Park()
{
    for (;;) {
        Startup_ParkCycle();
    }
}
