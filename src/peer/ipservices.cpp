// Services on the IP link to the back board.
#include "peer/ipservices.h"

#include "board/jsoncopy.h"
#include "board/param.h"
#include "board/paramarchive.h"
#include "board/resource.h"
#include "board/status.h"
#include "board/sysinfo.h"
#include "chassis/ipclient.h"
#include "chassis/iplink_frame.h"
#include "chassis/uartcomm.h"
#include "core/cmd.h"
#include "core/err.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/timer.h"
#include "core/tools.h"
#include "descramble/ci.h"
#include "devices/netif.h"
#include "peer/ipserver.h"
#include "peer/upgrade.h"
#include "routing/inlut.h"
#include "snapshot/oiddata.h"

#include <archive.h>
#include <archive_entry.h>
#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr u32 RESOURCE_ANNOUNCE_SENDS = 21;
constexpr u16 CMD_RESOURCE_RECORD = 257;
constexpr u16 CMD_UPGRADE_PROGRESS = 3847;
constexpr u32 ANNOUNCE_NO_ADDRESS = 0x603;
constexpr u32 SERVICE_FAILED = 1;
constexpr u32 SERVICE_BAD_INPUT = 4;
constexpr u8 UBI_DEVICE = 9;
constexpr int FTP_TIMEOUT_MS = 60000;
constexpr const char *IPERF3_ARCHIVE = "/ombrix_app//app/iperf3.tar";
constexpr const char *IPERF3_NAME = "iperf3";
constexpr u32 IPERF3_MEMBER_MAX = 16u * 1024u * 1024u;
constexpr u32 IPERF3_DEFAULT_SECONDS = 10;
constexpr u32 IPERF3_MAX_SECONDS = 3600;
constexpr u32 IPERF3_SLACK_SECONDS = 30;

struct ServicesState_st {
    std::mutex toolLock;
    std::string iperf3Path;  // fixed path of the unpacked tool
};

ServicesState_st &State()
{
    static ServicesState_st s;
    return s;
}

std::string Dotted(u32 address)
{
    std::array<char, COMMON_ADDR_TEXT_LEN> text{};
    Common_AddrU32toString(text.data(), text.size(), address);
    return text.data();
}

u32 GetLe32(const u8 *p)
{
    return u32{p[0]} | (u32{p[1]} << 8) | (u32{p[2]} << 16) | (u32{p[3]} << 24);
}

void ReportErrorOverSerial(u32 code)
{
    UartComm_st *uart = UartComm_GetUartComm();
    if (uart == nullptr || uart->UartComm_SendErrorCodeToBB == nullptr) {
        LOG_AT("ERROR", "COMM", "UartComm_SendErrorCodeToBB is not init\n");
    } else {
        uart->UartComm_SendErrorCodeToBB(code);
    }
}

// 21 sends a second apart while they fail; the last result.
u32 SendWithRetries(u32 address, u16 command, const u8 *data, u32 length)
{
    u32 result = ANNOUNCE_NO_ADDRESS;
    for (u32 send = 0; send < RESOURCE_ANNOUNCE_SENDS; ++send) {
        // Address 0 would reach this machine, not the back board: a try
        // without an address counts as failed.
        if (address != 0 && data != nullptr) {
            result = IPComm_SendData(address, command, data, length);
            if (result == 0) {
                break;
            }
        }
        if (send + 1 < RESOURCE_ANNOUNCE_SENDS) {
            Timer_sleep(1);
        }
    }
    return result;
}

void DeleteImportFile(const std::string &real)
{
    std::error_code ec;
    fs::remove(real, ec);
    if (ec) {
        log_printf("ERROR", "COMM", "[%s:%d] Delete file param_new.conf failed!\n\n", __func__, __LINE__);
    }
}

u64 FileSizeOf(const std::string &real, bool *present)
{
    std::error_code ec;
    *present = fs::is_regular_file(real, ec);
    if (!*present) {
        return 0;
    }
    const auto n = fs::file_size(real, ec);
    return ec ? 0 : static_cast<u64>(n);
}

// The new-format export: every test passes before any file is written.
u32 ImportExport(const std::string &fixedPath)
{
    const std::string real = Path_Resolve(fixedPath);
    bool present = false;
    const u64 size = FileSizeOf(real, &present);
    if (size <= 127) {
        log_printf("ERROR", "COMM", "[%s:%d] config file len %d too less!\n\n", __func__, __LINE__,
                   static_cast<int>(size));
        DeleteImportFile(real);
        return SERVICE_FAILED;
    }
    std::array<u8, PARAM_HEADER_LEN> head{};
    PARAM_ReadFile(fixedPath.c_str(), head.data(), PARAM_HEADER_LEN);
    ParamFileHeader_st h{};
    ParamFileHeader_Decode(head.data(), &h);
    const Resource_st *self = Resource_getSelfHandle();
    const u8 own = self != nullptr ? self->u8BoardType : 0;
    if (h.u8BoardType != own) {
        log_printf("ERROR", "COMM", "[%s:%d] BoardType not same! [0x%x] vs [0x%x]\n\n", __func__, __LINE__,
                   static_cast<u32>(h.u8BoardType), static_cast<u32>(own));
        DeleteImportFile(real);
        return SERVICE_FAILED;
    }
    const u64 need = static_cast<u64>(h.u32DataLen) + PARAM_HEADER_LEN;
    if (size != need) {
        log_printf("ERROR", "COMM", "[%s:%d] file length error! current's length[%d] vs need's length[%d] \n\n",
                   __func__, __LINE__, static_cast<int>(size), static_cast<int>(need));
        DeleteImportFile(real);
        return SERVICE_FAILED;
    }
    const u64 pieces = u64{h.u32OidJsonLen} + h.u32CIParamLen + h.u32OidDataLen;
    if (pieces != h.u32DataLen) {
        log_printf("ERROR", "COMM", "[%s:%d] file lengths %u + %u + %u do not make the data length %u\n\n", __func__,
                   __LINE__, h.u32OidJsonLen, h.u32CIParamLen, h.u32OidDataLen, h.u32DataLen);
        DeleteImportFile(real);
        return SERVICE_FAILED;
    }
    std::vector<u8> file;
    try {
        file.assign(static_cast<size_t>(size), 0);
    } catch (const std::bad_alloc &) {
        log_printf("ERROR", "COMM", "[%s:%d] malloc memory error\n\n", __func__, __LINE__);
        return SERVICE_FAILED;
    }
    if (PARAM_ReadFile(fixedPath.c_str(), file.data(), static_cast<u32>(size)) != 0) {
        log_printf("ERROR", "COMM", "[%s:%d] [IPComm_GetTheConfParam] open error\n", __func__, __LINE__);
        return SERVICE_FAILED;
    }
    const u8 *data = file.data() + PARAM_HEADER_LEN;
    const u32 crc = Common_CRCCalculate(data, h.u32DataLen, PARAM_EXPORT_CRC_INIT);
    if (crc != h.u32CRC) {
        log_printf("ERROR", "COMM", "[%s:%d] Config file param.conf CRC fail [0x%x] vs [0x%x]!\n\n", __func__,
                   __LINE__, crc, h.u32CRC);
        DeleteImportFile(real);
        return SERVICE_FAILED;
    }
    // The members are checked as their readers at start-up check them
    // before the first one is written: a refused export changes nothing.
    const u8 *ci = data + h.u32OidJsonLen;
    if (DATA_CheckJsonText(data, h.u32OidJsonLen) != 0 || DATA_CheckJsonText(ci, h.u32CIParamLen) != 0) {
        log_printf("ERROR", "COMM", "[%s:%d] exported %s is no JSON object, nothing imported\n", __func__, __LINE__,
                   DATA_CheckJsonText(data, h.u32OidJsonLen) != 0 ? "oid.json" : "CI_param.json");
        DeleteImportFile(real);
        return SERVICE_FAILED;
    }
    const std::array<std::pair<const char *, u32>, 3> out = {{
        {PARAM_OID_JSON_FILE, h.u32OidJsonLen},
        {PARAM_CI_JSON_FILE, h.u32CIParamLen},
        {PARAM_OID_DATA_FILE, h.u32OidDataLen},
    }};
    u32 at = 0;
    for (const auto &[path, len] : out) {
        // oid.json carries the BISS keys.
        const u32 mode = path == std::string_view(PARAM_OID_JSON_FILE) ? 0600 : 0644;
        const u32 r = PARAM_WriteFileMode(path, data + at, len, mode);
        if (r != 0) {
            log_printf("ERROR", "COMM", "[%s:%d] write %s error: %u\n", __func__, __LINE__, path, r);
            return SERVICE_FAILED;
        }
        at += len;
    }
    const u32 r = DATA_Recovery();
    if (r != 0) {
        log_printf("ERROR", "COMM", "[%s:%d] DATA_Recovery error: 0x%x\n", __func__, __LINE__, r);
    }
    return 0;
}

u32 TakeTheConfParam(u8 *work)
{
    const u8 slot = Status_GetSlotID();
    const std::string name = PARAM_ArchiveName(slot);
    const std::string archive = PARAM_ArchivePath(slot);
    const std::string local = Path_Resolve(archive);
    const std::string backboard = Dotted(Resource_getBoardIPAddress(RESOURCE_BACKBOARD_SLOT));
    // ftpget HOST LOCAL_FILE REMOTE_FILE: the archive lands at its resolved
    // path, so nothing depends on the working directory. A failed transfer
    // must not apply an archive an earlier import left behind.
    const int got = Cmd_Run({"ftpget", backboard, local, name}, FTP_TIMEOUT_MS);
    std::error_code ec;
    if (got != 0 || !fs::is_regular_file(local, ec)) {
        log_printf("ERROR", "COMM", "[%s:%d] [IPComm_GetTheConfParam] ftpget error\n", __func__, __LINE__);
        return SERVICE_FAILED;
    }
    u32 found = 0;
    if (PARAM_UnpackArchive(archive.c_str(), PARAM_ARCHIVE_DIR, &found) != 0) {
        return SERVICE_FAILED;
    }
    const std::string dir = PARAM_ARCHIVE_DIR;
    if ((found & 1u) != 0) {
        const std::string image = dir + PARAM_IMAGE_MEMBER;
        bool present = false;
        const u64 size = FileSizeOf(Path_Resolve(image), &present);
        // A longer image gives its first PARAM_BACKUP_LEN bytes.
        if (size < PARAM_BACKUP_LEN ||
            PARAM_ReadFile(image.c_str(), work, PARAM_BACKUP_LEN) != 0) {
            log_printf("ERROR", "COMM", "[%s:%d] [IPComm_GetTheConfParam] open error\n", __func__, __LINE__);
            return SERVICE_FAILED;
        }
        return PARAM_WriteParaFile(work) == 0 ? 0 : SERVICE_FAILED;
    }
    if ((found & 2u) == 0) {
        return 0;
    }
    return ImportExport(dir + PARAM_EXPORT_MEMBER);
}

// The archive and what it unpacked are gone once applied or refused: they
// hold the keys in the clear.
u32 IPComm_GetTheConfParam(u8 *work)
{
    const u32 r = TakeTheConfParam(work);
    const std::string dir = PARAM_ARCHIVE_DIR;
    for (const std::string &fixed :
         {PARAM_ArchivePath(Status_GetSlotID()), dir + PARAM_IMAGE_MEMBER, dir + PARAM_EXPORT_MEMBER}) {
        std::error_code ec;
        fs::remove(Path_Resolve(fixed), ec);
    }
    return r;
}

// iperf3 client options that a peer may pass: value kinds.
enum class OptValue { None, Host, Number, Word, Format, Dropped };
struct OptRow {
    std::string_view shortName;
    std::string_view longName;
    OptValue value;
};
constexpr std::array<OptRow, 24> kIperfOptions = {{
    {"-c", "--client", OptValue::Host},
    {"-p", "--port", OptValue::Number},
    {"-t", "--time", OptValue::Number},
    {"-i", "--interval", OptValue::Number},
    {"-b", "--bitrate", OptValue::Number},
    {"", "--bandwidth", OptValue::Number},
    {"-l", "--length", OptValue::Number},
    {"-P", "--parallel", OptValue::Number},
    {"-w", "--window", OptValue::Number},
    {"-O", "--omit", OptValue::Number},
    {"-n", "--bytes", OptValue::Number},
    {"-k", "--blockcount", OptValue::Number},
    {"-S", "--tos", OptValue::Number},
    {"-M", "--set-mss", OptValue::Number},
    {"-C", "--congestion", OptValue::Word},
    {"-f", "--format", OptValue::Format},
    {"-4", "--version4", OptValue::None},
    {"-6", "--version6", OptValue::None},
    {"-V", "--verbose", OptValue::None},
    {"-N", "--no-delay", OptValue::None},
    {"-Z", "--zerocopy", OptValue::None},
    {"", "--get-server-output", OptValue::None},
    // Added to each run by the test itself.
    {"-R", "--reverse", OptValue::Dropped},
    {"-u", "--udp", OptValue::Dropped},
}};

bool ValidValue(OptValue kind, std::string_view v)
{
    if (v.empty() || v.size() > 32 || v.front() == '-') {
        return false;
    }
    switch (kind) {
    case OptValue::Host: {
        in_addr a{};
        return inet_pton(AF_INET, std::string(v).c_str(), &a) == 1;
    }
    case OptValue::Number: {
        // Digits with an optional fraction and one unit letter (10, 0.5, 100M, 0x10).
        size_t n = v.size();
        if (std::string_view("KMGTkmgt").find(v.back()) != std::string_view::npos) {
            --n;
        }
        if (n == 0) {
            return false;
        }
        return std::all_of(v.begin(), v.begin() + static_cast<long>(n), [](char c) {
            return (c >= '0' && c <= '9') || c == '.' || c == 'x' || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        });
    }
    case OptValue::Word:
        return std::all_of(v.begin(), v.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        });
    case OptValue::Format:
        return v.size() == 1 && std::string_view("kmgtKMGT").find(v[0]) != std::string_view::npos;
    default:
        return false;
    }
}

std::vector<std::string> SplitWords(std::string_view text)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) {
            ++i;
        }
        size_t j = i;
        while (j < text.size() && text[j] != ' ' && text[j] != '\t' && text[j] != '\r' && text[j] != '\n') {
            ++j;
        }
        if (j > i) {
            words.emplace_back(text.substr(i, j - i));
        }
        i = j;
    }
    return words;
}

// The client arguments of a test line, each checked against the table;
// false (logged) when any is refused. seconds receives the test time.
bool CheckedArguments(const std::vector<std::string> &words, std::vector<std::string> *args, u32 *seconds)
{
    *seconds = IPERF3_DEFAULT_SECONDS;
    for (size_t i = 1; i < words.size(); ++i) {
        std::string word = words[i];
        std::string value;
        bool inlineValue = false;
        if (word.starts_with("--")) {
            const size_t eq = word.find('=');
            if (eq != std::string::npos) {
                value = word.substr(eq + 1);
                word.resize(eq);
                inlineValue = true;
            }
        }
        const auto row = std::find_if(kIperfOptions.begin(), kIperfOptions.end(), [&word](const OptRow &r) {
            return word == r.shortName || word == r.longName;
        });
        if (row == kIperfOptions.end() || (inlineValue && row->value == OptValue::None)) {
            log_printf("ERROR", "COMM", "[%s:%d] network test option %s refused\n", __func__, __LINE__,
                       words[i].c_str());
            return false;
        }
        if (row->value == OptValue::Dropped) {
            continue;
        }
        if (row->value != OptValue::None) {
            if (!inlineValue) {
                if (i + 1 >= words.size()) {
                    log_printf("ERROR", "COMM", "[%s:%d] network test option %s has no value\n", __func__, __LINE__,
                               word.c_str());
                    return false;
                }
                value = words[++i];
            }
            if (!ValidValue(row->value, value)) {
                log_printf("ERROR", "COMM", "[%s:%d] network test option %s value %s refused\n", __func__, __LINE__,
                           word.c_str(), value.c_str());
                return false;
            }
            if (row->shortName == "-t") {
                const u32 t = static_cast<u32>(std::strtoul(value.c_str(), nullptr, 10));
                if (t > IPERF3_MAX_SECONDS) {
                    log_printf("ERROR", "COMM", "[%s:%d] network test time %s refused\n", __func__, __LINE__,
                               value.c_str());
                    return false;
                }
                *seconds = t == 0 ? IPERF3_DEFAULT_SECONDS : t;
            }
        }
        args->push_back(word);
        if (row->value != OptValue::None) {
            args->push_back(value);
        }
    }
    return true;
}

std::string Joined(const std::vector<std::string> &argv)
{
    std::string line;
    for (const std::string &w : argv) {
        if (!line.empty()) {
            line += ' ';
        }
        line += w;
    }
    return line;
}

// Members of the tool archive: folders, the tool and its library.
enum class ToolMember { Folder, File, Link };
struct ToolEntry {
    std::string name;  // relative, without a leading "./"
    ToolMember kind;
    std::vector<u8> data;
    std::string target;  // links only
    u32 mode = 0755;
};

std::string_view BaseName(std::string_view path)
{
    while (!path.empty() && path.back() == '/') {
        path.remove_suffix(1);
    }
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

const char *RefusedToolName(std::string_view name)
{
    if (name.empty()) {
        return "empty name";
    }
    if (name.front() == '/') {
        return "absolute path";
    }
    size_t start = 0;
    while (start <= name.size()) {
        const size_t slash = name.find('/', start);
        const std::string_view part = name.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (part == "..") {
            return "\"..\"";
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return nullptr;
}

bool IsToolLibrary(std::string_view base)
{
    return base.starts_with("libiperf.so");
}

// Reads and checks every member; false (logged) refuses the whole archive.
bool ReadToolArchive(const std::string &real, std::vector<ToolEntry> *entries)
{
    struct archive *a = archive_read_new();
    std::unique_ptr<struct archive, decltype(&archive_read_free)> hold(a, archive_read_free);
    archive_read_support_filter_gzip(a);
    archive_read_support_filter_none(a);
    archive_read_support_format_tar(a);
    if (archive_read_open_filename(a, real.c_str(), 16384) != ARCHIVE_OK) {
        log_printf("ERROR", "COMM", "[%s:%d] iperf3 archive cannot be read\n", __func__, __LINE__);
        return false;
    }
    struct archive_entry *e = nullptr;
    int rc = ARCHIVE_OK;
    while ((rc = archive_read_next_header(a, &e)) == ARCHIVE_OK) {
        const char *raw = archive_entry_pathname(e);
        std::string name = raw != nullptr ? raw : "";
        const char *why = RefusedToolName(name);
        while (why == nullptr && name.starts_with("./")) {
            name.erase(0, 2);
        }
        while (why == nullptr && !name.empty() && name.back() == '/') {
            name.pop_back();
        }
        if (why == nullptr && name.empty()) {
            continue;  // the archive's own "./"
        }
        ToolEntry t{name, ToolMember::File, {}, {}, static_cast<u32>(archive_entry_perm(e)) & 0755u};
        const std::string_view base = BaseName(name);
        if (why == nullptr) {
            if (archive_entry_hardlink(e) != nullptr) {
                why = "hard link";
            } else if (archive_entry_filetype(e) == AE_IFDIR) {
                t.kind = ToolMember::Folder;
            } else if (archive_entry_filetype(e) == AE_IFLNK) {
                // Only a library alias beside its file: the target stays in the folder.
                const char *target = archive_entry_symlink(e);
                t.kind = ToolMember::Link;
                t.target = target != nullptr ? target : "";
                if (!IsToolLibrary(base) || t.target.empty() || t.target.find('/') != std::string::npos ||
                    t.target == "." || t.target == "..") {
                    why = "link leaving its folder";
                }
            } else if (archive_entry_filetype(e) == AE_IFREG) {
                if (base != IPERF3_NAME && !IsToolLibrary(base)) {
                    why = "unexpected member";
                }
            } else {
                why = "not a file, folder or link";
            }
        }
        if (why == nullptr && t.kind == ToolMember::File) {
            const la_int64_t size = archive_entry_size(e);
            if (size < 0 || size > IPERF3_MEMBER_MAX) {
                why = "size";
            } else {
                t.data.resize(static_cast<size_t>(size));
                if (size > 0 && archive_read_data(a, t.data.data(), t.data.size()) != size) {
                    why = "short member";
                }
            }
        }
        if (why != nullptr) {
            log_printf("ERROR", "COMM", "[%s:%d] iperf3 archive refused: member \"%s\": %s\n", __func__, __LINE__,
                       raw != nullptr ? raw : "", why);
            return false;
        }
        entries->push_back(std::move(t));
    }
    if (rc != ARCHIVE_EOF) {
        log_printf("ERROR", "COMM", "[%s:%d] iperf3 archive cannot be read: %s\n", __func__, __LINE__,
                   archive_error_string(a));
        return false;
    }
    return true;
}

// The member's place under the target; false when a link on the way would
// take it out of the target.
bool PlaceInside(const fs::path &top, const std::string &name, fs::path *dest)
{
    std::error_code ec;
    const fs::path path = top / name;
    const fs::path parent = fs::weakly_canonical(path.parent_path(), ec);
    if (ec) {
        return false;
    }
    const auto rel = parent.lexically_relative(top);
    if (rel.empty() || *rel.begin() == "..") {
        return false;
    }
    *dest = parent / path.filename();
    return true;
}

bool WriteToolEntry(const fs::path &top, const ToolEntry &t)
{
    fs::path dest;
    if (!PlaceInside(top, t.name, &dest)) {
        log_printf("ERROR", "COMM", "[%s:%d] iperf3 member %s would leave its folder\n", __func__, __LINE__,
                   t.name.c_str());
        return false;
    }
    std::error_code ec;
    fs::create_directories(dest.parent_path(), ec);
    if (t.kind == ToolMember::Folder) {
        if (fs::is_symlink(dest, ec)) {
            return false;
        }
        fs::create_directories(dest, ec);
        return !ec;
    }
    // An old link in its place is replaced, never written through.
    if (fs::is_symlink(dest, ec)) {
        fs::remove(dest, ec);
    }
    if (t.kind == ToolMember::Link) {
        fs::remove(dest, ec);
        fs::create_symlink(t.target, dest, ec);
        return !ec;
    }
    const fs::path tmp = dest.parent_path() / (dest.filename().string() + ".tmp");
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(t.data.data()), static_cast<std::streamsize>(t.data.size()));
        if (!out) {
            fs::remove(tmp, ec);
            return false;
        }
    }
    fs::permissions(tmp, static_cast<fs::perms>(t.mode), ec);
    fs::rename(tmp, dest, ec);
    return !ec;
}

}  // namespace

u32 IPComm_SendResToBackBoard()
{
    const u32 backboard = Resource_getBoardIPAddress(RESOURCE_BACKBOARD_SLOT);
    LOG_AT("INFO", "COMM", "Start Send Resource To BackBoard:0x%x\n\n", backboard);
    Resource_st *self = Resource_getSelfHandle();
    const u32 result = SendWithRetries(backboard, CMD_RESOURCE_RECORD, reinterpret_cast<const u8 *>(self),
                                       self != nullptr ? sizeof(Resource_st) : 0);
    s_u8SendFailFlag = 0;
    if (result == 0) {
        return 0;
    }
    LOG_AT("ERROR", "COMM", "Send Resource To BackBoard:0x%x Fail\n\n", backboard);
    ReportErrorOverSerial(result);
    // The announce failed: say so, rather than report success.
    return result;
}

u32 IPComm_SendUpProFlagToBackBoard(UpgradeProFlag *record, u8 *lastState)
{
    if (record == nullptr || lastState == nullptr) {
        return 0;
    }
    if (record->u8CurUpgradeProFlag == *lastState) {
        return 0;
    }
    *lastState = record->u8CurUpgradeProFlag;
    const u32 backboard = Resource_getBoardIPAddress(RESOURCE_BACKBOARD_SLOT);
    LOG_AT("INFO", "UPGRADE", "Start Send PROCESS UPGRADE To BackBoard:0x%x\n\n", backboard);
    std::array<u8, UPGRADE_PROGRESS_LEN> bytes{};
    UpgradeProFlag_Encode(*record, bytes.data());
    const u32 result = SendWithRetries(backboard, CMD_UPGRADE_PROGRESS, bytes.data(), UPGRADE_PROGRESS_LEN);
    if (result != 0) {
        LOG_AT("ERROR", "UPGRADE", "Send PROCESS UPGRADE To BackBoard:0x%x Fail\n\n", backboard);
        record->u8SendOk = 0;
        ReportErrorOverSerial(result);
    }
    return 0;
}

u32 IPComm_GetAndSetParam()
{
    std::vector<u8> work;
    try {
        work.assign(PARAM_BACKUP_LEN, 0);
    } catch (const std::bad_alloc &) {
        LOG_AT("ERROR", "COMM", "malloc memory error\n\n");
        return SERVICE_FAILED;
    }
    if (IPComm_GetTheConfParam(work.data()) != 0) {
        LOG_AT("ERROR", "COMM", "[IPComm_GetTheConfParam] return error\n");
        return SERVICE_FAILED;
    }
    return 0;
}

// The snapshot written for the export must not be taken for the card's own
// at the next start-up, whatever became of the transfer.
static void DropExportSnapshot()
{
    std::error_code ec;
    fs::remove(Path_Resolve(PARAM_OID_DATA_FILE), ec);
    Cmd_Run({"sync"});
}

u32 FTP_SendBackUpPara()
{
    u32 r = DATA_Save();
    if (r != 0) {
        LOG_AT("ERROR", "COMM", "DATA_Save error: 0x%x\n", r);
    }
    OID_ModifyVersionNumber(0xFFFF);
    OIDDATA_Save();
    r = QXCI_saveCIparam();
    if (r != 0) {
        LOG_AT("ERROR", "COMM", "QXCI_saveCIparam error: 0x%x\n", r);
    }
    ParamFileHeader_st header{};
    r = PARAM_InitConfigPara(&header);
    if (r != 0) {
        LOG_AT("ERROR", "COMM", "PARAM_InitConfigPara error: 0x%x\n\n", r);
        DropExportSnapshot();
        return r;
    }
    r = PARAM_CompressConfigFile(&header);
    if (r != 0) {
        LOG_AT("ERROR", "COMM", "PARAM_CompressConfigFile error: 0x%x\n\n", r);
        DropExportSnapshot();
        return r;
    }
    const u8 slot = Status_GetSlotID();
    const std::string name = PARAM_ArchiveName(slot);
    const std::string local = Path_Resolve(PARAM_ArchivePath(slot));
    const std::string backboard = Dotted(Resource_getBoardIPAddress(RESOURCE_BACKBOARD_SLOT));
    // ftpput HOST REMOTE_FILE LOCAL_FILE.
    const int put = Cmd_Run({"ftpput", backboard, name, local}, FTP_TIMEOUT_MS);
    if (put != 0) {
        LOG_AT("ERROR", "COMM", "ftpput %s error: %d\n", name.c_str(), put);
    }
    // The archive holds the keys: sent or not, it is not kept.
    std::error_code ec;
    fs::remove(local, ec);
    DropExportSnapshot();
    return put != 0 ? SERVICE_FAILED : 0;
}

u32 IPComm_WriteParaFile(const u8 *data, u32 length)
{
    if (length < PARAM_BACKUP_LEN) {
        LOG_AT("INFO", "COMM", "Data length %d smaller than ST_BACKUPPARA length %d\r\n\n", static_cast<int>(length),
               static_cast<int>(PARAM_BACKUP_LEN));
        return SERVICE_BAD_INPUT;
    }
    if (data == nullptr) {
        LOG_AT("ERROR", "COMM", "para error\r\n\n");
        return SERVICE_BAD_INPUT;
    }
    std::vector<u8> image(data, data + PARAM_BACKUP_LEN);
    return PARAM_WriteParaFile(image.data()) == 0 ? 0 : SERVICE_BAD_INPUT;
}

u32 IPComm_UpdateInputLUTIP(u32 backboard)
{
    const u8 own = Status_GetSlotID();
    const u8 chassis = QXSYS_GetTqvType();
    for (u8 slot = 0; slot < RESOURCE_SLOT_COUNT; ++slot) {
        if (slot == own) {
            continue;
        }
        const u32 address = IPconfig_GetFreeIP(backboard, slot, chassis);
        std::array<u8, NETIF_MAC_LEN> mac{};
        const Resource_st *rec = Resource_GetHandle(slot);
        if (rec != nullptr) {
            std::memcpy(mac.data(), rec->au8MacAddr, mac.size());
        }
        const u32 code = TSP_UpdateInputLUTInfo(slot, address, mac.data());
        if (code != 0) {
            log_printf("ERROR", "COMM", "[%s:%d]TSP_UpdateInputLUTInfo Error:enErrCode[%08X]\r\n", __func__, __LINE__,
                       code);
        }
    }
    return 0;
}

u32 IPComm_CheckChangeIP(const u8 *payload)
{
    if (payload == nullptr) {
        return SERVICE_BAD_INPUT;
    }
    const u32 backboard = GetLe32(payload);
    const u32 self = GetLe32(payload + 4);
    const u32 mask = GetLe32(payload + 8);
    const u32 host = self & 0xFF;
    const u32 hostBits = ~mask;
    const bool maskOk = mask != 0 && (hostBits & (hostBits + 1)) == 0;
    if (!IPconfig_IsUsableHostAddress(self) || host == 0 || host == 0xFF ||
        !IPconfig_IsUsableHostAddress(backboard) || !maskOk) {
        LOG_AT("ERROR", "COMM", "address change refused: back board %s, card %s, netmask %s\n",
               Dotted(backboard).c_str(), Dotted(self).c_str(), Dotted(mask).c_str());
        return SERVICE_BAD_INPUT;
    }
    return 0;
}

u32 IPComm_ChangeIP(u8 senderSlot, const u8 *payload)
{
    if (payload == nullptr || senderSlot != RESOURCE_BACKBOARD_SLOT) {
        log_printf("ERROR", "COMM", "[%s:%d] [%s]:Input Error,pu8Data[%p],u8Slot[%u]\r\n\n", __func__, __LINE__,
                   __func__, static_cast<const void *>(payload), static_cast<u32>(senderSlot));
        return SERVICE_BAD_INPUT;
    }
    const u32 backboard = GetLe32(payload);
    const u32 self = GetLe32(payload + 4);
    const u32 mask = GetLe32(payload + 8);
    const u32 gateway = GetLe32(payload + 12);
    // Checked before anything changes: a refused order leaves the card as it was.
    if (IPComm_CheckChangeIP(payload) != 0) {
        return SERVICE_BAD_INPUT;
    }
    Resource_setBackBoardIpAddr(backboard);
    if (IPconfig_SetIP(self) != 0) {
        return SERVICE_BAD_INPUT;
    }
    Resource_setSelfIpAddr(self);
    IPComm_UpdateInputLUTIP(backboard);
    UartComm_st *uart = UartComm_GetUartComm();
    if (IPconfig_SetLocalMask(mask) == 0 && uart != nullptr) {
        uart->u32Netmask = htonl(mask);
    }
    LOG_AT("INFO", "COMM", "Change the host Netmasks: %hhu.%hhu.%hhu.%hhu\n", static_cast<u8>(mask >> 24),
           static_cast<u8>(mask >> 16), static_cast<u8>(mask >> 8), static_cast<u8>(mask));
    if (IPconfig_SetDefaultGate(gateway) == 0 && uart != nullptr) {
        uart->u32Gateway = htonl(gateway);
    }
    LOG_AT("INFO", "COMM", "Change the host Gateway: %hhu.%hhu.%hhu.%hhu\n", static_cast<u8>(gateway >> 24),
           static_cast<u8>(gateway >> 16), static_cast<u8>(gateway >> 8), static_cast<u8>(gateway));
    LOG_AT("INFO", "COMM", "u32BBIPAddr[%d.%d.%d.%d],u32SelfIPAddr[%d.%d.%d.%d]\r\n\n",
           static_cast<int>(backboard >> 24), static_cast<int>((backboard >> 16) & 0xFF),
           static_cast<int>((backboard >> 8) & 0xFF), static_cast<int>(backboard & 0xFF),
           static_cast<int>(self >> 24), static_cast<int>((self >> 16) & 0xFF), static_cast<int>((self >> 8) & 0xFF),
           static_cast<int>(self & 0xFF));
    Timer_sleep(1);
    IPComm_SendResToBackBoard();
    return 0;
}

void IPComm_RecycleBeforeReboot()
{
    LOG_AT("INFO", "COMM", "End logging and umount data before reboot\n");
    log_DeInit();
    // No shell: the system logger is ended by name.
    Cmd_Run({"killall", "-9", "syslogd"});
    Cmd_Run({"sync"});
    Timer_sleep(1);
    Cmd_Run({"sync"});
    Cmd_Run({"umount", Path_Resolve("/ombrix_data")});
    Cmd_Run({"ubidetach", "-m", std::to_string(UBI_DEVICE)});
    Timer_sleep(1);
}

u32 IPComm_RebootSubboard()
{
    LOG_AT("INFO", "COMM", "Call system reboot\n");
    Cmd_Run({"reboot"});
    return 0;
}

u32 NetWorkQualityTest(const char *text)
{
    if (text == nullptr || text[0] == '\0') {
        LOG_AT("ERROR", "COMM", "[NetWorkQualityTest] error input\n");
        return SERVICE_BAD_INPUT;
    }
    const std::vector<std::string> words = SplitWords(text);
    if (words.empty()) {
        LOG_AT("ERROR", "COMM", "[NetWorkQualityTest] error input\n");
        return SERVICE_BAD_INPUT;
    }
    if (BaseName(words[0]) != IPERF3_NAME) {
        LOG_AT("ERROR", "COMM", "[NetWorkQualityTest] %s is not the test tool\n", words[0].c_str());
        return SERVICE_BAD_INPUT;
    }
    std::vector<std::string> args;
    u32 seconds = 0;
    if (!CheckedArguments(words, &args, &seconds)) {
        return SERVICE_BAD_INPUT;
    }
    // Whatever path the line names, the tool that runs is the one unpacked
    // from the application folder.
    const std::string tool = IPComm_GetIperf3Path();
    if (tool.empty()) {
        LOG_AT("ERROR", "COMM", "iperf3 software no exist\n");
        return SERVICE_BAD_INPUT;
    }
    const int timeoutMs = static_cast<int>((seconds + IPERF3_SLACK_SECONDS) * 1000);
    struct Run {
        const char *message;
        std::vector<std::string> extra;
    };
    const std::array<Run, 3> runs = {{
        {"[%s:%d] TCP Uplink test command:%s\n", {"-R"}},
        {"[%s:%d] UDP Downlink test command:%s\n", {"-u"}},
        {"[%s:%d] UDP Uplink test command:%s\n", {"-u", "-R"}},
    }};
    for (const Run &run : runs) {
        std::vector<std::string> argv = {Path_Resolve(tool)};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.end(), run.extra.begin(), run.extra.end());
        const std::string line = Joined(argv);
        log_printf("INFO", "COMM", run.message, __func__, __LINE__, line.c_str());
        Cmd_Run(argv, timeoutMs);
    }
    return 0;
}

std::string IPComm_GetIperf3Path()
{
    ServicesState_st &st = State();
    std::lock_guard lk(st.toolLock);
    return st.iperf3Path;
}

u32 Iperf3SoftwareInit()
{
    const std::string real = Path_Resolve(IPERF3_ARCHIVE);
    std::error_code ec;
    if (!fs::is_regular_file(real, ec)) {
        LOG_AT("ERROR", "COMM", "iperf3 software no exist\n");
        return SERVICE_FAILED;
    }
    std::vector<ToolEntry> entries;
    if (!ReadToolArchive(real, &entries)) {
        return SERVICE_FAILED;
    }
    const fs::path top = fs::weakly_canonical(Path_Resolve("/"), ec);
    if (ec) {
        return SERVICE_FAILED;
    }
    // Every place is checked before the first member is written.
    for (const ToolEntry &t : entries) {
        fs::path dest;
        if (!PlaceInside(top, t.name, &dest)) {
            log_printf("ERROR", "COMM", "[%s:%d] iperf3 member %s would leave its folder\n", __func__, __LINE__,
                       t.name.c_str());
            return SERVICE_FAILED;
        }
    }
    std::string toolPath;
    for (const ToolEntry &t : entries) {
        if (!WriteToolEntry(top, t)) {
            log_printf("ERROR", "COMM", "[%s:%d] iperf3 member %s cannot be written\n", __func__, __LINE__,
                       t.name.c_str());
            return SERVICE_FAILED;
        }
        if (t.kind == ToolMember::File && BaseName(t.name) == IPERF3_NAME) {
            toolPath = "/" + t.name;
        }
    }
    if (toolPath.empty()) {
        LOG_AT("ERROR", "COMM", "iperf3 software no exist\n");
        return SERVICE_FAILED;
    }
    std::lock_guard lk(State().toolLock);
    State().iperf3Path = toolPath;
    return 0;
}

void debgPrint()
{
    const u8 *buffer = IPComm_GetDebugBuffer(nullptr);
    if (buffer == nullptr) {
        return;
    }
    for (u32 i = 0; i < IPSERVER_DEBUG_LEN; ++i) {
        std::printf(" %d ", static_cast<int>(buffer[i]));
        if ((i + 1) % 20 == 0) {
            std::printf("\r");
        }
    }
    std::printf("\r");
    std::fflush(stdout);
}
