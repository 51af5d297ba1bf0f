#pragma once
// Named FPGA accessors: each is a fixed sequence of register reads and writes
// through the register window. "Strobe" is 0,1,0 on a register, "pulse" 1,0.
#include "core/types.h"

#include <mutex>

// What the accessors ask of the card type. The card-type detection installs
// its answers (a record that lives as long as the process); until then every
// answer is 0, as for a card not yet detected.
struct FpgaCardType_st {
    u8 (*IsDVBS2FTA)();  // the DVB-S/S2 free-to-air card (type 3)
    u8 (*IsCAM)();       // either CAM card (types 8 and 9)
    u8 (*IsABS)();       // the ABS-S card (type 12)
    u8 (*IsDVBS2CI01)();
    u8 (*IsDVBS2FTA01)();
    u8 (*IsABSCI)();
};
// nullptr: the answers of a card not yet detected again.
void FPGA_SetCardType(const FpgaCardType_st *card);

// How an output channel's rate is read, as the mux and the TS-over-IP
// settings above the devices decide it.
struct FpgaChannelRoute_st {
    u8 bypass;        // the output TS's bypass flag (1: the counters give both rates)
    u8 dropPackets;   // the TS-over-IP outputs drop packets (the counters again)
    u8 hasRateEntry;  // the channel has a configured rate
    u16 rate;         // that rate, in 10 kbit/s
};
struct FpgaOutputSource_st {
    // 0 with the route of an output channel that has an output TS; 1 without one.
    u32 (*GetChannelRoute)(u16 channel, FpgaChannelRoute_st *route);
};
// Installed at start-up (a record that lives as long as the process). Without
// one no channel has an output TS, and each question says so at DEBUG.
void FPGA_SetOutputSource(const FpgaOutputSource_st *source);

// Card identity and board set-up.
u32 FPGA_GetLogicVersion();
// The chassis slot (16 is the back board). A value above 15 is logged; one
// that lies outside the 17 slot entries (above 16) is never handed out: 0.
u32 FPGA_GetSlotID();
// The board value that the card type is decided from (7 on a CAM card).
u32 FPGA_GetTunerType();
void FPGA_CheckPortNumber();
u8 FPGA_GetPortNumber();
// True when the FPGA image is the table-parser one (registers 544-547 are
// then the PID filter table): on the card the setting RECEIVER_TABLE_PARSER=1,
// else what the installed backend says. Off by default.
bool FPGA_HasTableParserImage();
// What a platform without the card's image setting tells of its image.
struct FpgaBackend_st {
    bool (*HasTableParserImage)();
};
// Installs a platform's record (one that lives as long as the process), or
// the card's setting again for null.
void FPGA_SetBackend(const FpgaBackend_st *backend);
void FPGA_SetTunerReset(u8 port);
// Only 1, 2 and 3 are written; 1 for anything else (logged).
u32 FPGA_setFTARxBoardSubLED(u32 state);
void FPGA_SetChannelNumber(u8 first, u8 second);
void FPGA_SetLNB22KONOFF(u8 input, u8 on);
void FPGA_PhyReset();

// Network addresses (IPv4 as numbers, most significant byte first).
void FPGA_SetMacAddr(const u8 mac[6]);
void FPGA_GetMacAddr(u8 mac[6]);
void FPGA_setIP0Filter(u32 address);
void FPGA_setTsipAddr(const u32 *address);
void FPGA_SetSrcIp(u32 address, u16 port);

// Common Interface bus (CAM slots 0 and 1). A bus cycle from select to
// deselect is kept whole by its caller.
void FPGA_readCiInterrupt(u32 *value);
void FPGA_checkCiRegister(u32 *value);
u8 FPGA_isCiReady(u8 slot);
void FPGA_setCiPower(u8 slot, u8 on);
void FPGA_CiReset(u8 slot);
void FPGA_setCiSelect(u8 slot);
void FPGA_clearCiSelect();
void FPGA_CiReadCmd(u8 command);
void FPGA_CiWriteAddr(u32 address);
void FPGA_CiReadEnable();
void FPGA_CiRead(u32 *value);
void FPGA_CiReadDisable();
void FPGA_CiWrite(u32 address, u32 data);
void FPGA_CiWriteEnable(u8 command);
void FPGA_CiWriteDisable();
void FPGA_setCiClk(u8 slot, u32 value);
void FPGA_getCiClk(u8 slot, u32 *value);

// CAM routing and monitoring.
void FPGA_setCAMbypassOn(u32 reg, u32 value);
void FPGA_setCAM0bypassOn();
void FPGA_setCAM0bypassOff();
void FPGA_setCAM1bypassOn();
void FPGA_setCAM1bypassOff();
void FPGA_setCISid(u32 reg, u32 value);
void FPGA_setCI0Sid(u32 streamId);
void FPGA_setCI1Sid(u32 streamId);
u8 FPGA_IsCamOutputExist(u8 cam);
// 1 (nothing written) for a rate of 0.
u32 FPGA_SetDDrRate(u16 streamId, u32 rate);
void FPGA_SetCIMonitorPID(u32 index, u16 word);
// 1 with the status word, 0 for a null out.
u32 FPGA_GetCIPIDInfo(u32 index, u32 *status);

// Bit-rate counters; each takes the TS model's bit-rate lock itself.
void FPGA_getTunerBitRate(u8 port, u32 *total, u32 *effective);
void FPGA_getFTATunerBitRate(u8 port, u32 *total, u32 *effective);
// kbit/s of an output channel; a channel outside the rate table is refused.
void FPGA_GetChannelBitRate(u16 channel, u32 *total, u32 *effective);
u32 FPGA_GetPIDBitRate(u16 pid);
// 0, or 0xC0000 for a null output.
u32 FPGA_GetPIDBitInfo(u16 stream, u16 pid, u32 *rate, u8 *errors);

// PSI section scanners 0-3.
void FPGA_FilterPID(u8 scanner, u16 pid, u8 tableId, u8 sectionNumber);

// SI packet insertion: packet images of 49 words.
void FPGA_SendSIPacket2Logic(const u32 *words, u32 count);
void FPGA_SendSIPacket2Logic1(const u32 *words, u32 count);

// BISS control words (64) and key-table entries (256 per input).
void FPGA_writeBissKey(u8 keyIndex, const u32 key[2]);
void FPGA_setBissKeyEntry(u8 input, u32 entry, u8 valid, u16 pid, u8 keyIndex);
void FPGA_switchBissKeyEntryRAM();
u32 FPGA_setBissEnable(u32 mask);

// Serialises the I/O expander's multi-step accesses (GPIO module).
std::mutex &FPGA_GetExpanderLock();
