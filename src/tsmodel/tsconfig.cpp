// The TS configuration file, the start-up of the model and its factory set-up.
#include "tsmodel/tsconfig.h"

#include "board/cardtype.h"
#include "board/param.h"
#include "board/status.h"
#include "board/sysinfo.h"
#include "chassis/ipclient.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/timer.h"
#include "core/tools.h"
#include "descramble/ci.h"
#include "devices/fpga.h"
#include "routing/applymask.h"
#include "routing/mux.h"
#include "scan/scan.h"
#include "snapshot/oiddata.h"
#include "tsmodel/edit_out.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/store.h"
#include "tuner/tuner.h"
#include "web/web.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

namespace {

constexpr u8 CAM_NONE = 0xFF;
constexpr u32 IPCOMM_CMD_CLEAR_CONTRIBUTION = 265;
// Applies to the head and to the whole file separately, with a pause of 100 ms after a failed
// read.
constexpr u32 READ_TRIES = 2;
constexpr u32 READ_RETRY_US = 100000;

// State that outlasts a single restore: TSP_RestoreTSConfiguration sets the flag, Store obeys it,
// and a successful write, TSP_Factory or TSP_ClearTSConfiguration takes it back.
struct TSConfigState_st {
    // Set when a file exists that could not be read: an empty model must not
    // replace it until the model has content or is cleared on purpose.
    std::atomic<bool> bKeepUnreadFile{false};
};

TSConfigState_st &State()
{
    static TSConfigState_st s_stTSConfig;
    return s_stTSConfig;
}

// The ten slot counts in head order.
struct Counts_st {
    // Input and output alternate here, whereas TSInfoInitNum_st lists all inputs and then all
    // outputs. Both are filled by position, so a reordered field would silently mix up counts.
    u32 inTS, outTS, inProg, outProg, inPID, outPID, inTable, outTable, inDesc, outDesc;
};

// Length of the file for the given counts: head, ten arrays and CRC. Each count is widened before
// its multiplication, so that huge counts from a damaged head do not wrap at 32 bits and happen to
// match a real file length. Output tables and descriptors use the input record types.
u64 TotalSize(const Counts_st &c)
{
    return u64{TSCONFIG_HEAD_LEN} + u64{c.inTS} * sizeof(InputTS_st) + u64{c.inProg} * sizeof(InputProg_st) +
           u64{c.inPID} * sizeof(InputPID_st) + u64{c.inTable} * sizeof(InputTable_st) +
           u64{c.inDesc} * sizeof(InputDesc_st) + u64{c.outTS} * sizeof(OutputTS_st) +
           u64{c.outProg} * sizeof(OutputProg_st) + u64{c.outPID} * sizeof(OutputPID_st) +
           u64{c.outTable} * sizeof(InputTable_st) + u64{c.outDesc} * sizeof(InputDesc_st) + TSCONFIG_CRC_LEN;
}

void LogSizes(const Counts_st &c, u64 total)
{
    log_printf("INFO", "TSP", "TSNum[%u],ProgNum[%u],PIDNum[%u],TableNum[%u],DescNum[%u]\r\n", c.inTS, c.inProg,
               c.inPID, c.inTable, c.inDesc);
    log_printf("INFO", "TSP", "OutTSNum[%u],OutProgNum[%u],OutPIDNum[%u],OutTableNum[%u],OutDescNum[%u]\r\n",
               c.outTS, c.outProg, c.outPID, c.outTable, c.outDesc);
    log_printf("INFO", "TSP", "TSSize[%u],ProgSize[%u],PIDSize[%u],TableSize[%u],DescSize[%u]\r\n",
               static_cast<u32>(sizeof(InputTS_st)), static_cast<u32>(sizeof(InputProg_st)),
               static_cast<u32>(sizeof(InputPID_st)), static_cast<u32>(sizeof(InputTable_st)),
               static_cast<u32>(sizeof(InputDesc_st)));
    log_printf("INFO", "TSP", "OutTSSize[%u],OutProgSize[%u],OutPIDSize[%u]\r\n",
               static_cast<u32>(sizeof(OutputTS_st)), static_cast<u32>(sizeof(OutputProg_st)),
               static_cast<u32>(sizeof(OutputPID_st)));
    log_printf("INFO", "TSP", "u32TotalSize[%u]\r\n", static_cast<u32>(total));
}

// Calls f(array, count in the head) for the ten arrays in store order.
template <typename Store, typename Head, typename F>
void ForEachArray(Store &s, Head &c, F &&f)
{
    // This order is also the layout of the file, since TakeImage and LoadArrays both walk the
    // arrays through here. Changing it makes existing files load into the wrong arrays while their
    // length and CRC still match.
    f(s.pInputTS, c.inTS);
    f(s.pInputProgram, c.inProg);
    f(s.pInputPID, c.inPID);
    f(s.pInputTable, c.inTable);
    f(s.pInputDescriptor, c.inDesc);
    f(s.pOutputTS, c.outTS);
    f(s.pOutputProgram, c.outProg);
    f(s.pOutputPID, c.outPID);
    f(s.pOutputTable, c.outTable);
    f(s.pOutputDescriptor, c.outDesc);
}

// Takes the counts from the arrays themselves and not from the store's atomic counts, so they
// agree with the segments that TakeImage copies.
Counts_st CountsOf(const TSParam_st &s)
{
    Counts_st c{};
    ForEachArray(s, c, [](const auto &array, u32 &count) { count = array.Capacity(); });
    return c;
}

// Filled by position, so the values must follow the field order of Counts_st.
Counts_st CountsOf(const TSConfigHeader_st &h)
{
    return {h.u32InTSNum,  h.u32OutTSNum,    h.u32InProgNum,   h.u32OutProgNum, h.u32InPIDNum,
            h.u32OutPIDNum, h.u32InTableNum, h.u32OutTableNum, h.u32InDescNum,  h.u32OutDescNum};
}

// One zero is enough to reject a set of counts: a built store has at least one slot in each array,
// because TSP_InitTSInfo turns a request of 0 into the default.
bool AnyZero(const Counts_st &c)
{
    for (u32 v : {c.inTS, c.outTS, c.inProg, c.outProg, c.inPID, c.outPID, c.inTable, c.outTable, c.inDesc,
                  c.outDesc})
        if (v == 0) return true;
    return false;
}

// 65535 slots are allowed and 65536 are not, the same limit that TSP_InitTSInfo applies.
bool AnyOverMax(const Counts_st &c)
{
    for (u32 v : {c.inTS, c.outTS, c.inProg, c.outProg, c.inPID, c.outPID, c.inTable, c.outTable, c.inDesc,
                  c.outDesc})
        if (v > TSP_ARRAY_SLOTS_MAX) return true;
    return false;
}

// Tells a model with content from one that has arrays but no used record, such as fresh defaults.
// It walks the records, so the caller holds the model lock.
bool HasValidRecord(const TSParam_st &s)
{
    bool any = false;
    Counts_st unused{};
    ForEachArray(s, unused, [&any](const auto &array, u32 &) {
        // The break below leaves just the innermost loop; the test of any here ends the walk of
        // this array and keeps the remaining arrays from being scanned.
        for (u32 k = 0; !any && k < array.SegmentCount(); ++k)
            for (const auto &r : array.Segment(k))
                if (TSP_RecordValid(r) == 1) {
                    any = true;
                    break;
                }
    });
    return any;
}

// High byte first, so 0x12345678 is stored as 12 34 56 78. The readers depend on this order: they
// run the CRC over the data and the stored CRC together and expect 0.
void PutBe32(u8 *p, u32 v)
{
    p[0] = static_cast<u8>(v >> 24);
    p[1] = static_cast<u8>(v >> 16);
    p[2] = static_cast<u8>(v >> 8);
    p[3] = static_cast<u8>(v);
}

// One complete file in memory; len covers the head, the arrays and the CRC at the end.
struct Image_st {
    std::unique_ptr<u8[]> data;
    u32 len = 0;
};

// The head and the ten arrays, copied as they lie; the caller holds the model
// lock so that the image is one consistent state.
u32 TakeImage(const TSParam_st &s, Image_st &img, Counts_st &c)
{
    // Filled before any check, because Store logs these counts even when no image is made.
    c = CountsOf(s);
    // An empty or half-allocated store is what a failed restore leaves.
    if (AnyZero(c)) return TSP_ERR_ABNORMAL;
    const u64 total = TotalSize(c);
    // Zero-filled, so bytes that no copy below reaches have a fixed value in the file and in its
    // CRC. The last TSCONFIG_CRC_LEN bytes stay zero until WriteImage fills them.
    img.data.reset(new (std::nothrow) u8[total]());
    if (!img.data) return TSP_ERR_NO_MEMORY;
    img.len = static_cast<u32>(total);
    TSConfigHeader_st head{};
    head.u32InTSNum = c.inTS;
    head.u32OutTSNum = c.outTS;
    head.u32InProgNum = c.inProg;
    head.u32OutProgNum = c.outProg;
    head.u32InPIDNum = c.inPID;
    head.u32OutPIDNum = c.outPID;
    head.u32InTableNum = c.inTable;
    head.u32OutTableNum = c.outTable;
    head.u32InDescNum = c.inDesc;
    head.u32OutDescNum = c.outDesc;
    std::memcpy(img.data.get(), &head, sizeof(head));
    // The arrays start at the fixed head length, the offset that LoadArrays reads from.
    u8 *at = img.data.get() + TSCONFIG_HEAD_LEN;
    Counts_st unused{};
    ForEachArray(s, unused, [&at](const auto &array, u32 &) {
        // A grown array lies in several segments, but the file holds it as one run. Input PIDs
        // grown from 600 to 1100 slots are copied as 600 and then 500 records, with no gap between
        // them.
        for (u32 k = 0; k < array.SegmentCount(); ++k) {
            const auto seg = array.Segment(k);
            std::memcpy(at, seg.data(), seg.size_bytes());
            at += seg.size_bytes();
        }
    });
    return 0;
}

// Completes the image with its CRC and writes it. This needs nothing from the store, so Store
// calls it after giving back a lock it took itself.
u32 WriteImage(Image_st &img)
{
    // The CRC covers everything ahead of its own place at the end of the image.
    const u32 body = img.len - TSCONFIG_CRC_LEN;
    PutBe32(img.data.get() + body, Common_CRCCalculate(img.data.get(), body, 0));
    const u32 rc = PARAM_WriteFile(PARAM_TS_CONFIG_FILE, img.data.get(), img.len);
    if (rc != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]PARAM_WriteFile error,enErrCode[%08X]\r\n", "TSP_StoreTSConfiguration",
                   __LINE__, rc);
        return rc;
    }
    // The file now holds this model, so there is no unread content left to protect. A failed write
    // returns earlier and keeps the protection.
    State().bKeepUnreadFile.store(false);
    return 0;
}

// Saves the live store in two stages: a memory copy under the model lock, then CRC and file write
// from the copy. A store without arrays is refused with TSP_ERR_ABNORMAL, which keeps a failed
// restore from destroying the file.
u32 Store()
{
    // The lock is not recursive, so a caller that already holds it must not be made to lock again;
    // such a caller also keeps it through the file write.
    const bool callerHoldsLock = TSP_MutexHeldByCaller();
    log_printf("INFO", "TSP", "TSP_StoreTSConfiguration\r\n");
    TSParam_st *s = TSP_GetTSParamHandle();
    Image_st img;
    bool keep = false;
    u32 rc = 0;
    Counts_st c{};
    {
        if (!callerHoldsLock) TSP_MutexLock();
        rc = TakeImage(*s, img, c);
        // Decided under the lock because it looks at the records. The scan is last in the
        // condition, so it runs only when an image exists and an unread file is being protected.
        keep = rc == 0 && State().bKeepUnreadFile.load() && !HasValidRecord(*s);
        if (!callerHoldsLock) TSP_MutexUnlock();
    }
    LogSizes(c, TotalSize(c));
    if (rc == TSP_ERR_ABNORMAL) {
        log_printf("ERROR", "TSP", "[%s:%d]store has no arrays, not written\r\n", "TSP_StoreTSConfiguration",
                   __LINE__);
        return rc;
    }
    if (rc != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]calloc for u32TotalSize[%u] fail\r\n", "TSP_StoreTSConfiguration",
                   __LINE__, static_cast<u32>(TotalSize(c)));
        return rc;
    }
    if (keep) {
        log_printf("ERROR", "TSP", "[%s:%d]empty model not written over the unread file\r\n",
                   "TSP_StoreTSConfiguration", __LINE__);
        // Holding back the write is the intended outcome, so the caller gets success even though
        // the file is unchanged.
        return 0;
    }
    return WriteImage(img);
}

// No arrays, all counts 0.
void ReleaseStore(TSParam_st &s)
{
    Counts_st unused{};
    ForEachArray(s, unused, [](auto &array, u32 &) { array.Release(); });
    for (auto *c : {&s.u32InputTSNumber, &s.u32InputProgramNumber, &s.u32InputPIDNumber, &s.u32InputTableNumber,
                    &s.u32InputDescriptorNumber, &s.u32OutputTSNumber, &s.u32OutputProgramNumber,
                    &s.u32OutputPIDNumber, &s.u32OutputTableNumber, &s.u32OutputDescriptorNumber})
        c->store(0, std::memory_order_release);
}

// A request of all zeros selects the default for each array, such as 8 input TS and 600 input
// PIDs. The previous records are lost, whether or not the new arrays can be allocated.
u32 InitDefaults(TSParam_st &s)
{
    const TSInfoInitNum_st defaults{};
    return TSP_InitTSInfo(&s, &defaults);
}

bool IsCamCard()
{
    const u32 type = Tuner_GetTunerType();
    return type == TUNER_TYPE_CAM || type == TUNER_TYPE_CAM2;
}

bool IsMuxCard() { return Tuner_IsDVBS2FTA01() || Tuner_IsDVBS2CI01() || Tuner_IsABSCI(); }

// Runs the mux process that fits the card and returns its result. The resource update follows even
// when the mux process failed, and a card of neither group returns 0 with nothing done.
u32 MuxByCardType()
{
    if (IsCamCard()) {
        const u32 rc = TSP_MuxProcess_CAM();
        IPComm_SendEITInfo();
        TSP_UpdateResourceInfo();
        return rc;
    }
    if (IsMuxCard()) {
        const u32 rc = TSP_MuxProcess();
        TSP_UpdateResourceInfo();
        return rc;
    }
    return 0;
}

void ClearMergedDest() { std::memset(&mergePorgramDest, 0, sizeof(mergePorgramDest)); }

// Tells every kept destination slot to drop what this card contributed.
void ClearKeptSlots(const std::array<u8, 4> &slots)
{
    const u8 own = Status_GetSlotID();
    for (u8 slot : slots) {
        // The four entries are raw table bytes, so the ones that do not name a legal slot are
        // passed over.
        if (TSP_IsLegalSlot(slot) != 1) continue;
        // Another slot is reached by a command over the chassis connection, while the card's own
        // slot is cleared by a direct call that depends on the card type.
        if (slot != own) {
            const u32 rc = IPComm_SendCmd2Slot(slot, IPCOMM_CMD_CLEAR_CONTRIBUTION);
            // A slot that cannot be reached is logged, and the loop goes on so that the remaining
            // slots are still told.
            if (rc != 0)
                log_printf("ERROR", "TSP", "[%s:%d]IPComm_SendCmd2Slot error,enErrCode[%u],u8DestSlot[%u]\r\n",
                           __func__, __LINE__, rc, slot);
            continue;
        }
        if (IsCamCard())
            ClearOneSlotInfoFromInput_CAM(slot);
        else if (IsMuxCard())
            ClearOneSlotInfoFromInput(slot);
    }
}

// A copy of the first four table bytes. It has to be taken before the table is overwritten with
// 0xFF, since the old destinations cannot be found afterwards.
std::array<u8, 4> KeepDestSlots()
{
    std::array<u8, 4> kept{};
    std::memcpy(kept.data(), aru8LUTDestSlot, kept.size());
    return kept;
}

// Head read at most twice; 0 read, 6 missing, another code when both failed.
u32 ReadHead(TSConfigHeader_st &head)
{
    u32 rc = 0;
    u32 tries = 0;
    while (tries < READ_TRIES) {
        ++tries;
        rc = PARAM_ReadFile(PARAM_TS_CONFIG_FILE, &head, sizeof(head));
        // A missing file is a final answer and is not tried again; other errors get a second read
        // after the pause.
        if (rc == PARAM_OK || rc == PARAM_ERR_MISSING) break;
        log_printf("INFO", "TSP", "[%s:%d]PARAM_ReadFile error,u8TryTimes[%u],enErrCode[%08X]\r\n",
                   "TSP_RestoreTSConfiguration", __LINE__, tries, rc);
        Timer_usleep(READ_RETRY_US);
    }
    log_printf("INFO", "TSP", "u8TryTimes[%u],enErrCode[%08X]\r\n", tries, rc);
    return rc;
}

// The whole file at most twice, until its CRC over every byte is 0.
bool ReadWhole(u8 *buf, u32 total)
{
    u32 tries = 0;
    bool passed = false;
    while (tries < READ_TRIES && !passed) {
        ++tries;
        // Clears the buffer before each try, so a read that delivers fewer bytes cannot be
        // completed by leftovers of the previous one.
        std::memset(buf, 0, total);
        const u32 rc = PARAM_ReadFile(PARAM_TS_CONFIG_FILE, buf, total);
        if (rc != PARAM_OK) {
            log_printf("INFO", "TSP", "[%s:%d]PARAM_ReadFile error,u8TryTimes[%u],enErrCode[%08X]\r\n",
                       "TSP_RestoreTSConfiguration", __LINE__, tries, rc);
            Timer_usleep(READ_RETRY_US);
            continue;
        }
        // The stored CRC is part of the range, so intact data gives 0. A mismatch is read again at
        // once, without the pause that follows a read error.
        if (Common_CRCCalculate(buf, total, 0) != 0) {
            log_printf("ERROR", "TSP", "[%s:%d]CRC error,u8TryTimes[%u]\r\n", "TSP_RestoreTSConfiguration", __LINE__,
                       tries);
            continue;
        }
        passed = true;
    }
    log_printf("INFO", "TSP", "u8TryTimes[%u]\r\n", tries);
    return passed;
}

// The arrays with the head's counts, filled from the image behind the head.
u32 LoadArrays(TSParam_st &s, const Counts_st &c, const u8 *image)
{
    // By position, with all inputs first and then all outputs, unlike the order in Counts_st.
    const TSInfoInitNum_st want{c.inTS, c.inProg, c.inPID, c.inTable, c.inDesc,
                             c.outTS, c.outProg, c.outPID, c.outTable, c.outDesc};
    // Each array is allocated with the saved count as its first segment, so 1100 saved input PIDs
    // come back as one segment of 1100, even if they were 600 and 500 before. The record indexes
    // stay the same.
    const u32 rc = TSP_InitTSInfo(&s, &want);
    if (rc != 0) return rc;
    const u8 *at = image + TSCONFIG_HEAD_LEN;
    Counts_st counts = c;
    ForEachArray(s, counts, [&at](auto &array, u32 &count) {
        u32 left = count;
        for (u32 k = 0; k < array.SegmentCount() && left > 0; ++k) {
            // Mutable access also lowers the free-slot hint to the start of the segment, so the
            // next search examines the loaded records from there.
            auto seg = array.SegmentMutable(k);
            const size_t n = std::min<size_t>(seg.size(), left);
            // Limited by both the segment and the records still to come, so neither the array nor
            // the part of the image that belongs to it is overrun.
            std::memcpy(static_cast<void *>(seg.data()), at, n * sizeof(seg[0]));
            at += n * sizeof(seg[0]);
            left -= static_cast<u32>(n);
        }
        // Slots the array does not reach are skipped in the image.
        at += u64{left} * sizeof(typename std::remove_reference_t<decltype(array[0])>);
    });
    return 0;
}

// Defaults for a model the file cannot give; written when writeFile.
u32 RestoreDefaults(TSParam_st &s, bool writeFile)
{
    u32 rc = InitDefaults(s);
    if (rc != 0) {
        log_printf("INFO", "TSP", "[%s:%d]TSP_InitTSInfo error,enErrCode[%08X]\r\n", "TSP_RestoreTSConfiguration",
                   __LINE__, rc);
        return rc;
    }
    // The card then runs on defaults held in memory, and the file on disk stays untouched.
    if (!writeFile) return 0;
    // A failed write is returned to the caller, although the defaults are already in place and
    // usable.
    rc = TSP_StoreTSConfiguration();
    if (rc != 0)
        log_printf("INFO", "TSP", "[%s:%d]TSP_StoreTSConfiguration error,enErrCode[%08X]\r\n",
                   "TSP_RestoreTSConfiguration", __LINE__, rc);
    return rc;
}

} // namespace

// Checks an image in memory without changing the model or the file. It accepts what the start-up
// read accepts, so an image that passes is not later replaced by defaults because of its counts,
// length or CRC.
u32 TSP_CheckTSConfigImage(const u8 *image, u32 length)
{
    TSConfigHeader_st head{};
    if (image == nullptr || length < sizeof(head)) {
        log_printf("ERROR", "TSP", "[%s:%d]ts.config image of %u bytes has no head\r\n", __func__, __LINE__, length);
        return TSP_ERR_TS_CONFIG_IMAGE;
    }
    // Copied into a local head, because a byte buffer need not be aligned for the u32 fields.
    std::memcpy(&head, image, sizeof(head));
    const Counts_st c = CountsOf(head);
    // The rules of the start-up read: every count within its range, the
    // size the counts give, the CRC over every byte 0.
    if (AnyZero(c) || AnyOverMax(c) || TotalSize(c) != length) {
        log_printf("ERROR", "TSP", "[%s:%d]ts.config head counts do not match the image of %u bytes\r\n", __func__,
                   __LINE__, length);
        return TSP_ERR_TS_CONFIG_IMAGE;
    }
    // Reached only when the counts account for the exact length, so the CRC runs over a whole file
    // and not over one that was cut or has extra bytes.
    if (Common_CRCCalculate(image, length, 0) != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]ts.config image CRC error\r\n", __func__, __LINE__);
        return TSP_ERR_TS_CONFIG_IMAGE;
    }
    return 0;
}

u32 TSP_StoreTSConfiguration() { return Store(); }

// Rebuilds the live model from the file. A missing file gives defaults that are written, an
// unreadable one gives defaults in memory only, a damaged one gives defaults that replace it, and
// a lack of memory returns with no arrays and the file as it was. The caller must not hold the
// model lock, as it is taken here.
u32 TSP_RestoreTSConfiguration()
{
    TSParam_st &s = *TSP_GetTSParamHandle();
    TSP_MutexLock();
    // The old arrays go first. If a later step returns early, the store is left empty, and
    // TakeImage refuses to write an empty store over the file.
    ReleaseStore(s);
    TSP_MutexUnlock();
    log_printf("INFO", "TSP", "TSP_RestoreTSConfiguration\r\n");

    TSConfigHeader_st head{};
    const u32 headRc = ReadHead(head);
    if (headRc != PARAM_OK) {
        log_printf("INFO", "TSP", "[%s:%d]u8TryTimes[%u],enErrCode[%08X]\r\n", __func__, __LINE__, READ_TRIES, headRc);
        // A file that exists but cannot be read may still be good: the
        // defaults run the card, but they are not written over it.
        const bool missing = headRc == PARAM_ERR_MISSING;
        // Set before RestoreDefaults, since the store operation it may call looks at this flag.
        State().bKeepUnreadFile.store(!missing);
        return RestoreDefaults(s, missing);
    }

    const Counts_st c = CountsOf(head);
    const u64 total = TotalSize(c);
    LogSizes(c, total);
    std::error_code ec;
    // The form with an error code does not throw; a failure shows up in ec and is treated like a
    // length that does not match.
    const u64 fileLen = std::filesystem::file_size(Path_Resolve(PARAM_TS_CONFIG_FILE), ec);
    // Counts that the file cannot hold are damage: nothing is allocated for them.
    bool passed = false;
    // The head was read alone, so no CRC vouches for it yet. Requiring the exact file length
    // limits the buffer below to the size of a real file, however large the damaged counts are.
    if (ec || AnyZero(c) || AnyOverMax(c) || total != fileLen) {
        log_printf("ERROR", "TSP", "[%s:%d]head counts do not match the file,u32TotalSize[%llu],lSize[%llu]\r\n",
                   __func__, __LINE__, static_cast<unsigned long long>(total),
                   static_cast<unsigned long long>(ec ? 0 : fileLen));
    } else {
        std::unique_ptr<u8[]> buf(new (std::nothrow) u8[total]);
        if (!buf) {
            log_printf("ERROR", "TSP", "[%s:%d]calloc for u32TotalSize[%u] fail\r\n", __func__, __LINE__,
                       static_cast<u32>(total));
            return TSP_ERR_NO_MEMORY;
        }
        // The slow part, with its reads and pauses, runs without the model lock; the lock is taken
        // only to fill the arrays.
        passed = ReadWhole(buf.get(), static_cast<u32>(total));
        if (passed) {
            TSP_MutexLock();
            const u32 rc = LoadArrays(s, c, buf.get());
            TSP_MutexUnlock();
            if (rc != 0) {
                // Nothing to write: the file stays as it is for the next start.
                log_printf("ERROR", "TSP", "[%s:%d]TSP_InitTSInfo error,enErrCode[%08X]\r\n", __func__, __LINE__, rc);
                return rc;
            }
        }
    }
    // Covers both counts that do not fit and a CRC that stays wrong. This path does not raise
    // bKeepUnreadFile, so the store operation below can replace the damaged file with the
    // defaults.
    if (!passed) {
        const u32 rc = InitDefaults(s);
        if (rc != 0) {
            log_printf("ERROR", "TSP", "[%s:%d]TSP_InitTSInfo error,enErrCode[%08X]\r\n", __func__, __LINE__, rc);
            return rc;
        }
    }
    // Runs before the store operation so that corrected CAM indexes reach the file, which is also
    // why the file is written again after a good read.
    TSP_CheckESPIDConfiguration(&s);
    u32 rc = TSP_StoreTSConfiguration();
    if (rc != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]TSP_StoreTSConfiguration error,enErrCode[%08X]\r\n", __func__, __LINE__, rc);
    }
    // The mux process runs even when the write failed, because the model in memory is usable. If
    // both fail, the caller gets the error of the write.
    const u32 mux = MuxByCardType();
    return rc != 0 ? rc : mux;
}

// Brings the CAM index of each elementary stream PID into line with its program, port by port.
// Lookups that fail are logged and skipped, so with a valid pointer the result is 0. It writes PID
// records without taking the model lock itself.
u32 TSP_CheckESPIDConfiguration(TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr) {
        log_printf("ERROR", "TSP", "NULL == pstParamTS\n");
        return TSP_ERR_PARAM;
    }
    TSParam_st &s = *pstParamTS;
    const u8 ports = FPGA_GetPortNumber();
    for (u16 ch = 0; ch < ports; ++ch) {
        u16 ts = TSP_INDEX_NONE;
        u32 rc = TSP_GetInputTSIndex(ch, &s, &ts);
        if (rc != 0) {
            log_printf("INFO", "TSP", "Error:TSP_GetInputTSIndex:enErrCode[%X],u16InTSIndex[%u]\n", rc, ts);
            continue;
        }
        IndexList_st progs{};
        rc = TSP_GetInTSProgIndexList(ts, &s, &progs);
        // A TS without programs is an ordinary case and is logged as information, other failures
        // as errors; both move on to the next port.
        if (rc == TSP_ERR_NOT_EXIST) {
            log_printf("INFO", "TSP", "Error:TSP_GetInTSProgIndexList:enErrCode[%X],u16InTSIndex[%u]\n", rc, ts);
            continue;
        }
        if (rc != 0) {
            log_printf("ERROR", "TSP", "Error:TSP_GetInTSProgIndexList Error:enErrCode[%X],u16InTSIndex[%u]\n", rc, ts);
            continue;
        }
        for (u16 k = 0; k < progs.u16IndexListNum; ++k) {
            const InputProg_st &listed = s.pInputProgram[progs.aru16Index[k]];
            const u8 m = listed.u8CAMIndex;
            u16 prog = TSP_INDEX_NONE;
            IndexList_st es{};
            rc = TSP_GetInputProgIndex(ts, listed.u16ServiceID, &s, &prog);
            if (rc == 0) rc = TSP_GetInProgESPIDIndexList(prog, &s, &es);
            if (rc != 0) {
                log_printf("INFO", "TSP", "TSP_GetInProgESPIDIndexList return 0x%x!\n", rc);
                continue;
            }
            u32 clear = 0;
            for (u16 e = 0; e < es.u16IndexListNum; ++e) {
                InputPID_st &pid = s.pInputPID[es.aru16Index[e]];
                // With program index 0xFF every PID becomes 0xFF. With 0 or 1, a PID on a
                // different CAM moves to the program's, and a PID at 0xFF stays for now: program 1
                // with PIDs 0, 0xFF, 1 gives 1, 0xFF, 1. Any other program index leaves the PIDs
                // alone.
                if (m == CAM_NONE)
                    pid.u8CAMIndex = CAM_NONE;
                else if ((m == 0 || m == 1) && pid.u8CAMIndex != CAM_NONE && pid.u8CAMIndex != m)
                    pid.u8CAMIndex = m;
                // Counted after the correction above. In the example one PID of three is at 0xFF,
                // which is a mixed program, so that PID keeps its value.
                if (pid.u8CAMIndex == CAM_NONE) ++clear;
            }
            // A descrambled program whose ES PIDs are all in the clear is a
            // stale restore: all of them follow the program.
            if (es.u16IndexListNum > 0 && clear == es.u16IndexListNum && (m == 0 || m == 1)) {
                // Program 1 with three PIDs that are all 0xFF ends here, and all three become 1.
                for (u16 e = 0; e < es.u16IndexListNum; ++e) s.pInputPID[es.aru16Index[e]].u8CAMIndex = m;
            }
        }
    }
    return 0;
}

// Replaces the live model with empty default arrays, resets the routing and writes the result to
// the file. It takes the model lock itself, so the caller must not hold it.
u32 TSP_Factory()
{
    TSParam_st &s = *TSP_GetTSParamHandle();
    ClearMergedDest();
    if (IsCamCard() || IsMuxCard()) TSP_SendClearCmd();
    TSP_MutexLock();
    u32 rc = InitDefaults(s);
    // Makes sure a failed set-up leaves no arrays, the state in which TakeImage refuses to write
    // the model.
    if (rc != 0) ReleaseStore(s);
    TSP_MutexUnlock();
    if (rc != 0) {
        log_printf("INFO", "TSP", "[%s:%d]TSP_InitTSInfo error,enErrCode[%08X]\r\n", __func__, __LINE__, rc);
        return rc;
    }
    // Runs on the now empty model, so that the outputs follow it; the result is not passed on.
    MuxByCardType();
    // The table is wiped on the next line, and ClearKeptSlots needs the old destinations at the
    // end.
    const std::array<u8, 4> kept = KeepDestSlots();
    std::memset(aru8LUTDestSlot, 0xFF, sizeof(aru8LUTDestSlot));
    rc = TSP_SetInputLUT(&s);
    if (rc != 0)
        log_printf("ERROR", "TSP", "[%s:%d]TSP_SetInputLUT Error:enErrCode[%08X]\r\n", __func__, __LINE__, rc);
    // TUNER_TYPE_CAM is the one type left out; TUNER_TYPE_CAM2 does have its two flags cleared,
    // although IsCamCard treats the two types alike.
    if (Tuner_GetTunerType() != TUNER_TYPE_CAM) {
        QXCI_ClearTSBypass2CAMFlag(0);
        QXCI_ClearTSBypass2CAMFlag(1);
    }
    // The defaults are wanted here, also over a file that could not be read.
    State().bKeepUnreadFile.store(false);
    rc = TSP_StoreTSConfiguration();
    if (rc != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]TSP_StoreTSConfiguration Error:enErrCode[%08X]\r\n", __func__, __LINE__,
                   rc);
        return rc;
    }
    // Works from the copy, because the table itself holds only 0xFF by now.
    ClearKeptSlots(kept);
    return 0;
}

// Clears the records of the given store, resets the routing and saves. The arrays keep their size,
// at least on the input side, where TSP_Factory would allocate new ones. The file is written from
// the live store, whichever store was passed in.
u32 TSP_ClearTSConfiguration(TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error:pstParamTS[%p]\r\n", __func__, __LINE__,
                   static_cast<void *>(pstParamTS));
        return TSP_ERR_PARAM;
    }
    log_printf("INFO", "TSP", "Clear all TS Configuration\r\n");
    ClearMergedDest();
    const std::array<u8, 4> kept = KeepDestSlots();
    // The destination slots are told first here, while the model still holds its records, unlike
    // in TSP_Factory.
    ClearKeptSlots(kept);
    TSP_ClearTSInfo(pstParamTS);
    std::memset(aru8LUTDestSlot, 0xFF, sizeof(aru8LUTDestSlot));
    s_u8ApplyFlag = 0;
    TSP_ClearApplySlotMask();
    // A failure here or in the next call is logged and the clearing goes on, so rc is reused and
    // only the result of the store operation is returned.
    u32 rc = TSP_SetInputLUT(pstParamTS);
    if (rc != 0)
        log_printf("ERROR", "TSP", "[%s:%d]TSP_SetInputLUT Error:enErrCode[%08X]\r\n", __func__, __LINE__, rc);
    rc = TSP_SendInputTSNum2EITBoard(pstParamTS);
    if (rc != 0)
        log_printf("ERROR", "TSP", "[%s:%d]TSP_SendInputTSNum2EITBoard Error:enErrCode[%08X]\r\n", __func__,
                   __LINE__, rc);
    if (Tuner_GetTunerType() != TUNER_TYPE_CAM) {
        QXCI_ClearTSBypass2CAMFlag(0);
        QXCI_ClearTSBypass2CAMFlag(1);
    }
    // Emptying the model is deliberate, so the protection of an unread file must end before the
    // store operation; otherwise Store would hold the empty model back and still return 0.
    State().bKeepUnreadFile.store(false);
    rc = TSP_StoreTSConfiguration();
    if (rc != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]TSP_StoreTSConfiguration Error:enErrCode[%08X]\r\n", __func__, __LINE__,
                   rc);
        return rc;
    }
    if (Tuner_GetTunerType() != TUNER_TYPE_CAM2) {
        const u8 ports = FPGA_GetPortNumber();
        for (u8 ch = 0; ch < ports; ++ch) {
            // Each port gets both flags on all card types but TUNER_TYPE_CAM2, and only after the
            // cleared model was written successfully.
            TSP_SetOneSlotScanFlag(ch);
            TSP_SetClearTSFlag(ch, 1);
        }
    }
    return 0;
}

void TSP_ClearTSInfo(TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error\r\n", __func__, __LINE__);
        return;
    }
    TSP_ClearAllInputTSInfo(pstParamTS);
    // On the CAM cards the outputs describe CI outputs built from other cards.
    if (!IsCamCard()) TSP_ClearAllOutputTSInfo(pstParamTS);
}

// Frees every input record by zero-filling it in place. Segments and counts stay, so readers
// outside the lock keep a valid bound and valid memory. It takes the model lock, which the caller
// therefore must not hold.
void TSP_ClearAllInputTSInfo(TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error\r\n", __func__, __LINE__);
        return;
    }
    TSParam_st &s = *pstParamTS;
    TSP_MutexLock();
    auto zero = [](auto &array) {
        for (u32 k = 0; k < array.SegmentCount(); ++k) {
            // For the first segment this sets the free-slot hint back to 0, so the next search
            // starts at the lowest index and does not miss the freed slots.
            auto seg = array.SegmentMutable(k);
            std::memset(static_cast<void *>(seg.data()), 0, seg.size_bytes());
        }
    };
    zero(s.pInputTS);
    zero(s.pInputProgram);
    zero(s.pInputPID);
    zero(s.pInputTable);
    zero(s.pInputDescriptor);
    TSP_MutexUnlock();
}

u32 TSP_ClearScanFlagIfTSExist()
{
    TSParam_st *s = TSP_GetTSParamHandle();
    const u8 ports = FPGA_GetPortNumber();
    for (u8 ch = 0; ch < ports; ++ch) {
        u16 ts = TSP_INDEX_NONE;
        // A port without an input TS keeps its flags; for the others this withdraws the flag that
        // TSP_ClearTSConfiguration sets with the value 1.
        if (TSP_GetInputTSIndex(ch, s, &ts) != 0) continue;
        TSP_SetClearTSFlag(ch, 0);
        Tuner_ClearLockFreqChangeFlag(ch);
    }
    return 0;
}

// Start-up of the model. The check of the file chooses between factory set-up, restore and leaving
// the model empty, and then recovery and clean-up follow. Errors are logged and the result is 0 in
// every case, so a caller cannot tell from it whether the model was restored.
u32 TSP_Init()
{
    // A write cut short by a power loss leaves its temporary beside the file.
    PARAM_RemoveStaleTemps(PARAM_TS_CONFIG_FILE);
    // Must run before anything writes the file, because its answer decides whether the content is
    // kept or replaced.
    const u32 verify = PARAMS_VerifyTSPConfigFiles();
    if (verify == PARAM_VERIFY_BAD || verify == PARAM_VERIFY_SIZE) {
        log_printf("INFO", "SYS", "[%s:%d] Factory TS parameters! enErrCode[%08X]\r\n\n", __func__, __LINE__, verify);
        // A file found bad or of the wrong size is not read at all; TSP_Factory writes a fresh one
        // in its place.
        const u32 rc = TSP_Factory();
        if (rc != 0)
            log_printf("ERROR", "SYS", "[%s:%d] TSP_Factory error! enErrCode[%08X]\r\n\n", __func__, __LINE__, rc);
    } else if (verify == PARAM_VERIFY_OK) {
        const u32 rc = TSP_RestoreTSConfiguration();
        if (rc != 0)
            log_printf("ERROR", "SYS", "[%s:%d] TSP_RestoreTSConfiguration error! enErrCode[%08X]\r\n\n", __func__,
                       __LINE__, rc);
    } else {
        // Unchecked: the file is kept and the model stays empty, so nothing
        // writes over a file that may be good.
        log_printf("ERROR", "SYS", "[%s:%d] TS parameters not checked! enErrCode[%08X]\r\n\n", __func__, __LINE__,
                   verify);
    }
    // A result of 0 leads to another save and another mux run, so that the file and the outputs
    // follow the model as it is after the recovery.
    if (OIDDATA_Recovery() == 0) {
        // If the check above left the model without arrays and it still has none, TakeImage
        // refuses it and the file remains as it was.
        TSP_StoreTSConfiguration();
        log_printf("INFO", "SYS", "[%s:%d] OIDDATA_Recovery and then TSP_MuxProcess!\n", __func__, __LINE__);
        MuxByCardType();
    }
    if (QXSYS_GetIsRdk400() == 1 && IsMuxCard()) web_ClearOutputTS();
    ClearMergedDest();
    TSP_ClearAllProgramNewFlag();
    QXCI_restoreCIparam();
    return 0;
}
