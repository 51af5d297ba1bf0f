#pragma once
// The log page's commands: the live log ring, the level and module
// switches, clearing every log and the log folder packed for download.
#include "core/types.h"

#include <string>

constexpr u32 WEB_EXPORT_PATH_LEN = 512;
constexpr const char *WEB_ROOT_DIR = "/ombrix_app/web/";
constexpr const char *WEB_DOWNLOAD_DIR = "/ombrix_app/web/download/";
constexpr const char *WEB_LOG_FILE = "/ombrix_data/log/receiver.log";

int Web_IsLogLevelEnable(const char *level);
int Web_IsLogModuleEnable(const char *module);
void Web_SetLogLevel(const char *level, u8 enable);
void Web_SetLogModule(const char *module, u8 enable);
// 0 when the settings file now holds the switches (or there is no saver).
u32 Web_StoreLogParams();
u32 Web_ClearLog();
// 0 and the download path ("download/<board>_log.tar.bz2") in out (512 bytes).
u32 Web_ExportLogs(char *out);
// A gzip tar of the folder's regular files (links skipped), members
// "<folder name>/<file>"; written beside and renamed, so that a download
// never sees half an archive. Resolved paths.
bool Web_PackFolder(const std::string &folder, const std::string &archivePath);

u32 web_GetLogCmd(std::string *response);
u32 web_GetModulesCmd(std::string *response);
u32 web_SetModulesAndLevelCmd(std::string *response);
u32 web_ClearLogsCmd(std::string *response);
u32 web_ExportLogsCmd(std::string *response);
u32 web_SaveLogCmd(std::string *response);
