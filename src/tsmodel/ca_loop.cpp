#include "tsmodel/ca_loop.h"

#include "core/log.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <cstring>
#include <utility>

#define CAD_LOG(level, fmt, ...) log_printf(level, "TSP", fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define DEL_LOG(level, fmt, ...) log_printf(level, "TSP", "[%s:%d] " fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

u8 TSP_ModifyCaDescriptors(u8 *loop, u16 length, TSParam_st *store, const IndexList_st *ecms)
{
    if (loop == nullptr || store == nullptr || ecms == nullptr) {
        log_printf("ERROR", "SIP", "[%s:%d]Input Error:pstParamTS[%p],pstIndexList[%p],pu16Len[%p]\r\n", __func__,
                   __LINE__, static_cast<void *>(store), static_cast<const void *>(ecms), static_cast<void *>(loop));
        return 0;
    }
    const auto &pids = std::as_const(store->pOutputPID);
    const u32 pidCount = store->u32OutputPIDNumber.load();
    const u32 listed = ecms->u16IndexListNum < TSP_INDEX_LIST_MAX ? ecms->u16IndexListNum : TSP_INDEX_LIST_MAX;
    u32 seen = 0;
    // Whole descriptors only: one that runs past the loop ends the walk.
    for (u32 off = 0; off + 2 <= length && off + 2u + loop[off + 1] <= length; off += 2u + loop[off + 1]) {
        u8 *d = loop + off;
        if (d[0] != TSP_CA_DESC_TAG) continue;
        ++seen;
        if (d[1] < 4) continue;
        const u16 caSys = static_cast<u16>(d[2] << 8 | d[3]);
        const u16 caPid = static_cast<u16>((d[4] << 8 | d[5]) & 0x1FFF);
        for (u32 k = 0; k < listed; ++k) {
            const u16 idx = ecms->aru16Index[k];
            if (idx >= pidCount) continue;
            const OutputPID_st &ecm = pids[idx];
            if (ecm.u16CASID != caSys || ecm.u16SrcPID != caPid) continue;
            d[4] = static_cast<u8>(0xE0 | (ecm.u16PID >> 8 & 0x1F));
            d[5] = static_cast<u8>(ecm.u16PID);
        }
    }
    return static_cast<u8>(seen > 255 ? 255 : seen);
}

u32 TSP_DelAllCaDescriptors(u8 *loop, u16 *length)
{
    if (loop == nullptr || length == nullptr) {
        CAD_LOG("ERROR", "[%s:%d]Input Error:aru8Descriptors[%p],pu16Len[%p]\r\n", static_cast<void *>(loop),
                static_cast<void *>(length));
        return TSP_ERR_PARAM;
    }
    u32 n = *length;
    u32 off = 0;
    // A descriptor running past the loop ends the walk; it stays as it is.
    while (off + 2 <= n && off + 2u + loop[off + 1] <= n) {
        const u32 size = 2u + loop[off + 1];
        if (loop[off] != TSP_CA_DESC_TAG) {
            off += size;
            continue;
        }
        std::memmove(loop + off, loop + off + size, n - off - size);
        n -= size;
        std::memset(loop + n, 0, size);
    }
    *length = static_cast<u16>(n);
    return 0;
}

u32 TSP_AddCaDescriptor2ProgInfo(u16 caSystemId, u16 caPid, u8 *loop, u16 *length)
{
    if (loop == nullptr || length == nullptr) {
        CAD_LOG("ERROR", "[%s:%d]Input Error:aru8Descriptors[%p],pu16Len[%p]\r\n", static_cast<void *>(loop),
                static_cast<void *>(length));
        return TSP_ERR_PARAM;
    }
    const u16 len = *length;
    if (u32{len} + TSP_CA_DESC_LEN > TSP_DESC_FIELD_LEN) {
        CAD_LOG("ERROR", "[%s:%d]Input Error:u16TempLen[%u]\r\n", len);
        return TSP_ERR_OUT_OF_RANGE;
    }
    u8 *d = loop + len;
    d[0] = TSP_CA_DESC_TAG;
    d[1] = 4;
    d[2] = static_cast<u8>(caSystemId >> 8);
    d[3] = static_cast<u8>(caSystemId);
    d[4] = static_cast<u8>(0xE0 | (caPid >> 8 & 0x1F));
    d[5] = static_cast<u8>(caPid);
    *length = static_cast<u16>(len + TSP_CA_DESC_LEN);
    return 0;
}

u32 TSP_DelCaDescriptors_CAM(u8 *aru8Descriptors, u16 *pu16Len, u16 u16CaPID)
{
    if (aru8Descriptors == nullptr || pu16Len == nullptr) {
        DEL_LOG("ERROR", "Input Error:aru8Descriptors[%p],pu16Len[%p]\r\n", static_cast<void *>(aru8Descriptors),
               static_cast<void *>(pu16Len));
        return TSP_ERR_PARAM;
    }
    u32 len = *pu16Len;
    u32 pos = 0;
    while (pos + 2 <= len) {
        const u32 total = 2u + aru8Descriptors[pos + 1];
        // A descriptor that runs past the loop ends the walk: nothing beyond is read or moved.
        if (pos + total > len) {
            DEL_LOG("ERROR", "descriptor at [%u] runs past the loop of [%u] bytes\r\n", pos, len);
            break;
        }
        const bool hasPID = aru8Descriptors[pos] == 9 && aru8Descriptors[pos + 1] >= 4;
        const u16 pid = hasPID ? static_cast<u16>((aru8Descriptors[pos + 4] & 0x1F) << 8 | aru8Descriptors[pos + 5]) : 0;
        if (hasPID && pid == u16CaPID) {
            std::memmove(aru8Descriptors + pos, aru8Descriptors + pos + total, len - pos - total);
            len -= total;
        } else {
            pos += total;
        }
    }
    *pu16Len = static_cast<u16>(len);
    return 0;
}
