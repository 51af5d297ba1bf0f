// NIT file export and import: the live NIT of an output TS offered for
// download as "TS<n>_NIT.table", and an uploaded file's sections made the
// working copy's NIT and applied at once.
#include "web/web_si.h"

#include "core/err.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/tools.h"
#include "peer/upgrade.h"
#include "si/nitfile.h"
#include "tsmodel/store.h"
#include "web/web_outedit.h"
#include "web/web.h"
#include "web/web_dispatch.h"
#include "web/web_log.h"
#include "web/web_server.h"

#include <cJSON.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr s64 kNITTableId = 0x40;
constexpr u32 kImportDelay = 5;
constexpr u32 kErrMkdir = 780;
constexpr const char *kExportFolder = "/tmp/";

using Json = std::unique_ptr<cJSON, void (*)(cJSON *)>;

// The live NIT's sections under one hold of the lock; 0 or the code.
u32 ReadLiveNIT(u16 channel, std::vector<u8> *sections)
{
    TSP_ScopedModelLock lock;
    const u32 length = TSP_GetExportNITLength(channel);
    // The length and the error codes share one result: the bytes call tells.
    try {
        sections->assign(length, 0);
    } catch (const std::bad_alloc &) {
        return ERR_NO_MEMORY;
    }
    if (u32 rc = TSP_GetExportNITBuf(channel, sections->data(), length)) return rc;
    return length == 0 ? NIT_ERR_NO_NIT : 0;
}

// The file written beside its name and renamed over it, so that a link in
// its place is replaced, never followed. True when it holds every byte.
bool WriteExportFile(const std::string &fixed, const std::vector<u8> &sections)
{
    const std::string path = Path_Resolve(fixed);
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::string image(NIT_FILE_HEAD_LEN, '\0');
    TSP_WriteNITFileHead(reinterpret_cast<u8 *>(image.data()), sections.data(), static_cast<u32>(sections.size()));
    image.append(reinterpret_cast<const char *>(sections.data()), sections.size());
    if (!Common_WriteFileAtomic(path, image, 0644)) {
        LOG_AT("ERROR", "WEB", "write fail, filelen:%d\n", static_cast<int>(image.size()));
        return false;
    }
    return true;
}

// The upload file as a fixed path: the server records where it really is.
std::string UploadFixedPath()
{
    const std::string real = g_arcUpgradeFiledir;
    const std::string &root = Platform_Root();
    if (root != "/" && real.starts_with(root + "/")) return real.substr(root.size());
    return real;
}

// Sections whose whole length lies within the data; false when the one after
// them begins a NIT section that runs past the end.
bool SectionsEndInData(const u8 *data, u32 length)
{
    const u32 n = TSP_GetImportNITSectionCnt(data, length);
    u32 used = 0;
    for (u32 i = 0; i < n; ++i) used += TSP_GetNITSectionLen(data + used);
    return used >= length || data[used] != 0x40;
}

// A decimal up to the first non-digit; very long digit runs stay at the top.
u32 Decimal(const char *text)
{
    u64 v = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        v = v * 10 + static_cast<u64>(*text - '0');
        if (v > 0xFFFFFFFFu) return 0xFFFFFFFFu;
    }
    return static_cast<u32>(v);
}

}  // namespace

void splitIntoTwoParts(char *text, char delimiter, char *first, char *second, u32 size)
{
    if (first != nullptr && size > 0) first[0] = '\0';
    if (second != nullptr && size > 0) second[0] = '\0';
    if (text == nullptr || first == nullptr || second == nullptr || size == 0) return;
    char *start = text;
    while (*start == delimiter && *start != '\0') ++start;
    char *cut = std::strchr(start, delimiter);
    if (cut != nullptr) *cut = '\0';
    std::snprintf(first, size, "%s", start);
    if (cut != nullptr) std::snprintf(second, size, "%s", cut + 1);
}

bool web_ParseImportQuery(std::string_view head, WebImportQuery_st *query)
{
    if (query == nullptr) return false;
    *query = WebImportQuery_st{};
    char copy[WEB_IMPORT_HEAD_MAX + 1] = {};
    const size_t n = std::min<size_t>(head.size(), WEB_IMPORT_HEAD_MAX);
    std::memcpy(copy, head.data(), n);
    copy[n] = '\0';  // a NUL inside the head ends the text there
    char *q = std::strchr(copy, '?');
    if (q == nullptr || q[1] == '\0') return false;
    ++q;
    // The query ends with the request line: header lines name no parameter.
    q[std::strcspn(q, " \r\n")] = '\0';
    if (*q == '\0' || std::strchr(q, '&') == nullptr) return false;

    char params[WEB_IMPORT_PARAMS_MAX][WEB_IMPORT_PARAM_LEN] = {};
    u32 count = 0;
    for (char *p = q; count < WEB_IMPORT_PARAMS_MAX;) {
        const size_t len = std::strcspn(p, "&");
        if (len > 0) std::snprintf(params[count++], WEB_IMPORT_PARAM_LEN, "%.*s", static_cast<int>(len), p);
        if (p[len] == '\0') break;
        p += len + 1;
    }
    for (u32 i = 0; i < count; ++i) {
        char name[WEB_IMPORT_PARAM_LEN] = {}, value[WEB_IMPORT_PARAM_LEN] = {};
        splitIntoTwoParts(params[i], '=', name, value, WEB_IMPORT_PARAM_LEN);
        const bool named = std::strstr(name, "port") != nullptr || std::strstr(name, "channel") != nullptr ||
                           std::strstr(name, "tableid") != nullptr;
        if (named && !(value[0] >= '0' && value[0] <= '9')) query->u8BadValue = 1;
        if (std::strstr(name, "port") != nullptr) query->u32Port = Decimal(value);
        if (std::strstr(name, "channel") != nullptr) query->u32Channel = Decimal(value);
        if (std::strstr(name, "tableid") != nullptr) query->u32TableId = Decimal(value);
    }
    return true;
}

u32 Web_RemoveStaleExportTemps()
{
    // ".TS<n>_NIT.table.tmp.XXXXXX" (and the older forms without "tmp." or the dot, as earlier writers
    // named them): only the temporaries of our own export files, the folder
    // is shared with other programs.
    auto isTemp = [](std::string name) {
        if (name.starts_with(".")) name.erase(0, 1);
        constexpr std::string_view kHead = "TS", kTail = "_NIT.table.";
        constexpr size_t kSuffix = 6;
        if (name.size() < kHead.size() + 1 + kTail.size() + kSuffix || !name.starts_with(kHead)) return false;
        const std::string_view rest(name.data() + kHead.size(), name.size() - kHead.size() - kSuffix);
        // The writer's temporaries carry "tmp." before the six.
        const size_t mark = rest.ends_with("_NIT.table.tmp.") ? 4 : 0;
        if (!rest.substr(0, rest.size() - mark).ends_with(kTail)) return false;
        const std::string_view number = rest.substr(0, rest.size() - mark - kTail.size());
        return !number.empty() && std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
               std::all_of(name.end() - kSuffix, name.end(),
                           [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
    };
    u32 removed = 0;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(Path_Resolve(kExportFolder), ec)) {
        std::error_code fec;
        if (!e.is_regular_file(fec) || e.is_symlink(fec) || !isTemp(e.path().filename().string())) continue;
        if (fs::remove(e.path(), fec)) ++removed;
    }
    if (removed > 0) LOG_AT("INFO", "WEB", "removed %u temporaries of the SI export files\n", removed);
    return removed;
}

u32 Web_ExportNIT(u16 channel, char *link)
{
    if (link == nullptr) {
        LOG_AT("ERROR", "WEB", "Params ERROR..\n");
        return ERR_PARAM;
    }
    link[0] = '\0';
    std::error_code ec;
    const std::string download = Path_Resolve(WEB_DOWNLOAD_DIR);
    fs::create_directories(download, ec);
    if (!fs::is_directory(download, ec)) {
        LOG_AT("ERROR", "WEB", "Create dir %s fail!\n", WEB_DOWNLOAD_DIR);
        return kErrMkdir;
    }
    std::vector<u8> sections;
    if (u32 rc = ReadLiveNIT(channel, &sections)) return rc;

    char name[64];
    TSP_NITFileName(channel, name, sizeof name);
    const std::string fixed = std::string(kExportFolder) + name;
    if (!WriteExportFile(fixed, sections)) return 0;
    char uri[WEB_SI_LINK_LEN];
    std::snprintf(uri, sizeof uri, "download/%s", name);
    const std::string linkPath = Path_Resolve(std::string(WEB_ROOT_DIR) + uri);
    LOG_AT("INFO", "WEB", "Command : link %s to %s\n", fixed.c_str(), uri);
    fs::remove(linkPath, ec);
    fs::create_symlink(Path_Resolve(fixed), linkPath, ec);
    if (ec) {
        LOG_AT("ERROR", "WEB", "link %s fail\n", uri);
        return 0;
    }
    std::snprintf(link, WEB_SI_LINK_LEN, "%s", uri);
    return 0;
}

u32 Web_ImportNIT(u16 channel)
{
    const std::string fixed = UploadFixedPath();
    if (const u32 rc = upgrade_DelNetHeader(fixed.c_str()); rc != 0) {
        LOG_AT("ERROR", "WEB", "Del net-header ret: %d!\n", static_cast<int>(rc));
        return rc;
    }
    std::ifstream in(Path_Resolve(fixed), std::ios::binary);
    std::error_code ec;
    const auto size = fs::file_size(Path_Resolve(fixed), ec);
    if (!in || ec) return ERR_FILE_READ;
    std::vector<u8> file;
    try {
        file.resize(size);
    } catch (const std::bad_alloc &) {
        return ERR_NO_MEMORY;
    } catch (const std::length_error &) {
        return ERR_NO_MEMORY;
    }
    in.read(reinterpret_cast<char *>(file.data()), static_cast<std::streamsize>(file.size()));
    if (static_cast<size_t>(in.gcount()) != file.size()) return ERR_FILE_READ;
    if (file.size() > 0xFFFFFFFFu) return ERR_PARAM;
    const u32 length = static_cast<u32>(file.size());
    if (u32 rc = TSP_CheckNITFile(file.data(), length)) return rc;
    const u8 *data = file.data() + NIT_FILE_HEAD_LEN;
    if (!SectionsEndInData(data, length - NIT_FILE_HEAD_LEN)) {
        LOG_AT("ERROR", "WEB", "NIT section runs past the end of the file\n");
        return ERR_PARAM;
    }
    TSP_ScopedModelLock lock;
    return TSP_AddNITByImport(channel, data, length - NIT_FILE_HEAD_LEN);
}

u32 web_processExportOneSiTable(std::string *response)
{
    cJSON *parsed = nullptr;
    if (u32 rc = web_ParseRequest(response, &parsed, true)) return rc;
    Json root(parsed, cJSON_Delete);
    s64 tableId = 0, port = 0, channel = 0;
    if (!web_GetInteger(parsed, "tableid", &tableId) || !web_GetInteger(parsed, "port", &port) ||
        !web_GetInteger(parsed, "channel", &channel))
        return WEB_ERR_PARAM;
    const u16 out = web_SiOutChannel(static_cast<u32>(port), static_cast<u32>(channel));
    LOG_AT("INFO", "WEB",
           "WEB: System Settings > System > click Export button!(web_ExportOneSiTable) table id:%d.\n",
           static_cast<int>(tableId));
    // Only the NIT has a file: any other table is no file to offer.
    if (tableId != kNITTableId) return WEB_ERR_PARAM;
    char link[WEB_SI_LINK_LEN] = {};
    if (const u32 rc = Web_ExportNIT(out, link); rc != 0) {
        LOG_AT("DEBUG", "WEB", "web_ExportOneSiTable return 0x%x!\n", rc);
        return rc;
    }
    Json reply(cJSON_CreateObject(), cJSON_Delete);
    cJSON_AddNumberToObject(reply.get(), "code", 0);
    cJSON_AddNullToObject(reply.get(), "description");
    cJSON_AddStringToObject(cJSON_AddObjectToObject(reply.get(), "data"), "uri", link);
    web_WriteJsonResponse(reply.release(), response);
    return 0;
}

u32 web_processImportOneSiTable(std::string *response, std::string_view head)
{
    if (response == nullptr || head.empty()) {
        LOG_AT("DEBUG", "WEB", "Parameter Err!\n");
        return WEB_ERR_SERVER_PARAM;
    }
    WebImportQuery_st query{};
    // Only the NIT can be imported: any other query is refused before the
    // editing cycle opens or the mux runs.
    if (!web_ParseImportQuery(head, &query) || query.u8BadValue != 0 || query.u32TableId != kNITTableId) {
        LOG_AT("DEBUG", "WEB", "Import query error.\n");
        return WEB_ERR_PARAM;
    }
    const u16 out = web_SiOutChannel(query.u32Port, query.u32Channel);
    LOG_AT("INFO", "WEB",
           "WEB: System Settings > System > click Upload button!(Web_ImportOneSiTable) table id:%d.\n",
           static_cast<int>(query.u32TableId));
    // The apply below copies the working copy over the live outputs: never one
    // left stale or empty from before.
    if (u32 rc = Web_OpenEditCycleIfNone()) return rc;
    if (const u32 rc = Web_ImportNIT(out); rc != 0) {
        LOG_AT("DEBUG", "WEB", "Web_ImportOneSiTable return 0x%x!\n", rc);
        return rc;
    }
    (void)Web_MuxProcess();
    Json reply(cJSON_CreateObject(), cJSON_Delete);
    cJSON_AddNumberToObject(reply.get(), "code", 0);
    cJSON_AddNullToObject(reply.get(), "description");
    cJSON_AddNumberToObject(cJSON_AddObjectToObject(reply.get(), "data"), "importdelay", kImportDelay);
    web_WriteJsonResponse(reply.release(), response);
    return 0;
}
