// Software upgrade: package checks, installation, FTP transfer and progress
// reports to the back board.
#include "peer/upgrade.h"

#include "board/param.h"
#include "board/resource.h"
#include "board/status.h"
#include "chassis/ipclient.h"
#include "core/cmd.h"
#include "core/err.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/timer.h"
#include "core/tools.h"
#include "devices/phy.h"
#include "peer/ipservices.h"
#include "snapshot/oiddata.h"

#include <archive.h>
#include <archive_entry.h>
#include <cjson/cJSON.h>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

u8 g_isFtpUpgrading = 0;

namespace {

constexpr u32 RESULT_SCRIPT_FAILED = ERR_FAILURE;
constexpr u32 THREAD_CREATE_FAILED = 1282;
constexpr u32 VERSION_PART_MAX = 255;
constexpr u32 VERSION_FILE_READ_MAX = 1023;
constexpr u32 NAND_ID_NO_MINIMUM = 0x2C;
constexpr u32 NAND_ID_TEXT_MAX = 32;
constexpr u32 ARCHIVE_MEMBERS_MAX = 4096;
// Inside the 240 s upgrade window, so a hung script cannot outlast it.
constexpr int SCRIPT_TIMEOUT_MS = 180000;
constexpr int FTP_TIMEOUT_MS = 120000;
constexpr int MOUNT_TIMEOUT_MS = 30000;
constexpr u32 WEB_LINE_MAX = 200;  // one line of the multipart head, with its zero
constexpr u32 WEB_HEAD_LINES_MAX = 50;
constexpr const char *MARKER_FILE = "zz.zz";
constexpr const char *SCRIPT_FILE = "run.sh";
constexpr const char *UBIFS_FLAG = "/ombrix_data/ubifs.flag";
constexpr const char *COPY_SCRIPT = "/ombrix_app/app/copy2jffs2.sh";
constexpr const char *DROP_CACHES = "/proc/sys/vm/drop_caches";
constexpr const char *OLD_TAR = "/var/upgrade.tar";
constexpr const char *JFFS2_DEVICE = "/dev/mtdblock6";

struct UpgradeState_st {
    std::mutex lock;  // the progress record
    UpgradeProFlag record{};
    std::atomic<u8> sendTimeOut{1};
    std::atomic<u8> upgradeTimeOut{0};
    std::atomic<u8> lastSent{0};
    std::atomic<bool> reporterRunning{false};
    std::atomic<bool> waits{true};
};

UpgradeState_st &State()
{
    static UpgradeState_st state;
    return state;
}

std::atomic_ref<u8> FtpFlag() { return std::atomic_ref<u8>(g_isFtpUpgrading); }

void Wait(u32 sec)
{
    if (State().waits.load()) {
        (void)Timer_sleep(sec);
    }
}

u8 GetState()
{
    std::lock_guard lk(State().lock);
    return State().record.u8CurUpgradeProFlag;
}

void SetState(u8 state)
{
    std::lock_guard lk(State().lock);
    State().record.u8CurUpgradeProFlag = state;
}

void Fail(u32 code)
{
    std::lock_guard lk(State().lock);
    State().record.u8CurUpgradeProFlag = UPGRADE_PRO_FAILED;
    State().record.u32ErrCode = code;
}

u8 AddState()
{
    std::lock_guard lk(State().lock);
    return ++State().record.u8CurUpgradeProFlag;
}

// A new upgrade starts without the outcome of the last one; a time-out stays
// latched until the card restarts.
void BeginUpgrade()
{
    std::lock_guard lk(State().lock);
    State().record.u32ErrCode = 0;
    State().record.u32MinVersion = 0;
}

void PutLe16(u8 *p, u16 v)
{
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}

void PutLe32(u8 *p, u32 v)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<u8>(v >> (8 * i));
    }
}

u32 GetLe32(const u8 *p)
{
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

constexpr u32 Version(u32 big, u32 mid, u32 min) { return big << 16 | mid << 8 | min; }

struct PackageVersion_st {
    u32 big = 0;
    u32 mid = 0;
    u32 min = 0;
    std::string tag;
    u32 Number() const { return Version(big, mid, min); }
};

bool ParseNumber(std::string_view text, size_t *pos, u32 *out)
{
    size_t start = *pos;
    u32 value = 0;
    while (*pos < text.size() && *pos - start < 4 && text[*pos] >= '0' && text[*pos] <= '9') {
        value = value * 10 + static_cast<u32>(text[*pos] - '0');
        ++*pos;
    }
    if (*pos == start || value > VERSION_PART_MAX) {
        return false;
    }
    *out = value;
    return true;
}

// "V<big>.<mid>.<min>" then optionally ".<tag>"; the text must end inside its
// 28 bytes and every number fit its byte of the version number.
bool ParseVersion(const char *field, PackageVersion_st *v)
{
    const void *end = std::memchr(field, 0, UPGRADE_VERSION_TEXT_LEN);
    if (end == nullptr) {
        return false;
    }
    const std::string_view text(field, static_cast<const char *>(end) - field);
    size_t pos = 0;
    if (text.empty() || text[pos++] != 'V') {
        return false;
    }
    if (!ParseNumber(text, &pos, &v->big) || pos >= text.size() || text[pos++] != '.' ||
        !ParseNumber(text, &pos, &v->mid) || pos >= text.size() || text[pos++] != '.' ||
        !ParseNumber(text, &pos, &v->min)) {
        return false;
    }
    v->tag.clear();
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        while (pos < text.size() && v->tag.size() < UPGRADE_TAG_MAX &&
               std::string_view(" \t\r\n\v\f").find(text[pos]) == std::string_view::npos) {
            v->tag += text[pos++];
        }
    }
    return true;
}

std::string VersionFileText(const UpgradeHeader_st &h, const PackageVersion_st &v)
{
    cJSON *root = cJSON_CreateObject();
    if (root == nullptr) {
        return {};
    }
    cJSON_AddNumberToObject(root, "MachineType", h.u32MachineType);
    cJSON_AddNumberToObject(root, "BoardType", h.u32BoardType);
    cJSON_AddNumberToObject(root, "BigVerNum", v.big);
    cJSON_AddNumberToObject(root, "MidVerNum", v.mid);
    cJSON_AddNumberToObject(root, "MinVerNum", v.min);
    cJSON_AddStringToObject(root, "Tag", v.tag.c_str());
    char *text = cJSON_Print(root);
    cJSON_Delete(root);
    std::string out = text != nullptr ? text : "";
    cJSON_free(text);
    return out;
}

// ---- Hardware minimums ----

struct Minimum_st {
    u32 boardType;
    u32 phyYt8521;  // 0: none
    u32 nandOther;  // 0: none
};

constexpr std::array<Minimum_st, 8> kMinimums{{
    {17, Version(1, 4, 41), Version(1, 6, 12)},
    {18, 0, Version(1, 6, 1)},
    {19, Version(1, 4, 10), Version(1, 6, 2)},
    {20, Version(1, 4, 12), Version(1, 6, 9)},
    {21, Version(1, 4, 25), Version(1, 6, 6)},
    {22, 0, 0},
    {23, Version(1, 0, 8), Version(1, 6, 8)},
    {24, 0, Version(1, 6, 2)},
}};

const Minimum_st *FindMinimum(u32 boardType)
{
    for (const Minimum_st &m : kMinimums) {
        if (m.boardType == boardType) {
            return &m;
        }
    }
    return nullptr;
}

u32 RefuseBelow(u32 minimum, u32 version)
{
    if (minimum == 0 || version >= minimum) {
        return 0;
    }
    {
        std::lock_guard lk(State().lock);
        State().record.u32MinVersion = minimum;
    }
    LOG_AT("ERROR", "SYS", "Upgrade file version lower than %d.%d.%d\n", static_cast<int>(minimum >> 16),
           static_cast<int>(minimum >> 8 & 0xFF), static_cast<int>(minimum & 0xFF));
    return ERR_UPG_VERSION_OLDER;
}

// The id file is outside input: a short hexadecimal text or nothing.
bool ReadNandId(u32 *id)
{
    std::ifstream in(Path_Resolve(UPGRADE_NAND_ID_FILE), std::ios::binary);
    if (!in) {
        return false;
    }
    std::array<char, NAND_ID_TEXT_MAX + 1> text{};
    in.read(text.data(), NAND_ID_TEXT_MAX);
    const char *p = text.data();
    char *end = nullptr;
    const unsigned long value =
        (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) ? std::strtoul(p + 2, &end, 16) : 0;
    if (end == nullptr || end == p + 2 || value > 0xFFFFFFFFul) {
        LOG_AT("ERROR", "SYS", "NAND Flash Manufacturer ID unreadable\n");
        return false;
    }
    *id = static_cast<u32>(value);
    return true;
}

// ---- Archive ----

bool MemberNameSafe(std::string_view name)
{
    if (name.empty() || name.front() == '/') {
        return false;
    }
    size_t start = 0;
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        if (slash == std::string_view::npos) {
            slash = name.size();
        }
        if (name.substr(start, slash - start) == "..") {
            return false;
        }
        start = slash + 1;
    }
    return true;
}

// A link may only point, relative to its own folder, somewhere inside the
// working folder; checked by name here and again on disk when unpacked.
bool LinkTargetSafe(std::string_view member, std::string_view target)
{
    if (target.empty() || target.front() == '/') {
        return false;
    }
    int depth = 0;
    auto walk = [&depth](std::string_view path, bool dropLast) {
        size_t start = 0;
        while (start <= path.size()) {
            size_t slash = path.find('/', start);
            if (slash == std::string_view::npos) {
                if (dropLast) {
                    break;
                }
                slash = path.size();
            }
            const std::string_view part = path.substr(start, slash - start);
            if (part == "..") {
                if (--depth < 0) {
                    return false;
                }
            } else if (!part.empty() && part != ".") {
                ++depth;
            }
            start = slash + 1;
        }
        return true;
    };
    return walk(member, true) && walk(target, false);
}

bool Inside(const fs::path &folder, const fs::path &path)
{
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(folder, ec);
    if (ec) {
        return false;
    }
    const fs::path real = fs::weakly_canonical(path, ec);
    if (ec) {
        return false;
    }
    auto r = root.begin();
    auto p = real.begin();
    for (; r != root.end(); ++r, ++p) {
        if (p == real.end() || *r != *p) {
            return false;
        }
    }
    return true;
}

struct ArchiveReader {
    archive *a = archive_read_new();
    ~ArchiveReader()
    {
        if (a != nullptr) {
            archive_read_free(a);
        }
    }
    ArchiveReader(const ArchiveReader &) = delete;
    ArchiveReader &operator=(const ArchiveReader &) = delete;
    explicit ArchiveReader(const std::vector<u8> &data)
    {
        if (a == nullptr) {
            return;
        }
        archive_read_support_format_tar(a);
        if (archive_read_open_memory(a, data.data(), data.size()) != ARCHIVE_OK) {
            archive_read_free(a);
            a = nullptr;
        }
    }
};

// Every member is checked before any is written: only regular files, folders
// and links that stay inside the working folder, named inside it. refused
// receives the first bad name.
bool CheckMembers(const std::vector<u8> &data, std::string *refused)
{
    ArchiveReader r(data);
    if (r.a == nullptr) {
        *refused = "(not an archive)";
        return false;
    }
    archive_entry *entry = nullptr;
    u32 count = 0;
    u64 total = 0;
    int rc = ARCHIVE_OK;
    while ((rc = archive_read_next_header(r.a, &entry)) == ARCHIVE_OK) {
        const char *name = archive_entry_pathname(entry);
        *refused = name != nullptr ? name : "(no name)";
        const mode_t type = archive_entry_filetype(entry);
        if (name == nullptr || !MemberNameSafe(name) || archive_entry_hardlink(entry) != nullptr ||
            (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)) {
            return false;
        }
        if (type == AE_IFLNK) {
            const char *target = archive_entry_symlink(entry);
            if (target == nullptr || !LinkTargetSafe(name, target)) {
                return false;
            }
        }
        total += static_cast<u64>(std::max<la_int64_t>(archive_entry_size(entry), 0));
        if (++count > ARCHIVE_MEMBERS_MAX || total > UPGRADE_PAYLOAD_MAX) {
            return false;
        }
    }
    if (rc != ARCHIVE_EOF) {
        *refused = "(damaged archive)";
        return false;
    }
    return count > 0;
}

bool WriteMember(archive *a, archive_entry *entry, const fs::path &folder, const fs::path &target)
{
    std::error_code ec;
    // A link unpacked earlier must not carry a member out of the folder.
    if (!Inside(folder, target.parent_path())) {
        return false;
    }
    if (archive_entry_filetype(entry) == AE_IFLNK) {
        // Resolved from the folder on disk, so a link through an earlier link counts.
        const fs::path to(archive_entry_symlink(entry));
        if (!Inside(folder, target.parent_path() / to)) {
            return false;
        }
        fs::create_symlink(to, target, ec);
        return !ec;
    }
    if (archive_entry_filetype(entry) == AE_IFDIR) {
        fs::create_directories(target, ec);
        return !ec;
    }
    fs::create_directories(target.parent_path(), ec);
    const mode_t mode = (archive_entry_perm(entry) & 0111) != 0 ? 0755 : 0644;
    const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    std::array<u8, 16384> buf{};
    for (;;) {
        const la_ssize_t n = archive_read_data(a, buf.data(), buf.size());
        if (n == 0) {
            break;
        }
        if (n < 0 || write(fd, buf.data(), static_cast<size_t>(n)) != n) {
            ok = false;
            break;
        }
    }
    close(fd);
    return ok;
}

// Unpacks a checked archive into an empty folder of its own.
bool Unpack(const std::vector<u8> &data, const fs::path &folder, u32 *members)
{
    ArchiveReader r(data);
    if (r.a == nullptr) {
        return false;
    }
    archive_entry *entry = nullptr;
    *members = 0;
    int rc = ARCHIVE_OK;
    while ((rc = archive_read_next_header(r.a, &entry)) == ARCHIVE_OK) {
        const char *name = archive_entry_pathname(entry);
        if (name == nullptr || !MemberNameSafe(name) || !WriteMember(r.a, entry, folder, folder / name)) {
            return false;
        }
        ++*members;
    }
    return rc == ARCHIVE_EOF;
}

void RemoveWorkFolders()
{
    std::error_code ec;
    fs::remove_all(Path_Resolve(UPGRADE_WORK_LINK), ec);  // the link, never its target
    fs::remove_all(Path_Resolve(UPGRADE_WORK_DIR), ec);
}

void RemoveLeftovers()
{
    std::error_code ec;
    fs::remove_all(Path_Resolve(UPGRADE_WORK_LINK), ec);  // the link, never its target
    fs::remove_all(Path_Resolve(OLD_TAR), ec);
}

void AddExec(const std::string &path)
{
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
}

u64 FileSize(const std::string &path)
{
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

// ---- Reports ----

// The record goes to the back board through the link services' report,
// which sends only on a state change and, when it cannot get through, marks
// the record and reports over the serial link.
u32 SendProgress()
{
    UpgradeProFlag record{};
    {
        std::lock_guard lk(State().lock);
        record = State().record;
    }
    u8 last = State().lastSent.load();
    const u32 rc = IPComm_SendUpProFlagToBackBoard(&record, &last);
    State().lastSent = last;
    if (record.u8SendOk == 0) {
        std::lock_guard lk(State().lock);
        State().record.u8SendOk = 0;
    }
    return rc;
}

}  // namespace

// ---- Records ----

void UpgradeHeader_Parse(const u8 *bytes, UpgradeHeader_st *header)
{
    std::memcpy(header, bytes, sizeof(*header));
    header->u32Magic = GetLe32(bytes + offsetof(UpgradeHeader_st, u32Magic));
    header->u32BoardType = GetLe32(bytes + offsetof(UpgradeHeader_st, u32BoardType));
    header->u32DataLen = GetLe32(bytes + offsetof(UpgradeHeader_st, u32DataLen));
    header->u32Crc = GetLe32(bytes + offsetof(UpgradeHeader_st, u32Crc));
    header->u32MachineType = GetLe32(bytes + offsetof(UpgradeHeader_st, u32MachineType));
}

void UpgradeHeader_Encode(const UpgradeHeader_st &header, u8 *bytes)
{
    std::memcpy(bytes, &header, sizeof(header));
    PutLe32(bytes + offsetof(UpgradeHeader_st, u32Magic), header.u32Magic);
    PutLe32(bytes + offsetof(UpgradeHeader_st, u32BoardType), header.u32BoardType);
    PutLe32(bytes + offsetof(UpgradeHeader_st, u32DataLen), header.u32DataLen);
    PutLe32(bytes + offsetof(UpgradeHeader_st, u32Crc), header.u32Crc);
    PutLe32(bytes + offsetof(UpgradeHeader_st, u32MachineType), header.u32MachineType);
}

void UpgradeProFlag_Encode(const UpgradeProFlag &r, u8 *bytes)
{
    std::memset(bytes, 0, UPGRADE_PROGRESS_LEN);
    bytes[offsetof(UpgradeProFlag, u8SlotID)] = r.u8SlotID;
    PutLe32(bytes + offsetof(UpgradeProFlag, u32MinVersion), r.u32MinVersion);
    PutLe32(bytes + offsetof(UpgradeProFlag, u32ErrCode), r.u32ErrCode);
    PutLe16(bytes + offsetof(UpgradeProFlag, u16Cmd), r.u16Cmd);
    bytes[offsetof(UpgradeProFlag, u8CurUpgradeProFlag)] = r.u8CurUpgradeProFlag;
    bytes[offsetof(UpgradeProFlag, u8Ten)] = r.u8Ten;
    bytes[offsetof(UpgradeProFlag, u8SendOk)] = r.u8SendOk;
    bytes[offsetof(UpgradeProFlag, u8One)] = r.u8One;
    PutLe32(bytes + offsetof(UpgradeProFlag, u32SoftVersion), r.u32SoftVersion);
    PutLe32(bytes + offsetof(UpgradeProFlag, u32LogicVersion), r.u32LogicVersion);
    PutLe32(bytes + offsetof(UpgradeProFlag, u32Reserved28), r.u32Reserved28);
    PutLe32(bytes + offsetof(UpgradeProFlag, u32Reserved32), r.u32Reserved32);
    bytes[offsetof(UpgradeProFlag, u8BoardType)] = r.u8BoardType;
}

UpgradeProFlag upgrade_GetProgress()
{
    std::lock_guard lk(State().lock);
    return State().record;
}

u8 upgrade_IsSendTimeOut() { return State().sendTimeOut.load(); }

u8 upgrade_IsUpgradeTimeOut() { return State().upgradeTimeOut.load(); }

u8 upgrade_GetProgressState() { return GetState(); }

u8 upgrade_IsReporterRunning() { return State().reporterRunning.load() ? 1 : 0; }

void FTP_UpgradeProfileInit()
{
    const u8 slot = Status_GetSlotID();
    const Resource_st *self = Resource_GetHandle(slot);
    if (self == nullptr) {
        LOG_AT("ERROR", "UPGRADE", "Slot-%d is invalid\n", static_cast<int>(slot));
        return;
    }
    std::lock_guard lk(State().lock);
    UpgradeProFlag &r = State().record;
    r = UpgradeProFlag{};
    r.u8SlotID = self->u8SlotID;
    r.u32MinVersion = 0;
    r.u32ErrCode = 0;
    r.u16Cmd = UPGRADE_PROGRESS_CMD;
    r.u8CurUpgradeProFlag = UPGRADE_PRO_IDLE;
    r.u8Ten = 10;
    r.u8SendOk = 1;
    r.u8One = 1;
    r.u32SoftVersion = self->u32SoftVersion;
    r.u32LogicVersion = self->u32LogicVersion;
    r.u8BoardType = self->u8BoardType;
}

// ---- Installation ----

u32 upgrade_UpgradeSystem(const char *path, u8 strip)
{
    if (path == nullptr) {
        LOG_AT("ERROR", "SYS", "Null pointer!\n\n");
        FtpFlag() = 0;
        SetState(UPGRADE_PRO_FAILED);
        return ERR_PARAM;
    }
    BeginUpgrade();
    LOG_AT("INFO", "SYS", "Upgrade file name :[%s]!\n\n", path);
    if (strip != 0) {
        const u32 rc = upgrade_DelNetHeader(path);
        if (rc != 0) {
            LOG_AT("ERROR", "SYS", "Del net-header ret: %d!\n\n", static_cast<int>(rc));
            return rc;
        }
        LOG_AT("INFO", "SYS", "Del net-header ret: %d!\n\n", static_cast<int>(rc));
    }
    const u32 rc = upgrade_CheckUpgrade(path);
    if (rc != 0) {
        Fail(rc);
        LOG_AT("ERROR", "SYS", " ret: %d!\n\n", static_cast<int>(rc));
    } else {
        SetState(UPGRADE_PRO_INSTALLED);
        LOG_AT("INFO", "SYS", "Upgrade_success! ret: %d!\n\n", static_cast<int>(rc));
    }
    std::error_code ec;
    fs::remove(Path_Resolve(path), ec);
    FtpFlag() = 0;
    State().sendTimeOut = 1;
    return rc;
}

u32 upgrade_CheckCompatibilityEthPhyYT8521(u32 boardType, u32 version)
{
    const PhyParams_st *phy = Phy_GetPhyParams();
    if (phy == nullptr || phy->chipKind != PHY_KIND_YT8521) {
        return 0;
    }
    const Minimum_st *m = FindMinimum(boardType);
    return m != nullptr ? RefuseBelow(m->phyYt8521, version) : 0;
}

u32 upgrade_CheckCompatibilityNandS34ML02G1(u32 boardType, u32 version)
{
    u32 id = 0;
    if (!ReadNandId(&id)) {
        return 0;
    }
    LOG_AT("INFO", "SYS", "NAND Flash Manufacturer ID: 0x%02X\n", id);
    if (id == NAND_ID_NO_MINIMUM) {
        return 0;
    }
    const Minimum_st *m = FindMinimum(boardType);
    return m != nullptr ? RefuseBelow(m->nandOther, version) : 0;
}

u32 upgrade_CheckCompatibility(u32 boardType, u32 version)
{
    const u32 rc = upgrade_CheckCompatibilityEthPhyYT8521(boardType, version);
    if (rc != 0) {
        return rc;
    }
    return upgrade_CheckCompatibilityNandS34ML02G1(boardType, version);
}

u32 storeVersionFromHeader(const UpgradeHeader_st &header)
{
    PackageVersion_st v;
    if (!ParseVersion(header.acVersion, &v)) {
        LOG_AT("ERROR", "SYS", "Upgrade version text unreadable\n");
        return ERR_UPGRADE_HEADER;
    }
    const std::string text = VersionFileText(header, v);
    const u32 rc = PARAM_WriteFile(UPGRADE_VERSION_FILE, text.data(), static_cast<u32>(text.size()));
    if (rc != 0) {
        LOG_AT("ERROR", "SYS", "open file: %s failed\n", UPGRADE_VERSION_FILE);
    }
    Cmd_Run({"sync"});
    return rc;
}

u32 upgrade_CheckUpgrade(const char *path)
{
    if (path == nullptr) {
        LOG_AT("ERROR", "SYS", "Param is NULL!\n");
        return ERR_PARAM;
    }
    RemoveLeftovers();
    const std::string real = Path_Resolve(path);
    std::ifstream in(real, std::ios::binary);
    if (!in) {
        const int err = errno;
        LOG_AT("ERROR", "SYS", "Upgrade file [%s] open  error: %s(errno: %d)\n\n", path, std::strerror(err), err);
        return ERR_FILE_READ;
    }
    const Resource_st *self = Resource_getSelfHandle();
    if (self == nullptr) {
        LOG_AT("ERROR", "UPGRADE", "Slot-%d is invalid\n", static_cast<int>(Status_GetSlotID()));
        return ERR_FILE_READ;
    }
    LOG_AT("INFO", "SYS", "4upgrade_CheckUpgrade_u8CurUpgradeProFlag = [%d]\n\n", static_cast<int>(AddState()));

    std::array<u8, UPGRADE_HEADER_LEN> raw{};
    in.read(reinterpret_cast<char *>(raw.data()), raw.size());
    if (static_cast<size_t>(in.gcount()) != raw.size()) {
        const int err = errno;
        LOG_AT("ERROR", "UPGRADE", "Upgrade file [%s] header can't be read error: %s(errno: %d)\n", path,
               std::strerror(err), err);
        return ERR_UPGRADE_HEADER;
    }
    UpgradeHeader_st header{};
    UpgradeHeader_Parse(raw.data(), &header);
    PackageVersion_st version;
    if (header.u32Magic != UPGRADE_MAGIC || header.u32BoardType != self->u8BoardType ||
        header.u32MachineType != UPGRADE_MACHINE_TYPE || !ParseVersion(header.acVersion, &version)) {
        LOG_AT("ERROR", "SYS", "Upgrade file [%s] header info error!\n\n", path);
        return ERR_UPGRADE_HEADER;
    }
    LOG_AT("INFO", "SYS", "Upgrade file [%s] header info correct!\n\n", path);
    if (upgrade_CheckCompatibility(header.u32BoardType, version.Number()) != 0) {
        return ERR_UPG_VERSION_OLDER;
    }

    // The length is outside input: never more than the file holds.
    const u64 fileSize = FileSize(real);
    if (header.u32DataLen == 0 || header.u32DataLen > UPGRADE_PAYLOAD_MAX ||
        header.u32DataLen > fileSize - std::min<u64>(fileSize, UPGRADE_HEADER_LEN)) {
        LOG_AT("ERROR", "SYS", "Upgrade file [%s] valid data can't be read!\n\n", path);
        return ERR_FILE_READ;
    }
    std::vector<u8> payload;
    try {
        payload.resize(header.u32DataLen);
    } catch (const std::bad_alloc &) {
        LOG_AT("ERROR", "SYS", "Upgrade file [%s] malloc error!\n\n", path);
        return ERR_NO_MEMORY;
    }
    LOG_AT("INFO", "SYS", "Upgrade file [%s] len: %d !\n", path, static_cast<int>(header.u32DataLen));
    LOG_AT("INFO", "SYS", "5upgrade_CheckUpgrade_u8CurUpgradeProFlag = [%d] !\n\n", static_cast<int>(AddState()));
    in.read(reinterpret_cast<char *>(payload.data()), static_cast<std::streamsize>(payload.size()));
    if (static_cast<size_t>(in.gcount()) != payload.size()) {
        LOG_AT("ERROR", "SYS", "Upgrade file [%s] valid data can't be read!\n\n", path);
        return ERR_FILE_READ;
    }
    in.close();
    LOG_AT("INFO", "SYS", "Upgrade file [%s] valid data have been read succefully!\n", path);
    const u32 crc = Common_CRCCalculate(payload.data(), static_cast<u32>(payload.size()), 0);
    LOG_AT("INFO", "SYS", "Upgrade file CRC value: 0x%x!\n\n", header.u32Crc);
    LOG_AT("INFO", "SYS", "Upgrade file CRC ret: 0x%x!\n\n", crc);
    LOG_AT("INFO", "SYS", "6upgrade_CheckUpgrade_u8CurUpgradeProFlag = [%d] !\n\n", static_cast<int>(AddState()));
    if (crc != header.u32Crc) {
        LOG_AT("ERROR", "SYS", "Upgrade file [%s] CRC failure!\n\n", path);
        return ERR_CRC;
    }
    LOG_AT("INFO", "SYS", "Upgrade file [%s] CRC successfully!\n\n", path);
    std::string refused;
    if (!CheckMembers(payload, &refused)) {
        LOG_AT("ERROR", "UPGRADE", "Upgrade file [%s] archive member [%s] refused\n", path, refused.c_str());
        return ERR_UNZIP_UPGRADE;
    }

    State().sendTimeOut = 0;
    Wait(3);
    if (State().upgradeTimeOut.load() != 0) {
        LOG_AT("ERROR", "UPGRADE", "Get upgrade file time out,upgrade faile\n\n");
        return ERR_UPG_SUBBOARD_TIMEOUT;
    }

    RemoveWorkFolders();
    const fs::path work(Path_Resolve(UPGRADE_WORK_DIR));
    const fs::path link(Path_Resolve(UPGRADE_WORK_LINK));
    std::error_code ec;
    fs::create_directories(work, ec);
    if (!ec) {
        fs::create_directories(link.parent_path(), ec);
    }
    if (!ec) {
        fs::create_directory_symlink(work, link, ec);
    }
    LOG_AT("INFO", "SYS", "Unpack [%s] into [%s]!\n\n", path, UPGRADE_WORK_LINK);
    u32 members = 0;
    const bool unpacked = !ec && Unpack(payload, work, &members);
    fs::remove(real, ec);
    LOG_AT("INFO", "SYS", "7upgrade_CheckUpgrade_u8CurUpgradeProFlag = [%d] !\n\n", static_cast<int>(AddState()));
    if (!unpacked || !fs::exists(work / MARKER_FILE, ec)) {
        RemoveWorkFolders();
        LOG_AT("ERROR", "SYS", "the upgrade file is incomplete!\n");
        return ERR_UNZIP_UPGRADE;
    }
    LOG_AT("INFO", "SYS", "upgrade package unpacked, %d members\n", static_cast<int>(members));

    LOG_AT("INFO", "SYS", "8upgrade_CheckUpgrade_u8CurUpgradeProFlag = [%d] !\n\n", static_cast<int>(AddState()));
    // Run by its path, so the script's own interpreter line holds.
    const std::string script = (link / SCRIPT_FILE).string();
    AddExec(script);
    const int scriptRc = Cmd_Run({script}, SCRIPT_TIMEOUT_MS);
    if (scriptRc != 0) {
        LOG_AT("ERROR", "UPGRADE", "install script failed: %d\n", scriptRc);
        RemoveWorkFolders();
        return RESULT_SCRIPT_FAILED;
    }
    Wait(3);

    storeVersionFromHeader(header);
    // Unpacked and installed: only now is the snapshot marked for the new
    // software (a package that did not unpack leaves it as it was).
    OID_ModifyVersionNumber(7);
    OIDDATA_Save();

    const std::string ubifsFlag = Path_Resolve(UBIFS_FLAG);
    fs::remove(ubifsFlag, ec);
    const std::string copyScript = Path_Resolve(COPY_SCRIPT);
    AddExec(copyScript);
    Cmd_Run({copyScript}, SCRIPT_TIMEOUT_MS);
    // Only an existing cache control file is written: it is never created.
    const int dropFd = open(Path_Resolve(DROP_CACHES).c_str(), O_WRONLY | O_CLOEXEC);
    if (dropFd >= 0) {
        if (write(dropFd, "3", 1) != 1) {
            LOG_AT("DEBUG", "SYS", "drop caches not written\n");
        }
        close(dropFd);
    }
    if (fs::exists(work / "ubifs.flag", ec)) {
        std::ofstream touch(ubifsFlag, std::ios::app);
    }

    upgrade_CheckSoftVersionModify(header);

    LOG_AT("INFO", "SYS", "9upgrade_CheckUpgrade_u8CurUpgradeProFlag = [%d] !\n\n", static_cast<int>(AddState()));
    RemoveWorkFolders();
    Wait(5);
    return 0;
}

u32 upgrade_DelNetHeader(const char *path)
{
    if (path == nullptr) {
        LOG_AT("ERROR", "SYS", "Null pointer!\n\n");
        return ERR_PARAM;
    }
    LOG_AT("INFO", "SYS", "Upgrade filename : [%s]!\n\n", path);
    const std::string real = Path_Resolve(path);
    const u64 size = FileSize(real);
    std::vector<char> data;
    try {
        data.resize(size);
    } catch (const std::bad_alloc &) {
        LOG_AT("ERROR", "SYS", "Upgrade file [%s] malloc failed!\n\n", path);
        return ERR_NO_MEMORY;
    }
    {
        std::ifstream in(real, std::ios::binary);
        if (!in) {
            LOG_AT("ERROR", "SYS", "Upgrade file [%s] can't open!\n\n", path);
            return ERR_FILE_READ;
        }
        in.read(data.data(), static_cast<std::streamsize>(data.size()));
        data.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    }

    // Lines as a 200-byte line reader gives them: a longer line comes in pieces.
    size_t pos = 0;
    auto nextLine = [&](std::string_view *line) {
        if (pos >= data.size()) {
            return false;
        }
        size_t end = pos;
        while (end < data.size() && end - pos < WEB_LINE_MAX - 1) {
            if (data[end++] == '\n') {
                break;
            }
        }
        *line = std::string_view(data.data() + pos, end - pos);
        pos = end;
        return true;
    };

    std::string_view first;
    if (!nextLine(&first)) {
        LOG_AT("ERROR", "SYS", "Upgrade first can't read!\n\n");
        return ERR_NET_SYNC;
    }
    // The uploaded bytes are a stranger's or a package's: the log gets their
    // length and where the search stopped, never their text.
    const std::string boundaryLine(first);
    LOG_AT("INFO", "SYS", "Upgrade first line: %u bytes!\n\n", static_cast<unsigned>(boundaryLine.size()));
    bool inPart = false;
    bool found = false;
    u32 lines = 1;
    std::string_view line;
    while (nextLine(&line)) {
        if (++lines > WEB_HEAD_LINES_MAX) {
            LOG_AT("ERROR", "SYS", "Cant't find valid header!\n\n");
            break;
        }
        if (!inPart && line.find("filename=") != std::string_view::npos) {
            inPart = true;
            continue;
        }
        if (inPart && line.substr(0, 2) == "\r\n") {
            found = true;
            break;
        }
    }
    if (!found) {
        LOG_AT("ERROR", "SYS", "Upgrade first line: %u bytes, no part header by line %u (%s)!\n\n",
               static_cast<unsigned>(boundaryLine.size()), lines, inPart ? "no end of the part header" : "no file name");
        return ERR_NET_SYNC;
    }
    const size_t start = pos;
    std::string_view boundary(boundaryLine);
    while (!boundary.empty() && (boundary.back() == '\n' || boundary.back() == '\r')) {
        boundary.remove_suffix(1);
    }
    LOG_AT("INFO", "SYS", "Position : Cur %d  Total:%d  line_len:%d\n\n", static_cast<int>(start),
           static_cast<int>(data.size()), static_cast<int>(boundaryLine.size()));
    const std::string_view all(data.data(), data.size());
    size_t match = std::string_view::npos;
    if (!boundary.empty() && all.size() > boundaryLine.size()) {
        for (size_t at = start; at < all.size() - boundaryLine.size(); ++at) {
            if (all.compare(at, boundary.size(), boundary) == 0) {
                match = at;
                break;
            }
        }
    }
    if (match == std::string_view::npos || match < start + 2) {
        LOG_AT("ERROR", "SYS", "===>Can't find tail line!\n\n");
        return ERR_NET_SYNC;
    }
    const size_t validLen = match - 2 - start;
    LOG_AT("INFO", "SYS", "===>Find tail line, valid len:%d!\n\n", static_cast<int>(validLen));
    std::ofstream out(real, std::ios::binary | std::ios::trunc);
    if (!out) {
        LOG_AT("ERROR", "SYS", "===>Can't re-open file:%s\n!\n\n", path);
        return ERR_FILE_READ;
    }
    out.write(data.data() + start, static_cast<std::streamsize>(validLen));
    return out ? 0u : static_cast<u32>(ERR_FILE_READ);
}

// ---- Transfer ----

u32 upgrade_RecieveFile(const u8 *data, u32 length)
{
    if (data == nullptr && length != 0) {
        return ERR_PARAM;
    }
    std::ofstream out(Path_Resolve(UPGRADE_FILE), std::ios::binary | std::ios::trunc);
    if (!out) {
        std::printf("Upgrade file [%s] re-open fail!\n", UPGRADE_FILE);
        return ERR_FILE_NOT_EXIST;
    }
    std::printf("u32Datalen %d\r\n", static_cast<int>(length));
    out.write(reinterpret_cast<const char *>(data), length);
    return out ? 0u : static_cast<u32>(ERR_FILE_NOT_EXIST);
}

u32 upgrade_CheckFile(const char *path)
{
    if (path == nullptr) {
        SetState(UPGRADE_PRO_FAILED);
        LOG_AT("ERROR", "SYS", "Param is NULL!\n");
        return ERR_PARAM;
    }
    RemoveLeftovers();
    std::fstream f(Path_Resolve(path), std::ios::in | std::ios::out | std::ios::binary);
    if (!f) {
        const int err = errno;
        LOG_AT("ERROR", "SYS", "Upgrade file [%s] open  error: %s(errno: %d)\n\n", path, std::strerror(err), err);
        return ERR_FILE_READ;
    }
    if (Resource_getSelfHandle() == nullptr) {
        LOG_AT("ERROR", "UPGRADE", "Slot-%d is invalid\n", static_cast<int>(Status_GetSlotID()));
        return ERR_FILE_READ;
    }
    return 0;
}

u32 upgrade_FTPUpgradeMode()
{
    BeginUpgrade();
    SetState(UPGRADE_PRO_DOWNLOADING);
    LOG_AT("INFO", "SYS", "3upgrade_CheckUpgrade_u8CurUpgradeProFlag = [%d] !\n\n",
           static_cast<int>(UPGRADE_PRO_DOWNLOADING));
    FtpFlag() = 1;
    std::array<char, COMMON_ADDR_TEXT_LEN> addr{};
    Common_AddrU32toString(addr.data(), addr.size(), Resource_getBoardIPAddress(RESOURCE_BACKBOARD_SLOT));
    // The local file is named in full, so the process keeps its working folder.
    const std::vector<std::string> argv{"ftpget", addr.data(), Path_Resolve(UPGRADE_FILE), "upgradefile"};
    for (u32 i = 0; i < UPGRADE_FTP_TRIES; ++i) {
        const int rc = Cmd_Run(argv, FTP_TIMEOUT_MS);
        if (rc == 0 && upgrade_CheckFile(UPGRADE_FILE) == 0) {
            LOG_AT("INFO", "SYS", "Ftpget upgrade file finish\n");
            return 0;
        }
        LOG_AT("ERROR", "SYS", "Upgrade file error,redownload!!\n");
    }
    Fail(UPGRADE_ERR_DOWNLOAD);
    return 0;
}

u32 SubUpgrade_TimeoutStart()
{
    pthread_t thread{};
    State().reporterRunning = true;
    int rc = pthread_create(&thread, nullptr, Send_SubUpgradeProccessStatus, nullptr);
    if (rc != 0) {
        State().reporterRunning = false;
        LOG_AT("ERROR", "SYS", "SubUpgrade timeout process thread create error :%s(errno: %d)\n", std::strerror(rc),
               rc);
        return THREAD_CREATE_FAILED;
    }
    LOG_AT("INFO", "SYS", "SubUpgrade timeout process create successfully!\n");
    rc = pthread_detach(thread);
    if (rc != 0) {
        LOG_AT("ERROR", "SYS", "SubUpgrade timeout process thread detach error :%s(errno: %d)\n", std::strerror(rc),
               rc);
        return THREAD_CREATE_FAILED;
    }
    LOG_AT("INFO", "SYS", "SubUpgrade timeout process thread detach successfully!\n");
    return 0;
}

void upgradeCheckSubTimeout(u32 elapsedSec)
{
    if (elapsedSec <= UPGRADE_TIMEOUT_SEC || State().sendTimeOut.load() == 0) {
        return;
    }
    {
        std::lock_guard lk(State().lock);
        UpgradeProFlag &r = State().record;
        if (r.u8CurUpgradeProFlag <= UPGRADE_PRO_FAILED) {
            return;
        }
        r.u8CurUpgradeProFlag = UPGRADE_PRO_FAILED;
        r.u32ErrCode = ERR_UPG_SUBBOARD_TIMEOUT;
    }
    State().upgradeTimeOut = 1;
    LOG_AT("ERROR", "SYS", " SubUpgrade time out,upgrade stop\n\n");
}

void upgrade_ReporterBegin()
{
    State().lastSent = 0;
    LOG_AT("INFO", "SYS", "Send Subboard upgrade status timely To BackBoard\n\n");
}

bool upgrade_ReporterCycle(u32 elapsedSec)
{
    const u8 state = GetState();
    LOG_AT("INFO", "SYS", "Send_SubUpgradeProccessStatus_u8CurUpgradeProFlag = [%d]!\n\n", static_cast<int>(state));
    if (state == UPGRADE_PRO_FAILED || state == UPGRADE_PRO_INSTALLED) {
        SendProgress();
        FtpFlag() = 0;
        LOG_AT("INFO", "SYS", "the end of Send_SubUpgradeProccessStatus function\n");
        return false;
    }
    upgradeCheckSubTimeout(elapsedSec);
    if (FtpFlag().load() != 0) {
        SendProgress();
    } else {
        State().lastSent = 0;
    }
    return true;
}

void *Send_SubUpgradeProccessStatus(void *)
{
    State().reporterRunning = true;
    upgrade_ReporterBegin();
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
        if (!upgrade_ReporterCycle(static_cast<u32>(elapsed.count()))) {
            break;
        }
        (void)Timer_sleep(1);
    }
    State().reporterRunning = false;
    return nullptr;
}

void upgrade_CheckSoftVersionModify(const UpgradeHeader_st &header)
{
    PackageVersion_st want;
    if (!ParseVersion(header.acVersion, &want)) {
        return;
    }
    bool same = false;
    std::ifstream in(Path_Resolve(UPGRADE_VERSION_FILE), std::ios::binary);
    if (!in) {
        LOG_AT("ERROR", "SYS", "open file: %s failed\n", UPGRADE_VERSION_FILE);
    } else {
        std::array<char, VERSION_FILE_READ_MAX> text{};
        in.read(text.data(), text.size());
        const std::streamsize got = in.gcount();
        cJSON *root = got > 0 ? cJSON_ParseWithLength(text.data(), static_cast<size_t>(got)) : nullptr;
        if (got <= 0) {
            LOG_AT("ERROR", "SYS", "read error\n");
        } else if (!cJSON_IsObject(root)) {
            LOG_AT("ERROR", "SYS", "Error: The /ombrix_data/upgradeVersion.json is empty\n");
        } else {
            auto number = [&](const char *name, u32 *out) {
                const cJSON *item = cJSON_GetObjectItemCaseSensitive(root, name);
                if (!cJSON_IsNumber(item) || item->valuedouble < 0 || item->valuedouble > VERSION_PART_MAX ||
                    item->valuedouble != static_cast<double>(static_cast<u32>(item->valuedouble))) {
                    return false;
                }
                *out = static_cast<u32>(item->valuedouble);
                LOG_AT("DEBUG", "SYS", "%s = %d\n\n", name, static_cast<int>(*out));
                return true;
            };
            PackageVersion_st have;
            const cJSON *tag = cJSON_GetObjectItemCaseSensitive(root, "Tag");
            const bool ok = number("BigVerNum", &have.big) && number("MidVerNum", &have.mid) &&
                            number("MinVerNum", &have.min) && cJSON_IsString(tag) && tag->valuestring != nullptr;
            if (ok) {
                have.tag = std::string(tag->valuestring).substr(0, UPGRADE_TAG_MAX);
                LOG_AT("DEBUG", "SYS", "Tag = %s\n\n", have.tag.c_str());
                same = have.big == want.big && have.mid == want.mid && have.min == want.min && have.tag == want.tag;
            }
        }
        cJSON_Delete(root);
    }
    if (same) {
        LOG_AT("INFO", "UPGRADE", "SoftVersion has been changed successfully after upgrade\n");
        return;
    }
    LOG_AT("ERROR", "UPGRADE", "SoftVersion changed has not changed\n");
    LOG_AT("ERROR", "UPGRADE", "The data partition probability becomes read-only, Start to recovery\n");
    LOG_AT("ERROR", "UPGRADE", "The data partition will be restored from JFFS2 partition side\n");
    const std::string mountPoint = Path_Resolve(UPGRADE_JFFS2_DIR);
    std::error_code ec;
    fs::create_directories(mountPoint, ec);
    Cmd_Run({"mount", "-t", "jffs2", Path_Resolve(JFFS2_DEVICE), mountPoint}, MOUNT_TIMEOUT_MS);
    const std::string text = VersionFileText(header, want);
    const std::string copy = std::string(UPGRADE_JFFS2_DIR) + "/upgradeVersion.json";
    if (PARAM_WriteFile(copy.c_str(), text.data(), static_cast<u32>(text.size())) != 0) {
        LOG_AT("ERROR", "SYS", "open file: %s failed\n", copy.c_str());
    }
    Cmd_Run({"sync"});
    Wait(2);
    Cmd_Run({"umount", mountPoint}, MOUNT_TIMEOUT_MS);
    fs::remove(mountPoint, ec);
}

void upgrade_Reset()
{
    UpgradeState_st &s = State();
    {
        std::lock_guard lk(s.lock);
        s.record = UpgradeProFlag{};
    }
    s.sendTimeOut = 1;
    s.upgradeTimeOut = 0;
    s.lastSent = 0;
    s.waits = true;
    FtpFlag() = 0;
}

void upgrade_SetWaitsEnabled(bool enabled) { State().waits = enabled; }

u32 upgrade_UnpackPackageMembers(const u8 *data, u32 size, const char *folder)
{
    if (data == nullptr || folder == nullptr) {
        return 4;
    }
    const std::vector<u8> bytes(data, data + size);
    std::string refused;
    if (!CheckMembers(bytes, &refused)) {
        return 9;
    }
    u32 members = 0;
    const fs::path into = Path_Resolve(folder);
    if (Unpack(bytes, into, &members)) {
        return 0;
    }
    // A member that cannot be written (a file where a folder must go, say)
    // fails the unpack after others landed: they go, as the upgrade removes
    // its work folder.
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator(into, ec)) {
        std::error_code gone;
        fs::remove_all(e.path(), gone);
    }
    return 9;
}
