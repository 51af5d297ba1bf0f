#include "core/log.h"
#include "core/tools.h"

#include "core/cmd.h"
#include "core/platform.h"

#include <cJSON.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>

namespace fs = std::filesystem;

const LogNameDefault_st log_LevelName[4] = {
    {"ERROR", 1}, {"WARNING", 1}, {"INFO", 1}, {"DEBUG", 0}};
const LogNameDefault_st log_OutputModeName[4] = {
    {"CONSOLE", 0}, {"SYSLOG", 1}, {"UNIQLOG", 1}, {"CUSTOM", 1}};
const LogNameDefault_st log_ModuleName[19] = {
    {"SYS", 1},  {"INIT", 1},  {"FPGA", 1},   {"GPIO", 1},    {"IIC", 1},
    {"CI", 1},   {"TEMP", 1},  {"WEB", 1},    {"USER", 1},    {"UART", 1},
    {"COMM", 1}, {"SOCKET", 1}, {"TSP", 1},   {"SIP", 1},     {"TUNER", 1},
    {"PARAM", 1}, {"BISS", 1}, {"UPGRADE", 1}, {"MSGQ", 1}};

namespace {

constexpr const char *kSettingFile = "/ombrix_data/logSetting.json";
constexpr const char *kDefaultSyslogFile = "/ombrix_data/log/receiver.log";
constexpr const char *kDeviceLog = "/ombrix_data/log/device.log";
constexpr const char *kDeviceLogOld = "/ombrix_data/log/device.log.0";

constexpr std::size_t kTimeLen = 15;
constexpr std::size_t kCountLen = 7;
constexpr std::size_t kHeadLen = kTimeLen + 1 + kTimeLen + kCountLen;  // 38
constexpr off_t kNeverSearched = 256;
constexpr std::size_t kWindow = 4096;

constexpr int kLevelRows = 4;
constexpr int kOutputRows = 4;
constexpr int kModuleRows = LOG_TABLE_ROWS - LOG_MODULE_ROW;

struct LogState {
    LogCtrlParams_st ctrl{};
    std::atomic<bool> initialised{false};
    std::atomic<bool> syslogOpen{false};
    std::mutex deviceLogLock;
    std::mutex simSyslogLock;  // the simulated card's "receiver.log" writer
    std::mutex pathLock;
    std::string syslogFixedPath = kDefaultSyslogFile;
};

LogState &State() {
    static LogState s;
    return s;
}

std::string SyslogFixedPath() {
    std::lock_guard lk(State().pathLock);
    return State().syslogFixedPath;
}

// Local time as in the middle of the C library date text: "Mmm dd hh:mm:ss".
void TimeText(char (&out)[kTimeLen + 1]) {
    static constexpr const char *kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s %2d %02d:%02d:%02d", kMonths[(tm.tm_mon % 12 + 12) % 12],
                  tm.tm_mday % 100, tm.tm_hour % 100, tm.tm_min % 100, tm.tm_sec % 100);
    std::memcpy(out, buf, kTimeLen);
    out[kTimeLen] = '\0';
}

int FindRow(int first, int count, const char *name) {
    if (name == nullptr) return -1;
    const auto &rows = State().ctrl.rows;
    for (int i = first; i < first + count; ++i) {
        if (rows[i].name[0] != '\0' && std::strncmp(rows[i].name, name, LOG_NAME_LEN) == 0)
            return i;
    }
    return -1;
}

int IsRowEnabled(int first, int count, const char *name) {
    int row = FindRow(first, count, name);
    return (row >= 0 && State().ctrl.rows[row].u8Enable != 0) ? 1 : 0;
}

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
};

bool WriteAll(int fd, const char *data, std::size_t len, off_t at) {
    while (len > 0) {
        ssize_t n = ::pwrite(fd, data, len, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        len -= static_cast<std::size_t>(n);
        at += n;
    }
    return true;
}

bool ReadAll(int fd, char *data, std::size_t len, off_t at) {
    while (len > 0) {
        ssize_t n = ::pread(fd, data, len, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        data += n;
        len -= static_cast<std::size_t>(n);
        at += n;
    }
    return true;
}

// Opens for reading and writing, creating the file (and, when missing, its folder).
int OpenCreating(const std::string &path, int extraFlags) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | extraFlags, 0644);
    if (fd < 0 && errno == ENOENT) {
        std::error_code ec;
        fs::create_directories(fs::path(path).parent_path(), ec);
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | extraFlags, 0644);
    }
    return fd;
}

// The count field " %04d  " or " 9999+ "; -1 when the bytes are no count field.
int ParseCount(std::string_view field) {
    if (field.size() != kCountLen || field[0] != ' ' || field[6] != ' ') return -1;
    if (!(field[5] == ' ' || field[5] == '+')) return -1;
    int n = 0;
    auto [p, ec] = std::from_chars(field.data() + 1, field.data() + 5, n);
    if (ec != std::errc() || p != field.data() + 5) return -1;
    return n;
}

void CountText(int count, char (&out)[kCountLen + 1]) {
    if (count >= 10000) {
        std::memcpy(out, " 9999+ ", kCountLen + 1);
        return;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, " %04d  ", std::max(count, 0));
    std::memcpy(out, buf, kCountLen);
    out[kCountLen] = '\0';
}

// Position in the window of an old line whose whole entry part is the entry:
// its head starts a line and a newline follows the entry directly. Matching
// anything less would merge a line into a longer one that it is a prefix of.
std::size_t FindWholeLine(std::string_view win, bool windowStartsLine, std::string_view entry) {
    std::size_t from = 0;
    while (true) {
        std::size_t p = win.find(entry, from);
        if (p == std::string_view::npos) return p;
        from = p + 1;
        if (p < kHeadLen) continue;
        std::size_t lineStart = p - kHeadLen;
        bool startsLine = lineStart == 0 ? windowStartsLine : win[lineStart - 1] == '\n';
        if (!startsLine) continue;
        if (p + entry.size() >= win.size() || win[p + entry.size()] != '\n') continue;
        if (ParseCount(win.substr(p - kCountLen, kCountLen)) < 0) continue;
        return p;
    }
}

void AppendSimSyslog(int priority, const char *message) {
    char when[kTimeLen + 1];
    TimeText(when);
    char line[LOG_TEXT_LEN + 96];
    int n = std::snprintf(line, sizeof line, "%s [Receiver][%d]: %s %s\n", when,
                          static_cast<int>(::getpid()), Log_SyslogPriorityStr(priority), message);
    if (n <= 0) return;
    std::size_t len = std::min(static_cast<std::size_t>(n), sizeof line - 1);
    if (line[len - 1] != '\n') line[len - 1] = '\n';

    std::string path = Path_Resolve(SyslogFixedPath());
    std::lock_guard lk(State().simSyslogLock);
    Fd f(OpenCreating(path, 0));
    if (f.fd < 0) return;
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) return;
    WriteAll(f.fd, line, len, st.st_size);
    // Keep the file bounded as the card's system log daemon does.
    if (st.st_size + static_cast<off_t>(len) > static_cast<off_t>(LOG_DEVICE_LOG_MAX)) {
        std::error_code ec;
        fs::rename(path, path + ".0", ec);
    }
}

// Removes the regular files of folder whose names start with prefix.
void RemoveByPrefix(const fs::path &folder, std::string_view prefix) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        std::error_code rec;
        if (!fs::is_directory(it->symlink_status(rec))) fs::remove(it->path(), rec);
    }
}

// The folder made first: the card's data folder may be new.
bool WriteFileAtomic(const std::string &path, std::string_view data) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    return Common_WriteFileAtomic(path, data, 0644);
}

}  // namespace

// ---- control block -------------------------------------------------------

void Log_LogCrtlInit() {
    LogCtrlParams_st &c = State().ctrl;
    c.log_Init = log_Init;
    c.log_DeInit = log_DeInit;
    c.log_InitCtrlTable = log_InitCtrlTable;
    c.log_ConsoleOutput = log_ConsoleOutput;
    c.log_ConsoleClear = log_ConsoleClear;
    c.log_SyslogOutput = log_SyslogOutput;
    c.log_SyslogClear = log_SyslogClear;
    c.log_UniqlogOutput = log_UniqlogOutput;
    c.log_UniqlogClear = log_UniqlogClear;
    c.log_CustomOutput = log_CustomOutput;
    c.log_CustomClear = log_CustomClear;
    c.log_GetLevelIndex = log_GetLevelIndex;
    c.log_SetModule = log_SetModule;
    c.log_SetLevel = log_SetLevel;
    c.log_IsLevelEnable = log_IsLevelEnable;
    c.log_IsModuleEnable = log_IsModuleEnable;
    c.log_IsOutputEnable = log_IsOutputEnable;
    c.log_SaveSetting = log_SaveSetting;
    c.log_ClearAllLogs = log_ClearAllLogs;
}

LogCtrlParams_st *Log_GetLogCtrlParams() { return &State().ctrl; }

int QXLog_GetLevelNumber() { return static_cast<int>(std::size(log_LevelName)); }
int QXLog_GetOutputModeNumber() { return static_cast<int>(std::size(log_OutputModeName)); }
int QXLog_GetModuleNumber() { return static_cast<int>(std::size(log_ModuleName)); }

void log_InitCtrlTable() {
    auto &rows = State().ctrl.rows;
    for (auto &r : rows) r = LogCtrlRow_st{};
    auto fill = [&rows](int first, const LogNameDefault_st *table, int count) {
        for (int i = 0; i < count; ++i) {
            rows[first + i].u8Enable = table[i].u8Default;
            std::snprintf(rows[first + i].name, LOG_NAME_LEN, "%s", table[i].name);
        }
    };
    fill(LOG_LEVEL_ROW, log_LevelName, QXLog_GetLevelNumber());
    fill(LOG_OUTPUT_ROW, log_OutputModeName, QXLog_GetOutputModeNumber());
    fill(LOG_MODULE_ROW, log_ModuleName, QXLog_GetModuleNumber());
}

void log_SetLevel(const char *name, u8 enable) {
    int row = FindRow(LOG_LEVEL_ROW, kLevelRows, name);
    if (row >= 0) State().ctrl.rows[row].u8Enable = enable;
}

void log_SetModule(const char *name, u8 enable) {
    int row = FindRow(LOG_MODULE_ROW, kModuleRows, name);
    if (row >= 0) State().ctrl.rows[row].u8Enable = enable;
}

int log_IsLevelEnable(const char *name) { return IsRowEnabled(LOG_LEVEL_ROW, kLevelRows, name); }
int log_IsModuleEnable(const char *name) { return IsRowEnabled(LOG_MODULE_ROW, kModuleRows, name); }
int log_IsOutputEnable(const char *name) { return IsRowEnabled(LOG_OUTPUT_ROW, kOutputRows, name); }

int log_GetLevelIndex(const char *level) {
    if (level == nullptr) return 1;
    if (std::strcmp(level, "DEBUG") == 0) return 0;
    if (std::strcmp(level, "INFO") == 0) return 1;
    if (std::strcmp(level, "WARNING") == 0) return 2;
    if (std::strcmp(level, "ERROR") == 0) return 3;
    return 1;
}

const char *Log_SyslogPriorityStr(int priority) {
    switch (priority) {
    case 4: return "WARNING";
    case 5:
    case 6: return "INFO";
    case 7: return "DEBUG";
    default: return "ERROR";
    }
}

int log_LevelToSyslogPriority(const char *level) {
    if (level == nullptr) return 6;
    if (std::strcmp(level, "ERROR") == 0) return 3;
    if (std::strcmp(level, "WARNING") == 0) return 4;
    if (std::strcmp(level, "INFO") == 0) return 6;
    if (std::strcmp(level, "DEBUG") == 0) return 7;
    return 6;
}

// ---- formatting and dispatch ---------------------------------------------

void log_printf(const char *level, const char *module, const char *format, ...) {
    // A line nobody will see costs no formatting (the per-packet lines are many).
    if (State().initialised.load(std::memory_order_acquire) &&
        (!log_IsLevelEnable(level) || !log_IsModuleEnable(module))) {
        return;
    }
    char text[LOG_TEXT_LEN];
    text[0] = '\0';
    if (format != nullptr) {
        va_list ap;
        va_start(ap, format);
        std::vsnprintf(text, sizeof text, format, ap);
        va_end(ap);
    }
    log_string(level, module, text);
}

void log_string(const char *level, const char *module, const char *text) {
    if (text == nullptr) text = "";
    if (!State().initialised.load(std::memory_order_acquire)) {
        std::printf("%s\n log module is not initialized\n", text);
        return;
    }
    if (!log_IsLevelEnable(level) || !log_IsModuleEnable(module)) return;
    const LogCtrlParams_st &c = State().ctrl;
    auto isOutputOn = c.log_IsOutputEnable;
    if (isOutputOn == nullptr) return;

    // The maker's word never reaches an output.
    static constexpr std::string_view kWord = "ombrix";
    static constexpr std::string_view kProduct = "product";
    char out[LOG_TEXT_LEN];
    std::size_t o = 0;
    const std::size_t cap = LOG_TEXT_LEN - 1;
    for (const char *p = text; *p != '\0' && o < cap;) {
        bool word = true;
        for (std::size_t k = 0; k < kWord.size(); ++k) {
            if (p[k] == '\0' ||
                std::tolower(static_cast<unsigned char>(p[k])) != kWord[k]) {
                word = false;
                break;
            }
        }
        if (word) {
            std::size_t n = std::min(kProduct.size(), cap - o);
            std::memcpy(out + o, kProduct.data(), n);
            o += n;
            p += kWord.size();
        } else {
            out[o++] = *p++;
        }
    }
    while (o > 1) {
        unsigned char ch = static_cast<unsigned char>(out[o - 1]);
        if (!(std::isspace(ch) || ch == '.' || ch == '!')) break;
        --o;
    }
    out[o] = '\0';

    struct Output {
        const char *name;
        LogOutputFn fn;
    };
    const std::array<Output, 4> outputs = {{{"CONSOLE", c.log_ConsoleOutput},
                                            {"SYSLOG", c.log_SyslogOutput},
                                            {"UNIQLOG", c.log_UniqlogOutput},
                                            {"CUSTOM", c.log_CustomOutput}}};
    for (const Output &op : outputs) {
        if (op.fn != nullptr && isOutputOn(op.name)) op.fn(level, module, out);
    }
}

void log_printfArray(const char *level, const char *module, const u8 *bytes, u16 length) {
    if (bytes == nullptr || length == 0) return;
    constexpr std::size_t kPerLine = 80;
    char line[kPerLine * 3 + 1];
    for (std::size_t at = 0; at < length; at += kPerLine) {
        std::size_t n = std::min<std::size_t>(kPerLine, length - at);
        for (std::size_t i = 0; i < n; ++i)
            std::snprintf(line + i * 3, 4, "%02X ", bytes[at + i]);
        line[n * 3] = '\0';
        log_printf(level, module, "%s\r\n", line);
    }
}

void assert_failed(const char *file, int line, const char *expr, const char *format, ...) {
    int err = errno;
    std::fprintf(stderr, "\n##################################################\n");
    std::fprintf(stderr, "### ASSERT FAILED %s(%i):%s\n", file ? file : "", line, expr ? expr : "");
    std::fprintf(stderr, "### ");
    if (format != nullptr) {
        va_list ap;
        va_start(ap, format);
        std::vfprintf(stderr, format, ap);
        va_end(ap);
    }
    std::fprintf(stderr, "\n");
    if (err != 0) std::fprintf(stderr, "### errno:%d(%s)\n", err, std::strerror(err));
    std::fprintf(stderr, "##################################################\n\n");
    std::fflush(stderr);
}

// ---- outputs ---------------------------------------------------------------

void log_ConsoleOutput(const char *level, const char *module, const char *text) {
    std::printf("[%s][%s]%s\n", level, module, text);
}

void log_ConsoleClear() {}

void log_SyslogOutput(const char *level, const char *module, const char *text) {
    char msg[LOG_TEXT_LEN];
    std::snprintf(msg, sizeof msg, "[%s]%s", module, text);
    int priority = log_LevelToSyslogPriority(level);
    // The simulated card keeps its own "receiver.log" under the root folder
    // and never writes into this machine's system log.
    if (Platform_IsSim())
        AppendSimSyslog(priority, msg);
    else
        ::syslog(priority, "%s", msg);
}

void log_SyslogClear() {
    std::string path = Path_Resolve(SyslogFixedPath());
    fs::path p(path);
    if (Cmd_Run({"syslogd", "-s", "0"}) == 0) {
        {
            std::lock_guard lk(State().simSyslogLock);
            RemoveByPrefix(p.parent_path(), p.filename().string());
        }
        Cmd_Run({"syslogd", "-O", path, "-s", std::to_string(LOG_DEVICE_LOG_MAX)});
    }
    RemoveByPrefix(p.parent_path(), "core");
    Cmd_Run({"sync"});
}

void log_UniqlogOutput(const char *level, const char *module, const char *text) {
    char entry[LOG_TEXT_LEN];
    std::snprintf(entry, sizeof entry, "[%ld][%s][%s]%s", static_cast<long>(::syscall(SYS_gettid)),
                  level, module, text);
    log_WriteDeviceLog(entry);
}

void log_UniqlogClear() {
    std::lock_guard lk(State().deviceLogLock);
    std::error_code ec;
    fs::remove(Path_Resolve(kDeviceLogOld), ec);
    fs::remove(Path_Resolve(kDeviceLog), ec);
}

void log_CustomOutput(const char *, const char *, const char *) {}
void log_CustomClear() {}

void log_WriteDeviceLog(const char *entryText) {
    if (entryText == nullptr) return;
    std::string_view entry(entryText, strnlen(entryText, LOG_TEXT_LEN - 1));

    std::lock_guard lk(State().deviceLogLock);
    char first[kTimeLen + 1];
    TimeText(first);
    char last[kTimeLen + 1];
    std::memcpy(last, first, sizeof last);
    char count[kCountLen + 1];
    CountText(0, count);

    const std::string path = Path_Resolve(kDeviceLog);
    off_t size = 0;
    {
        Fd f(OpenCreating(path, 0));
        if (f.fd < 0) return;  // this line is lost; logging never fails its caller
        struct stat st {};
        if (::fstat(f.fd, &st) != 0) return;
        size = st.st_size;
        off_t pos = size;

        if (size > kNeverSearched) {
            std::size_t wlen = static_cast<std::size_t>(std::min<off_t>(size, kWindow));
            off_t woff = size - static_cast<off_t>(wlen);
            // One byte before the window tells whether the window starts a line.
            std::array<char, kWindow + 1> buf;
            std::size_t lead = woff > 0 ? 1 : 0;
            if (!ReadAll(f.fd, buf.data(), wlen + lead, woff - static_cast<off_t>(lead))) return;
            std::string_view win(buf.data() + lead, wlen);
            bool startsLine = lead == 0 || buf[0] == '\n';
            std::size_t p = FindWholeLine(win, startsLine, entry);
            if (p != std::string_view::npos) {
                std::size_t lineStart = p - kHeadLen;
                std::size_t lineEnd = p + entry.size() + 1;
                std::memcpy(first, win.data() + lineStart, kTimeLen);
                int old = ParseCount(win.substr(p - kCountLen, kCountLen));
                CountText(old + 1, count);
                // The repeat moves to the end: pull up what followed the old line.
                std::string_view tail = win.substr(lineEnd);
                if (!WriteAll(f.fd, tail.data(), tail.size(), woff + static_cast<off_t>(lineStart)))
                    return;
                pos = woff + static_cast<off_t>(lineStart + tail.size());
            }
        }

        std::array<char, kHeadLen + LOG_TEXT_LEN + 1> line;
        std::size_t n = 0;
        auto put = [&](std::string_view s) {
            std::memcpy(line.data() + n, s.data(), s.size());
            n += s.size();
        };
        put({first, kTimeLen});
        put(" ");
        put({last, kTimeLen});
        put({count, kCountLen});
        put(entry);
        put("\n");
        if (!WriteAll(f.fd, line.data(), n, pos)) return;
        off_t end = pos + static_cast<off_t>(n);
        if (end < size && ::ftruncate(f.fd, end) != 0) return;
        ::fsync(f.fd);
        size = std::max(end, size);
    }

    if (size > static_cast<off_t>(LOG_DEVICE_LOG_MAX)) {
        std::error_code ec;
        fs::remove(Path_Resolve(kDeviceLogOld), ec);
        fs::rename(path, Path_Resolve(kDeviceLogOld), ec);
    }
}

// ---- start, stop and settings ----------------------------------------------

void log_getdirpath(char *folder, const char *path) {
    if (folder == nullptr || path == nullptr) {
        LOG_AT("INFO", "SYS", "Param is NULL!\n");
        return;
    }
    folder[0] = '\0';
    const char *slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        LOG_AT("INFO", "SYS", "log_init Logs save path isn't absolute path\n");
        return;
    }
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(slash - path), LOG_PATH_LEN - 1);
    std::memcpy(folder, path, n);
    folder[n] = '\0';
}

void log_Init(const char *path) {
    if (path == nullptr) {
        LOG_AT("INFO", "SYS", "Param is NULL!\n");
        return;
    }
    {
        std::lock_guard lk(State().pathLock);
        State().syslogFixedPath = path;
    }
    char folder[LOG_PATH_LEN];
    log_getdirpath(folder, path);
    if (folder[0] != '\0') {
        std::error_code ec;
        std::string real = Path_Resolve(folder);
        if (!fs::is_directory(real, ec)) {
            fs::create_directories(real, ec);
            if (ec) LOG_AT("ERROR", "SYS", "create log folder %s failed\n", real.c_str());
        }
    }
    if (!Platform_IsSim()) ::openlog("[Receiver]", LOG_PID, LOG_USER);
    State().syslogOpen.store(true);

    Log_RestoreParam();
    State().initialised.store(true, std::memory_order_release);
}

void log_DeInit() {
    LOG_AT("INFO", "SYS", "close log\n");
    if (State().syslogOpen.load()) {
        State().syslogOpen.store(false);
        State().initialised.store(false, std::memory_order_release);
        if (!Platform_IsSim()) ::closelog();
    }
}

void Log_RecoveryLogSettingParams(const cJSON *root) {
    struct Part {
        const char *key;
        int first;
        int count;
    };
    static constexpr Part kParts[] = {{"LogLevel", LOG_LEVEL_ROW, kLevelRows},
                                      {"LogOutputMode", LOG_OUTPUT_ROW, kOutputRows},
                                      {"LogModule", LOG_MODULE_ROW, kModuleRows}};
    auto &rows = State().ctrl.rows;
    for (const Part &part : kParts) {
        const cJSON *obj = cJSON_GetObjectItemCaseSensitive(root, part.key);
        if (!cJSON_IsObject(obj)) {
            LOG_AT("ERROR", "PARAM", "Can't find %s\n", part.key);
            continue;
        }
        for (int i = part.first; i < part.first + part.count; ++i) {
            if (rows[i].name[0] == '\0') continue;
            const cJSON *v = cJSON_GetObjectItemCaseSensitive(obj, rows[i].name);
            if (!cJSON_IsNumber(v)) continue;
            double d = v->valuedouble;
            // Out of a byte's range counts as on rather than wrapping to off.
            rows[i].u8Enable = (d >= 0 && d <= 255) ? static_cast<u8>(d) : 1;
        }
    }
}

u32 Log_RestoreParam() {
    log_InitCtrlTable();
    const std::string path = Path_Resolve(kSettingFile);
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        LOG_AT("ERROR", "SYS", "file: %s is not exist\n", kSettingFile);
        log_SaveSetting();
        return 1;
    }
    std::string text;
    if (Common_ReadRegularFile(path, COMMON_TEXT_FILE_MAX, &text) != COMMON_READ_OK) {
        LOG_AT("ERROR", "SYS", "open file: %s failed\n", kSettingFile);
        return 1;
    }
    cJSON *root = cJSON_ParseWithLength(text.data(), text.size());
    if (!cJSON_IsObject(root)) {
        // The table keeps its defaults; the file stays for whoever looks.
        LOG_AT("ERROR", "SYS", "file: %s refused: not a JSON object, default log settings kept\n", kSettingFile);
        cJSON_Delete(root);
        return 1;
    }
    Log_RecoveryLogSettingParams(root);
    cJSON_Delete(root);
    return 0;
}

bool log_SaveSetting() {
    cJSON *root = cJSON_CreateObject();
    if (root == nullptr) return false;
    struct Part {
        const char *key;
        int first;
        int count;
    };
    static constexpr Part kParts[] = {{"LogLevel", LOG_LEVEL_ROW, kLevelRows},
                                      {"LogOutputMode", LOG_OUTPUT_ROW, kOutputRows},
                                      {"LogModule", LOG_MODULE_ROW, kModuleRows}};
    const auto &rows = State().ctrl.rows;
    for (const Part &part : kParts) {
        cJSON *obj = cJSON_AddObjectToObject(root, part.key);
        if (obj == nullptr) continue;
        for (int i = part.first; i < part.first + part.count; ++i) {
            if (rows[i].name[0] == '\0') continue;
            char name[LOG_NAME_LEN + 1];
            std::snprintf(name, sizeof name, "%.*s", LOG_NAME_LEN, rows[i].name);
            cJSON_AddNumberToObject(obj, name, rows[i].u8Enable);
        }
    }
    char *text = cJSON_Print(root);
    cJSON_Delete(root);
    if (text == nullptr) return false;
    std::string body(text);
    cJSON_free(text);
    if (!WriteFileAtomic(Path_Resolve(kSettingFile), body)) {
        LOG_AT("ERROR", "SYS", "open file: %s failed\n", kSettingFile);
        return false;
    }
    return true;
}

void log_ClearAllLogs() {
    const LogCtrlParams_st &c = State().ctrl;
    for (LogClearFn fn : {c.log_ConsoleClear, c.log_SyslogClear, c.log_UniqlogClear, c.log_CustomClear})
        if (fn != nullptr) fn();
}
