// Card detail, standard choice and work mode commands.
#include "web/web_input.h"

#include "board/cardtype.h"
#include "board/pins.h"
#include "board/resource.h"
#include "core/log.h"
#include "web/web_common.h"
#include "web/web_dispatch.h"
#include "web/web_tuner.h"

#include <cJSON.h>

#include <cstring>

namespace {

constexpr u32 WEB_ERR_VALUE = 4;  // "Parameter error!"

bool HasCommonInterface(u32 type)
{
    switch (type) {
    case 0: case 1: case 2: case 4: case 6: case 7: case 8: case 9: case 12: return true;
    default: return false;
    }
}

// The reply object with "code" 0 and a null "description".
cJSON *SuccessReply()
{
    cJSON *reply = cJSON_CreateObject();
    if (reply == nullptr) return nullptr;
    cJSON_AddNumberToObject(reply, "code", 0);
    cJSON_AddNullToObject(reply, "description");
    return reply;
}

// Parses, checks the token and reads one required number key.
u32 ReadNumberRequest(std::string *response, const char *key, s64 *value)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    const bool found = web_GetInteger(root, key, value);
    cJSON_Delete(root);
    if (!found) {
        LOG_AT("DEBUG", "WEB", "key %s missing or not a number\n", key);
        return WEB_ERR_PARAM;
    }
    return 0;
}

}  // namespace

u32 Web_IsTunerTypeSwitch() { return PIN_GetHWVerSion() > 0 ? 1 : 0; }

u32 Web_getSelectTunerType(u32 *choice)
{
    if (choice != nullptr) *choice = Tuner_GetSelectTunerType();
    return 0;
}

u32 Web_setSelectTunerType(u32 choice)
{
    switch (choice) {
    case 0: case 2: case 6: case 7: case 8: case 9: break;
    default: return WEB_ERR_VALUE;
    }
    // The framework refuses a choice outside the card's own pair.
    if (Tuner_SetTunerSelectType(choice) != 0) {
        LOG_AT("DEBUG", "WEB", "tuner type %u refused on this card\n", choice);
        return WEB_ERR_VALUE;
    }
    LOG_AT("INFO", "WEB", "set tuner type %d\r\n", static_cast<int>(choice));
    return 0;
}

u32 Web_getSelectTxMode(u32 *mode)
{
    if (mode == nullptr) return WEB_ERR_VALUE;
    *mode = Tuner_GetTxSelectMode();
    return 0;
}

u32 Web_setSelectTxMode(u32 mode)
{
    if (!Web_IsTunerTxModeSwitch() || mode > 4) return WEB_ERR_VALUE;
    Tuner_SetTxSelectMode(mode);
    LOG_AT("INFO", "WEB", "set tx mode %u\r\n", mode);
    return 0;
}

u32 web_processGetSubboardDetail(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    cJSON_Delete(root);

    u8 descriptor[RESOURCE_NAME_LEN] = {};
    web_GetSelfBoardDescriptor(descriptor);
    u32 type = 0;
    Web_getTunerType(&type);
    const u32 cardType = Tuner_GetTunerType();

    cJSON *reply = SuccessReply();
    if (reply == nullptr) return WEB_ERR_SERVER_PARAM;
    cJSON *data = cJSON_AddObjectToObject(reply, "data");
    cJSON_AddNumberToObject(data, "boardnumber", 0);
    cJSON_AddNumberToObject(data, "tunertype", type);
    cJSON_AddStringToObject(data, "boardname", web_StringConvertToUTF8(descriptor, RESOURCE_NAME_LEN));
    cJSON_AddBoolToObject(data, "tunermode", Web_IsTunerTypeSwitch() != 0);
    cJSON_AddBoolToObject(data, "hasci", HasCommonInterface(cardType));
    char customer[sizeof(Resource_st::au8CustomerNo) + 1] = {};
    if (const Resource_st *self = Web_GetResourceHandle(); self != nullptr)
        std::memcpy(customer, self->au8CustomerNo, sizeof(self->au8CustomerNo));
    cJSON_AddStringToObject(data, "customerno", customer);
    bool streamSelection = false;
    if (cardType == TUNER_TYPE_DVBS2FTA) {
        streamSelection = Tuner_IsDVBS2FTA01() != 0;
        cJSON_AddNumberToObject(data, "s2ftatype", streamSelection ? 1 : 0);
    } else if (cardType == TUNER_TYPE_DVBS2) {
        streamSelection = Tuner_IsDVBS2CI01() != 0;
        cJSON_AddNumberToObject(data, "s2citype", streamSelection ? 1 : 0);
    }
    if (streamSelection) {
        cJSON_AddNumberToObject(data, "isiflag", 1);
        cJSON_AddNumberToObject(data, "plsflag", 1);
    }
    cJSON_AddBoolToObject(data, "txmodeswitch", Web_IsTunerTxModeSwitch());
    web_WriteJsonResponse(reply, response);
    return 0;
}

u32 web_processSetSubboardTunertype(std::string *response)
{
    s64 value = 0;
    if (const u32 rc = ReadNumberRequest(response, "tunertype", &value); rc != 0) return rc;
    LOG_AT("INFO", "WEB", "WEB: System Operation > click Apply button!(Web_setSelectTunerType)\n");
    // A value beyond 32 bits must not wrap into a valid choice.
    if (value < 0 || value > 0xFFFFFFFFLL) return WEB_ERR_VALUE;
    if (const u32 rc = Web_setSelectTunerType(static_cast<u32>(value)); rc != 0) return rc;
    return web_processSuccess(response);
}

u32 web_processGetSubboardTxMode(std::string *response)
{
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    cJSON_Delete(root);
    u32 mode = 0;
    Web_getSelectTxMode(&mode);
    cJSON *reply = SuccessReply();
    if (reply == nullptr) return WEB_ERR_SERVER_PARAM;
    cJSON_AddNumberToObject(cJSON_AddObjectToObject(reply, "data"), "txmode", mode);
    web_WriteJsonResponse(reply, response);
    return 0;
}

u32 web_processSetSubboardTxMode(std::string *response)
{
    s64 value = 0;
    if (const u32 rc = ReadNumberRequest(response, "txmode", &value); rc != 0) return rc;
    LOG_AT("INFO", "WEB", "WEB: System Operation > SetSubboardTxMode!\n");
    if (value < 0 || value > 0xFFFFFFFFLL) return WEB_ERR_VALUE;
    if (const u32 rc = Web_setSelectTxMode(static_cast<u32>(value)); rc != 0) return rc;
    return web_processSuccess(response);
}
