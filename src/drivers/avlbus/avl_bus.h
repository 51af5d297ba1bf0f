#pragma once
// Register framing and command waits of the Availink demodulators. Their
// chips share one wire form: a 24-bit chip address sent as 3 big-endian
// bytes at the head of each transfer, big-endian values, long transfers cut
// to the chip's limits, and a command register the host writes and then
// polls until the firmware clears it. What differs from chip to chip is
// numbers: piece sizes, failure codes, the register, the pauses and the
// counts of the waits. Each chip layer fills one AvlBus_st and one
// AvlCommand_st with its own and keeps its own names over these functions.
#include "core/types.h"

#include <mutex>

constexpr u16 AVLBUS_ADDRESS_BYTES = 3;
constexpr u16 AVLBUS_MAX_PIECE = 64;  // no chip takes more data bytes in one transaction

// Big-endian byte order of chip addresses (24 bits) and values.
void ChunkAddr(u32 address, u8 *bytes);
void Chunk16(u16 value, u8 *bytes);
void Chunk32(u32 value, u8 *bytes);
u16 DeChunk16(const u8 *bytes);
u32 DeChunk32(const u8 *bytes);

// How a chip's register traffic reaches its bus.
struct AvlBus_st {
    // One bus transaction of the chip's board layer: 0 or its failure code.
    u16 (*write)(u32 port, u16 address, const u8 *buffer, u16 length);
    u16 (*read)(u32 port, u16 address, u8 *buffer, u16 length);
    // Taken around each transfer (nullptr: nothing). A take that fails
    // skips the transfer and is its result; the give's result is OR-ed in.
    u16 (*take)(u32 port);
    u16 (*give)(u32 port);
    u16 readPiece;      // bytes per read transaction
    u16 writePiece;     // data bytes per framed write transaction
    u16 rawWritePiece;  // bytes per write transaction without an address
    u16 refused;        // result of a frame shorter than its address
};

// A board layer's transactions in the record's form: the port is a u8 there
// and the length is passed by address or by value.
template <u16 (*Write)(u8, u16, const u8 *, const u16 *)>
u16 AvlBus_WriteByRef(u32 port, u16 address, const u8 *buffer, u16 length)
{
    return Write(static_cast<u8>(port), address, buffer, &length);
}
template <u16 (*Read)(u8, u16, u8 *, const u16 *)>
u16 AvlBus_ReadByRef(u32 port, u16 address, u8 *buffer, u16 length)
{
    return Read(static_cast<u8>(port), address, buffer, &length);
}
template <u16 (*Write)(u8, u16, const u8 *, u16)>
u16 AvlBus_WriteByValue(u32 port, u16 address, const u8 *buffer, u16 length)
{
    return Write(static_cast<u8>(port), address, buffer, length);
}
template <u16 (*Read)(u8, u16, u8 *, u16)>
u16 AvlBus_ReadByValue(u32 port, u16 address, u8 *buffer, u16 length)
{
    return Read(static_cast<u8>(port), address, buffer, length);
}
// A port's recursive lock as take and give.
template <std::recursive_mutex &(*Mutex)(u8)>
u16 AvlBus_LockPort(u32 port)
{
    Mutex(static_cast<u8>(port)).lock();
    return 0;
}
template <std::recursive_mutex &(*Mutex)(u8)>
u16 AvlBus_UnlockPort(u32 port)
{
    Mutex(static_cast<u8>(port)).unlock();
    return 0;
}

// Pieces every chip can take, and that fit the layer's frame.
constexpr bool AvlBus_Fits(const AvlBus_st &bus)
{
    return bus.readPiece != 0 && bus.writePiece != 0 && bus.writePiece <= AVLBUS_MAX_PIECE && bus.rawWritePiece != 0;
}

// length bytes from chip address reg: its 3 address bytes in one write,
// then reads of at most readPiece bytes; a failed address write reads
// nothing. The OR of the results.
u16 AvlBus_Read(const AvlBus_st &bus, u32 port, u16 address, u32 reg, u8 *buffer, u32 length);
// The big-endian value; *out is written only when the read succeeded.
u16 AvlBus_Read8(const AvlBus_st &bus, u32 port, u16 address, u32 reg, u8 *out);
u16 AvlBus_Read16(const AvlBus_st &bus, u32 port, u16 address, u32 reg, u16 *out);
u16 AvlBus_Read32(const AvlBus_st &bus, u32 port, u16 address, u32 reg, u32 *out);
// frame: 3 address bytes, then the data; length counts both. Pieces of at
// most writePiece data bytes, each headed by the address of its first
// byte (the address alone when there is no data); every piece is tried and
// the caller's frame is only read.
u16 AvlBus_Write(const AvlBus_st &bus, u32 port, u16 address, const u8 *frame, u32 length);
// One transaction of the address and the big-endian value.
u16 AvlBus_Write8(const AvlBus_st &bus, u32 port, u16 address, u32 reg, u8 value);
u16 AvlBus_Write16(const AvlBus_st &bus, u32 port, u16 address, u32 reg, u16 value);
u16 AvlBus_Write32(const AvlBus_st &bus, u32 port, u16 address, u32 reg, u32 value);
// length data bytes at reg in framed pieces of at most piece bytes.
u16 AvlBus_WriteAt(const AvlBus_st &bus, u32 port, u16 address, u32 reg, const u8 *data, u32 length, u16 piece);
// Without address framing: outLength bytes in one write (skipped when 0;
// when it fails nothing is read), then inLength bytes in reads of at most
// readPiece.
u16 AvlBus_Transfer(const AvlBus_st &bus, u32 port, u16 address, const u8 *out, u16 outLength, u8 *in,
                    u32 inLength);
// length bytes in writes of at most rawWritePiece; none makes one empty write.
u16 AvlBus_WriteRaw(const AvlBus_st &bus, u32 port, u16 address, const u8 *buffer, u32 length);

// What a command wait does with a status reading that failed.
enum AvlFailedReading_en : u8 {
    AVL_FAILED_READING_BUSY = 0,  // counts as busy
    AVL_FAILED_READING_ENDS = 1,  // ends the wait, its code dropped
    AVL_FAILED_READING_KEPT = 2,  // ends the wait with its code
};

// One wait for the command register to read idle, readings a pause apart.
struct AvlWait_st {
    u32 readings;     // readings before the wait runs out
    bool pauseFirst;  // a pause before the first reading
    bool pauseLast;   // a pause after the last busy reading, before giving up
    AvlFailedReading_en failedReading;
};

// A chip's command register and its two waits, before and after the write.
struct AvlCommand_st {
    u32 reg;
    u8 bytes;      // 2 or 4
    u8 codeShift;  // the code's place in the written value
    u16 busy;      // status of a busy register, and result of a wait that ran out
    u32 pauseMs;
    u16 (*pause)(u32 ms);
    AvlWait_st before;
    AvlWait_st after;
    bool afterOnlyWhenSent;  // no second wait when nothing was written
};

// busy when the register reads non-zero, else the reading's result.
u16 AvlBus_CommandStatus(const AvlBus_st &bus, const AvlCommand_st &command, u32 port, u16 address);
// The first wait, the code written when rc (the caller's lock result) and
// the wait leave 0, the second wait; rc OR-ed with all of them.
u16 AvlBus_SendCommand(const AvlBus_st &bus, const AvlCommand_st &command, u32 port, u16 address, u8 code, u16 rc);
