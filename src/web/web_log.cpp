// Log commands of the web.
#include "web/web_log.h"

#include "board/resource.h"
#include "core/err.h"
#include "core/log.h"
#include "core/platform.h"
#include "devices/fpga.h"
#include "web/web_common.h"
#include "web/web_dispatch.h"
#include "web/web_logring.h"

#include <archive.h>
#include <archive_entry.h>
#include <cJSON.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

// Serves the web page's log requests: reading live lines, listing and setting the module and level
// switches, clearing, and packing the log folder for download. A command that takes a JSON request
// finds it in the string it is given and leaves the reply in that same string; a nonzero return is
// an error code. The switches live in the log module's control table, reached through callbacks
// that may be unset, while the live lines come from a ring that a read empties. An export packs
// into /tmp, puts a symlink under the web root and answers with that link's relative path.
constexpr u32 WEB_ERR_FILE_MISSING = 6;
constexpr u32 WEB_ERR_COMPRESS = 779;
constexpr u32 WEB_ERR_MKDIR = 780;
constexpr const char *kLogFolder = "/ombrix_data/log";

// Owns the libarchive handle, so the early return and the normal end of the packing block both
// free it. The handle may be null when creation failed; archive_write_free accepts that.
struct ArchiveWriter {
    struct archive *a = archive_write_new();
    ~ArchiveWriter() { archive_write_free(a); }
};

}  // namespace

// Streams the folder into "<archivePath>.part" and renames it only when each write and the close
// succeeded. The walk is flat: subfolders are not entered. On failure the part file is removed,
// and an archive already at archivePath stays as it was.
bool Web_PackFolder(const std::string &folder, const std::string &archivePath)
{
    const std::string temp = archivePath + ".part";
    bool ok = true;
    {
        ArchiveWriter w;
        // The filter and format must be set before the file is opened. A libarchive warning is not
        // ARCHIVE_OK, so it counts as failure here too.
        if (w.a == nullptr || archive_write_add_filter_gzip(w.a) != ARCHIVE_OK ||
            archive_write_set_format_pax_restricted(w.a) != ARCHIVE_OK ||
            archive_write_open_filename(w.a, temp.c_str()) != ARCHIVE_OK) {
            return false;
        }
        // Takes the last path component, so "/ombrix_data/log" gives the member prefix "log/". The
        // folder must come without a trailing slash, because filename() would then be empty.
        const std::string top = fs::path(folder).filename().string();
        std::unique_ptr<archive_entry, void (*)(archive_entry *)> dir(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname(dir.get(), (top + "/").c_str());
        archive_entry_set_filetype(dir.get(), AE_IFDIR);
        archive_entry_set_perm(dir.get(), 0755);
        ok = archive_write_header(w.a, dir.get()) == ARCHIVE_OK;
        std::error_code ec;
        std::array<char, 16384> buf;
        // The error_code overloads keep a filesystem error from throwing; it ends the walk
        // instead.
        for (fs::directory_iterator it(folder, ec), end; ok && !ec && it != end; it.increment(ec)) {
            std::error_code sec;
            // is_regular_file follows links, so a link to a regular file passes the first test and
            // needs the second one to be left out.
            if (!it->is_regular_file(sec) || it->is_symlink(sec)) continue;
            std::ifstream in(it->path(), std::ios::binary);
            if (!in) continue;
            // The tar header goes out before the data and has to state the length, so the size is
            // fixed here. A file that cannot be opened or measured is skipped before its header is
            // written.
            const auto size = fs::file_size(it->path(), sec);
            if (sec) continue;
            std::unique_ptr<archive_entry, void (*)(archive_entry *)> e(archive_entry_new(), archive_entry_free);
            archive_entry_set_pathname(e.get(), (top + "/" + it->path().filename().string()).c_str());
            archive_entry_set_filetype(e.get(), AE_IFREG);
            archive_entry_set_perm(e.get(), 0644);
            archive_entry_set_size(e.get(), static_cast<la_int64_t>(size));
            if (archive_write_header(w.a, e.get()) != ARCHIVE_OK) {
                ok = false;
                break;
            }
            // A log that grows while it is packed is cut at its size above.
            uintmax_t left = size;
            // A size of 40000 is copied as 16384, 16384 and 7232 bytes. The stream turns false
            // after a short read, which leaves in left what the file no longer had.
            while (left > 0 && in) {
                in.read(buf.data(), static_cast<std::streamsize>(std::min<uintmax_t>(left, buf.size())));
                const std::streamsize n = in.gcount();
                if (n <= 0) break;
                if (archive_write_data(w.a, buf.data(), static_cast<size_t>(n)) < 0) {
                    ok = false;
                    break;
                }
                left -= static_cast<uintmax_t>(n);
            }
            // A file that shrank meanwhile is padded so the member keeps its length.
            std::memset(buf.data(), 0, buf.size());
            // If that file of 40000 bytes has shrunk to 30000, left is 10000 here and one block of
            // zeros fills it. After a write error ok is false and the padding is skipped.
            while (ok && left > 0) {
                const size_t n = static_cast<size_t>(std::min<uintmax_t>(left, buf.size()));
                if (archive_write_data(w.a, buf.data(), n) < 0) ok = false;
                left -= n;
            }
        }
        // Closing writes the end of the archive and flushes the compressor, so a full disk may
        // show up only now. The destructor would drop that result, hence the explicit call.
        if (archive_write_close(w.a) != ARCHIVE_OK) ok = false;
    }
    std::error_code ec;
    // The writer's block has ended, so the file is complete and closed before it takes its final
    // name. Both names are in one directory, which lets the rename replace an older archive in one
    // step.
    if (ok) fs::rename(temp, archivePath, ec);
    if (!ok || ec) {
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

namespace {

// The values are numbers, not JSON booleans: whatever the level callback returns, or 0 when none
// is installed.
void AddLevelSettings(cJSON *obj)
{
    cJSON_AddNumberToObject(obj, "error", Web_IsLogLevelEnable("ERROR"));
    cJSON_AddNumberToObject(obj, "warning", Web_IsLogLevelEnable("WARNING"));
    cJSON_AddNumberToObject(obj, "info", Web_IsLogLevelEnable("INFO"));
    cJSON_AddNumberToObject(obj, "debug", Web_IsLogLevelEnable("DEBUG"));
}

// Shared by both export commands, which differ in the name of the reply member that carries the
// path. The request has to parse, but nothing in it is used.
u32 ExportCommand(std::string *response, const char *key)
{
    if (response == nullptr) return WEB_ERR_SERVER_PARAM;
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    cJSON_Delete(root);
    char path[WEB_EXPORT_PATH_LEN] = {};
    // On success path holds the download path relative to the web root. On failure the error code
    // goes up and no reply is built here.
    const u32 rc = Web_ExportLogs(path);
    if (rc != 0) {
        LOG_AT("DEBUG", "WEB", "web_ExportLogs return 0x%x!\n", rc);
        return rc;
    }
    cJSON *reply = cJSON_CreateObject();
    cJSON_AddNumberToObject(reply, "code", 0);
    cJSON_AddNullToObject(reply, "description");
    cJSON *data = cJSON_AddObjectToObject(reply, "data");
    cJSON_AddStringToObject(data, key, path);
    web_WriteJsonResponse(reply, response);
    return 0;
}

// The live log's lines as one JSON array text: a full ring is 600 numbers
// and 200 strings, which cJSON prints and reads back one by one; the page
// polls this every second. Laid out as cJSON's indented print lays out an
// array at data.log_content, strings escaped as cJSON escapes them, so the
// reply reads as every other.
std::string LogContentJson(const WebLogEntry_st *lines, u32 n)
{
    std::string out;
    // Reserves about 110 bytes a line, 22002 for a full ring, to avoid repeated growth. Longer
    // lines still fit, since the string grows on demand.
    out.reserve(static_cast<size_t>(n) * 110 + 2);
    out += '[';
    char number[128];
    for (u32 i = 0; i < n; ++i) {
        const WebLogEntry_st &e = lines[i];
        // The separator comes before each object but the first. With the widest time and level the
        // text is 76 characters, well inside the 128 of number.
        std::snprintf(number, sizeof number,
                      "%s{\n\t\t\t\t\"time\":\t%lld,\n\t\t\t\t\"level\":\t%d,\n\t\t\t\t\"log\":\t\"",
                      i == 0 ? "" : ", ", static_cast<long long>(e.s64Time), static_cast<int>(e.s32Level));
        out += number;
        const size_t len = strnlen(e.acText, sizeof e.acText);
        for (size_t k = 0; k < len; ++k) {
            // Unsigned, so that bytes from 128 up, as in UTF-8 text, are copied unchanged. As
            // negative chars they would pass the test for control characters below.
            const unsigned char c = static_cast<unsigned char>(e.acText[k]);
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 32) {
                    std::snprintf(number, sizeof number, "\\u%04x", c);
                    out += number;
                } else {
                    out += static_cast<char>(c);
                }
            }
        }
        out += "\"\n\t\t\t}";
    }
    out += ']';
    return out;
}

}  // namespace

// Asks the log module through its control table. A callback that is not installed reads as 0,
// switched off.
int Web_IsLogLevelEnable(const char *level)
{
    const LogCtrlParams_st *c = Log_GetLogCtrlParams();
    return c->log_IsLevelEnable != nullptr ? c->log_IsLevelEnable(level) : 0;
}

int Web_IsLogModuleEnable(const char *module)
{
    const LogCtrlParams_st *c = Log_GetLogCtrlParams();
    return c->log_IsModuleEnable != nullptr ? c->log_IsModuleEnable(module) : 0;
}

// Changes the running switch only; Web_StoreLogParams must follow for the setting to be saved.
// Without a callback the call does nothing.
void Web_SetLogLevel(const char *level, u8 enable)
{
    const LogCtrlParams_st *c = Log_GetLogCtrlParams();
    if (c->log_SetLevel != nullptr) c->log_SetLevel(level, enable);
}

void Web_SetLogModule(const char *module, u8 enable)
{
    const LogCtrlParams_st *c = Log_GetLogCtrlParams();
    if (c->log_SetModule != nullptr) c->log_SetModule(module, enable);
}

// Turns the saver's true or false into the web's convention, where 0 is success.
u32 Web_StoreLogParams()
{
    const LogCtrlParams_st *c = Log_GetLogCtrlParams();
    if (c->log_SaveSetting == nullptr) return 0;
    return c->log_SaveSetting() ? 0u : static_cast<u32>(ERR_FAILURE);
}

u32 Web_ClearLog()
{
    const LogCtrlParams_st *c = Log_GetLogCtrlParams();
    if (c->log_ClearAllLogs != nullptr) c->log_ClearAllLogs();
    return 0;
}

u32 Web_ExportLogs(char *out)
{
    if (out == nullptr) {
        LOG_AT("ERROR", "WEB", "Param is NULL!\n");
        return 4;
    }
    std::error_code ec;
    // The current log file has to exist before anything is created, so a device without it answers
    // with the missing-file code and leaves no folder or link behind.
    if (!fs::exists(Path_Resolve(WEB_LOG_FILE), ec)) {
        LOG_AT("ERROR", "WEB", "Can't find %s file!\n", WEB_LOG_FILE);
        return WEB_ERR_FILE_MISSING;
    }
    const std::string download = Path_Resolve(WEB_DOWNLOAD_DIR);
    fs::create_directories(download, ec);
    // Judged by the result, not by the return of create_directories, which is false also when the
    // directory was already there.
    if (!fs::is_directory(download, ec)) {
        LOG_AT("ERROR", "WEB", "Create dir %s fail!\n", WEB_DOWNLOAD_DIR);
        return WEB_ERR_MKDIR;
    }
    u8 descriptor[RESOURCE_NAME_LEN] = {};
    web_GetSelfBoardDescriptor(descriptor);
    // One byte longer than the descriptor, so a name that fills the whole field still ends in a
    // zero. Slashes then become dashes, because the name is used as a file name: "A/B" gives
    // "A-B".
    char raw[RESOURCE_NAME_LEN + 1] = {};
    std::memcpy(raw, descriptor, RESOURCE_NAME_LEN);
    char name[RESOURCE_NAME_LEN + 1] = {};
    Web_CharacterReplace(raw, name, '/', '-');

    // out is relative to the web root. Appending it to WEB_ROOT_DIR gives the place of the link,
    // in the download directory made above, while the archive itself stays in /tmp.
    std::snprintf(out, WEB_EXPORT_PATH_LEN, "download/%s_log.tar.bz2", name);
    const std::string link = Path_Resolve(std::string(WEB_ROOT_DIR) + out);
    const std::string archiveFixed = std::string("/tmp/") + name + "_log.tar.bz2";
    const std::string archive = Path_Resolve(archiveFixed);
    fs::create_directories(fs::path(archive).parent_path(), ec);
    // The name says bz2, the data is gzip: the page and its users expect the name.
    LOG_AT("INFO", "WEB", "Command : pack %s into %s\n", kLogFolder, archiveFixed.c_str());
    const bool packed = Web_PackFolder(Path_Resolve(kLogFolder), archive);
    LOG_AT("INFO", "WEB", "Command : link %s to %s\n", archiveFixed.c_str(), out);
    // create_symlink fails on a name that exists, so the link of an earlier export goes first.
    // Removing a link that is not there is no error.
    fs::remove(link, ec);
    fs::create_symlink(archive, link, ec);
    // Existence alone proves nothing, as an archive from an earlier export may still be there;
    // packed tells whether this run made it.
    if (!packed || !fs::exists(archive, ec)) {
        LOG_AT("ERROR", "WEB", "tar %s fail!\n", archiveFixed.c_str());
        // Emptied so that a caller cannot pass on a path after a failure.
        out[0] = '\0';
        return WEB_ERR_COMPRESS;
    }
    return 0;
}

u32 web_GetLogCmd(std::string *response)
{
    if (response == nullptr) return WEB_ERR_SERVER_PARAM;
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    // The member must be there and be a number, but its value is not used: reading the ring
    // empties it, so a poll gets the lines written since the read before. The flag is taken first
    // so that root is freed on both ways out.
    const bool hasTime = cJSON_IsNumber(cJSON_GetObjectItem(root, "prelasttime"));
    cJSON_Delete(root);
    if (!hasTime) return WEB_ERR_PARAM;

    // 200 lines of 272 bytes stay off the small worker stack.
    auto lines = std::make_unique<std::array<WebLogEntry_st, WEB_LOG_RING_LINES>>();
    const u32 n = Web_RealTimeLogRead(lines->data());
    cJSON *reply = cJSON_CreateObject();
    cJSON_AddNumberToObject(reply, "code", 0);
    cJSON_AddStringToObject(reply, "description", "SUCCESS");
    cJSON *data = cJSON_AddObjectToObject(reply, "data");
    AddLevelSettings(cJSON_AddObjectToObject(data, "log_setting"));
    // Inserted as raw text, unparsed by cJSON, so LogContentJson has to deliver valid JSON. An
    // empty ring gives "[]".
    cJSON_AddRawToObject(data, "log_content", LogContentJson(lines->data(), n).c_str());
    web_WriteJsonResponse(reply, response);
    return 0;
}

// Needs no request body, so response is only written. The id sent for a module is its index in
// log_ModuleName.
u32 web_GetModulesCmd(std::string *response)
{
    if (response == nullptr) return WEB_ERR_SERVER_PARAM;
    cJSON *reply = cJSON_CreateObject();
    cJSON_AddNumberToObject(reply, "code", 0);
    cJSON_AddStringToObject(reply, "description", "SUCCESS");
    cJSON *list = cJSON_AddArrayToObject(cJSON_AddObjectToObject(reply, "data"), "modulelist");
    for (int i = 0; i < QXLog_GetModuleNumber(); ++i) {
        cJSON *m = cJSON_CreateObject();
        cJSON_AddStringToObject(m, "name", log_ModuleName[i].name);
        cJSON_AddNumberToObject(m, "id", i);
        cJSON_AddNumberToObject(m, "value", Web_IsLogModuleEnable(log_ModuleName[i].name));
        cJSON_AddItemToArray(list, m);
    }
    web_WriteJsonResponse(reply, response);
    return 0;
}

// The four levels are required, the module list is optional. Switches are changed in the running
// table first and then stored, with a copy of the table kept for undoing.
u32 web_SetModulesAndLevelCmd(std::string *response)
{
    if (response == nullptr) return WEB_ERR_SERVER_PARAM;
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    struct Level {
        const char *key;
        const char *level;
        const char *missing;
    };
    static constexpr Level kLevels[] = {{"error", "ERROR", "error get fail.\n"},
                                        {"warning", "WARNING", "warning get fail.\n"},
                                        {"info", "INFO", "info get fail.\n"},
                                        {"debug", "DEBUG", "debug get fail.\n"}};
    // The whole body is read before anything is switched: a refused request
    // changes nothing.
    s64 values[std::size(kLevels)] = {};
    for (size_t i = 0; i < std::size(kLevels); ++i) {
        if (!web_GetInteger(root, kLevels[i].key, &values[i])) {
            LOG_AT("DEBUG", "WEB", "%s", kLevels[i].missing);
            cJSON_Delete(root);
            return WEB_ERR_PARAM;
        }
    }
    LogCtrlParams_st *ctrl = Log_GetLogCtrlParams();
    // Taken before the first setter runs; after that the old rows exist nowhere else in this
    // function.
    std::array<LogCtrlRow_st, LOG_TABLE_ROWS> before{};
    std::copy(std::begin(ctrl->rows), std::end(ctrl->rows), before.begin());
    const cJSON *list = cJSON_GetObjectItem(root, "modulelist");
    if (cJSON_IsArray(list)) {
        const int count = cJSON_GetArraySize(list) % 256;
        for (int i = 0; i < count; ++i) {
            const cJSON *item = cJSON_GetArrayItem(list, i);
            const cJSON *name = cJSON_GetObjectItem(item, "name");
            s64 value = 0;
            // An incomplete entry is skipped and the others still apply. The id only has to be
            // present; the module is chosen by name.
            if (cJSON_GetObjectItem(item, "id") == nullptr || !cJSON_IsString(name) ||
                !web_GetInteger(item, "value", &value)) {
                continue;
            }
            // Only the low byte reaches the switch, so 257 acts as 1.
            Web_SetLogModule(name->valuestring, static_cast<u8>(value & 0xFF));
        }
    }
    for (size_t i = 0; i < std::size(kLevels); ++i)
        Web_SetLogLevel(kLevels[i].level, static_cast<u8>(values[i] & 0xFF));
    // Not earlier: the module names passed above point into this tree.
    cJSON_Delete(root);
    if (const u32 rc = Web_StoreLogParams(); rc != 0) {
        // Not stored: the switches go back to what the file holds.
        std::copy(before.begin(), before.end(), std::begin(ctrl->rows));
        return rc;
    }
    return web_processSuccess(response);
}

// A request that does not parse returns before anything is cleared.
u32 web_ClearLogsCmd(std::string *response)
{
    if (response == nullptr) return WEB_ERR_SERVER_PARAM;
    cJSON *root = nullptr;
    if (const u32 rc = web_ParseRequest(response, &root, true); rc != 0) return rc;
    cJSON_Delete(root);
    LOG_AT("INFO", "WEB", "WEB: System Operation > click Log Clear button!(Web_ClearLog)\n");
    Web_ClearLog();
    return web_processSuccess(response);
}

u32 web_ExportLogsCmd(std::string *response)
{
    LOG_AT("INFO", "WEB", "WEB: System Operation > click Log Export button!(Web_ExportLogs)\n");
    return ExportCommand(response, "uri");
}

u32 web_SaveLogCmd(std::string *response)
{
    LOG_AT("INFO", "WEB", "WEB: System Settings > System > click Log Export button!(Log_Download)\n");
    return ExportCommand(response, "url");
}
