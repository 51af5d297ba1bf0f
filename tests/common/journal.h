#pragma once
// The JSON-lines journals the simulated card writes, one entry a line.
#include "common/files.h"

#include <cjson/cJSON.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testcommon {

// The string words of an entry's "argv"; empty for a null entry.
inline std::vector<std::string> ArgvOf(const cJSON *entry)
{
    std::vector<std::string> words;
    const cJSON *word = nullptr;
    cJSON_ArrayForEach(word, cJSON_GetObjectItemCaseSensitive(entry, "argv"))
    {
        if (cJSON_IsString(word)) words.emplace_back(word->valuestring);
    }
    return words;
}

// The argument vectors of a command journal, one per line (empty for a line
// that is not JSON).
inline std::vector<std::vector<std::string>> ReadArgvs(const std::filesystem::path &path)
{
    std::vector<std::vector<std::string>> out;
    for (const std::string &line : ReadLines(path)) {
        cJSON *root = cJSON_Parse(line.c_str());
        out.push_back(ArgvOf(root));
        cJSON_Delete(root);
    }
    return out;
}

}  // namespace testcommon
