// Web user accounts.
#include "web/user.h"

#include "core/log.h"
#include "core/platform.h"
#include "core/tools.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *kHashTag = "pbkdf2-sha256$";
constexpr u32 kRounds = 100000;
constexpr u32 kSaltLen = 16;
constexpr u32 kHashLen = 32;

// What the table was last loaded from; a load reads the file again only
// when one of these changed.
struct FileStamp_st {
    bool valid = false;
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
};

struct UserState_st {
    std::mutex lock;  // the web thread and the account tool may share the process
    std::array<User_st, USER_MAX> g_stUserArr{};
    u32 g_u32UserNum = 0;
    FileStamp_st stamp;
};

bool SameTime(const timespec &a, const timespec &b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool SameStamp(const FileStamp_st &a, const std::string &path, const struct stat &st)
{
    return a.valid && a.path == path && a.device == st.st_dev && a.inode == st.st_ino && a.size == st.st_size &&
           SameTime(a.modified, st.st_mtim) && SameTime(a.changed, st.st_ctim);
}

UserState_st &State()
{
    static UserState_st s;
    return s;
}

#define USER_LOG(fmt, ...) \
    log_printf("ERROR", "USER", "[%s:%d] [%s]%d: " fmt, __func__, __LINE__, __func__, __LINE__, ##__VA_ARGS__)

bool LengthOk(const char *text)
{
    if (text == nullptr) return false;
    const size_t n = strnlen(text, USER_NAME_MAX + 1);
    return n >= USER_NAME_MIN && n <= USER_NAME_MAX;
}

void ToHex(const u8 *bytes, u32 n, char *out)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    for (u32 i = 0; i < n; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    out[2 * n] = '\0';
}

bool FromHex(const char *text, size_t len, u8 *out, u32 n)
{
    if (len != 2 * static_cast<size_t>(n)) return false;
    for (u32 i = 0; i < n; ++i) {
        unsigned v = 0;
        for (int k = 0; k < 2; ++k) {
            const char c = text[2 * i + k];
            unsigned d;
            if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
            else return false;
            v = v * 16 + d;
        }
        out[i] = static_cast<u8>(v);
    }
    return true;
}

bool Derive(const char *password, const u8 *salt, u32 rounds, u8 *hash)
{
    return PKCS5_PBKDF2_HMAC(password, static_cast<int>(std::strlen(password)), salt, kSaltLen,
                             static_cast<int>(rounds), EVP_sha256(), kHashLen, hash) == 1;
}

// Both forms compare in time independent of where they differ.
bool FieldMatches(const char *field, const char *password)
{
    if (!user_IsHashedField(field)) {
        const size_t a = std::strlen(field), b = std::strlen(password);
        std::array<char, USER_FIELD_LEN> x{}, y{};
        std::memcpy(x.data(), field, std::min<size_t>(a, x.size() - 1));
        std::memcpy(y.data(), password, std::min<size_t>(b, y.size() - 1));
        return (CRYPTO_memcmp(x.data(), y.data(), x.size()) == 0) && a == b;
    }
    const char *p = field + std::strlen(kHashTag);
    char *end = nullptr;
    const unsigned long rounds = std::strtoul(p, &end, 10);
    if (end == p || *end != '$' || rounds == 0 || rounds > 10000000) return false;
    const char *saltText = end + 1;
    const char *dollar = std::strchr(saltText, '$');
    if (dollar == nullptr) return false;
    std::array<u8, kSaltLen> salt{};
    std::array<u8, kHashLen> want{}, got{};
    if (!FromHex(saltText, static_cast<size_t>(dollar - saltText), salt.data(), kSaltLen)) return false;
    if (!FromHex(dollar + 1, std::strlen(dollar + 1), want.data(), kHashLen)) return false;
    if (!Derive(password, salt.data(), static_cast<u32>(rounds), got.data())) return false;
    return CRYPTO_memcmp(want.data(), got.data(), kHashLen) == 0;
}

void Copy(char *dst, size_t size, const std::string &src)
{
    const size_t n = std::min(src.size(), size - 1);
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

// nullptr when the file is text (lines without ":" are skipped by the
// reader, they are no damage); else why not.
const char *DamagedUserText(const std::string &text)
{
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t' && u != '\r' && u != '\n') || u > 0x7E) return "it holds bytes that are not text";
    }
    return nullptr;
}

u32 LoadLocked(UserState_st &st)
{
    const std::string path = Path_Resolve(USER_FILE);
    struct stat now {};
    if (::lstat(path.c_str(), &now) == 0 && S_ISREG(now.st_mode) && SameStamp(st.stamp, path, now)) return 0;
    st.stamp = FileStamp_st{};
    st.g_stUserArr.fill(User_st{});
    st.g_u32UserNum = 0;
    // Read as the other parameter files are: a regular file, capped, never
    // a FIFO or a device that could hold the web.
    std::string text;
    const u32 rc = Common_ReadRegularFile(path, USER_FILE_MAX, &text);
    if (rc != COMMON_READ_OK) {
        if (rc == COMMON_READ_TOO_LARGE) USER_LOG("User file above %u bytes!\n", USER_FILE_MAX);
        USER_LOG("Open user file error!\n");
        return USER_ERR_FILE;
    }
    // Text, or the file is damaged: then nobody logs in until it is mended,
    // and the log says which file.
    if (const char *why = DamagedUserText(text)) {
        log_printf("ERROR", "USER", "[%s:%d] User file %s refused: %s\n", __func__, __LINE__, USER_FILE, why);
        if (::lstat(path.c_str(), &now) == 0 && S_ISREG(now.st_mode)) {
            st.stamp = FileStamp_st{true, path, now.st_dev, now.st_ino, now.st_size, now.st_mtim, now.st_ctim};
        }
        return USER_ERR_FILE;
    }
    std::istringstream in(text);
    std::string line;
    while (st.g_u32UserNum < USER_MAX && std::getline(in, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // A name or field longer than a record holds cannot be checked: the
        // record stays, cut, so that the file keeps its lines.
        std::string field = line.substr(colon + 1);
        const size_t ws = field.find_first_of(" \t\r\n");
        if (ws != std::string::npos) field.resize(ws);
        User_st &u = st.g_stUserArr[st.g_u32UserNum];
        Copy(u.acName, sizeof u.acName, line.substr(0, colon));
        Copy(u.acPasswd, sizeof u.acPasswd, field);
        u.u8Used = 1;
        ++st.g_u32UserNum;
    }
    // A count, never the names: the log is exported.
    log_printf("INFO", "USER", "[%s:%d] %u users loaded\n", __func__, __LINE__, st.g_u32UserNum);
    if (::lstat(path.c_str(), &now) == 0 && S_ISREG(now.st_mode)) {
        st.stamp = FileStamp_st{true, path, now.st_dev, now.st_ino, now.st_size, now.st_mtim, now.st_ctim};
    }
    return 0;
}

u32 SaveLocked(UserState_st &st)
{
    // Whatever the save's outcome, the next load reads the file.
    st.stamp = FileStamp_st{};
    std::string body;
    for (u32 i = 0; i < st.g_u32UserNum; ++i) {
        User_st &u = st.g_stUserArr[i];
        if (u.u8Used == 0) continue;
        if (!user_IsHashedField(u.acPasswd)) {
            char hashed[USER_FIELD_LEN];
            if (!user_HashPassword(u.acPasswd, hashed, sizeof hashed)) {
                USER_LOG("Open user file error!\n");
                return USER_ERR_FILE;
            }
            std::memcpy(u.acPasswd, hashed, sizeof hashed);
        }
        body += u.acName;
        body += ':';
        body += u.acPasswd;
        body += '\n';
    }
    // Written beside and renamed, readable by the card's process only.
    const std::string path = Path_Resolve(USER_FILE);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (!Common_WriteFileAtomic(path, body, 0600)) {
        USER_LOG("Open user file error!\n");
        return USER_ERR_FILE;
    }
    return 0;
}

int FindLocked(const UserState_st &st, const char *name)
{
    if (name == nullptr) return -1;
    for (u32 i = 0; i < st.g_u32UserNum; ++i) {
        const User_st &u = st.g_stUserArr[i];
        if (u.u8Used != 0 && std::strcmp(u.acName, name) == 0) return static_cast<int>(i);
    }
    return -1;
}

u32 Reload(UserState_st &st)
{
    const u32 rc = LoadLocked(st);
    if (rc != 0) USER_LOG("Load user file error!\n");
    return rc;
}

u32 Save(UserState_st &st)
{
    const u32 rc = SaveLocked(st);
    if (rc != 0) USER_LOG("Save user file error!\n");
    return rc;
}

}  // namespace

bool user_IsHashedField(const char *field)
{
    return field != nullptr && std::strncmp(field, kHashTag, std::strlen(kHashTag)) == 0;
}

bool user_HashPassword(const char *password, char *field, u32 size)
{
    if (password == nullptr || field == nullptr || size == 0) return false;
    field[0] = '\0';
    std::array<u8, kSaltLen> salt{};
    std::array<u8, kHashLen> hash{};
    if (RAND_bytes(salt.data(), kSaltLen) != 1 || !Derive(password, salt.data(), kRounds, hash.data())) return false;
    char saltHex[2 * kSaltLen + 1], hashHex[2 * kHashLen + 1];
    ToHex(salt.data(), kSaltLen, saltHex);
    ToHex(hash.data(), kHashLen, hashHex);
    const int n = std::snprintf(field, size, "%s%u$%s$%s", kHashTag, kRounds, saltHex, hashHex);
    if (n < 0 || static_cast<u32>(n) >= size) {
        field[0] = '\0';
        return false;
    }
    return true;
}

u32 user_LoadUser()
{
    UserState_st &st = State();
    std::lock_guard lk(st.lock);
    return LoadLocked(st);
}

u32 user_SaveUser()
{
    UserState_st &st = State();
    std::lock_guard lk(st.lock);
    return SaveLocked(st);
}

int user_FindUser(const char *name)
{
    UserState_st &st = State();
    std::lock_guard lk(st.lock);
    return FindLocked(st, name);
}

u32 user_CheckUser(const char *name, const char *password)
{
    UserState_st &st = State();
    std::lock_guard lk(st.lock);
    if (const u32 rc = Reload(st); rc != 0) return rc;
    if (!LengthOk(name) || !LengthOk(password)) {
        USER_LOG("User Name or passwd len error!\n");
        return USER_ERR_LENGTH;
    }
    const int i = FindLocked(st, name);
    if (i < 0) {
        // As slow as a wrong password, so that timing tells no names.
        char scratch[USER_FIELD_LEN];
        user_HashPassword(password, scratch, sizeof scratch);
        USER_LOG("User not exist!\n");
        return USER_ERR_NOT_EXIST;
    }
    return FieldMatches(st.g_stUserArr[static_cast<u32>(i)].acPasswd, password) ? 0 : USER_ERR_PASSWORD;
}

u32 user_AddUser(const char *name, const char *password)
{
    UserState_st &st = State();
    std::lock_guard lk(st.lock);
    if (const u32 rc = Reload(st); rc != 0) return rc;
    if (!LengthOk(name) || !LengthOk(password)) {
        USER_LOG("User Name or passwd len error!\n");
        return USER_ERR_LENGTH;
    }
    if (st.g_u32UserNum >= USER_MAX) {
        USER_LOG("User is full!\n");
        return USER_ERR_FULL;
    }
    if (FindLocked(st, name) >= 0) {
        USER_LOG("User exist!\n");
        return USER_ERR_EXIST;
    }
    User_st &u = st.g_stUserArr[st.g_u32UserNum];
    std::snprintf(u.acName, sizeof u.acName, "%s", name);
    if (!user_HashPassword(password, u.acPasswd, sizeof u.acPasswd)) {
        u = User_st{};
        USER_LOG("Save user file error!\n");
        return USER_ERR_FILE;
    }
    u.u8Used = 1;
    ++st.g_u32UserNum;
    return Save(st);
}

u32 user_ModifyUser(const char *name, const char *password)
{
    UserState_st &st = State();
    std::lock_guard lk(st.lock);
    if (const u32 rc = Reload(st); rc != 0) return rc;
    if (!LengthOk(name) || !LengthOk(password)) {
        USER_LOG("User Name or passwd len error!\n");
        return USER_ERR_LENGTH;
    }
    const int i = FindLocked(st, name);
    if (i < 0) {
        USER_LOG("User not exist!\n");
        return USER_ERR_NOT_EXIST;
    }
    User_st &u = st.g_stUserArr[static_cast<u32>(i)];
    if (!user_HashPassword(password, u.acPasswd, sizeof u.acPasswd)) {
        USER_LOG("Save user file error!\n");
        return USER_ERR_FILE;
    }
    return Save(st);
}

u32 user_DelUser(const char *name)
{
    UserState_st &st = State();
    std::lock_guard lk(st.lock);
    if (const u32 rc = Reload(st); rc != 0) return rc;
    const int i = FindLocked(st, name);
    if (i < 0) {
        USER_LOG("User not exist!\n");
        return USER_ERR_NOT_EXIST;
    }
    st.g_stUserArr[static_cast<u32>(i)].u8Used = 0;
    return Save(st);
}

u32 user_ShowUser(User_st *out, u32 capacity, u32 *count)
{
    UserState_st &st = State();
    std::lock_guard lk(st.lock);
    if (const u32 rc = Reload(st); rc != 0) return rc;
    if (out == nullptr || count == nullptr) {
        USER_LOG("NULL Pointer!\n");
        return 4;
    }
    if (capacity < st.g_u32UserNum) {
        USER_LOG("Params error!\n");
        return 4;
    }
    for (u32 i = 0; i < st.g_u32UserNum; ++i) {
        out[i] = st.g_stUserArr[i];
        std::memset(out[i].acPasswd, 0, sizeof out[i].acPasswd);
    }
    *count = st.g_u32UserNum;
    return 0;
}

u32 web_CheckUser(const char *name, const char *password) { return user_CheckUser(name, password); }
u32 web_RegistUser(const char *name, const char *password) { return user_AddUser(name, password); }
u32 web_ModifyPasswd(const char *name, const char *password) { return user_ModifyUser(name, password); }
u32 web_DelUser(const char *name) { return user_DelUser(name); }
u32 web_ShowUser(User_st *out, u32 capacity, u32 *count) { return user_ShowUser(out, capacity, count); }
