// Firmware image files checked against their manifest.
#include "drivers/fw_images.h"

#include "core/log.h"
#include "core/platform.h"
#include "core/tools.h"

#include <cjson/cJSON.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

bool ReadFile(const std::string &path, std::vector<u8> *out)
{
    std::ifstream in(Path_Resolve(path.c_str()), std::ios::binary);
    if (!in) {
        return false;
    }
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The manifest's size and CRC of the name; false when it does not list it.
bool ManifestEntry(const std::string &manifest, const std::string &name, u32 *size, u32 *crc)
{
    std::vector<u8> text;
    if (!ReadFile(std::string(FW_IMAGE_FOLDER) + manifest, &text)) {
        return false;
    }
    cJSON *root = cJSON_ParseWithLength(reinterpret_cast<const char *>(text.data()), text.size());
    const cJSON *images = cJSON_GetObjectItemCaseSensitive(root, "images");
    bool found = false;
    const cJSON *e = nullptr;
    cJSON_ArrayForEach(e, images)
    {
        const cJSON *n = cJSON_GetObjectItemCaseSensitive(e, "name");
        const cJSON *s = cJSON_GetObjectItemCaseSensitive(e, "size");
        const cJSON *c = cJSON_GetObjectItemCaseSensitive(e, "crc32");
        if (!cJSON_IsString(n) || name != n->valuestring) {
            continue;
        }
        char *end = nullptr;
        const unsigned long value = cJSON_IsString(c) ? std::strtoul(c->valuestring, &end, 0) : 0;
        found = cJSON_IsNumber(s) && s->valuedouble >= 0 && s->valuedouble <= 0xFFFFFFFF && end != nullptr &&
                *end == '\0' && value <= 0xFFFFFFFFUL;
        if (found) {
            *size = static_cast<u32>(s->valuedouble);
            *crc = static_cast<u32>(value);
        }
        break;
    }
    cJSON_Delete(root);
    return found;
}

}  // namespace

const char *FwImage_CodeText(u32 code)
{
    switch (code) {
    case FW_IMAGE_OK: return "ok";
    case FW_IMAGE_NO_MANIFEST: return "not in the manifest";
    case FW_IMAGE_UNREADABLE: return "unreadable";
    case FW_IMAGE_BAD_SIZE: return "size differs from the manifest";
    case FW_IMAGE_BAD_CRC: return "CRC differs from the manifest";
    case FW_IMAGE_BAD_FORMAT: return "records malformed";
    default: return "refused";
    }
}

u32 FwImage_Load(const std::string &manifest, const std::string &name, FwImageCheckFn check, std::vector<u8> *out)
{
    if (out == nullptr) {
        return FW_IMAGE_UNREADABLE;
    }
    out->clear();
    std::vector<u8> bytes;
    u32 size = 0;
    u32 crc = 0;
    u32 rc = FW_IMAGE_OK;
    if (!ManifestEntry(manifest, name, &size, &crc)) {
        rc = FW_IMAGE_NO_MANIFEST;
    } else if (!ReadFile(std::string(FW_IMAGE_FOLDER) + name, &bytes)) {
        rc = FW_IMAGE_UNREADABLE;
    } else if (bytes.size() != size) {
        rc = FW_IMAGE_BAD_SIZE;
    } else if (Common_CRCCalculate(bytes.data(), static_cast<u32>(bytes.size()), 0) != crc) {
        rc = FW_IMAGE_BAD_CRC;
    } else if (check != nullptr && check(bytes) != 0) {
        rc = FW_IMAGE_BAD_FORMAT;
    }
    if (rc != FW_IMAGE_OK) {
        log_printf("ERROR", "TUNER", "[%s:%d] firmware image %s refused: %s\n", __func__, __LINE__, name.c_str(),
                   FwImage_CodeText(rc));
        return rc;
    }
    *out = std::move(bytes);
    return FW_IMAGE_OK;
}
