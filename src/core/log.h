#pragma once
// The one logging call of the system, its control block and outputs.
#include "core/types.h"

#include <cstdarg>

constexpr int LOG_TABLE_ROWS = 40;
constexpr int LOG_NAME_LEN = 16;
constexpr int LOG_TEXT_LEN = 256;

struct LogCtrlRow_st {
    u8 u8Enable;
    char name[LOG_NAME_LEN];
};

struct LogCtrlParams_st;
using LogOutputFn = void (*)(const char *level, const char *module, const char *text);
using LogClearFn = void (*)();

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
    void (*log_SaveSetting)();
    void (*log_ClearAllLogs)();
};

void Log_LogCrtlInit();
LogCtrlParams_st *Log_GetLogCtrlParams();

// Outside text must reach the log as an argument, never as the format.
void log_printf(const char *level, const char *module, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void log_string(const char *level, const char *module, const char *text);
void log_printfArray(const char *level, const char *module, const u8 *bytes, u16 length);
void assert_failed(const char *file, int line, const char *expr, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

void log_Init(const char *path);
void log_DeInit();
void log_InitCtrlTable();
void log_getdirpath(char *folder, const char *path);
u32 Log_RestoreParam();
int log_GetLevelIndex(const char *level);
void log_SetLevel(const char *name, u8 enable);
void log_SetModule(const char *name, u8 enable);
int log_IsLevelEnable(const char *name);
int log_IsModuleEnable(const char *name);
int log_IsOutputEnable(const char *name);
const char *Log_SyslogPriorityStr(int priority);
int log_LevelToSyslogPriority(const char *level);
void log_SaveSetting();
void log_ClearAllLogs();
int QXLog_GetLevelNumber();
int QXLog_GetOutputModeNumber();
int QXLog_GetModuleNumber();

// Log with the "[function:line] " prefix that every system line carries.
#define LOG_AT(level, module, fmt, ...) \
    log_printf(level, module, "[%s:%d] " fmt, __func__, __LINE__, ##__VA_ARGS__)
#define LOG_ERROR(module, fmt, ...) LOG_AT("ERROR", module, fmt, ##__VA_ARGS__)
#define LOG_WARN(module, fmt, ...) LOG_AT("WARNING", module, fmt, ##__VA_ARGS__)
#define LOG_INFO(module, fmt, ...) LOG_AT("INFO", module, fmt, ##__VA_ARGS__)
#define LOG_DEBUG(module, fmt, ...) LOG_AT("DEBUG", module, fmt, ##__VA_ARGS__)
