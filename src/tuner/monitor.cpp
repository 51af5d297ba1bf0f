// Tuner lock monitor: not built yet; the thread ends at once.
#include "tuner/monitor.h"

#include "core/log.h"

void *Tuner_process(void *)
{
    LOG_AT("ERROR", "TUNER", "Tuner_process is not available yet\n");
    return nullptr;
}
