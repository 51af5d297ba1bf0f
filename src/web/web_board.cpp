// Board identity and upgrade commands of the web.
#include "web/web_board.h"

#include "core/log.h"
#include "core/platform.h"
#include "devices/eeprom.h"
#include "peer/upgrade.h"
#include "web/web_dispatch.h"
#include "web/web_server.h"

#include <cJSON.h>

#include <cstring>
#include <mutex>
#include <string_view>

namespace {

constexpr u32 WEB_ERR_EEPROM_READ = 3;
constexpr u32 WEB_ERR_TOO_LONG = 781;
constexpr u32 UPGRADE_DELAY_S = 5;

// A field holds up to 20 bytes, without a terminator when full.
void AddText(cJSON *data, const char *key, const char (&field)[EEPROM_TEXT_LEN])
{
    char text[EEPROM_TEXT_LEN + 1] = {};
    std::memcpy(text, field, EEPROM_TEXT_LEN);
    cJSON_AddStringToObject(data, key, text);
}

// An optional text key: 0 taken or absent or of another type, 781 too long.
u32 TakeText(const cJSON *root, const char *key, char (&field)[EEPROM_TEXT_LEN])
{
    const cJSON *item = cJSON_GetObjectItem(root, key);
    if (!cJSON_IsString(item)) return 0;
    const size_t length = std::strlen(item->valuestring);
    if (length > EEPROM_TEXT_LEN) return WEB_ERR_TOO_LONG;
    LOG_AT("INFO", "WEB", "%s = %s.\n", key, item->valuestring);
    std::memset(field, 0, EEPROM_TEXT_LEN);
    std::memcpy(field, item->valuestring, length);
    return 0;
}

u32 TakeAssembly(const cJSON *root, u16 *assembly)
{
    const cJSON *item = cJSON_GetObjectItem(root, "Assembly");
    if (!cJSON_IsNumber(item)) return 0;
    const double d = item->valuedouble;
    // The field is 16 bits: a negative number would wrap to a large one.
    if (!(d < 65536.0) || !(d > -1.0)) return WEB_ERR_TOO_LONG;
    const u32 value = static_cast<u32>(d);
    LOG_AT("INFO", "WEB", "Assembly = %d.\n", static_cast<int>(value));
    *assembly = static_cast<u16>(value & 0xFFFF);
    return 0;
}

using Apply_fn = u32 (*)(const cJSON *root, EEPROMInfo_st *info);

// Read, change, write back. Without a readable record the fields the request
// does not name are unknown: nothing is written then, as empty fields would
// overwrite the serial number.
u32 EditRecord(std::string *response, Apply_fn apply, const char *doneLine)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, false); rc != 0) return rc;
    EEPROMInfo_st info{};
    if (Web_GetEEPROMHardAuthorization(&info) != 0) {
        LOG_AT("INFO", "WEB", "EEPROM_Read Error.\n");
        cJSON_Delete(root);
        return WEB_ERR_EEPROM_READ;
    }
    const u32 rc = apply(root, &info);
    cJSON_Delete(root);
    if (rc != 0) return rc;
    // A write that did not reach the EEPROM is answered with its code.
    if (const u32 written = Web_SetEEPROMHardAuthorization(&info); written != 0) {
        LOG_AT("INFO", "WEB", "Set Web_SetEEPROMHardAuthorization Error.\n");
        return written;
    }
    LOG_AT("INFO", "WEB", "%s", doneLine);
    return web_processSuccess(response);
}

u32 ApplyIdentity(const cJSON *root, EEPROMInfo_st *info)
{
    if (const u32 rc = TakeText(root, "BoardID", info->BoardID); rc != 0) return rc;
    if (const u32 rc = TakeText(root, "Rev", info->Rev); rc != 0) return rc;
    if (const u32 rc = TakeAssembly(root, &info->Assembly); rc != 0) return rc;
    return TakeText(root, "BCS", info->BCS);
}

u32 ApplySerial(const cJSON *root, EEPROMInfo_st *info)
{
    return TakeText(root, "SerialNum", info->SerialNum);
}

}  // namespace

u32 Web_GetEEPROMHardAuthorization(EEPROMInfo_st *info) { return EEPROM_GetHardAuthorization(info); }

u32 Web_SetEEPROMHardAuthorization(const EEPROMInfo_st *info) { return EEPROM_SetHardAuthorization(info); }

u32 Web_Upgrade()
{
    if (g_arcUpgradeFiledir[0] == '\0') return upgrade_UpgradeSystem(nullptr, 1);
    // The server keeps the upload under its real name; the upgrade takes the
    // fixed path that resolves to it.
    std::string_view path = g_arcUpgradeFiledir;
    const std::string &root = Platform_Root();
    std::string fixed(path);
    if (root != "/" && path.size() > root.size() && path.substr(0, root.size()) == root &&
        path[root.size()] == '/') {
        fixed = std::string(path.substr(root.size()));
    }
    // The check and the install take seconds (about 11 for a package): the
    // other commands run meanwhile; uploads install one after another.
    static std::mutex installing;
    u32 rc = 0;
    web_OutsideTurn([&] {
        std::lock_guard lk(installing);
        rc = upgrade_UpgradeSystem(fixed.c_str(), 1);
    });
    return rc;
}

u32 web_processGetEEPROMInfo(std::string *response)
{
    if (response == nullptr) return WEB_ERR_SERVER_PARAM;
    EEPROMInfo_st info{};
    if (Web_GetEEPROMHardAuthorization(&info) != 0) {
        LOG_AT("INFO", "WEB", "EEPROM_Read Error.\n");
        info = EEPROMInfo_st{};
    }
    cJSON *reply = cJSON_CreateObject();
    cJSON_AddNumberToObject(reply, "code", 0);
    cJSON_AddNullToObject(reply, "description");
    cJSON *data = cJSON_AddObjectToObject(reply, "data");
    AddText(data, "BoardID", info.BoardID);
    AddText(data, "SerialNum", info.SerialNum);
    AddText(data, "Rev", info.Rev);
    cJSON_AddNumberToObject(data, "Assembly", info.Assembly);
    AddText(data, "BCS", info.BCS);
    web_WriteJsonResponse(reply, response);
    LOG_AT("INFO", "WEB", "WEB: web_processGetEEPROMInfo\n");
    return 0;
}

u32 web_processSetEEPROMInfo(std::string *response)
{
    return EditRecord(response, ApplyIdentity, "WEB: web_processSetEEPROMInfo\n");
}

u32 web_processSetSerialNum2EEPROM(std::string *response)
{
    return EditRecord(response, ApplySerial, "WEB: web_processSetSerialNum2EEPROM\n");
}

u32 web_processUpgrade(std::string *response)
{
    if (response == nullptr) return WEB_ERR_SERVER_PARAM;
    LOG_AT("INFO", "WEB", "WEB: System Settings > System > click Upload button!(Web_Upgrade)\n");
    const u32 rc = Web_Upgrade();
    if (rc != 0) {
        LOG_AT("DEBUG", "WEB", "Web_Upgrade return 0x%x!\n", rc);
        return rc;
    }
    cJSON *reply = cJSON_CreateObject();
    cJSON_AddNumberToObject(reply, "code", 0);
    cJSON_AddNullToObject(reply, "description");
    cJSON_AddNumberToObject(cJSON_AddObjectToObject(reply, "data"), "upgradedelay", UPGRADE_DELAY_S);
    web_WriteJsonResponse(reply, response);
    return 0;
}
