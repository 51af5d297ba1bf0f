#pragma once
// The web log ring: the last lines that passed the log filters, kept as the
// log module's "CUSTOM" output for the live log page.
#include "core/types.h"

constexpr u32 WEB_LOG_RING_LINES = 200;
constexpr u32 WEB_LOG_TEXT_LEN = 256;

struct WebLogEntry_st {
    s64 s64Time;   // seconds since 1970
    s32 s32Level;  // 0 DEBUG, 1 INFO, 2 WARNING, 3 ERROR
    char acText[WEB_LOG_TEXT_LEN];
};

// Installs the write and clear below as the "CUSTOM" output and clear.
void _web_realTimeLogHook();
u32 _web_realTimeLogWrite(const char *level, const char *module, const char *text);
u32 _web_realTimeLogClear();
// Copies the valid lines, oldest first, into out (room for 200) and empties
// the ring; the count copied, 0 without room.
u32 Web_RealTimeLogRead(WebLogEntry_st *out);
