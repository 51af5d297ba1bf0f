#pragma once
// Simulated CAM per CI slot behind the FPGA's CI bus registers (769-779,
// 795, 796). No thread, no sleep: every reaction happens inside the register
// access that completes a bus cycle, under the simulated FPGA's lock.
#include "core/types.h"

#include <string>
#include <vector>

// Faults the module can be told to show (bits of SimCamConfig_st::faults).
enum SimCamFault : u32 {
    SIMCAM_FAULT_NO_DA_AFTER_SR = 1u << 0,    // size read never raises DA
    SIMCAM_FAULT_BAD_SIZE_REPLY = 1u << 1,    // size reply of 3 bytes
    SIMCAM_FAULT_STATUS_ZERO = 1u << 2,       // status reads 0 once configured
    SIMCAM_FAULT_RESERVED_BITS = 1u << 3,     // status carries 0x20
    SIMCAM_FAULT_NEVER_FREE = 1u << 4,        // FR never set after the bring-up
    SIMCAM_FAULT_UNKNOWN_TAGS = 1u << 5,      // replies with TPDU tag 0x77
    SIMCAM_FAULT_0A_BYTES = 1u << 6,          // replies begin with four 0x0A
    SIMCAM_FAULT_ENDLESS_CHAIN = 1u << 7,     // every packet has the "more" bit
    SIMCAM_FAULT_OVERSIZE_LPDU = 1u << 8,     // a 5000-byte packet answers T_RCV
    SIMCAM_FAULT_DATA_MORE_OVERFLOW = 1u << 9,  // T_data_more bodies past 4095 bytes
    SIMCAM_FAULT_ZERO_LENGTH = 1u << 10,      // T_data_last with L = 0
    SIMCAM_FAULT_OVERRUN_LENGTH = 1u << 11,   // T_data_last whose L passes the packet
    SIMCAM_FAULT_NO_T_SB = 1u << 12,          // replies without their T_SB
    SIMCAM_FAULT_SLOW_CHAIN_END = 1u << 13,   // a chain's last packet shows DA one status read late
};

enum class SimCamCis : u8 {
    NORMAL,
    TPCC_SZ0,        // one-byte configuration base
    DVB_HOST_ONLY,   // entry without the "DVB_CI_MODULE" subtuple
    ELEVEN_ENTRIES,  // the usable entry is the eleventh
    OVERRUN_LINK,    // the last tuple's link passes the 336 bytes
    ALL_FF,          // blank attribute memory
};

// The module's own menu as it shows it (text variants the host must cope with).
enum class SimCamMenu : u8 {
    NORMAL,
    CONTROL_CODES,  // emphasis codes 0x86/0x87 around words
    LARGE,          // more than 1024 bytes of text
    MANY_CHOICES,   // more than 17 choices
    MORE,           // menus and lists split into a _more and a _last object
};

constexpr u32 SIMCAM_RES_MMI = 0x00400041;

struct SimCamConfig_st {
    bool inserted = true;
    std::string maker = "SIMCAM";
    u16 configBase = 0x01FE;
    u8 configIndex = 0x0F;
    u16 bufferProposal = 1024;
    u32 readyAfterReads = 0;  // reads of register 796 after power-on before ready
    u8 appType = 1;
    u16 appManufacturer = 0x0101;
    u16 manufacturerCode = 0x0202;
    std::string appName = "SimCam Module";
    std::vector<u16> caSystemIds = {0x0100, 0x0500};
    // Resources the module opens, in order, once the transport connection is up.
    std::vector<u32> openResources = {0x00010041, 0x00020041, 0x00030041, 0x00240041};
    u16 authProtocol = 1;
    std::vector<u8> authData = {0x12, 0x34, 0x56};  // first two bytes: the maker
    u32 faults = 0;
    SimCamCis cis = SimCamCis::NORMAL;
    // MMI: enter_menu opens the module's menu; its PIN enquiry is checked
    // against the PIN and answered with a "PIN OK" or "Wrong PIN" list.
    bool mmi = true;
    SimCamMenu menu = SimCamMenu::NORMAL;
    std::string pin = "1234";
    u8 enquiryLength = 4;  // 0xFF: any length
};

// The journal and the packet and APDU lists keep their newest entries only.
constexpr size_t SIMCAM_KEPT = 1024;

struct SimCamJournal_st {
    std::string dir;    // "host" (host to module) or "cam"
    std::string layer;  // "tpdu", "spdu", "apdu" or "reset" (a pulse on a powered module)
    std::vector<u8> bytes;
};

struct SimCamState_st {
    bool powered = false;
    bool configured = false;  // configuration index written: IO mode
    u16 negotiatedSize = 0;
    u32 resetPulses = 0;
    bool connected = false;  // Create_T_C seen
    std::vector<std::pair<u32, u16>> sessions;  // resource, session number
    std::vector<u32> refused;                   // resources answered other than 0
    std::vector<u32> hostProfile;
    bool profileOk = false;
    std::vector<std::vector<u8>> caPmts, dateTimes, authResps;
    std::vector<std::vector<u8>> hostLpdus;  // the packets the host wrote
    // MMI as the module saw it.
    bool displayReplyOk = false;  // the host acknowledged the high-level mode
    u32 menusShown = 0;
    u32 pinOk = 0, pinWrong = 0;
    u32 mmiClosedByHost = 0, mmiClosedByModule = 0;
    std::vector<SimCamJournal_st> journal;
};

// Called by SimFpga_Reset under the lock: modules from the profile
// ("cams", or "cam_present" for one default module in slot 0).
void SimFpgaCam_Reset();
// The data path into the CAMs (sim/cam_path.cpp): the monitor status read
// (789) and the activity registers (801-803); claimed after the tables.
void SimCamPath_Install();

// The run-time control file under the root, looked at whenever the
// card-detect register is read and applied when it changed:
//   {"cams": [{"slot": 0, "inserted": false}, {"slot": 1, "inserted": true,
//              "ready_after_reads": 3, "faults": 4, "pin": "0000", "menu": true}]}
// "menu": true makes the module show its menu unasked.
constexpr const char *SIM_CAM_CONTROL_FILE = "/var/sim/cam_control.json";
// Times the control file was applied.
u32 SimCam_ControlAppliedCount();

// Test hooks (they take the simulated FPGA's lock).
void SimCam_Configure(u8 slot, const SimCamConfig_st &config);
void SimCam_Insert(u8 slot);
void SimCam_Remove(u8 slot);
// Queues an APDU on the module's session to the resource (dropped without one),
// or a raw SPDU; sent at the host's next T_RCV.
void SimCam_SendApdu(u8 slot, u32 resource, const std::vector<u8> &apdu);
void SimCam_SendSpdu(u8 slot, const std::vector<u8> &spdu);
// The module shows its main menu unasked (opening its MMI session first).
void SimCam_ShowMenu(u8 slot);
SimCamState_st SimCam_State(u8 slot);
// The elementary PIDs the running module descrambles now, from the ca_pmt
// objects it received (only and first replace the set, more and last add).
std::vector<u16> SimCam_DescrambledPids(u8 slot);

// How a running module descrambles: as its ca_pmt objects and CA systems
// allow, everything, nothing, or honestly for some seconds and then nothing.
enum class SimCamMode : u8 { HONEST, ALL, NEVER, STOP_AFTER };
// From now on (STOP_AFTER counts the seconds from this call). Also through
// the control file: {"cams": [{"slot": 0, "mode": "stop", "seconds": 5, "no_output": true}]}
// with the modes "honest", "all", "never" and "stop".
void SimCam_SetMode(u8 slot, SimCamMode mode, u32 seconds = 0);
SimCamMode SimCam_GetMode(u8 slot);
// With the fault on, 803 shows no output activity for the slot.
void SimCam_SetNoOutput(u8 slot, bool on);
bool SimCam_NoOutput(u8 slot);
// Whether the running module gives the PID out in the clear now.
bool SimCam_Descrambles(u8 slot, u16 pid);
