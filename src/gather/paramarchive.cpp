// Parameter archive and backup to the back board.
#include "gather/paramarchive.h"

#include "board/cardtype.h"
#include "board/param.h"
#include "board/resource.h"
#include "board/status.h"
#include "chassis/ipclient.h"
#include "core/cmd.h"
#include "core/err.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/tools.h"
#include "descramble/biss.h"
#include "descramble/ci.h"
#include "routing/tsip.h"
#include "scan/scan.h"
#include "tsmodel/store.h"
#include "tsmodel/tsconfig.h"
#include "tuner/tuner.h"

#include <archive.h>
#include <archive_entry.h>
#include <cjson/cJSON.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr u32 TS_HEAD_FIXED = 260;
constexpr u32 SCAN_TIME_MIN = 1000;
constexpr u32 SCAN_TIME_MAX = 5000;
constexpr u32 BACKUP_QUIET_SECONDS = 300;
constexpr u32 CMD_BACKUP_DONE = 3844;
constexpr u32 ARCHIVE_ERR_REFUSED = 4;
constexpr int FTP_TIMEOUT_MS = 60000;

constexpr const char *TS_FILE = "/ombrix_data/ts.config";
constexpr const char *BISS_FILE = "/ombrix_data/qx_biss.config";
constexpr const char *CI_FILE = "/ombrix_data/ci.config";
constexpr const char *TSIP_FILE = "/ombrix_data/tuner_s2_tsip.config";

struct ExportState_st {
    std::vector<u8> data;  // the three files back to back, until packed
};

ExportState_st &Export()
{
    static ExportState_st s;
    return s;
}

void PutLe32(u8 *p, u32 v)
{
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
    p[2] = static_cast<u8>(v >> 16);
    p[3] = static_cast<u8>(v >> 24);
}

u32 GetLe32(const u8 *p)
{
    return u32{p[0]} | (u32{p[1]} << 8) | (u32{p[2]} << 16) | (u32{p[3]} << 24);
}

u32 GetBe32(const u8 *p)
{
    return (u32{p[0]} << 24) | (u32{p[1]} << 16) | (u32{p[2]} << 8) | u32{p[3]};
}

bool HasCIConfig(u32 type)
{
    switch (type) {
    case 0: case 1: case 2: case 6: case 7: case 8: case 9: case 12:
        return true;
    default:
        return false;
    }
}

bool HasTsipFile(u32 type)
{
    return type == TUNER_TYPE_DVBS2 || type == TUNER_TYPE_DVBS2FTA || type == TUNER_TYPE_ABS;
}

// The file-status result of a fixed path: 0 with its size, 6 missing, 7 other.
u32 FileSize(const char *path, u32 *size)
{
    std::error_code ec;
    const std::string real = Path_Resolve(path);
    if (!fs::exists(real, ec)) {
        return PARAM_ERR_MISSING;
    }
    const auto n = fs::file_size(real, ec);
    if (ec || n > 0xFFFFFFFFull) {
        return PARAM_ERR_OPEN_READ;
    }
    *size = static_cast<u32>(n);
    return 0;
}

la_ssize_t AppendToVector(struct archive *, void *client, const void *buffer, size_t length)
{
    auto *out = static_cast<std::vector<u8> *>(client);
    const auto *b = static_cast<const u8 *>(buffer);
    out->insert(out->end(), b, b + length);
    return static_cast<la_ssize_t>(length);
}

struct ArchiveReader {
    struct archive *a = archive_read_new();
    ~ArchiveReader() { archive_read_free(a); }
};

struct ArchiveWriter {
    struct archive *a = archive_write_new();
    ~ArchiveWriter() { archive_write_free(a); }
};

struct Member {
    std::string name;
    std::vector<u8> data;
};

// A member's name with one leading "./" taken off; why it is refused, or null.
const char *RefusedName(std::string_view name)
{
    if (name.empty()) {
        return "empty name";
    }
    if (name.front() == '/') {
        return "absolute path";
    }
    std::string_view rest = name;
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        if (rest.substr(0, slash) == "..") {
            return "\"..\"";
        }
        if (slash == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(slash + 1);
    }
    return nullptr;
}

u32 PackAndCheck(const char *member, const u8 *data, u32 length)
{
    const u8 slot = Status_GetSlotID();
    const std::string archive = PARAM_ArchivePath(slot);
    if (PARAM_PackArchive(archive.c_str(), member, data, length) != 0) {
        LOG_AT("ERROR", "SYS", "[PARAM_CompressBackUpPara] open file error\n");
        return 1;
    }
    std::error_code ec;
    if (!fs::exists(Path_Resolve(archive), ec)) {
        LOG_AT("ERROR", "SYS", "[PARAM_CompressBackUpPara] tar error\n");
        return 1;
    }
    return 0;
}

}  // namespace

void ParamFileHeader_Encode(const ParamFileHeader_st &h, u8 *b)
{
    std::memset(b, 0, PARAM_HEADER_LEN);
    PutLe32(b + 0, h.u32Magic);
    b[4] = h.u8BoardType;
    PutLe32(b + 8, h.u32DataLen);
    PutLe32(b + 12, h.u32OidJsonLen);
    PutLe32(b + 16, h.u32CIParamLen);
    PutLe32(b + 20, h.u32OidDataLen);
    PutLe32(b + 120, h.u32CRC);
    PutLe32(b + 124, h.u32EndMagic);
}

void ParamFileHeader_Decode(const u8 *b, ParamFileHeader_st *h)
{
    std::memset(h, 0, sizeof(*h));
    h->u32Magic = GetLe32(b + 0);
    h->u8BoardType = b[4];
    h->u32DataLen = GetLe32(b + 8);
    h->u32OidJsonLen = GetLe32(b + 12);
    h->u32CIParamLen = GetLe32(b + 16);
    h->u32OidDataLen = GetLe32(b + 20);
    h->u32CRC = GetLe32(b + 120);
    h->u32EndMagic = GetLe32(b + 124);
}

std::string PARAM_ArchiveName(u8 slot)
{
    return std::to_string(slot) + "conf.tar";
}

std::string PARAM_ArchivePath(u8 slot)
{
    return std::string(PARAM_ARCHIVE_DIR) + PARAM_ArchiveName(slot);
}

const char *PARAM_TunerFileOfType(u32 type, u32 *size)
{
    struct Row {
        const char *path;
        u32 size;
    };
    static constexpr std::array<Row, 13> rows = {{
        {"/ombrix_data/tuner_c.config", PARAM_SIZE_TUNER_C},
        {"/ombrix_data/tuner_s2.config", PARAM_SIZE_TUNER_S2},
        {"/ombrix_data/tuner_dtmb.config", PARAM_SIZE_TUNER_DTMB},
        {"/ombrix_data/tuner_s2.config", PARAM_SIZE_TUNER_S2},
        {"/ombrix_data/tuner_tx.config", PARAM_SIZE_TUNER_TX},
        {"/ombrix_data/tuner_atsc.config", PARAM_SIZE_TUNER_ATSC},
        {"/ombrix_data/tuner_annexb.config", PARAM_SIZE_TUNER_ANNEXB},
        {"/ombrix_data/tuner_isdbt.config", PARAM_SIZE_TUNER_ISDBT},
        {nullptr, 0}, {nullptr, 0}, {nullptr, 0}, {nullptr, 0},
        {"/ombrix_data/tuner_abs.config", PARAM_SIZE_TUNER_ABS},
    }};
    const Row row = type < rows.size() ? rows[type] : Row{nullptr, 0};
    if (size != nullptr) {
        *size = row.size;
    }
    return row.path;
}

u32 PARAM_InitConfigPara(ParamFileHeader_st *header)
{
    if (header == nullptr) {
        return PARAM_ERR_NULL;
    }
    std::memset(header, 0, sizeof(*header));
    header->u32Magic = PARAM_HEADER_MAGIC;
    const Resource_st *self = Resource_getSelfHandle();
    header->u8BoardType = self != nullptr ? self->u8BoardType : 0;
    log_printf("INFO", "SYS", "[%s:%d] Export config file's BoardType is 0x%x\n\n", __func__, __LINE__,
               static_cast<u32>(header->u8BoardType));
    struct Piece {
        const char *path;
        const char *message;
        u32 *length;
    };
    const std::array<Piece, 3> pieces = {{
        {PARAM_OID_JSON_FILE, "[%s:%d] Get OMBRIX_OID_JSON_FILE len error:%x!\n\n", &header->u32OidJsonLen},
        {PARAM_CI_JSON_FILE, "[%s:%d] Get CI_CA_PARAM_JSON len error:%x!\n\n", &header->u32CIParamLen},
        {PARAM_OID_DATA_FILE, "[%s:%d] Get OMBRIX_OID_FILE len error:%x!\n\n", &header->u32OidDataLen},
    }};
    u64 total = 0;
    for (const Piece &p : pieces) {
        const u32 r = FileSize(p.path, p.length);
        if (r != 0) {
            log_printf("ERROR", "SYS", p.message, __func__, __LINE__, r);
            return r;
        }
        total += *p.length;
    }
    if (total + PARAM_HEADER_LEN > PARAM_ARCHIVE_MEMBER_MAX) {
        LOG_AT("ERROR", "SYS", "malloc memory error\n\n");
        return ERR_NO_MEMORY;
    }
    header->u32DataLen = static_cast<u32>(total);
    std::vector<u8> &data = Export().data;
    data.clear();
    try {
        data.assign(total, 0);
    } catch (const std::bad_alloc &) {
        LOG_AT("ERROR", "SYS", "malloc memory error\n\n");
        return ERR_NO_MEMORY;
    }
    u32 at = 0;
    for (const Piece &p : pieces) {
        if (*p.length > 0) {
            PARAM_ReadFile(p.path, data.data() + at, *p.length);
        }
        at += *p.length;
    }
    header->u32CRC = Common_CRCCalculate(data.data(), header->u32DataLen, PARAM_EXPORT_CRC_INIT);
    header->u32EndMagic = PARAM_HEADER_END_MAGIC;
    return 0;
}

u32 PARAM_CompressConfigFile(const ParamFileHeader_st *header)
{
    std::vector<u8> &data = Export().data;
    if (header == nullptr || header->u32DataLen != data.size()) {
        LOG_AT("ERROR", "SYS", "[PARAM_CompressBackUpPara] open file error\n");
        data = {};
        return 1;
    }
    std::vector<u8> file(PARAM_HEADER_LEN + data.size());
    ParamFileHeader_Encode(*header, file.data());
    if (!data.empty()) {
        std::memcpy(file.data() + PARAM_HEADER_LEN, data.data(), data.size());
    }
    data = {};
    return PackAndCheck(PARAM_EXPORT_MEMBER, file.data(), static_cast<u32>(file.size()));
}

u32 PARAM_ParseTSIndex(const u8 *head)
{
    if (head == nullptr) {
        return 0;
    }
    static constexpr std::array<u32, 10> sizes = {708, 448, 1044, 920, 492, 372, 1184, 1184, 1168, 1168};
    u64 len = TS_HEAD_FIXED;
    for (u32 i = 0; i < sizes.size(); ++i) {
        len += static_cast<u64>(GetLe32(head + 4 + 4 * i)) * sizes[i];
    }
    return len > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(len);
}

u32 PARAM_GetTSDataLen(u32 *out)
{
    std::array<u8, PARAM_TS_HEAD_LEN> head{};
    const TSParam_st *p = TSP_GetTSParamHandle();
    if (p != nullptr) {
        const std::array<u32, 10> counts = {
            p->u32InputTSNumber.load(),      p->u32OutputTSNumber.load(),      p->u32InputProgramNumber.load(),
            p->u32OutputProgramNumber.load(), p->u32InputPIDNumber.load(),      p->u32OutputPIDNumber.load(),
            p->u32InputTableNumber.load(),   p->u32OutputTableNumber.load(),   p->u32InputDescriptorNumber.load(),
            p->u32OutputDescriptorNumber.load()};
        for (u32 i = 0; i < counts.size(); ++i) {
            PutLe32(head.data() + 4 + 4 * i, counts[i]);
        }
    }
    const u32 len = PARAM_ParseTSIndex(head.data());
    if (out != nullptr) {
        *out = len;
    }
    return len;
}

u32 PARAM_BackUpPara(u8 *image)
{
    if (image == nullptr) {
        return PARAM_ERR_NULL;
    }
    const u32 type = Tuner_GetTunerType();
    u32 tsLen = 0;
    PARAM_GetTSDataLen(&tsLen);
    if (tsLen <= PARAM_BACKUP_TS_MAX) {
        PARAM_ReadFile(TS_FILE, image + PARAM_BACKUP_TS_OFFSET, tsLen);
    } else {
        LOG_AT("ERROR", "SYS", "ts.config of %u bytes does not fit the image\n", tsLen);
    }
    u32 tunerSize = 0;
    const char *tuner = PARAM_TunerFileOfType(type, &tunerSize);
    // A tuner file larger than its region has no whole place in the image:
    // it is left out rather than cut.
    if (tuner != nullptr && tunerSize <= PARAM_BACKUP_TUNER_MAX) {
        PARAM_ReadFile(tuner, image + PARAM_BACKUP_TUNER_OFFSET, tunerSize);
    }
    if (HasTsipFile(type)) {
        PARAM_ReadFile(TSIP_FILE, image + PARAM_BACKUP_TSIP_OFFSET, PARAM_SIZE_TSIP);
    }
    image[PARAM_BACKUP_BISS_FLAG_OFFSET] = 1;
    PARAM_ReadFile(BISS_FILE, image + PARAM_BACKUP_BISS_OFFSET, PARAM_SIZE_BISS);
    PutLe32(image + PARAM_BACKUP_SCANTIME_OFFSET, TSP_GetScanTime());
    if (HasCIConfig(type)) {
        PARAM_ReadFile(CI_FILE, image + PARAM_BACKUP_CI_OFFSET, PARAM_BACKUP_CI_LEN);
    }
    return 0;
}

u32 PARAM_CompressBackUpPara(const u8 *image)
{
    if (image == nullptr) {
        LOG_AT("ERROR", "SYS", "[PARAM_CompressBackUpPara] open file error\n");
        return 1;
    }
    return PackAndCheck(PARAM_IMAGE_MEMBER, image, PARAM_BACKUP_LEN);
}

u32 PARAM_WriteParaFile(const u8 *image)
{
    if (image == nullptr) {
        LOG_AT("ERROR", "PARAM", "para error\r\n\n");
        return PARAM_ERR_NULL;
    }
    // Everything is checked before the first file is written.
    const u32 tsLen = PARAM_ParseTSIndex(image);
    if (tsLen > PARAM_BACKUP_TS_MAX) {
        LOG_AT("ERROR", "PARAM", "ts.config length %u runs past its region of %u bytes\n", tsLen,
               PARAM_BACKUP_TS_MAX);
        return PARAM_ERR_NULL;
    }
    const u32 computed = Common_CRCCalculate(image, tsLen - 4, 0);
    const u32 stored = GetBe32(image + tsLen - 4);
    if (computed != stored) {
        LOG_AT("ERROR", "PARAM", "ts.config CRC fail [0x%x] vs [0x%x]\n", computed, stored);
        return PARAM_ERR_NULL;
    }
    // What the next start-up would refuse (and replace by defaults) is
    // refused here, before anything is written.
    if (TSP_CheckTSConfigImage(image + PARAM_BACKUP_TS_OFFSET, tsLen) != 0) {
        LOG_AT("ERROR", "PARAM", "ts.config of the image refused\n");
        return PARAM_ERR_NULL;
    }
    const u32 type = Tuner_GetTunerType();
    u32 result = 0;
    auto write = [&result](const char *path, const u8 *data, u32 len) {
        const u32 r = PARAM_WriteFile(path, data, len);
        if (r != 0) {
            LOG_AT("ERROR", "PARAM", "write %s error: %u\n", path, r);
            result = r;
        }
    };
    write(TS_FILE, image + PARAM_BACKUP_TS_OFFSET, tsLen);
    u32 tunerSize = 0;
    const char *tuner = PARAM_TunerFileOfType(type, &tunerSize);
    if (tuner != nullptr && tunerSize <= PARAM_BACKUP_TUNER_MAX) {
        write(tuner, image + PARAM_BACKUP_TUNER_OFFSET, tunerSize);
    }
    if (HasTsipFile(type)) {
        write(TSIP_FILE, image + PARAM_BACKUP_TSIP_OFFSET, PARAM_SIZE_TSIP);
    }
    std::printf("***write parameter file\r");
    if (image[PARAM_BACKUP_BISS_FLAG_OFFSET] == 1) {
        std::printf("***write parameter file biss\r");
        const u32 r = PARAM_WriteFileMode(BISS_FILE, image + PARAM_BACKUP_BISS_OFFSET, PARAM_SIZE_BISS, 0600);
        if (r != 0) {
            LOG_AT("ERROR", "PARAM", "write %s error: %u\n", BISS_FILE, r);
            result = r;
        }
    }
    std::fflush(stdout);
    u32 scanTime = GetLe32(image + PARAM_BACKUP_SCANTIME_OFFSET);
    if (scanTime < SCAN_TIME_MIN || scanTime > SCAN_TIME_MAX) {
        scanTime = SCAN_TIME_MIN;
    }
    TSP_SetScanTime(scanTime);
    if (HasCIConfig(type)) {
        write(CI_FILE, image + PARAM_BACKUP_CI_OFFSET, PARAM_BACKUP_CI_LEN);
    }
    return result;
}

u32 PARAM_PackArchive(const char *archivePath, const char *member, const u8 *data, u32 length)
{
    if (archivePath == nullptr || member == nullptr || (data == nullptr && length > 0)) {
        return PARAM_ERR_NULL;
    }
    std::vector<u8> out;
    {
        ArchiveWriter w;
        if (w.a == nullptr || archive_write_set_format_ustar(w.a) != ARCHIVE_OK ||
            archive_write_add_filter_gzip(w.a) != ARCHIVE_OK ||
            archive_write_open(w.a, &out, nullptr, AppendToVector, nullptr) != ARCHIVE_OK) {
            LOG_AT("ERROR", "SYS", "archive %s cannot be started\n", archivePath);
            return 1;
        }
        struct archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, member);
        archive_entry_set_size(e, length);
        archive_entry_set_filetype(e, AE_IFREG);
        // The export carries oid.json with the BISS keys.
        archive_entry_set_perm(e, 0600);
        archive_entry_set_mtime(e, std::time(nullptr), 0);
        bool ok = archive_write_header(w.a, e) == ARCHIVE_OK;
        archive_entry_free(e);
        if (ok && length > 0) {
            ok = archive_write_data(w.a, data, length) == static_cast<la_ssize_t>(length);
        }
        ok = archive_write_close(w.a) == ARCHIVE_OK && ok;
        if (!ok) {
            LOG_AT("ERROR", "SYS", "archive %s cannot be written\n", archivePath);
            return 1;
        }
    }
    return PARAM_WriteFileMode(archivePath, out.data(), static_cast<u32>(out.size()), 0600) == 0 ? 0 : 1;
}

u32 PARAM_UnpackArchive(const char *archivePath, const char *folder, u32 *found)
{
    if (found != nullptr) {
        *found = 0;
    }
    if (archivePath == nullptr || folder == nullptr) {
        return PARAM_ERR_NULL;
    }
    ArchiveReader r;
    archive_read_support_filter_gzip(r.a);
    archive_read_support_format_tar(r.a);
    const std::string real = Path_Resolve(archivePath);
    if (archive_read_open_filename(r.a, real.c_str(), 16384) != ARCHIVE_OK) {
        LOG_AT("ERROR", "SYS", "archive %s cannot be read\n", archivePath);
        return 1;
    }
    // Every member is read and checked before anything is written.
    std::vector<Member> members;
    u32 bits = 0;
    struct archive_entry *e = nullptr;
    int rc = ARCHIVE_OK;
    while ((rc = archive_read_next_header(r.a, &e)) == ARCHIVE_OK) {
        const char *raw = archive_entry_pathname(e);
        std::string_view name = raw != nullptr ? raw : "";
        const char *why = RefusedName(name);
        if (why == nullptr && (archive_entry_hardlink(e) != nullptr || archive_entry_symlink(e) != nullptr ||
                               archive_entry_filetype(e) == AE_IFLNK)) {
            why = "link";
        }
        if (why == nullptr && archive_entry_filetype(e) != AE_IFREG) {
            why = "not a regular file";
        }
        if (why == nullptr && name.starts_with("./")) {
            name.remove_prefix(2);
        }
        u32 bit = 0;
        if (why == nullptr) {
            bit = name == PARAM_IMAGE_MEMBER ? 1u : name == PARAM_EXPORT_MEMBER ? 2u : 0u;
            if (bit == 0) {
                why = "unexpected member";
            } else if ((bits & bit) != 0) {
                why = "repeated member";
            }
        }
        const la_int64_t size = archive_entry_size(e);
        if (why == nullptr && (!archive_entry_size_is_set(e) || size < 0 || size > PARAM_ARCHIVE_MEMBER_MAX)) {
            why = "size";
        }
        if (why != nullptr) {
            LOG_AT("ERROR", "SYS", "archive %s refused: member \"%s\": %s\n", archivePath, raw != nullptr ? raw : "",
                   why);
            return ARCHIVE_ERR_REFUSED;
        }
        Member m{std::string(name), std::vector<u8>(static_cast<size_t>(size))};
        la_ssize_t got = size > 0 ? archive_read_data(r.a, m.data.data(), m.data.size()) : 0;
        if (got != size) {
            LOG_AT("ERROR", "SYS", "archive %s: member %s is short\n", archivePath, m.name.c_str());
            return 1;
        }
        bits |= bit;
        members.push_back(std::move(m));
    }
    if (rc != ARCHIVE_EOF) {
        LOG_AT("ERROR", "SYS", "archive %s cannot be read: %s\n", archivePath, archive_error_string(r.a));
        return 1;
    }
    std::string base(folder);
    if (!base.ends_with('/')) {
        base += '/';
    }
    // A member of an earlier archive that this one does not hold must not be
    // taken for part of it.
    for (const char *name : {PARAM_IMAGE_MEMBER, PARAM_EXPORT_MEMBER}) {
        std::error_code ec;
        fs::remove(Path_Resolve(base + name), ec);
    }
    for (const Member &m : members) {
        const std::string path = base + m.name;
        if (PARAM_WriteFileMode(path.c_str(), m.data.data(), static_cast<u32>(m.data.size()), 0600) != 0) {
            LOG_AT("ERROR", "SYS", "archive member %s cannot be written\n", path.c_str());
            return 1;
        }
    }
    if (found != nullptr) {
        *found = bits;
    }
    return 0;
}

void BackupParamToBB_Once(u8 slot)
{
    if (GetParamChangeFlag() != 1) {
        return;
    }
    log_printf("INFO", "SYS", "[%s:%d] Start to backup the param\n", __func__, __LINE__);
    ClearParamChangeFlag();
    const u32 backboard = Resource_getBoardIPAddress(RESOURCE_BACKBOARD_SLOT);
    std::vector<u8> image(PARAM_BACKUP_LEN, 0);
    PARAM_BackUpPara(image.data());
    if (PARAM_CompressBackUpPara(image.data()) != 0) {
        return;
    }
    const std::string from = Path_Resolve(PARAM_ArchivePath(slot));
    const std::string tempName = std::to_string(slot) + "tempconf.tar";
    const std::string to = Path_Resolve(std::string(PARAM_ARCHIVE_DIR) + tempName);
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) {
        LOG_AT("ERROR", "SYS", "mv %s %s failed\n", from.c_str(), to.c_str());
        return;
    }
    std::array<char, COMMON_ADDR_TEXT_LEN> dotted{};
    Common_AddrU32toString(dotted.data(), dotted.size(), backboard);
    const int result = Cmd_Run({"ftpput", dotted.data(), tempName, to}, FTP_TIMEOUT_MS);
    // Sent or not, the copy is not kept: the next backup packs a new one.
    fs::remove(to, ec);
    // The back board is told of a backup only when it has arrived.
    if (result != 0) {
        LOG_AT("ERROR", "SYS", "ftpput %s error: %d\n", tempName.c_str(), result);
        return;
    }
    IPComm_SendCmd2Slot(RESOURCE_BACKBOARD_SLOT, CMD_BACKUP_DONE);
}

void BackupParamToBB_Cycle(u8 slot)
{
    DelayTimeFunc(BACKUP_QUIET_SECONDS);
    BackupParamToBB_Once(slot);
}

void *BackupParamToBBTask(void *)
{
    const u8 slot = Status_GetSlotID();
    for (;;) {
        BackupParamToBB_Cycle(slot);
    }
    return nullptr;
}

void PARAM_Default()
{
    log_printf("INFO", "PARAM", "***************** PARAM_Default ****************\r\n");
    u32 *scanTime = TSP_GetScanTimeHandle();
    if (scanTime != nullptr) {
        *scanTime = SCAN_TIME_MIN;
    }
    TSP_SetAutoScanFlag(0);
    TSP_DefaultScanStandard();
    const u32 code = TSP_Factory();
    if (code != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]TSP_Factory Error:enErrCode[%08X]\r\n", __func__, __LINE__, code);
    }
    QXCI_CAMMaxBitrateDefault();
    Tuner_Default();
    QXCI_parameterInit();
    Biss_param_default();
    TSIP_ParamInit();
    TSIP_StoreParam();
    LogCtrlParams_st *log = Log_GetLogCtrlParams();
    if (log != nullptr && log->log_InitCtrlTable != nullptr) {
        log->log_InitCtrlTable();
    }
    if (log != nullptr && log->log_SaveSetting != nullptr) {
        log->log_SaveSetting();
    }
    log_printf("INFO", "PARAM", "*************************************************\r\n");
}
