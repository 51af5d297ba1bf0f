/*
 * Applies a JSON control file to the running simulated FPGA. A poll looks at the file at most once
 * per period and, when its write time or size differs from what was last read, hands the whole
 * text to the parser. The parser passes each section to a helper that sets feeds, input byte
 * registers, monitor statuses or I2C faults. A section or entry the file leaves out changes
 * nothing, and a bad feed, monitor or I2C entry is logged and skipped while the rest still takes
 * effect. One mutex-guarded state serves the poll, the reset and the counter.
 */
#include "sim/control.h"

#include "core/log.h"
#include "core/platform.h"
#include "sim/feeds.h"
#include "sim/i2c_sim.h"
#include "sim/sim_fpga.h"
#include "sim/sim_fpga_test_api.h"

#include <cjson/cJSON.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr u32 INPUT_BYTES_LOW = 858;
constexpr u32 INPUT_BYTES_HIGH = 859;
constexpr u32 PORTS = 8;

// lastLook means something only while looked is true, and lastWrite and lastSize only while seen
// is true. The applied count survives a reset.
struct ControlState_st {
    std::mutex lock;
    bool looked = false;
    Clock::time_point lastLook{};
    fs::file_time_type lastWrite{};
    std::uintmax_t lastSize = 0;
    bool seen = false;
    u32 applied = 0;
};

ControlState_st &State()
{
    static ControlState_st s;
    return s;
}

// A missing item, a non-number, a negative value or one past 32 bits returns false and leaves *out
// alone, so callers' defaults hold. Fractions are cut: 12.9 gives 12.
bool Number(const cJSON *item, u32 *out)
{
    if (!cJSON_IsNumber(item) || item->valuedouble < 0 || item->valuedouble > 4294967295.0) return false;
    *out = static_cast<u32>(item->valuedouble);
    return true;
}

void ApplyFeeds(const cJSON *feeds)
{
    for (const cJSON *f = feeds != nullptr ? feeds->child : nullptr; f != nullptr; f = f->next) {
        char *end = nullptr;
        // The key is the port number as text: "3" is port 3, "3x" fails on the leftover character,
        // and "-1" wraps to a huge value that the range check rejects.
        const unsigned long port = std::strtoul(f->string != nullptr ? f->string : "", &end, 10);
        if (end == nullptr || *end != '\0' || port >= PORTS) {
            LOG_AT("ERROR", "FPGA", "sim control: no port %s\n", f->string != nullptr ? f->string : "");
            continue;
        }
        const u16 stream = SimFeeds_StreamIdOfPort(static_cast<u32>(port));
        if (cJSON_IsNull(f)) {
            SimFeeds_Remove(stream);
            LOG_AT("INFO", "FPGA", "sim control: port %lu has no feed\n", port);
        } else {
            // A file alone keeps the rate the port's feed had.
            const cJSON *file = cJSON_IsObject(f) ? cJSON_GetObjectItemCaseSensitive(f, "file") : f;
            if (!cJSON_IsString(file)) {
                LOG_AT("ERROR", "FPGA", "sim control: port %lu needs a file\n", port);
                continue;
            }
            u32 bitrate = 0;
            if (!cJSON_IsObject(f) || !Number(cJSON_GetObjectItemCaseSensitive(f, "bitrate"), &bitrate)) {
                const auto old = SimFeeds_Get(stream);
                bitrate = old ? old->bitrate : 0;
            }
            // A relative path is taken from the resolved root directory, while an absolute one is
            // used as written.
            fs::path path(file->valuestring);
            if (path.is_relative()) path = fs::path(Path_Resolve("/")) / path;
            SimFeeds_LoadFile(stream, path.string(), bitrate);
        }
    }
}

void ApplyMonitor(const cJSON *list, SimFpgaTable_en table)
{
    for (const cJSON *e = list != nullptr ? list->child : nullptr; e != nullptr; e = e->next) {
        u32 address = 0, status = 0;
        if (!Number(cJSON_GetObjectItemCaseSensitive(e, "address"), &address) ||
            !Number(cJSON_GetObjectItemCaseSensitive(e, "status"), &status)) {
            LOG_AT("ERROR", "FPGA", "sim control: a monitor entry needs address and status\n");
            continue;
        }
        SimFpgaTable_SetMonitorStatus(table, address, status);
    }
}

// [{"bus": 1, "address": 96, "fault": "nack"}]: a chip stops answering at that
// address ("none" brings it back); with "behind_repeater": 12 it is the chip
// at that address behind the repeater of the chip at bus and address. Only whole faults: a running card's chips
// fail or answer, no count to keep.
void ApplyI2cFaults(const cJSON *faults)
{
    if (!cJSON_IsArray(faults)) return;
    const cJSON *e = nullptr;
    cJSON_ArrayForEach(e, faults)
    {
        u32 bus = 0;
        u32 address = 0;
        const cJSON *kind = cJSON_GetObjectItemCaseSensitive(e, "fault");
        if (!Number(cJSON_GetObjectItemCaseSensitive(e, "bus"), &bus) ||
            !Number(cJSON_GetObjectItemCaseSensitive(e, "address"), &address) || address > 0x7F ||
            !cJSON_IsString(kind)) {
            LOG_AT("ERROR", "FPGA", "sim control: an I2C fault needs bus, address and fault\n");
            continue;
        }
        const std::string name = kind->valuestring;
        if (name != "nack" && name != "none") {
            LOG_AT("ERROR", "FPGA", "sim control: no I2C fault %s\n", name.c_str());
            continue;
        }
        // From here the name is one of the two accepted words, so anything but "nack" means
        // "none", which clears the fault.
        const SimI2cFault_en fault = name == "nack" ? SIM_I2C_FAULT_NACK : SIM_I2C_FAULT_NONE;
        const cJSON *behind = cJSON_GetObjectItemCaseSensitive(e, "behind_repeater");
        if (behind == nullptr) {
            SimI2c_SetFault(bus, static_cast<u8>(address), fault);
            LOG_AT("INFO", "FPGA", "sim control: I2C bus %u address 0x%02x %s\n", bus, address, name.c_str());
            continue;
        }
        u32 target = 0;
        // The range is checked before the cast to u8; otherwise 300 would be cut to 44 and reach
        // another chip. A nonzero result from the setter is reported the same way as a bad number.
        if (!Number(behind, &target) || target > 0x7F ||
            SimI2c_SetRepeaterFault(bus, static_cast<u8>(address), static_cast<u8>(target), fault) != 0) {
            LOG_AT("ERROR", "FPGA", "sim control: no chip behind the repeater at I2C bus %u address 0x%02x\n", bus,
                   address);
            continue;
        }
        LOG_AT("INFO", "FPGA", "sim control: I2C bus %u address 0x%02x, behind its repeater 0x%02x %s\n", bus, address,
               target, name.c_str());
    }
}

void Apply(const std::string &text)
{
    // Owns the parsed tree and frees it on every return; the section pointers below only borrow
    // from it.
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_Parse(text.c_str()), cJSON_Delete);
    if (!root || !cJSON_IsObject(root.get())) {
        LOG_AT("ERROR", "FPGA", "sim control file is not a JSON object\n");
        return;
    }
    ApplyFeeds(cJSON_GetObjectItemCaseSensitive(root.get(), "feeds"));
    const cJSON *bytes = cJSON_GetObjectItemCaseSensitive(root.get(), "input_bytes");
    // The keys are the register numbers as text, so {"858": 1000} pokes register 858 and leaves
    // 859 as it was.
    for (u32 reg : {INPUT_BYTES_LOW, INPUT_BYTES_HIGH}) {
        u32 value = 0;
        if (bytes != nullptr && Number(cJSON_GetObjectItemCaseSensitive(bytes, std::to_string(reg).c_str()), &value))
            SimFpga_Poke(reg, value);
    }
    ApplyMonitor(cJSON_GetObjectItemCaseSensitive(root.get(), "ci_monitor"), SIM_TABLE_CI_MONITOR);
    ApplyMonitor(cJSON_GetObjectItemCaseSensitive(root.get(), "biss_monitor"), SIM_TABLE_BISS_MONITOR);
    ApplyI2cFaults(cJSON_GetObjectItemCaseSensitive(root.get(), "i2c_faults"));
}

}  // namespace

void SimControl_Poll()
{
    ControlState_st &s = State();
    std::unique_lock lk(s.lock, std::try_to_lock);
    if (!lk.owns_lock()) return;  // applying already (the feed setters look feeds up)
    const Clock::time_point now = Clock::now();
    // The looked flag lets the first poll through whatever the steady clock reads, since a zero
    // lastLook could lie less than a period back.
    if (s.looked && now - s.lastLook < std::chrono::milliseconds(SIM_CONTROL_PERIOD_MS)) return;
    s.looked = true;
    s.lastLook = now;
    const fs::path path(Path_Resolve(SIM_CONTROL_FILE));
    std::error_code ec;
    const auto write = fs::last_write_time(path, ec);
    if (ec) {
        // Forgetting the file here means that one which comes back is applied again, even with the
        // same time and size. Settings already applied stay in effect.
        s.seen = false;
        return;
    }
    const auto size = fs::file_size(path, ec);
    if (ec || (s.seen && write == s.lastWrite && size == s.lastSize)) return;
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Recorded before parsing, so a malformed file is reported once and not at every look. It
    // still raises the applied count.
    s.seen = true;
    s.lastWrite = write;
    s.lastSize = size;
    ++s.applied;
    LOG_AT("INFO", "FPGA", "sim control file applied\n");
    Apply(text);
}

// Makes the next poll look at once and apply the file again even if unchanged. It undoes no
// setting, and it waits for the lock, so it must not be called while the same thread is applying a
// file.
void SimControl_Reset()
{
    ControlState_st &s = State();
    std::lock_guard lk(s.lock);
    s.looked = false;
    s.seen = false;
}

u32 SimControl_AppliedCount()
{
    ControlState_st &s = State();
    std::lock_guard lk(s.lock);
    return s.applied;
}
