// Parameter files: whole-file reads and atomic whole-file replacement.
#include "board/param.h"

#include "core/log.h"
#include "core/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes a descriptor and removes the temporary unless it was renamed.
struct TempFile {
    int fd = -1;
    std::string path;
    bool renamed = false;
    ~TempFile()
    {
        if (fd >= 0) {
            close(fd);
        }
        if (!path.empty() && !renamed) {
            unlink(path.c_str());
        }
    }
};

// Every byte or nothing: a short count means the medium refused the rest.
size_t WriteAll(int fd, const u8 *data, size_t len)
{
    size_t done = 0;
    while (done < len) {
        ssize_t n = write(fd, data + done, len - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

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

}  // namespace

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

u32 PARAM_WriteFile(const char *path, const void *data, u32 len)
{
    if (path == nullptr || data == nullptr) {
        log_printf("ERROR", "PARAM", "[%s:%d]:Input Error,pcFileName[%p],pu8Buf[%p]\r\n", __func__,
                   __LINE__, static_cast<const void *>(path), data);
        return PARAM_ERR_NULL;
    }
    const std::filesystem::path real(Path_Resolve(path));
    std::string folder = real.parent_path().string();
    if (folder.empty()) {
        folder = ".";
    }
    // The temporary lives beside the file so that the rename stays on one
    // file system and replaces the old file in one step.
    TempFile tmp;
    std::string pattern = folder + "/." + real.filename().string() + ".XXXXXX";
    tmp.fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (tmp.fd < 0) {
        log_printf("ERROR", "PARAM", "[%s:%d]:open pcFileName[%s] fail\r\n", __func__, __LINE__, path);
        return PARAM_ERR_OPEN_WRITE;
    }
    tmp.path = pattern;
    fchmod(tmp.fd, 0644);

    const size_t written = WriteAll(tmp.fd, static_cast<const u8 *>(data), len);
    if (written != len) {
        log_printf("ERROR", "PARAM", "[%s:%d]:write pcFileName[%s] short,u32Len[%u],ret[%d],errno[%d]\r\n",
                   __func__, __LINE__, path, len, static_cast<int>(written), errno);
        return PARAM_ERR_WRITE;
    }
    if (fsync(tmp.fd) != 0) {
        log_printf("ERROR", "PARAM", "[%s:%d]:fsync pcFileName[%s] fail,errno[%d]\r\n", __func__, __LINE__,
                   path, errno);
        return PARAM_ERR_SYNC;
    }
    int fd = tmp.fd;
    tmp.fd = -1;
    if (close(fd) != 0) {
        log_printf("ERROR", "PARAM", "[%s:%d]:close pcFileName[%s] fail,errno[%d]\r\n", __func__, __LINE__,
                   path, errno);
        return PARAM_ERR_SYNC;
    }
    if (std::rename(tmp.path.c_str(), real.c_str()) != 0) {
        log_printf("ERROR", "PARAM", "[%s:%d]:rename pcFileName[%s] fail,errno[%d]\r\n", __func__, __LINE__,
                   path, errno);
        return PARAM_ERR_SYNC;
    }
    tmp.renamed = true;
    if (!SyncFolder(folder)) {
        // The new file is in place but may not survive a power cut yet.
        log_printf("ERROR", "PARAM", "[%s:%d]:fsync folder of pcFileName[%s] fail,errno[%d]\r\n", __func__,
                   __LINE__, path, errno);
        return PARAM_ERR_SYNC;
    }
    log_printf("INFO", "PARAM", "[%s:%d]:fwrite %s:u32Len[%u],ret[%d]\r\n", __func__, __LINE__, path, len,
               static_cast<int>(written));
    return PARAM_OK;
}
