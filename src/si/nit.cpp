// NIT section assembly, editing and the NIT record chains of output streams.
#include "si/nit.h"

#include "board/cardtype.h"
#include "board/resource.h"
#include "core/log.h"
#include "core/tools.h"
#include "section/sitable.h"
#include "si/outpsi.h"
#include "si/sip.h"
#include "si/sistore.h"
#include "tsmodel/outstore.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace {

constexpr u32 SIP_ERR_ARG = 2306;
constexpr u32 SIP_ERR_CAPACITY = 2307;
constexpr u32 NOT_FOUND = 2055;
constexpr u16 NIT_PID = 0x0010;
constexpr u8 NIT_TABLE_ID = 0x40;
constexpr u8 TABLE_TYPE_NIT = 2;
constexpr u32 HEAD = 10;           // table_id .. network_descriptors_length
constexpr u32 FIXED = HEAD + 2 + 4;  // plus the loop length field and the CRC
// This is one 1,024-byte section less the 16 FIXED bytes: SIP_SplitNITSection puts all network
// descriptors into the first section, so they have to fit there together.
constexpr u32 NETWORK_DESC_MAX = 1008;
// The 22 bytes are 10 of header, 2 of loop length, 6 of entry header and 4 of CRC. An entry is not
// divided between sections, so a longer descriptor loop could not be stored at all.
constexpr u32 ENTRY_DESC_MAX = NIT_SECTION_MAX - 22;  // an entry alone in a later section
// Bounds the section_length of a merged image, which exists in memory only and may pass the 4095
// that a 12-bit field can hold.
constexpr u32 SECTION_LENGTH_LIMIT = 16384;

u32 Rd12(const u8 *p) { return (u32{p[0]} & 0x0F) << 8 | p[1]; }
// Sets the upper four bits to 1 and drops value bits above the twelfth. For v = 5000 (0x1388) the
// bytes are F3 88, which Rd12 reads back as 904, so code working on a merged image takes its size
// from u16NITLength and not from the fields in the bytes.
void Wr12(u8 *p, u32 v)
{
    p[0] = static_cast<u8>(0xF0 | ((v >> 8) & 0x0F));
    p[1] = static_cast<u8>(v & 0xFF);
}
void Wr16(u8 *p, u32 v)
{
    p[0] = static_cast<u8>(v >> 8);
    p[1] = static_cast<u8>(v);
}
// Has to run after the last change to the section. len is the whole length with the CRC and must
// be at least 4, or len - 4 wraps. The CRC is stored high byte first, so the CRC over the complete
// section comes out as 0, which is what TSP_CheckNITSection tests.
void Seal(u8 *s, u32 len)
{
    const u32 crc = Common_CRC_Calculate(s, len - 4, 0xFFFFFFFF);
    s[len - 4] = static_cast<u8>(crc >> 24);
    s[len - 3] = static_cast<u8>(crc >> 16);
    s[len - 2] = static_cast<u8>(crc >> 8);
    s[len - 1] = static_cast<u8>(crc);
}

// Heap object with its members value-initialised, or null when memory runs out; std::nothrow means
// no exception is thrown, so callers have to test the pointer. The NIT buffers are too big for a
// worker's stack.
template <typename T>
std::unique_ptr<T> Make()
{
    return std::unique_ptr<T>(new (std::nothrow) T{});
}

// The user's edits change this store, while message 273 and the mux pass work on the one from
// TSP_GetTSParam_CAM.
TSParam_st &EditStore() { return *TSP_GetTempTSParamHandle(); }

// Output TS index of a channel, valid in the edit store too.
u32 TSIndexOf(u16 channel, u16 *index)
{
    if (u32 rc = TSP_GetOutputTSIndexByTS_CAM(channel, index)) return rc;
    // The index is used unchecked on pOutputTS later on, so it is held against the edit store's
    // own count here.
    if (*index == TSP_INDEX_NONE || *index >= EditStore().u32OutputTSNumber.load()) return NIT_ERR_ARG;
    return 0;
}

// Layout of a merged image whose true length is len: N and the true loop length.
struct Layout {
    u32 n = 0;
    u32 loop = 0;
};
// The size of N is checked before the subtraction, so loop cannot wrap below zero. With len = 40
// and N = 8, loop is 40 - 16 - 8 = 16 bytes. The loop length field in the image is not consulted,
// because it is cut to 12 bits in a large image.
bool LayoutOf(const u8 *img, u32 len, Layout *l)
{
    if (len < FIXED || len > NIT_BUF_MAX || img[0] != NIT_TABLE_ID) return false;
    l->n = Rd12(img + 8);
    if (l->n + FIXED > len) return false;
    l->loop = len - FIXED - l->n;
    return true;
}

// Entry k of the loop: its offset and its descriptor length; false when past the end.
bool EntryAt(const u8 *img, const Layout &l, u32 k, u32 *pos, u32 *d)
{
    // The walk starts after the network descriptors and the two-byte loop length field. Entries
    // have no index of their own, so entry k is found by stepping over the k before it.
    u32 p = HEAD + 2 + l.n;
    const u32 end = p + l.loop;
    for (u32 i = 0;; ++i) {
        // The 6-byte header must lie inside the loop before its length field is read, and the
        // descriptors must lie inside before the entry is accepted. A cut-off entry therefore ends
        // the walk just as the end of the loop does.
        if (p + 6 > end) return false;
        const u32 dl = Rd12(img + p + 4);
        if (p + 6 + dl > end) return false;
        if (i == k) {
            *pos = p;
            *d = dl;
            return true;
        }
        p += 6 + dl;
    }
}

u32 EntryCount(const u8 *img, const Layout &l)
{
    // Counts the entries that can be reached whole; a malformed entry hides itself and those after
    // it. EntryAt restarts from the loop start for each k, which is affordable for the short loops
    // held here.
    u32 k = 0, pos = 0, d = 0;
    while (EntryAt(img, l, k, &pos, &d)) ++k;
    return k;
}

// Descriptor k of a loop from 'from', 'len' bytes long.
bool DescAt(const u8 *img, u32 from, u32 len, u32 k, u32 *pos)
{
    // The position handed back is an offset into img, not into the loop, so callers can pass it
    // straight to Splice. Descriptors of lengths 3 and 7 starting at 10 lie at 10 and 15.
    u32 p = from;
    for (u32 i = 0;; ++i) {
        if (p + 2 > from + len) return false;
        const u32 dl = img[p + 1];
        if (p + 2 + dl > from + len) return false;
        if (i == k) {
            *pos = p;
            return true;
        }
        p += 2 + dl;
    }
}

// Replaces oldLen bytes at pos by newLen bytes, moving the rest, and fixes the
// counters; the caller rewrites the length fields and the CRC.
void Splice(NITBuf_st &b, u32 pos, u32 oldLen, const u8 *bytes, u32 newLen)
{
    const u32 len = b.u16NITLength;
    // The tail moves before the new bytes go in, since they would otherwise overwrite it when the
    // image grows. With length 40, pos 20, oldLen 0 and newLen 6, the last 20 bytes move to 26 and
    // the length becomes 46. The caller must have checked that the result fits the buffer and that
    // pos + oldLen lies inside the image.
    std::memmove(b.aru8NITBuf + pos + newLen, b.aru8NITBuf + pos + oldLen, len - pos - oldLen);
    if (newLen) std::memcpy(b.aru8NITBuf + pos, bytes, newLen);
    const u32 now = len - oldLen + newLen;
    b.u16NITLength = static_cast<u16>(now);
    // Both counters carry the same length: readers of the image use u16NITLength, while Room tests
    // u32NITOffset.
    b.u32NITOffset = now;
}

// Length fields after a change: section_length from the true length, N, the loop length.
void Finish(NITBuf_st &b, u32 n)
{
    u8 *img = b.aru8NITBuf;
    const u32 len = b.u16NITLength;
    // n is the network descriptor length after the change, not before it, because it also decides
    // where the loop length field lies. For an image of 46 bytes with n = 8 the fields become 43,
    // 8 and 22. The CRC comes last as it covers all three.
    Wr12(img + 1, len - 3);
    Wr12(img + 8, n);
    Wr12(img + HEAD + n, len - FIXED - n);
    Seal(img, len);
}

}  // namespace

// ---- assembly ----

u32 SIP_ConstructNITTable(u16 u16OutChannel, u16 u16NetworkId)
{
    log_printf("INFO", "TSP", "[%s:%d] SIP_ConstructNITTable\n\n", __func__, __LINE__);
    std::unique_ptr<u8[]> work(new (std::nothrow) u8[NIT_SECTION_MAX]());
    if (!work) {
        log_printf("ERROR", "TSP", "[%s:%d] SIP_ConstructNITTable malloc error\n\n", __func__, __LINE__);
        return NIT_ERR_MEMORY;
    }
    u8 *s = work.get();
    // The smallest valid NIT: 16 bytes, so section_length is 0x0D (16 - 3). 0xC1 is version 0 with
    // current_next_indicator set, and both the network descriptor length and the loop length are
    // 0.
    const u8 head[12] = {NIT_TABLE_ID, 0xF0, 0x0D, static_cast<u8>(u16NetworkId >> 8), static_cast<u8>(u16NetworkId),
                         0xC1, 0x00, 0x00, 0xF0, 0x00, 0xF0, 0x00};
    std::memcpy(s, head, sizeof(head));
    Seal(s, 16);
    log_printf("INFO", "TSP", "[%s:%d] construct table tag:0x%x\n\n", __func__, __LINE__, s[0]);
    // TSP_AddNIT replaces whatever chain the output TS had, so this is meant for an output TS
    // without a usable NIT.
    const u32 rc = TSP_AddNIT(u16OutChannel, 16, s);
    if (rc != 0) log_printf("ERROR", "TSP", "[%s:%d] TSP_AddNIT error,return[%d]\n\n", __func__, __LINE__, rc);
    return rc;
}

// Merges a run of sections into one oversized section, so that an edit can address descriptors and
// entries by a single index. The output is cleared before the input is read, so the two pointers
// must not name the same buffer.
u32 SIP_ConstructBigNITSection(const NITBuf_st *pstIn, NITBuf_st *pstOut)
{
    if (pstIn == nullptr || pstOut == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d] SIP_ConstructBigNITSection input error\n\n", __func__, __LINE__);
        return SIP_ERR_ARG;
    }
    // Cleared in place: a 40 kB temporary overflows a web worker's stack.
    std::memset(pstOut, 0, sizeof *pstOut);
    const u32 n = TSP_GetOneTSNITSectionCnt(pstIn);
    log_printf("INFO", "TSP", "[%s:%d] u16NITSectionNum[%d]\n\n", __func__, __LINE__, n);
    if (n == 0) return SIP_ERR_ARG;  // never build from an earlier table
    // A lone section is already in merged form and is taken over byte for byte, its version and
    // CRC included, without being parsed.
    if (n == 1) {
        *pstOut = *pstIn;
        return 0;
    }
    auto nit = Make<NITInfo_st>();
    if (!nit) return NIT_ERR_MEMORY;
    // Limits the walk to what the buffer can physically hold, whatever the length member says.
    const u32 held = std::min<u32>(pstIn->u16NITLength, NIT_BUF_MAX);
    u32 off = 0;
    for (u32 i = 0; i < n; ++i) {
        if (held <= off) {
            log_printf("ERROR", "TSP", "[%s:%d] TSP_GetNITTableInfo error\n\n", __func__, __LINE__);
            return NIT_ERR_LENGTH;
        }
        const u8 *s = pstIn->aru8NITBuf + off;
        const u32 len = TSP_GetNITSectionLen(s);
        // The last section may claim more bytes than are left; the parser is given the smaller
        // number so that it does not read past the held data.
        const u16 bufLen = static_cast<u16>(std::min(len, held - off));
        // The same NITInfo_st is passed for all sections together with the section's position, so
        // the result gathers over the loop and is complete only after the last pass.
        if (u32 rc = SIP_ParseNIT(s, bufLen, nit.get(), static_cast<u16>(i))) {
            log_printf("ERROR", "TSP", "[%s:%d] SIP_ParseNIT return error\r\n\n", __func__, __LINE__);
            return rc;
        }
        off += len;
    }
    if (nit->u16NetworkDescriptorLength > NETWORK_DESC_MAX) {
        log_printf("ERROR", "TSP", "[%s:%d] [SIP_ParseNIT]NetworkInfoLen:%d out of range\n", __func__, __LINE__,
                   nit->u16NetworkDescriptorLength);
        return SIP_ERR_CAPACITY;
    }
    // The size is worked out in full before the first byte is written. Two entries with 10 and 20
    // descriptor bytes and no network descriptors give 16 + 16 + 26 = 58.
    u32 total = FIXED + nit->u16NetworkDescriptorLength;
    for (u32 k = 0; k < nit->u16TransportStreamNum; ++k) total += 6 + nit->arstTS[k].u16DescriptorLength;
    if (total > NIT_BUF_MAX) return SIP_ERR_CAPACITY;

    u8 *o = pstOut->aru8NITBuf;
    o[0] = NIT_TABLE_ID;
    Wr16(o + 3, nit->u16NetworkId);
    // Version 5 gives 0xC1 | 0x0A = 0xCB. Section number and last section number are both 0, since
    // the result stands as one section until it is split again.
    o[5] = static_cast<u8>(0xC1 | (nit->u8VersionNum & 0x1F) << 1);
    o[6] = o[7] = 0;
    const u32 nd = nit->u16NetworkDescriptorLength;
    Wr12(o + 8, nd);
    std::memcpy(o + HEAD, nit->aru8NetworkDescriptor, nd);
    // Leaves the two bytes of the loop length open; they are filled in once p has passed the last
    // entry and the length is known.
    u32 p = HEAD + nd + 2;
    for (u32 k = 0; k < nit->u16TransportStreamNum; ++k) {
        const NITTSInfo_st &e = nit->arstTS[k];
        Wr16(o + p, e.u16TransportStreamId);
        Wr16(o + p + 2, e.u16OriginalNetworkId);
        Wr12(o + p + 4, e.u16DescriptorLength);
        std::memcpy(o + p + 6, e.aru8Descriptor, e.u16DescriptorLength);
        p += 6 + e.u16DescriptorLength;
    }
    Wr12(o + HEAD + nd, p - HEAD - nd - 2);
    // p now stands where the CRC begins, so the whole image is p + 4 bytes and section_length,
    // which leaves out the first three, is p + 1.
    Wr12(o + 1, p + 1);
    Seal(o, p + 4);
    pstOut->u16NITLength = static_cast<u16>(p + 4);
    pstOut->u32NITOffset = p + 4;
    log_printf("INFO", "TSP", "[%s:%d] section_length[%d]\n\n", __func__, __LINE__, p + 4);
    return 0;
}

// Turns a merged image back into sections that fit a record. One pass measures and validates, a
// second writes, so a malformed loop or too small an output is refused before any section is
// written. The entries keep their order and stay whole.
u32 SIP_SplitNITSection(const u8 *pu8Image, u16 u16ImageLen, u16 u16OutCap, u8 *pu8Out, u16 *pu16OutLen,
                        u16 *pu16SectionCnt)
{
    if (pu8Image == nullptr || pu8Out == nullptr || pu16OutLen == nullptr || pu16SectionCnt == nullptr) {
        log_printf("ERROR", "SIP", "[SIP_SplitNITSection]NULL Pointer");
        return SIP_ERR_ARG;
    }
    // Anything that fits one record passes through unchanged and unparsed; TSP_LinkNITSections
    // checks it afterwards. Longer input is read as one merged image, not as several sections in a
    // row.
    if (u16ImageLen <= NIT_SECTION_MAX) {
        if (u16OutCap < u16ImageLen) {
            log_printf("ERROR", "SIP", "[SIP_SplitNITSection]bufflen error buffinlen:%d BuffOutLen:%d", u16ImageLen,
                       u16OutCap);
            return SIP_ERR_ARG;
        }
        std::memcpy(pu8Out, pu8Image, u16ImageLen);
        *pu16OutLen = u16ImageLen;
        *pu16SectionCnt = 1;
        return 0;
    }
    *pu16OutLen = 0;
    Layout l;
    if (!LayoutOf(pu8Image, u16ImageLen, &l)) {
        log_printf("ERROR", "SIP", "[SIP_SplitNITSection]bufflen error buffinlen:%d SectionLength:%d BuffOutLen:%d "
                   "NitTableLen:%d", u16ImageLen, Rd12(pu8Image + 1), u16OutCap, 0);
        return SIP_ERR_ARG;
    }
    // All network descriptors go into section 0 next to 16 fixed bytes, so they must fit there
    // even if no entry does.
    if (l.n + 16 > NIT_SECTION_MAX) {
        log_printf("ERROR", "SIP", "[SIP_SplitNITSection]NetworkDescriptorLength:%d out of range", l.n + 16);
        return SIP_ERR_ARG;
    }
    log_printf("INFO", "SIP", "[SIP_SplitNITSection]u16NetworkDescriptorLength:%d u16AllLoopLength:%d", l.n, l.loop);
    // Counting pass: the loop length is the true one, from the image length.
    const u32 loopStart = HEAD + 2 + l.n;
    // pos is the fill level of the section being planned, without its CRC; need is the total
    // output size; last is the number of the final section.
    u32 pos = loopStart, need = l.n + 16, last = 0, used = 0;
    while (used < l.loop) {
        const u32 e = loopStart + used;
        if (used + 6 > l.loop) return SIP_ERR_ARG;
        const u32 d = Rd12(pu8Image + e + 4);
        // The second test keeps out an entry that would not fit even a section of its own, for
        // which the writing pass would never find room.
        if (used + 6 + d > l.loop || d > ENTRY_DESC_MAX) {
            log_printf("ERROR", "SIP", "[SIP_SplitNITSection]TransportDescriptorsLength:%d out of range", d);
            return SIP_ERR_ARG;
        }
        pos += d + 6;
        need += d + 6;
        // The entry no longer fits beside the 4 CRC bytes and opens a new section, whose fill
        // starts at 12 + 6 + d. With no network descriptors and two entries of 600 descriptor
        // bytes, pos goes 12, 618, 1224; the second entry moves on, pos becomes 618 and need ends
        // at 16 + 606 + 606 + 16 = 1244.
        if (pos + 4 > NIT_SECTION_MAX) {
            log_printf("INFO", "SIP", "[SIP_SplitNITSection]u8SectionNum:%d u16SectionBufLen:%d", last,
                       pos - d - 6 + 4);
            ++last;
            pos = d + 18;
            // The extra section costs 12 bytes of header with its loop length field, and 4 of CRC.
            need += 16;
        }
        used += 6 + d;
    }
    log_printf("INFO", "SIP", "[SIP_SplitNITSection]u8SectionNum:%d u16SectionBufLen:%d", last, pos + 4);
    // section_number is one byte, so 255 is the highest last section. Holding need within the
    // 16-bit capacity also means that the output length fits its 16-bit result.
    if (last > 0xFF || u16OutCap < need) {
        log_printf("ERROR", "SIP", "[SIP_SplitNITSection]bufflen error buffinlen:%d SectionLength:%d BuffOutLen:%d "
                   "NitTableLen:%d", u16ImageLen, u16ImageLen - 3, u16OutCap, need);
        return SIP_ERR_ARG;
    }
    const u8 *img = pu8Image;
    u32 outLen = 0;
    // The second pass walks the same loop from the start again; its fit test has to agree with the
    // counting pass, or the sections written would not match last and need.
    used = 0;
    for (u32 i = 0; i <= last; ++i) {
        u8 *s = pu8Out + outLen;
        s[0] = NIT_TABLE_ID;
        s[3] = img[3];
        s[4] = img[4];
        // Carries the version over into all sections and sets the reserved bits and
        // current_next_indicator.
        s[5] = static_cast<u8>(0xC1 | (img[5] & 0x3E));
        s[6] = static_cast<u8>(i);
        s[7] = static_cast<u8>(last);
        u32 p = 0;
        if (i == 0) {
            Wr12(s + 8, l.n);
            std::memcpy(s + HEAD, img + HEAD, l.n);
            p = HEAD + 2 + l.n;
        } else {
            // Later sections have a network descriptor length of 0, as the descriptors were all
            // placed in section 0.
            s[8] = 0xF0;
            s[9] = 0x00;
            p = HEAD + 2;
        }
        const u32 loopAt = p;
        while (used < l.loop) {
            const u32 e = loopStart + used;
            const u32 d = Rd12(img + e + 4);
            // Ends this section without consuming the entry, so the next one begins with it.
            // Section 0 can end up without entries: with N = 900, an entry of 200 descriptor bytes
            // would need 912 + 206 + 4 = 1122 bytes.
            if (p + d + 6 + 4 > NIT_SECTION_MAX) break;
            std::memcpy(s + p, img + e, 6 + d);
            p += 6 + d;
            used += 6 + d;
        }
        // loopAt - 2 is the loop length field, right in front of the first entry. Here the 12-bit
        // fields hold the true lengths, since a section stays within NIT_SECTION_MAX.
        Wr12(s + loopAt - 2, p - loopAt);
        Wr12(s + 1, p + 1);
        Seal(s, p + 4);
        outLen += p + 4;
    }
    *pu16OutLen = static_cast<u16>(outLen);
    *pu16SectionCnt = static_cast<u16>(last + 1);
    return 0;
}

// ---- records and chains ----

u32 TSP_GetOneTSNITSectionCnt(const NITBuf_st *pstNITBuf)
{
    if (pstNITBuf == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d] TSP_GetOneTSNITSectionCnt input param error\n", __func__, __LINE__);
        return 0;
    }
    const u32 held = std::min<u32>(pstNITBuf->u16NITLength, NIT_BUF_MAX);
    log_printf("DEBUG", "TSP", "[%s:%d] pstNITBuf->u16NITLength:%d\n", __func__, __LINE__, pstNITBuf->u16NITLength);
    u32 off = 0, n = 0;
    // Steps from section to section by their length fields and stops at the first byte that is not
    // a NIT table_id. Even a length of 0 moves on by 3 bytes, so the loop ends.
    while (off < held && pstNITBuf->aru8NITBuf[off] == NIT_TABLE_ID) {
        ++n;
        // The section is counted although its length field is cut off. A count therefore does not
        // prove that the last section is complete, and callers bound their reads themselves.
        if (off + 3 > held) break;
        off += Rd12(pstNITBuf->aru8NITBuf + off + 1) + 3;
    }
    return n;
}

// Whole length with the three leading bytes, or 0 for null or another table. It reads three bytes
// without knowing how many are held, so the caller must make sure they exist.
u32 TSP_GetNITSectionLen(const u8 *pu8Section)
{
    if (pu8Section == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d] input param error\n", __func__, __LINE__);
        return 0;
    }
    if (pu8Section[0] != NIT_TABLE_ID) return 0;
    const u32 len = Rd12(pu8Section + 1);
    log_printf("DEBUG", "TSP", "[%s:%d] SectionLen[%d +3]\n", __func__, __LINE__, len);
    return len + 3;
}

// Gives the full section length when the section is sound and 0 when it is not, which lets callers
// use the result both as a verdict and as the step to the next section.
u32 TSP_CheckNITSection(const u8 *pu8Section, u32 u32Held)
{
    if (pu8Section == nullptr || u32Held < 3 || pu8Section[0] != NIT_TABLE_ID) return 0;
    const u32 sl = Rd12(pu8Section + 1);
    // 13 is the section_length of an empty 16-byte NIT; the other bounds keep the section within a
    // record and within the bytes held, before the CRC runs over them.
    if (sl < 13 || sl > NIT_SECTION_MAX - 3 || sl + 3 > u32Held) return 0;
    if (Common_CRC_Calculate(pu8Section, sl + 3, 0xFFFFFFFF) != 0) return 0;
    return sl + 3;
}

// Marks a record as in use and unlinked. Section bytes, table type and change flag are left alone,
// and since both indexes are reset, callers set u16Index and u16NextIndex after this call, not
// before.
u32 TSP_InitOneOutputTable_CAM(InputTable_st *pstTable)
{
    if (pstTable == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d] Input error\n", __func__, __LINE__);
        return NIT_ERR_ARG;
    }
    pstTable->u32Version = 0;
    pstTable->u8Valid = 1;
    pstTable->u16Index = pstTable->u16NextIndex = TSP_INDEX_NONE;
    for (u16 &link : pstTable->aru16Reserved20) link = TSP_INDEX_NONE;
    return 0;
}

u32 TSP_GetUnusedOutputTableIndexList_CAM(IndexList_st *pstIndexList, TSParam_st *pstParamTS, u32 u32NeedNum)
{
    if (pstIndexList == nullptr || pstParamTS == nullptr || u32NeedNum > TSP_INDEX_LIST_MAX || !pstParamTS->pOutputTable) {
        log_printf("ERROR", "TSP", "[%s:%d] input error\n", __func__, __LINE__);
        return NIT_ERR_ARG;
    }
    // Asking for nothing succeeds and leaves the list as it was.
    if (u32NeedNum == 0) return 0;
    if (TSP_FindFreeSlots(*pstIndexList, pstParamTS->pOutputTable, pstParamTS->u32OutputTableNumber, u32NeedNum,
                          100) != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] realloc() fail\n", __func__, __LINE__);
        return NIT_ERR_GROW;
    }
    return 0;
}

u32 TSP_IsNITTableChangedByUser(u16 u16OutTSIndex, TSParam_st *pstParamTS)
{
    IndexList_st list{};
    // A failed listing is only logged; the records listed up to then are still examined, and an
    // empty list means unchanged.
    if (TSP_GetOutTSNITTableIndexList_CAM(u16OutTSIndex, pstParamTS, &list) != 0)
        log_printf("ERROR", "TSP", "[%s:%d] TSP_GetOutTSNITTableIndexList_CAM error\n", __func__, __LINE__);
    for (u32 k = 0; k < list.u16IndexListNum; ++k) {
        const InputTable_st &t = std::as_const(*pstParamTS).pOutputTable[list.aru16Index[k]];
        log_printf("DEBUG", "TSP", "[%s:%d] table type [%d]; table index is [%d]; changeflag is [%d]\n", __func__,
                   __LINE__, t.u8TableType, list.aru16Index[k], t.u8ChangeFlag);
        // One record with the flag is enough to count as changed. TSP_LinkNITSections sets it on
        // all records it writes, while message 273 keeps the flag that came with the record image.
        if (t.u8ChangeFlag == 1) return 1;
    }
    return 0;
}

// Appends the chain's sections back to back at u32NITOffset, so the buffer has to be cleared
// before the first call and again before a repeated one. On an error it may already hold the first
// sections.
u32 TSP_GetOutputNITTable(u16 u16OutTSIndex, const TSParam_st *pstParamTS, NITBuf_st *pstNITBuf)
{
    if (pstParamTS == nullptr || pstNITBuf == nullptr || u16OutTSIndex >= pstParamTS->u32OutputTSNumber.load()) {
        log_printf("ERROR", "TSP", "[%s:%d] TSP_GetOutputNITTable input error,TSIndex:%d,TSNumber%d\n", __func__,
                   __LINE__, u16OutTSIndex, pstParamTS ? pstParamTS->u32OutputTSNumber.load() : 0);
        return NIT_ERR_ARG;
    }
    IndexList_st list{};
    const u16 head = pstParamTS->pOutputTS[u16OutTSIndex].u16NITIndex;
    // NIT_NONE is kept apart from the other errors because Gather takes it as leave to create a
    // table, and the mux pass as nothing to send.
    if (head == TSP_INDEX_NONE) {
        log_printf("DEBUG", "TSP", "[%s:%d] TS dont have any nit table\n", __func__, __LINE__);
        return NIT_NONE;
    }
    if (u32 rc = TSP_GetOutTSNITTableIndexList_CAM(u16OutTSIndex, const_cast<TSParam_st *>(pstParamTS), &list))
        return rc;
    const u8 tag = pstParamTS->pOutputTable[head].aru8Section[0];
    // A first record whose section is not a NIT counts as no NIT at all, so a creating edit will
    // replace the chain.
    if (tag != NIT_TABLE_ID) {
        log_printf("ERROR", "TSP", "[%s:%d] not a nit table,table tag:0x%x\n", __func__, __LINE__, tag);
        return NIT_NONE;
    }
    for (u32 k = 0; k < list.u16IndexListNum; ++k) {
        const InputTable_st &t = pstParamTS->pOutputTable[list.aru16Index[k]];
        log_printf("DEBUG", "TSP", "[%s:%d] tag:%x\n", __func__, __LINE__, t.aru8Section[0]);
        const u32 len = Rd12(t.aru8Section + 1) + 3;
        // A section never runs past its record's 1,024 bytes.
        if (len > NIT_SECTION_MAX || pstNITBuf->u32NITOffset + len > NIT_BUF_MAX) return NIT_ERR_TOO_LARGE;
        if (t.u8TableType != TABLE_TYPE_NIT) {
            log_printf("ERROR", "TSP", "[%s:%d] Error !!!! The table not a NIT table!!!\n", __func__, __LINE__);
            return NIT_ERR_NOT_NIT;
        }
        std::memcpy(pstNITBuf->aru8NITBuf + pstNITBuf->u32NITOffset, t.aru8Section, len);
        // Moves the append position for the next section and keeps u16NITLength equal to it, so
        // the buffer is consistent after every record.
        pstNITBuf->u32NITOffset += len;
        pstNITBuf->u16NITLength = static_cast<u16>(pstNITBuf->u32NITOffset);
    }
    return 0;
}

namespace {

void ReleaseChain(TSParam_st &store, u16 outTSIndex)
{
    IndexList_st list{};
    // The indexes are gathered before anything is cleared, because clearing a record also wipes
    // the link to the next one.
    TSP_GetOutTSNITTableIndexList_CAM(outTSIndex, &store, &list);  // what was listed is released
    for (u32 k = 0; k < list.u16IndexListNum; ++k) {
        InputTable_st &t = store.pOutputTable[list.aru16Index[k]];
        std::memset(t.aru8Section, 0, sizeof(t.aru8Section));
        t.u16NextIndex = TSP_INDEX_NONE;
        t.u8Valid = 0;
        t.u16Index = TSP_INDEX_NONE;
    }
    store.pOutputTS[outTSIndex].u16NITIndex = TSP_INDEX_NONE;
}

}  // namespace

// Affects the edit store only; the live chain stays until something replaces it there.
u32 TSP_DelActualNIT(u16 u16OutTSIndex)
{
    TSParam_st &store = EditStore();
    if (u16OutTSIndex >= store.u32OutputTSNumber.load()) {
        log_printf("ERROR", "TSP", "[%s:%d] TSP_DelActualNIT input param error\n", __func__, __LINE__);
        return NIT_ERR_ARG;
    }
    ReleaseChain(store, u16OutTSIndex);
    return 0;
}

// Replaces the output TS's NIT by the given sections, one record each. Checks and the slot search
// come before the old chain is released, so a refusal leaves the old NIT linked. pu8Sections must
// not point into that old chain, whose bytes are zeroed before the copy.
u32 TSP_LinkNITSections(TSParam_st *pstParamTS, u16 u16OutTSIndex, const u8 *pu8Sections, u32 u32Length)
{
    if (pstParamTS == nullptr || pu8Sections == nullptr || u16OutTSIndex >= pstParamTS->u32OutputTSNumber.load())
        return NIT_ERR_ARG;
    u32 offs[TSP_INDEX_LIST_MAX];
    u32 n = 0;
    for (u32 off = 0; off < u32Length;) {
        const u32 len = TSP_CheckNITSection(pu8Sections + off, u32Length - off);
        if (len == 0) {
            log_printf("ERROR", "TSP", "[%s:%d] TSP_NITBuf2TSOutputTable error\n", __func__, __LINE__);
            return NIT_ERR_TOO_LARGE;
        }
        // The offsets and the index list share one bound, so a table with more sections is turned
        // away here.
        if (n >= TSP_INDEX_LIST_MAX) return NIT_ERR_ARG;
        offs[n++] = off;
        off += len;
    }
    if (n == 0) return NIT_ERR_ARG;
    IndexList_st list{};
    if (u32 rc = TSP_GetUnusedOutputTableIndexList_CAM(&list, pstParamTS, n)) {
        log_printf("ERROR", "TSP", "[%s:%d] TSP_GetUnusedOutputProgIndexTable Error,enErrCode[%08X]\n", __func__,
                   __LINE__, rc);
        return rc;
    }
    // The new slots were found while the old chain was still in use, so the store briefly needs
    // room for both.
    ReleaseChain(*pstParamTS, u16OutTSIndex);
    for (u32 i = 0; i < n; ++i) {
        InputTable_st &t = pstParamTS->pOutputTable[list.aru16Index[i]];
        const u8 *s = pu8Sections + offs[i];
        // Clears what a longer earlier section may have left behind the new one.
        std::memset(t.aru8Section, 0, sizeof(t.aru8Section));
        std::memcpy(t.aru8Section, s, Rd12(s + 1) + 3);
        TSP_InitOneOutputTable_CAM(&t);
        t.u16Index = list.aru16Index[i];
        // Slots 4, 7 and 9 become the chain 4 -> 7 -> 9 -> TSP_INDEX_NONE, and the output TS then
        // points to 4.
        t.u16NextIndex = i + 1 < n ? list.aru16Index[i + 1] : TSP_INDEX_NONE;
        t.u16TSIndex = u16OutTSIndex;
        t.u8TableType = TABLE_TYPE_NIT;
        t.u8ChangeFlag = 1;
        log_printf("DEBUG", "TSP", "[%s:%d] Temp TSTable Index: [%d] and Flag: [%d]\n", __func__, __LINE__,
                   t.u16Index, t.u8ChangeFlag);
    }
    pstParamTS->pOutputTS[u16OutTSIndex].u16NITIndex = list.aru16Index[0];
    return 0;
}

// Storing half of an edit: the merged image is split into record-sized sections, which then
// replace the chain in the edit store.
u32 TSP_NITBuf2TSOutputTable(u16 u16OutTSIndex, const NITBuf_st *pstNITBuf)
{
    TSParam_st &store = EditStore();
    if (pstNITBuf == nullptr || u16OutTSIndex >= store.u32OutputTSNumber.load()) {
        log_printf("ERROR", "TSP", "[%s:%d] TSP_NITBuf2TSOutputTable input error\n", __func__, __LINE__);
        return NIT_ERR_ARG;
    }
    // Separate from the image buffer because each added section brings 16 more bytes, making the
    // split form longer than the merged one.
    std::unique_ptr<u8[]> split(new (std::nothrow) u8[NIT_SPLIT_BUF_MAX]());
    if (!split) return NIT_ERR_MEMORY;
    u16 len = 0, cnt = 0;
    if (u32 rc = SIP_SplitNITSection(pstNITBuf->aru8NITBuf, pstNITBuf->u16NITLength, NIT_SPLIT_BUF_MAX, split.get(),
                                     &len, &cnt)) {
        log_printf("ERROR", "TSP", "[%s:%d] SIP_SplitNITSection return error\n", __func__, __LINE__);
        return rc;
    }
    log_printf("DEBUG", "TSP", "[%s:%d] NIT Section cnt[%d]\n", __func__, __LINE__, cnt);
    return TSP_LinkNITSections(&store, u16OutTSIndex, split.get(), len);
}

u32 TSP_AddNIT(u16 u16OutChannel, u32 u32Length, const u8 *pu8Bytes)
{
    if (pu8Bytes == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d] TSP_AddNIT input error\n", __func__, __LINE__);
        return NIT_ERR_ARG;
    }
    // Bounds the copy below, as the length comes from the caller.
    if (u32Length > NIT_BUF_MAX) return NIT_ERR_SIZES;
    auto buf = Make<NITBuf_st>();
    if (!buf) return NIT_ERR_MEMORY;
    std::memcpy(buf->aru8NITBuf, pu8Bytes, u32Length);
    buf->u16NITLength = static_cast<u16>(u32Length);
    buf->u32NITOffset = u32Length;
    u16 idx = TSP_INDEX_NONE;
    // Every failure to find the output TS or to store the table becomes 1; the detailed code is
    // lost to the caller, and SIP_ConstructNITTable hands the same 1 on.
    if (TSIndexOf(u16OutChannel, &idx) != 0 || TSP_NITBuf2TSOutputTable(idx, buf.get()) != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] TSP_NITBuf2TSOutputTable ERROR\n", __func__, __LINE__);
        return 1;
    }
    return 0;
}

// ---- edits ----

namespace {

// What an edit does when there is no NIT: No reports NIT_NONE, WithId creates an empty table with
// the caller's network id, Zero creates one with network id 0.
enum class Create { No, WithId, Zero };

// Steps 2 to 4 of every edit: the merged image of the output TS's NIT in *merged.
u32 Gather(u16 channel, u16 idx, Create create, u16 networkId, NITBuf_st &merged, bool *created)
{
    auto read = Make<NITBuf_st>();
    if (!read) return NIT_ERR_MEMORY;
    u32 rc = TSP_GetOutputNITTable(idx, &EditStore(), read.get());
    // Only a missing NIT leads to creation. Other read errors are returned, so a chain that exists
    // but cannot be read is not replaced by an empty one.
    if (rc == NIT_NONE && create != Create::No) {
        log_printf("INFO", "TSP", "[%s:%d] NIT table not exist, create\n", __func__, __LINE__);
        if (u32 c = SIP_ConstructNITTable(channel, create == Create::WithId ? networkId : 0)) {
            log_printf("ERROR", "TSP", "[%s:%d] SIP_ConstructNITTable  error\n", __func__, __LINE__);
            return c;
        }
        // The reader appends at u32NITOffset, so the buffer has to start from zero again.
        std::memset(read.get(), 0, sizeof *read);
        rc = TSP_GetOutputNITTable(idx, &EditStore(), read.get());
        if (rc == NIT_NONE) {
            log_printf("ERROR", "TSP", "[%s:%d] Creat NIT error\n", __func__, __LINE__);
            return NIT_ERR_NO_NIT;
        }
        *created = true;
    }
    if (rc != 0) return rc;
    // The merge needs a second buffer, since it clears its output before reading its input.
    return SIP_ConstructBigNITSection(read.get(), &merged);
}

// One edit: find, gather and merge, change, re-split and store.
template <typename Step>
u32 Edit(u16 channel, Create create, u16 networkId, bool stopWhenCreated, Step step)
{
    // The step works on a private merged copy and the store is written only after it succeeds, so
    // a refused edit leaves the existing NIT as it was. A table created by Gather on the way does
    // remain.
    u16 idx = TSP_INDEX_NONE;
    if (u32 rc = TSIndexOf(channel, &idx)) return rc;
    auto merged = Make<NITBuf_st>();
    if (!merged) return NIT_ERR_MEMORY;
    bool created = false;
    if (u32 rc = Gather(channel, idx, create, networkId, *merged, &created)) return rc;
    // For an edit whose whole effect is already in the new table, such as setting the network id.
    if (created && stopWhenCreated) return 0;
    Layout l;
    if (!LayoutOf(merged->aru8NITBuf, merged->u16NITLength, &l)) return NIT_ERR_SIZES;
    // The step has to leave the length fields, the counters and the CRC correct, normally through
    // Finish; the layout it gets describes the image before the change.
    if (u32 rc = step(*merged, l)) return rc;
    if (u32 rc = TSP_NITBuf2TSOutputTable(idx, merged.get())) {
        log_printf("ERROR", "TSP", "[%s:%d] TSP_NITBuf2TSOutputTable error\n", __func__, __LINE__);
        return rc;
    }
    return 0;
}

// Guards the physical buffer; it must pass before Splice, which does no checking of its own.
bool Room(const NITBuf_st &b, u32 add)
{
    if (b.u32NITOffset + add > NIT_BUF_MAX) {
        log_printf("ERROR", "TSP", "[%s:%d] OutputNITSection:%u not enough\n", __func__, __LINE__, b.u32NITOffset);
        return false;
    }
    return true;
}

bool SectionLengthOk(const NITBuf_st &b, u32 add)
{
    // section_length leaves out the first three bytes. An image of 16,380 bytes may grow by 6, to
    // 16,383, but not by 7.
    if (u32{b.u16NITLength} - 3 + add >= SECTION_LENGTH_LIMIT) {
        log_printf("ERROR", "TSP", "[%s:%d] new section_length out of range\n", __func__, __LINE__);
        return false;
    }
    return true;
}

// Entry k's descriptor loop replaced at [at, at + oldLen) by bytes; d and the rest follow.
void SpliceInEntry(NITBuf_st &b, const Layout &l, u32 entry, u32 d, u32 at, u32 oldLen, const u8 *bytes, u32 newLen)
{
    Splice(b, at, oldLen, bytes, newLen);
    // The entry's length field lies in front of the splice and has not moved. Replacing 5 bytes by
    // 9 in an entry with d = 20 gives 24. oldLen 0 inserts and newLen 0 deletes.
    Wr12(b.aru8NITBuf + entry + 4, d - oldLen + newLen);
    Finish(b, l.n);
}

}  // namespace

u32 TSP_EditNITVersionNum(u16 u16OutChannel, u16 u16Version, u16 u16NetworkId)
{
    if (u16Version >= 32) {
        log_printf("ERROR", "TSP", "[%s:%d] TSP_EditNITVersionNum error param\n", __func__, __LINE__);
        return 4;
    }
    return Edit(u16OutChannel, Create::WithId, u16NetworkId, true, [&](NITBuf_st &b, const Layout &) {
        // The network id is a fixed-size field, so no length changes and a new CRC is enough. A
        // table that was just created has the id already and does not reach this step.
        Wr16(b.aru8NITBuf + 3, u16NetworkId);
        Seal(b.aru8NITBuf, b.u16NITLength);
        return 0u;
    });
}

u32 TSP_AddNetworkDescriptor(u16 u16OutChannel, NITDescriptor_st stDesc)
{
    return Edit(u16OutChannel, Create::Zero, 0, false, [&](NITBuf_st &b, const Layout &l) {
        const u32 add = 2u + stDesc.u8Length;
        if (!Room(b, add)) return NIT_ERR_TOO_LARGE;
        if (!SectionLengthOk(b, add)) return NIT_ERR_TOO_LARGE;
        // 18 is the descriptor's tag and length bytes plus the 16 fixed ones. The descriptors must
        // still fit into section 0, or the split would refuse the image.
        if (l.n + stDesc.u8Length + 18 > NIT_SECTION_MAX) {
            log_printf("ERROR", "TSP", "[%s:%d] new network_descriptors_length out of range\n", __func__, __LINE__);
            return NIT_ERR_TOO_LARGE;
        }
        u8 bytes[257];
        bytes[0] = stDesc.u8Tag;
        bytes[1] = stDesc.u8Length;
        std::memcpy(bytes + 2, stDesc.aru8Data, stDesc.u8Length);
        // HEAD + N is the end of the present network descriptors, so the new one becomes the last,
        // directly before the loop length field.
        Splice(b, HEAD + l.n, 0, bytes, add);
        Finish(b, l.n + add);
        return 0u;
    });
}

u32 TSP_DeleteNetworkDesc(u16 u16OutChannel, u16 u16DescIndex)
{
    return Edit(u16OutChannel, Create::No, 0, false, [&](NITBuf_st &b, const Layout &l) {
        u32 pos = 0;
        // The index counts within the merged table; an index past the end and a malformed
        // descriptor before it give the same error.
        if (!DescAt(b.aru8NITBuf, HEAD, l.n, u16DescIndex, &pos)) {
            log_printf("ERROR", "TSP", "[%s:%d] TSP_DeleteNetworkDescOfNIT error\n", __func__, __LINE__);
            return NIT_ERR_SIZES;
        }
        // The tag and length bytes go together with the payload, so a descriptor with 4 payload
        // bytes takes 6 off N.
        const u32 cut = 2u + b.aru8NITBuf[pos + 1];
        Splice(b, pos, cut, nullptr, 0);
        Finish(b, l.n - cut);
        return 0u;
    });
}

u32 TSP_AddNIT_TS(u16 u16OutChannel, u16 u16TSId, u16 u16OrgNetworkId)
{
    return Edit(u16OutChannel, Create::Zero, 0, false, [&](NITBuf_st &b, const Layout &l) {
        if (!Room(b, 6)) return NIT_ERR_TOO_LARGE;
        if (!SectionLengthOk(b, 6)) {
            log_printf("ERROR", "TSP", "[%s:%d] new_section_length:%u out of range\n", __func__, __LINE__,
                       b.u16NITLength + 3u);
            return NIT_ERR_TOO_LARGE;
        }
        // The parser holds 96 entries: a 97th would make the NIT unreadable.
        if (EntryCount(b.aru8NITBuf, l) >= SIP_NIT_TS_MAX) return NIT_ERR_TOO_LARGE;
        u8 bytes[6];
        Wr16(bytes, u16TSId);
        Wr16(bytes + 2, u16OrgNetworkId);
        bytes[4] = bytes[5] = 0;
        // The end of the loop is where the CRC begins. Splice moves the old CRC up by 6 bytes and
        // Finish writes a new one over it.
        Splice(b, HEAD + 2 + l.n + l.loop, 0, bytes, 6);
        Finish(b, l.n);
        return 0u;
    });
}

u32 TSP_DelOneTSOfNIT(u16 u16OutChannel, u16 u16TSEntryIndex)
{
    return Edit(u16OutChannel, Create::No, 0, false, [&](NITBuf_st &b, const Layout &l) {
        u32 pos = 0, d = 0;
        if (!EntryAt(b.aru8NITBuf, l, u16TSEntryIndex, &pos, &d)) {
            log_printf("ERROR", "TSP", "[%s:%d] TSP_DeleteOneTSOfNIT error\n", __func__, __LINE__);
            return NIT_ERR_SIZES;
        }
        // Removes the 6-byte header along with the descriptors; the entries behind it move down,
        // so their indexes drop by one.
        Splice(b, pos, 6 + d, nullptr, 0);
        Finish(b, l.n);
        return 0u;
    });
}

u32 TSP_AddDescriptor2NIT_Ts(u16 u16OutChannel, int s32TSEntryIndex, const NITDescriptor_st *pstDesc)
{
    if (pstDesc == nullptr || s32TSEntryIndex < 0) return NIT_ERR_ARG;
    u16 idx = TSP_INDEX_NONE;
    if (u32 rc = TSIndexOf(u16OutChannel, &idx)) return rc;
    if (idx >= 256) return NIT_ERR_ARG;
    // The step uses its own copy, so it does not depend on the caller's object while the edit
    // runs.
    const NITDescriptor_st desc = *pstDesc;
    return Edit(u16OutChannel, Create::No, 0, false, [&](NITBuf_st &b, const Layout &l) {
        const u32 add = 2u + desc.u8Length;
        if (!Room(b, add)) return NIT_ERR_TOO_LARGE;
        u32 pos = 0, d = 0;
        if (!EntryAt(b.aru8NITBuf, l, static_cast<u32>(s32TSEntryIndex), &pos, &d)) return NIT_ERR_SIZES;
        if (!SectionLengthOk(b, add)) return NIT_ERR_TOO_LARGE;
        // 24 is the 2 descriptor header bytes plus the 22 an entry needs alone in a section, the
        // same limit as ENTRY_DESC_MAX in the split. With d = 900, a payload of 100 just fits and
        // 101 is refused.
        if (d + desc.u8Length + 24 > NIT_SECTION_MAX) {
            log_printf("ERROR", "TSP", "[%s:%d] TransportDescriptorsLength:%d out of range\n", __func__, __LINE__,
                       d + desc.u8Length + 24);
            return NIT_ERR_TOO_LARGE;
        }
        u8 bytes[257];
        bytes[0] = desc.u8Tag;
        bytes[1] = desc.u8Length;
        std::memcpy(bytes + 2, desc.aru8Data, desc.u8Length);
        // pos + 6 + d is the end of this entry, so the descriptor is appended to its loop and not
        // to the next entry's.
        SpliceInEntry(b, l, pos, d, pos + 6 + d, 0, bytes, add);
        return 0u;
    });
}

u32 TSP_EditOneTSDescOfNIT(u16 u16OutChannel, u16 u16TSEntryIndex, u16 u16DescIndex, const NITDescriptor_st *pstDesc)
{
    if (pstDesc == nullptr || pstDesc->u8Length == 0 || u16TSEntryIndex >= 256 || u16DescIndex >= 256)
        return NIT_ERR_ARG;
    u16 idx = TSP_INDEX_NONE;
    if (u32 rc = TSIndexOf(u16OutChannel, &idx)) return rc;
    if (idx >= 256) return NIT_ERR_ARG;
    const NITDescriptor_st desc = *pstDesc;
    return Edit(u16OutChannel, Create::No, 0, false, [&](NITBuf_st &b, const Layout &l) {
        u32 pos = 0, d = 0, at = 0;
        if (!EntryAt(b.aru8NITBuf, l, u16TSEntryIndex, &pos, &d) || !DescAt(b.aru8NITBuf, pos + 6, d, u16DescIndex, &at))
            return NIT_ERR_SIZES;
        // Both lengths include the tag and length bytes. The new descriptor may be shorter or
        // longer than the old one; the rest of the image moves to suit.
        const u32 oldLen = 2u + b.aru8NITBuf[at + 1];
        const u32 newLen = 2u + desc.u8Length;
        if (b.u32NITOffset - oldLen + newLen > NIT_BUF_MAX) return NIT_ERR_SIZES;
        // The bound counts the current length plus the new one, as the web expects.
        if (d + desc.u8Length + 24 > NIT_SECTION_MAX) {
            log_printf("ERROR", "TSP", "[%s:%d] TransportDescriptorsLength:%d out of range\n", __func__, __LINE__,
                       d + desc.u8Length + 24);
            return NIT_ERR_TOO_LARGE;
        }
        u8 bytes[257];
        bytes[0] = desc.u8Tag;
        bytes[1] = desc.u8Length;
        std::memcpy(bytes + 2, desc.aru8Data, desc.u8Length);
        SpliceInEntry(b, l, pos, d, at, oldLen, bytes, newLen);
        return 0u;
    });
}

u32 TSP_DeleteOneTSDescOfNIT(u16 u16OutChannel, u16 u16TSEntryIndex, u16 u16DescIndex)
{
    return Edit(u16OutChannel, Create::No, 0, false, [&](NITBuf_st &b, const Layout &l) {
        u32 pos = 0, d = 0, at = 0;
        if (!EntryAt(b.aru8NITBuf, l, u16TSEntryIndex, &pos, &d) || !DescAt(b.aru8NITBuf, pos + 6, d, u16DescIndex, &at)) {
            log_printf("ERROR", "TSP", "[%s:%d] TSP_DelOneTSDescOfNIT error\n", __func__, __LINE__);
            return NIT_ERR_SIZES;
        }
        // Deleting the last descriptor leaves the entry in place with a descriptor length of 0.
        SpliceInEntry(b, l, pos, d, at, 2u + b.aru8NITBuf[at + 1], nullptr, 0);
        return 0u;
    });
}

// Parses the edit store's sections one after another into a single result, without merging them
// first. When there is no NIT it returns 0 and leaves *pstNIT as passed in, so the caller should
// hand over a cleared object.
u32 TSP_GetNITTableInfo(u16 u16OutChannel, NITInfo_st *pstNIT)
{
    if (pstNIT == nullptr) return NIT_ERR_ARG;
    u16 idx = TSP_INDEX_NONE;
    if (u32 rc = TSIndexOf(u16OutChannel, &idx)) return rc;
    auto read = Make<NITBuf_st>();
    if (!read) return NIT_ERR_MEMORY;
    // Not fatal: the sections that were read before the error are still counted and parsed below.
    if (u32 rc = TSP_GetOutputNITTable(idx, &EditStore(), read.get()))
        log_printf("INFO", "TSP", "[%s:%d] TSP_GetOutputNITTable Error:%d\n", __func__, __LINE__, rc);
    const u32 n = TSP_GetOneTSNITSectionCnt(read.get());
    log_printf("DEBUG", "TSP", "[%s:%d] nit section cnt:%d\n", __func__, __LINE__, n);
    u32 off = 0;
    for (u32 i = 0; i < n; ++i) {
        if (read->u16NITLength <= off) {
            log_printf("ERROR", "TSP", "[%s:%d] TSP_GetNITTableInfo error\n", __func__, __LINE__);
            return NIT_ERR_LENGTH;
        }
        const u32 len = TSP_GetNITSectionLen(read->aru8NITBuf + off);
        const u16 bufLen = static_cast<u16>(std::min<u32>(len, read->u16NITLength - off));
        if (u32 rc = SIP_ParseNIT(read->aru8NITBuf + off, bufLen, pstNIT, static_cast<u16>(i))) {
            log_printf("ERROR", "TSP", "[%s:%d] SIP_ParseNIT error\n", __func__, __LINE__);
            return rc;
        }
        off += len;
    }
    return 0;
}

u32 TSP_GetOneTsDescInfo(u16 u16OutChannel, u16 u16TSEntryIndex, u16 u16DescIndex, u8 *pu8Out)
{
    if (pu8Out == nullptr) return NIT_ERR_ARG;
    auto nit = Make<NITInfo_st>();
    if (!nit) return NIT_ERR_MEMORY;
    // The result code is not needed here. The object starts out zeroed, so without a NIT the entry
    // count is 0 and the lookup ends in NOT_FOUND.
    TSP_GetNITTableInfo(u16OutChannel, nit.get());
    if (u16TSEntryIndex >= std::min<u32>(nit->u16TransportStreamNum, SIP_NIT_TS_MAX)) return NOT_FOUND;
    const NITTSInfo_st &e = nit->arstTS[u16TSEntryIndex];
    u32 at = 0;
    // Clamped to the size of the descriptor array, so the walk stays inside it whatever length was
    // parsed.
    if (!DescAt(e.aru8Descriptor, 0, std::min<u32>(e.u16DescriptorLength, SIP_NIT_DESC_MAX), u16DescIndex, &at))
        return NOT_FOUND;
    const u8 len = e.aru8Descriptor[at + 1];
    pu8Out[0] = 0x83;
    pu8Out[1] = len;
    // Writes 2 + len bytes in all, so pu8Out must have room for up to 257.
    std::memcpy(pu8Out + 2, e.aru8Descriptor + at + 2, len);
    return 0;
}

// ---- message 273 and the mux pass ----

u32 TSP_ConstructOutputTSByAddNITTable_CAM(const u8 *records, u8 count, u16 length)
{
    if (records == nullptr || count == 0) {
        log_printf("ERROR", "TSP", "[%s:%d] Input error u8Buffer[%p],u16Number[%u]\n", __func__, __LINE__,
                   static_cast<const void *>(records), count);
        return NIT_ERR_ARG;
    }
    // Records arrive as raw images of InputTable_st, so sender and receiver must agree on its
    // layout.
    const u32 need = u32{count} * sizeof(InputTable_st);
    if (length < need) {
        log_printf("ERROR", "TSP", "[%s:%d] IP Table data length u16Length[%u] smaller than structure[%u]\n",
                   __func__, __LINE__, length, need);
        return NIT_ERR_LENGTH;
    }
    // Every image is checked before anything is written.
    auto images = std::unique_ptr<InputTable_st[]>(new (std::nothrow) InputTable_st[count]);
    if (!images) return NIT_ERR_MEMORY;
    for (u32 i = 0; i < count; ++i) {
        // Copied out rather than read in place, as the message bytes need not be aligned for the
        // struct.
        std::memcpy(&images[i], records + i * sizeof(InputTable_st), sizeof(InputTable_st));
        const InputTable_st &t = images[i];
        // One bad image refuses the whole message. All must name the channel of the first, since
        // they end up in a single chain of one output TS.
        if (t.u8TableType != TABLE_TYPE_NIT || TSP_CheckNITSection(t.aru8Section, sizeof(t.aru8Section)) == 0 ||
            t.u16Channel != images[0].u16Channel) {
            log_printf("ERROR", "TSP", "[%s:%d] NIT record image %u refused\n", __func__, __LINE__, i);
            return NIT_ERR_SIZES;
        }
    }
    const u16 channel = images[0].u16Channel;
    u16 idx = TSP_INDEX_NONE;
    TSP_GetOutputTSIndexByTS_CAM(channel, &idx);
    TSParam_st &live = *TSP_GetTSParam_CAM();
    // The lookup's return code is not used; idx starts as TSP_INDEX_NONE, so a failed lookup that
    // leaves it alone is caught here too.
    if (idx == TSP_INDEX_NONE || idx >= live.u32OutputTSNumber.load()) {
        log_printf("ERROR", "TSP", "[%s:%d] [TSP_ConstructOutputTSByAddTable] error,table ts not found\n", __func__,
                   __LINE__);
        return NIT_ERR_NO_TS;
    }
    IndexList_st list{};
    // Done before the release, so that a full table leaves the live NIT in place.
    if (u32 rc = TSP_GetUnusedOutputTableIndexList_CAM(&list, &live, count)) {
        log_printf("ERROR", "TSP", "[%s:%d] TSP_GetUnusedOutputTableIndexList_CAM error\n", __func__, __LINE__);
        return rc;
    }
    // The chain the output TS had goes once the new one can be linked.
    ReleaseChain(live, idx);
    for (u32 i = 0; i < count; ++i) {
        // The links in the image are indexes from the sender's side and mean nothing here: Init
        // resets them and the new slots are filled in before the record is stored.
        InputTable_st t = images[i];
        TSP_InitOneOutputTable_CAM(&t);
        t.u16Index = list.aru16Index[i];
        t.u16NextIndex = i + 1 < count ? list.aru16Index[i + 1] : TSP_INDEX_NONE;
        live.pOutputTable[list.aru16Index[i]] = t;
        const TunerType type = Tuner_GetTunerType();
        if ((type == TUNER_TYPE_CAM || type == TUNER_TYPE_CAM2) && channel < 8) TSInfoModify_flag[channel].store(1);  // a flag: never wraps to 0
    }
    // Set last, so the output TS points to the chain only when its records are complete.
    live.pOutputTS[idx].u16NITIndex = list.aru16Index[0];
    return 0;
}

namespace {

// The edits, imports and messages that replace a NIT leave its version as
// it was, and an apply puts back the working copy's: the version on air
// follows the content instead, one more whenever the bytes changed. It is
// written into every section (and into the live records, which keep it).
void StampNITVersion(TSParam_st &live, u16 outTSIndex, NITBuf_st &buf)
{
    // Collects the bytes that decide whether the NIT has changed, leaving out the version bits and
    // the CRC. Were they included, writing a new version would itself look like a change on the
    // next pass.
    std::vector<u8> content;
    for (u32 off = 0; off + 3 <= buf.u16NITLength;) {
        const u32 len = Rd12(buf.aru8NITBuf + off + 1) + 3;
        // A broken section ends the stamping before anything is altered, and the table goes out
        // with the versions it has.
        if (len < 12 || off + len > buf.u16NITLength) return;
        const u8 *s = buf.aru8NITBuf + off;
        content.insert(content.end(), s, s + 5);
        content.push_back(static_cast<u8>(s[5] & 0xC1));
        content.insert(content.end(), s + 6, s + len - 4);
        off += len;
    }
    // The whole table gets one version, since a receiver takes sections of differing versions as
    // parts of different tables. The first section's present version is passed along.
    const u8 version = SSD_OnAirVersion(outTSIndex, NIT_PID, content.data(), static_cast<u32>(content.size()),
                                        static_cast<u8>((buf.aru8NITBuf[5] >> 1) & 0x1F));
    // Needs no length checks of its own, because the first loop went over the same sections and
    // returned on a bad one.
    for (u32 off = 0; off + 3 <= buf.u16NITLength;) {
        u8 *s = buf.aru8NITBuf + off;
        const u32 len = Rd12(s + 1) + 3;
        // Keeps the reserved bits and current_next_indicator: 0xC1 with version 7 becomes 0xCF.
        // The version lies under the CRC, so each section is sealed anew.
        s[5] = static_cast<u8>((s[5] & 0xC1) | version << 1);
        Seal(s, len);
        off += len;
    }
    IndexList_st list{};
    if (TSP_GetOutTSNITTableIndexList_CAM(outTSIndex, &live, &list) != 0) return;
    for (u32 k = 0; k < list.u16IndexListNum; ++k) {
        InputTable_st &t = live.pOutputTable[list.aru16Index[k]];
        const u32 len = Rd12(t.aru8Section + 1) + 3;
        if (t.aru8Section[0] != NIT_TABLE_ID || len < 12 || len > NIT_SECTION_MAX) continue;
        // A record that already has the version is left untouched, so an unchanged NIT causes no
        // writes to the live store.
        if (((t.aru8Section[5] >> 1) & 0x1F) == version) continue;
        t.aru8Section[5] = static_cast<u8>((t.aru8Section[5] & 0xC1) | version << 1);
        Seal(t.aru8Section, len);
    }
}

}  // namespace

// Queues the live NIT of one output TS for broadcast. A table that is absent, switched off or
// unreadable gives 0, so the caller can go on with the other tables.
u32 TSP_ConstructNIT_CAM(u16 u16OutTSIndex)
{
    TSParam_st &live = *TSP_GetTSParam_CAM();
    if (u16OutTSIndex >= live.u32OutputTSNumber.load()) return NIT_ERR_ARG;
    const TunerType type = Tuner_GetTunerType();
    if ((type == TUNER_TYPE_CAM || type == TUNER_TYPE_CAM2) && IsPSITableInOtherPID(u16OutTSIndex, NIT_PID)) {
        log_printf("DEBUG", "TSP", "[%s:%d] OutTSIndex:%d  exist NIT in other pid\n", __func__, __LINE__,
                   u16OutTSIndex);
        // The NIT found on the other PID stands in for this one, unless the user has edited the
        // table, in which case the edited one is sent as well.
        if (TSP_IsNITTableChangedByUser(u16OutTSIndex, &live) != 1) return 0;
    }
    if (Resource_GetSIMode() != 0) return 0;
    const OutputTS_st &ts = std::as_const(live).pOutputTS[u16OutTSIndex];
    if (ts.u16NITIndex == TSP_INDEX_NONE || ts.u8NITGenerate != 1) return 0;
    u8 slot = 0;
    u16 ch = 0;
    // Serves as a check that the output TS has a destination; unlike an unreadable NIT, a failure
    // here is passed to the caller.
    if (u32 rc = TSP_GetDestInfoByOutTSIndex_CAM(u16OutTSIndex, &live, &slot, &ch)) {
        log_printf("ERROR", "TSP", "[%s:%d] TSP_GetDestInfoByOutTSIndex return error\n", __func__, __LINE__);
        return rc;
    }
    auto read = Make<NITBuf_st>();
    if (!read) return NIT_ERR_MEMORY;
    const u32 rc = TSP_GetOutputNITTable(u16OutTSIndex, &live, read.get());
    if (rc == NIT_NONE) return 0;
    // A refused NIT is left out; the output TS's other tables are still built.
    if (rc != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] TSP_GetOutputNITTable return error\n", __func__, __LINE__);
        return 0;
    }
    // Has to come before the queueing, which must get the sections with their final version and
    // CRC.
    StampNITVersion(live, u16OutTSIndex, *read);
    SSD_AddBroadcastSI(read->aru8NITBuf, read->u16NITLength, u16OutTSIndex, NIT_PID);
    return 0;
}
