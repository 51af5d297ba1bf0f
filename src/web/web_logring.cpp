// Web log ring: a circular index keeps the order without moving lines.
#include "web/web_logring.h"

#include "core/log.h"

#include <array>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

// Keeps the newest log lines in a fixed ring for the web page. The log module calls the two hooks
// once they are installed; writing, clearing and reading share one ring under its mutex. A read
// hands over the stored lines and empties the ring.
struct RealTimeLog_st {
    std::mutex lock;  // leaf lock: nothing is taken or logged under it
    u32 first = 0;    // place of the oldest line
    u32 count = 0;
    std::array<WebLogEntry_st, WEB_LOG_RING_LINES> entries{};
};

// Built on first use, so a line logged early finds a constructed ring.
RealTimeLog_st &s_stRealTimeLog()
{
    static RealTimeLog_st s;
    return s;
}

void WriteHook(const char *level, const char *module, const char *text)
{
    _web_realTimeLogWrite(level, module, text);
}

void ClearHook() { _web_realTimeLogClear(); }

}  // namespace

void _web_realTimeLogHook()
{
    LogCtrlParams_st *ctrl = Log_GetLogCtrlParams();
    ctrl->log_CustomOutput = WriteHook;
    ctrl->log_CustomClear = ClearHook;
}

u32 _web_realTimeLogWrite(const char *level, const char *, const char *text)
{
    const s64 now = static_cast<s64>(std::time(nullptr));
    // Looked up before locking, as the log module must not be called under the leaf lock.
    const s32 levelIndex = log_GetLevelIndex(level);
    RealTimeLog_st &ring = s_stRealTimeLog();
    std::lock_guard lk(ring.lock);
    u32 place;
    // When full with first 5, the line goes to 5 and first becomes 6. With first 0 and count 3 it
    // goes to 3.
    if (ring.count == WEB_LOG_RING_LINES) {
        place = ring.first;  // the oldest line gives way
        ring.first = (ring.first + 1) % WEB_LOG_RING_LINES;
    } else {
        place = (ring.first + ring.count) % WEB_LOG_RING_LINES;
        ++ring.count;
    }
    WebLogEntry_st &e = ring.entries[place];
    e.s64Time = now;
    e.s32Level = levelIndex;
    // Cuts at 255 bytes, leaving room for the zero; null text is stored as empty.
    const size_t n = text != nullptr ? strnlen(text, WEB_LOG_TEXT_LEN - 1) : 0;
    if (n != 0) std::memcpy(e.acText, text, n);
    e.acText[n] = '\0';
    return 0;
}

u32 _web_realTimeLogClear()
{
    RealTimeLog_st &ring = s_stRealTimeLog();
    std::lock_guard lk(ring.lock);
    ring.first = 0;
    ring.count = 0;
    return 0;
}

u32 Web_RealTimeLogRead(WebLogEntry_st *out)
{
    if (out == nullptr) return 0;
    RealTimeLog_st &ring = s_stRealTimeLog();
    std::lock_guard lk(ring.lock);
    const u32 n = ring.count;
    for (u32 i = 0; i < n; ++i) out[i] = ring.entries[(ring.first + i) % WEB_LOG_RING_LINES];
    ring.first = 0;
    ring.count = 0;
    return n;
}
