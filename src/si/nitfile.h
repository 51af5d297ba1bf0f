#pragma once
// NIT export and import: the stored sections of an output TS as the data of a
// "TS%d_NIT.table" file (28-byte little-endian head, then the sections back
// to back), and an uploaded file's sections as the NIT of an output TS. On
// buffers; the download folder and the upload framing are the web's.
#include "core/types.h"

constexpr u32 NIT_FILE_HEAD_LEN = 28;
constexpr u32 NIT_FILE_MAGIC = 0x0d2009;
constexpr u32 NIT_FILE_KIND = 0xEEFD;
constexpr u32 NIT_FILE_BAD = 4;  // CRC mismatch, not a NIT, or too short

// Export (live store). The length or an error code (2310 no NIT, 0xC0000 no
// output TS), which the caller tells apart by also calling the bytes operation.
u32 TSP_GetExportNITLength(u16 u16OutChannel);
// Writes the sections back to back; refuses with 0xC0008 when they pass u32OutLen.
u32 TSP_GetExportNITBuf(u16 u16OutChannel, u8 *pu8Out, u32 u32OutLen);

// Import (edit store): data from file offset 28 on, u32Length bytes. Every
// section must be whole within the data (0x40, at most 1,024 bytes, CRC) or
// nothing changes; the old NIT is released only once the new one is linked.
u32 TSP_AddNITByImport(u16 u16OutChannel, const u8 *pu8Data, u32 u32Length);
// Sections back to back from the start that are whole within the data.
u32 TSP_GetImportNITSectionCnt(const u8 *pu8Data, u32 u32Length);

// "TS%d_NIT.table" with the output channel + 1.
void TSP_NITFileName(u16 u16OutChannel, char *ps8Name, u32 u32Size);
// The 28-byte head of a file holding u32Length bytes of NIT data.
void TSP_WriteNITFileHead(u8 *pu8Head, const u8 *pu8Data, u32 u32Length);
// Checks a whole file as uploaded: 0, or 4 for one under 29 bytes, a CRC of
// the data that does not match the head or data that does not begin with 0x40.
u32 TSP_CheckNITFile(const u8 *pu8File, u32 u32FileLen);
// Check, then import the file's data.
u32 TSP_ImportNITFile(u16 u16OutChannel, const u8 *pu8File, u32 u32FileLen);
