// ABS-S demodulator and tuner models of the simulated card.
#include "sim/i2c_abs.h"

#include "core/log.h"
#include "sim/profile.h"

#include <cjson/cJSON.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr u32 ABS_BOARD_VALUE = 6;
constexpr u8 REG_ACQUIRE = 4;
constexpr u8 REG_RESET = 6;
constexpr u8 REG_GATE = 9;
constexpr u8 REG_GATE_ADDRESS = 10;
constexpr u8 REG_LOCK = 16;
constexpr u8 REG_SYMBOL_RATE = 56;
constexpr u8 TUNER_GATE_ADDRESS = SIM_ABS_TUNER_ADDRESS << 1;

// Figures of a locked port: QPSK 3/4, TS, roll-off 0.35, SNR measure 819
// (10 dB), field strength 700, no LDPC errors.
constexpr u8 LOCKED_MODE = 20;
constexpr u16 LOCKED_SNR = 819;
constexpr u16 LOCKED_STRENGTH = 700;

u32 Distance(u32 a, u32 b) { return a > b ? a - b : b - a; }

// "abs_signal": [{"port": p, "frequency_khz": f, "symbol_rate": r}]; a bad
// entry is logged and skipped; several entries of a port are its carriers.
void ProfileSignals(std::vector<SimAbsSignal_st> (&out)[SIM_ABS_PORTS])
{
    const cJSON *root = SimProfile_Root();
    const cJSON *list = root != nullptr ? cJSON_GetObjectItemCaseSensitive(root, "abs_signal") : nullptr;
    if (list == nullptr) {
        return;
    }
    if (!cJSON_IsArray(list)) {
        LOG_AT("ERROR", "SYS", "profile: \"abs_signal\" is not a list\n");
        return;
    }
    const cJSON *entry = nullptr;
    cJSON_ArrayForEach(entry, list)
    {
        bool good = cJSON_IsObject(entry);
        for (const cJSON *item = good ? entry->child : nullptr; item != nullptr; item = item->next) {
            const char *name = item->string != nullptr ? item->string : "";
            if (std::strcmp(name, "port") != 0 && std::strcmp(name, "frequency_khz") != 0 &&
                std::strcmp(name, "symbol_rate") != 0) {
                LOG_AT("ERROR", "SYS", "profile: unknown key \"%s\" in an \"abs_signal\" entry\n", name);
            }
        }
        const cJSON *port = good ? cJSON_GetObjectItemCaseSensitive(entry, "port") : nullptr;
        const cJSON *freq = good ? cJSON_GetObjectItemCaseSensitive(entry, "frequency_khz") : nullptr;
        const cJSON *rate = good ? cJSON_GetObjectItemCaseSensitive(entry, "symbol_rate") : nullptr;
        good = cJSON_IsNumber(port) && cJSON_IsNumber(freq) && cJSON_IsNumber(rate) && port->valuedouble >= 0 &&
               port->valuedouble < SIM_ABS_PORTS && freq->valuedouble > 0 && freq->valuedouble <= 4.0e6 &&
               rate->valuedouble > 0 && rate->valuedouble <= 100000;
        if (!good) {
            LOG_AT("ERROR", "SYS", "profile: an \"abs_signal\" entry needs a port 0-1, frequency_khz and symbol_rate\n");
            continue;
        }
        std::vector<SimAbsSignal_st> &carriers = out[static_cast<u32>(port->valuedouble)];
        if (carriers.size() >= SIM_ABS_CARRIERS) {
            LOG_AT("ERROR", "SYS", "profile: more than %u \"abs_signal\" entries for one port\n", SIM_ABS_CARRIERS);
            continue;
        }
        carriers.push_back({true, static_cast<u32>(freq->valuedouble), static_cast<u32>(rate->valuedouble)});
    }
}

}  // namespace

// ---- demodulator -------------------------------------------------------------

SimI2cAbsDemod::SimI2cAbsDemod()
{
    regs[5] = 0x30;
}

void SimI2cAbsDemod::Start(bool read)
{
    if (!read) {
        addressBytes = 0;
    }
}

bool SimI2cAbsDemod::Write(u8 byte)
{
    if (addressBytes < 2) {
        pointer = addressBytes == 0 ? byte : static_cast<u16>(pointer << 8 | byte);
        ++addressBytes;
        return true;
    }
    if (pointer <= 0xFF) {
        OnWrite(static_cast<u8>(pointer), byte);
    }
    ++pointer;
    return true;
}

u8 SimI2cAbsDemod::Read()
{
    u8 value = 0;
    if (pointer == REG_LOCK) {
        value = locked ? 0x60 : 0x40;
    } else if (pointer <= 0xFF) {
        value = regs[pointer];
    }
    ++pointer;
    return value;
}

bool SimI2cAbsDemod::GateOpen() const
{
    return regs[REG_GATE] == 1 && regs[REG_GATE_ADDRESS] == TUNER_GATE_ADDRESS;
}

u32 SimI2cAbsDemod::SymbolRate() const
{
    return static_cast<u32>(regs[REG_SYMBOL_RATE + 3]) << 24 | static_cast<u32>(regs[REG_SYMBOL_RATE + 2]) << 16 |
           static_cast<u32>(regs[REG_SYMBOL_RATE + 1]) << 8 | regs[REG_SYMBOL_RATE];
}

void SimI2cAbsDemod::OnWrite(u8 reg, u8 value)
{
    const u8 before = regs[reg];
    regs[reg] = value;
    if (reg != REG_RESET) {
        return;
    }
    if (value == 0xF0) {
        locked = false;
        for (u8 r : {1, 3, 72, 73, 101, 102, 160, 161, 162}) {
            regs[r] = 0;
        }
    } else if (value == 0xE0 && before == 0xF0) {
        Acquire();
    }
}

void SimI2cAbsDemod::Acquire()
{
    const u32 tunedKHz = tuner ? tuner->TunedMHz() * 1000 : 0;
    locked = false;
    for (const SimAbsSignal_st &signal : signals) {
        const u32 wanted = signal.symbolRate * 1000;
        locked = locked || (signal.on && tunedKHz != 0 && (regs[REG_ACQUIRE] & 0x0F) == 0x0F &&
                            Distance(tunedKHz, signal.frequencyKHz) <= SIM_ABS_FREQUENCY_TOLERANCE_KHZ &&
                            Distance(SymbolRate(), wanted) <= wanted / 100);
    }
    if (!locked) {
        return;
    }
    regs[1] = LOCKED_MODE;
    regs[3] = LOCKED_MODE;
    regs[101] = LOCKED_SNR & 0xFF;
    regs[102] = LOCKED_SNR >> 8;
    regs[72] = LOCKED_STRENGTH >> 8;
    regs[73] = LOCKED_STRENGTH & 0xFF;
}

// ---- attachment ----------------------------------------------------------------

u32 SimI2cAbs_Bus(u8 port)
{
    return port == 0 ? 1 : 0;
}

u32 SimI2cAbs_AttachPort(u8 port)
{
    if (port >= SIM_ABS_PORTS) {
        return 1;
    }
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    auto demod = std::make_shared<SimI2cAbsDemod>();
    auto tuner = std::make_shared<SimI2cAbsTuner>();
    tuner->gate = [weak = std::weak_ptr<SimI2cAbsDemod>(demod)] {
        auto gate = weak.lock();
        return gate && gate->GateOpen();
    };
    demod->tuner = tuner;
    const u32 bus = SimI2cAbs_Bus(port);
    u32 rc = SimI2c_Attach(bus, SIM_ABS_DEMOD_ADDRESS, demod);
    rc |= SimI2c_Attach(bus, SIM_ABS_TUNER_ADDRESS, tuner);
    return rc;
}

void SimI2cAbs_Attach()
{
    if (SimProfile_Get().card.boardValue != ABS_BOARD_VALUE) {
        return;
    }
    std::vector<SimAbsSignal_st> signals[SIM_ABS_PORTS];
    ProfileSignals(signals);
    for (u8 port = 0; port < SIM_ABS_PORTS; ++port) {
        SimI2cAbs_AttachPort(port);
        std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
        if (auto demod = SimI2cAbs_Demod(port)) demod->signals = signals[port];
    }
}

std::shared_ptr<SimI2cAbsDemod> SimI2cAbs_Demod(u8 port)
{
    if (port >= SIM_ABS_PORTS) {
        return nullptr;
    }
    return std::dynamic_pointer_cast<SimI2cAbsDemod>(SimI2c_Device(SimI2cAbs_Bus(port), SIM_ABS_DEMOD_ADDRESS));
}

u32 SimI2cAbs_SetSignal(u8 port, const SimAbsSignal_st &signal)
{
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    auto demod = SimI2cAbs_Demod(port);
    if (!demod) {
        return 1;
    }
    demod->signals.assign(1, signal);
    return 0;
}
