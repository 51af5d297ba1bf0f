#include "core/tools.h"

#include "core/cmd.h"
#include "core/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr u32 CRC_POLY = 0x04C11DB7;

// Slice k advances a byte through k further zero bytes, so eight input bytes
// fold into the register with eight look-ups and no data-dependent branches.
using CrcTables = std::array<std::array<u32, 256>, 8>;

constexpr CrcTables MakeCrcTables()
{
    CrcTables t{};
    for (u32 b = 0; b < 256; ++b) {
        u32 r = b << 24;
        for (int i = 0; i < 8; ++i) {
            r = (r & 0x80000000u) ? (r << 1) ^ CRC_POLY : (r << 1);
        }
        t[0][b] = r;
    }
    for (int k = 1; k < 8; ++k) {
        for (u32 b = 0; b < 256; ++b) {
            const u32 prev = t[k - 1][b];
            t[k][b] = (prev << 8) ^ t[0][prev >> 24];
        }
    }
    return t;
}

constexpr CrcTables kCrc = MakeCrcTables();

constexpr u32 Load32Be(const u8 *p)
{
    return (u32{p[0]} << 24) | (u32{p[1]} << 16) | (u32{p[2]} << 8) | u32{p[3]};
}

u8 HexValue(char c)
{
    if (c >= '0' && c <= '9') return static_cast<u8>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<u8>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<u8>(c - 'a' + 10);
    return 0;  // not validated by design; keep it defined
}

}  // namespace

u32 Common_CRCCalculate(const u8 *data, u32 length, u32 initial)
{
    if (data == nullptr) {
        log_printf("INFO", "INIT", "[%s:%d] Param is NULL!\n", __func__, __LINE__);
        return 0;
    }
    u32 crc = initial == 0 ? 0xFFFFFFFFu : initial;
    const u8 *p = data;
    u32 n = length;
    while (n >= 8) {
        const u32 hi = crc ^ Load32Be(p);
        const u32 lo = Load32Be(p + 4);
        crc = kCrc[7][hi >> 24] ^ kCrc[6][(hi >> 16) & 0xFF] ^ kCrc[5][(hi >> 8) & 0xFF] ^
              kCrc[4][hi & 0xFF] ^ kCrc[3][lo >> 24] ^ kCrc[2][(lo >> 16) & 0xFF] ^
              kCrc[1][(lo >> 8) & 0xFF] ^ kCrc[0][lo & 0xFF];
        p += 8;
        n -= 8;
    }
    while (n-- > 0) {
        crc = (crc << 8) ^ kCrc[0][(crc >> 24) ^ *p++];
    }
    return crc;
}

int HexStrTobyte(const char *hex, u8 *out, u32 outSize)
{
    if (hex == nullptr || out == nullptr) {
        return -1;
    }
    const size_t limit = size_t{outSize} * 2;
    const size_t len = strnlen(hex, limit);
    size_t i = 0;
    for (; i + 1 < len; i += 2) {
        out[i / 2] = static_cast<u8>(HexValue(hex[i]) * 16 + HexValue(hex[i + 1]));
    }
    if (len % 2 != 0) {
        out[len / 2] = HexValue(hex[len - 1]);
    }
    return static_cast<int>(len / 2 + len % 2);
}

int byteToHexStr(const u8 *bytes, u32 count, char *out, u32 *capacity)
{
    if (out == nullptr || capacity == nullptr || (bytes == nullptr && count != 0)) {
        return -1;
    }
    if (u64{count} * 2 > *capacity) {
        return -1;
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (u32 i = 0; i < count; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    *capacity = count * 2;
    return static_cast<int>(*capacity);
}

void Common_AddrU32toString(char *out, size_t outSize, u32 addr)
{
    if (out == nullptr || outSize == 0) {
        log_printf("ERROR", "SYS", "[%s:%d] Param is NULL!\n", __func__, __LINE__);
        return;
    }
    snprintf(out, outSize, "%u.%u.%u.%u", (addr >> 24) & 0xFF, (addr >> 16) & 0xFF,
             (addr >> 8) & 0xFF, addr & 0xFF);
}

void Common_ConvertUTF16ToASC(const u8 *in, u16 length, u8 *out)
{
    if (in == nullptr || out == nullptr) {
        return;
    }
    for (u16 i = 0; i + 1 < length; i += 2) {
        if (in[i] == 0) {
            out[i / 2] = in[i + 1];
        }
    }
}

void Common_ChangeBit8To32(u32 *out, const u8 *in, u8 length)
{
    constexpr u8 kMaxLength = 196;  // one SI packet image
    if (out == nullptr || in == nullptr || length > kMaxLength) {
        return;
    }
    for (u32 w = 0; w < length / 4u; ++w) {
        out[w] = Load32Be(in + 4 * w);
    }
}

namespace {

constexpr size_t TOP_READ_MAX = 1024;

// The columns left of the command column, busybox top's layout:
// ... VSZ %VSZ CPU %CPU COMMAND.
void LogOwnProcessLine(std::string_view text, std::string_view marker)
{
    std::string cpu;
    std::string vsz;
    const size_t at = marker.empty() ? std::string_view::npos : text.find(marker);
    if (at != std::string_view::npos) {
        const size_t newline = text.rfind('\n', at);
        const size_t lineStart = newline == std::string_view::npos ? 0 : newline + 1;
        // Column to the left of position end (exclusive), skipping blanks first.
        auto columnBefore = [&](size_t end, std::string &col) -> size_t {
            size_t e = end;
            while (e > lineStart && text[e - 1] == ' ') --e;
            size_t s = e;
            while (s > lineStart && text[s - 1] != ' ') --s;
            col.assign(text.substr(s, e - s));
            return s;
        };
        size_t pos = at;
        while (pos > lineStart && text[pos - 1] != ' ') --pos;  // start of command column
        std::string cpuNumber;
        pos = columnBefore(pos, cpu);
        pos = columnBefore(pos, cpuNumber);
        columnBefore(pos, vsz);
    }
    log_printf("WARNING", "SYS", "%%CPU:%s,%%VSZ:%s\n", cpu.c_str(), vsz.c_str());
}

}  // namespace

int Common_GetSystemAnalysis()
{
    std::string output;
    const int rc = Cmd_Run({"top", "-b", "-n", "1"}, 5000, &output);
    if (rc == CMD_NOT_STARTED || rc == CMD_TIMED_OUT) {
        log_printf("ERROR", "SYS", "Can not popen top cmd!\n");
        return -1;
    }
    if (output.size() > TOP_READ_MAX) {
        output.resize(TOP_READ_MAX);
    }
    const std::string_view text(output);
    if (const size_t mem = text.find("Mem"); mem != std::string_view::npos) {
        const std::string line(text.substr(mem, 70));
        log_printf("WARNING", "SYS", "SYS%s", line.c_str());
    }
    if (const size_t cpu = text.find("CPU"); cpu != std::string_view::npos) {
        const std::string line(text.substr(cpu, 75));
        log_printf("WARNING", "SYS", "SYS%s\n", line.c_str());
    }
    // top shows at most 15 characters of the command name.
    std::string_view marker(program_invocation_short_name);
    marker = marker.substr(0, 15);
    LogOwnProcessLine(text, marker);
    return 0;
}

u32 Common_ReadRegularFile(const std::string &realPath, u32 maxBytes, std::string *text)
{
    if (text == nullptr) {
        return COMMON_READ_FAILED;
    }
    text->clear();
    struct stat before {};
    if (lstat(realPath.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) {
        return COMMON_READ_MISSING;
    }
    // Non-blocking, so that a FIFO put in its place since cannot hold the open.
    const int fd = open(realPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        return COMMON_READ_MISSING;
    }
    struct stat st {};
    u32 result = COMMON_READ_OK;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result = COMMON_READ_MISSING;
    } else if (static_cast<u64>(st.st_size) > maxBytes) {
        result = COMMON_READ_TOO_LARGE;
    } else {
        text->resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < text->size()) {
            const ssize_t n = read(fd, text->data() + got, text->size() - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            got += static_cast<size_t>(n);
        }
        text->resize(got);
        // A file that grew past the cap while being read is cut at it.
    }
    close(fd);
    if (result != COMMON_READ_OK) {
        text->clear();
    }
    return result;
}

std::string Common_AtomicTempPattern(const std::string &realPath)
{
    const size_t cut = realPath.find_last_of('/');
    const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "" : realPath.substr(0, cut);
    const std::string name = cut == std::string::npos ? realPath : realPath.substr(cut + 1);
    return folder + "/." + name + ".tmp.XXXXXX";
}

namespace {

std::atomic<bool (*)(const std::string &)> g_folderSyncCheck{nullptr};

bool SyncFolderOf(const std::string &temp)
{
    const std::string folder = temp.substr(0, temp.find_last_of('/'));
    const std::string real = folder.empty() ? "/" : folder;
    if (bool (*check)(const std::string &) = g_folderSyncCheck.load(); check != nullptr && !check(real)) {
        return false;
    }
    const int dir = open(real.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return false;
    }
    const bool ok = fsync(dir) == 0;
    close(dir);
    return ok;
}

}  // namespace

void Common_SetFolderSyncCheck(bool (*check)(const std::string &folder)) { g_folderSyncCheck.store(check); }

u32 Common_ReplaceFile(const std::string &realPath, const void *data, size_t len, u32 mode, bool sync,
                       bool *folderSynced)
{
    if (folderSynced != nullptr) {
        *folderSynced = false;
    }
    std::string temp = Common_AtomicTempPattern(realPath);
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return COMMON_WRITE_OPEN;
    }
    // Until the rename nothing has changed: every failure up to it removes
    // the temporary and leaves the old file as it was.
    u32 rc = COMMON_WRITE_OK;
    if (fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        rc = COMMON_WRITE_FILL;
    }
    const u8 *bytes = static_cast<const u8 *>(data);
    size_t done = 0;
    while (rc == COMMON_WRITE_OK && done < len) {
        const ssize_t n = write(fd, bytes + done, len - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            rc = COMMON_WRITE_FILL;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (rc == COMMON_WRITE_OK && sync && fsync(fd) != 0) {
        rc = COMMON_WRITE_SYNC;
    }
    if (close(fd) != 0 && rc == COMMON_WRITE_OK) {
        rc = COMMON_WRITE_SYNC;
    }
    if (rc == COMMON_WRITE_OK && rename(temp.c_str(), realPath.c_str()) != 0) {
        rc = COMMON_WRITE_SYNC;
    }
    if (rc != COMMON_WRITE_OK) {
        const int saved = errno;
        unlink(temp.c_str());
        errno = saved;
        return rc;
    }
    // From the rename on the new file is the one every reader and the next
    // start see: written, whatever the folder sync says.
    const bool synced = !sync || SyncFolderOf(temp);
    if (folderSynced != nullptr) {
        *folderSynced = synced;
    }
    return COMMON_WRITE_OK;
}

bool Common_WriteFileAtomic(const std::string &realPath, std::string_view data, u32 mode)
{
    return Common_ReplaceFile(realPath, data.data(), data.size(), mode, true, nullptr) == COMMON_WRITE_OK;
}

u8 ConvertHexChar(char c)
{
    if (c >= '0' && c <= '9') return static_cast<u8>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<u8>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<u8>(c - 'a' + 10);
    return 255;
}
