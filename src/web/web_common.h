#pragma once
// Helpers the command handlers share with other subsystems: this card's
// counts, the user and hardware slot numbering, the cards of the chassis,
// hexadecimal and BCD, DVB texts and JSON fragments.
#include "board/numbering.h"
#include "core/types.h"
#include "web/web_tuner.h"

struct cJSON;
struct Resource_st;

u8 Web_GetWebSlot(u8 chassisType, u8 hwSlot);
u8 Web_GetRealSlot(u8 chassisType, u8 uiSlot);
void Web_SetTQVType(u32 chassisType);
u8 Web_GetTQVType();

u8 web_IsSubBoardPlugin(u8 slot);
bool web_IsOutputBoard(u8 slot);
u32 web_GetBoardType(u8 slot);
// out: 20 bytes, not terminated when the name fills them.
void web_GetSelfBoardDescriptor(u8 *out);
void web_GetBoardDescriptor(u8 slot, u8 *out);
u32 web_GetBoardPortNum(u8 slot);
u32 web_GetInputChannelNum(u8 slot);
u32 web_GetOutputChannelNum(u8 slot);
u32 web_GetOutputChannelStatus(u8 slot, u8 channel);
Resource_st *Web_GetResourceHandle();
u8 Web_GetApplyFlag();
u32 Web_GetZynqTemperature();
u32 Web_GetTemperatureFlag();

u8 _web_hexPairToByte(const char *text);
u32 _web_decToBcd(u32 value);
u32 _web_bcdToDec(u32 bcd);

// The two DVB text conversions share one buffer per thread of 257 bytes:
// each call overwrites the previous result of either.
const char *web_StringConvertToUTF8(const u8 *text, u32 length);
const char *web_UTF8ToServiceName(const u8 *text, u32 length);
// One object per descriptor of the loop added to the array; 0, or 775.
u32 _web_parseDescriptor(const u8 *loop, u32 length, cJSON *array);
// 0 and the copy with every from replaced by to; 1 for a missing text or a
// character with bit 7 set. dest holds strlen(source) + 1 bytes.
u32 Web_CharacterReplace(const char *source, char *dest, u8 from, u8 to);
struct DestInfo;
// Adds "destboardnumber" and "destboardlist" for the destinations; 0 or a code.
u32 _web_addDestBoardList(const DestInfo *destinations, cJSON *object);
