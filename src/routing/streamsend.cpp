/*
 * Copies input TS, program, PID, descriptor and NIT records into output records and delivers them,
 * in counted messages, to the slot that owns the output channels. Adds run from a destination set
 * through one call per slot, which sends the parent records first, then what belongs to them, and
 * closes with one resource update. Deletes take the same walk but send only small records naming
 * source and output. The slot decides the route: a direct call on this card, the link for other
 * cards. Channel numbers stay in the caller's numbering until a record is filled. The input store
 * is only read here, and it must not change during a call.
 */
#include "routing/streamsend.h"

#include "board/cardtype.h"
#include "board/numbering.h"
#include "board/status.h"
#include "board/streamid.h"
#include "chassis/ipclient.h"
#include "core/log.h"
#include "tsmodel/applymask.h"
#include "routing/muxlut.h"
#include "routing/outbuild.h"
#include "scan/scanreq.h"
#include "scan/stream_msg.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/store.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

// While this is nonzero, SendDelete leaves out the resource update command to other slots; deletes
// on this card still recompute at once. This code only reads it.
std::atomic<u8> g_isDelDestChannel{0};

namespace {

// Passes the function name and line ahead of the caller's arguments, so every format must begin
// with [%s:%d]. __VA_OPT__ drops the comma when there are no further arguments.
#define SEND_LOG(level, fmt, ...) log_printf(level, "TSP", fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

constexpr u32 ERR_PARAM = 2050;
constexpr u32 ERR_NO_MEMORY = 2052;
// Marks an index field that refers to nothing; it must be tested before the value is used as an
// array index.
constexpr u16 NONE = 0xFFFF;
// One channel per mask bit, so an array of this size holds whatever a single destination entry can
// name.
constexpr u32 MAX_CHANNELS = TSP_DEST_MASK_WORDS * 32;
// Limit for a whole link message, including the count byte in front of the records.
constexpr u32 LINK_PAYLOAD_MAX = 5120;

bool IsLocal(u8 slot) { return slot == Status_GetSlotID(); }

// Output channel as the destination numbers it: this card's own outputs sit
// two above its CAM outputs, except on the CI cards.
u16 OutChannel(u8 slot, u16 channel)
{
    // Apply this once, when a record is filled: channel 3 becomes 5 for this card and stays 3 for
    // another slot. Passing an already shifted number to a sender would shift it twice.
    if (IsLocal(slot) && Tuner_IsDVBS2CI01() != 1 && Tuner_IsABSCI() != 1) return static_cast<u16>(channel + 2);
    return channel;
}

// Gives the stride used to cut a record array into messages, so it must match the struct the
// caller built for that type. The default serves the delete messages; a new type with a larger or
// smaller record needs its own case, or the copies would start at wrong offsets.
u32 RecordSize(u16 type)
{
    switch (type) {
    case IPCOMM_SEND_ADD_TS_MSG: return sizeof(OutputTS_st);
    case IPCOMM_SEND_ADD_PROG_MSG:
    case IPCOMM_SEND_SET_SCR_MSG:
    case IPCOMM_SEND_DEL_SCR_MSG: return sizeof(OutputProg_st);
    case IPCOMM_SEND_ADD_PID_MSG:
    case IPCOMM_SEND_SET_SCR_PID_MSG: return sizeof(OutputPID_st);
    case IPCOMM_SEND_ADD_NIT_MSG: return sizeof(InputTable_st);
    case IPCOMM_SEND_ADD_DESC_MSG: return sizeof(InputDesc_st);
    default: return sizeof(TSDelRecord);
    }
}

// One message: to the receiver here, or over the link.
u32 SendOne(u8 slot, u16 type, const u8 *payload, u32 length)
{
    // The local receiver takes the same bytes as a remote card would, count byte included, so both
    // routes share one message layout.
    if (IsLocal(slot)) {
        const u32 rc = TSP_ConstructOutputTS_CAM(payload, type, static_cast<u16>(length));
        if (rc != 0) SEND_LOG("ERROR", "[%s:%d]TSP_ConstructOutputTS error,enErrCode[%u]\r\n", rc);
        return rc;
    }
    const u32 rc = IPComm_SendData2Slot(slot, type, payload, length);
    if (rc != 0) SEND_LOG("ERROR", "[%s:%d]IPComm_SendData2Slot error,enErrCode[%u]\r\n", rc);
    return rc;
}

// The records, cut into consecutive messages of the same type in order. Add
// batches stop at the first failure; delete batches log it and go on.
u32 SendRecords(u8 slot, u16 type, const void *records, u32 count, bool stopOnFailure)
{
    // Size and limit both follow from the type, so a caller only has to pass the right type with
    // its records.
    const u32 size = RecordSize(type);
    const u32 per = TSP_MaxRecordsPerMessage(type, slot);
    // Sized for the largest message needed, not for the whole batch; the buffer is reused for each
    // piece. The extra byte is the record count.
    const u32 bufLen = 1 + std::min(count, per) * size;
    std::unique_ptr<u8[]> buf(new (std::nothrow) u8[bufLen]());
    if (!buf) {
        SEND_LOG("ERROR", "[%s:%d]calloc Error,u32BufLen[%u]\r\n", bufLen);
        return ERR_NO_MEMORY;
    }
    const u8 *src = static_cast<const u8 *>(records);
    u32 first = 0;
    u32 result = 0;
    while (first < count) {
        // With 250 records and a limit of 100, the pieces start at 0, 100 and 200 and hold 100,
        // 100 and 50 records. A count of zero never enters the loop and sends nothing.
        const u32 n = std::min(per, count - first);
        // The count travels in one byte, so the limit per message must stay at or below 255.
        buf[0] = static_cast<u8>(n);
        std::memcpy(buf.get() + 1, src + first * size, n * size);
        const u32 rc = SendOne(slot, type, buf.get(), 1 + n * size);
        if (rc != 0) {
            // Messages sent before the failing one have already been delivered and are not
            // withdrawn here.
            if (stopOnFailure) return rc;
            // Keeps the first error code while the remaining pieces are still sent.
            if (result == 0) result = rc;
        }
        first += n;
    }
    return stopOnFailure ? 0 : result;
}

// Records built in a zeroed heap array of exactly their number.
template <typename R>
std::unique_ptr<R[]> Records(u32 n)
{
    // The trailing parentheses zero the array, so fields a builder does not set go out as zero.
    // nothrow turns a failed allocation into a null pointer, which the callers test.
    return std::unique_ptr<R[]>(new (std::nothrow) R[n == 0 ? 1 : n]());
}

// Closes an add batch: the slot waits for the apply; the destination
// recomputes its channel states.
u32 CloseBatch(u8 slot)
{
    // Marked before the recompute, so the slot counts as waiting for the apply even when the
    // update below fails.
    TSP_SetApplySlot(slot);
    if (IsLocal(slot)) return TSP_UpdateResourceInfo();
    const u32 rc = IPComm_SendCmd2Slot(slot, IPCOMM_SEND_UPDATE_RESOURCE_MSG);
    if (rc != 0) SEND_LOG("ERROR", "[%s:%d]IPComm_SendCmd2Slot error,enErrCode[%u]\r\n", rc);
    return rc;
}

// Channels of one destination entry in ascending order, with their bypass bits.
u16 EntryChannels(const DestEntry_st &e, u16 *channels, u8 *bypass)
{
    // The caller's arrays need room for MAX_CHANNELS entries, since every mask bit may be set.
    // bypass may be null when the flags are not wanted.
    u16 n = 0;
    for (u32 w = 0; w < TSP_DEST_MASK_WORDS; ++w) {
        if (e.aru32DestChannel[w] == 0) continue;
        for (u32 b = 0; b < 32; ++b) {
            if ((e.aru32DestChannel[w] >> b & 1) == 0) continue;
            // Bit 5 of word 1 is channel 1 * 32 + 5 = 37. Its bypass flag sits at the same word
            // and bit of the second mask and is stored at the same position n.
            channels[n] = static_cast<u16>(w * 32 + b);
            if (bypass != nullptr) bypass[n] = static_cast<u8>(e.aru32BypassChannel[w] >> b & 1);
            ++n;
        }
    }
    return n;
}

// Decides whether a program needs a separate descriptor message: it must have a descriptor index
// and a length above TSP_DESC_FIELD_LEN. A length exactly equal to the limit does not count as
// long.
bool HasLongProgInfo(const InputProg_st &p)
{
    return p.u16ProgramInfoDescriptorIndex != NONE && p.u16ProgramInfoLength > TSP_DESC_FIELD_LEN;
}

// Only CAM indexes 0 and 1 are turned into a stream ID; any other value gives 0.
u16 CamStream(u8 camIndex) { return camIndex <= 1 ? TSP_CICamIndex2StreamID(camIndex) : 0; }

// Builds the output record of one PID for one channel. pidIndex is a position in this card's input
// PID list, not the PID value, and the caller chooses it because ES-level ECM records carry the
// index of their ES instead of their own.
OutputPID_st OutPID(const InputPID_st &in, u8 slot, u16 channel, u16 pidIndex)
{
    OutputPID_st o{};
    TSP_InitOutputPID(&o, &in);
    // Set after the init call, so the destination values stand whatever that call copied from the
    // input record.
    o.u8OutSlot = slot;
    o.u16ChannelID = OutChannel(slot, channel);
    o.u16PIDID = pidIndex;
    return o;
}

// Builds the output record of one program for one channel. As in OutPID, the slot and channel are
// written after the init call.
OutputProg_st OutProg(const InputProg_st &in, u8 slot, u16 channel)
{
    OutputProg_st o{};
    TSP_InitOutputProg(&o, &in);
    // The index into this card's descriptor list is not passed on. A long descriptor follows in
    // its own message, which names the program by its index.
    o.u16ProgramInfoDescriptorIndex = NONE;
    o.u8OutSlot = slot;
    o.u16ChannelID = OutChannel(slot, channel);
    return o;
}

// Selects the store list the index refers to, the word layout of the delete record and the message
// type.
enum class DelKind { TS, Prog, PID };

// Sends one delete record per channel set in the entry, then has the destination recompute. It
// does not check index or pointers; the three public delete functions do that first. The source
// channel is read from the store, so the input record must still be in place when the delete is
// sent.
u32 SendDelete(DelKind kind, u16 index, TSParam_st *store, const DestEntry_st *entry)
{
    u16 channel = 0;
    // A TS or a program is taken to come from this card; a PID carries its own source slot, which
    // replaces this below.
    u8 srcSlot = Status_GetSlotID();
    u8 filter = 0;
    if (kind == DelKind::TS) {
        channel = store->pInputTS[index].u16Channel;
    } else if (kind == DelKind::Prog) {
        channel = store->pInputProgram[index].u16Channel;
    } else {
        const InputPID_st &p = store->pInputPID[index];
        channel = p.u16Channel;
        srcSlot = p.u8Slot;
        filter = p.u8FilterFlag;
    }
    const u8 slot = entry->u8DestSlot;
    // Has a place for every mask bit, so n cannot run past the end. Zeroing matters because the
    // two layouts below fill different words.
    TSDelRecord recs[MAX_CHANNELS]{};
    u32 n = 0;
    for (u32 w = 0; w < TSP_DEST_MASK_WORDS; ++w) {
        for (u32 b = 0; b < 32; ++b) {
            if ((entry->aru32DestChannel[w] >> b & 1) == 0) continue;
            const u16 out = OutChannel(slot, static_cast<u16>(w * 32 + b));
            TSDelRecord &r = recs[n++];
            r.u8SrcSlot = srcSlot;
            // The layouts differ: a TS delete has the source channel in word 4 and the output in
            // word 6. Program and PID deletes have the source in word 2, the output in word 4 and
            // the list index in word 6. Mixing them up would make the receiver take an output for
            // a source channel.
            if (kind == DelKind::TS) {
                r.u16Word4 = channel;
                r.u16Word6 = out;
            } else {
                // Zero for a program; for a PID it is the filter flag of the input record.
                r.u8Mode = filter;
                r.u16Word2 = channel;
                r.u16Word4 = out;
                r.u16Word6 = index;
            }
        }
    }
    // An entry without channels sends nothing and does not mark the slot for the apply.
    if (n == 0) return 0;
    const u16 type = kind == DelKind::TS     ? IPCOMM_SEND_DEL_TS_MSG
                     : kind == DelKind::Prog ? IPCOMM_SEND_DEL_PROG_MSG
                                             : IPCOMM_SEND_DEL_PID_MSG;
    // A failed message is logged by the sender and the batch goes on.
    (void)SendRecords(slot, type, recs, n, false);
    // The lookup tables are rewritten only when the input channel needs a scan, and before the
    // recompute. The results of these local calls are dropped, so this branch does not fail.
    if (IsLocal(slot)) {
        if (TSP_IfNeedToScanTS(channel) == 1) {
            (void)TSP_WriteOutputLUTInfo();
            (void)TSP_WriteByPassOutputLUTInfo();
        }
        (void)TSP_UpdateResourceInfo();
    } else if (g_isDelDestChannel.load() == 0) {
        // One update command covers the whole batch, so it is sent after the last delete message.
        // Its failure is the only one SendDelete returns.
        const u32 rc = IPComm_SendCmd2Slot(slot, IPCOMM_SEND_UPDATE_RESOURCE_MSG);
        if (rc != 0) {
            SEND_LOG("ERROR", "[%s:%d]IPComm_SendCmd2Slot error,enErrCode[%u]\r\n", rc);
            return rc;
        }
    }
    // Reached only when there were channels to delete and the update command, if one was sent,
    // succeeded.
    TSP_SetApplySlot(slot);
    return 0;
}

}  // namespace

// Sends with the rules of an add batch: the first failure ends it and is returned. The records
// must be an array of the struct that RecordSize assumes for the type. No resource update follows;
// the caller has to see to that.
u32 TSP_SendRecords2Slot(u8 u8DestSlot, u16 u16DataType, const void *records, u32 u32Count)
{
    return SendRecords(u8DestSlot, u16DataType, records, u32Count, true);
}

// The link limit applies only to other slots. One byte goes to the count, so a 40-byte record
// would allow 5119 / 40 = 127 per message, capped by TSP_MSG_MAX_RECORDS.
u32 TSP_MaxRecordsPerMessage(u16 u16DataType, u8 u8DestSlot)
{
    if (IsLocal(u8DestSlot)) return TSP_MSG_MAX_RECORDS;
    return std::min<u32>(TSP_MSG_MAX_RECORDS, (LINK_PAYLOAD_MAX - 1) / RecordSize(u16DataType));
}

// Puts one input TS on several channels of one slot: first one TS record per channel, then for
// each channel the programs, the PIDs outside the program lists and the NIT tables.
// aru16DestChannel and aru8BypassFlag run in parallel and both need u16Count entries. An error
// returns at once, without the closing update, and leaves what was already sent.
u32 TSP_SendTSToOutputBoard(u16 u16InTSIndex, TSParam_st *pstParamTS, u8 u8DestSlot, const u16 *aru16DestChannel,
                            const u8 *aru8BypassFlag, u16 u16Count)
{
    if (pstParamTS == nullptr || aru16DestChannel == nullptr || aru8BypassFlag == nullptr ||
        u16InTSIndex >= pstParamTS->u32InputTSNumber.load()) {
        SEND_LOG("ERROR",
                 "[%s:%d]Input Error:pstParamTS[%p],u16InTSIndex[%u],aru16DestChannel[%p],aru8BypassFlag[%p]\r\n",
                 static_cast<void *>(pstParamTS), u16InTSIndex, static_cast<const void *>(aru16DestChannel),
                 static_cast<const void *>(aru8BypassFlag));
        return ERR_PARAM;
    }
    // Tested after the parameters, so bad arguments are still reported. With no channels, nothing
    // is sent and the slot is not marked for the apply.
    if (u16Count == 0) return 0;
    const InputTS_st &in = pstParamTS->pInputTS[u16InTSIndex];
    auto recs = Records<OutputTS_st>(u16Count);
    if (!recs) {
        SEND_LOG("ERROR", "[%s:%d]calloc Error,u32BufLen[%u]\r\n", 1 + u16Count * u32{sizeof(OutputTS_st)});
        return ERR_NO_MEMORY;
    }
    u32 port = 0, channelInPort = 0;
    // Without a port mapping for the input channel, the records go out with port 0 and the add
    // continues.
    if (_web_GetInPortAndChannelByRealChannel(in.u16Channel, &port, &channelInPort) != 1) port = 0;
    for (u16 i = 0; i < u16Count; ++i) {
        OutputTS_st &o = recs[i];
        o.u16Reserved8 = in.u16Reserved10;
        o.u16TSID = in.u16TSID;
        o.u16OrgNetworkID = in.u16OrgNetworkID;
        o.u8Valid = 1;
        o.u8Slot = u8DestSlot;
        o.u16Channel = OutChannel(u8DestSlot, aru16DestChannel[i]);
        // Any nonzero flag is sent as exactly 1.
        o.u8BypassFlag = aru8BypassFlag[i] != 0 ? 1 : 0;
        // The bypass source fields are filled for every record, whether or not its bypass flag is
        // set.
        o.u8BypassSrcSlot = Status_GetSlotID();
        o.u16BypassSrcChannel = in.u16Channel;
        o.u16NITIndex = in.u16NITIndex;
        o.u16BypassSrcStreamID = TSP_InputChannel2StreamID(in.u16Channel);
        o.u8BypassSrcPort = static_cast<u8>(port);
    }
    // The TS records for all channels go ahead of the programs and PIDs, so the receiver knows
    // each output TS before its contents arrive.
    u32 rc = SendRecords(u8DestSlot, IPCOMM_SEND_ADD_TS_MSG, recs.get(), u16Count, true);
    // Freed early, since the nested sends below allocate their own record arrays.
    recs.reset();
    if (rc != 0) return rc;
    for (u16 i = 0; i < u16Count; ++i) {
        // Passed on in the caller's numbering; the nested senders apply OutChannel themselves.
        const u16 c = aru16DestChannel[i];
        if ((rc = TSP_SendInputTSProgToOutputBoard(u16InTSIndex, pstParamTS, u8DestSlot, c)) != 0) {
            SEND_LOG("ERROR", "[%s:%d]TSP_SendInputTSProgToOutputBoard error\r\n");
            return rc;
        }
        if ((rc = TSP_SendInputTSPIDToOutputBoard(u16InTSIndex, pstParamTS, u8DestSlot, c)) != 0) {
            SEND_LOG("ERROR", "[%s:%d]TSP_SendInputTSPIDToOutputBoard error\r\n");
            return rc;
        }
        if ((rc = TSP_SendInputNITTableToOutputBoard(u16InTSIndex, pstParamTS, u8DestSlot, c)) != 0) {
            SEND_LOG("ERROR", "[%s:%d]TSP_SendInputNITTableToOutputBoard error\r\n");
            return rc;
        }
    }
    // Closed once for the whole set, as the nested senders do not ask for an update.
    return CloseBatch(u8DestSlot);
}

// Sends all programs of a TS to one channel in three passes: the program records, the PIDs of each
// program, then the long descriptors. It does not close the batch, so it is meant to run inside a
// larger add such as TSP_SendTSToOutputBoard.
u32 TSP_SendInputTSProgToOutputBoard(u16 u16InTSIndex, TSParam_st *pstParamTS, u8 u8DestSlot, u16 u16Channel)
{
    if (pstParamTS == nullptr || u16InTSIndex >= pstParamTS->u32InputTSNumber.load()) {
        SEND_LOG("ERROR", "[%s:%d]Input Error:pstParamTS[%p],u16InTSIndex[%u]\r\n", static_cast<void *>(pstParamTS),
                 u16InTSIndex);
        return ERR_PARAM;
    }
    IndexList_st progs{};
    u32 rc = TSP_GetInTSProgIndexList(u16InTSIndex, pstParamTS, &progs);
    if (rc != 0) {
        SEND_LOG("ERROR", "[%s:%d]TSP_GetInTSProgIndexList error\r\n");
        return rc;
    }
    // A TS without programs is valid and counts as success.
    if (progs.u16IndexListNum == 0) return 0;
    SEND_LOG("INFO", "[%s:%d]InputProg num[%u]\r\n", progs.u16IndexListNum);
    auto recs = Records<OutputProg_st>(progs.u16IndexListNum);
    if (!recs) {
        SEND_LOG("ERROR", "[%s:%d]calloc Error,u32BufLen[%u]\r\n",
                 1 + progs.u16IndexListNum * u32{sizeof(OutputProg_st)});
        return ERR_NO_MEMORY;
    }
    for (u16 i = 0; i < progs.u16IndexListNum; ++i)
        recs[i] = OutProg(pstParamTS->pInputProgram[progs.aru16Index[i]], u8DestSlot, u16Channel);
    // All program records go first, so that each PID record that follows belongs to a program
    // already announced.
    rc = SendRecords(u8DestSlot, IPCOMM_SEND_ADD_PROG_MSG, recs.get(), progs.u16IndexListNum, true);
    recs.reset();
    if (rc != 0) return rc;
    for (u16 i = 0; i < progs.u16IndexListNum; ++i) {
        if ((rc = TSP_SendInputProgPIDToOutputBoard(progs.aru16Index[i], pstParamTS, u8DestSlot, u16Channel)) != 0) {
            SEND_LOG("ERROR", "[%s:%d]TSP_SendInputProgPIDToOutputBoard error\r\n");
            return rc;
        }
    }
    for (u16 i = 0; i < progs.u16IndexListNum; ++i) {
        // Most of the work for a program is done by now; this pass only adds descriptors that
        // HasLongProgInfo accepts.
        if (!HasLongProgInfo(pstParamTS->pInputProgram[progs.aru16Index[i]])) continue;
        if ((rc = TSP_SendInputProgDescToOutputBoard(progs.aru16Index[i], pstParamTS, u8DestSlot, u16Channel)) != 0) {
            SEND_LOG("ERROR", "[%s:%d]TSP_SendInputProgDescToOutputBoard error\r\n");
            return rc;
        }
    }
    return 0;
}

// Gathers the PIDs of one program into a single batch for one channel, in the order PCR, ES,
// program-level list, ES-level ECM. The lists are read and counted first, so the array can be
// allocated once at its exact size. Like the other nested senders, it leaves the resource update
// to its caller.
u32 TSP_SendInputProgPIDToOutputBoard(u16 u16InProgIndex, TSParam_st *pstParamTS, u8 u8DestSlot, u16 u16Channel)
{
    if (pstParamTS == nullptr || u16InProgIndex >= pstParamTS->u32InputProgramNumber.load()) {
        SEND_LOG("ERROR", "[%s:%d]Input Error:pstParamTS[%p],u16InProgIndex[%u]\r\n",
                 static_cast<void *>(pstParamTS), u16InProgIndex);
        return ERR_PARAM;
    }
    const InputProg_st &prog = pstParamTS->pInputProgram[u16InProgIndex];
    const u32 pidCount = pstParamTS->u32InputPIDNumber.load();
    auto es = std::make_unique<IndexList_st>();
    auto psEcm = std::make_unique<IndexList_st>();
    u32 rc = TSP_GetInProgESPIDIndexList(u16InProgIndex, pstParamTS, es.get());
    if (rc != 0) {
        SEND_LOG("ERROR", "[%s:%d]TSP_GetInProgESPIDIndexList error\r\n");
        return rc;
    }
    if ((rc = TSP_GetInProgPSECMPIDIndexList(u16InProgIndex, pstParamTS, psEcm.get())) != 0) {
        SEND_LOG("ERROR", "[%s:%d]TSP_GetInProgPSECMPIDIndexList error\r\n");
        return rc;
    }
    // ES-level ECM lists, read first so that the records can be counted.
    auto esEcm = std::unique_ptr<IndexList_st[]>(new (std::nothrow) IndexList_st[es->u16IndexListNum + 1]());
    if (!esEcm) return ERR_NO_MEMORY;
    // An index at or beyond the PID count, such as 0xFFFF, means that the program has no PCR
    // record to send.
    const bool hasPCR = prog.u16PCRIndex < pidCount;
    // With a PCR, two ES, one program-level PID, and one ECM on the first ES only, the total is 1
    // + 2 + 1 + 1 = 5. The fill loops below must add exactly what is counted here, or they would
    // write past the array.
    u32 total = (hasPCR ? 1u : 0u) + es->u16IndexListNum + psEcm->u16IndexListNum;
    for (u16 i = 0; i < es->u16IndexListNum; ++i) {
        if ((rc = TSP_GetInPIDESECMPIDIndexList(es->aru16Index[i], pstParamTS, &esEcm[i])) != 0) {
            SEND_LOG("ERROR", "[%s:%d]TSP_GetInPIDESECMPIDIndexList error\r\n");
            return rc;
        }
        total += esEcm[i].u16IndexListNum;
    }
    if (total == 0) return 0;
    auto recs = Records<OutputPID_st>(total);
    if (!recs) {
        SEND_LOG("ERROR", "[%s:%d]calloc Error,u32BufLen[%u],u16PIDNum[%u]\r\n",
                 1 + total * u32{sizeof(OutputPID_st)}, total);
        return ERR_NO_MEMORY;
    }
    // Given to the PCR and ES records only; the ECM records keep the value they got from
    // TSP_InitOutputPID.
    const u16 camStream = CamStream(prog.u8CAMIndex);
    u32 n = 0;
    if (hasPCR) {
        recs[n] = OutPID(pstParamTS->pInputPID[prog.u16PCRIndex], u8DestSlot, u16Channel, prog.u16PCRIndex);
        recs[n++].u16CIStreamID = camStream;
    }
    for (u16 i = 0; i < es->u16IndexListNum; ++i) {
        const u16 x = es->aru16Index[i];
        const InputPID_st &p = pstParamTS->pInputPID[x];
        recs[n] = OutPID(p, u8DestSlot, u16Channel, x);
        recs[n].u16CIStreamID = camStream;
        // Written explicitly for the ES and ECM records. The PCR record above keeps what the init
        // call gave it.
        recs[n++].u8FilterFlag = p.u8FilterFlag;
    }
    for (u16 i = 0; i < psEcm->u16IndexListNum; ++i) {
        const u16 x = psEcm->aru16Index[i];
        const InputPID_st &p = pstParamTS->pInputPID[x];
        recs[n] = OutPID(p, u8DestSlot, u16Channel, x);
        recs[n++].u8FilterFlag = p.u8FilterFlag;
    }
    // Walks the ES list in the same order as the counting loop, because esEcm[i] belongs to the ES
    // at position i.
    for (u16 i = 0; i < es->u16IndexListNum; ++i) {
        for (u16 k = 0; k < esEcm[i].u16IndexListNum; ++k) {
            const u16 x = esEcm[i].aru16Index[k];
            const InputPID_st &p = pstParamTS->pInputPID[x];
            // The content comes from the ECM, but the index is that of its ES. For ES 12 with ECM
            // 30, u16PIDID is 12 and u16FirstESECMIndex is 30, which ties the two together at the
            // receiver.
            recs[n] = OutPID(p, u8DestSlot, u16Channel, es->aru16Index[i]);
            recs[n].u16FirstESECMIndex = x;
            recs[n++].u8FilterFlag = p.u8FilterFlag;
        }
    }
    return SendRecords(u8DestSlot, IPCOMM_SEND_ADD_PID_MSG, recs.get(), n, true);
}

// Sends the program-info descriptor of one program as a single record. It does not test the
// length; the callers use HasLongProgInfo to decide whether it is needed.
u32 TSP_SendInputProgDescToOutputBoard(u16 u16InProgIndex, TSParam_st *pstParamTS, u8 u8DestSlot, u16 u16Channel)
{
    if (pstParamTS == nullptr || u16InProgIndex >= pstParamTS->u32InputProgramNumber.load()) {
        SEND_LOG("ERROR", "[%s:%d]Input Error:pstParamTS[%p],u16InProgIndex[%u]\r\n",
                 static_cast<void *>(pstParamTS), u16InProgIndex);
        return ERR_PARAM;
    }
    const InputProg_st &prog = pstParamTS->pInputProgram[u16InProgIndex];
    const u16 d = prog.u16ProgramInfoDescriptorIndex;
    // Must come before the range test, which would report the no-descriptor mark as a parameter
    // error.
    if (d == NONE) return 0;
    if (d >= pstParamTS->u32InputDescriptorNumber.load()) {
        SEND_LOG("ERROR", "[%s:%d]Input Error:pstParamTS[%p],u16InProgIndex[%u]\r\n",
                 static_cast<void *>(pstParamTS), u16InProgIndex);
        return ERR_PARAM;
    }
    auto rec = Records<InputDesc_st>(1);
    if (!rec) {
        SEND_LOG("ERROR", "[%s:%d]calloc Error, u32Buflen[%u]\r\n", 1 + u32{sizeof(InputDesc_st)});
        return ERR_NO_MEMORY;
    }
    TSP_InitOutputDescriptor(rec.get(), &pstParamTS->pInputDescriptor[d]);
    // Names the program by its index in this card's list, since the program record itself carries
    // no descriptor index.
    rec[0].u16ProgIndex = u16InProgIndex;
    rec[0].u8Slot = u8DestSlot;
    rec[0].u16Channel = OutChannel(u8DestSlot, u16Channel);
    return SendRecords(u8DestSlot, IPCOMM_SEND_ADD_DESC_MSG, rec.get(), 1, true);
}

// Sends the PIDs that hang on the TS itself, from the EMM list and the list of other PIDs, to one
// channel. Program PIDs go through TSP_SendInputProgPIDToOutputBoard instead.
u32 TSP_SendInputTSPIDToOutputBoard(u16 u16InTSIndex, TSParam_st *pstParamTS, u8 u8DestSlot, u16 u16Channel)
{
    if (pstParamTS == nullptr || u16InTSIndex >= pstParamTS->u32InputTSNumber.load()) {
        SEND_LOG("ERROR", "[%s:%d]Input Error:pstParamTS[%p],u16InTSIndex[%u]\r\n", static_cast<void *>(pstParamTS),
                 u16InTSIndex);
        return ERR_PARAM;
    }
    auto emm = std::make_unique<IndexList_st>();
    auto other = std::make_unique<IndexList_st>();
    u32 rc = TSP_GetInTSEMMPIDIndexList(u16InTSIndex, pstParamTS, emm.get());
    if (rc != 0) {
        SEND_LOG("ERROR", "[%s:%d]TSP_GetInTSEMMPIDIndexList error\r\n");
        return rc;
    }
    if ((rc = TSP_GetInTSOtherPIDIndexList(u16InTSIndex, pstParamTS, other.get())) != 0) {
        SEND_LOG("ERROR", "[%s:%d]TSP_GetInTSOtherPIDIndexList error\r\n");
        return rc;
    }
    // Added as 32-bit values, so two long lists cannot wrap the 16-bit count.
    const u32 total = u32{emm->u16IndexListNum} + other->u16IndexListNum;
    if (total == 0) return 0;
    auto recs = Records<OutputPID_st>(total);
    if (!recs) {
        SEND_LOG("ERROR", "[%s:%d]calloc Error,u32BufLen[%u]\r\n", 1 + total * u32{sizeof(OutputPID_st)});
        return ERR_NO_MEMORY;
    }
    u32 n = 0;
    // EMM records come first, then the others, in one array and therefore one batch. Each record
    // keeps its own list index as u16PIDID.
    for (const IndexList_st *l : {emm.get(), other.get()})
        for (u16 i = 0; i < l->u16IndexListNum; ++i)
            recs[n++] = OutPID(pstParamTS->pInputPID[l->aru16Index[i]], u8DestSlot, u16Channel, l->aru16Index[i]);
    return SendRecords(u8DestSlot, IPCOMM_SEND_ADD_PID_MSG, recs.get(), n, true);
}

// Copies the NIT tables of a TS to one channel. A TS without any returns success and sends
// nothing.
u32 TSP_SendInputNITTableToOutputBoard(u16 u16InTSIndex, TSParam_st *pstParamTS, u8 u8DestSlot, u16 u16Channel)
{
    if (pstParamTS == nullptr || u16InTSIndex >= pstParamTS->u32InputTSNumber.load()) {
        SEND_LOG("ERROR", "[%s:%d]Input Error:pstParamTS[%p],u16InTSIndex[%u]\r\n", static_cast<void *>(pstParamTS),
                 u16InTSIndex);
        return ERR_PARAM;
    }
    auto nit = std::make_unique<IndexList_st>();
    const u32 rc = TSP_GetInTSNITTableIndexList(u16InTSIndex, pstParamTS, nit.get());
    if (rc != 0) {
        SEND_LOG("ERROR", "[%s:%d]TSP_GetInTSTableIndexList error\r\n");
        return rc;
    }
    if (nit->u16IndexListNum == 0) return 0;
    auto recs = Records<InputTable_st>(nit->u16IndexListNum);
    if (!recs) {
        SEND_LOG("ERROR", "[%s:%d]calloc Error,u32BufLen[%u]\r\n",
                 1 + nit->u16IndexListNum * u32{sizeof(InputTable_st)});
        return ERR_NO_MEMORY;
    }
    for (u16 i = 0; i < nit->u16IndexListNum; ++i) {
        TSP_InitOutputTable(&recs[i], &pstParamTS->pInputTable[nit->aru16Index[i]]);
        // Slot and channel are overwritten after the init call, so the record names the output,
        // not the input it was copied from.
        recs[i].u8Slot = u8DestSlot;
        recs[i].u16Channel = OutChannel(u8DestSlot, u16Channel);
    }
    return SendRecords(u8DestSlot, IPCOMM_SEND_ADD_NIT_MSG, recs.get(), nit->u16IndexListNum, true);
}

// Puts one program on several channels of one slot: a program record per channel first, then per
// channel its PIDs and, if long, its descriptor. An error ends the add before the closing update.
u32 TSP_SendProgToOutputBoard(u16 u16InProgIndex, TSParam_st *pstParamTS, u8 u8DestSlot,
                              const u16 *aru16DestChannel, u16 u16Count)
{
    if (pstParamTS == nullptr || aru16DestChannel == nullptr ||
        u16InProgIndex >= pstParamTS->u32InputProgramNumber.load()) {
        SEND_LOG("ERROR", "[%s:%d]Input Error:pstParamTS[%p],u16InProgIndex[%u],aru16DestChannel[%p]\r\n",
                 static_cast<void *>(pstParamTS), u16InProgIndex, static_cast<const void *>(aru16DestChannel));
        return ERR_PARAM;
    }
    if (u16Count == 0) return 0;
    const InputProg_st &prog = pstParamTS->pInputProgram[u16InProgIndex];
    auto recs = Records<OutputProg_st>(u16Count);
    if (!recs) {
        SEND_LOG("ERROR", "[%s:%d]calloc Error,u32BufLen[%u]\r\n", 1 + u16Count * u32{sizeof(OutputProg_st)});
        return ERR_NO_MEMORY;
    }
    for (u16 i = 0; i < u16Count; ++i) recs[i] = OutProg(prog, u8DestSlot, aru16DestChannel[i]);
    // Sent for all channels before the PIDs, for the same reason as in the TS add: the program
    // must be known first.
    u32 rc = SendRecords(u8DestSlot, IPCOMM_SEND_ADD_PROG_MSG, recs.get(), u16Count, true);
    recs.reset();
    if (rc != 0) return rc;
    for (u16 i = 0; i < u16Count; ++i) {
        const u16 c = aru16DestChannel[i];
        if ((rc = TSP_SendInputProgPIDToOutputBoard(u16InProgIndex, pstParamTS, u8DestSlot, c)) != 0) {
            SEND_LOG("ERROR", "[%s:%d]TSP_SendInputProgPIDToOutputBoard error\r\n");
            return rc;
        }
        // The length test comes first, so programs without a long descriptor skip the call and rc
        // keeps the 0 from the PID send.
        if (HasLongProgInfo(prog) &&
            (rc = TSP_SendInputProgDescToOutputBoard(u16InProgIndex, pstParamTS, u8DestSlot, c)) != 0) {
            SEND_LOG("ERROR", "[%s:%d]TSP_SendInputProgDescToOutputBoard error,enErrCode[%u]\r\n", rc);
            return rc;
        }
    }
    return CloseBatch(u8DestSlot);
}

// Puts one PID on several channels of one slot. Nothing hangs below a PID here, so the batch is
// closed right after its records; ECMs listed for the PID are not added.
u32 TSP_SendPIDToOutputBoard(u16 u16InPIDIndex, TSParam_st *pstParamTS, u8 u8DestSlot, const u16 *aru16DestChannel,
                             u16 u16Count)
{
    if (pstParamTS == nullptr || aru16DestChannel == nullptr ||
        u16InPIDIndex >= pstParamTS->u32InputPIDNumber.load()) {
        SEND_LOG("ERROR", "[%s:%d]Input Error:pstParamTS[%p],u16InPIDIndex[%u],aru16DestChannel[%p]\r\n",
                 static_cast<void *>(pstParamTS), u16InPIDIndex, static_cast<const void *>(aru16DestChannel));
        return ERR_PARAM;
    }
    if (u16Count == 0) return 0;
    auto recs = Records<OutputPID_st>(u16Count);
    if (!recs) {
        SEND_LOG("ERROR", "[%s:%d]calloc Error,u32BufLen[%u]\r\n", 1 + u16Count * u32{sizeof(OutputPID_st)});
        return ERR_NO_MEMORY;
    }
    for (u16 i = 0; i < u16Count; ++i)
        recs[i] = OutPID(pstParamTS->pInputPID[u16InPIDIndex], u8DestSlot, aru16DestChannel[i], u16InPIDIndex);
    const u32 rc = SendRecords(u8DestSlot, IPCOMM_SEND_ADD_PID_MSG, recs.get(), u16Count, true);
    recs.reset();
    // The update is asked for only when every record message was accepted.
    if (rc != 0) return rc;
    return CloseBatch(u8DestSlot);
}

namespace {

// Calls send once per destination entry and stops at the first error; slots handled before it keep
// what they received. The name only labels the log line, as __func__ would show AddEach for every
// kind of add.
template <typename Send>
u32 AddEach(const DestInfo *dest, bool withBypass, const char *name, Send send)
{
    // Reused for each entry; only the first n places are valid in a given round.
    u16 channels[MAX_CHANNELS];
    u8 bypass[MAX_CHANNELS];
    // Bounded by the array size as well as by the stored count, so a count that is too large
    // cannot read past arstDest.
    for (u32 k = 0; k < dest->u8DestNum && k < TSP_DEST_NUM; ++k) {
        const DestEntry_st &e = dest->arstDest[k];
        // Without withBypass the flag array stays unset, so such a send function must ignore its
        // third argument, as those for programs and PIDs do. An entry with an empty mask gives n =
        // 0, and the senders then return 0 without sending.
        const u16 n = EntryChannels(e, channels, withBypass ? bypass : nullptr);
        const u32 rc = send(e.u8DestSlot, channels, bypass, n);
        if (rc != 0) {
            log_printf("ERROR", "TSP", "[%s:%d]%s error\r\n", __func__, __LINE__, name);
            return rc;
        }
    }
    return 0;
}

// Hands over the entry itself, not a channel list, because SendDelete reads the mask directly.
// Failed delete messages do not stop the walk, as SendDelete does not return them; a parameter
// error or a failed update command does.
template <typename Send>
u32 DelEach(const DestInfo *dest, const char *name, Send send)
{
    for (u32 k = 0; k < dest->u8DestNum && k < TSP_DEST_NUM; ++k) {
        const u32 rc = send(&dest->arstDest[k]);
        if (rc != 0) {
            log_printf("ERROR", "TSP", "[%s:%d]%s error\r\n", __func__, __LINE__, name);
            return rc;
        }
    }
    return 0;
}

}  // namespace

u32 TSP_AddTSToOutputBoard(u16 u16InTSIndex, TSParam_st *pstParamTS, const DestInfo *pstAddDest)
{
    if (pstParamTS == nullptr || pstAddDest == nullptr || u16InTSIndex >= pstParamTS->u32InputTSNumber.load()) {
        SEND_LOG("ERROR", "[%s:%d]Input Error:pstParamTS[%p],u16InTSIndex[%u],pstAddDest[%p]\r\n",
                 static_cast<void *>(pstParamTS), u16InTSIndex, static_cast<const void *>(pstAddDest));
        return ERR_PARAM;
    }
    // The only add that asks for bypass flags. The lambda may capture by reference because AddEach
    // calls it before returning and does not keep it.
    return AddEach(pstAddDest, true, "TSP_SendTSToOutputBoard", [&](u8 slot, const u16 *c, const u8 *b, u16 n) {
        return TSP_SendTSToOutputBoard(u16InTSIndex, pstParamTS, slot, c, b, n);
    });
}

// Spreads one program over the slots in pstAddDest. The bypass bits in the set are not read, as a
// program record has no use for them here.
u32 TSP_AddProgToOutputBoard(u16 u16InProgIndex, TSParam_st *pstParamTS, const DestInfo *pstAddDest)
{
    if (pstParamTS == nullptr || pstAddDest == nullptr ||
        u16InProgIndex >= pstParamTS->u32InputProgramNumber.load()) {
        SEND_LOG("ERROR", "[%s:%d]Input Error:pstParamTS[%p],u16InProgIndex[%u],pstAddDest[%p]\r\n",
                 static_cast<void *>(pstParamTS), u16InProgIndex, static_cast<const void *>(pstAddDest));
        return ERR_PARAM;
    }
    return AddEach(pstAddDest, false, "TSP_SendProgToOutputBoard", [&](u8 slot, const u16 *c, const u8 *, u16 n) {
        return TSP_SendProgToOutputBoard(u16InProgIndex, pstParamTS, slot, c, n);
    });
}

// Same walk for a single PID, again without bypass bits. The index is tested here and once more in
// the sender, which can also be called directly.
u32 TSP_AddPIDToOutputBoard(u16 u16InPIDIndex, TSParam_st *pstParamTS, const DestInfo *pstAddDest)
{
    if (pstParamTS == nullptr || pstAddDest == nullptr || u16InPIDIndex >= pstParamTS->u32InputPIDNumber.load()) {
        SEND_LOG("ERROR", "[%s:%d]Input Error:pstParamTS[%p],u16InPIDIndex[%u],pstAddDest[%p]\r\n",
                 static_cast<void *>(pstParamTS), u16InPIDIndex, static_cast<const void *>(pstAddDest));
        return ERR_PARAM;
    }
    return AddEach(pstAddDest, false, "TSP_SendPIDToOutputBoard", [&](u8 slot, const u16 *c, const u8 *, u16 n) {
        return TSP_SendPIDToOutputBoard(u16InPIDIndex, pstParamTS, slot, c, n);
    });
}

// Holds the checks that SendDelete relies on: with an index past the TS count it would read
// outside the input list. The entry covers one slot and may name several channels.
u32 TSP_SendDelTSInfoToOutputBoard(u16 u16InTSIndex, TSParam_st *pstParamTS, const DestEntry_st *pstDestInfo)
{
    if (pstParamTS == nullptr || pstDestInfo == nullptr || u16InTSIndex >= pstParamTS->u32InputTSNumber.load()) {
        SEND_LOG("ERROR", "[%s:%d]Input Error:pstParamTS[%p],u16InTSIndex[%u],pstDestInfo[%p]\r\n",
                 static_cast<void *>(pstParamTS), u16InTSIndex, static_cast<const void *>(pstDestInfo));
        return ERR_PARAM;
    }
    return SendDelete(DelKind::TS, u16InTSIndex, pstParamTS, pstDestInfo);
}

u32 TSP_SendDelProgInfoToOutputBoard(u16 u16InProgIndex, TSParam_st *pstParamTS, const DestEntry_st *pstDestInfo)
{
    if (pstParamTS == nullptr || pstDestInfo == nullptr ||
        u16InProgIndex >= pstParamTS->u32InputProgramNumber.load()) {
        SEND_LOG("ERROR", "[%s:%d]Input Error:pstParamTS[%p],u16InProgIndex[%u],pstDestInfo[%p]\r\n",
                 static_cast<void *>(pstParamTS), u16InProgIndex, static_cast<const void *>(pstDestInfo));
        return ERR_PARAM;
    }
    return SendDelete(DelKind::Prog, u16InProgIndex, pstParamTS, pstDestInfo);
}

// The PID record also supplies the source slot and filter flag, so they must still have the values
// under which the PID was added if the receiver is to match them.
u32 TSP_SendDelPIDInfoToOutputBoard(u16 u16InPIDIndex, TSParam_st *pstParamTS, const DestEntry_st *pstDestInfo)
{
    if (pstParamTS == nullptr || pstDestInfo == nullptr || u16InPIDIndex >= pstParamTS->u32InputPIDNumber.load()) {
        SEND_LOG("ERROR", "[%s:%d]Input Error:pstParamTS[%p],u16InPIDIndex[%u],pstDestInfo[%p]\r\n",
                 static_cast<void *>(pstParamTS), u16InPIDIndex, static_cast<const void *>(pstDestInfo));
        return ERR_PARAM;
    }
    return SendDelete(DelKind::PID, u16InPIDIndex, pstParamTS, pstDestInfo);
}

// Removes a TS from every slot in pstDelDest, one entry at a time. No separate deletes for its
// programs and PIDs are sent from here.
u32 TSP_DelOutputBoardTS(u16 u16InTSIndex, TSParam_st *pstParamTS, const DestInfo *pstDelDest)
{
    if (pstParamTS == nullptr || pstDelDest == nullptr || u16InTSIndex >= pstParamTS->u32InputTSNumber.load()) {
        SEND_LOG("ERROR", "[%s:%d]Input Error:pstParamTS[%p],u16InTSIndex[%u],pstDelDest[%p]\r\n",
                 static_cast<void *>(pstParamTS), u16InTSIndex, static_cast<const void *>(pstDelDest));
        return ERR_PARAM;
    }
    return DelEach(pstDelDest, "TSP_SendDelTSInfoToOutputBoard", [&](const DestEntry_st *e) {
        return TSP_SendDelTSInfoToOutputBoard(u16InTSIndex, pstParamTS, e);
    });
}

// Removes one program from the listed slots. Only the program delete is sent, with the program's
// index as its key, and no message for each of its PIDs.
u32 TSP_DelOutputBoardProg(u16 u16InProgIndex, TSParam_st *pstParamTS, const DestInfo *pstDelDest)
{
    if (pstParamTS == nullptr || pstDelDest == nullptr ||
        u16InProgIndex >= pstParamTS->u32InputProgramNumber.load()) {
        SEND_LOG("ERROR", "[%s:%d]Input Error:pstParamTS[%p],u16InProgIndex[%u],pstDelDest[%p]\r\n",
                 static_cast<void *>(pstParamTS), u16InProgIndex, static_cast<const void *>(pstDelDest));
        return ERR_PARAM;
    }
    return DelEach(pstDelDest, "TSP_SendDelProgInfoToOutputBoard", [&](const DestEntry_st *e) {
        return TSP_SendDelProgInfoToOutputBoard(u16InProgIndex, pstParamTS, e);
    });
}

// Removes one PID from the listed slots. An empty set does nothing and returns 0.
u32 TSP_DelOutputBoardPID(u16 u16InPIDIndex, TSParam_st *pstParamTS, const DestInfo *pstDelDest)
{
    if (pstParamTS == nullptr || pstDelDest == nullptr || u16InPIDIndex >= pstParamTS->u32InputPIDNumber.load()) {
        SEND_LOG("ERROR", "[%s:%d]Input Error:pstParamTS[%p],u16InPIDIndex[%u],pstDelDest[%p]\r\n",
                 static_cast<void *>(pstParamTS), u16InPIDIndex, static_cast<const void *>(pstDelDest));
        return ERR_PARAM;
    }
    return DelEach(pstDelDest, "TSP_SendDelPIDInfoToOutputBoard", [&](const DestEntry_st *e) {
        return TSP_SendDelPIDInfoToOutputBoard(u16InPIDIndex, pstParamTS, e);
    });
}
