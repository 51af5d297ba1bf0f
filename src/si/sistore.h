#pragma once
// SI packet store: the tables of every output TS cut into TS packets, kept
// in the FPGA's 49-word packet image and sent on every tick of the PSI
// interval with running continuity counters; and the time-table area that the
// TDT/TOT refresh fills every 15 s.
#include "core/types.h"
#include "si/sip.h"

constexpr u32 SSD_PACKET_MAX = 3000;
constexpr u32 SSD_ENTRY_MAX = 3000;
constexpr u32 SSD_OUTTS_MAX = 256;
constexpr u32 SSD_TIME_PACKET_MAX = 800;
constexpr u32 SSD_TABLE_PACKETS_MAX = 30;
constexpr u32 SSD_EXTRA_SECTIONS_MAX = 200;
constexpr u16 SSD_NONE = 0xFFFF;
constexpr u32 SSD_PID_COUNT = 8192;

constexpr u32 SSD_ERR_PARAM = 2306;
constexpr u32 SSD_ERR_RANGE = 2307;
constexpr u32 SSD_ERR_TIME_FULL = 0xE0002;

// Byte positions of the packet image.
constexpr u32 SSD_IMG_SLOT_STREAM = 0;
constexpr u32 SSD_IMG_STREAM_LOW = 1;
constexpr u32 SSD_IMG_PACKETS = 2;
constexpr u32 SSD_IMG_EXTRA_SECTIONS = 6;
constexpr u32 SSD_IMG_SECTION_INDEX = 7;
constexpr u32 SSD_IMG_TS_PACKET = 8;
constexpr u32 SSD_IMG_TS_HEADER_WORD = 2;  // bits 3-0: the continuity counter

struct TSPacketInfo_st {
    u8 u8Valid;
    u16 u16Index;
    u16 u16Next;
    u32 aru32Packet[SIP_PACKET_WORDS];
};

struct SIPacketInfo_st {
    u8 u8Valid;
    u16 u16Index;
    u16 u16Next;
    u16 u16OutTSIndex;
    u16 u16FirstTSPacket;
    u16 u16PID;
    u16 u16RotationCount;
    u8 u8SectionNum;
    u8 u8OverOneSectionTotalNum;
    u8 u8PacketNum;
    // Two tables of one output TS may share a PID (programs sharing a PMT
    // PID): their packets take one running continuity counter, held by the
    // first entry of that PID in the output TS's list.
    u16 u16CounterEntry;
    u8 u8NextCC;
};

struct SIPacketStore {
    u16 u16SendInterval;  // 0: every section each tick; else one section of a multi-section table per tick
    u16 u16TSPacketNum;
    u16 u16SIInfoNum;
    TSPacketInfo_st arstTSPacket[SSD_PACKET_MAX];
    SIPacketInfo_st arstSIPacket[SSD_ENTRY_MAX];
    u16 aru16OutTSHead[SSD_OUTTS_MAX];
};

// Packetises one table (its sections back to back) and appends it to the
// output TS's list; takes the SI store lock. A refused table stores nothing.
// The table goes on air under SSD_OnAirVersion's version for its bytes
// (written into each section, sealed again when it differs from the built
// one; an MGT's entries for the base PID name it too).
u32 SSD_AddBroadcastSI(const u8 *sections, u16 length, u16 outTSIndex, u16 pid);
// Every stored packet to the FPGA once; the caller holds the SI store lock.
void SSD_SendBroadcastSI();
// One packet image into the packet RAM of its output TS: RAM 0 for the output
// TS of output channel 0 or 1 (64 and 65 on the CI cards), RAM 1 for others.
void FPGA_SendSIPacketbyChannel(const u32 *words, u32 count, u16 outputTSIndex);
// Clearing: everything; all but the CAM path outputs; the two CAM output
// streams. Each takes the store lock and sets the rotation switch to 1.
void SSD_InitBroadcastSI();
void SSD_InitBroadcastSIWithoutCAM();
void SSD_InitBroadcastSI_CAM();
// Every clearing keeps the next continuity counter of each (output channel, PID)
// it removes, and a table stored later on that PID goes on from it. This
// forgets them all: counters start afresh, as at power-up.
void SSD_ForgetContinuity();
// The version a table of an output TS's PID goes on air with, kept per
// output channel (the TS record's slot and channel, so that a record dropped
// and built again goes on from it), PID and table (a PMT by its program):
// the one it last had when its content (its bytes without version and CRC)
// is the same, one more (mod 32) when it changed, the proposed one the first
// time (and after SSD_ForgetContinuity, which forgets these too). A PMT new
// to its key goes on from its program's on another PID, else from the PID's
// last program.
u8 SSD_OnAirVersion(u16 outTSIndex, u16 pid, const u8 *content, u32 length, u8 proposed);
// Removes every table of one output TS; the caller holds the store lock.
u32 SSD_ClearBroadcastSI(SIPacketStore *store, u16 outTSIndex);
// Frees the packet slots of one entry.
u32 SSD_ClearOneSIPacketInfo(SIPacketStore *store, u16 entry);

// One single-packet TDT or TOT section of an output channel into the time
// area; the caller keeps the channel's continuity counter. Only the SI
// insertion thread uses the time area.
u32 SSD_AddTimeSITable(const u8 *section, u16 length, u16 outChannel, u16 pid, u8 counter);
// Empties the time area.
void SSD_ClearTimeSI();
// Every time packet in use, in slot order, to packet RAM 1.
void SSD_SendTimeSI();
// The time slot (0 .. 799), nullptr when out of range.
const TSPacketInfo_st *SSD_GetTimePacket(u16 slot);

void SSD_MutexLock();
void SSD_MutexUnlock();
void SSD_MutexOutputAllSILock();
void SSD_MutexOutputAllSIUnlock();
SIPacketStore *SSD_GetSIPacketParamHandle();
u16 SSD_GetSendInterval();
void SSD_SetSendInterval(u16 value);
