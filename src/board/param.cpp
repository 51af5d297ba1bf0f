// Parameter files: whole-file reads and atomic whole-file replacement.
#include "board/param.h"

#include "core/log.h"
#include "core/platform.h"
#include "core/timer.h"
#include "core/tools.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The rename is durable only once the folder entry is on the medium.
bool SyncFolder(const std::string &folder)
{
    int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) {
        return false;
    }
    bool ok = fsync(dfd) == 0;
    close(dfd);
    return ok;
}

// Benchmarks measure the work without the medium; the card always syncs.
std::atomic<bool> &SyncEnabled()
{
    static std::atomic<bool> s_bSync{true};
    return s_bSync;
}

}  // namespace

void PARAM_SetSyncEnabled(bool enabled) { SyncEnabled().store(enabled); }

u32 PARAM_ReadFile(const char *path, void *buf, u32 len)
{
    if (path == nullptr || buf == nullptr) {
        log_printf("ERROR", "PARAM", "[%s:%d]:Input Error,pcFileName[%p],pu8Buf[%p]\r\n", __func__,
                   __LINE__, static_cast<const void *>(path), buf);
        return PARAM_ERR_NULL;
    }
    const std::string real = Path_Resolve(path);
    std::error_code ec;
    if (!std::filesystem::exists(real, ec)) {
        log_printf("ERROR", "PARAM", "[%s:%d]:pcFileName[%s] dont exists\r\n", __func__, __LINE__, path);
        return PARAM_ERR_MISSING;
    }
    // Only a regular file: a FIFO or device would hold the reader.
    if (!std::filesystem::is_regular_file(real, ec)) {
        log_printf("ERROR", "PARAM", "[%s:%d]:open pcFileName[%s] fail\r\n", __func__, __LINE__, path);
        return PARAM_ERR_OPEN_READ;
    }
    FILE *fp = std::fopen(real.c_str(), "rb");
    if (fp == nullptr) {
        log_printf("ERROR", "PARAM", "[%s:%d]:open pcFileName[%s] fail\r\n", __func__, __LINE__, path);
        return PARAM_ERR_OPEN_READ;
    }
    long size = 0;
    if (std::fseek(fp, 0, SEEK_END) == 0) {
        size = std::ftell(fp);
    }
    std::rewind(fp);
    // A folder or unseekable file reports no length: read nothing from it.
    const u32 fileLen = size > 0 ? static_cast<u32>(size) : 0;
    const u32 need = fileLen < len ? fileLen : len;
    size_t got = need > 0 ? std::fread(buf, 1, need, fp) : 0;
    std::fclose(fp);
    log_printf("INFO", "PARAM", "[%s:%d]:fread %s:lSize[%ld],u32Len[%u],sNeedReadLen[%d],ret[%d]\r\n",
               __func__, __LINE__, path, size, len, static_cast<int>(need), static_cast<int>(got));
    return PARAM_OK;
}

u32 PARAM_WriteFile(const char *path, const void *data, u32 len) { return PARAM_WriteFileMode(path, data, len, 0644); }

u32 PARAM_WriteFileMode(const char *path, const void *data, u32 len, u32 mode)
{
    if (path == nullptr || data == nullptr) {
        log_printf("ERROR", "PARAM", "[%s:%d]:Input Error,pcFileName[%p],pu8Buf[%p]\r\n", "PARAM_WriteFile",
                   __LINE__, static_cast<const void *>(path), data);
        return PARAM_ERR_NULL;
    }
    bool folderSynced = false;
    const u32 rc = Common_ReplaceFile(Path_Resolve(path), data, len, mode, SyncEnabled().load(), &folderSynced);
    switch (rc) {
    case COMMON_WRITE_OK:
        break;
    case COMMON_WRITE_OPEN:
        log_printf("ERROR", "PARAM", "[%s:%d]:open pcFileName[%s] fail\r\n", "PARAM_WriteFile", __LINE__, path);
        return PARAM_ERR_OPEN_WRITE;
    case COMMON_WRITE_FILL:
        log_printf("ERROR", "PARAM", "[%s:%d]:write pcFileName[%s] short,u32Len[%u],errno[%d]\r\n",
                   "PARAM_WriteFile", __LINE__, path, len, errno);
        return PARAM_ERR_WRITE;
    default:
        log_printf("ERROR", "PARAM", "[%s:%d]:sync or rename pcFileName[%s] fail,errno[%d]\r\n", "PARAM_WriteFile",
                   __LINE__, path, errno);
        return PARAM_ERR_SYNC;
    }
    if (SyncEnabled().load() && !folderSynced) {
        // The new file is in place and is what the next start reads, unless
        // the power goes before the folder reaches the medium.
        log_printf("ERROR", "PARAM", "[%s:%d]:fsync folder of pcFileName[%s] fail, the file is written\r\n",
                   "PARAM_WriteFile", __LINE__, path);
    }
    log_printf("INFO", "PARAM", "[%s:%d]:fwrite %s:u32Len[%u],ret[%d]\r\n", "PARAM_WriteFile", __LINE__, path, len,
               static_cast<int>(len));
    return PARAM_OK;
}

u32 PARAM_RemoveFile(const char *path)
{
    if (path == nullptr) return PARAM_ERR_NULL;
    const std::filesystem::path real(Path_Resolve(path));
    std::error_code ec;
    if (!std::filesystem::remove(real, ec)) return ec ? PARAM_ERR_OPEN_WRITE : PARAM_ERR_MISSING;
    std::string folder = real.parent_path().string();
    if (folder.empty()) folder = ".";
    if (SyncEnabled().load() && !SyncFolder(folder)) return PARAM_ERR_SYNC;
    return PARAM_OK;
}

namespace {

struct ParamState_st {
    std::atomic<u8> u8ParamChangeFlag{1};
    std::atomic<u32> u32DelayTime{0};
};

ParamState_st &State()
{
    static ParamState_st s_stParam;
    return s_stParam;
}

// A bad file goes, so that the next start sees it as missing.
void DeleteBadFile(const char *path, const std::string &real)
{
    std::error_code ec;
    if (!std::filesystem::remove(real, ec)) {
        log_printf("ERROR", "SYS", "[%s:%d] Delete file [%s] failed!\n\n", __func__, __LINE__, path);
    }
}

// Closes the descriptor however the check ends.
struct ReadFd {
    int fd = -1;
    ~ReadFd()
    {
        if (fd >= 0) {
            close(fd);
        }
    }
};

// Every byte or false.
bool ReadAll(int fd, u8 *buf, size_t len)
{
    size_t done = 0;
    while (done < len) {
        ssize_t n = read(fd, buf + done, len - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

u64 NowUs()
{
    return static_cast<u64>(std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count());
}

}  // namespace

namespace {

bool IsTempSuffix(std::string_view tail)
{
    return std::all_of(tail.begin(), tail.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Removes "<prefix><six letters or digits>" beside the file, as mkstemp and
// mkostemp fill their patterns: ".<name>.tmp.XXXXXX" (the writer's), or
// "<name>.XXXXXX" (what older writers left).
u32 RemoveTempsBeside(const char *path, bool dotted)
{
    if (path == nullptr) {
        return 0;
    }
    const std::filesystem::path real(Path_Resolve(path));
    const std::string prefix = (dotted ? "." : "") + real.filename().string() + (dotted ? ".tmp." : ".");
    constexpr size_t kSuffix = 6;
    u32 removed = 0;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(real.parent_path(), ec)) {
        const std::string name = e.path().filename().string();
        if (name.size() != prefix.size() + kSuffix || !name.starts_with(prefix) || !e.is_regular_file(ec) ||
            !IsTempSuffix(std::string_view(name).substr(prefix.size()))) {
            continue;
        }
        if (std::filesystem::remove(e.path(), ec)) {
            ++removed;
        }
    }
    if (removed > 0) {
        log_printf("INFO", "PARAM", "[%s:%d]:removed %u temporaries of %s\r\n", __func__, __LINE__, removed, path);
    }
    return removed;
}

}  // namespace

// The names PARAM_WriteFile gives its temporaries.
u32 PARAM_RemoveStaleTemps(const char *path)
{
    return RemoveTempsBeside(path, true);
}

namespace {

// Every file the card itself writes in its data folder: only their
// temporaries are the card's to remove; a dotfile of anyone else's stays.
constexpr const char *kOwnDataFiles[] = {
    "ts.config",          "oid.json",           "oiddata.conf",           "qx_biss.config",
    "tuner_c.config",     "tuner_s2.config",    "tuner_dtmb.config",      "tuner_tx.config",
    "tuner_tx_multimode.config", "tuner_atsc.config", "tuner_annexb.config", "tuner_isdbt.config",
    "tuner_abs.config",   "tuner_s2_tsip.config", "tuner_type.config",    "tuner_type_dvbc01.config",
    "tuner_type_cam.config", "tuner_type_tx.config", "ci.config",         "CI_param.json",
    "cfg_alarm.json",     "logSetting.json",    "auth.user",              "upgradeVersion.json",
};

}  // namespace

u32 PARAM_RemoveAllStaleTemps(const char *folder)
{
    if (folder == nullptr) {
        return 0;
    }
    u32 removed = 0;
    for (const char *name : kOwnDataFiles) {
        removed += PARAM_RemoveStaleTemps((std::string(folder) + "/" + name).c_str());
    }
    return removed;
}

// The names the older writes left: mkstemp's pattern had no leading dot.
u32 PARAM_RemoveLegacyTemps(const char *path)
{
    return RemoveTempsBeside(path, false);
}

u32 PARAMS_VerifyConfigFiles(const char *path, u32 expectedSize)
{
    if (path == nullptr) {
        log_printf("ERROR", "SYS", "[%s:%d] Config file [%s] is not exist!\n\n", __func__, __LINE__, "(null)");
        return PARAM_VERIFY_BAD;
    }
    const std::string real = Path_Resolve(path);
    std::error_code ec;
    if (!std::filesystem::exists(real, ec)) {
        log_printf("ERROR", "SYS", "[%s:%d] Config file [%s] is not exist!\n\n", __func__, __LINE__, path);
        return PARAM_VERIFY_BAD;
    }
    ReadFd f;
    f.fd = open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (f.fd < 0 || fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        log_printf("ERROR", "SYS", "[%s:%d] Can't open config file [%s]!\n\n", __func__, __LINE__, path);
        DeleteBadFile(path, real);
        return PARAM_VERIFY_BAD;
    }
    const long long len = static_cast<long long>(st.st_size);
    if (len < PARAM_FILE_MIN_LEN) {
        log_printf("ERROR", "SYS", "[%s:%d] config file len %d too less!\n", __func__, __LINE__, static_cast<int>(len));
        DeleteBadFile(path, real);
        return PARAM_VERIFY_BAD;
    }
    if (len == static_cast<long long>(expectedSize)) {
        return PARAM_VERIFY_OK;
    }
    log_printf("ERROR", "SYS", "[%s:%d] Config file size [%d] vs [%d]!\n\n", __func__, __LINE__,
               static_cast<int>(len), static_cast<int>(expectedSize));
    DeleteBadFile(path, real);
    return PARAM_VERIFY_SIZE;
}

u32 PARAMS_VerifyConfigFileFields(const char *path, u32 expectedSize, ParamFieldCheck check)
{
    const u32 rc = PARAMS_VerifyConfigFiles(path, expectedSize);
    if (rc != PARAM_VERIFY_OK || check == nullptr) {
        return rc;
    }
    const std::string real = Path_Resolve(path);
    std::unique_ptr<u8[]> image(new (std::nothrow) u8[expectedSize]);
    if (!image) {
        log_printf("ERROR", "SYS", "[%s:%d] malloc memory error\n\n", __func__, __LINE__);
        return PARAM_VERIFY_UNCHECKED;
    }
    ReadFd f;
    f.fd = open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    const char *why = nullptr;
    if (f.fd < 0 || !ReadAll(f.fd, image.get(), expectedSize)) {
        why = "unreadable";
    } else {
        why = check(image.get(), expectedSize);
    }
    // The bytes may be keys: they go nowhere but here.
    std::memset(image.get(), 0, expectedSize);
    if (why == nullptr) {
        return PARAM_VERIFY_OK;
    }
    PARAMS_RefuseConfigFile(path, why);
    return PARAM_VERIFY_BAD;
}

void PARAMS_RefuseConfigFile(const char *path, const char *why)
{
    log_printf("ERROR", "SYS", "[%s:%d] Config file [%s] refused: %s\n", __func__, __LINE__, path, why);
    DeleteBadFile(path, Path_Resolve(path));
}

namespace {

std::atomic<u32 (*)()> g_scratchStoreInit{nullptr};
std::atomic<u32 (*)()> g_saveCIParam{nullptr};

}  // namespace

u8 g_CatSameSystemIdEn = 0;

void PARAM_SetScratchStoreInit(u32 (*init)()) { g_scratchStoreInit.store(init); }
void PARAM_SetCIParamSaver(u32 (*save)()) { g_saveCIParam.store(save); }

u32 PARAMS_VerifyTSPConfigFiles()
{
    if (u32 (*init)() = g_scratchStoreInit.load(); init != nullptr) {
        (void)init();
    } else {
        LOG_AT("DEBUG", "SYS", "no scratch stores installed: none re-created\n");
    }
    const char *path = PARAM_TS_CONFIG_FILE;
    const std::string real = Path_Resolve(path);
    std::error_code ec;
    if (!std::filesystem::exists(real, ec)) {
        log_printf("ERROR", "SYS", "[%s:%d] Config file [%s] is not exist!\n\n", __func__, __LINE__, path);
        return PARAM_VERIFY_BAD;
    }
    ReadFd f;
    f.fd = open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (f.fd < 0 || fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        log_printf("ERROR", "SYS", "[%s:%d] Can't open config file [%s]!\n\n", __func__, __LINE__, path);
        DeleteBadFile(path, real);
        return PARAM_VERIFY_BAD;
    }
    const u64 len = static_cast<u64>(st.st_size);
    if (len < PARAM_FILE_MIN_LEN || len > 0xFFFFFFFFull) {
        log_printf("ERROR", "SYS", "[%s:%d] Config file [%s] u32ConfigLen [0x%d],The fils is too small!\n\n", __func__,
                   __LINE__, path, static_cast<int>(len));
        DeleteBadFile(path, real);
        return PARAM_VERIFY_BAD;
    }
    // A missing buffer says nothing about the file: keep it, and let the
    // caller leave the model alone rather than overwrite a good file.
    std::unique_ptr<u8[]> buf(new (std::nothrow) u8[len]);
    if (!buf) {
        log_printf("ERROR", "SYS", "[%s:%d] malloc memory error\n\n", __func__, __LINE__);
        return PARAM_VERIFY_UNCHECKED;
    }
    if (!ReadAll(f.fd, buf.get(), len)) {
        log_printf("ERROR", "SYS", "[%s:%d] Can't open config file [%s]!\n\n", __func__, __LINE__, path);
        DeleteBadFile(path, real);
        return PARAM_VERIFY_BAD;
    }
    const u32 body = static_cast<u32>(len - 4);
    const u32 computed = Common_CRCCalculate(buf.get(), body, 0);
    const u8 *t = buf.get() + body;
    const u32 stored = (u32{t[0]} << 24) | (u32{t[1]} << 16) | (u32{t[2]} << 8) | u32{t[3]};
    if (computed == stored) {
        return PARAM_VERIFY_OK;
    }
    log_printf("ERROR", "SYS", "[%s:%d] Config file [%s] CRC fail [0x%x] vs [0x%x]!\n\n", __func__, __LINE__, path,
               computed, stored);
    DeleteBadFile(path, real);
    return PARAM_VERIFY_BAD;
}

void ResetTheDelayTime() { State().u32DelayTime.store(0); }

void SetParamChangeFlag(u8 flag)
{
    ResetTheDelayTime();
    State().u8ParamChangeFlag.store(flag);
}

u8 GetParamChangeFlag() { return State().u8ParamChangeFlag.load(); }
void ClearParamChangeFlag() { State().u8ParamChangeFlag.store(0); }
u32 GetDelayTime() { return State().u32DelayTime.load(); }

u32 DelayTime_Poll(u32 seconds, u64 nowUs, u64 *markUs)
{
    if (nowUs - *markUs >= 1000000) {
        State().u32DelayTime.fetch_add(1);
        *markUs = nowUs;
    }
    if (State().u32DelayTime.load() >= (seconds == 0 ? 1 : seconds)) {
        State().u32DelayTime.store(0);
        return 1;
    }
    return 0;
}

// Counted on the monotonic clock with short sleeps: a busy poll of the
// processor-time clock would hold a core for the whole wait.
void DelayTimeFunc(u32 seconds)
{
    State().u32DelayTime.store(0);
    u64 mark = NowUs();
    while (DelayTime_Poll(seconds, NowUs(), &mark) == 0) {
        Timer_usleep(100000);
    }
}

u8 GetCatSameSystemIdEn() { return g_CatSameSystemIdEn; }

u32 SetCatSameSystemIdEn(u8 enable)
{
    g_CatSameSystemIdEn = enable;
    u32 (*save)() = g_saveCIParam.load();
    if (save == nullptr) {
        LOG_AT("DEBUG", "SYS", "no CI settings saver installed: the CAT option is not saved\n");
        return PARAM_ERR_OPEN_WRITE;
    }
    return save();
}
