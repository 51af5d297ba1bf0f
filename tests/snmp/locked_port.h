#pragma once
// Port 0 of the DVB-C test card locked at -60 dBm with quality 30, and polled
// once by the lock monitor: web and SNMP show that poll's copy.
#include "tuner/adapter_c.h"
#include "tuner/chip_double.h"
#include "tuner/tuner.h"
#include "web/web_tuner.h"

#include <gtest/gtest.h>

namespace testsnmp {

inline void LockCablePortZero()
{
    CTunerParam c{};
    ASSERT_EQ(web_GetCTunerParam(0, &c), 0u);
    tunertest::ChipDouble::Get().SetSignal(0, c.u32FrequencyKHz, c.u32SymbolRate);
    tunertest::ChipDouble::Get().SetFigures(0, {.quality = 30, .levelDbm = -60});
    Tuner_lockSignal(0);
    TunerStatus polled{};
    Tuner_getStatus(0, &polled);
}

}  // namespace testsnmp
