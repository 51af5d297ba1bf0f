// The board-identity EEPROM through its driver file, and the identity image.
#include "devices/eeprom.h"

#include "core/log.h"
#include "core/platform.h"
#include "devices/gpio.h"

#include <array>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

constexpr u8 TLV_START = 0x01;
constexpr u8 TLV_END = 0xFF;
constexpr u8 TAG_BOARD_ID = 0x02;
constexpr u8 TAG_SERIAL = 0x03;
constexpr u8 TAG_REV = 0x04;
constexpr u8 TAG_ASSEMBLY = 0x05;
constexpr u8 TAG_BCS = 0x06;

u32 TextLength(const char *text)
{
    return static_cast<u32>(strnlen(text, EEPROM_TEXT_LEN));
}

void PutText(u8 *image, u32 *pos, u8 tag, const char *text)
{
    u32 length = TextLength(text);
    image[(*pos)++] = tag;
    image[(*pos)++] = static_cast<u8>(length);
    std::memcpy(&image[*pos], text, length);
    *pos += length;
}

}  // namespace

void PIN_SetEEPROMProtect(u32 level)
{
    // A write's release and a presence check's protection never interleave.
    static std::mutex lock;
    std::lock_guard hold(lock);
    GpioParams_st pin{};
    GPIO_InitGpioParams(&pin, PIN_EEPROM_PROTECT);
    pin.GPIO_SetGpio(&pin, level);
}

void EEPROM_CompressData(const EEPROMInfo_st *info, u8 *image, s32 *length)
{
    if (info == nullptr || image == nullptr || length == nullptr) {
        LOG_AT("ERROR", "SYS", "Input Param error.\n");
        return;
    }
    u32 pos = 0;
    image[pos++] = TLV_START;
    PutText(image, &pos, TAG_BOARD_ID, info->BoardID);
    PutText(image, &pos, TAG_SERIAL, info->SerialNum);
    PutText(image, &pos, TAG_REV, info->Rev);
    image[pos++] = TAG_ASSEMBLY;
    image[pos++] = 2;
    image[pos++] = static_cast<u8>(info->Assembly & 0xFF);
    image[pos++] = static_cast<u8>(info->Assembly >> 8);
    PutText(image, &pos, TAG_BCS, info->BCS);
    image[pos++] = TLV_END;
    *length = static_cast<s32>(pos);
    LOG_AT("INFO", "SYS", "CompressData End, OutLen:%d.\n", *length);
}

void EEPROM_UncompressData(const u8 *image, EEPROMInfo_st *info)
{
    if (image == nullptr || info == nullptr) {
        LOG_AT("ERROR", "SYS", "Input Param error.\n");
        return;
    }
    std::memset(info, 0, sizeof *info);
    if (image[0] != TLV_START) {
        return;
    }
    u32 p = 1;
    while (p <= EEPROM_SIZE - 2 && image[p] != TLV_END) {
        u8 tag = image[p];
        u32 length = image[p + 1];
        char *text = nullptr;
        switch (tag) {
        case TAG_BOARD_ID: text = info->BoardID; break;
        case TAG_SERIAL: text = info->SerialNum; break;
        case TAG_REV: text = info->Rev; break;
        case TAG_BCS: text = info->BCS; break;
        case TAG_ASSEMBLY: break;
        default:
            p += 1;  // an unknown tag byte is skipped alone
            continue;
        }
        if (p + 2 + length > EEPROM_SIZE) {
            break;  // the value would reach past the EEPROM
        }
        if (text != nullptr && length <= EEPROM_TEXT_LEN) {
            std::memcpy(text, &image[p + 2], length);
        } else if (tag == TAG_ASSEMBLY && length == 2) {
            info->Assembly = static_cast<u16>(image[p + 2] | image[p + 3] << 8);
        }
        p += 2 + length;
    }
    LOG_AT("INFO", "SYS", "Uncompress EEPROM data finish.\n");
}

u32 EEPROM_Read(u8 *buffer, u32 length)
{
    if (buffer == nullptr) {
        LOG_AT("ERROR", "SYS", "Input error.\n");
        return 1;
    }
    if (length > EEPROM_SIZE) {
        length = EEPROM_SIZE;
    }
    std::string path = Path_Resolve(EEPROM_FILE_PATH);
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        LOG_AT("DEBUG", "SYS", "can't find EEPROM.\n");
        return 2;
    }
    u32 done = 0;
    u32 rc = 0;
    while (done < length) {
        ssize_t n = pread(fd, buffer + done, length - done, done);
        if (n < 0) {
            LOG_AT("ERROR", "SYS", "Read EEPROM fail.\n");
            rc = 3;
            break;
        }
        if (n == 0) {
            break;  // end of the file
        }
        done += static_cast<u32>(n);
    }
    close(fd);
    return rc;
}

u32 EEPROM_Write(const u8 *data, u32 length)
{
    if (data == nullptr) {
        LOG_AT("ERROR", "SYS", "Input error.\n");
        return 1;
    }
    if (length > EEPROM_SIZE) {
        length = EEPROM_SIZE;
    }
    std::string path = Path_Resolve(EEPROM_FILE_PATH);
    int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) {
        LOG_AT("DEBUG", "SYS", "can't find EEPROM.\n");
        return 1;
    }
    PIN_SetEEPROMProtect(0);
    u32 done = 0;
    ssize_t last = 0;
    while (done < length) {
        last = pwrite(fd, data + done, length - done, done);
        if (last <= 0) {
            break;
        }
        done += static_cast<u32>(last);
    }
    PIN_SetEEPROMProtect(1);
    close(fd);
    // A write that stored nothing (or not everything) is a failure.
    if (length == 0 || done < length) {
        LOG_AT("ERROR", "SYS", "write eeprom error.\n");
        return 3;
    }
    LOG_AT("INFO", "SYS", "write to file %d bytes.\n", static_cast<int>(last));
    return 0;
}

u32 EEPROM_SetHardAuthorization(const EEPROMInfo_st *info)
{
    if (info == nullptr) {
        LOG_AT("ERROR", "SYS", "Input Param error.\n");
        return 1;
    }
    std::array<u8, EEPROM_SIZE> image{};
    s32 length = 0;
    EEPROM_CompressData(info, image.data(), &length);
    if (length <= 0) {
        LOG_AT("ERROR", "SYS", "EEPROM_CompressData is null.\n");
        return 3;
    }
    if (EEPROM_Write(image.data(), static_cast<u32>(length)) != 0) {
        LOG_AT("ERROR", "SYS", "EEPROM_Write error.\n");
        return 3;
    }
    return 0;
}

u32 EEPROM_GetHardAuthorization(EEPROMInfo_st *info)
{
    if (info == nullptr) {
        LOG_AT("ERROR", "SYS", "Input Param error.\n");
        return 1;
    }
    std::array<u8, EEPROM_SIZE> image{};
    if (EEPROM_Read(image.data(), EEPROM_SIZE) != 0) {
        LOG_AT("ERROR", "SYS", "EEPROM_Read error.\n");
        return 3;
    }
    EEPROM_UncompressData(image.data(), info);
    return 0;
}

u32 IsSupportEEPROM()
{
    PIN_SetEEPROMProtect(1);
    std::array<u8, EEPROM_SIZE> image{};
    return EEPROM_Read(image.data(), EEPROM_SIZE) == 0 ? 1 : 0;
}
