// Shared web helpers.
#include "web/web_common.h"

#include "board/cardtype.h"
#include "board/pins.h"
#include "board/resource.h"
#include "board/status.h"
#include "board/sysinfo.h"
#include "core/log.h"
#include "devices/fpga.h"
#include "routing/mux.h"
#include "section/language.h"

#include <cJSON.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr u32 WEB_ERR_SERVER_PARAM = 775;
constexpr u32 kTextBufferLen = 257;
constexpr u32 kMaxZeroSize = 4;  // zero-size descriptors listed before the loop is taken as broken

thread_local char t_textBuffer[kTextBufferLen];

double BcdDigits(const u8 *bytes, u32 count)
{
    double v = 0;
    for (u32 i = 0; i < count; ++i) v = v * 100 + static_cast<double>(_web_bcdToDec(bytes[i]));
    return v;
}

}  // namespace

u8 Web_GetWebSlot(u8 chassisType, u8 hwSlot) { return QXSYS_HWSlot2UISlot(chassisType, hwSlot); }
u8 Web_GetRealSlot(u8 chassisType, u8 uiSlot) { return QXSYS_UISlot2HWSlot(chassisType, uiSlot); }
void Web_SetTQVType(u32 chassisType) { QXSYS_SetTqvType(static_cast<u8>(chassisType & 0xFF)); }
u8 Web_GetTQVType() { return QXSYS_GetTqvType(); }

u8 web_IsSubBoardPlugin(u8 slot) { return Status_CheckSubBoardPlugExist(slot); }

bool web_IsOutputBoard(u8 slot)
{
    if (slot == FPGA_GetSlotID() && (Tuner_IsDVBS2CI01() || Tuner_IsDVBS2FTA01() || Tuner_IsABSCI()) &&
        QXSYS_GetIsRdk400() != 0) {
        return false;
    }
    return Resource_IsOutputBoard(slot) != 0;
}

u32 web_GetBoardType(u8 slot) { return Resource_getBoardType(slot); }
void web_GetSelfBoardDescriptor(u8 *out) { Resource_getBoardDescriptor(static_cast<u8>(FPGA_GetSlotID()), out); }
void web_GetBoardDescriptor(u8 slot, u8 *out) { Resource_getBoardDescriptor(slot, out); }
u32 web_GetBoardPortNum(u8 slot) { return Resource_getBoardPortNum(slot); }
u32 web_GetInputChannelNum(u8 slot) { return Resource_getInputChannelNum(slot); }
u32 web_GetOutputChannelNum(u8 slot) { return Resource_getOutputChannelNum(slot); }
u32 web_GetOutputChannelStatus(u8 slot, u8 channel) { return Resource_getOutputChannelStatus(slot, channel); }
Resource_st *Web_GetResourceHandle() { return Resource_getSelfHandle(); }
u8 Web_GetApplyFlag() { return s_u8ApplyFlag; }
u32 Web_GetZynqTemperature() { return PIN_GetTemperature(); }
u32 Web_GetTemperatureFlag() { return PIN_GetTemperatureFlag(); }

u8 _web_hexPairToByte(const char *text)
{
    if (text == nullptr || text[0] == '\0') return 0;
    auto digit = [](char c) -> u8 {
        const u8 b = static_cast<u8>(c);
        return b < 'A' ? static_cast<u8>(b - '0') : static_cast<u8>((b & ~0x20u) - 'A' + 10);
    };
    if (text[1] == '\0') return digit(text[0]);
    return static_cast<u8>(digit(text[0]) * 16 + digit(text[1]));
}

u32 _web_decToBcd(u32 value)
{
    u32 bcd = 0;
    for (u32 i = 0; i < 8 && value != 0; ++i) {
        bcd |= (value % 10) << (4 * i);
        value /= 10;
    }
    return bcd;
}

u32 _web_bcdToDec(u32 bcd)
{
    u32 v = 0, scale = 1;
    for (u32 i = 0; i < 8; ++i) {
        v += ((bcd >> (4 * i)) & 0xF) * scale;
        scale *= 10;
    }
    return v;
}

const char *web_StringConvertToUTF8(const u8 *text, u32 length)
{
    Language_DVBTextToUTF8(text, length, t_textBuffer, kTextBufferLen);
    return t_textBuffer;
}

const char *web_UTF8ToServiceName(const u8 *text, u32 length)
{
    // 255 bytes at most, selector included, and the NUL after them.
    const u32 n = Language_UTF8ToDVBText(text, length, reinterpret_cast<u8 *>(t_textBuffer), kTextBufferLen - 2);
    t_textBuffer[n] = '\0';
    return t_textBuffer;
}

u32 _web_parseDescriptor(const u8 *loop, u32 length, cJSON *array)
{
    if (loop == nullptr || length == 0 || !cJSON_IsArray(array)) {
        LOG_AT("DEBUG", "WEB", "_web_parseDescriptor Parameter Err!\n");
        return WEB_ERR_SERVER_PARAM;
    }
    u32 zeroSize = 0;
    for (u32 at = 0; at < length;) {
        const u8 tag = loop[at];
        // A descriptor whose head or data runs past the loop is not read.
        if (at + 2 > length) break;
        const u32 size = loop[at + 1];
        if (at + 2 + size > length) break;
        if (size == 0 && ++zeroSize > kMaxZeroSize) {
            LOG_AT("DEBUG", "WEB", "Descriptor may be incorrect!\n");
            break;
        }
        const u8 *data = loop + at + 2;
        cJSON *obj = cJSON_CreateObject();
        if (obj == nullptr) break;
        char tagText[3];
        std::snprintf(tagText, sizeof tagText, "%02x", tag);
        cJSON_AddStringToObject(obj, "tag", tagText);
        if (tag == 0x40) {
            const char *name = web_StringConvertToUTF8(data, size);
            cJSON_AddStringToObject(obj, "data", name);
            cJSON_AddNumberToObject(obj, "length", static_cast<double>(std::strlen(name)));
        } else {
            char hex[2 * 255 + 1];
            for (u32 i = 0; i < size; ++i) std::snprintf(hex + 2 * i, 3, "%02x", data[i]);
            hex[2 * size] = '\0';
            cJSON_AddStringToObject(obj, "data", hex);
            cJSON_AddNumberToObject(obj, "length", size);
        }
        if ((tag == 0x43 || tag == 0x44) && size >= 11) {
            const double digits = BcdDigits(data, 4);
            cJSON_AddNumberToObject(obj, "frequency", tag == 0x43 ? digits / 100 : digits / 10);
            if (tag == 0x43) cJSON_AddNumberToObject(obj, "orbitalposition", BcdDigits(data + 4, 2) / 10);
            // 7 digits in the upper 28 bits of bytes 7 to 10.
            const u32 word = (static_cast<u32>(data[7]) << 24) | (static_cast<u32>(data[8]) << 16) |
                             (static_cast<u32>(data[9]) << 8) | data[10];
            cJSON_AddNumberToObject(obj, "symbolrate", static_cast<double>(_web_bcdToDec(word >> 4)) / 10);
        }
        cJSON_AddItemToArray(array, obj);
        at += size + 2;
    }
    return 0;
}

u32 Web_CharacterReplace(const char *source, char *dest, u8 from, u8 to)
{
    if (source == nullptr || dest == nullptr || (from & 0x80) != 0 || (to & 0x80) != 0) {
        LOG_AT("ERROR", "WEB", "Web_StringReplace Input error!\n");
        return 1;
    }
    size_t i = 0;
    for (; source[i] != '\0'; ++i) dest[i] = static_cast<u8>(source[i]) == from ? static_cast<char>(to) : source[i];
    dest[i] = '\0';
    LOG_AT("INFO", "WEB", "Src:%s, Dest:%s..\n", source, dest);
    return 0;
}

u32 _web_addDestBoardList(const DestInfo *destinations, cJSON *object)
{
    if (destinations == nullptr || object == nullptr) return 1;
    const u32 n = std::min<u32>(destinations->u8DestNum, TSP_DEST_NUM);
    cJSON_AddNumberToObject(object, "destboardnumber", n);
    cJSON *list = cJSON_AddArrayToObject(object, "destboardlist");
    const u8 self = static_cast<u8>(FPGA_GetSlotID());
    for (u32 i = 0; i < n; ++i) {
        const DestEntry_st &d = destinations->arstDest[i];
        cJSON *board = cJSON_CreateObject();
        cJSON_AddNumberToObject(board, "board", Web_GetWebSlot(Web_GetTQVType(), d.u8DestSlot));
        char name[TSP_BOARD_NAME_LEN + 1] = {};
        std::memcpy(name, d.acBoardName, TSP_BOARD_NAME_LEN);
        cJSON_AddStringToObject(board, "boardname",
                                web_StringConvertToUTF8(reinterpret_cast<const u8 *>(name), std::strlen(name)));
        const u32 ports = d.u8DestSlot == self ? 1 : web_GetBoardPortNum(d.u8DestSlot);
        const u32 channels = web_GetOutputChannelNum(d.u8DestSlot);
        cJSON_AddNumberToObject(board, "portnumber", ports);
        cJSON *portList = cJSON_AddArrayToObject(board, "portlist");
        for (u32 p = 0; p < ports; ++p) cJSON_AddItemToArray(portList, cJSON_CreateNumber(channels / ports));
        cJSON_AddNumberToObject(board, "channelnumber", channels);
        cJSON *channelList = cJSON_AddArrayToObject(board, "channellist");
        for (u32 w = 0; w < TSP_DEST_MASK_WORDS; ++w)
            cJSON_AddItemToArray(channelList, cJSON_CreateNumber(d.aru32DestChannel[w]));
        // A page that resends the destinations it was shown keeps the bypassed channels bypassed.
        cJSON *bypassList = cJSON_AddArrayToObject(board, "bypasslist");
        for (u32 w = 0; w < TSP_DEST_MASK_WORDS; ++w)
            cJSON_AddItemToArray(bypassList, cJSON_CreateNumber(d.aru32BypassChannel[w]));
        cJSON_AddItemToArray(list, board);
    }
    return 0;
}
