// Register framing and command waits of the Availink demodulators.
#include "drivers/avlbus/avl_bus.h"

#include <algorithm>
#include <array>

namespace {

u16 Take(const AvlBus_st &bus, u32 port)
{
    return bus.take != nullptr ? bus.take(port) : 0;
}

u16 Give(const AvlBus_st &bus, u32 port)
{
    return bus.give != nullptr ? bus.give(port) : 0;
}

// The chip goes on from where the previous piece ended.
u16 ReadPieces(const AvlBus_st &bus, u32 port, u16 address, u8 *buffer, u32 length)
{
    u16 rc = 0;
    u32 offset = 0;
    while (length - offset > bus.readPiece) {
        rc |= bus.read(port, address, buffer + offset, bus.readPiece);
        offset += bus.readPiece;
    }
    if (offset < length) {
        rc |= bus.read(port, address, buffer + offset, static_cast<u16>(length - offset));
    }
    return rc;
}

// Each piece goes in a frame of our own headed by its own address, so the
// caller's data (which may be read-only) is never touched.
u16 WritePieces(const AvlBus_st &bus, u32 port, u16 address, u32 start, const u8 *data, u32 length, u16 piece)
{
    std::array<u8, AVLBUS_ADDRESS_BYTES + AVLBUS_MAX_PIECE> frame{};
    const u32 most = std::min<u32>(piece, AVLBUS_MAX_PIECE);
    u16 rc = 0;
    u32 sent = 0;
    do {
        const u32 n = std::min(most, length - sent);
        ChunkAddr(start + sent, frame.data());
        std::copy_n(data + sent, n, frame.data() + AVLBUS_ADDRESS_BYTES);
        rc |= bus.write(port, address, frame.data(), static_cast<u16>(n + AVLBUS_ADDRESS_BYTES));
        sent += n;
    } while (sent < length);
    return rc;
}

struct Reading {
    u16 rc;
    bool busy;  // read, and not zero
};

Reading ReadStatus(const AvlBus_st &bus, const AvlCommand_st &command, u32 port, u16 address)
{
    u32 value = 0;
    u16 rc = 0;
    if (command.bytes == 4) {
        rc = AvlBus_Read32(bus, port, address, command.reg, &value);
    } else {
        u16 half = 0;
        rc = AvlBus_Read16(bus, port, address, command.reg, &half);
        value = half;
    }
    return {rc, rc == 0 && value != 0};
}

// 0 once the register reads idle, busy when the wait ran out, or the
// failed reading's code as the wait keeps it.
u16 WaitIdle(const AvlBus_st &bus, const AvlCommand_st &command, const AvlWait_st &wait, u32 port, u16 address)
{
    if (wait.pauseFirst) {
        command.pause(command.pauseMs);
    }
    for (u32 n = 1;; ++n) {
        const Reading r = ReadStatus(bus, command, port, address);
        if (r.rc == 0 && !r.busy) {
            return 0;
        }
        if (r.rc != 0 && wait.failedReading != AVL_FAILED_READING_BUSY) {
            return wait.failedReading == AVL_FAILED_READING_KEPT ? r.rc : 0;
        }
        if (n >= wait.readings) {
            break;
        }
        command.pause(command.pauseMs);
    }
    if (wait.pauseLast) {
        command.pause(command.pauseMs);
    }
    return command.busy;
}

}  // namespace

void ChunkAddr(u32 address, u8 *bytes)
{
    bytes[0] = static_cast<u8>(address >> 16);
    bytes[1] = static_cast<u8>(address >> 8);
    bytes[2] = static_cast<u8>(address);
}

void Chunk16(u16 value, u8 *bytes)
{
    bytes[0] = static_cast<u8>(value >> 8);
    bytes[1] = static_cast<u8>(value);
}

void Chunk32(u32 value, u8 *bytes)
{
    bytes[0] = static_cast<u8>(value >> 24);
    bytes[1] = static_cast<u8>(value >> 16);
    bytes[2] = static_cast<u8>(value >> 8);
    bytes[3] = static_cast<u8>(value);
}

u16 DeChunk16(const u8 *bytes)
{
    return static_cast<u16>(bytes[0] << 8 | bytes[1]);
}

u32 DeChunk32(const u8 *bytes)
{
    return static_cast<u32>(bytes[0]) << 24 | static_cast<u32>(bytes[1]) << 16 | static_cast<u32>(bytes[2]) << 8 |
           bytes[3];
}

u16 AvlBus_Read(const AvlBus_st &bus, u32 port, u16 address, u32 reg, u8 *buffer, u32 length)
{
    u8 head[AVLBUS_ADDRESS_BYTES];
    ChunkAddr(reg, head);
    return AvlBus_Transfer(bus, port, address, head, AVLBUS_ADDRESS_BYTES, buffer, length);
}

u16 AvlBus_Read8(const AvlBus_st &bus, u32 port, u16 address, u32 reg, u8 *out)
{
    u8 b = 0;
    const u16 rc = AvlBus_Read(bus, port, address, reg, &b, 1);
    if (rc == 0 && out != nullptr) {
        *out = b;
    }
    return rc;
}

u16 AvlBus_Read16(const AvlBus_st &bus, u32 port, u16 address, u32 reg, u16 *out)
{
    u8 b[2] = {};
    const u16 rc = AvlBus_Read(bus, port, address, reg, b, 2);
    if (rc == 0 && out != nullptr) {
        *out = DeChunk16(b);
    }
    return rc;
}

u16 AvlBus_Read32(const AvlBus_st &bus, u32 port, u16 address, u32 reg, u32 *out)
{
    u8 b[4] = {};
    const u16 rc = AvlBus_Read(bus, port, address, reg, b, 4);
    if (rc == 0 && out != nullptr) {
        *out = DeChunk32(b);
    }
    return rc;
}

u16 AvlBus_Write(const AvlBus_st &bus, u32 port, u16 address, const u8 *frame, u32 length)
{
    if (frame == nullptr || length < AVLBUS_ADDRESS_BYTES) {
        return bus.refused;
    }
    const u32 start = static_cast<u32>(frame[0]) << 16 | static_cast<u32>(frame[1]) << 8 | frame[2];
    return AvlBus_WriteAt(bus, port, address, start, frame + AVLBUS_ADDRESS_BYTES, length - AVLBUS_ADDRESS_BYTES,
                          bus.writePiece);
}

u16 AvlBus_Write8(const AvlBus_st &bus, u32 port, u16 address, u32 reg, u8 value)
{
    u8 frame[4];
    ChunkAddr(reg, frame);
    frame[3] = value;
    return AvlBus_Write(bus, port, address, frame, 4);
}

u16 AvlBus_Write16(const AvlBus_st &bus, u32 port, u16 address, u32 reg, u16 value)
{
    u8 frame[5];
    ChunkAddr(reg, frame);
    Chunk16(value, frame + 3);
    return AvlBus_Write(bus, port, address, frame, 5);
}

u16 AvlBus_Write32(const AvlBus_st &bus, u32 port, u16 address, u32 reg, u32 value)
{
    u8 frame[7];
    ChunkAddr(reg, frame);
    Chunk32(value, frame + 3);
    return AvlBus_Write(bus, port, address, frame, 7);
}

u16 AvlBus_WriteAt(const AvlBus_st &bus, u32 port, u16 address, u32 reg, const u8 *data, u32 length, u16 piece)
{
    u16 rc = Take(bus, port);
    if (rc != 0) {
        return rc;
    }
    rc |= WritePieces(bus, port, address, reg, data, length, piece);
    return rc | Give(bus, port);
}

u16 AvlBus_Transfer(const AvlBus_st &bus, u32 port, u16 address, const u8 *out, u16 outLength, u8 *in,
                    u32 inLength)
{
    u16 rc = Take(bus, port);
    if (rc != 0) {
        return rc;
    }
    const u16 sent = outLength != 0 ? bus.write(port, address, out, outLength) : 0;
    rc |= sent;
    if (sent == 0) {
        rc |= ReadPieces(bus, port, address, in, inLength);
    }
    return rc | Give(bus, port);
}

u16 AvlBus_WriteRaw(const AvlBus_st &bus, u32 port, u16 address, const u8 *buffer, u32 length)
{
    u16 rc = Take(bus, port);
    if (rc != 0) {
        return rc;
    }
    u32 offset = 0;
    do {
        const u32 n = std::min<u32>(bus.rawWritePiece, length - offset);
        rc |= bus.write(port, address, buffer + offset, static_cast<u16>(n));
        offset += n;
    } while (offset < length);
    return rc | Give(bus, port);
}

u16 AvlBus_CommandStatus(const AvlBus_st &bus, const AvlCommand_st &command, u32 port, u16 address)
{
    const Reading r = ReadStatus(bus, command, port, address);
    return r.busy ? command.busy : r.rc;
}

u16 AvlBus_SendCommand(const AvlBus_st &bus, const AvlCommand_st &command, u32 port, u16 address, u8 code, u16 rc)
{
    rc |= WaitIdle(bus, command, command.before, port, address);
    const bool send = rc == 0;
    if (send) {
        const u32 value = static_cast<u32>(code) << command.codeShift;
        rc |= command.bytes == 4 ? AvlBus_Write32(bus, port, address, command.reg, value)
                                 : AvlBus_Write16(bus, port, address, command.reg, static_cast<u16>(value));
    }
    if (send || !command.afterOnlyWhenSent) {
        rc |= WaitIdle(bus, command, command.after, port, address);
    }
    return rc;
}
