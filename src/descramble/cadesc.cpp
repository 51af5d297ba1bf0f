#include "descramble/cadesc.h"

#include "core/log.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <utility>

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
        if (d[0] != 0x09) continue;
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
