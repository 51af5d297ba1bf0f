// Tuner dispatch: not built yet.
#include "tuner/tuner.h"

#include "core/log.h"

void Tuner_init()
{
    LOG_AT("ERROR", "TUNER", "Tuner_init is not available yet\n");
}
