// The request reader: fields judged by type and range before any handler runs.
#include "web/web_fields.h"

#include "board/numbering.h"

#include <arpa/inet.h>
#include <cJSON.h>
#include <strings.h>

#include <cmath>
#include <string>

namespace {

// Length of the valid UTF-8 sequence at the front of text, 0 when none.
size_t Utf8Sequence(std::string_view text)
{
    const auto b = [&](size_t i) { return static_cast<u8>(text[i]); };
    const u8 lead = b(0);
    if (lead < 0x80) return 1;
    size_t n = 0;
    u32 min = 0;
    u32 cp = 0;
    if ((lead & 0xE0) == 0xC0) {
        n = 2, min = 0x80, cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        n = 3, min = 0x800, cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        n = 4, min = 0x10000, cp = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < n) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (b(i) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

double RangeMax(const WebField_st &f)
{
    switch (f.u8Range) {
    case WEB_RANGE_OUT_PORT:
        return static_cast<double>(_web_GetOutPortNum()) - 1;
    case WEB_RANGE_OUT_CHANNEL:
        return static_cast<double>(_web_GetOutChannelNumByPort()) - 1;
    case WEB_RANGE_IN_PORT:
        return static_cast<double>(_web_GetInPortNum()) - 1;
    case WEB_RANGE_IN_CHANNEL:
        return static_cast<double>(_web_GetInChannelNumByPort()) - 1;

    default:
        return f.dMax;
    }
}

bool Whole(double v) { return std::isfinite(v) && std::trunc(v) == v; }

bool Fail(WebFieldFault_st *fault, const std::string &name, const char *what, u32 code = 0)
{
    if (fault != nullptr) {
        fault->why = "\"" + name + "\" " + what;
        fault->code = code;
    }
    return false;
}

bool CheckValue(const cJSON *item, const WebField_st &f, const std::string &name, WebFieldFault_st *fault);

// Every string of the value, keys included, is valid UTF-8.
bool TextsValid(const cJSON *item, const std::string &name, WebFieldFault_st *fault)
{
    if (item->string != nullptr && !web_IsUtf8(item->string)) return Fail(fault, name, "has a key that is not UTF-8");
    if (cJSON_IsString(item) && !web_IsUtf8(item->valuestring != nullptr ? item->valuestring : ""))
        return Fail(fault, name, "is not UTF-8 text");
    const cJSON *child = nullptr;
    if (cJSON_IsArray(item) || cJSON_IsObject(item)) {
        cJSON_ArrayForEach(child, item)
        {
            if (!TextsValid(child, name, fault)) return false;
        }
    }
    return true;
}

bool CheckValue(const cJSON *item, const WebField_st &f, const std::string &name, WebFieldFault_st *fault)
{
    const double max = RangeMax(f);
    switch (f.u8Type) {
    case WEB_FIELD_NUMBER_OR_OTHER:
        if (!cJSON_IsNumber(item)) return true;
        [[fallthrough]];
    case WEB_FIELD_INTEGER:
        if (!cJSON_IsNumber(item)) return Fail(fault, name, "is not a number", f.u32Code);
        if (!Whole(item->valuedouble)) return Fail(fault, name, "is not a whole number", f.u32Code);
        if (item->valuedouble < f.dMin || item->valuedouble > max) return Fail(fault, name, "is out of range", f.u32Code);
        return true;
    case WEB_FIELD_BOOLEAN:
        if (cJSON_IsBool(item)) return true;
        if (cJSON_IsNumber(item) && (item->valuedouble == 0 || item->valuedouble == 1)) return true;
        return Fail(fault, name, "is not a boolean", f.u32Code);
    case WEB_FIELD_TEXT: {
        if (!cJSON_IsString(item) || item->valuestring == nullptr) return Fail(fault, name, "is not a text", f.u32Code);
        const std::string_view text = item->valuestring;
        if (!web_IsUtf8(text)) return Fail(fault, name, "is not UTF-8 text", f.u32Code);
        const double length = static_cast<double>(text.size());
        if (length < f.dMin || length > max) return Fail(fault, name, "has a length out of range", f.u32Code);
        return true;
    }
    case WEB_FIELD_ADDRESS:
        if (cJSON_IsString(item) && item->valuestring != nullptr) {
            in_addr a{};
            if (inet_pton(AF_INET, item->valuestring, &a) != 1) return Fail(fault, name, "is not an address", f.u32Code);
            return true;
        }
        if (!cJSON_IsNumber(item)) return Fail(fault, name, "is not an address", f.u32Code);
        if (!Whole(item->valuedouble) || item->valuedouble < 0 || item->valuedouble > 4294967295.0)
            return Fail(fault, name, "is not an address", f.u32Code);
        return true;
    case WEB_FIELD_DECIMAL_OR_OTHER:
        if (!cJSON_IsNumber(item)) return true;
        [[fallthrough]];
    case WEB_FIELD_DECIMAL: {
        if (!cJSON_IsNumber(item) || !std::isfinite(item->valuedouble)) return Fail(fault, name, "is not a number", f.u32Code);
        const double scaled = std::trunc(item->valuedouble * f.dScale);
        if (scaled < f.dMin || scaled > max) return Fail(fault, name, "is out of range", f.u32Code);
        return true;
    }
    case WEB_FIELD_LIST: {
        if (!cJSON_IsArray(item)) return Fail(fault, name, "is not a list", f.u32Code);
        if (f.pstElement == nullptr) return true;
        const cJSON *e = nullptr;
        size_t i = 0;
        cJSON_ArrayForEach(e, item)
        {
            if (!CheckValue(e, *f.pstElement, name + "[" + std::to_string(i++) + "]", fault)) return false;
        }
        return true;
    }
    case WEB_FIELD_OBJECT_OR_OTHER:
        if (!cJSON_IsObject(item)) return true;
        [[fallthrough]];
    case WEB_FIELD_OBJECT:
        if (!cJSON_IsObject(item)) return Fail(fault, name, "is not an object", f.u32Code);
        return f.pstFields == nullptr || web_CheckFields(item, f.pstFields, fault);
    default:
        return true;
    }
}

bool DecimalText(std::string_view text, double *value)
{
    if (text.empty() || text.size() > 15) return false;
    double v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

}  // namespace

bool web_IsUtf8(std::string_view text)
{
    while (!text.empty()) {
        const size_t n = Utf8Sequence(text);
        if (n == 0) return false;
        text.remove_prefix(n);
    }
    return true;
}

std::string web_JsonUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const size_t n = Utf8Sequence(text);
        if (n == 0) {
            out += "\\ufffd";
            text.remove_prefix(1);
        } else {
            out.append(text.substr(0, n));
            text.remove_prefix(n);
        }
    }
    return out;
}

bool web_CheckFields(const cJSON *object, const WebField_st *fields, WebFieldFault_st *fault)
{
    if (!cJSON_IsObject(object)) return Fail(fault, "body", "is not an object");
    if (!TextsValid(object, "body", fault)) return false;
    if (fields == nullptr) return true;
    for (const WebField_st *f = fields; f->pcName != nullptr; ++f) {
        bool seen = false;
        const cJSON *item = nullptr;
        cJSON_ArrayForEach(item, object)
        {
            if (item->string == nullptr || strcasecmp(item->string, f->pcName) != 0) continue;
            seen = true;
            if (!CheckValue(item, *f, f->pcName, fault)) return false;
        }
        if (!seen && f->bRequired) return Fail(fault, f->pcName, "is missing", f->u32Code);
    }
    return true;
}

bool web_CheckQuery(std::string_view query, const WebField_st *fields, WebFieldFault_st *fault)
{
    if (fields == nullptr) return true;
    // The query ends with the request line's target.
    query = query.substr(0, query.find_first_of(" \r\n#"));
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const size_t eq = pair.find('=');
        const std::string_view name = pair.substr(0, eq);
        const std::string_view value = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
        for (const WebField_st *f = fields; f->pcName != nullptr; ++f) {
            if (name.find(f->pcName) == std::string_view::npos) continue;
            double v = 0;
            if (!DecimalText(value, &v)) return Fail(fault, f->pcName, "is not a whole decimal number", f->u32Code);
            if (v < f->dMin || v > RangeMax(*f)) return Fail(fault, f->pcName, "is out of range", f->u32Code);
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return true;
}
