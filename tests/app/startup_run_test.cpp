// The start-up sequence run whole on the simulated platform, once per card
// type, each in a child process of its own (the sequence starts threads that
// never end). The card's own log, with "DEBUG" on, names every step taken.
#include <gtest/gtest.h>

#include "app/startup.h"
#include "board/cardtype.h"
#include "board/resource.h"
#include "board/status.h"
#include "chassis/uartcomm.h"
#include "devices/phy.h"
#include "scan/tp_link.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/timer.h"
#include "common/child.h"
#include "common/deadline.h"
#include "common/files.h"
#include "common/platform_select.h"
#include "sim/gpio_sim.h"
#include "sim/i2c_sim.h"
#include "sim/phy_sim.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"
#include "sim/sim_fpga_test_api.h"
#include "sim/sysfs.h"
#include "snmp/snmp_agent.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Step = std::pair<int, std::string>;

// An operation taken out of its record before the start.
enum class Missing { None, UartInit, GetTime, GetIpAddr, GetSlotMap, GetResource, PhyMap, PhyInit };

struct CardCase {
    const char *name;
    u32 boardValue;
    u32 camSelect;     // the CAM variant's select file, board value 7 only
    bool eeprom;       // the board revision with the RF attenuator
    bool tableParser;  // the FPGA image with the outside table parser
    u32 type;          // the card type the detection gives
    Missing missing = Missing::None;
};

// Card types of each set of the sequence.
bool Cam(u32 t) { return t == 8 || t == 9; }
bool DvbS2(u32 t) { return t == 1 || t == 3; }
bool CiHost(u32 t) { return !(t == 3 || t == 5 || t == 10 || t == 11 || t == 13); }

// The steps of the sequence in their order, numbered as the sequence numbers
// them, for one card.
std::vector<Step> ExpectedSteps(const CardCase &c)
{
    const u32 t = c.type;
    std::vector<Step> s = {{1, "Iperf3SoftwareInit"}, {2, "log_Init"},     {3, "LEDRed_TaskMonitoring"},
                           {4, "compileInfo"},        {5, "i2c_OpenBus"},  {6, "I2CSW_Init_All"},
                           {7, "FPGA_Init"},          {8, "UartComm_init"}, {9, "Phy_init"},
                           {10, "Status_Init"},       {11, "IP_setMac"},   {12, "Tuner_checkType"},
                           {13, "Resource_Init"},     {14, "FTP_UpgradeProfileInit"}};
    if (!Cam(t)) s.push_back({15, "Tuner_init"});
    s.push_back({16, "UartComm requests"});
    s.push_back({17, "FPGA_setIP0Filter"});
    if (CiHost(t)) s.push_back({18, "QXCI_Setup"});
    s.push_back({19, "Resource_Print"});
    s.push_back({20, "wait"});
    if (Cam(t)) s.push_back({21, "FPGA_Init_Scrambing"});
    for (const char *n : {"TSIP_RestoreParam", "SIP_Init", "TSP_Init", "TSIP_InitializeParameter",
                          "TSIP_InitializeIPBypassParameter"})
        s.push_back({22, n});
    if (t == 1) s.push_back({23, "Status_MonitorInit"});
    s.push_back({24, DvbS2(t) ? "qx_bissInitial" : "qx_bissSetBissBypass"});
    for (const char *n : {"web_Start", "snmp_start", "IPServer_Start"}) s.push_back({25, n});
    s.push_back({25, c.tableParser ? "TBP_LinkBringUp" : "TSP_ScanTSStart"});
    if (DvbS2(t)) s.push_back({26, "QXBISS_TaskProcess"});
    if (CiHost(t)) {
        for (const char *n : {"QXCI_TaskMonitoring", "QXCI_TaskProcess", "QXCI_TaskChangeCAT"})
            s.push_back({27, n});
    }
    if (!Cam(t)) s.push_back({28, "Tuner_process"});
    // The CAM and ABS-S cards have no attenuator, whatever their board.
    if (c.eeprom && !Cam(t) && t != 12) s.push_back({29, "Tuner_MonitorInputRFlevel"});
    s.push_back({30, "TSP_RestoreTSMUXInfo"});
    s.push_back({31, "Web_WaitServerWorking"});
    s.push_back({32, "IPComm_SendResToBackBoard"});
    for (const char *n : {"TSIP_UniCastARPRequest_Start", "SIP_SendSIServer", "TSP_SourceMonitoring",
                          "Bitrate_TaskMonitoring", "Bitrate_TaskResetFlag", "LED_TaskMonitoring",
                          "Dameon_ConfigDDRRate"})
        s.push_back({33, n});
    s.push_back({34, "park"});
    return s;
}

std::string Dotted(u32 a)
{
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." + std::to_string((a >> 8) & 0xFF) +
           "." + std::to_string(a & 0xFF);
}

// A UDP port free on the address at the time of asking.
u16 FreeUdpPort(u32 address)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    socklen_t len = sizeof sa;
    u16 port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) == 0)
        port = ntohs(sa.sin_port);
    if (fd >= 0) close(fd);
    return port;
}

struct RunResult {
    bool finished = false;
    int status = 0;
    std::vector<Step> steps;
    std::string log;
    // The start-up thread's sleeps (microseconds) after each step, by the
    // step's place in steps.
    std::vector<std::vector<std::string>> sleepsAfter;
    std::vector<std::string> mainLines;   // the sequence's own lines
    u32 type = 99;
    u32 ipFilter = 0, ownAddress = 0;  // the FPGA's IP filter, the own record's address
    std::string snmpStart;             // what a call of snmp_start returned
    std::vector<std::string> i2cOpens;    // the I2C journal's open events, in order
};

std::thread::id g_mainThread;

// The start-up thread's sleeps go to the log between the steps and are
// skipped; the threads it started sleep as they would.
void RecordSleep(u64 usec)
{
    if (std::this_thread::get_id() == g_mainThread) {
        log_printf("INFO", "SYS", "start-up thread slept %llu us\n", static_cast<unsigned long long>(usec));
        return;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(usec));
}

// Never returns: the child's whole life.
void TakeOut(Missing m)
{
    UartComm_st *uart = UartComm_GetUartComm();
    PhyParams_st *phy = Phy_GetPhyParams();
    switch (m) {
    case Missing::None: break;
    case Missing::UartInit: uart->UartComm_init = nullptr; break;
    case Missing::GetTime: uart->UartComm_GetTime = nullptr; break;
    case Missing::GetIpAddr: uart->UartComm_GetIpAddr = nullptr; break;
    case Missing::GetSlotMap: uart->UartComm_GetSlotMap = nullptr; break;
    case Missing::GetResource: uart->UartComm_GetResource = nullptr; break;
    case Missing::PhyMap: phy->Phy_Map = nullptr; break;
    case Missing::PhyInit: phy->Phy_init = nullptr; break;
    }
}

[[noreturn]] void RunChild(const fs::path &root, pid_t parent, Missing missing)
{
    if (!testcommon::TieToParent(parent)) _exit(3);
    const std::string profile = (root / "profile.json").string();
    Platform_SetRoot(root.string());
    testcommon::SelectPlatform(profile);
    if (SimProfile_Load(profile) != SIM_PROFILE_OK) _exit(4);
    SimSysfs_Create(SimProfile_Get());
    SimFpga_Reset();
    SimI2c_Reset();
    SimGpio_Reset();
    SimPhy_Reset();
    g_mainThread = std::this_thread::get_id();
    Timer_SetSleepRecorder(RecordSleep);
    TakeOut(missing);
    Startup_Run();
    {
        std::ofstream out(root / "child.txt", std::ios::trunc);
        out << "type " << Tuner_GetTunerType() << "\n";
        const Resource_st *own = Resource_GetHandle(Status_GetSlotID());
        out << "filter " << SimFpga_GetPlainView().ip0Filter << "\n";
        out << "own " << (own != nullptr ? own->u32IPAddr : 0) << "\n";
        // A second agent thread: it cannot take the port, but its thread starts.
        out << "snmp_start " << snmp_start() << "\n";
    }
    _exit(0);
}

RunResult RunStartup(const CardCase &c)
{
    RunResult r;
    char tmpl[] = "/tmp/startup-run-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return r;
    const fs::path root = tmpl;
    // A chassis of its own on the loopback net, apart from any other card on
    // this machine.
    const u32 net = (127u << 24) | ((150u + static_cast<u32>(getpid()) % 100u) << 16) |
                    ((static_cast<u32>(getpid()) / 100u % 200u) << 8);
    const u32 slot = 5;
    const u32 card = net + 11 + slot;
    std::string text = R"({"card": {"slot": 5, "board_value": )" + std::to_string(c.boardValue) +
                       R"(, "port_count": 4})" + (c.eeprom ? R"(, "eeprom": "00 01")" : "") +
                       R"(, "addresses": {"backboard": ")" + Dotted(net + 10) + R"(", "card_base": ")" +
                       Dotted(net + 11) + R"(", "fallback_backboard": ")" + Dotted(net + 256 + 10) +
                       R"(", "fallback_card_base": ")" + Dotted(net + 256 + 11) + R"("})" +
                       (c.tableParser ? R"(, "scanner_table_parser": true)" : "") + "}";
    testcommon::WriteText(root / "profile.json", text);
    for (const std::string &why : SimProfile_Check((root / "profile.json").string())) ADD_FAILURE() << why;
    testcommon::WriteText(root / "ombrix_data/logSetting.json",
                          R"({"LogLevel": {"ERROR": 1, "WARNING": 1, "INFO": 1, "DEBUG": 1},)"
                          R"( "LogOutputMode": {"CONSOLE": 0, "SYSLOG": 1, "UNIQLOG": 0, "CUSTOM": 0}, "LogModule": {}})");
    // The agent on the card's own address, never on every address of this
    // machine.
    testcommon::WriteText(fs::path(root.string() + SNMP_AGENT_SETTINGS_FILE),
                          R"({"address": ")" + Dotted(card) + R"(", "port": )" +
                              std::to_string(FreeUdpPort(card)) + "}");
    if (c.boardValue == 7) {
        fs::create_directories(root / "ombrix_data");
        std::ofstream(root.string() + TUNER_SELECT_CAM_FILE, std::ios::binary)
            .write(reinterpret_cast<const char *>(&c.camSelect), sizeof c.camSelect);
    }

    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) RunChild(root, parent, c.missing);
    if (child < 0) return r;
    const auto deadline = std::chrono::steady_clock::now() + testcommon::Scaled(std::chrono::seconds(60));
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    r.finished = done == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    r.status = status;
    r.log = testcommon::ReadText(root / "ombrix_data/log/receiver.log");
    static const std::regex kStep(R"(start-up step (\d+): ([^\r\n]*?)\s*$)");
    static const std::regex kSlept(R"(start-up thread slept (\d+) us)");
    for (const std::string &line : testcommon::ReadLines(root / "ombrix_data/log/receiver.log")) {
        std::smatch m;
        if (line.find("[SYS][main:") != std::string::npos) r.mainLines.push_back(line);
        if (std::regex_search(line, m, kStep)) {
            r.steps.push_back({std::stoi(m[1]), m[2]});
            r.sleepsAfter.emplace_back();
        } else if (std::regex_search(line, m, kSlept) && !r.sleepsAfter.empty()) {
            r.sleepsAfter.back().push_back(m[1]);
        }
    }
    for (const std::string &line : testcommon::ReadLines(root / "child.txt")) {
        if (line.starts_with("type ")) r.type = static_cast<u32>(std::stoul(line.substr(5)));
        if (line.starts_with("filter ")) r.ipFilter = static_cast<u32>(std::stoul(line.substr(7)));
        if (line.starts_with("own ")) r.ownAddress = static_cast<u32>(std::stoul(line.substr(4)));
        if (line.starts_with("snmp_start ")) r.snmpStart = line.substr(11);
    }
    for (const std::string &line : testcommon::ReadLines(root / "var/sim/i2c.jsonl")) {
        if (line.find("\"event\":\"open\"") != std::string::npos) r.i2cOpens.push_back(line);
    }
    // The table parser's queues outlive the child.
    TBP_UnlinkQueuesUnder(root.string());
    std::error_code ec;
    fs::remove_all(root, ec);
    return r;
}

// One card of every set the sequence tells apart: each set's members on
// both sides (a CAM card and the card beside it, the CI host's types and the
// types without one, the DVB-S2 card with CI and the free-to-air one).
constexpr CardCase kCards[] = {
    {"DVB-S2 with CI, attenuator", 1, 0, true, false, 1},
    {"DVB-S2 free-to-air", 2, 0, false, false, 3},
    {"DVB-T/T2, attenuator", 3, 0, true, false, 4},
    {"ATSC, table parser", 4, 0, false, true, 5},
    {"ABS-S, EEPROM but no attenuator", 6, 0, true, false, 12},
    {"CAM, first variant", 7, 8, true, false, 8},
    {"CAM, second variant", 7, 9, false, false, 9},
};

TEST(StartupRun, EachCardTypeTakesItsStepsInOrder)
{
    for (const CardCase &c : kCards) {
        SCOPED_TRACE(c.name);
        const RunResult r = RunStartup(c);
        ASSERT_TRUE(r.finished) << "wait status " << r.status << "\n" << r.log;
        ASSERT_EQ(r.type, c.type);
        EXPECT_EQ(r.steps, ExpectedSteps(c)) << r.log;
        // 4 s for the CI host, and 30 one-second polls of a web server that
        // never serves (this root has no server settings).
        for (size_t i = 0; i < r.steps.size() && i < r.sleepsAfter.size(); ++i) {
            const std::string &name = r.steps[i].second;
            if (name == "wait") {
                EXPECT_EQ(r.sleepsAfter[i], std::vector<std::string>{"4000000"});
            }
            if (name == "Web_WaitServerWorking") {
                EXPECT_EQ(r.sleepsAfter[i], std::vector<std::string>(30, "1000000"));
            }
        }
        // Every operation of the I2C, serial and PHY records is there: the
        // sequence logs nothing of its own but its steps and the CI line.
        for (const std::string &line : r.mainLines) {
            EXPECT_TRUE(line.find("start-up step") != std::string::npos || line.find("CI Setup") != std::string::npos)
                << line;
        }
        EXPECT_EQ(r.mainLines.size(), r.steps.size() + (CiHost(c.type) ? 1 : 0));
        // The IP filter holds the address of the card's own record, the one
        // the back board's address request gave it (this card's loopback one).
        EXPECT_EQ(r.ipFilter, r.ownAddress);
        EXPECT_EQ(Dotted(r.ipFilter).substr(0, 4), "127.");
        EXPECT_EQ(r.ipFilter & 0xFF, 16u);
        EXPECT_EQ(r.snmpStart, "0");
        EXPECT_NE(r.log.find("INFO [WEB][snmp_start:"), std::string::npos);
        EXPECT_NE(r.log.find("Snmp thread create successfully"), std::string::npos);
        // I2C ports 0 and then 1 are opened first.
        ASSERT_GE(r.i2cOpens.size(), 2u);
        EXPECT_NE(r.i2cOpens[0].find("\"bus\":0"), std::string::npos) << r.i2cOpens[0];
        EXPECT_NE(r.i2cOpens[1].find("\"bus\":1"), std::string::npos) << r.i2cOpens[1];
    }
}

// The sequence's own line of an operation missing from its record.
std::vector<std::string> MainLinesWith(const RunResult &r, std::string_view text)
{
    std::vector<std::string> found;
    for (const std::string &line : r.mainLines)
        if (line.find(text) != std::string::npos) found.push_back(line);
    return found;
}

// The serial requests' own lines: each one logs that the link is not open.
bool Requested(const RunResult &r, const char *request)
{
    return r.log.find(std::string("[") + request + ":") != std::string::npos;
}

// An operation missing from the serial-link or PHY record is logged once with
// its "is not init" line and skipped; the rest of the sequence runs. Without
// the time or the address request none of the four requests runs, and the IP
// filter still gets what the own record holds; without the slot map or
// chassis-model request the other three run.
TEST(StartupRun, AMissingOperationIsLoggedAndSkipped)
{
    struct Case {
        Missing missing;
        const char *line;
        bool requests;  // time, resource and address requests sent
        bool slotMap;
    };
    const Case cases[] = {
        {Missing::UartInit, "UartComm_init is not init", true, true},
        {Missing::GetTime, "UartComm_GetTime or UartComm_GetIpAddr is not init", false, false},
        {Missing::GetIpAddr, "UartComm_GetTime or UartComm_GetIpAddr is not init", false, false},
        {Missing::GetSlotMap, "UartComm_GetSlotMap is not init", true, false},
        {Missing::GetResource, "UartComm_GetResource is not init", true, true},
        {Missing::PhyMap, "Phy_Map is not init", true, true},
        {Missing::PhyInit, "Phy_init is not init", true, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.line);
        CardCase c{"CAM card", 7, 8, false, false, 8, k.missing};
        const RunResult r = RunStartup(c);
        ASSERT_TRUE(r.finished) << "wait status " << r.status << "\n" << r.log;
        EXPECT_EQ(r.steps, ExpectedSteps(c));
        EXPECT_EQ(MainLinesWith(r, "is not init").size(), 1u) << r.log;
        EXPECT_EQ(MainLinesWith(r, k.line).size(), 1u) << r.log;
        EXPECT_EQ(Requested(r, "UartComm_GetTime"), k.requests);
        EXPECT_EQ(Requested(r, "UartComm_GetIpAddr"), k.requests);
        EXPECT_EQ(Requested(r, "UartComm_GetResource"), k.requests && k.missing != Missing::GetResource);
        EXPECT_EQ(Requested(r, "UartComm_GetSlotMap"), k.slotMap);
        EXPECT_EQ(r.ipFilter, r.ownAddress);
    }
}

}  // namespace
