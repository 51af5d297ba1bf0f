// Sony family transport on the I2C bus devices, and the I2C logger.
#include "drivers/cxd682x/sony_i2cdev.h"

#include "devices/i2c.h"

#include <semaphore.h>

#include <array>
#include <cstring>
#include <mutex>

namespace {

// Carries register reads and writes to I2C devices over bus handles cached once per bus, directly
// or through another device's gateway. Initialize opens or reuses a handle, and a Create call then
// fills an interface with function pointers and a pointer to the caller's handle. The bus
// transfers end in Transfer, which reads that handle, looks up the bus semaphore in this table and
// sends the messages as one unit. The logging interface sits on top of another interface, forwards
// each call and prints the ones that succeed.
struct BusCache {
    std::mutex lock;  // guards the table, never held across a transfer
    // -1 marks an empty slot. The list spells out four entries; if the bus count grew, the added
    // slots would start at 0 and pass for open handles.
    std::array<s32, SONY_I2CDEV_BUSES> handle{-1, -1, -1, -1};
    // An entry is initialised just while the handle at the same index is not -1.
    std::array<sem_t, SONY_I2CDEV_BUSES> sem{};
};

BusCache &Cache()
{
    static BusCache s_cache;
    return s_cache;
}

sem_t *SemOf(s32 handle)
{
    BusCache &c = Cache();
    std::lock_guard hold(c.lock);
    for (u32 i = 0; i < SONY_I2CDEV_BUSES; ++i) {
        if (c.handle[i] == handle) {
            return &c.sem[i];
        }
    }
    return nullptr;
}

// One combined transfer on the interface's bus under the bus semaphore.
s32 Transfer(sony_i2c_interface *i2c, I2cMsg_st *msgs, u32 count)
{
    // The handle is read afresh on each transfer, so a Finalize that sets it to -1 is seen by
    // interfaces already created on it.
    const s32 handle = *static_cast<s32 *>(i2c->user);
    // Must come before SemOf: -1 would match an empty slot there and yield a semaphore that is not
    // initialised.
    if (handle < 0) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    sem_t *sem = SemOf(handle);
    // Nothing is sent when the wait fails, and sem_post is not reached, so the count stays
    // balanced.
    if (sem == nullptr || sem_wait(sem) != 0) {
        return SONY_RESULT_ERROR_SW_STATE;
    }
    const s32 rc = i2c_TransferMsgs(handle, msgs, count);
    sem_post(sem);
    return rc == 0 ? SONY_RESULT_OK : SONY_RESULT_ERROR_I2C;
}

bool Usable(const sony_i2c_interface *i2c, const void *data, u32 size)
{
    return i2c != nullptr && i2c->user != nullptr && data != nullptr && size != 0;
}

// Turns the 8-bit address form into the 7-bit one by dropping the read/write bit: 0xC8 becomes
// 0x64, and so does 0xC9.
u8 Seven(u8 address) { return static_cast<u8>(address >> 1); }

// The cast is unchecked, so pass just interfaces set up by sony_i2c_CreateI2cLog; on a bus
// interface, user points to a handle instead of a log context.
sony_i2c_log_context *LogOf(sony_i2c_interface *i2c)
{
    auto *ctx = i2c != nullptr ? static_cast<sony_i2c_log_context *>(i2c->user) : nullptr;
    return ctx != nullptr && ctx->i2c != nullptr ? ctx : nullptr;
}

void LogLine(FILE *stream, const char *prefix, const u8 *data, u32 size)
{
    std::fputs(prefix, stream);
    for (u32 i = 0; i < size; ++i) {
        std::fprintf(stream, " %02X", data[i]);
    }
    std::fputc('\n', stream);
}

}  // namespace

// Callers naming the same bus share one handle and one semaphore. On failure the caller's handle
// is left untouched.
s32 sony_i2c_i2cdev_Initialize(s32 *handle, u32 bus)
{
    // Only four buses are cached; a larger number must not index past them.
    if (handle == nullptr || bus >= SONY_I2CDEV_BUSES) {
        return SONY_RESULT_ERROR_ARG;
    }
    BusCache &c = Cache();
    std::lock_guard hold(c.lock);
    // Tested and opened under the table lock, so two callers arriving together cannot open the
    // same bus twice.
    if (c.handle[bus] == -1) {
        const s32 fd = i2c_OpenDevice(bus);
        if (fd < 0) {
            return SONY_RESULT_ERROR_I2C;
        }
        // Stored after the open has succeeded; a failed open leaves the slot empty and the next
        // call tries again.
        c.handle[bus] = fd;
        sem_init(&c.sem[bus], 0, 1);
    }
    *handle = c.handle[bus];
    return SONY_RESULT_OK;
}

// A handle that is not in the table, or is already -1, still returns OK, so a repeated call does
// no harm.
s32 sony_i2c_i2cdev_Finalize(s32 *handle)
{
    if (handle == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    BusCache &c = Cache();
    std::lock_guard hold(c.lock);
    for (u32 i = 0; i < SONY_I2CDEV_BUSES; ++i) {
        // The sign test keeps a handle of -1 from matching an empty slot and destroying its
        // semaphore.
        if (*handle >= 0 && c.handle[i] == *handle) {
            i2c_CloseDevice(c.handle[i]);
            c.handle[i] = -1;
            *handle = -1;
            sem_destroy(&c.sem[i]);
            break;
        }
    }
    return SONY_RESULT_OK;
}

void sony_i2c_i2cdev_ResetCache()
{
    BusCache &c = Cache();
    std::lock_guard hold(c.lock);
    for (u32 i = 0; i < SONY_I2CDEV_BUSES; ++i) {
        // Handles held by callers keep their old numbers here, so they must go through Initialize
        // again before the next transfer.
        if (c.handle[i] != -1) {
            sem_destroy(&c.sem[i]);
            c.handle[i] = -1;
        }
    }
}

s32 sony_i2c_i2cdev_CreateI2c(sony_i2c_interface *i2c, s32 *handle)
{
    if (i2c == nullptr || handle == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    i2c->Read = sony_i2c_i2cdev_Read;
    i2c->Write = sony_i2c_i2cdev_Write;
    i2c->ReadRegister = sony_i2c_i2cdev_ReadRegister;
    i2c->WriteRegister = sony_i2c_CommonWriteRegister;
    i2c->WriteOneRegister = sony_i2c_CommonWriteOneRegister;
    i2c->gwAddress = 0;
    i2c->gwSub = 0;
    // Stores the pointer, not the number: the handle variable must outlive the interface and stay
    // at the same address.
    i2c->user = handle;
    return SONY_RESULT_OK;
}

// Here the register write is the special one and the register read the common one, the reverse of
// sony_i2c_i2cdev_CreateI2c.
s32 sony_i2c_i2cdev_CreateI2cGw(sony_i2c_interface *i2c, s32 *handle, u8 gwAddress, u8 gwSub)
{
    if (i2c == nullptr || handle == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    i2c->Read = sony_i2c_i2cdev_GwRead;
    i2c->Write = sony_i2c_i2cdev_GwWrite;
    i2c->ReadRegister = sony_i2c_CommonReadRegister;
    i2c->WriteRegister = sony_i2c_i2cdev_GwWriteRegister;
    i2c->WriteOneRegister = sony_i2c_CommonWriteOneRegister;
    i2c->gwAddress = gwAddress;
    i2c->gwSub = gwSub;
    i2c->user = handle;
    return SONY_RESULT_OK;
}

s32 sony_i2c_i2cdev_Read(sony_i2c_interface *i2c, u8 deviceAddress, u8 *data, u32 size, u8)
{
    if (!Usable(i2c, data, size)) {
        return SONY_RESULT_ERROR_ARG;
    }
    I2cMsg_st msg{Seven(deviceAddress), true, data, size};
    return Transfer(i2c, &msg, 1);
}

s32 sony_i2c_i2cdev_Write(sony_i2c_interface *i2c, u8 deviceAddress, const u8 *data, u32 size, u8)
{
    if (!Usable(i2c, data, size)) {
        return SONY_RESULT_ERROR_ARG;
    }
    // The message type has one data pointer for both directions, hence the cast; the false flag
    // marks this as a write.
    I2cMsg_st msg{Seven(deviceAddress), false, const_cast<u8 *>(data), size};
    return Transfer(i2c, &msg, 1);
}

s32 sony_i2c_i2cdev_ReadRegister(sony_i2c_interface *i2c, u8 deviceAddress, u8 subAddress, u8 *data, u32 size)
{
    if (!Usable(i2c, data, size)) {
        return SONY_RESULT_ERROR_ARG;
    }
    // Sub-address write and data read go out in one call, so no other user of the bus semaphore
    // can get in between and move the register pointer.
    I2cMsg_st msgs[2] = {{Seven(deviceAddress), false, &subAddress, 1}, {Seven(deviceAddress), true, data, size}};
    return Transfer(i2c, msgs, 2);
}

s32 sony_i2c_i2cdev_GwRead(sony_i2c_interface *i2c, u8 deviceAddress, u8 *data, u32 size, u8)
{
    if (!Usable(i2c, data, size)) {
        return SONY_RESULT_ERROR_ARG;
    }
    // Both messages address the gateway. The header names the gateway register and the target with
    // its read bit set: target 0xC0 is sent as 0xC1.
    u8 head[2] = {i2c->gwSub, static_cast<u8>(deviceAddress | 1)};
    I2cMsg_st msgs[2] = {{Seven(i2c->gwAddress), false, head, 2}, {Seven(i2c->gwAddress), true, data, size}};
    return Transfer(i2c, msgs, 2);
}

s32 sony_i2c_i2cdev_GwWrite(sony_i2c_interface *i2c, u8 deviceAddress, const u8 *data, u32 size, u8)
{
    if (!Usable(i2c, data, size) || size > SONY_I2C_MAX_WRITE) {
        return SONY_RESULT_ERROR_ARG;
    }
    // Two bytes longer than the largest payload, to hold the gateway register and the target
    // address; the size check above keeps the copy inside.
    std::array<u8, SONY_I2C_MAX_WRITE + 2> buffer{};
    buffer[0] = i2c->gwSub;
    // Clears the read bit, so 0xC1 and 0xC0 both go out as 0xC0.
    buffer[1] = static_cast<u8>(deviceAddress & 0xFE);
    std::memcpy(&buffer[2], data, size);
    I2cMsg_st msg{Seven(i2c->gwAddress), false, buffer.data(), size + 2};
    return Transfer(i2c, &msg, 1);
}

s32 sony_i2c_i2cdev_GwWriteRegister(sony_i2c_interface *i2c, u8 deviceAddress, u8 subAddress, const u8 *data,
                                    u32 size)
{
    if (!Usable(i2c, data, size)) {
        return SONY_RESULT_ERROR_ARG;
    }
    // An oversized payload gives OVERFLOW here, whereas GwWrite answers ARG.
    if (size > SONY_I2C_MAX_WRITE) {
        return SONY_RESULT_ERROR_OVERFLOW;
    }
    std::array<u8, SONY_I2C_MAX_WRITE + 3> buffer{};
    buffer[0] = i2c->gwSub;
    buffer[1] = static_cast<u8>(deviceAddress & 0xFE);
    buffer[2] = subAddress;
    std::memcpy(&buffer[3], data, size);
    I2cMsg_st msg{Seven(i2c->gwAddress), false, buffer.data(), size + 3};
    return Transfer(i2c, &msg, 1);
}

s32 sony_i2c_CreateI2cLog(sony_i2c_interface *i2c, sony_i2c_interface *wrapped, sony_i2c_log_context *ctx)
{
    if (i2c == nullptr || wrapped == nullptr || ctx == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    i2c->Read = sony_i2c_log_Read;
    i2c->Write = sony_i2c_log_Write;
    i2c->ReadRegister = sony_i2c_log_ReadRegister;
    i2c->WriteRegister = sony_i2c_log_WriteRegister;
    i2c->WriteOneRegister = sony_i2c_CommonWriteOneRegister;
    // Copied once; later changes to the wrapped interface's gateway fields are not followed.
    i2c->gwAddress = wrapped->gwAddress;
    i2c->gwSub = wrapped->gwSub;
    i2c->user = ctx;
    // Both the wrapped interface and the context are kept by pointer and must outlive this
    // interface. Logging starts silent until a stream is set.
    ctx->i2c = wrapped;
    ctx->stream = nullptr;
    return SONY_RESULT_OK;
}

s32 sony_i2c_EnableI2cLog(sony_i2c_interface *i2c, FILE *stream)
{
    sony_i2c_log_context *ctx = LogOf(i2c);
    if (ctx == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    // Null turns the log off again. The stream is not closed here and stays the caller's.
    ctx->stream = stream;
    return SONY_RESULT_OK;
}

s32 sony_i2c_log_Read(sony_i2c_interface *i2c, u8 deviceAddress, u8 *data, u32 size, u8 mode)
{
    sony_i2c_log_context *ctx = LogOf(i2c);
    if (ctx == nullptr || data == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    // The wrapped interface passes itself, not the logger, because its function finds its own data
    // in its own user field.
    const s32 rc = ctx->i2c->Read(ctx->i2c, deviceAddress, data, size, mode);
    if (rc == SONY_RESULT_OK && ctx->stream != nullptr) {
        char prefix[24];
        // Padded to ten characters like the register prefixes, so the data bytes line up in the
        // log.
        std::snprintf(prefix, sizeof(prefix), "R (%02X)    ", deviceAddress);
        LogLine(ctx->stream, prefix, data, size);
    }
    return rc;
}

s32 sony_i2c_log_Write(sony_i2c_interface *i2c, u8 deviceAddress, const u8 *data, u32 size, u8 mode)
{
    sony_i2c_log_context *ctx = LogOf(i2c);
    if (ctx == nullptr || data == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    const s32 rc = ctx->i2c->Write(ctx->i2c, deviceAddress, data, size, mode);
    if (rc == SONY_RESULT_OK && ctx->stream != nullptr) {
        char prefix[24];
        std::snprintf(prefix, sizeof(prefix), "W (%02X)    ", deviceAddress);
        LogLine(ctx->stream, prefix, data, size);
    }
    return rc;
}

s32 sony_i2c_log_ReadRegister(sony_i2c_interface *i2c, u8 deviceAddress, u8 subAddress, u8 *data, u32 size)
{
    sony_i2c_log_context *ctx = LogOf(i2c);
    if (ctx == nullptr || data == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    const s32 rc = ctx->i2c->ReadRegister(ctx->i2c, deviceAddress, subAddress, data, size);
    // A failed transfer prints nothing; its result code is the sole sign of it.
    if (rc == SONY_RESULT_OK && ctx->stream != nullptr) {
        char prefix[24];
        std::snprintf(prefix, sizeof(prefix), "RR(%02X, %02X)", deviceAddress, subAddress);
        LogLine(ctx->stream, prefix, data, size);
    }
    return rc;
}

s32 sony_i2c_log_WriteRegister(sony_i2c_interface *i2c, u8 deviceAddress, u8 subAddress, const u8 *data, u32 size)
{
    sony_i2c_log_context *ctx = LogOf(i2c);
    if (ctx == nullptr || data == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    const s32 rc = ctx->i2c->WriteRegister(ctx->i2c, deviceAddress, subAddress, data, size);
    if (rc == SONY_RESULT_OK && ctx->stream != nullptr) {
        char prefix[24];
        // Device 0xC8, register 0x10 and data 01 FF print as "WR(C8, 10) 01 FF".
        std::snprintf(prefix, sizeof(prefix), "WR(%02X, %02X)", deviceAddress, subAddress);
        LogLine(ctx->stream, prefix, data, size);
    }
    return rc;
}
