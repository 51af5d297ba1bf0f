#pragma once
// What tests see of the simulated FPGA: the access journal, a decoded view of
// the plain registers, the tables' shadow and active copies and the SI
// insertion recorder. The application never includes this.
#include "core/types.h"

#include <array>
#include <string>
#include <vector>

// ---- Access journal (a ring of the latest accesses) ----
constexpr u32 SIM_FPGA_JOURNAL_SIZE = 1u << 18;

struct SimFpgaAccess_st {
    u64 seq;      // counts every access since the last reset, from 1
    u32 reg;
    u32 value;    // written, or returned by the read
    u8 write;     // 1 write, 0 read
    u64 thread;   // hash of the accessing thread's id
    u64 timeNs;   // steady clock
};

// Sequence number of the latest access (0 when none): a mark for *Since.
u64 SimFpga_JournalMark();
// Accesses after the mark still held by the ring, oldest first.
std::vector<SimFpgaAccess_st> SimFpga_JournalSince(u64 mark);
// Only the writes, as (register, value) pairs.
struct SimFpgaWrite_st {
    u32 reg;
    u32 value;
    bool operator==(const SimFpgaWrite_st &) const = default;
};
std::vector<SimFpgaWrite_st> SimFpga_WritesSince(u64 mark);
// Registers read after the mark, in order.
std::vector<u32> SimFpga_ReadsSince(u64 mark);
void SimFpga_JournalClear();

// ---- Last values of the plain registers, decoded ----
struct SimFpgaPlainView_st {
    u32 logicVersion;
    u32 slot;
    u32 boardValue;
    u32 portCount;
    u32 camCard;
    u32 tunerResetLines;   // 17, active low
    u32 subBoardLed;       // 20
    std::array<u32, 2> channelNumber;  // 21, 22
    std::array<u32, 2> lnbTone;        // 26 (input 0), 29 (other inputs)
    u32 phyReset;          // 256, 0 holds the PHY in reset
    std::array<u8, 6> mac; // 265, 266
    u32 tsipAddress;       // 267
    u32 ip0Filter;         // 269
    u32 gateway;           // 358
    std::array<u32, 2> tsipMode;       // 305, 308
    u32 scramblingMode;    // 560
    u32 srcIp;             // 565
    u32 srcPort;           // 566
    u32 counterMode;       // 576
    u32 pidStream;         // 577
    u32 clockReference;    // 578
    u32 bissBypass;        // 608, a 1 bit lets that input pass without BISS
    u32 ciPower;           // 770
    u32 ciReset;           // 771
    std::array<u32, 2> ciClock;        // 779, 795
    std::array<u32, 2> camBypass;      // 780, 781
    std::array<u32, 2> camStreamId;    // 782, 783
    // Capture destination of the table-parser image (567-570).
    u32 captureMacHigh;    // 567, 0x1005E
    u32 captureMacLow;     // 568, lower three bytes of the group
    u32 captureGroup;      // 569
    u32 capturePort;       // 570
};
SimFpgaPlainView_st SimFpga_GetPlainView();

// ---- The PID filter table of the table-parser image (544-547) ----
// Entry at an address in force since the last commit, and the commits.
u32 SimFpga_PidFilterActive(u32 address);
u32 SimFpga_PidFilterCommits();

// ---- Tables written through an address register and a strobe ----
enum SimFpgaTable_en : u32 {
    SIM_TABLE_INPUT = 0,     // 832-838: input look-up and flag table
    SIM_TABLE_OUTPUT_ADDR,   // 288-293: TS-over-IP output addresses
    SIM_TABLE_PACING,        // 820-822
    SIM_TABLE_VLAN,          // 353-356
    SIM_TABLE_SHAPER,        // 1076-1078: input rate shaper (DDR rate)
    SIM_TABLE_OUTPUT_LUT,    // 1104-1108: output and bypass look-up tables
    SIM_TABLE_CI,            // 1024-1030: CI output and bypass tables
    SIM_TABLE_BISS_KEY,      // 610-613: control words
    SIM_TABLE_BISS_ENTRY,    // 624-627: key-table entries
    SIM_TABLE_CI_MONITOR,    // 786-789: CAM PID monitor slots
    SIM_TABLE_BISS_MONITOR,  // 630-634: BISS monitor slots
    SIM_TABLE_COUNT
};
constexpr u32 SIM_TABLE_ENTRIES = 4096;
constexpr u32 SIM_TABLE_WORDS = 3;

struct SimFpgaTableEntry_st {
    std::array<u32, SIM_TABLE_WORDS> words;
    bool operator==(const SimFpgaTableEntry_st &) const = default;
};
const char *SimFpgaTable_Name(SimFpgaTable_en table);
// Entry at an address as the strobe stored it (address masked to the table).
SimFpgaTableEntry_st SimFpgaTable_Shadow(SimFpgaTable_en table, u32 address);
// Entry in force since the last commit.
SimFpgaTableEntry_st SimFpgaTable_Active(SimFpgaTable_en table, u32 address);
// Entry strobes and commits since the last reset.
u32 SimFpgaTable_WriteCount(SimFpgaTable_en table);
u32 SimFpgaTable_CommitCount(SimFpgaTable_en table);
// Status a monitor slot reports: the CI monitor's bit 16 (the PID arrives
// unscrambled), the BISS monitor's bits 14-16.
void SimFpgaTable_SetMonitorStatus(SimFpgaTable_en table, u32 address, u32 statusBits);
u32 SimFpgaTable_MonitorStatus(SimFpgaTable_en table, u32 address);

// An entry decoded as the card uses it: its kind ("input", "flags", "mux",
// "bypass", "ip", "mac", "rate", "cw", "key-entry", "monitor", "entry") and
// its fields, numbers or, where text is set, texts (addresses, words).
struct SimFpgaField_st {
    std::string name;
    u32 value;
    std::string text;
};
struct SimFpgaDecoded_st {
    std::string kind;
    std::vector<SimFpgaField_st> fields;
    // The number of a field; 0xFFFFFFFF when the entry has none of that name.
    u32 Get(const std::string &field) const;
    const std::string &Text(const std::string &field) const;
};
SimFpgaDecoded_st SimFpgaTable_Decode(SimFpgaTable_en table, u32 address, const SimFpgaTableEntry_st &entry);
// Each commit that changes a table's active copy rewrites this file under the
// root ("var/sim/fpga/<table>.json"): the non-zero active entries, raw and
// decoded. Only on the simulated card with a root of its own; a reset
// removes the files.
std::string SimFpgaTable_FilePath(SimFpgaTable_en table);

// ---- SI insertion recorder ----
constexpr u32 SIM_SI_WORDS = 49;
constexpr u32 SIM_SI_RECORDS = 8192;

struct SimSiImage_st {
    u64 seq;      // counts commits of both RAMs since the last reset, from 1
    u64 timeNs;
    u8 ram;       // 0 or 1
    u32 wordsWritten;  // word strobes since the previous commit of this RAM
    std::array<u32, SIM_SI_WORDS> words;
    // Decoded header and TS header.
    u8 slot() const { return static_cast<u8>(words[0] >> 26); }
    u16 stream() const {
        return static_cast<u16>(((words[0] >> 24) & 3u) << 14 | ((words[0] >> 16) & 0xFFu));
    }
    u16 pid() const { return static_cast<u16>((words[2] >> 8) & 0x1FFFu); }
    bool unitStart() const { return (words[2] >> 22) & 1u; }
    u8 cc() const { return static_cast<u8>(words[2] & 0xFu); }
    // Header bytes 2, 6 and 7: packets of the table, its sections of
    // non-zero section_number, this packet's section index.
    u8 tablePackets() const { return static_cast<u8>(words[0] >> 8); }
    u8 extraSections() const { return static_cast<u8>(words[1] >> 8); }
    u8 sectionIndex() const { return static_cast<u8>(words[1]); }
    // The 188-byte TS packet.
    std::array<u8, 188> packet() const;
};

u32 SimSi_Count();
// Writes out what the capture files (profile key "si_capture") hold so far.
void SimSi_FlushCapture();
constexpr u64 SIM_SI_CAPTURE_MAX = 64ull << 20;
// Images committed after the given sequence number, oldest first.
std::vector<SimSiImage_st> SimSi_ImagesSince(u64 seq = 0);
u64 SimSi_LastSeq();
void SimSi_Clear();

// Images of one slot, stream and PID (any RAM), in commit order.
std::vector<SimSiImage_st> SimSi_Select(const std::vector<SimSiImage_st> &images, u8 slot,
                                        u16 stream, u16 pid);
// Number of continuity breaks: each packet's counter must follow the
// previous one's by 1 modulo 16 (the first packet sets the start).
u32 SimSi_CountCCErrors(const std::vector<SimSiImage_st> &images);

struct SimSiSection_st {
    std::vector<u8> bytes;  // table_id .. CRC
    bool crcOk;
};
// Reassembles the sections carried by a run of packets of one PID: a
// section starts in a packet with payload_unit_start set (after the
// pointer_field) and runs for 3 + section_length bytes; an incomplete tail
// section is dropped. Each section's CRC-32 is checked.
std::vector<SimSiSection_st> SimSi_Sections(const std::vector<SimSiImage_st> &images);
