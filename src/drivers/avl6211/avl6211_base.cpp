// AVL6211 board support, memory access and base operations.
#include "drivers/avl6211/avl6211_chip.h"

#include "board/cardtype.h"
#include "core/timer.h"
#include "devices/i2c.h"
#include "devices/i2c_sw.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <vector>

namespace {

constexpr u32 HW_BUS_COUNT = 2;

enum class Kind { Read, Write, WriteNoAck };

bool CiCard() { return Tuner_GetTunerType() == TUNER_TYPE_DVBS2; }

// One transfer on the port's bus; the bus result (0 success), or a missing-bus mark.
constexpr s32 NO_BUS = -1000;

s32 BusTransfer(u8 port, const DvbSxChipObject *chip, Kind kind, u8 *buffer, u16 length)
{
    bool bitBanged = false;
    u32 bus = 0;
    u8 address = 0;
    AVL_DVBSx_IBSP_Route(port, chip, &bitBanged, &bus, &address);
    if (bitBanged) {
        SimulateI2cParams_st *sw = I2CSW_GetSimulateI2cParams(bus);
        if (sw == nullptr || sw->I2CSW_ReadSeq == nullptr || sw->I2CSW_WriteSeq == nullptr) {
            return NO_BUS;
        }
        if (kind == Kind::Read) {
            // The bit-banged read takes at most 255 bytes; callers read 64 at a time.
            return sw->I2CSW_ReadSeq(sw, address, buffer, static_cast<u8>(std::min<u16>(length, AVL_SW_READ_MAX)));
        }
        return sw->I2CSW_WriteSeq(sw, address, buffer, length);
    }
    I2cParams_st *hw = i2c_GetParamsbyPort(bus);
    if (hw == nullptr) {
        return NO_BUS;
    }
    switch (kind) {
    case Kind::Read:
        return hw->i2c_receive_msg != nullptr ? hw->i2c_receive_msg(hw, address, buffer, length) : NO_BUS;
    case Kind::Write:
        return hw->i2c_write_msg != nullptr ? hw->i2c_write_msg(hw, address, buffer, length) : NO_BUS;
    case Kind::WriteNoAck:
        if (hw->i2c_write_msg_no_ack == nullptr) {
            return NO_BUS;
        }
        hw->i2c_write_msg_no_ack(hw, address, buffer, length);
        return 0;
    }
    return NO_BUS;
}

u16 Transfer(u8 port, const DvbSxChipObject *chip, Kind kind, u8 *buffer, u16 length)
{
    const s32 rc = BusTransfer(port, chip, kind, buffer, length);
    if (rc == 0) {
        return AVL_EC_OK;
    }
    // A missing bus transfers nothing: no caller may take its buffer as read.
    if (rc != NO_BUS) {
        std::printf(kind == Kind::Read ? "***** error, i2c read port%d , ret %d \r\n"
                                       : "***** error, i2c write port%d , ret %d \r\n",
                    port, rc);
    }
    return AVL_EC_I2C_FAIL;
}

u16 WriteMemory(u8 port, const DvbSxChipObject *chip, u8 *bytes, u16 size, Kind kind)
{
    if (chip == nullptr || bytes == nullptr || size < 3) {
        return AVL_EC_GENERAL;
    }
    const u32 start = static_cast<u32>(bytes[0]) << 16 | static_cast<u32>(bytes[1]) << 8 | bytes[2];
    const u32 n = size - 3u;
    const u32 even = n & ~1u;
    u16 rc = AVL_EC_OK;
    std::array<u8, 3 + AVL_WRITE_PIECE> piece{};
    u32 done = 0;
    auto send = [&](u32 count) {
        ChunkAddr(start + done, piece.data());
        std::copy_n(bytes + 3 + done, count, piece.data() + 3);
        rc |= Transfer(port, chip, kind, piece.data(), static_cast<u16>(count + 3));
        done += count;
    };
    while (even - done > AVL_WRITE_PIECE) {
        send(AVL_WRITE_PIECE);
    }
    send(even - done);
    if ((n & 1u) != 0) {
        // The chip takes words: read the pair the last byte falls in and
        // write it back with the new first byte.
        const u32 last = start + n - 1;
        std::array<u8, 5> word{};
        ChunkAddr(last, word.data());
        rc |= Transfer(port, chip, kind, word.data(), 3);
        rc |= Transfer(port, chip, Kind::Read, word.data() + 3, 2);
        ChunkAddr(last, word.data());
        word[3] = bytes[3 + n - 1];
        rc |= Transfer(port, chip, kind, word.data(), 5);
    }
    return rc;
}

std::atomic<bool> s_ii2cReady{false};

}  // namespace

u16 AVL_DVBSx_IBSP_Delay(u32 ms)
{
    Timer_usleep(ms * 1000u);
    return AVL_EC_OK;
}

u16 AVL_DVBSx_IBSP_Initialize() { return AVL_EC_OK; }
u16 AVL_DVBSx_IBSP_Dispose() { return AVL_EC_OK; }
u16 AVL_DVBSx_IBSP_I2COpen() { return AVL_EC_OK; }
u16 AVL_DVBSx_IBSP_InitSemaphore() { return AVL_EC_OK; }
u16 AVL_DVBSx_IBSP_WaitSemaphore() { return AVL_EC_OK; }
u16 AVL_DVBSx_IBSP_ReleaseSemaphore() { return AVL_EC_OK; }

void AVL_DVBSx_IBSP_Route(u8 port, const DvbSxChipObject *chip, bool *bitBanged, u32 *bus, u8 *address)
{
    const u8 own = chip != nullptr ? static_cast<u8>(chip->usI2CAddr) : 0;
    if (port >= 4) {
        *bitBanged = true;
        *bus = port < 6 ? 0 : 1;
        *address = own;
        return;
    }
    *bitBanged = false;
    const u32 natural = port < 2 ? 0 : 1;
    if (CiCard()) {
        *bus = (natural + 1) % HW_BUS_COUNT;
        *address = s2_ciTunerAddr[port];
    } else {
        *bus = natural;
        *address = own;
    }
}

u16 AVL_DVBSx_IBSP_I2CRead(u8 port, const DvbSxChipObject *chip, u8 *buffer, u16 length)
{
    return Transfer(port, chip, Kind::Read, buffer, length);
}

u16 AVL_DVBSx_IBSP_I2CWrite(u8 port, const DvbSxChipObject *chip, const u8 *bytes, u16 length)
{
    return Transfer(port, chip, Kind::Write, const_cast<u8 *>(bytes), length);
}

u16 AVL_DVBSx_IBSP_I2CWrite_no_ack(u8 port, const DvbSxChipObject *chip, const u8 *bytes, u16 length)
{
    return Transfer(port, chip, Kind::WriteNoAck, const_cast<u8 *>(bytes), length);
}

u32 Divide64(u64 dividend, u32 divisor)
{
    if (divisor == 0) {
        return 0;
    }
    const u64 q = dividend / divisor;
    return q > 0xFFFFFFFFull ? 0 : static_cast<u32>(q);
}

u16 AVL_DVBSx_II2C_Initialize()
{
    s_ii2cReady.store(true);
    return AVL_EC_OK;
}

u16 AVL_DVBSx_II2C_Read(u8 port, const DvbSxChipObject *chip, u32 address, u8 *buffer, u16 size)
{
    if (chip == nullptr || buffer == nullptr) {
        return AVL_EC_GENERAL;
    }
    std::array<u8, 3> addr{};
    ChunkAddr(address, addr.data());
    u16 rc = Transfer(port, chip, Kind::Write, addr.data(), 3);
    if (rc != AVL_EC_OK) {
        return rc;
    }
    const u32 even = size & ~1u;
    u32 done = 0;
    while (even - done > AVL_READ_PIECE) {
        rc |= Transfer(port, chip, Kind::Read, buffer + done, AVL_READ_PIECE);
        done += AVL_READ_PIECE;
    }
    if (even > done) {
        rc |= Transfer(port, chip, Kind::Read, buffer + done, static_cast<u16>(even - done));
    }
    if ((size & 1u) != 0) {
        std::array<u8, 2> pair{};
        rc |= Transfer(port, chip, Kind::Read, pair.data(), 2);
        buffer[size - 1] = pair[0];
    }
    return rc;
}

u16 AVL_DVBSx_II2C_ReadDirect(u8 port, const DvbSxChipObject *chip, u8 *buffer, u16 size)
{
    if (chip == nullptr || buffer == nullptr) {
        return AVL_EC_GENERAL;
    }
    return Transfer(port, chip, Kind::Read, buffer, size);
}

u16 AVL_DVBSx_II2C_Write(u8 port, const DvbSxChipObject *chip, u8 *bytes, u16 size)
{
    return WriteMemory(port, chip, bytes, size, Kind::Write);
}

u16 AVL_DVBSx_II2C_Write_no_ack(u8 port, const DvbSxChipObject *chip, u8 *bytes, u16 size)
{
    return WriteMemory(port, chip, bytes, size, Kind::WriteNoAck);
}

u16 AVL_DVBSx_II2C_Read16(u8 port, const DvbSxChipObject *chip, u32 address, u16 *value)
{
    std::array<u8, 2> b{};
    const u16 rc = AVL_DVBSx_II2C_Read(port, chip, address, b.data(), 2);
    if (rc == AVL_EC_OK && value != nullptr) {
        *value = DeChunk16(b.data());
    }
    return rc;
}

u16 AVL_DVBSx_II2C_Read32(u8 port, const DvbSxChipObject *chip, u32 address, u32 *value)
{
    std::array<u8, 4> b{};
    const u16 rc = AVL_DVBSx_II2C_Read(port, chip, address, b.data(), 4);
    if (rc == AVL_EC_OK && value != nullptr) {
        *value = DeChunk32(b.data());
    }
    return rc;
}

u16 AVL_DVBSx_II2C_Write16(u8 port, const DvbSxChipObject *chip, u32 address, u16 value)
{
    std::array<u8, 5> b{};
    ChunkAddr(address, b.data());
    Chunk16(value, b.data() + 3);
    return AVL_DVBSx_II2C_Write(port, chip, b.data(), 5);
}

u16 AVL_DVBSx_II2C_Write32(u8 port, const DvbSxChipObject *chip, u32 address, u32 value)
{
    std::array<u8, 7> b{};
    ChunkAddr(address, b.data());
    Chunk32(value, b.data() + 3);
    return AVL_DVBSx_II2C_Write(port, chip, b.data(), 7);
}

u16 AVL_DVBSx_II2C_Write32_no_ack(u8 port, const DvbSxChipObject *chip, u32 address, u32 value)
{
    std::array<u8, 7> b{};
    ChunkAddr(address, b.data());
    Chunk32(value, b.data() + 3);
    return AVL_DVBSx_II2C_Write_no_ack(port, chip, b.data(), 7);
}

u16 Init_AVL_DVBSx_ChipObject(DvbSxChipObject *chip)
{
    if (chip == nullptr) {
        return AVL_EC_GENERAL;
    }
    chip->uiDiseqcState = 0;
    return AVL_EC_OK;
}

u16 AVL_DVBSx_IBase_SetPLL(u8 port, const DvbSxPllSetting *pll, DvbSxChipObject *chip)
{
    if (pll == nullptr || chip == nullptr) {
        return AVL_EC_GENERAL;
    }
    u16 rc = AVL_DVBSx_II2C_Write32(port, chip, AVL_REG_PLL_R1, pll->words[0]);
    rc |= AVL_DVBSx_II2C_Write32(port, chip, AVL_REG_PLL_R1B, pll->words[0]);
    rc |= AVL_DVBSx_II2C_Write32(port, chip, AVL_REG_PLL_R2, pll->words[1]);
    rc |= AVL_DVBSx_II2C_Write32(port, chip, AVL_REG_PLL_R3, pll->words[2]);
    rc |= AVL_DVBSx_II2C_Write32(port, chip, AVL_REG_PLL_R4, pll->words[3]);
    rc |= AVL_DVBSx_II2C_Write32(port, chip, AVL_REG_PLL_R5, pll->words[4]);
    rc |= AVL_DVBSx_II2C_Write32(port, chip, AVL_REG_PLL_SOFT, 1);
    rc |= AVL_DVBSx_II2C_Write32(port, chip, AVL_REG_PLL_RESET, 0);
    // The chip restarts its clocks here and may not answer.
    AVL_DVBSx_II2C_Write32_no_ack(port, chip, AVL_REG_PLL_RESET, 1);
    chip->usDemodClk = pll->usDemodClk;
    chip->usFecClk = pll->usFecClk;
    chip->usMpegClk = pll->usMpegClk;
    return rc;
}

u16 AVL_DVBSx_IBase_DownloadFirmware(u8 port, std::span<const u8> image, DvbSxChipObject *chip)
{
    if (chip == nullptr) {
        return AVL_EC_GENERAL;
    }
    u16 rc = AVL_DVBSx_II2C_Write32(port, chip, AVL_REG_CORE_RESET, 0);
    if (image.size() < 4) {
        return rc | AVL_EC_GENERAL;
    }
    const u32 header = DeChunk32(image.data());
    std::vector<u8> piece;
    for (u64 offset = 4; offset < header;) {
        if (offset + 8 > image.size()) {
            return rc | AVL_EC_GENERAL;
        }
        const u32 length = DeChunk32(image.data() + offset);
        const u32 address = DeChunk32(image.data() + offset + 4) & 0xFFFFFFu;
        if (length > image.size() - (offset + 8) || length + 3u > 0xFFFFu) {
            return rc | AVL_EC_GENERAL;
        }
        piece.resize(length + 3u);
        ChunkAddr(address, piece.data());
        std::copy_n(image.data() + offset + 8, length, piece.data() + 3);
        rc |= AVL_DVBSx_II2C_Write(port, chip, piece.data(), static_cast<u16>(length + 3u));
        offset += 8u + length;
    }
    rc |= AVL_DVBSx_II2C_Write32(port, chip, AVL_REG_BOOT, AVL_BOOT_WORD);
    rc |= AVL_DVBSx_II2C_Write16(port, chip, AVL_REG_READY, 0);
    rc |= AVL_DVBSx_II2C_Write32(port, chip, AVL_REG_CLEAR_A, 0);
    rc |= AVL_DVBSx_II2C_Write32(port, chip, AVL_REG_CLEAR_B, 0);
    AVL_DVBSx_II2C_Write32_no_ack(port, chip, AVL_REG_CORE_RESET, 1);
    return rc;
}

u16 AVL_DVBSx_IBase_Initialize(u8 port, const DvbSxPllSetting *pll, std::span<const u8> image, DvbSxChipObject *chip)
{
    u16 rc = AVL_DVBSx_IBase_SetPLL(port, pll, chip);
    rc |= AVL_DVBSx_IBSP_Delay(100);
    rc |= AVL_DVBSx_IBase_DownloadFirmware(port, image, chip);
    return rc;
}

u16 AVL_DVBSx_IBase_GetStatus(u8 port, DvbSxChipObject *chip)
{
    u32 core = 0;
    u16 ready = 0;
    u16 rc = AVL_DVBSx_II2C_Read32(port, chip, AVL_REG_CORE_RESET, &core);
    rc |= AVL_DVBSx_II2C_Read16(port, chip, AVL_REG_READY, &ready);
    if (rc != AVL_EC_OK) {
        return rc;
    }
    return core != 0 && ready == AVL_READY_WORD ? AVL_EC_OK : AVL_EC_GENERAL;
}

u16 AVL_DVBSx_IBase_GetRxOPStatus(u8 port, DvbSxChipObject *chip)
{
    std::array<u8, 2> b{};
    const u16 rc = AVL_DVBSx_II2C_Read(port, chip, AVL_REG_RX_OP, b.data(), 2);
    if (rc != AVL_EC_OK) {
        return rc;
    }
    return b[1] != 0 ? AVL_EC_RUNNING : AVL_EC_OK;
}

u16 AVL_DVBSx_IBase_GetChipStatus(u8 port, u16 *status, DvbSxChipObject *chip)
{
    u16 value = 0;
    const u16 rc = AVL_DVBSx_II2C_Read16(port, chip, AVL_REG_CHIP_STATUS, &value);
    if (rc != AVL_EC_OK) {
        return rc;
    }
    if (value > 1) {
        return AVL_EC_GENERAL;
    }
    if (status != nullptr) {
        *status = value;
    }
    return AVL_EC_OK;
}

u16 AVL_DVBSx_IBase_SendRxOP(u8 port, u8 code, DvbSxChipObject *chip)
{
    u16 status = 0;
    u16 rc = AVL_DVBSx_IBase_GetChipStatus(port, &status, chip);
    if (rc != AVL_EC_OK) {
        return rc;
    }
    if (status == 0 && code != AVL_OP_HALT && code != AVL_OP_SLEEP && code != AVL_OP_WAKE) {
        return AVL_EC_IN_SLEEP_MODE;
    }
    rc = AVL_DVBSx_IBase_GetRxOPStatus(port, chip);
    for (u32 reads = 1; rc != AVL_EC_OK && reads < AVL_OP_WAIT_READS; ++reads) {
        AVL_DVBSx_IBSP_Delay(AVL_OP_WAIT_MS);
        rc = AVL_DVBSx_IBase_GetRxOPStatus(port, chip);
    }
    if (rc != AVL_EC_OK) {
        return AVL_EC_RUNNING;
    }
    return AVL_DVBSx_II2C_Write16(port, chip, AVL_REG_RX_OP, code);
}

u16 AVL_DVBSx_IBase_Halt(u8 port, DvbSxChipObject *chip) { return AVL_DVBSx_IBase_SendRxOP(port, AVL_OP_HALT, chip); }
u16 AVL_DVBSx_IBase_Sleep(u8 port, DvbSxChipObject *chip) { return AVL_DVBSx_IBase_SendRxOP(port, AVL_OP_SLEEP, chip); }
u16 AVL_DVBSx_IBase_Wake(u8 port, DvbSxChipObject *chip) { return AVL_DVBSx_IBase_SendRxOP(port, AVL_OP_WAKE, chip); }

u16 AVL_DVBSx_IBase_SetFunctionalMode(u8 port, DvbSxChipObject *chip, u16 mode)
{
    u16 rc = AVL_DVBSx_II2C_Write16(port, chip, AVL_REG_FUNC_MODE, mode);
    rc |= AVL_DVBSx_II2C_Write16(port, chip, AVL_REG_AUTO_IQ, 0);
    return rc;
}

u16 AVL_DVBSx_IBase_GetFunctionalMode(u8 port, u16 *mode, DvbSxChipObject *chip)
{
    u16 value = 0;
    const u16 rc = AVL_DVBSx_II2C_Read16(port, chip, AVL_REG_FUNC_MODE, &value);
    if (rc == AVL_EC_OK && mode != nullptr) {
        *mode = value & 1u;
    }
    return rc;
}

u16 AVL_DVBSx_IBase_SetSpectrumPolarity(u8 port, u16 value, DvbSxChipObject *chip)
{
    return AVL_DVBSx_II2C_Write16(port, chip, AVL_REG_SPECTRUM, value);
}

u16 AVL_DVBSx_IBase_SetGPIODir(u8 port, u8 value, DvbSxChipObject *chip)
{
    return AVL_DVBSx_II2C_Write32(port, chip, AVL_REG_GPIO_DIR, value & 7u);
}

u16 AVL_DVBSx_IBase_SetGPIOVal(u8 port, u8 value, DvbSxChipObject *chip)
{
    return AVL_DVBSx_II2C_Write32(port, chip, AVL_REG_GPIO_OUT, value & 7u);
}

u16 AVL_DVBSx_IBase_GetGPIOVal(u8 port, u8 *value, DvbSxChipObject *chip)
{
    u32 v = 0;
    const u16 rc = AVL_DVBSx_II2C_Read32(port, chip, AVL_REG_GPIO_IN, &v);
    if (rc == AVL_EC_OK && value != nullptr) {
        *value = static_cast<u8>(v);
    }
    return rc;
}

u16 AVL_DVBSx_IBase_GetVersion(u8 port, DvbSxVersion *version, DvbSxChipObject *chip)
{
    if (version == nullptr) {
        return AVL_EC_GENERAL;
    }
    std::array<u8, 4> b{};
    u16 rc = AVL_DVBSx_II2C_Read(port, chip, AVL_REG_SILICON, b.data(), 4);
    if (rc == AVL_EC_OK) {
        version->siliconMajor = b[0];
        version->siliconMinor = b[1];
        version->siliconBuild = DeChunk16(b.data() + 2);
    }
    const u16 rc2 = AVL_DVBSx_II2C_Read(port, chip, AVL_REG_PATCH_VERSION, b.data(), 4);
    if (rc2 == AVL_EC_OK) {
        version->patchMajor = b[0];
        version->patchMinor = b[1];
        version->patchBuild = DeChunk16(b.data() + 2);
    }
    version->apiMajor = 1;
    version->apiMinor = 0;
    version->apiBuild = 6;
    return rc | rc2;
}
