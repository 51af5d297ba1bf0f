// The sysfs and procfs files of the simulated card.
#include "sim/sysfs.h"

#include "core/log.h"
#include "core/platform.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

// The start time is atomic so that SimSysfs_Create may store it on one thread while
// SimSysfs_Refresh reads it on another, with no lock. It stays 0 until SimSysfs_Create has run, so
// a refresh before that would count from the steady clock's own epoch.
struct SysfsState_st {
    std::atomic<s64> startMs{0};
};

SysfsState_st &State()
{
    static SysfsState_st s_state;
    return s_state;
}

// The steady clock does not jump when the system time is set, so the uptime can't run backwards.
// Only differences between two readings mean anything.
s64 NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

u32 MakeFolder(const char *fixedPath)
{
    // A folder that already exists is no error here, so a second start over the same root passes.
    std::error_code ec;
    std::filesystem::create_directories(Path_Resolve(fixedPath), ec);
    if (ec) {
        LOG_AT("ERROR", "SYS", "folder %s not made: %s\n", Path_Resolve(fixedPath).c_str(), ec.message().c_str());
        return 1;
    }
    return 0;
}

// Written beside and renamed, so a reader never sees half a file.
u32 WriteFile(const char *fixedPath, std::string_view content)
{
    std::string path = Path_Resolve(fixedPath);
    std::error_code ec;
    // The error is not looked at: without the folder the stream below can't open, and that is
    // logged.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // The temporary file shares the target's folder, which keeps the rename within one directory.
    std::string temp = path + ".new";
    {
        // The inner block closes the stream, and so flushes its buffer, before the rename gives
        // the file its final name.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out) {
            LOG_AT("ERROR", "SYS", "file %s not written\n", path.c_str());
            return 1;
        }
    }
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        LOG_AT("ERROR", "SYS", "file %s not written: %s\n", path.c_str(), ec.message().c_str());
        return 1;
    }
    return 0;
}

u32 WriteProc(s64 elapsedMs)
{
    // A lightly loaded processor: a tenth busy, the rest idle, in 10 ms ticks.
    u64 ticks = static_cast<u64>(elapsedMs / 10) + 100;
    // Idle takes what the two divisions round off, so the three add up to ticks. At 0 ms there are
    // 100 ticks: 5, 5 and 90; at 60000 ms there are 6100: 305, 305 and 5490.
    u64 user = ticks / 20, system = ticks / 20, idle = ticks - user - system;
    char uptime[64];
    // The second figure is the idle time, nine tenths of the first, both cut to hundredths: 12345
    // ms gives "12.34 11.11".
    std::snprintf(uptime, sizeof uptime, "%lld.%02lld %lld.%02lld\n", static_cast<long long>(elapsedMs / 1000),
                  static_cast<long long>(elapsedMs % 1000 / 10), static_cast<long long>(elapsedMs * 9 / 10000),
                  static_cast<long long>(elapsedMs * 9 / 10 % 1000 / 10));
    char stat[256];
    std::snprintf(stat, sizeof stat,
                  "cpu  %llu 0 %llu %llu 0 0 0 0 0 0\ncpu0 %llu 0 %llu %llu 0 0 0 0 0 0\n"
                  "intr 0\nctxt 0\nbtime 0\nprocesses 1\nprocs_running 1\nprocs_blocked 0\n",
                  static_cast<unsigned long long>(user), static_cast<unsigned long long>(system),
                  static_cast<unsigned long long>(idle), static_cast<unsigned long long>(user),
                  static_cast<unsigned long long>(system), static_cast<unsigned long long>(idle));
    // The plain | runs both writes even when one fails; || would skip the second after a failure.
    return WriteFile(SIM_UPTIME_PATH, uptime) | WriteFile(SIM_STAT_PATH, stat);
}

}  // namespace

u32 SimSysfs_TemperatureRaw(s32 mdeg)
{
    // Rounded up, so that the card's truncating conversion gives back the
    // whole degrees of the profile.
    double raw = std::ceil((mdeg / 1000.0 + 273.15) * 4096.0 / 503.975 - 1e-9);
    // At 45000 mdeg the product is about 2585.73, so raw is 2586, which reads back as 45.03
    // degrees; 2585 would read back as 44.91 and truncate to 44. The 1e-9 keeps rounding noise
    // from lifting a whole result by one step. Absolute zero and below give 0, as converting a
    // negative double to unsigned is undefined.
    return raw <= 0 ? 0 : static_cast<u32>(raw);
}

u32 SimSysfs_SetTemperature(s32 mdeg)
{
    return WriteFile(SIM_TEMPERATURE_PATH, std::to_string(SimSysfs_TemperatureRaw(mdeg)) + "\n");
}

u32 SimSysfs_SetLinkUp(bool up)
{
    return WriteFile(SIM_OPERSTATE_PATH, up ? "up\n" : "down\n");
}

u32 SimSysfs_Refresh()
{
    return WriteProc(NowMs() - State().startMs.load());
}

u32 SimSysfs_WriteFile(const char *fixedPath, std::string_view content)
{
    return WriteFile(fixedPath, content);
}

u32 SimSysfs_Create(const SimProfile_st &profile)
{
    // Failures are gathered with |=, so one bad file does not stop the rest from being laid out.
    u32 rc = 0;
    for (const char *folder : {"/ombrix_data", "/ombrix_data/log", "/ombrix_app", "/ombrix_app/app", "/var/volatile",
                               "/var/sim", "/tmp", SIM_GPIO_FOLDER}) {
        rc |= MakeFolder(folder);
    }
    State().startMs.store(NowMs());
    rc |= SimSysfs_SetLinkUp(true);
    rc |= SimSysfs_SetTemperature(profile.temperatureMdeg);
    rc |= WriteProc(0);
    // The GPIO model watches these; the card's kernel makes them.
    rc |= WriteFile("/sys/class/gpio/export", "");
    rc |= WriteFile("/sys/class/gpio/unexport", "");
    if (profile.eepromPresent) {
        // The view carries the length, so zero bytes in the image are written like any others.
        rc |= WriteFile(SIM_EEPROM_PATH, std::string_view(reinterpret_cast<const char *>(profile.eeprom.data()),
                                                          profile.eeprom.size()));
    } else {
        // No EEPROM in the profile: no driver file, as on a board without one.
        std::error_code ec;
        // This clears a file left under the root by an earlier start; its absence is no error.
        std::filesystem::remove(Path_Resolve(SIM_EEPROM_PATH), ec);
    }
    // The card's own files are the profile's only until the card writes its own.
    for (u32 i = 0; i < profile.fileCount; ++i) {
        const SimFile_st &f = profile.files[i];
        std::error_code ec;
        const std::filesystem::path real(Path_Resolve(f.path));
        // A file found here is kept, so what the card saved survives a restart of the simulation.
        // When the check itself fails, exists returns false and the profile's content is written.
        if (std::filesystem::exists(real, ec)) continue;
        std::filesystem::create_directories(real.parent_path(), ec);
        rc |= WriteFile(f.path.c_str(), f.content);
    }
    return rc;
}
