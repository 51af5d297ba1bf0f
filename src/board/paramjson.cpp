// Flat JSON settings files.
#include "board/paramjson.h"

#include "board/param.h"
#include "core/log.h"
#include "core/platform.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The file-status result of a fixed path: 0 with its size, 6 missing, 7 other.
u32 FileSize(const char *path, u32 *size)
{
    std::error_code ec;
    const std::string real = Path_Resolve(path);
    if (!fs::exists(real, ec)) {
        return PARAM_ERR_MISSING;
    }
    const auto n = fs::file_size(real, ec);
    // The size is handed on as a u32, so a file of 4 GiB or more is refused here instead of being
    // cut to its low 32 bits.
    if (ec || n > 0xFFFFFFFFull) {
        return PARAM_ERR_OPEN_READ;
    }
    *size = static_cast<u32>(n);
    return 0;
}

}  // namespace

u32 PARAM_saveToJson(const char *path, const ParamJsonItem_st *items, u32 count)
{
    if (path == nullptr || items == nullptr) {
        log_printf("ERROR", "PARAM", "[%s:%d]:Input Error,pcFileName[%p],jsonData[%p]\r\n", __func__, __LINE__,
                   static_cast<const void *>(path), static_cast<const void *>(items));
        return PARAM_ERR_NULL;
    }
    cJSON *root = cJSON_CreateObject();
    for (u32 i = 0; i < count; ++i) {
        const ParamJsonItem_st &it = items[i];
        // An item without a variable is left out of the file; the others are still written.
        if (it.value == nullptr) {
            continue;
        }
        if (it.type == PARAM_JSON_BOOL) {
            cJSON_AddBoolToObject(root, it.key, *static_cast<const u8 *>(it.value) != 0);
        } else if (it.type == PARAM_JSON_NUMBER) {
            // The variable is known only as a void pointer, so its four bytes are copied, which
            // needs no alignment. A double holds every u32 exactly.
            u32 v = 0;
            std::memcpy(&v, it.value, sizeof(v));
            cJSON_AddNumberToObject(root, it.key, static_cast<double>(v));
        }
    }
    char *text = cJSON_Print(root);
    // The printed text is an allocation of its own, so the tree can go before the file is written.
    cJSON_Delete(root);
    // Nothing has been written yet at this point, so the old file stays as it was.
    if (text == nullptr) {
        return 1;
    }
    // Replaced whole: a shorter text never leaves an older tail behind.
    const u32 r = PARAM_WriteFile(path, text, static_cast<u32>(std::strlen(text)));
    cJSON_free(text);
    // Every PARAM_WriteFile error is folded into 1; its own code is not passed on.
    if (r != 0) {
        log_printf("ERROR", "SYS", "[%s:%d] [%s]File %s open error\r\n\n", __func__, __LINE__, __func__, path);
        return 1;
    }
    return 0;
}

u32 PARAM_restoreFromJson(const char *path, const ParamJsonItem_st *items, u32 count)
{
    if (path == nullptr || items == nullptr) {
        log_printf("ERROR", "PARAM", "[%s:%d]:Input Error,pcFileName[%p],jsonData[%p]\r\n", __func__, __LINE__,
                   static_cast<const void *>(path), static_cast<const void *>(items));
        return PARAM_ERR_NULL;
    }
    u32 size = 0;
    const u32 st = FileSize(path, &size);
    if (st == PARAM_ERR_MISSING) {
        return st;
    }
    // Checked before the buffer is allocated, so a huge file cannot claim memory. An unreadable
    // file (7 from FileSize) is answered as 4 here.
    if (st != 0 || size > PARAM_JSON_FILE_MAX) {
        log_printf("ERROR", "PARAM", "[%s:%d]:cJSON_Parse u8Buf error\r\n", __func__, __LINE__);
        log_printf("ERROR", "SYS", "[%s:%d] Config file [%s] refused: unreadable or too large\n", __func__, __LINE__, path);
        return PARAM_ERR_NULL;
    }
    // The whole file, however long.
    std::vector<char> buf(size + 1, 0);
    // The buffer has one zero byte more than the file's size, so the text is terminated for
    // cJSON_Parse, even if the file became shorter after its size was taken.
    const u32 r = PARAM_ReadFile(path, buf.data(), size);
    if (r != 0) {
        return r;
    }
    cJSON *root = cJSON_Parse(buf.data());
    // A failed parse gives a null root, which cJSON_IsObject answers with false and cJSON_Delete
    // accepts, so this branch covers both broken text and another root such as an array.
    if (!cJSON_IsObject(root)) {
        log_printf("ERROR", "PARAM", "[%s:%d]:cJSON_Parse u8Buf error\r\n", __func__, __LINE__);
        // Which file: the settings stay as they were.
        log_printf("ERROR", "SYS", "[%s:%d] Config file [%s] refused: not a JSON object\n", __func__, __LINE__, path);
        cJSON_Delete(root);
        return PARAM_ERR_NULL;
    }
    // Each item stands alone: one that is absent or unusable keeps its variable's old value, the
    // rest are still applied, and the result is 0.
    for (u32 i = 0; i < count; ++i) {
        const ParamJsonItem_st &it = items[i];
        if (it.value == nullptr || (it.type != PARAM_JSON_BOOL && it.type != PARAM_JSON_NUMBER)) {
            continue;
        }
        const cJSON *m = cJSON_GetObjectItemCaseSensitive(root, it.key);
        if (m == nullptr) {
            log_printf("ERROR", "SYS", "[%s:%d] [%s]File %s parameter %s not exit.\r\n\n", __func__, __LINE__,
                       __func__, path, it.key);
            continue;
        }
        // The JSON type must match the item's type. A number given for a boolean item, for
        // example, changes nothing.
        if (it.type == PARAM_JSON_BOOL && cJSON_IsBool(m)) {
            *static_cast<u8 *>(it.value) = cJSON_IsTrue(m) ? 1 : 0;
        } else if (it.type == PARAM_JSON_NUMBER && cJSON_IsNumber(m)) {
            // The fraction is dropped before the range test: 7.9 gives 7, and -1 is refused. The
            // test must come before the cast, since converting a double outside the u32 range is
            // undefined.
            const double d = std::trunc(m->valuedouble);
            // A number outside 32 bits is not a setting: the old value stays.
            if (d >= 0 && d <= 4294967295.0) {
                const u32 v = static_cast<u32>(d);
                std::memcpy(it.value, &v, sizeof(v));
            } else {
                log_printf("ERROR", "PARAM", "[%s:%d] File %s parameter %s out of range\n", __func__, __LINE__,
                           path, it.key);
            }
        }
    }
    cJSON_Delete(root);
    return 0;
}
