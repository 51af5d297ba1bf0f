// Parameter snapshot store: the TS model store as tagged value arrays in an
// AVL tree, written to and rebuilt from "/ombrix_data/oiddata.conf".
#include "snapshot/oiddata.h"

#include "board/param.h"
#include "core/log.h"
#include "core/platform.h"
#include "snapshot/avltree.h"
#include "snapshot/oidtable.h"
#include "tsmodel/store.h"
#include "tsmodel/tsconfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr u16 OID_OLD_VERSION_MAX = 6;       // older files lack the table flags
constexpr u16 MODIFY_CAMINDEX_VERSION = 1;   // files below it lack input PID CAM indexes
constexpr u32 OID_FILE_MODE = 0600;
constexpr u32 OID_VERSION_LEN = 2;
constexpr u32 OID_RECORD_HEAD_LEN = 8;
constexpr u32 OID_COUNT_MAX = 0xFFFF;        // a count beyond it could not be indexed
constexpr u32 OID_OLD_FLAG_TS_MAX = 16;
constexpr u32 OID_READ_TRIES_MAX = 65534;
constexpr u16 OID_MAX = 430;

// Output TS flags that files of version 6 and older did not carry.
constexpr std::array<u16, 8> kOldVersionFlagOids = {407, 408, 409, 410, 413, 416, 417, 418};
static_assert(OID_FindTag(407)->u16Offset == offsetof(OutputTS_st, u8PATGenerate));
static_assert(OID_FindTag(408)->u16Offset == offsetof(OutputTS_st, u8PMTGenerate));
static_assert(OID_FindTag(409)->u16Offset == offsetof(OutputTS_st, u8CATGenerate));
static_assert(OID_FindTag(410)->u16Offset == offsetof(OutputTS_st, u8SDTGenerate));
static_assert(OID_FindTag(413)->u16Offset == offsetof(OutputTS_st, u8TDTGenerate));
static_assert(OID_FindTag(416)->u16Offset == offsetof(OutputTS_st, u8MGTGenerate));
static_assert(OID_FindTag(417)->u16Offset == offsetof(OutputTS_st, u8VCTGenerate));
static_assert(OID_FindTag(418)->u16Offset == offsetof(OutputTS_st, u8STTGenerate));
static_assert(OID_FindTag(318)->u16Offset == offsetof(InputPID_st, u8CAMIndex));
static_assert(OID_FindTag(430)->u16Offset == offsetof(OutputTS_st, u16EMMSelectIndex));

std::atomic<u16> &VersionWord()
{
    static std::atomic<u16> s_u16OidVersion{OID_VERSION_APP};
    return s_u16OidVersion;
}

// The tag tree of one save or one recovery. Each call has its own, so a save
// on the web thread and one on the chassis-link thread never share it.
struct OidTree_st {
    AvlTreeNode_st *g_OidTreeRoot = nullptr;
    OidTree_st() = default;
    OidTree_st(const OidTree_st &) = delete;
    OidTree_st &operator=(const OidTree_st &) = delete;
    ~OidTree_st() { destroy_avltree(g_OidTreeRoot); }
};

// The file image of one recovery and its read position. A read that does not
// fit never moves the position.
struct LoadState_st {
    const u8 *pu8Image = nullptr;
    u32 u32Size = 0;
    u32 u32Pos = 0;
    u16 u16Version = 0;
    bool bOldVersion = false;

    u32 Left() const { return u32Size - u32Pos; }
    const u8 *Take(u32 n)
    {
        if (n > Left()) return nullptr;
        const u8 *at = pu8Image + u32Pos;
        u32Pos += n;
        return at;
    }
};

u16 GetLe16(const u8 *p) { return static_cast<u16>(p[0] | p[1] << 8); }
u32 GetLe32(const u8 *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }
void PutLe16(u8 *p, u16 v)
{
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}
void PutLe32(u8 *p, u32 v)
{
    PutLe16(p, static_cast<u16>(v));
    PutLe16(p + 2, static_cast<u16>(v >> 16));
}

// Calls f(array, count) for the record array of a field tag.
template <typename Store, typename F>
void WithArray(Store &s, OidArray_en a, F &&f)
{
    switch (a) {
    case OID_OUT_TS: f(s.pOutputTS, s.u32OutputTSNumber); break;
    case OID_OUT_PROG: f(s.pOutputProgram, s.u32OutputProgramNumber); break;
    case OID_OUT_PID: f(s.pOutputPID, s.u32OutputPIDNumber); break;
    case OID_OUT_TABLE: f(s.pOutputTable, s.u32OutputTableNumber); break;
    case OID_OUT_DESC: f(s.pOutputDescriptor, s.u32OutputDescriptorNumber); break;
    case OID_IN_TS: f(s.pInputTS, s.u32InputTSNumber); break;
    case OID_IN_PROG: f(s.pInputProgram, s.u32InputProgramNumber); break;
    case OID_IN_PID: f(s.pInputPID, s.u32InputPIDNumber); break;
    case OID_IN_TABLE: f(s.pInputTable, s.u32InputTableNumber); break;
    case OID_IN_DESC: f(s.pInputDescriptor, s.u32InputDescriptorNumber); break;
    case OID_OUT_COUNT:
    case OID_IN_COUNT:
    case OID_ARRAY_NUM: break;
    }
}

// The store's count word of a count tag.
const std::atomic<u32> &CountWord(const TSParam_st &s, const OidTag_st &t)
{
    const u32 k = t.u16Offset / sizeof(u32);
    const std::array<const std::atomic<u32> *, 5> out = {&s.u32OutputTSNumber, &s.u32OutputProgramNumber,
                                                         &s.u32OutputPIDNumber, &s.u32OutputTableNumber,
                                                         &s.u32OutputDescriptorNumber};
    const std::array<const std::atomic<u32> *, 5> in = {&s.u32InputTSNumber, &s.u32InputProgramNumber,
                                                        &s.u32InputPIDNumber, &s.u32InputTableNumber,
                                                        &s.u32InputDescriptorNumber};
    return t.enArray == OID_OUT_COUNT ? *out[k] : *in[k];
}

// The slot of a count tag in TSInfoInitNum_st order (input counts first).
u32 CountSlot(const OidTag_st &t)
{
    const u32 k = t.u16Offset / sizeof(u32);
    return t.enArray == OID_IN_COUNT ? k : 5 + k;
}

u32 OID_CreateAvlTree(OidTree_st &tree)
{
    for (const OidTag_st &t : g_arstOidTable) {
        tree.g_OidTreeRoot = avltree_insert(tree.g_OidTreeRoot, t.u16Oid);
        if (tree.g_OidTreeRoot == nullptr) {
            log_printf("ERROR", "ALL", "[%s:%d]create avl tree faile\r\n", __func__, __LINE__);
            return 1;
        }
        // A tag without its node would be saved or restored as zeros.
        if (avltree_search(tree.g_OidTreeRoot, t.u16Oid) == nullptr) {
            log_printf("ERROR", "SYS", "[%s:%d]create avl tree faile,oid[%u]\r\n", __func__, __LINE__,
                       static_cast<u32>(t.u16Oid));
            return 1;
        }
    }
    return 0;
}

// Element i of n, len bytes from src, into the node; false when its array
// cannot be had.
bool SetNodeValue(AvlTreeNode_st *node, u32 n, u32 i, u32 len, const void *src)
{
    if (node == nullptr || n == 0 || len == 0 || i >= n) return true;
    if (node->pu8Data == nullptr) {
        node->pu8Data = static_cast<u8 *>(std::calloc(n, len));
        if (node->pu8Data == nullptr) {
            log_printf("ERROR", "ALL", "[%s:%d]malloc error\r\n", "OID_SetValueInAvlTree", __LINE__);
            return false;
        }
        node->u16Count = static_cast<u16>(n);
        node->u16Length = static_cast<u16>(len);
    }
    if (i >= node->u16Count || len != node->u16Length) return true;
    std::memcpy(node->pu8Data + u64{i} * len, src, len);
    return true;
}

bool OID_SetValueInAvlTree(OidTree_st &tree, u32 oid, u32 n, u32 i, u32 len, const void *src)
{
    return SetNodeValue(avltree_search(tree.g_OidTreeRoot, static_cast<s32>(oid)), n, i, len, src);
}

// Every tag from the store; the caller holds the TS model lock. False when a
// tag's values could not be kept: such a snapshot would restore zeros.
bool OID_SetAllValueInAvlTree(OidTree_st &tree, const TSParam_st &s)
{
    for (const OidTag_st &t : g_arstOidTable) {
        if (OID_IsCountArray(t.enArray)) {
            u8 word[4];
            PutLe32(word, CountWord(s, t).load(std::memory_order_acquire));
            if (!OID_SetValueInAvlTree(tree, t.u16Oid, 1, 0, sizeof(word), word)) return false;
            continue;
        }
        AvlTreeNode_st *node = avltree_search(tree.g_OidTreeRoot, t.u16Oid);
        bool ok = true;
        WithArray(s, t.enArray, [&](const auto &array, const std::atomic<u32> &count) {
            const u32 n = std::min(count.load(std::memory_order_acquire), array.Capacity());
            for (u32 i = 0; i < n && ok; ++i)
                ok = SetNodeValue(node, n, i, t.u16Width, reinterpret_cast<const u8 *>(&array[i]) + t.u16Offset);
        });
        if (!ok) return false;
    }
    return true;
}

u64 ImageSize(const AvlTreeNode_st *n)
{
    if (n == nullptr) return 0;
    return OID_RECORD_HEAD_LEN + u64{n->u16Count} * n->u16Length + ImageSize(n->pstLeft) + ImageSize(n->pstRight);
}

// One record per node, in preorder.
void OID_WriteAvlNode(const AvlTreeNode_st *n, u8 *&at)
{
    if (n == nullptr) return;
    const u32 bytes = n->pu8Data != nullptr ? u32{n->u16Count} * n->u16Length : 0;
    PutLe32(at, static_cast<u32>(n->s32Key));
    PutLe16(at + 4, bytes != 0 ? n->u16Count : 0);
    PutLe16(at + 6, bytes != 0 ? n->u16Length : 0);
    at += OID_RECORD_HEAD_LEN;
    if (bytes != 0) std::memcpy(at, n->pu8Data, bytes);
    at += bytes;
    OID_WriteAvlNode(n->pstLeft, at);
    OID_WriteAvlNode(n->pstRight, at);
}

u32 OID_SaveAvlTreeToFlash(const OidTree_st &tree)
{
    const u64 size = OID_VERSION_LEN + ImageSize(tree.g_OidTreeRoot);
    std::vector<u8> image;
    if (size <= UINT32_MAX) {
        try {
            image.resize(size);
        } catch (const std::bad_alloc &) {
            image.clear();
        }
    }
    if (image.empty()) {
        log_printf("ERROR", "ALL", "[%s:%d]malloc error\r\n", __func__, __LINE__);
        return 1;
    }
    PutLe16(image.data(), VersionWord().load());
    u8 *at = image.data() + OID_VERSION_LEN;
    OID_WriteAvlNode(tree.g_OidTreeRoot, at);
    // A temporary, synced and renamed over the old file: a cut leaves the
    // old snapshot or the new one, never a torn one.
    const u32 rc = PARAM_WriteFileMode(OIDDATA_FILE, image.data(), static_cast<u32>(image.size()),
                                       OID_FILE_MODE);
    if (rc != PARAM_OK) {
        log_printf("ERROR", "ALL", "[%s:%d] [%s:%d]save error\r\n\n", __func__, __LINE__, __func__, __LINE__);
        return rc;
    }
    return 0;
}

u32 Save(bool callerHoldsLock)
{
    OidTree_st tree;
    const u32 built = OID_CreateAvlTree(tree);
    log_printf("INFO", "SYS", "[%s:%d] Creat Oid Av Tree\n", "OIDDATA_Save", __LINE__);
    if (built != 0) {
        log_printf("ERROR", "ALL", "[%s:%d] [%s:%d]create avl tree error\r\n\n", "OIDDATA_Save", __LINE__,
                   "OIDDATA_Save", __LINE__);
        return 1;
    }
    // The copy is one consistent state of the model; the write runs after it.
    if (!callerHoldsLock) TSP_MutexLock();
    const bool filled = OID_SetAllValueInAvlTree(tree, *TSP_GetTSParamHandle());
    if (!callerHoldsLock) TSP_MutexUnlock();
    if (!filled) {
        log_printf("ERROR", "SYS", "[%s:%d]values not kept, snapshot not written\r\n", "OIDDATA_Save", __LINE__);
        return 1;
    }
    log_printf("INFO", "SYS", "[%s:%d] Set all Value params finish\n", "OIDDATA_Save", __LINE__);
    return OID_SaveAvlTreeToFlash(tree);
}

// Closes the descriptor however the load ends.
struct Fd_st {
    int fd = -1;
    ~Fd_st()
    {
        if (fd >= 0) close(fd);
    }
};

// The whole file into image; 0, or 1 with the reason logged.
u32 OID_LoadFlash(std::unique_ptr<u8[]> &image, u32 &size)
{
    Fd_st f;
    const std::string real = Path_Resolve(OIDDATA_FILE);
    f.fd = open(real.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (f.fd < 0 || fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        log_printf("WARNING", "ALL", "[%s:%d]open error\r\n", __func__, __LINE__);
        return 1;
    }
    if (st.st_size == 0) {
        log_printf("WARNING", "ALL", "[%s:%d]%s is empty\r\n", __func__, __LINE__, OIDDATA_FILE);
        close(f.fd);
        f.fd = -1;
        PARAM_RemoveFile(OIDDATA_FILE);
        return 1;
    }
    if (static_cast<u64>(st.st_size) > UINT32_MAX) {
        log_printf("ERROR", "SYS", "[%s:%d]%s too large,lSize[%lld]\r\n", __func__, __LINE__, OIDDATA_FILE,
                   static_cast<long long>(st.st_size));
        return 1;
    }
    size = static_cast<u32>(st.st_size);
    image.reset(new (std::nothrow) u8[size]());
    if (!image) {
        log_printf("ERROR", "ALL", "[%s:%d]malloc error\r\n", __func__, __LINE__);
        return 1;
    }
    u32 got = 0;
    for (u32 tries = 0; got < size && tries < OID_READ_TRIES_MAX; ++tries) {
        const ssize_t n = read(f.fd, image.get() + got, size - got);
        if (n == 0) break;        // the file became shorter than its size
        if (n < 0) continue;      // a failed read leaves the position where it was
        got += static_cast<u32>(n);
    }
    if (got != size) {
        log_printf("ERROR", "SYS", "[%s:%d]read %s short,got[%u],lSize[%u]\r\n", __func__, __LINE__,
                   OIDDATA_FILE, got, size);
        image.reset();
        return 1;
    }
    return 0;
}

// 1 when the snapshot is not to be applied: this application's own version,
// or too short to hold one.
u32 OID_CheckVersion(LoadState_st &ld)
{
    const u8 *v = ld.Take(OID_VERSION_LEN);
    if (v == nullptr) {
        log_printf("ERROR", "SYS", "[%s:%d]%s refused: [%u] bytes hold no version\r\n", __func__, __LINE__,
                   OIDDATA_FILE, ld.u32Size);
        return 1;
    }
    ld.u16Version = GetLe16(v);
    ld.bOldVersion = ld.u16Version <= OID_OLD_VERSION_MAX;
    log_printf("INFO", "SYS", "[%s:%d] [FlashData] oid version = %d !\r\n\n", __func__, __LINE__,
               static_cast<int>(ld.u16Version));
    return ld.u16Version == OID_VERSION_APP ? 1 : 0;
}

// Every record into the tree, or 1 with nothing kept from a file that is
// damaged anywhere: a record cut short, a tag given twice, a count too big.
u32 OID_LoadAllValueFromFlash(LoadState_st &ld, OidTree_st &tree)
{
    std::array<bool, OID_MAX + 1> seen{};
    while (ld.Left() > 0) {
        const u32 at = ld.u32Pos;
        const u8 *head = ld.Take(OID_RECORD_HEAD_LEN);
        if (head == nullptr) {
            log_printf("ERROR", "SYS", "[%s:%d]%s refused: record head at [%u] cut short,left[%u]\r\n", __func__,
                       __LINE__, OIDDATA_FILE, at, ld.Left());
            return 1;
        }
        const u32 oid = GetLe32(head);
        const u16 count = GetLe16(head + 4);
        const u16 len = GetLe16(head + 6);
        const u32 bytes = u32{count} * len;
        const u8 *data = ld.Take(bytes);
        if (data == nullptr) {
            log_printf("ERROR", "SYS", "[%s:%d]%s refused: oid[%u] at [%u] needs [%u] bytes,left[%u]\r\n",
                       __func__, __LINE__, OIDDATA_FILE, oid, at, bytes, ld.Left());
            return 1;
        }
        AvlTreeNode_st *node = oid <= OID_MAX ? avltree_search(tree.g_OidTreeRoot, static_cast<s32>(oid)) : nullptr;
        if (node == nullptr) continue;  // a tag of another version: skipped
        if (seen[oid]) {
            log_printf("ERROR", "SYS", "[%s:%d]%s refused: oid[%u] given twice\r\n", __func__, __LINE__,
                       OIDDATA_FILE, oid);
            return 1;
        }
        seen[oid] = true;
        if (bytes == 0) continue;
        const OidTag_st *tag = OID_FindTag(oid);
        if (OID_IsCountArray(tag->enArray)) {
            u8 word[4] = {};
            std::memcpy(word, data, std::min<u32>(len, sizeof(word)));
            if (GetLe32(word) > OID_COUNT_MAX) {
                log_printf("ERROR", "SYS", "[%s:%d]%s refused: oid[%u] count[%u] over [%u]\r\n", __func__, __LINE__,
                           OIDDATA_FILE, oid, GetLe32(word), OID_COUNT_MAX);
                return 1;
            }
        }
        node->pu8Data = static_cast<u8 *>(std::malloc(bytes));
        if (node->pu8Data == nullptr) {
            log_printf("ERROR", "ALL", "[%s:%d]malloc error\r\n", __func__, __LINE__);
            return 1;
        }
        std::memcpy(node->pu8Data, data, bytes);
        node->u16Count = count;
        node->u16Length = len;
    }
    return 0;
}

const AvlTreeNode_st *ValuesOf(const OidTree_st &tree, u16 oid)
{
    const AvlTreeNode_st *n = avltree_search(tree.g_OidTreeRoot, oid);
    return n != nullptr && n->u16Count != 0 && n->u16Length != 0 && n->pu8Data != nullptr ? n : nullptr;
}

// The store the tree describes, into s (fresh arrays); 0, or 1 when the
// arrays cannot be had.
u32 OID_RecoveryAllParam(const OidTree_st &tree, TSParam_st &s)
{
    log_printf("INFO", "SYS", "[%s:%d] begin to recovery all params.\n\n", __func__, __LINE__);
    std::array<u32, 10> counts{};
    for (const OidTag_st &t : g_arstOidTable) {
        if (!OID_IsCountArray(t.enArray)) continue;
        const AvlTreeNode_st *n = ValuesOf(tree, t.u16Oid);
        if (n == nullptr) continue;
        u8 word[4] = {};
        std::memcpy(word, n->pu8Data, std::min<u32>(n->u16Length, sizeof(word)));
        counts[CountSlot(t)] = GetLe32(word);
    }
    const TSInfoInitNum_st want{counts[0], counts[1], counts[2], counts[3], counts[4],
                                counts[5], counts[6], counts[7], counts[8], counts[9]};
    const u32 rc = TSP_InitTSInfo(&s, &want);
    if (rc != 0) {
        log_printf("ERROR", "SYS", "[%s:%d]TSP_InitTSInfo error,enErrCode[%08X]\r\n", __func__, __LINE__, rc);
        return 1;
    }
    log_printf("INFO", "SYS",
               "[%s:%d] OutTS = %d OutPROM = %d OutPID = %d OutTAB = %d OutDES = %d InTS = %d InPROM = %d InPID = %d "
               "InTAB = %d InDES = %d\n\n",
               __func__, __LINE__, static_cast<int>(s.u32OutputTSNumber.load()),
               static_cast<int>(s.u32OutputProgramNumber.load()), static_cast<int>(s.u32OutputPIDNumber.load()),
               static_cast<int>(s.u32OutputTableNumber.load()), static_cast<int>(s.u32OutputDescriptorNumber.load()),
               static_cast<int>(s.u32InputTSNumber.load()), static_cast<int>(s.u32InputProgramNumber.load()),
               static_cast<int>(s.u32InputPIDNumber.load()), static_cast<int>(s.u32InputTableNumber.load()),
               static_cast<int>(s.u32InputDescriptorNumber.load()));
    log_printf("INFO", "SYS", "[%s:%d] begin to recovery tsoutput params.\n\n", __func__, __LINE__);
    for (const OidTag_st &t : g_arstOidTable) {
        const AvlTreeNode_st *n = OID_IsCountArray(t.enArray) ? nullptr : ValuesOf(tree, t.u16Oid);
        if (n == nullptr) continue;
        // A longer element fills exactly the field, a shorter one its first bytes.
        const u32 copy = std::min<u32>(n->u16Length, t.u16Width);
        WithArray(s, t.enArray, [&](auto &array, const std::atomic<u32> &count) {
            const u32 records = std::min<u32>(count.load(), n->u16Count);
            for (u32 i = 0; i < records; ++i)
                std::memcpy(reinterpret_cast<u8 *>(&array[i]) + t.u16Offset, n->pu8Data + u64{i} * n->u16Length,
                            copy);
        });
    }
    log_printf("INFO", "SYS", "[%s:%d] end to recovery all params\n", __func__, __LINE__);
    return 0;
}

void SetOldVersionFlags(TSParam_st &s)
{
    const u32 n = std::min<u32>(OID_OLD_FLAG_TS_MAX, s.u32OutputTSNumber.load());
    for (u32 i = 0; i < n; ++i) {
        auto *rec = reinterpret_cast<u8 *>(&s.pOutputTS[i]);
        for (u16 oid : kOldVersionFlagOids) rec[OID_FindTag(oid)->u16Offset] = 1;
    }
}

void OID_ModifyParamsByUpgrade(u16 version, TSParam_st &s)
{
    if (version >= MODIFY_CAMINDEX_VERSION) return;
    log_printf("INFO", "SYS",
               "[%s:%d] [FlashData] oid version = %d < MODIFY_CAMINDEX_VERSION[%d], modify "
               "pstTsInfo->pInputPID[u32InputPIDIndex].u8CAMIndex = 0xff !\n",
               __func__, __LINE__, static_cast<int>(version), static_cast<int>(MODIFY_CAMINDEX_VERSION));
    const u32 n = s.u32InputPIDNumber.load();
    for (u32 i = 0; i < n; ++i) s.pInputPID[i].u8CAMIndex = 0xFF;
}

} // namespace

u16 OID_ModifyVersionNumber(u16 version)
{
    VersionWord().store(version);
    return version;
}

u32 OIDDATA_Save() { return Save(false); }

u32 OIDDATA_SaveLocked() { return Save(true); }

u32 OID_BuildStoreFromImage(const u8 *pu8Image, u32 u32Len, TSParam_st *pstStore)
{
    if (pu8Image == nullptr || pstStore == nullptr) return 1;
    LoadState_st ld;
    ld.pu8Image = pu8Image;
    ld.u32Size = u32Len;
    if (OID_CheckVersion(ld) != 0) return 1;
    OidTree_st tree;
    if (OID_CreateAvlTree(tree) != 0) return 1;
    log_printf("INFO", "SYS", "[%s:%d] [AppData] oid version = %d !\r\n\n", __func__, __LINE__,
               static_cast<int>(OID_VERSION_APP));
    if (OID_LoadAllValueFromFlash(ld, tree) != 0) return 1;
    // Built aside: a failure here leaves the caller's store as it was.
    std::unique_ptr<TSParam_st> fresh(new (std::nothrow) TSParam_st());
    if (!fresh) {
        log_printf("ERROR", "ALL", "[%s:%d]malloc error\r\n", __func__, __LINE__);
        return 1;
    }
    if (OID_RecoveryAllParam(tree, *fresh) != 0) return 1;
    if (ld.bOldVersion) SetOldVersionFlags(*fresh);
    OID_ModifyParamsByUpgrade(ld.u16Version, *fresh);
    TSP_SwapTSInfo(pstStore, fresh.get());
    return 0;
}

u32 OIDDATA_Recovery()
{
    log_printf("INFO", "SYS", "[%s:%d] start recovery all parameters!\n", __func__, __LINE__);
    // A save cut short by a power loss leaves its temporary beside the file.
    PARAM_RemoveStaleTemps(OIDDATA_FILE);
    std::unique_ptr<u8[]> image;
    u32 size = 0;
    if (OID_LoadFlash(image, size) != 0) return 1;

    std::unique_ptr<TSParam_st> built(new (std::nothrow) TSParam_st());
    if (!built) {
        log_printf("ERROR", "ALL", "[%s:%d]malloc error\r\n", __func__, __LINE__);
        return 1;
    }
    if (OID_BuildStoreFromImage(image.get(), size, built.get()) != 0) return 1;
    image.reset();

    TSP_MutexLock();
    TSP_SwapTSInfo(TSP_GetTSParamHandle(), built.get());
    TSP_MutexUnlock();
    built.reset();

    // The snapshot goes only once the model it gave is in "ts.config"; else
    // the next start applies it again.
    const u32 stored = TSP_StoreTSConfiguration();
    if (stored != 0) {
        log_printf("ERROR", "SYS", "[%s:%d]TSP_StoreTSConfiguration error,enErrCode[%08X], %s kept\r\n", __func__,
                   __LINE__, stored, OIDDATA_FILE);
        return 0;
    }
    const u32 removed = PARAM_RemoveFile(OIDDATA_FILE);
    if (removed != PARAM_OK)
        log_printf("ERROR", "SYS", "[%s:%d]remove %s error,enErrCode[%08X]\r\n", __func__, __LINE__,
                   OIDDATA_FILE, removed);
    return 0;
}
