#pragma once
// The sysfs and procfs files of the simulated card: plain files under the
// root folder, laid out at start so that the card's own file code runs as it
// does on the card.
#include "core/types.h"

#include "sim/profile.h"

#include <string_view>

// Fixed paths of the files laid out (resolve them with Path_Resolve).
inline constexpr const char *SIM_OPERSTATE_PATH = "/sys/class/net/eth0/operstate";
inline constexpr const char *SIM_TEMPERATURE_PATH = "/sys/bus/iio/devices/iio:device0/in_temp0_raw";
inline constexpr const char *SIM_EEPROM_PATH = "/sys/devices/soc0/amba/e0005000.i2c/i2c-1/1-0050/eeprom";
inline constexpr const char *SIM_UPTIME_PATH = "/proc/uptime";
inline constexpr const char *SIM_STAT_PATH = "/proc/stat";
inline constexpr const char *SIM_GPIO_FOLDER = "/sys/class/gpio";

// Writes a file of the simulated card whole (beside it, then renamed), so a
// reader never sees half of it; 0, or 1 (logged).
u32 SimSysfs_WriteFile(const char *fixedPath, std::string_view content);
// Creates the card's folders and writes every file from the profile; 0, or 1
// when a file or folder could not be made (each logged).
u32 SimSysfs_Create(const SimProfile_st &profile);
// Link state of eth0 as the operstate file shows it.
u32 SimSysfs_SetLinkUp(bool up);
// Writes the raw processor sensor value for a temperature in millidegrees.
u32 SimSysfs_SetTemperature(s32 mdeg);
// The raw sensor value of a temperature (raw * 503.975 / 4096 - 273.15 = degrees,
// truncated, gives the whole degrees back).
u32 SimSysfs_TemperatureRaw(s32 mdeg);
// Rewrites "/proc/uptime" and "/proc/stat" for the time since SimSysfs_Create,
// so the run time and the processor load move on.
u32 SimSysfs_Refresh();
