// The start-up sequence: every service in its fixed order, some steps only
// on some card types, then the start-up thread parks for ever.
#include "app/startup.h"

#include "board/led.h"
#include "board/resource.h"
#include "board/status.h"
#include "chassis/ipserver.h"
#include "chassis/ipservices.h"
#include "chassis/uartcomm.h"
#include "chassis/upgrade.h"
#include "core/log.h"
#include "core/thread.h"
#include "core/timer.h"
#include "descramble/biss.h"
#include "descramble/ci.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "devices/i2c.h"
#include "devices/i2c_sw.h"
#include "devices/netif.h"
#include "devices/phy.h"
#include "routing/mux.h"
#include "routing/tsip.h"
#include "scan/bitrate.h"
#include "scan/scan.h"
#include "si/sip.h"
#include "snmp/snmpd.h"
#include "tsmodel/tsp_init_placeholder.h"
#include "tuner/cardtype.h"
#include "tuner/monitor.h"
#include "tuner/rflevel.h"
#include "tuner/tuner.h"
#include "web/web.h"

#include <pthread.h>

// The sequence's own lines carry the entry routine's name, as the card's
// logs always have, whichever helper holds the steps.
#define MAIN_LOG(level, fmt, ...) \
    log_printf(level, "SYS", "[%s:%d] " fmt, "main", __LINE__, ##__VA_ARGS__)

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
    // 1: before the log exists; its result is not looked at.
    Iperf3SoftwareInit();

    // 2: from here on every step logs.
    Log_LogCrtlInit();
    LogCtrlParams_st *logCtrl = Log_GetLogCtrlParams();
    if (logCtrl != nullptr && logCtrl->log_Init != nullptr) {
        logCtrl->log_Init(STARTUP_LOG_FILE);
    }

    LEDRed_TaskMonitoring();  // 3
    compileInfo();            // 4
    StartupOpenI2cBuses();    // 5
    I2CSW_Init_All();         // 6
    FPGA_Init();              // 7

    UartComm_st *uart = UartComm_GetUartComm();
    StartupOpenSerialLink(uart);  // 8
    StartupInitPhy();             // 9

    Status_Init();      // 10
    IP_setMac();        // 11
    Tuner_checkType();  // 12
    const u8 slot = Status_GetSlotID();
    Resource_Init(slot);       // 13
    FTP_UpgradeProfileInit();  // 14

    if (!Startup_IsCamCard(Tuner_GetTunerType())) {  // 15
        Tuner_I2cSemInit();
        Tuner_init();
    }

    StartupSerialRequests(uart, slot);  // 16
    StartupLoadIpFilter(slot);          // 17

    if (Startup_HasCiHost(Tuner_GetTunerType())) {  // 18
        MAIN_LOG("INFO", "CI Setup.\r\n\n");
        QXCI_Setup();
    }
    Resource_Print(slot);                // 19
    Timer_usleep(STARTUP_CI_WAIT_US);    // 20

    if (Startup_IsCamCard(Tuner_GetTunerType())) {  // 21
        FPGA_Init_Scrambing();
    }

    // 22: the CI host exists before the TS model is restored.
    TSIP_RestoreParam();
    SIP_Init();
    TSP_Init();
    TSIP_InitializeParameter();
    TSIP_InitializeIPBypassParameter();

    if (Tuner_GetTunerType() == TUNER_TYPE_DVBS2) {  // 23
        Status_MonitorInit();
    }
    if (Startup_IsDvbS2Card(Tuner_GetTunerType())) {  // 24
        qx_bissInitial();
    } else {
        qx_bissSetBissBypass(0);
    }

    // 25
    web_Start();
    snmp_start();
    IPServer_Start();
    TSP_ScanTSStart();

    // Handles are never used again: every thread is detached.
    pthread_t thread;
    if (Startup_IsDvbS2Card(Tuner_GetTunerType())) {  // 26
        OS_ThreadCreate(&thread, QXBISS_TaskProcess);
    }
    if (Startup_HasCiHost(Tuner_GetTunerType())) {  // 27
        OS_ThreadCreate(&thread, QXCI_TaskMonitoring);
        OS_ThreadCreate(&thread, QXCI_TaskProcess);
        OS_ThreadCreate(&thread, QXCI_TaskChangeCAT);
    }
    if (!Startup_IsCamCard(Tuner_GetTunerType())) {  // 28
        OS_ThreadCreate(&thread, Tuner_process);
    }
    if (IsSupportAttenuator() == 1) {  // 29
        Tuner_MonitorInputRFlevel();
    }

    TSP_RestoreTSMUXInfo();                         // 30
    Web_WaitServerWorking(STARTUP_WEB_WAIT_POLLS);  // 31
    IPComm_SendResToBackBoard();                    // 32

    // 33
    TSIP_UniCastARPRequest_Start();
    SIP_SendSIServer();
    TSP_SourceMonitoring();
    Bitrate_TaskMonitoring();
    Bitrate_TaskResetFlag();
    LED_TaskMonitoring();
    Dameon_ConfigDDRRate();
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
