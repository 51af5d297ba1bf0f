#pragma once
// DVB text character sets (EN 300 468 Annex A): reading a DVB text with its
// selector byte into UTF-8 and writing UTF-8 as a DVB text, through UCS-2
// (16-bit units of the Basic Multilingual Plane, ended by a 0 unit). Pure
// conversions on caller buffers over constant tables; any thread may call them.
#include "core/types.h"

constexpr u32 LANG_TEXT_MAX = 256;  // bytes of a read or written text, its 0 not counted

// One byte of ISO/IEC 8859-N: the byte itself up to 0xA0, the table above
// (0 where the part leaves the position undefined, a space in part 3).
u16 iso8859_1_conv_to_uc16(const u8 *c);
u16 iso8859_2_conv_to_uc16(const u8 *c);
u16 iso8859_3_conv_to_uc16(const u8 *c);
u16 iso8859_4_conv_to_uc16(const u8 *c);
u16 iso8859_5_conv_to_uc16(const u8 *c);
u16 iso8859_6_conv_to_uc16(const u8 *c);
u16 iso8859_7_conv_to_uc16(const u8 *c);
u16 iso8859_8_conv_to_uc16(const u8 *c);
u16 iso8859_9_conv_to_uc16(const u8 *c);
u16 iso8859_10_conv_to_uc16(const u8 *c);
u16 iso8859_11_conv_to_uc16(const u8 *c);
u16 iso8859_13_conv_to_uc16(const u8 *c);
u16 iso8859_14_conv_to_uc16(const u8 *c);
u16 iso8859_15_conv_to_uc16(const u8 *c);
u16 Windows_1251_conv_to_uc16(const u8 *c);
u16 Windows_1252_conv_to_uc16(const u8 *c);

// A DVB text of count bytes whose first byte selects an 8859 reading
// (0x01-0x0B or 0x10) to UCS-2 with its 0 unit; out holds count + 1 units.
void Convert_8859_to_U(const u8 *text, u16 count, u16 *out);
// GB 2312 / Big5 bytes ended by 0 to UCS-2 (one unit per code or byte, no 0
// unit written); 0 when a pointer is missing.
u8 ConvertGBToUTF16(const u8 *gb, u16 *out);
u8 ConvertBIG5ToUTF16(const u8 *big5, u16 *out);
// The Unicode value of a code; the code itself when the table lacks it.
u16 Convert_GB_to_U(u16 code);
u16 Convert_BIG5_to_U(u16 code);

// UTF-8 ended by 0 to UCS-2, 0 unit included; out holds strlen + 1 units.
// 1 when converted to its end, 0 when it stopped at a byte that cannot begin
// a character or at a character cut short by the end.
u8 UTF82Unicode(const u8 *utf8, u16 *out);
// UCS-2 to UTF-8 with its 0 byte; the bytes written, 0 included (3 per unit at most).
u32 utf16_to_utf8(const u16 *in, u8 *out);
// The same without the 0 byte; 0 when a pointer is missing.
u8 UCS2_to_UTF8(const u16 *in, u8 *out);
// units: count units to UTF-8 in size bytes; the bytes written, -1 when an
// argument is missing or the whole text does not fit.
int Unicode2Utf8(const u16 *units, u16 count, u8 *out, u32 size);

// 1 when a byte text ended by 0 is taken as GB 2312 without selector.
u8 IsGBSimplifiedChinese(const u8 *text);
u8 IsUnicodeCyrillic(const u16 *text);
u8 IsUnicodeSimplifiedChinese(const u16 *text);
u8 IsUnicodeTaiwanChinese(const u16 *text);

// Exactly count bytes of ISO/IEC 8859-5; 0 for a unit without a byte there.
int Convert_U_to_8859_5(const u16 *units, u16 count, u8 *out);
u8 ConvertUnit_U_to_8859_5(u16 unit);
// Up to count units (stopping at the 0 unit) to GB 2312 / Big5 codes, high
// byte first, in at most outCap bytes; a unit the table lacks is left out.
// 0 and *written, -1 when a pointer is missing.
int Convert_U_to_GB(const u16 *text, u16 count, u8 *out, u16 outCap, u16 *written);
int Convert_U_to_BIG5(const u16 *text, u16 count, u8 *out, u16 outCap, u16 *written);

// Reading a DVB text of count bytes (selector first) for display: UTF-8 of
// at most 256 bytes, never ending inside a character, control characters
// shown as spaces, ended by 0 within outSize. The bytes written, 0 not counted.
u32 Language_DVBTextToUTF8(const u8 *text, u32 count, char *out, u32 outSize);
// Writing count bytes of UTF-8 as a DVB text for the SI: plain ASCII, or a
// selector (0x01 ISO/IEC 8859-5, 0x13 GB 2312, 0x15 UTF-8) and the text, at
// most 256 bytes in all, ended by 0 when outSize leaves room. The bytes written.
u32 Language_UTF8ToDVBText(const u8 *utf8, u32 count, u8 *out, u32 outSize);
