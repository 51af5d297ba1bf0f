#pragma once
// The one logging call of the system, its control block and outputs.
//
// Lines pass the level and module filters, get the maker's word replaced and
// trailing white space, "." and "!" stripped, and go to the enabled outputs in
// the order console, system log, device log ("/ombrix_data/log/device.log",
// repeats merged), custom (the web log ring, installed at web start).
#include "core/types.h"

#include <cstdarg>

struct cJSON;

constexpr int LOG_TABLE_ROWS = 40;
constexpr int LOG_NAME_LEN = 16;
constexpr int LOG_TEXT_LEN = 256;
constexpr int LOG_PATH_LEN = 512;

// Row ranges of the control table.
constexpr int LOG_LEVEL_ROW = 0;   // 4 levels
constexpr int LOG_OUTPUT_ROW = 4;  // 4 outputs
constexpr int LOG_MODULE_ROW = 8;  // up to 32 module tags

constexpr u32 LOG_DEVICE_LOG_MAX = 2097152;  // rotation size of "device.log"

struct LogCtrlRow_st {
    u8 u8Enable;
    char name[LOG_NAME_LEN];
};

// One row of the constant default tables.
struct LogNameDefault_st {
    const char *name;
    u8 u8Default;
};
extern const LogNameDefault_st log_LevelName[4];
extern const LogNameDefault_st log_OutputModeName[4];
extern const LogNameDefault_st log_ModuleName[19];

using LogOutputFn = void (*)(const char *level, const char *module, const char *text);
using LogClearFn = void (*)();

// The process's one log control block. The enables are single bytes read
// without a lock; the web may change them (and install the custom output and
// custom clear) at any time.
struct LogCtrlParams_st {
    LogCtrlRow_st rows[LOG_TABLE_ROWS];
    void (*log_Init)(const char *path);
    void (*log_DeInit)();
    void (*log_InitCtrlTable)();
    LogOutputFn log_ConsoleOutput;
    LogClearFn log_ConsoleClear;
    LogOutputFn log_SyslogOutput;
    LogClearFn log_SyslogClear;
    LogOutputFn log_UniqlogOutput;
    LogClearFn log_UniqlogClear;
    LogOutputFn log_CustomOutput;
    LogClearFn log_CustomClear;
    int (*log_GetLevelIndex)(const char *level);
    void (*log_SetModule)(const char *name, u8 enable);
    void (*log_SetLevel)(const char *name, u8 enable);
    int (*log_IsLevelEnable)(const char *name);
    int (*log_IsModuleEnable)(const char *name);
    int (*log_IsOutputEnable)(const char *name);
    bool (*log_SaveSetting)();
    void (*log_ClearAllLogs)();
};

// Puts the operations into the block; main calls it first.
void Log_LogCrtlInit();
LogCtrlParams_st *Log_GetLogCtrlParams();

// Outside text must reach the log as an argument, never as the format.
void log_printf(const char *level, const char *module, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void log_string(const char *level, const char *module, const char *text);
// Upper-case hex, 80 bytes to a line.
void log_printfArray(const char *level, const char *module, const u8 *bytes, u16 length);
// Banner on the standard error stream; returns, does not stop the process.
void assert_failed(const char *file, int line, const char *expr, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

// path: the fixed path of the system-log file ("/ombrix_data/log/receiver.log"),
// resolved under the root folder here.
void log_Init(const char *path);
void log_DeInit();
void log_InitCtrlTable();
// folder: LOG_PATH_LEN bytes; the part of path before its last "/".
void log_getdirpath(char *folder, const char *path);
// 0 when "/ombrix_data/logSetting.json" was read and applied, 1 otherwise.
u32 Log_RestoreParam();
void Log_RecoveryLogSettingParams(const cJSON *root);
int log_GetLevelIndex(const char *level);
void log_SetLevel(const char *name, u8 enable);
void log_SetModule(const char *name, u8 enable);
int log_IsLevelEnable(const char *name);
int log_IsModuleEnable(const char *name);
int log_IsOutputEnable(const char *name);
const char *Log_SyslogPriorityStr(int priority);
int log_LevelToSyslogPriority(const char *level);
// True when the settings file now holds the block.
bool log_SaveSetting();
void log_ClearAllLogs();
int QXLog_GetLevelNumber();
int QXLog_GetOutputModeNumber();
int QXLog_GetModuleNumber();

// The outputs and clears that the block holds by default.
void log_ConsoleOutput(const char *level, const char *module, const char *text);
void log_ConsoleClear();
void log_SyslogOutput(const char *level, const char *module, const char *text);
void log_SyslogClear();
void log_UniqlogOutput(const char *level, const char *module, const char *text);
void log_UniqlogClear();
void log_CustomOutput(const char *level, const char *module, const char *text);
void log_CustomClear();
// Appends (or merges) one entry "[tid][level][module]text" into the device log.
void log_WriteDeviceLog(const char *entry);

// Log with the "[function:line] " prefix that every system line carries.
#define LOG_AT(level, module, fmt, ...) \
    log_printf(level, module, "[%s:%d] " fmt, __func__, __LINE__, ##__VA_ARGS__)
#define LOG_ERROR(module, fmt, ...) LOG_AT("ERROR", module, fmt, ##__VA_ARGS__)
#define LOG_WARN(module, fmt, ...) LOG_AT("WARNING", module, fmt, ##__VA_ARGS__)
#define LOG_INFO(module, fmt, ...) LOG_AT("INFO", module, fmt, ##__VA_ARGS__)
#define LOG_DEBUG(module, fmt, ...) LOG_AT("DEBUG", module, fmt, ##__VA_ARGS__)
