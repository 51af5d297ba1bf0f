// Carriers at the simulated card's inputs.
#include "sim/rf_world.h"

#include "core/log.h"
#include "core/platform.h"
#include "sim/profile.h"

#include <cjson/cJSON.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

struct RfState {
    std::mutex lock;
    std::array<std::vector<SimRfCarrier_st>, SIM_RF_PORTS> carriers;
    std::filesystem::file_time_type fileTime{};
    bool fileSeen = false;
    std::array<std::atomic<bool>, SIM_RF_PORTS> model{};
    std::array<std::atomic<bool>, SIM_RF_PORTS> locked{};
};

RfState &St()
{
    static RfState s;
    return s;
}

bool Number(const cJSON *o, const char *key, double lo, double hi, double *out)
{
    const cJSON *v = cJSON_GetObjectItemCaseSensitive(o, key);
    if (v == nullptr) {
        return true;
    }
    if (!cJSON_IsNumber(v) || v->valuedouble < lo || v->valuedouble > hi) {
        LOG_AT("ERROR", "SYS", "rf_inputs: \"%s\" is not a number from %g to %g\n", key, lo, hi);
        return false;
    }
    *out = v->valuedouble;
    return true;
}

void Text(const cJSON *o, const char *key, std::string *out)
{
    const cJSON *v = cJSON_GetObjectItemCaseSensitive(o, key);
    if (cJSON_IsString(v)) {
        *out = v->valuestring;
    }
}

// "isis": [stream ids 0-255]; absent is a single stream.
bool Streams(const cJSON *o, std::vector<u8> *out)
{
    const cJSON *list = cJSON_GetObjectItemCaseSensitive(o, "isis");
    if (list == nullptr) {
        return true;
    }
    const cJSON *v = nullptr;
    cJSON_ArrayForEach(v, list)
    {
        if (!cJSON_IsNumber(v) || v->valuedouble < 0 || v->valuedouble > 255) {
            LOG_AT("ERROR", "SYS", "rf_inputs: \"isis\" holds stream ids 0-255\n");
            return false;
        }
        out->push_back(static_cast<u8>(v->valuedouble));
    }
    return cJSON_IsArray(list);
}

// "hierarchy", "lp_code_rate", "profile" ("base", "lite"), "fef", "plps"
// [{"id", "type", "profile"}] and "layers" [{"modulation", "code_rate"}].
bool Terrestrial(const cJSON *o, SimRfCarrier_st *r)
{
    double hierarchy = 0;
    if (!Number(o, "hierarchy", 0, 3, &hierarchy)) {
        return false;
    }
    r->hierarchy = static_cast<u32>(hierarchy);
    Text(o, "lp_code_rate", &r->lpCodeRate);
    std::string profile = "base";
    Text(o, "profile", &profile);
    if (profile != "base" && profile != "lite") {
        LOG_AT("ERROR", "SYS", "rf_inputs: \"profile\" is \"base\" or \"lite\"\n");
        return false;
    }
    r->t2Profile = profile == "lite" ? 1 : 0;
    r->fef = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(o, "fef"));
    const cJSON *v = nullptr;
    const cJSON *plps = cJSON_GetObjectItemCaseSensitive(o, "plps");
    cJSON_ArrayForEach(v, plps)
    {
        double id = -1;
        double type = 1;
        std::string p = r->t2Profile == 1 ? "lite" : "base";
        if (!cJSON_IsObject(v) || !Number(v, "id", 0, 255, &id) || id < 0 || !Number(v, "type", 0, 2, &type)) {
            LOG_AT("ERROR", "SYS", "rf_inputs: a PLP needs an id 0-255 and a type 0-2\n");
            return false;
        }
        Text(v, "profile", &p);
        r->plps.push_back({static_cast<u8>(id), static_cast<u8>(type), static_cast<u8>(p == "lite" ? 1 : 0)});
    }
    const cJSON *layers = cJSON_GetObjectItemCaseSensitive(o, "layers");
    cJSON_ArrayForEach(v, layers)
    {
        SimRfLayer_st layer;
        Text(v, "modulation", &layer.modulation);
        Text(v, "code_rate", &layer.codeRate);
        if (r->layers.size() < 3) {
            r->layers.push_back(layer);
        }
    }
    return true;
}

// [{"port": p, "carriers": [{...}]}]; a bad entry is logged and skipped.
u32 Parse(const cJSON *list, std::array<std::vector<SimRfCarrier_st>, SIM_RF_PORTS> &out)
{
    if (!cJSON_IsArray(list)) {
        LOG_AT("ERROR", "SYS", "rf_inputs: not a list\n");
        return 1;
    }
    const cJSON *entry = nullptr;
    cJSON_ArrayForEach(entry, list)
    {
        double port = -1;
        const cJSON *carriers = cJSON_GetObjectItemCaseSensitive(entry, "carriers");
        if (!cJSON_IsObject(entry) || !Number(entry, "port", 0, SIM_RF_PORTS - 1, &port) || port < 0 ||
            !cJSON_IsArray(carriers)) {
            LOG_AT("ERROR", "SYS", "rf_inputs: an entry needs a port 0-7 and a list of carriers\n");
            continue;
        }
        const cJSON *c = nullptr;
        cJSON_ArrayForEach(c, carriers)
        {
            SimRfCarrier_st r{};
            r.bandwidthKHz = 6000;
            r.levelDbm = -40.0;
            r.snrDb = 30.0;
            double f = 0;
            double bw = r.bandwidthKHz;
            double sr = 0;
            double supply = 0;
            double delay = 0;
            const bool good = cJSON_IsObject(c) && Number(c, "frequency_khz", 1, 4.0e6, &f) && f > 0 &&
                              Number(c, "bandwidth_khz", 1, 100000, &bw) && Number(c, "symbol_rate", 0, 100000, &sr) &&
                              Number(c, "level_dbm", -127, 127, &r.levelDbm) && Number(c, "snr_db", -10, 60, &r.snrDb) &&
                              Number(c, "ber", 0, 1, &r.ber) && Number(c, "per", 0, 1, &r.per) &&
                              Number(c, "lnb_supply", 0, 2, &supply) && Number(c, "lock_delay", 0, 1000, &delay) &&
                              Streams(c, &r.isis) && Terrestrial(c, &r);
            if (!good || out[static_cast<u32>(port)].size() >= SIM_RF_CARRIERS) {
                LOG_AT("ERROR", "SYS", "rf_inputs: a carrier of port %d refused\n", static_cast<int>(port));
                continue;
            }
            r.frequencyKHz = static_cast<u32>(f);
            r.bandwidthKHz = static_cast<u32>(bw);
            r.symbolRate = static_cast<u32>(sr);
            Text(c, "standard", &r.standard);
            Text(c, "modulation", &r.modulation);
            Text(c, "code_rate", &r.codeRate);
            r.lnbSupply = static_cast<u32>(supply);
            r.lockDelay = static_cast<u32>(delay);
            const cJSON *tone = cJSON_GetObjectItemCaseSensitive(c, "tone");
            if (cJSON_IsBool(tone)) {
                r.tone = cJSON_IsTrue(tone) ? 1 : 0;
            }
            out[static_cast<u32>(port)].push_back(r);
        }
    }
    return 0;
}

// The file wins from its first appearance on; re-read when its time changes.
void CheckFile(RfState &s)
{
    std::error_code ec;
    const std::filesystem::path path(Path_Resolve(SIM_RF_FILE));
    const auto time = std::filesystem::last_write_time(path, ec);
    if (ec || (s.fileSeen && time == s.fileTime)) {
        return;
    }
    s.fileSeen = true;
    s.fileTime = time;
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    cJSON *root = cJSON_Parse(text.str().c_str());
    std::array<std::vector<SimRfCarrier_st>, SIM_RF_PORTS> next{};
    if (root == nullptr || Parse(root, next) != 0) {
        LOG_AT("ERROR", "SYS", "%s unreadable, carriers kept\n", SIM_RF_FILE);
    } else {
        s.carriers = next;
    }
    cJSON_Delete(root);
}

}  // namespace

void SimRf_Load()
{
    RfState &s = St();
    std::lock_guard hold(s.lock);
    s.carriers = {};
    s.fileSeen = false;
    const cJSON *root = SimProfile_Root();
    const cJSON *list = root != nullptr ? cJSON_GetObjectItemCaseSensitive(root, "rf_inputs") : nullptr;
    if (list != nullptr) {
        Parse(list, s.carriers);
    }
    // A file left by an earlier run is not this profile's world.
    std::error_code ec;
    s.fileTime = std::filesystem::last_write_time(Path_Resolve(SIM_RF_FILE), ec);
    s.fileSeen = !ec;
}

u32 SimRf_LoadText(const std::string &text)
{
    cJSON *root = cJSON_Parse(text.c_str());
    std::array<std::vector<SimRfCarrier_st>, SIM_RF_PORTS> next{};
    const u32 rc = root == nullptr || Parse(root, next) != 0 ? 1 : 0;
    cJSON_Delete(root);
    if (rc == 0) {
        std::lock_guard hold(St().lock);
        St().carriers = next;
    }
    return rc;
}

std::vector<SimRfCarrier_st> SimRf_Carriers(u32 port)
{
    RfState &s = St();
    std::lock_guard hold(s.lock);
    CheckFile(s);
    return port < SIM_RF_PORTS ? s.carriers[port] : std::vector<SimRfCarrier_st>{};
}

bool SimRf_Find(u32 port, u32 frequencyKHz, u32 toleranceKHz, const char *standard, SimRfCarrier_st *out)
{
    for (const SimRfCarrier_st &c : SimRf_Carriers(port)) {
        const u32 distance = c.frequencyKHz > frequencyKHz ? c.frequencyKHz - frequencyKHz : frequencyKHz - c.frequencyKHz;
        if (distance > toleranceKHz) {
            continue;
        }
        if (standard != nullptr && c.standard != standard) {
            continue;
        }
        if (out != nullptr) {
            *out = c;
        }
        return true;
    }
    return false;
}

u32 SimRf_AttenuatorDb()
{
    // Pins of bits 0 to 4; sysfs numbers them from 906.
    static constexpr std::array<u32, 5> kPins = {28, 37, 34, 20, 36};
    u32 db = 0;
    for (size_t bit = 0; bit < kPins.size(); ++bit) {
        char path[64];
        std::snprintf(path, sizeof path, "/sys/class/gpio/gpio%u/value", kPins[bit] + 906);
        std::ifstream in(Path_Resolve(path));
        char c = '1';
        if (in) {
            in.get(c);
        }
        if (c != '0') {
            db |= 1u << bit;
        }
    }
    return db;
}

double SimRf_AttenuatorGainDb()
{
    const SimProfile_st &p = SimProfile_Get();
    if (!p.eepromPresent || p.card.camCard != 0 || p.card.boardValue == 6) {
        return 0;
    }
    return 15.0 - SimRf_AttenuatorDb();
}

void SimRf_SetDemodModel(u32 port, bool present)
{
    if (port < SIM_RF_PORTS) {
        St().model[port] = present;
    }
}

void SimRf_SetDemodLocked(u32 port, bool locked)
{
    if (port < SIM_RF_PORTS) {
        St().locked[port] = locked;
    }
}

bool SimRf_FeedOn(u32 port)
{
    return port >= SIM_RF_PORTS || !St().model[port].load() || St().locked[port].load();
}

void SimRf_ResetModels()
{
    for (u32 p = 0; p < SIM_RF_PORTS; ++p) {
        St().model[p] = false;
        St().locked[p] = false;
    }
}
