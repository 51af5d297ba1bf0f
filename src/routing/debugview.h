#pragma once
// Debug views of what the FPGA really holds (input look-up table, TS-over-IP
// output addresses, CI output look-up table, CAM routing), read back entry by
// entry, and the all-CI-output test mode that sends each CAM's output straight
// to a TS-over-IP output. They run on the web thread.
#include "core/types.h"

constexpr u32 DEBUG_INPUT_LUT_ENTRIES = 1024;
constexpr u32 DEBUG_OUTPUT_IP_ENTRIES = 4;
constexpr u32 DEBUG_CI_BYPASS_ENTRIES = 256;
constexpr u32 DEBUG_CI_MUX_ENTRIES = 2048;
constexpr u32 DEBUG_CAM_ENTRIES = 2;

// Web names in the comments.
struct DebugInputBypassEntry {
    u16 address;  // "address"
    u16 dest;     // "dest"
    u8 bypass;    // "bypass"
    u8 enable;    // "enable"
};

struct DebugInputMuxEntry {
    u16 address;    // "address"
    u16 dest;       // "dest"
    u16 sourcepid;  // "sourcepid"
    u16 sourceid;   // "sourceid"
    u8 enable;      // "enable"
};

struct DebugOutputIPEntry {
    u16 channel;  // "channel"
    u16 port;     // "port"
    u32 ip;       // "ip"
    u8 mac[6];    // "mac", "%02X:%02X:%02X:%02X:%02X:%02X"
};

struct DebugCIOutputMuxEntry {
    u16 address;       // "address"
    u8 enable;         // "enable"
    u8 dest;           // "dest"
    u8 srcslot;        // "srcslot"
    u16 srcstreamid;   // "srcstreamid"
    u16 srcpid;        // "srcpid"
    u16 deststreamid;  // "deststreamid"
    u16 destpid;       // "destpid"
};

struct DebugCIOutputBypassEntry {
    u16 address;       // "address"
    u8 enable;         // "enable"
    u8 dest;           // "dest"
    u8 srcslot;        // "srcslot"
    u16 srcstreamid;   // "srcstreamid"
    u16 deststreamid;  // "deststreamid"
};

struct DebugCAMEntry {
    u8 index;     // "index"
    u8 streamid;  // "streamid"
    u8 bypass;    // "bypass"
    u8 spare;
};

struct DebugCIOutputCam_st {
    u8 enable;      // "enable": this CAM's output is routed
    u8 cambypass;   // "cambypass": 0 writes CAM bypass setting 0, else 3
    u16 streamid;   // "streamid": FPGA stream id fed to the CAM
    u16 port;       // "port": UDP port of the TS-over-IP output
    u32 ipaddress;  // "ipaddress": destination IPv4 address
};

// The test mode's parameter block; saved[] are registers 780, 782 (CAM 0)
// and 781, 783 (CAM 1) as they were when the mode was switched on.
struct DebugAllCIOutputParams {
    u8 enable;  // "enable"
    DebugCIOutputCam_st cam[DEBUG_CAM_ENTRIES];
    u32 saved[4];
};

// The caller zero-fills the arrays.
void Debug_InputLUT(DebugInputBypassEntry *bypass, DebugInputMuxEntry *mux);
void Debug_OutputIPInfo(DebugOutputIPEntry *entries);
void Debug_CIOutputLUTInfo(DebugCIOutputBypassEntry *bypass, DebugCIOutputMuxEntry *mux);
void Debug_StreamBypassToCAMInfo(DebugCAMEntry *entries);

// Both give the same process-wide block.
DebugAllCIOutputParams *Debug_GetAllCIOutputParams();
DebugAllCIOutputParams *Debug_GetAllCIOutputParams_S2Ci01();
// A null block does nothing.
void Debug_SetDebugAllCIOutput(const DebugAllCIOutputParams *params);
void Debug_SetDebugAllCIOutput_S2Ci01(const DebugAllCIOutputParams *params);
// Tests: the block as at start.
void Debug_ResetAllCIOutputParams();
