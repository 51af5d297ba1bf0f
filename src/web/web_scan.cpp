// Scan state and scan settings commands, and the FPGA monitor marker.
#include "web/web_input.h"

#include "core/log.h"
#include "core/platform.h"
#include "devices/fpga.h"
#include "scan/clearts.h"
#include "scan/scanreq.h"
#include "web/web_dispatch.h"
#include "web/web_tuner.h"

#include <cJSON.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace {

u32 ReplyNumber(std::string *response, const char *key, u32 value)
{
    cJSON *reply = cJSON_CreateObject();
    if (reply == nullptr) return WEB_ERR_SERVER_PARAM;
    cJSON_AddNumberToObject(reply, "code", 0);
    cJSON_AddNullToObject(reply, "description");
    cJSON_AddNumberToObject(cJSON_AddObjectToObject(reply, "data"), key, value);
    web_WriteJsonResponse(reply, response);
    return 0;
}

u32 TokenOnly(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    cJSON_Delete(root);
    return 0;
}

// A required key of any JSON type, read through the integer view (false as 0).
u32 RequiredValue(std::string *response, const char *key, u32 *value)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    const cJSON *item = cJSON_GetObjectItem(root, key);
    if (item == nullptr) {
        cJSON_Delete(root);
        return WEB_ERR_PARAM;
    }
    s64 v = 0;
    if (!web_GetInteger(root, key, &v)) v = cJSON_IsTrue(item) ? 1 : 0;
    *value = static_cast<u32>(v);
    cJSON_Delete(root);
    return 0;
}

}  // namespace

u32 Web_getOneChanScanStatus(u32 channel)
{
    // A channel beyond 8 bits must not wrap into a valid one.
    return TSP_GetOneSlotCurrentScanProcess(static_cast<u8>(channel <= 0xFF ? channel : 0xFF));
}

// The first channel in a scan or with changed parameters decides; the
// scanners' own walk reports only the first of the two.
u32 Web_getAllChanScanStaus()
{
    const u32 ports = FPGA_GetPortNumber();
    for (u32 ch = 0; ch < ports && ch < SCAN_CHANNELS; ++ch) {
        const u32 state = TSP_GetOneSlotCurrentScanProcess(static_cast<u8>(ch));
        if (state == 1 || state == 2) return state;
    }
    return 0;
}

u32 Web_SetChannelReScanTS(u32 channel)
{
    if (channel < FPGA_GetPortNumber()) TSP_SetClearTSFlag(static_cast<u8>(channel), 1);
    return 0;
}

u32 Web_SetScanTime(u32 ms)
{
    LOG_AT("INFO", "WEB", "Set scan time, value: %u\n", ms);
    return TSP_SetScanTime(ms);
}

u32 Web_SetSiTableScanTime(u32 ms)
{
    LOG_AT("INFO", "WEB", "Set si table scan time, value: %u\n", ms);
    return TSP_SetSiTableScanTime(ms);
}

u32 Web_SetSearchType(u32 type)
{
    LOG_AT("INFO", "WEB", "Set Search Type, value: %u\n", type);
    return TSP_SetSearchType(type);
}

u32 Web_SetAutoScanFlag(u32 flag)
{
    const u8 v = static_cast<u8>(flag);
    LOG_AT("INFO", "WEB", "Set AutoScan flag, value: %d\n", v);
    return TSP_SetAutoScanFlag(v);
}

u32 Web_SetScanStandard(u32 standard)
{
    const u8 v = static_cast<u8>(standard);
    LOG_AT("INFO", "WEB", "Set ScanStandard, value: %d\n", v);
    return TSP_SetScanStandard(v);
}

u32 Web_GetScanTime() { return TSP_GetScanTime(); }
u32 Web_GetSiTableScanTime() { return TSP_GetSiTableScanTime(); }
u32 Web_GetSearchType() { return TSP_GetSearchType(); }
u32 Web_GetAutoScanFlag() { return TSP_GetAutoScanFlag(); }
u32 Web_GetScanStandard() { return TSP_GetScanStandard(); }

int Web_GetFPGAMonitorFlag(u8 *flag)
{
    std::error_code ec;
    const bool exists = std::filesystem::exists(Path_Resolve(WEB_FPGA_DEBUG_FILE), ec);
    if (flag != nullptr) *flag = exists ? 1 : 0;
    return exists ? 0 : -1;
}

void Web_SetFPGAMonitorFlag(u32 flag)
{
    const std::string path = Path_Resolve(WEB_FPGA_DEBUG_FILE);
    if (static_cast<u8>(flag) != 0) {
        // A link planted at the marker's place is not followed.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0777);
        if (fd < 0) {
            LOG_AT("ERROR", "FPGA", "creat file [%s] failed!\n\n", WEB_FPGA_DEBUG_FILE);
            return;
        }
        ::close(fd);
        LOG_AT("INFO", "FPGA", "creat file [%s] success!\n\n", WEB_FPGA_DEBUG_FILE);
        return;
    }
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return;
    if (!std::filesystem::remove(path, ec) || ec)
        LOG_AT("ERROR", "FPGA", "Delete file [%s] failed!\n\n", WEB_FPGA_DEBUG_FILE);
}

u32 web_processGetOneChnScanStatus(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    s64 port = 0, channel = 0;
    const bool ok = web_GetInteger(root, "port", &port) && web_GetInteger(root, "channel", &channel);
    cJSON_Delete(root);
    if (!ok) return WEB_ERR_PARAM;
    const u64 real = static_cast<u64>(port) * _web_GetInChannelNumByPort() + static_cast<u64>(channel);
    return ReplyNumber(response, "status", Web_getOneChanScanStatus(real <= 0xFF ? static_cast<u32>(real) : 0xFF));
}

u32 web_processGetAllChnScanStatus(std::string *response)
{
    if (const u32 rc = TokenOnly(response); rc != 0) return rc;
    return ReplyNumber(response, "status", Web_getAllChanScanStaus());
}

u32 web_processSetAutoScanFlag(std::string *response)
{
    u32 value = 0;
    if (const u32 rc = RequiredValue(response, "autoScanEnable", &value); rc != 0) return rc;
    Web_SetAutoScanFlag(value);
    LOG_AT("INFO", "WEB", "WEB: SetScanFlag > Flag > Apply!\n");
    return web_processSuccess(response);
}

u32 web_processGetAutoScanFlag(std::string *response)
{
    if (const u32 rc = TokenOnly(response); rc != 0) return rc;
    return ReplyNumber(response, "autoScanEnable", Web_GetAutoScanFlag());
}

u32 web_processSetScanStandard(std::string *response)
{
    u32 value = 0;
    if (const u32 rc = RequiredValue(response, "ScanStandard", &value); rc != 0) return rc;
    Web_SetScanStandard(value);
    LOG_AT("INFO", "WEB", "WEB: SetScanStandard > Flag > Apply!\n");
    return web_processSuccess(response);
}

u32 web_processGetScanStandard(std::string *response)
{
    if (const u32 rc = TokenOnly(response); rc != 0) return rc;
    return ReplyNumber(response, "ScanStandard", Web_GetScanStandard());
}
