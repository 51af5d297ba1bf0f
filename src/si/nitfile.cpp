// NIT export and import of output streams.
#include "si/nitfile.h"

#include "core/log.h"
#include "section/sitable.h"
#include "si/nit.h"
#include "si/sip.h"
#include "tsmodel/outstore.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// The output TS of the channel in the live store and its NIT chain.
u32 ExportChain(const char *func, u16 channel, IndexList_st *list)
{
    u16 idx = TSP_INDEX_NONE;
    if (u32 rc = TSP_GetOutputTSIndexByTS_CAM(channel, &idx)) {
        log_printf("ERROR", "TSP", "[%s:%d] TSP_GetOutputTSIndexByTS fail..\n", func, __LINE__);
        return rc;
    }
    TSParam_st &live = *TSP_GetTSParam_CAM();
    if (idx == TSP_INDEX_NONE || idx >= live.u32OutputTSNumber.load()) return NIT_ERR_ARG;
    if (std::as_const(live).pOutputTS[idx].u16NITIndex == TSP_INDEX_NONE) {
        log_printf("ERROR", "TSP", "[%s:%d] TS dont have any NIT table\n", func, __LINE__);
        return NIT_ERR_NO_NIT;
    }
    if (u32 rc = TSP_GetOutTSNITTableIndexList_CAM(idx, &live, list)) return rc;
    const u8 tag = list->u16IndexListNum ? std::as_const(live).pOutputTable[list->aru16Index[0]].aru8Section[0] : 0;
    if (tag != 0x40) {
        log_printf("ERROR", "TSP", "[%s:%d] not a NIT table,table tag:0x%x\n", func, __LINE__, tag);
        return NIT_ERR_NO_NIT;
    }
    return 0;
}

const u8 *SectionOf(u16 index) { return std::as_const(*TSP_GetTSParam_CAM()).pOutputTable[index].aru8Section; }

// A stored section's length, bounded by its record.
u32 StoredLen(const u8 *s)
{
    const u32 len = ((u32{s[1]} & 0x0F) << 8 | s[2]) + 3;
    return len <= NIT_SECTION_MAX ? len : 0;
}

void PutLE(u8 *p, u32 v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}
u32 GetLE(const u8 *p) { return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24; }

}  // namespace

u32 TSP_GetExportNITLength(u16 u16OutChannel)
{
    IndexList_st list{};
    if (u32 rc = ExportChain(__func__, u16OutChannel, &list)) return rc;
    u32 total = 0;
    for (u32 k = 0; k < list.u16IndexListNum; ++k) {
        const u32 len = StoredLen(SectionOf(list.aru16Index[k]));
        if (len == 0) return NIT_ERR_TOO_LARGE;
        total += len;
    }
    return total;
}

u32 TSP_GetExportNITBuf(u16 u16OutChannel, u8 *pu8Out, u32 u32OutLen)
{
    if (pu8Out == nullptr) return NIT_ERR_ARG;
    IndexList_st list{};
    if (u32 rc = ExportChain(__func__, u16OutChannel, &list)) return rc;
    u32 off = 0;
    for (u32 k = 0; k < list.u16IndexListNum; ++k) {
        const u8 *s = SectionOf(list.aru16Index[k]);
        const u32 len = StoredLen(s);
        if (len == 0 || off + len > u32OutLen) return NIT_ERR_TOO_LARGE;
        std::memcpy(pu8Out + off, s, len);
        off += len;
    }
    return 0;
}

u32 TSP_GetImportNITSectionCnt(const u8 *pu8Data, u32 u32Length)
{
    if (pu8Data == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d] TSP_GetImportNITSectionCnt input param error\n", __func__, __LINE__);
        return 0;
    }
    u32 n = 0;
    for (u32 off = 0; off + 3 <= u32Length && pu8Data[off] == 0x40; ++n) {
        const u32 len = ((u32{pu8Data[off + 1]} & 0x0F) << 8 | pu8Data[off + 2]) + 3;
        if (off + len > u32Length) break;  // runs past the data: not counted
        off += len;
    }
    return n;
}

u32 TSP_AddNITByImport(u16 u16OutChannel, const u8 *pu8Data, u32 u32Length)
{
    if (pu8Data == nullptr) return NIT_ERR_ARG;
    u16 idx = TSP_INDEX_NONE;
    if (u32 rc = TSP_GetOutputTSIndexByTS_CAM(u16OutChannel, &idx)) {
        log_printf("ERROR", "TSP", "[%s:%d] TSP_GetOutputTSIndexByTS fail..\n", __func__, __LINE__);
        return rc;
    }
    TSParam_st &edit = *TSP_GetTempTSParamHandle();
    if (idx == TSP_INDEX_NONE || idx >= edit.u32OutputTSNumber.load()) {
        log_printf("ERROR", "TSP", "[%s:%d] TSP_DelActualNIT fail..\n", __func__, __LINE__);
        return NIT_ERR_ARG;
    }
    // The sections counted, each whole within the data and checked; what follows them is ignored.
    const u32 n = TSP_GetImportNITSectionCnt(pu8Data, u32Length);
    if (n == 0 || n > NIT_RECORDS_MAX) return NIT_ERR_ARG;
    u32 used = 0;
    for (u32 i = 0; i < n; ++i) {
        const u32 len = TSP_CheckNITSection(pu8Data + used, u32Length - used);
        if (len == 0) {
            log_printf("ERROR", "TSP", "[%s:%d] TSP_NITBuf2TSOutputTable error\n", __func__, __LINE__);
            return NIT_ERR_TOO_LARGE;
        }
        used += len;
    }
    if (used < u32Length && pu8Data[used] == 0x40) {  // a section that runs past the data
        log_printf("ERROR", "TSP", "[%s:%d] TSP_NITBuf2TSOutputTable error\n", __func__, __LINE__);
        return NIT_ERR_TOO_LARGE;
    }
    return TSP_LinkNITSections(&edit, idx, pu8Data, used);
}

void TSP_NITFileName(u16 u16OutChannel, char *ps8Name, u32 u32Size)
{
    if (ps8Name == nullptr || u32Size == 0) return;
    std::snprintf(ps8Name, u32Size, "TS%d_NIT.table", u16OutChannel + 1);
}

void TSP_WriteNITFileHead(u8 *pu8Head, const u8 *pu8Data, u32 u32Length)
{
    std::memset(pu8Head, 0, NIT_FILE_HEAD_LEN);
    PutLE(pu8Head, NIT_FILE_MAGIC);
    PutLE(pu8Head + 4, NIT_FILE_KIND);
    PutLE(pu8Head + 12, u32Length);
    PutLE(pu8Head + 16, Common_CRC_Calculate(pu8Data, u32Length, 0xFFFFFFFF));
}

u32 TSP_CheckNITFile(const u8 *pu8File, u32 u32FileLen)
{
    if (pu8File == nullptr || u32FileLen <= NIT_FILE_HEAD_LEN) return NIT_FILE_BAD;
    const u8 *data = pu8File + NIT_FILE_HEAD_LEN;
    const u32 len = u32FileLen - NIT_FILE_HEAD_LEN;
    if (Common_CRC_Calculate(data, len, 0xFFFFFFFF) != GetLE(pu8File + 16)) {
        log_printf("ERROR", "TSP", "[%s:%d] CRC isn't match\n", __func__, __LINE__);
        return NIT_FILE_BAD;
    }
    if (data[0] != 0x40) {
        log_printf("ERROR", "TSP", "[%s:%d] Not a NIT Table..\n", __func__, __LINE__);
        return NIT_FILE_BAD;
    }
    return 0;
}

u32 TSP_ImportNITFile(u16 u16OutChannel, const u8 *pu8File, u32 u32FileLen)
{
    if (u32 rc = TSP_CheckNITFile(pu8File, u32FileLen)) return rc;
    const u32 rc = TSP_AddNITByImport(u16OutChannel, pu8File + NIT_FILE_HEAD_LEN, u32FileLen - NIT_FILE_HEAD_LEN);
    if (rc != 0) log_printf("ERROR", "TSP", "[%s:%d] TSP_AddNITByImport fail..!\n", __func__, __LINE__);
    return rc;
}
