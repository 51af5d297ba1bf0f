// BISS keys: the working and edit key tables, their file, the control words
// and the key entry tables of the FPGA, and the status thread.
#include "descramble/biss.h"

#include "board/cardtype.h"
#include "board/param.h"
#include "board/paramcopy.h"
#include "board/resource.h"
#include "core/log.h"
#include "core/timer.h"
#include "descramble/biss_des.h"
#include "devices/fpga.h"
#include "devices/fpga_tablelock.h"
#include "scan/descmon.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/store.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {

using BissTable = std::array<BissKeyEntry, BISS_KEY_ENTRIES>;
constexpr u32 BISS_TABLE_BYTES = sizeof(BissTable);
static_assert(BISS_TABLE_BYTES == PARAM_SIZE_BISS);
constexpr u32 BISS_FILE_MODE = 0600;  // keys: owner only

// What the control words were made from, per key entry.
struct BissWork_st {
    u8 cw[8];
    u8 sw[6];
    u8 esw[8];
    u8 id[7];
    u8 mode;
};

struct BissState_st {
    std::recursive_mutex lock;  // the BISS lock
    BissTable live{};
    BissTable edit{};
    std::array<BissWork_st, BISS_KEY_ENTRIES> work{};
};

BissState_st &St()
{
    static BissState_st *s_state = new BissState_st();
    return *s_state;
}

BissKeyEntry *Entry(BissTable &table, u8 entry)
{
    if (entry >= BISS_KEY_ENTRIES) {
        LOG_AT("ERROR", "BISS", "BISS entry %u out of range\n", static_cast<unsigned>(entry));
        return nullptr;
    }
    return &table[entry];
}

u32 Word(const u8 *b) { return u32{b[0]} << 24 | u32{b[1]} << 16 | u32{b[2]} << 8 | b[3]; }

void WriteControlWord(u8 index, const u8 *cw)
{
    // key[1] goes to 612 (bytes 0-3), key[0] to 613 (bytes 4-7).
    const u32 key[2] = {Word(cw + 4), Word(cw)};
    FPGA_writeBissKey(index, key);
}

// The enable mask, with the BISS area lock held by the caller.
void WriteEnable(u32 mask) { FPGA_setBissEnable(mask); }

// The key entries of one channel; false when the channel is passed over.
bool CollectChannel(TSParam_st *store, u16 channel, std::vector<BissFPGAEntry> &entries, bool &keyed)
{
    u16 ts = TSP_INDEX_NONE;
    const u32 rc = TSP_GetInputTSIndex(channel, store, &ts);
    if (rc != 0) {
        log_printf("DEBUG", "WEB", "[%s:%d] web_GetInTSIndex return 0x%x!\n", __func__, __LINE__, rc);
        return false;
    }
    auto progs = std::make_unique<IndexList_st>();
    if (TSP_GetInTSProgIndexList(ts, store, progs.get()) != 0 || progs->u16IndexListNum == 0) return false;
    auto pids = std::make_unique<IndexList_st>();
    u32 dropped = 0;
    for (u16 i = 0; i < progs->u16IndexListNum; ++i) {
        const u16 p = progs->aru16Index[i];
        const u8 id = std::as_const(store->pInputProgram)[p].u8BissId;
        if (id == 0) continue;
        if (id > BISS_KEY_ENTRIES) {
            // Masked to six bits it would name another program's key.
            LOG_AT("ERROR", "BISS", "channel %u program %u: key number %u names no key, no entry\n",
                   static_cast<unsigned>(channel), static_cast<unsigned>(p), static_cast<unsigned>(id));
            continue;
        }
        keyed = true;
        if (TSP_GetInProgESPIDIndexList(p, store, pids.get()) != 0) continue;
        for (u16 k = 0; k < pids->u16IndexListNum; ++k) {
            if (entries.size() >= BISS_FPGA_ENTRIES) {
                ++dropped;
                continue;
            }
            const u16 pid = std::as_const(store->pInputPID)[pids->aru16Index[k]].u16PID;
            entries.push_back({1, pid, static_cast<u16>(id - 1)});
        }
    }
    if (dropped != 0)
        LOG_AT("ERROR", "BISS", "channel %u: %u keyed PIDs past the %u entries not descrambled\n",
               static_cast<unsigned>(channel), dropped, BISS_FPGA_ENTRIES);
    return true;
}

}  // namespace

bool Biss_CardHasBiss()
{
    const u32 t = Tuner_GetTunerType();
    return t == TUNER_TYPE_DVBS2 || t == TUNER_TYPE_DVBS2FTA;
}

BissKeyEntry *getBissParamHandle(u8 entry) { return Entry(St().live, entry); }

BissKeyEntry *getWebBissParamHandle(u8 entry) { return Entry(St().edit, entry); }

// ---- Control words ----

void Biss_MakeControlWord(const u8 *sw, u8 *cw)
{
    cw[0] = sw[0];
    cw[1] = sw[1];
    cw[2] = sw[2];
    cw[3] = static_cast<u8>(sw[0] + sw[1] + sw[2]);
    cw[4] = sw[3];
    cw[5] = sw[4];
    cw[6] = sw[5];
    cw[7] = static_cast<u8>(sw[3] + sw[4] + sw[5]);
}

void Biss_MakeDesKey(const u8 *id, u8 *key)
{
    u64 bits = 0;
    for (u32 i = 0; i < 7; ++i) bits = bits << 8 | id[i];
    for (u32 k = 0; k < 8; ++k) {
        u8 b = static_cast<u8>(((bits >> (49 - 7 * k)) & 0x7F) << 1);
        if (__builtin_popcount(b) % 2 == 0) b |= 1;
        key[k] = b;
    }
}

u8 Biss_DecryptSessionWord(const u8 *esw, const u8 *id, u8 *sw)
{
    u8 key[8], plain[8];
    Biss_MakeDesKey(id, key);
    const u8 ok = DesFuction(esw, plain, 8, key, 1);
    OPENSSL_cleanse(key, sizeof key);
    if (ok == 0) return 0;
    u64 bits = 0;
    for (u32 i = 0; i < 8; ++i) bits = bits << 6 | ((plain[i] >> 1) & 0x3F);
    for (u32 i = 0; i < 6; ++i) sw[i] = static_cast<u8>(bits >> (40 - 8 * i));
    OPENSSL_cleanse(plain, sizeof plain);
    return 1;
}

u32 qx_bissKeyTableProcess()
{
    BissState_st &s = St();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    std::lock_guard<std::mutex> area(FPGA_GetTableLock(FPGA_TABLE_BISS));
    for (u32 n = 0; n < BISS_KEY_ENTRIES; ++n) {
        BissWork_st &w = s.work[n];
        switch (w.mode) {
        case BISS_MODE_OFF:
            std::memset(w.cw, 0, sizeof w.cw);
            break;
        case BISS_MODE_1:
            Biss_MakeControlWord(w.sw, w.cw);
            break;
        case BISS_MODE_E:
            // Without DES the entry keeps the word it had (logged once).
            if (Biss_DecryptSessionWord(w.esw, w.id, w.sw) == 1) Biss_MakeControlWord(w.sw, w.cw);
            break;
        default:
            break;  // an unknown mode keeps its last word
        }
        WriteControlWord(static_cast<u8>(n), w.cw);
    }
    return BISS_KEY_ENTRIES;
}

void qx_bissSetAllParameters()
{
    BissState_st &s = St();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    for (u32 n = 0; n < BISS_KEY_ENTRIES; ++n) {
        const BissKeyEntry &e = s.live[n];
        BissWork_st &w = s.work[n];
        w.mode = e.u8Mode;
        std::memcpy(w.sw, e.au8SessionWord, sizeof w.sw);
        std::memcpy(w.esw, e.au8EncryptedWord, sizeof w.esw);
        std::memcpy(w.id, e.au8InjectedId, sizeof w.id);
    }
    qx_bissKeyTableProcess();
}

u32 qx_bissSetBissKey()
{
    BissState_st &s = St();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // A card that never loads its key file at start would lose what it
    // took here: it takes nothing.
    if (!Biss_CardHasBiss()) {
        s.edit = s.live;
        LOG_AT("ERROR", "BISS", "this card type has no BISS: keys not taken\n");
        return BISS_ERR_NO_BISS;
    }
    if (std::memcmp(s.edit.data(), s.live.data(), BISS_TABLE_BYTES) == 0) return 0;
    // What the files hold: a refused change goes back to it.
    auto before = std::make_unique<BissTable>(s.live);
    auto restore = [&] {
        s.live = *before;
        s.edit = *before;
        qx_bissSetAllParameters();
    };
    s.live = s.edit;
    qx_bissSetAllParameters();
    const u32 saved = Biss_param_save();
    if (saved != 0) {
        LOG_AT("ERROR", "BISS", "Biss_param_save error,enErrCode[%08X]\n", saved);
        restore();
        OPENSSL_cleanse(before.get(), BISS_TABLE_BYTES);
        return saved;
    }
    const u32 copied = ParamCopy_Save();
    if (copied != 0) {
        // The key file holds the new keys, the JSON copy the old ones: put the
        // key file back so that both agree again.
        const auto fresh = std::make_unique<BissTable>(s.live);
        s.live = *before;
        if (Biss_param_save() == 0) {
            restore();
        } else {
            // The new keys stay where the key file, which wins at start-up, has them.
            s.live = *fresh;
            s.edit = *fresh;
            LOG_AT("ERROR", "BISS", "key file not put back after the JSON copy failed\n");
        }
        OPENSSL_cleanse(fresh.get(), BISS_TABLE_BYTES);
    }
    OPENSSL_cleanse(before.get(), BISS_TABLE_BYTES);
    return copied;
}

// ---- Key entry tables ----

void qx_bissSetBissBypass(u32 mask)
{
    std::lock_guard<std::mutex> area(FPGA_GetTableLock(FPGA_TABLE_BISS));
    WriteEnable(mask);
}

void qx_bissEntrySort(BissFPGAEntry *entries, u32 count)
{
    if (entries == nullptr) return;
    std::stable_sort(entries, entries + count,
                     [](const BissFPGAEntry &a, const BissFPGAEntry &b) { return a.u16PID < b.u16PID; });
}

void qx_bissSwitchEntryRam() { FPGA_switchBissKeyEntryRAM(); }

void qx_bissProcessBissKeyEntry()
{
    TSParam_st *store = TSP_GetTSParamHandle();
    const Resource_st *self = Resource_getSelfHandle();
    if (store == nullptr || self == nullptr) return;
    const u32 channels = std::min<u32>(self->u16InputChannelNum, BISS_INPUT_CHANNELS);
    TSP_ScopedModelLock model;
    std::lock_guard<std::mutex> area(FPGA_GetTableLock(FPGA_TABLE_BISS));
    u32 mask = 0;
    std::vector<BissFPGAEntry> entries;
    entries.reserve(BISS_FPGA_ENTRIES);
    for (u32 c = 0; c < channels; ++c) {
        entries.clear();
        bool keyed = false;
        if (!CollectChannel(store, static_cast<u16>(c), entries, keyed)) continue;
        if (keyed) mask |= 1u << c;
        qx_bissEntrySort(entries.data(), static_cast<u32>(entries.size()));
        for (u32 i = 0; i < BISS_FPGA_ENTRIES; ++i) {
            const BissFPGAEntry e = i < entries.size() ? entries[i] : BissFPGAEntry{};
            FPGA_setBissKeyEntry(static_cast<u8>(c), i, e.u8Valid, e.u16PID, static_cast<u8>(e.u16KeyIndex));
        }
        qx_bissSwitchEntryRam();
    }
    WriteEnable(mask);
}

u32 qx_bissCheckAndUpdataBissEntry()
{
    if (Biss_CardHasBiss()) qx_bissProcessBissKeyEntry();
    return 0;
}

// ---- File ----

u32 Biss_param_save()
{
    BissState_st &s = St();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    return PARAM_WriteFileMode(BISS_CONFIG_FILE, s.live.data(), BISS_TABLE_BYTES, BISS_FILE_MODE);
}

u32 Biss_param_default()
{
    BissState_st &s = St();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    s.live = BissTable{};
    s.edit = BissTable{};
    return Biss_param_save();
}

namespace {

// A mode the table knows in every entry; a table without a key while the
// JSON copy lists keys is a file lost to zeros, not what was acknowledged.
const char *CheckBissImage(const u8 *image, u32 len)
{
    if (len != BISS_TABLE_BYTES) return "not a key table";
    u32 keyed = 0;
    for (u32 n = 0; n < BISS_KEY_ENTRIES; ++n) {
        const u8 mode = image[n * sizeof(BissKeyEntry)];
        if (mode > BISS_MODE_E) return "an entry's mode is not 0, 1 or 2";
        if (mode != BISS_MODE_OFF) ++keyed;
    }
    if (keyed == 0 && ParamCopy_BissListed() != 0) return "no key while the JSON copy lists keys";
    return nullptr;
}

}  // namespace

u32 Biss_param_load()
{
    const u32 rc = PARAMS_VerifyConfigFileFields(BISS_CONFIG_FILE, PARAM_SIZE_BISS, CheckBissImage);
    if (rc != PARAM_VERIFY_OK) {
        log_printf("ERROR", "PARAM", "[%s:%d] Get biss configuration error, set to default,enErrCode[%08X]\r\n\n",
                   __func__, __LINE__, rc);
        ParamCopy_Recovery();
        return 0;
    }
    auto table = std::make_unique<BissTable>();
    const u32 read = PARAM_ReadFile(BISS_CONFIG_FILE, table->data(), BISS_TABLE_BYTES);
    if (read != PARAM_OK) {
        log_printf("ERROR", "PARAM", "[%s:%d] PARAM_ReadFile error,enErrCode[%08X]\r\n\n", __func__, __LINE__, read);
        return 0;
    }
    BissState_st &s = St();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    s.live = *table;
    OPENSSL_cleanse(table.get(), BISS_TABLE_BYTES);
    return 0;
}

// ---- Start-up and thread ----

u32 qx_bissInitial()
{
    log_printf("INFO", "BISS", "[%s:%d] Biss Initial...\r\n", __func__, __LINE__);
    {
        BissState_st &s = St();
        std::lock_guard<std::recursive_mutex> g(s.lock);
        Biss_param_load();
        s.edit = s.live;
        qx_bissSetAllParameters();
    }
    qx_bissProcessBissKeyEntry();
    return 0;
}

void QXBISS_TaskCycle() { TSP_BissDescrambStatusMonitor(); }

void *QXBISS_TaskProcess(void *)
{
    for (;;) {
        QXBISS_TaskCycle();
        Timer_sleep(1);
    }
    return nullptr;
}
