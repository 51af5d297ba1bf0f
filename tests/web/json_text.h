#pragma once
// Replies compared with the JSON library's own indented print of them.
#include <cJSON.h>

#include <memory>
#include <string>

namespace webtest {

// The same content as cJSON's indented print writes it.
inline std::string Reprinted(const std::string &text)
{
    std::unique_ptr<cJSON, void (*)(cJSON *)> parsed(cJSON_Parse(text.c_str()), cJSON_Delete);
    if (!parsed) return "not JSON";
    char *printed = cJSON_Print(parsed.get());
    std::string out = printed != nullptr ? printed : "";
    cJSON_free(printed);
    return out;
}

}  // namespace webtest
