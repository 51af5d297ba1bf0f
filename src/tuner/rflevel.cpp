// RF level and attenuator control: not built yet.
#include "tuner/rflevel.h"

#include "core/log.h"

void Tuner_I2cSemInit()
{
    LOG_AT("ERROR", "TUNER", "Tuner_I2cSemInit is not available yet\n");
}

u32 Tuner_MonitorInputRFlevel()
{
    LOG_AT("ERROR", "TUNER", "Tuner_MonitorInputRFlevel is not available yet\n");
    return 1282;
}
