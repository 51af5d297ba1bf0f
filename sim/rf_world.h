#pragma once
// The RF world of the simulated card: the carriers at each input port, from
// the profile's "rf_inputs" and, while the card runs, from
// "/var/sim/rf_inputs.json" under the root whenever that file changes (the
// same list). Tuner models look up the carrier at their tuned frequency;
// demodulator models lock only on a carrier of their standard. Models also
// publish here whether they are locked, which gates the port's feed.
#include "core/types.h"

#include <string>
#include <vector>

inline constexpr const char *SIM_RF_FILE = "/var/sim/rf_inputs.json";
constexpr u32 SIM_RF_PORTS = 8;
constexpr u32 SIM_RF_CARRIERS = 16;  // per port
constexpr double SIM_RF_NOISE_FLOOR_DBM = -100.0;

// A DVB-T2 PLP: its id, its type (0 common, 1 or 2 data) and the profile
// that carries it (0 base, 1 lite).
struct SimRfPlp_st {
    u8 id;
    u8 type;
    u8 profile;
};

// An ISDB-T layer (A, B, C in order).
struct SimRfLayer_st {
    std::string modulation;
    std::string codeRate;
};

struct SimRfCarrier_st {
    u32 frequencyKHz;
    u32 bandwidthKHz;
    std::string standard;    // "atsc", "dvbc", "dtmb", "j83b", "isdbt", "dvbt", "dvbt2", "dvbs", "dvbs2"
    std::string modulation;  // "8vsb", "qam64", ...
    std::string codeRate;
    u32 symbolRate;  // kS/s
    double levelDbm;
    double snrDb;
    double ber;
    double per;
    // Satellite carriers: the frequency is the one at the input (downlink
    // less the LNB oscillator, or the reverse).
    std::vector<u8> isis;  // two or more: a multi-stream carrier
    u32 lnbSupply = 0;     // the LNB supply it needs: 1 or 2; 0 any
    s32 tone = -1;         // the 22 kHz tone it needs: 0 off, 1 on, -1 either
    u32 lockDelay = 0;     // lock-flag reads before it locks
    // Terrestrial carriers.
    u32 hierarchy = 0;        // DVB-T: 0 none, 1-3 hierarchical (high and low priority streams)
    std::string lpCodeRate{};  // DVB-T low-priority stream
    u32 t2Profile = 0;        // DVB-T2: the profile of the main frames, 0 base, 1 lite
    bool fef = false;         // DVB-T2: future extension frames carry the other profile
    std::vector<SimRfPlp_st> plps{};      // DVB-T2; empty: one data PLP 0
    std::vector<SimRfLayer_st> layers{};  // ISDB-T; empty: layer A as the carrier
};

// Reads the profile's section again (and forgets the file's time stamp).
void SimRf_Load();
// Replaces the carriers from a JSON list text; 0, or 1 when it is refused.
u32 SimRf_LoadText(const std::string &text);
// The carriers of a port (the file is checked for a change first).
std::vector<SimRfCarrier_st> SimRf_Carriers(u32 port);
// The carrier whose band holds the frequency (within tolerance of its
// centre); of the standard when one is named. false when there is none.
bool SimRf_Find(u32 port, u32 frequencyKHz, u32 toleranceKHz, const char *standard, SimRfCarrier_st *out);

// The board in front of the satellite tuners: on the revision with the RF
// attenuator (the one with the identity EEPROM; never the CAM and ABS-S
// cards) 15 dB of gain less the attenuation the five attenuator lines
// (pins 28, 37, 34, 20, 36, bit 0 first) set, which is what the card adds
// back (attenuation - 15) to the level it measures; 0 without it. Read from
// the lines' value files, so a model may ask while it holds the bus lock.
double SimRf_AttenuatorGainDb();
// The attenuation the five lines set now, 0-31 dB (a line never exported
// floats high).
u32 SimRf_AttenuatorDb();

// A port whose demodulator has a model plays its feed only while locked.
void SimRf_SetDemodModel(u32 port, bool present);
void SimRf_SetDemodLocked(u32 port, bool locked);
// false when the port has a demodulator model that is not locked.
bool SimRf_FeedOn(u32 port);
void SimRf_ResetModels();
