// SI packet store. All storage is fixed and allocated once; a tick only
// patches the continuity counter of each stored image and copies its words.
#include "si/sistore.h"

#include "board/cardtype.h"
#include "board/streamid.h"
#include "core/log.h"
#include "core/tools.h"
#include "devices/fpga.h"
#include "section/sitable.h"
#include "tsmodel/lists_out.h"
#include "tsmodel/outstore.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr u32 IMAGE_BYTES = SIP_PACKET_WORDS * 4;
constexpr u32 TS_PAYLOAD = 184;
constexpr u32 SECTION_NUMBER = 6;

// The store with the search hints: no free slot or entry lies below them.
struct StoreState {
    SIPacketStore store;
    u32 firstFreeSlot = 0;
    u32 firstFreeEntry = 0;
    std::array<TSPacketInfo_st, SSD_TIME_PACKET_MAX> time;
    std::mutex lock;
    std::mutex rebuildLock;
    // The next continuity counter of every (output channel, PID) whose
    // tables were cleared: a rebuilt table goes on from it, whatever index
    // its TS record has then (0x10 | counter; absent or 0 unknown).
    std::map<u64, u8> carried;
    // The output channel each entry's table was stored for: its record may
    // be gone or another by the time the entry is cleared.
    std::array<u32, SSD_ENTRY_MAX> entryChannel{};
    // The version and content each table last went on air with, by output
    // channel (not record index: a TS record dropped and built again may
    // take another one), PID and table.
    struct OnAir {
        u8 version = 0;
        std::vector<u8> content;
    };
    std::map<u64, OnAir> onAir;
};

StoreState &S()
{
    static auto *s = new StoreState();
    return *s;
}

u32 SectionBytes(const u8 *s) { return ((s[1] & 0x0Fu) << 8 | s[2]) + 3u; }
u32 PacketsOf(u32 sectionBytes) { return (sectionBytes + 1 + TS_PAYLOAD - 1) / TS_PAYLOAD; }

// The FPGA's stream id of an output channel, by card type.
u16 StreamIdOf(u16 channel)
{
    if (Tuner_IsDVBS2FTA01()) return channel;
    if (Tuner_IsDVBS2CI01() || Tuner_IsABSCI()) return TSP_OutputChannel2StreamID(channel);
    const u32 type = Tuner_GetTunerType();
    if (type == TUNER_TYPE_CAM || type == TUNER_TYPE_CAM2) return TSP_InputChannel2StreamID(channel);
    return TSP_CICamIndex2StreamID(channel);
}

void ImageHeader(u8 *img, u8 slot, u16 stream, u8 packets, u8 extraSections, u8 sectionIndex)
{
    std::memset(img, 0xFF, IMAGE_BYTES);
    img[SSD_IMG_SLOT_STREAM] = static_cast<u8>(slot << 2 | (stream >> 14 & 0x03));
    img[SSD_IMG_STREAM_LOW] = static_cast<u8>(stream);
    img[SSD_IMG_PACKETS] = packets;
    img[SSD_IMG_EXTRA_SECTIONS] = extraSections;
    img[SSD_IMG_SECTION_INDEX] = sectionIndex;
}

void TSHeader(u8 *img, u16 pid, bool start, u8 counter)
{
    u8 *ts = img + SSD_IMG_TS_PACKET;
    ts[0] = 0x47;
    ts[1] = static_cast<u8>((start ? 0x40 : 0x00) | (pid >> 8 & 0x1F));
    ts[2] = static_cast<u8>(pid);
    ts[3] = static_cast<u8>(0x10 | (counter & 0x0F));
}

void ToWords(u32 *words, const u8 *img) { Common_ChangeBit8To32(words, img, static_cast<u8>(IMAGE_BYTES)); }

// The count lowest free indexes from the hint on, ascending; how many were found.
template <class IsFree>
u32 LowestFree(u32 hint, u32 limit, u32 count, u16 *out, IsFree isFree)
{
    u32 found = 0;
    for (u32 i = hint; i < limit && found < count; ++i) {
        if (isFree(i)) out[found++] = static_cast<u16>(i);
    }
    return found;
}

void MarkSlot(StoreState &st, u16 i)
{
    TSPacketInfo_st &t = st.store.arstTSPacket[i];
    t.u8Valid = 1;
    t.u16Index = i;
    t.u16Next = SSD_NONE;
    if (i == st.firstFreeSlot) {
        while (st.firstFreeSlot < SSD_PACKET_MAX && st.store.arstTSPacket[st.firstFreeSlot].u8Valid == 1)
            ++st.firstFreeSlot;
    }
}

void MarkEntry(StoreState &st, u16 i)
{
    st.store.arstSIPacket[i].u8Valid = 1;
    if (i == st.firstFreeEntry) {
        while (st.firstFreeEntry < SSD_ENTRY_MAX && st.store.arstSIPacket[st.firstFreeEntry].u8Valid == 1)
            ++st.firstFreeEntry;
    }
}

// The output channel of a TS record (slot and channel); a record not in the
// model is known by its index.
u32 ChannelOf(u16 outTSIndex)
{
    const TSParam_st *model = TSP_GetTSParamHandle();
    if (model != nullptr && model->pOutputTS != nullptr && outTSIndex < model->u32OutputTSNumber.load()) {
        const OutputTS_st &ts = model->pOutputTS[outTSIndex];
        if (ts.u8Valid == 1) return u32{ts.u8Slot} << 16 | ts.u16Channel;
    }
    return u32{0xFF0000} | outTSIndex;
}

u64 CarriedKey(u32 channel, u16 pid) { return u64{channel} << 13 | (pid & 0x1FFFu); }

// Before an entry of the live store goes: the PID's next counter, when this
// entry holds it.
void KeepCounter(StoreState &st, u16 e)
{
    const SIPacketInfo_st &x = st.store.arstSIPacket[e];
    if (x.u8Valid != 1 || (x.u16CounterEntry != e && x.u16CounterEntry < SSD_ENTRY_MAX)) return;
    st.carried[CarriedKey(st.entryChannel[e], x.u16PID)] = static_cast<u8>(0x10 | (x.u8NextCC & 0x0F));
}

void ResetStoreLocked(StoreState &st)
{
    for (u16 e = 0; e < SSD_ENTRY_MAX; ++e) KeepCounter(st, e);
    std::memset(static_cast<void *>(&st.store), 0, sizeof st.store);
    for (u16 &h : st.store.aru16OutTSHead) h = SSD_NONE;
    st.store.u16SendInterval = 1;
    st.firstFreeSlot = 0;
    st.firstFreeEntry = 0;
}

u16 LastEntry(const SIPacketStore &s, u16 outTSIndex)
{
    if (outTSIndex >= SSD_OUTTS_MAX) return SSD_NONE;
    u16 e = s.aru16OutTSHead[outTSIndex];
    if (e == SSD_NONE) return SSD_NONE;
    // A list never holds more entries than the store.
    for (u32 guard = 0; guard < SSD_ENTRY_MAX && s.arstSIPacket[e].u16Next < SSD_ENTRY_MAX; ++guard)
        e = s.arstSIPacket[e].u16Next;
    return e;
}

constexpr u8 TABLE_ID_PMT = 0x02, TABLE_ID_MGT = 0xC7;
constexpr u16 PSIP_BASE_PID = 0x1FFB;

// Output channel, PID and table of a queued table. The PMTs of programs
// sharing a PID are told apart by their program number.
u64 OnAirKey(u16 outTSIndex, u16 pid, const u8 *content, u32 length)
{
    const u64 where = ChannelOf(outTSIndex);
    const u64 table = length > 0 ? content[0] : 0x100;
    const u64 program = length >= 5 && content[0] == TABLE_ID_PMT ? u64{content[3]} << 8 | content[4] : 0;
    return where << 40 | u64{pid & 0x1FFFu} << 25 | table << 16 | program;
}

// A PMT new to its key may be one that was on air under another: its
// program's on another PID (the PMT PID moved), else another program's on
// this PID (the service id changed). It goes on from that one's version.
const StoreState::OnAir *PmtBefore(const StoreState &st, u64 key)
{
    constexpr u64 kWhere = ~u64{0} << 40, kPid = u64{0x1FFF} << 25, kTable = u64{0x1FF} << 16, kProgram = 0xFFFF;
    if ((key & kTable) != u64{TABLE_ID_PMT} << 16) return nullptr;
    const StoreState::OnAir *samePid = nullptr;
    for (const auto &[k, air] : st.onAir) {
        if ((k & (kWhere | kTable)) != (key & (kWhere | kTable)) || k == key) continue;
        if ((k & kProgram) == (key & kProgram)) return &air;
        if ((k & kPid) == (key & kPid)) samePid = &air;
    }
    return samePid;
}

u8 OnAirVersionLocked(StoreState &st, u64 key, const u8 *content, u32 length, u8 proposed)
{
    std::vector<u8> now(content, content + (content != nullptr ? length : 0));
    const StoreState::OnAir *before = st.onAir.count(key) == 0 ? PmtBefore(st, key) : nullptr;
    auto [it, fresh] = st.onAir.try_emplace(key);
    if (fresh && before != nullptr) {
        it->second.version = static_cast<u8>((before->version + (before->content != now ? 1 : 0)) & 0x1F);
    } else if (fresh) {
        it->second.version = static_cast<u8>(proposed & 0x1F);
    } else if (it->second.content != now) {
        it->second.version = static_cast<u8>((it->second.version + 1) & 0x1F);
    }
    it->second.content = std::move(now);
    return it->second.version;
}

// The MGT names the versions of the PSIP tables on the base PID, which go
// on air with the MGT's own: the byte of each such entry.
template <typename Each>
void MgtBasePidVersions(u8 *sec, u32 bytes, Each each)
{
    if (sec[0] != TABLE_ID_MGT || bytes < 17) return;
    const u32 tables = u32{sec[9]} << 8 | sec[10];
    u32 at = 11;
    for (u32 k = 0; k < tables && at + 11 <= bytes - 4; ++k) {
        const u16 pid = static_cast<u16>((sec[at + 2] & 0x1F) << 8 | sec[at + 3]);
        if (pid == PSIP_BASE_PID) each(sec[at + 4]);
        at += 11 + ((sec[at + 9] & 0x0Fu) << 8 | sec[at + 10]);
    }
}

// One version for the sections of a queued table, by SSD_OnAirVersion's
// rule over their bytes without version bits and CRCs; each section is
// written with it and sealed again. The sections are whole (checked).
void StampLocked(StoreState &st, u16 outTSIndex, u16 pid, u8 *sections, u32 length)
{
    for (u32 off = 0; off < length; off += SectionBytes(sections + off))
        if ((sections[off + 1] & 0x80) == 0 || SectionBytes(sections + off) < 12) return;  // no version to keep
    std::vector<u8> content;
    content.reserve(length);
    for (u32 off = 0; off < length;) {
        u8 *sec = sections + off;
        const u32 bytes = SectionBytes(sec);
        const size_t at = content.size();
        content.insert(content.end(), sec, sec + bytes - 4);
        content[at + 5] &= 0xC1;
        MgtBasePidVersions(content.data() + at, bytes, [](u8 &v) { v &= 0xE0; });
        off += bytes;
    }
    const u8 version = OnAirVersionLocked(st, OnAirKey(outTSIndex, pid, sections, length), content.data(),
                                          static_cast<u32>(content.size()), static_cast<u8>((sections[5] >> 1) & 0x1F));
    for (u32 off = 0; off < length;) {
        u8 *sec = sections + off;
        const u32 bytes = SectionBytes(sec);
        off += bytes;
        u8 mgtBefore = 0;
        MgtBasePidVersions(sec, bytes, [&](u8 &v) {
            mgtBefore |= static_cast<u8>(v ^ version);
            v = static_cast<u8>((v & 0xE0) | version);
        });
        if (((sec[5] >> 1) & 0x1F) == version && (mgtBefore & 0x1F) == 0) continue;  // as built: sealed already
        sec[5] = static_cast<u8>((sec[5] & 0xC1) | version << 1);
        const u32 crc = Common_CRC_Calculate(sec, bytes - 4, 0xFFFFFFFF);
        for (u32 b = 0; b < 4; ++b) sec[bytes - 4 + b] = static_cast<u8>(crc >> (24 - 8 * b));
    }
}

}  // namespace

void SSD_MutexLock() { S().lock.lock(); }
void SSD_MutexUnlock() { S().lock.unlock(); }
void SSD_MutexOutputAllSILock() { S().rebuildLock.lock(); }
void SSD_MutexOutputAllSIUnlock() { S().rebuildLock.unlock(); }
SIPacketStore *SSD_GetSIPacketParamHandle() { return &S().store; }
u16 SSD_GetSendInterval() { return S().store.u16SendInterval; }
void SSD_SetSendInterval(u16 value) { S().store.u16SendInterval = value; }

u32 SSD_AddBroadcastSI(const u8 *sections, u16 length, u16 outTSIndex, u16 pid)
{
    TSParam_st *model = TSP_GetTSParamHandle();
    if (sections == nullptr || length == 0 || model == nullptr || model->pOutputTS == nullptr ||
        outTSIndex >= model->u32OutputTSNumber || outTSIndex >= SSD_OUTTS_MAX) {
        log_printf("ERROR", "SIP", "[%s:%d]Input error:pu8Section[%p],u16OutTSIndex[%u]\r\n", __func__, __LINE__,
                   static_cast<const void *>(sections), outTSIndex);
        return SSD_ERR_PARAM;
    }
    const OutputTS_st &ts = std::as_const(model->pOutputTS)[outTSIndex];
    const u16 stream = StreamIdOf(ts.u16Channel);
    const u8 slot = ts.u8Slot;

    StoreState &st = S();
    std::lock_guard hold(st.lock);
    SIPacketStore &s = st.store;

    // First pass: sections, extra sections and packets, each section whole in the buffer.
    u32 sectionCount = 0, extra = 0, packets = 0;
    for (u32 off = 0; off < length;) {
        const u32 left = length - off;
        const u32 bytes = left >= 3 ? SectionBytes(sections + off) : 0;
        if (left < 3 || bytes > left || bytes < 8) {
            log_printf("ERROR", "SIP", "[%s:%d]u16OutTSIndex[%u],u16PID[%u],u16AllLength[%u],u16TempLength[%u] error\r\n",
                       __func__, __LINE__, outTSIndex, pid, length, off);
            return SSD_ERR_RANGE;
        }
        ++sectionCount;
        if (sections[off + SECTION_NUMBER] != 0 && ++extra > SSD_EXTRA_SECTIONS_MAX) {
            log_printf("ERROR", "SIP", "[%s:%d]u16OutTSIndex[%u],u16PID[%u],u8OverOneSectionTotalNum[%u] out of range\r\n",
                       __func__, __LINE__, outTSIndex, pid, extra);
            return SSD_ERR_RANGE;
        }
        packets += PacketsOf(bytes);
        off += bytes;
    }
    if (s.u16SIInfoNum >= SSD_ENTRY_MAX) {
        log_printf("ERROR", "SIP", "[%s:%d]u16OutTSIndex[%u],u16PID[%u],u16SIInfoNum[%u] overflow\r\n", __func__,
                   __LINE__, outTSIndex, pid, s.u16SIInfoNum);
        return SSD_ERR_RANGE;
    }
    if (s.u16TSPacketNum + packets > SSD_PACKET_MAX) {
        log_printf("ERROR", "SIP", "[%s:%d]u16OutTSIndex[%u],u16PID[%u],u16TSPacketNum[%u][%u], error\r\n", __func__,
                   __LINE__, outTSIndex, pid, s.u16TSPacketNum, packets);
        return SSD_ERR_RANGE;
    }
    if (packets > SSD_TABLE_PACKETS_MAX) {
        log_printf("ERROR", "SIP", "[%s:%d]u16OutTSIndex[%u],u16PID[%u],AllPacketNum[%u], error\r\n", __func__,
                   __LINE__, outTSIndex, pid, packets);
        return SSD_ERR_RANGE;
    }
    u16 entry = SSD_NONE;
    if (LowestFree(st.firstFreeEntry, SSD_ENTRY_MAX, 1, &entry,
                   [&](u32 i) { return s.arstSIPacket[i].u8Valid != 1; }) != 1) {
        log_printf("ERROR", "SIP", "[%s:%d] get UnusePacketNum:%d not enough", "SSD_GetUnuseSIPacketIndexList",
                   __LINE__, 1);
        log_printf("ERROR", "SIP", "[%s:%d]SSD_GetUnuseSIPacketIndexList error:u16OutTSIndex[%u],u16PID[%u]\r\n",
                   __func__, __LINE__, outTSIndex, pid);
        return SSD_ERR_RANGE;
    }
    u16 slots[SSD_TABLE_PACKETS_MAX];
    if (LowestFree(st.firstFreeSlot, SSD_PACKET_MAX, packets, slots,
                   [&](u32 i) { return s.arstTSPacket[i].u8Valid != 1; }) != packets) {
        log_printf("ERROR", "SIP", "[%s:%d] get UnusePacketNum:%d not enough", "SSD_GetUnuseTSPacketIndexList",
                   __LINE__, packets);
        log_printf("ERROR", "SIP",
                   "[%s:%d]SSD_GetUnuseTSPacketIndexList error:u16OutTSIndex[%u],u16PID[%u],u8AllPacketNum[%u]\r\n",
                   __func__, __LINE__, outTSIndex, pid, packets);
        return SSD_ERR_RANGE;
    }

    SIPacketInfo_st &e = s.arstSIPacket[entry];
    e = SIPacketInfo_st{};
    e.u16Index = entry;
    e.u16Next = SSD_NONE;
    e.u16OutTSIndex = outTSIndex;
    e.u16FirstTSPacket = SSD_NONE;
    e.u16PID = pid;
    e.u8SectionNum = static_cast<u8>(sectionCount);
    e.u8OverOneSectionTotalNum = static_cast<u8>(extra);
    e.u8PacketNum = static_cast<u8>(packets);
    MarkEntry(st, entry);
    ++s.u16SIInfoNum;

    // Every table goes on air under the version its bytes give it.
    std::vector<u8> stamped(sections, sections + length);
    StampLocked(st, outTSIndex, pid, stamped.data(), length);
    sections = stamped.data();

    // Second pass: the images, counters running from 0 over the whole table.
    u8 img[IMAGE_BYTES];
    u32 next = 0;
    u8 counter = 0, sectionIndex = 0;
    for (u32 off = 0; off < length;) {
        const u8 *sec = sections + off;
        const u32 bytes = SectionBytes(sec);
        if (sec[SECTION_NUMBER] != 0) ++sectionIndex;
        for (u32 done = 0, first = 1; done < bytes; first = 0) {
            const u16 i = slots[next];
            MarkSlot(st, i);
            TSPacketInfo_st &t = s.arstTSPacket[i];
            if (next == 0) e.u16FirstTSPacket = i;
            t.u16Next = next + 1 < packets ? slots[next + 1] : SSD_NONE;
            ImageHeader(img, slot, stream, static_cast<u8>(packets), static_cast<u8>(extra), sectionIndex);
            TSHeader(img, pid, first != 0, counter);
            counter = static_cast<u8>((counter + 1) & 0x0F);
            u8 *payload = img + SSD_IMG_TS_PACKET + 4;
            u32 room = TS_PAYLOAD;
            if (first) {
                *payload++ = 0x00;  // pointer_field
                --room;
            }
            const u32 n = bytes - done < room ? bytes - done : room;
            std::memcpy(payload, sec + done, n);
            done += n;
            ToWords(t.aru32Packet, img);
            ++s.u16TSPacketNum;
            ++next;
        }
        off += bytes;
    }

    // The first entry of this PID in the output TS keeps the PID's counter;
    // it goes on from the counter the PID's last table left.
    e.u16CounterEntry = entry;
    st.entryChannel[entry] = ChannelOf(outTSIndex);
    const auto carried = st.carried.find(CarriedKey(st.entryChannel[entry], pid));
    e.u8NextCC = static_cast<u8>(carried != st.carried.end() && carried->second != 0 ? carried->second & 0x0F
                                                                                      : packets & 0x0F);
    for (u16 k = s.aru16OutTSHead[outTSIndex], guard = 0; k < SSD_ENTRY_MAX && guard < SSD_ENTRY_MAX;
         k = s.arstSIPacket[k].u16Next, ++guard) {
        if (s.arstSIPacket[k].u16PID == pid) {
            e.u16CounterEntry = s.arstSIPacket[k].u16CounterEntry;
            break;
        }
    }
    const u16 last = LastEntry(s, outTSIndex);
    if (last == SSD_NONE)
        s.aru16OutTSHead[outTSIndex] = entry;
    else
        s.arstSIPacket[last].u16Next = entry;
    return 0;
}

void FPGA_SendSIPacketbyChannel(const u32 *words, u32 count, u16 outputTSIndex)
{
    // Channels 0 and 1 (64 and 65 on the CI cards) take their SI from RAM 0.
    const u16 base = (Tuner_IsDVBS2CI01() || Tuner_IsABSCI()) ? 64 : 0;
    bool ram0 = false;
    for (u16 i = 0; i < 2 && !ram0; ++i) {
        u16 index = 0xFFFF;
        if (TSP_GetOutputTSIndexByTS_CAM(static_cast<u16>(base + i), &index) == 0 && index == outputTSIndex)
            ram0 = true;
    }
    if (ram0) FPGA_SendSIPacket2Logic(words, count);
    else FPGA_SendSIPacket2Logic1(words, count);
}

void SSD_SendBroadcastSI()
{
    StoreState &st = S();
    SIPacketStore &s = st.store;
    // Which output TS packet RAM 0 serves is found once per tick.
    const u16 base = (Tuner_IsDVBS2CI01() || Tuner_IsABSCI()) ? 64 : 0;
    u16 ram0[2] = {SSD_NONE, SSD_NONE};
    for (u16 k = 0; k < 2; ++k) TSP_GetOutputTSIndexByTS_CAM(static_cast<u16>(base + k), &ram0[k]);
    for (u32 ts = 0; ts < SSD_OUTTS_MAX; ++ts) {
        const bool toRam0 = ts == ram0[0] || ts == ram0[1];
        for (u16 e = s.aru16OutTSHead[ts], guard = 0; e < SSD_ENTRY_MAX && guard < SSD_ENTRY_MAX;
             e = s.arstSIPacket[e].u16Next, ++guard) {
            SIPacketInfo_st &entry = s.arstSIPacket[e];
            for (u16 p = entry.u16FirstTSPacket, pg = 0; p < SSD_PACKET_MAX && pg < SSD_TABLE_PACKETS_MAX;
                 p = s.arstTSPacket[p].u16Next, ++pg) {
                u32 *words = s.arstTSPacket[p].aru32Packet;
                const u32 extra = words[SSD_IMG_EXTRA_SECTIONS / 4] >> 8 & 0xFF;
                const u32 index = words[SSD_IMG_SECTION_INDEX / 4] & 0xFF;
                if (s.u16SendInterval != 0 && extra != 0 && entry.u16RotationCount % (extra + 1) != index) continue;
                // Each packet sent takes the PID's next counter: for a table
                // alone on its PID this advances every packet by the table's
                // packet count per full rotation.
                u8 &cc = s.arstSIPacket[entry.u16CounterEntry < SSD_ENTRY_MAX ? entry.u16CounterEntry : e].u8NextCC;
                u32 &header = words[SSD_IMG_TS_HEADER_WORD];
                header = (header & ~0x0Fu) | cc;
                cc = static_cast<u8>((cc + 1) & 0x0F);
                if (toRam0)
                    FPGA_SendSIPacket2Logic(words, SIP_PACKET_WORDS);
                else
                    FPGA_SendSIPacket2Logic1(words, SIP_PACKET_WORDS);
            }
            if (s.u16SendInterval == 0) {
                entry.u16RotationCount = 0;
            } else if (++entry.u16RotationCount > entry.u8OverOneSectionTotalNum) {
                entry.u16RotationCount = 0;
            }
        }
    }
}

void SSD_InitBroadcastSI()
{
    StoreState &st = S();
    std::lock_guard hold(st.lock);
    ResetStoreLocked(st);
}

void SSD_ForgetContinuity()
{
    StoreState &st = S();
    std::lock_guard hold(st.lock);
    st.carried.clear();
    st.onAir.clear();
}

u8 SSD_OnAirVersion(u16 outTSIndex, u16 pid, const u8 *content, u32 length, u8 proposed)
{
    StoreState &st = S();
    std::lock_guard hold(st.lock);
    return OnAirVersionLocked(st, OnAirKey(outTSIndex, pid, content, content != nullptr ? length : 0), content,
                              length, proposed);
}

void SSD_InitBroadcastSIWithoutCAM()
{
    StoreState &st = S();
    std::lock_guard hold(st.lock);
    // The CAM paths' output TSs keep their tables; every other stored table
    // goes, those of output TSs the model has dropped too.
    std::array<u16, 2> cam = {SSD_NONE, SSD_NONE};
    if (Tuner_IsDVBS2CI01() || Tuner_IsABSCI()) {
        for (u16 k = 0; k < cam.size(); ++k)
            if (TSP_GetOutputTSIndex(static_cast<u16>(64 + k), TSP_GetTSParamHandle(), &cam[k]) != 0) cam[k] = SSD_NONE;
    }
    for (u16 ts = 0; ts < SSD_OUTTS_MAX; ++ts) {
        if (st.store.aru16OutTSHead[ts] == SSD_NONE || ts == cam[0] || ts == cam[1]) continue;
        if (const u32 rc = SSD_ClearBroadcastSI(&st.store, ts); rc != 0)
            log_printf("ERROR", "SIP", "[%s:%d] u16OutTSIndex[%d] SSD_ClearBroadcastSI error[0x%x]!\n", __func__,
                       __LINE__, ts, rc);
    }
    st.store.u16SendInterval = 1;
}

void SSD_InitBroadcastSI_CAM()
{
    StoreState &st = S();
    std::lock_guard hold(st.lock);
    for (u8 cam = 0; cam < 2; ++cam) {
        u16 index = SSD_NONE;
        if (TSP_GetCamOutputTSIndex(cam, TSP_GetTSParamHandle(), &index) != 0) continue;
        if (const u32 rc = SSD_ClearBroadcastSI(&st.store, index); rc != 0)
            log_printf("ERROR", "SIP", "[%s:%d] u16Channel[%d] SSD_ClearBroadcastSI error[0x%x]!\n", __func__,
                       __LINE__, cam, rc);
    }
    st.store.u16SendInterval = 1;
}

u32 SSD_ClearOneSIPacketInfo(SIPacketStore *store, u16 entry)
{
    if (store == nullptr || entry >= SSD_ENTRY_MAX) {
        log_printf("ERROR", "SIP", "[%s:%d] Input error:pstSIPacket[%p] u16SIPacketIndex[%d] out of range!\n",
                   __func__, __LINE__, static_cast<void *>(store), entry);
        return SSD_ERR_PARAM;
    }
    u16 p = store->arstSIPacket[entry].u16FirstTSPacket;
    if (p >= SSD_PACKET_MAX) {
        log_printf("ERROR", "SIP", "[%s:%d] u16TSPacketIndex[%d] out of range!\n", __func__, __LINE__, p);
        return SSD_ERR_RANGE;
    }
    StoreState &st = S();
    for (u32 guard = 0; p < SSD_PACKET_MAX && guard < SSD_TABLE_PACKETS_MAX; ++guard) {
        TSPacketInfo_st &t = store->arstTSPacket[p];
        const u16 next = t.u16Next;
        std::memset(static_cast<void *>(&t), 0, sizeof t);
        if (store->u16TSPacketNum > 0) --store->u16TSPacketNum;
        if (store == &st.store && p < st.firstFreeSlot) st.firstFreeSlot = p;
        p = next;
    }
    return 0;
}

u32 SSD_ClearBroadcastSI(SIPacketStore *store, u16 outTSIndex)
{
    if (store == nullptr) {
        log_printf("ERROR", "SIP", "[%s:%d] Input error:pstSIPacket[%p]\n", __func__, __LINE__,
                   static_cast<void *>(store));
        return SSD_ERR_PARAM;
    }
    StoreState &st = S();
    for (u32 ts = 0; ts < SSD_OUTTS_MAX; ++ts) {
        const u16 head = store->aru16OutTSHead[ts];
        if (head >= SSD_ENTRY_MAX || store->arstSIPacket[head].u16OutTSIndex != outTSIndex) continue;
        for (u16 e = head, guard = 0; e < SSD_ENTRY_MAX && guard < SSD_ENTRY_MAX; ++guard) {
            if (store == &st.store) KeepCounter(st, e);
            if (const u32 rc = SSD_ClearOneSIPacketInfo(store, e); rc != 0) {
                log_printf("ERROR", "SIP", "[%s:%d] u16OutTSIndex[%d] SSD_ClearOneSIPacketInfo error[0x%x]!\n",
                           __func__, __LINE__, outTSIndex, rc);
                return rc;
            }
            const u16 next = store->arstSIPacket[e].u16Next;
            store->arstSIPacket[e] = SIPacketInfo_st{};
            if (store->u16SIInfoNum > 0) --store->u16SIInfoNum;
            if (store == &st.store && e < st.firstFreeEntry) st.firstFreeEntry = e;
            e = next;
        }
        store->aru16OutTSHead[ts] = SSD_NONE;
    }
    return 0;
}

u32 SSD_AddTimeSITable(const u8 *section, u16 length, u16 outChannel, u16 pid, u8 counter)
{
    if (section == nullptr || length == 0 || length > TS_PAYLOAD - 1) {
        log_printf("ERROR", "SIP", "[%s:%d]Input error:pu8Section[%p],u16OutTSIndex[%u]\r\n", __func__, __LINE__,
                   static_cast<const void *>(section), outChannel);
        return SSD_ERR_PARAM;
    }
    u16 index = SSD_NONE;
    if (const u32 rc = TSP_GetOutputTSIndexByTS_CAM(outChannel, &index); rc != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] TSP_GetOutputTSIndexByTS return error\r\n\n", __func__, __LINE__);
        return rc;
    }
    TSParam_st *model = TSP_GetTSParamHandle();
    if (index == SSD_NONE || model == nullptr || index >= model->u32OutputTSNumber) {
        log_printf("ERROR", "TSP", "[%s:%d] TSP_GetOutputTSIndexByTS error\r\n\n", __func__, __LINE__);
        return 0;
    }
    const OutputTS_st &ts = std::as_const(model->pOutputTS)[index];
    StoreState &st = S();
    u32 slot = 0;
    while (slot < SSD_TIME_PACKET_MAX && st.time[slot].u8Valid == 1) ++slot;
    if (slot == SSD_TIME_PACKET_MAX) {
        log_printf("ERROR", "SIP", "[%s:%d] [SSD_GetUnuseTSPacketIndexList] get UnuseTimePacketNum fail\n\n",
                   "SSD_GetUnuseTimeTSPacketIndex", __LINE__);
        log_printf("ERROR", "SIP", "[%s:%d] [SSD_AddTimeSITable]OutTSChannel:%d PID:%d SSD_GetUnuseTimeTSPacketIndex fail\n",
                   __func__, __LINE__, outChannel, pid);
        return SSD_ERR_TIME_FULL;
    }
    TSPacketInfo_st &t = st.time[slot];
    t.u8Valid = 1;
    t.u16Index = static_cast<u16>(slot);
    t.u16Next = SSD_NONE;
    u8 img[IMAGE_BYTES];
    ImageHeader(img, ts.u8Slot, StreamIdOf(ts.u16Channel), 1, 0, 0);
    TSHeader(img, pid, true, counter);
    img[SSD_IMG_TS_PACKET + 4] = 0x00;
    std::memcpy(img + SSD_IMG_TS_PACKET + 5, section, length);
    ToWords(t.aru32Packet, img);
    return 0;
}

void SSD_ClearTimeSI()
{
    for (TSPacketInfo_st &t : S().time) std::memset(static_cast<void *>(&t), 0, sizeof t);
}

void SSD_SendTimeSI()
{
    for (const TSPacketInfo_st &t : S().time) {
        if (t.u8Valid == 1) FPGA_SendSIPacket2Logic1(t.aru32Packet, SIP_PACKET_WORDS);
    }
}

const TSPacketInfo_st *SSD_GetTimePacket(u16 slot) { return slot < SSD_TIME_PACKET_MAX ? &S().time[slot] : nullptr; }
