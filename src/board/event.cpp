#include "board/event.h"

#include "core/log.h"

#include <atomic>

namespace {

std::atomic<EventReportFn> g_reporter{nullptr};

}  // namespace

void Event_SetReporter(EventReportFn fn) { g_reporter.store(fn); }

u32 Event_Report(u32 event, u32 channel)
{
    const EventReportFn fn = g_reporter.load();
    if (fn == nullptr) {
        LOG_DEBUG("WEB", "no trap sender installed: event %u of channel %u dropped\n", event, channel);
        return 1;
    }
    return fn(event, channel);
}
