// System commands of the web, the tuner reboot shared with the tuner monitor
// and the SNMP agent, and the MIB export and data erase done in-process.
#include "web/web_system.h"

#include "board/cardtype.h"
#include "board/resource.h"
#include "core/cmd.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/timer.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "drivers/avl62x1/avl62x1_ops.h"
#include "gather/jsoncopy.h"
#include "gather/paramarchive.h"
#include "tuner/adapter_abs.h"
#include "tuner/adapter_s2.h"
#include "tuner/tuner.h"
#include "web/web.h"
#include "web/web_common.h"
#include "web/web_dispatch.h"
#include "web/web_log.h"

#include <cJSON.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace fs = std::filesystem;

namespace {

constexpr u32 WEB_ERR_FAILURE = 1;
constexpr u32 WEB_ERR_COMPRESS = 779;
constexpr u32 WEB_ERR_MKDIR = 780;
constexpr u32 DEFAULT_DELAY_S = 2;
constexpr u32 REBOOT_DELAY_S = 120;
constexpr u32 ERASE_SETTLE_US = 1000000;

// A JSON number as an unsigned 32-bit integer: fraction dropped, negative 0,
// above the range the largest value. False when missing or not a number.
bool U32Of(const cJSON *root, const char *key, double *raw, u32 *value)
{
    const cJSON *item = cJSON_GetObjectItem(root, key);
    if (!cJSON_IsNumber(item)) return false;
    *raw = item->valuedouble;
    s64 whole = 0;
    if (!web_GetInteger(root, key, &whole)) whole = *raw > 0 ? INT64_MAX : 0;  // beyond 64 bits
    *value = whole <= 0 ? 0 : whole >= 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<u32>(whole);
    return true;
}

u32 ReplyData(std::string *response, const char *key, double value)
{
    cJSON *reply = cJSON_CreateObject();
    cJSON_AddNumberToObject(reply, "code", 0);
    cJSON_AddNullToObject(reply, "description");
    cJSON *data = cJSON_AddObjectToObject(reply, "data");
    if (key != nullptr) cJSON_AddNumberToObject(data, key, value);
    web_WriteJsonResponse(reply, response);
    return 0;
}

// The request parsed and its token checked, then dropped: for the commands
// that take no keys.
u32 CheckedRequest(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    cJSON_Delete(root);
    return 0;
}

std::string SelfName()
{
    u8 descriptor[RESOURCE_NAME_LEN] = {};
    web_GetSelfBoardDescriptor(descriptor);
    char raw[RESOURCE_NAME_LEN + 1] = {};
    std::memcpy(raw, descriptor, RESOURCE_NAME_LEN);
    char name[RESOURCE_NAME_LEN + 1] = {};
    Web_CharacterReplace(raw, name, '/', '-');
    return name;
}

bool MakeFolder(const char *fixed)
{
    const std::string folder = Path_Resolve(fixed);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (fs::is_directory(folder, ec)) return true;
    LOG_AT("ERROR", "WEB", "Create dir %s fail!\n", fixed);
    return false;
}

}  // namespace

u32 web_Default()
{
    PARAM_Default();
    DATA_Save();
    return 0;
}

u32 web_Reboot() { return Board_RebootSubBoard() != 0 ? WEB_ERR_FAILURE : 0; }

u32 web_REG_Read_fortest(u32 reg, u32 *value) { return FPGA_REG_Read(reg, value); }

u32 web_REG_Write_fortest(u32 reg, u32 value) { return FPGA_REG_Write(reg, value); }

u32 Web_ExportMIBs(char *out)
{
    const u8 n = static_cast<u8>(Web_GetWebSlot(Web_GetTQVType(), static_cast<u8>(FPGA_GetSlotID())) + 1);
    if (out == nullptr) {
        LOG_AT("ERROR", "WEB", "Param is NULL!\n");
        return 4;
    }
    const std::string name = SelfName();
    std::snprintf(out, WEB_EXPORT_PATH_LEN, "download/%s_MIB.tar.gz", name.c_str());
    const std::string link = Path_Resolve(std::string(WEB_ROOT_DIR) + out);
    if (!MakeFolder(WEB_DOWNLOAD_DIR) || !MakeFolder(WEB_MIB_WORK_DIR)) {
        out[0] = '\0';
        return WEB_ERR_MKDIR;
    }

    char file[64];
    std::snprintf(file, sizeof file, "JN_MIB%u.txt", static_cast<unsigned>(n));
    const std::string source = Path_Resolve(std::string(WEB_MIB_SOURCE_DIR) + file);
    const std::string work = Path_Resolve(WEB_MIB_WORK_DIR);
    const std::string copy = work + file;
    const std::string renamed = work + name + "_MIB" + std::to_string(n) + ".txt";
    std::error_code ec;
    LOG_AT("INFO", "WEB", "Command : copy %s%s to %s\n", WEB_MIB_SOURCE_DIR, file, WEB_MIB_WORK_DIR);
    // A link left in the work folder is replaced, never written through.
    fs::remove(copy, ec);
    if (!fs::copy_file(source, copy, fs::copy_options::overwrite_existing, ec)) {
        LOG_AT("ERROR", "WEB", "copy %s fail!\n", file);
    } else {
        LOG_AT("INFO", "WEB", "Command : rename %s to %s_MIB%u.txt\n", file, name.c_str(), static_cast<unsigned>(n));
        fs::rename(copy, renamed, ec);
        if (ec) LOG_AT("ERROR", "WEB", "rename %s fail!\n", file);
    }

    // The archive holds the folder "MIB" with every file in it, earlier exports too.
    const std::string archive = Path_Resolve(WEB_MIB_ARCHIVE);
    LOG_AT("INFO", "WEB", "Command : pack %s into %s\n", WEB_MIB_WORK_DIR, WEB_MIB_ARCHIVE);
    const bool packed = Web_PackFolder(work.substr(0, work.size() - 1), archive);
    LOG_AT("INFO", "WEB", "Command : link %s to %s\n", WEB_MIB_ARCHIVE, out);
    fs::remove(link, ec);
    fs::create_symlink(archive, link, ec);
    if (!packed || !fs::exists(archive, ec)) {
        LOG_AT("ERROR", "WEB", "tar %s fail!\n", WEB_MIB_ARCHIVE);
        out[0] = '\0';
        return WEB_ERR_COMPRESS;
    }
    return 0;
}

void Web_EraseData()
{
    std::error_code ec;
    if (!fs::exists(Path_Resolve(WEB_ERASE_SCRIPT), ec)) {
        LOG_AT("ERROR", "WEB", "file [%s] is not exist\n", WEB_ERASE_SCRIPT);
        return;
    }
    LOG_AT("INFO", "WEB", "Erase the partition of data by web\n");
    const std::string flag = Path_Resolve(WEB_ERASE_FLAG);
    fs::create_directories(fs::path(flag).parent_path(), ec);
    { std::ofstream touch(flag, std::ios::app); }
    if (!fs::exists(flag, ec)) LOG_AT("ERROR", "WEB", "Create file %s fail!\n", WEB_ERASE_FLAG);
    (void)Cmd_Run({"sync"});
    Timer_usleep(ERASE_SETTLE_US);
}

u32 web_processBeat(std::string *response)
{
    if (response == nullptr) return WEB_ERR_SERVER_PARAM;
    return ReplyData(response, nullptr, 0);
}

u32 web_processReadReg(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    double raw = 0;
    u32 reg = 0;
    const bool ok = U32Of(root, "address", &raw, &reg);
    cJSON_Delete(root);
    if (!ok) return WEB_ERR_PARAM;
    LOG_AT("DEBUG", "WEB", "Address = %f\n", raw);
    // Beyond the window the cell would lie outside the mapped 1 MiB; a
    // negative address names no register (it is not register 0).
    if (raw < 0 || reg >= FPGA_REG_COUNT) return WEB_ERR_PARAM;
    u32 value = 0;
    web_REG_Read_fortest(reg, &value);
    return ReplyData(response, "value", value);
}

u32 web_processWriteReg(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    double rawReg = 0;
    double rawValue = 0;
    u32 reg = 0;
    u32 value = 0;
    const bool ok = U32Of(root, "address", &rawReg, &reg) && U32Of(root, "value", &rawValue, &value);
    cJSON_Delete(root);
    if (!ok) return WEB_ERR_PARAM;
    LOG_AT("DEBUG", "WEB", "valuedouble = %f,u32Value = %u\n", rawValue, value);
    if (rawReg < 0 || reg >= FPGA_REG_COUNT) return WEB_ERR_PARAM;
    web_REG_Write_fortest(reg, value);
    return web_processSuccess(response);
}

u32 web_processDefault(std::string *response)
{
    if (const u32 rc = CheckedRequest(response); rc != 0) return rc;
    LOG_AT("INFO", "WEB", "WEB: System Operation > click Factory Settings button!(web_Default)\n");
    web_TSPAutoScanMutexLock();
    web_Default();
    web_TSPAutoScanMutexUnlock();
    return ReplyData(response, "defaultDelay", DEFAULT_DELAY_S);
}

u32 web_processReboot(std::string *response)
{
    if (const u32 rc = CheckedRequest(response); rc != 0) return rc;
    LOG_AT("INFO", "WEB", "WEB: System Operation > click Reboot button!(web_Reboot)\n");
    const u32 rc = web_Reboot();
    if (rc != 0) {
        LOG_AT("DEBUG", "WEB", "Web_Reboot return 0x%x!\n", rc);
        return WEB_ERR_FAILURE;
    }
    return ReplyData(response, "delay", REBOOT_DELAY_S);
}

u32 web_processRebootTuner(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    s64 port = 0;
    s64 channel = 0;
    if (web_GetInteger(root, "port", &port)) LOG_AT("INFO", "WEB", "port = %d.\n", static_cast<int>(port));
    if (web_GetInteger(root, "channel", &channel)) LOG_AT("INFO", "WEB", "channel = %d.\n", static_cast<int>(channel));
    cJSON_Delete(root);
    LOG_AT("INFO", "WEB", "WEB: System Operation > click Reboot Tuner button!(web_RebootTuner)\n");
    u32 rc = WEB_ERR_FAILURE;
    // A port or channel out of range must not wrap into another tuner.
    if (port >= 0 && channel >= 0 && port <= 0xFFFF && channel <= 0xFFFF) {
        const u32 real = _web_GetInRealChannel(static_cast<u32>(port), static_cast<u32>(channel));
        if (real <= 0xFF) rc = web_RebootTuner(static_cast<u8>(real));
    }
    if (rc != 0) {
        LOG_AT("DEBUG", "WEB", "Web_RebootTuner return 0x%x!\n", rc);
        return WEB_ERR_FAILURE;
    }
    return ReplyData(response, "delay", REBOOT_DELAY_S);
}

u32 web_processGetSystemParam(std::string *response)
{
    if (const u32 rc = CheckedRequest(response); rc != 0) return rc;
    return ReplyData(response, "unicastip", 0);
}

u32 web_processSetSystemParam(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    s64 unicast = 0;
    if (web_GetInteger(root, "unicastip", &unicast))
        LOG_AT("DEBUG", "WEB", "unicastip = %x\n", static_cast<u32>(unicast));
    cJSON_Delete(root);
    LOG_AT("INFO", "WEB", "WEB: System Operation > Source IP Address > OK!()\n");
    return web_processSuccess(response);
}

u32 web_saveExportMibs(std::string *response)
{
    if (const u32 rc = CheckedRequest(response); rc != 0) return rc;
    LOG_AT("INFO", "WEB", "WEB: System Settings > System > click Mibs Export button!(Mibs_Download)\n");
    char path[WEB_EXPORT_PATH_LEN] = {};
    const u32 rc = Web_ExportMIBs(path);
    if (rc != 0) {
        LOG_AT("DEBUG", "WEB", "Web_ExportMibs return 0x%x!\n", rc);
        return rc;
    }
    cJSON *reply = cJSON_CreateObject();
    cJSON_AddNumberToObject(reply, "code", 0);
    cJSON_AddNullToObject(reply, "description");
    cJSON_AddStringToObject(cJSON_AddObjectToObject(reply, "data"), "uri", path);
    web_WriteJsonResponse(reply, response);
    return 0;
}
