// DVB text character sets. Every text comes from outside (a section or a
// web form): each reading is bounded by its input limit and every output by
// its buffer.
#include "section/language.h"

#include "section/language_tables.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Input limits of the readings.
constexpr u32 ISO_READ_MAX = 256;      // selector included
constexpr u32 DOUBLE_READ_MAX = 256;   // GB 2312 and Big5, after the selector
constexpr u32 UCS2_READ_MAX = 512;     // after the selector
constexpr u32 UTF8_READ_MAX = 768;     // after 0x15, and unchanged texts
constexpr u32 GB_TEXT_MAX = 1024;      // longer texts are not taken as GB 2312
constexpr u32 WRITE_UTF8_MAX = 254;    // after the 0x15 selector
constexpr u32 WRITE_PLAIN_MAX = 255;
constexpr u32 WRITE_INPUT_MAX = 1024;  // UTF-8 bytes converted when choosing a selector

constexpr u8 SEL_8859_5 = 0x01;
constexpr u8 SEL_ISO_LATIN = 0x08;
constexpr u8 SEL_ISO_PART = 0x10;
constexpr u8 SEL_UCS2 = 0x11;
constexpr u8 SEL_GB = 0x13;
constexpr u8 SEL_BIG5 = 0x14;
constexpr u8 SEL_UTF8 = 0x15;

u16 IsoUnit(u32 part, u8 b)
{
    if (b <= 0xA0) return b;
    return g_au16Iso8859Table[part][b - 0xA1];
}

// The ISO part a selector names: 0x01-0x07 are parts 5-11, 0x09-0x0B 13-15.
u32 PartOfSelector(u8 sel)
{
    if (sel >= 0x01 && sel <= 0x07) return sel + 4u;
    if (sel >= 0x09 && sel <= 0x0B) return sel + 4u;
    return 0;
}

bool KnownPart(u32 part) { return part >= 1 && part <= 15 && part != 12; }

template <class Pair, u32 N>
const Pair *Find(const Pair (&table)[N], u16 key, u16 Pair::*field)
{
    const Pair *it = std::lower_bound(table, table + N, key, [field](const Pair &p, u16 k) { return p.*field < k; });
    return it != table + N && (*it).*field == key ? it : nullptr;
}

template <class Pair, u32 N>
u16 CodeToUnicode(const Pair (&table)[N], u16 code, u16 Pair::*codeField, u16 Pair::*uniField)
{
    if (code < table[0].*codeField || code > table[N - 1].*codeField) return code;
    if (code == table[N - 1].*codeField) return table[N - 1].*uniField;
    const Pair *p = Find(table, code, codeField);
    return p != nullptr ? (*p).*uniField : code;
}

template <u16 (*Lookup)(u16)>
u8 DoubleByteToUTF16(const u8 *in, u16 *out)
{
    if (in == nullptr || out == nullptr) return 0;
    u32 o = 0;
    for (u32 i = 0; in[i] != 0;) {
        if (in[i] > 0xA0 && in[i + 1] != 0) {
            out[o++] = Lookup(static_cast<u16>(in[i] << 8 | in[i + 1]));
            i += 2;
        } else {
            out[o++] = in[i++];
        }
    }
    return 1;
}

template <class Pair, u32 N>
int UnicodeToCodes(const Pair (&byUnicode)[N], u16 Pair::*codeField, u16 Pair::*uniField, const u16 *text,
                   u16 count, u8 *out, u16 outCap, u16 *written)
{
    if (text == nullptr || out == nullptr || written == nullptr) return -1;
    u32 o = 0;
    for (u32 i = 0; i < count && text[i] != 0; ++i) {
        const u16 u = text[i];
        if (u >= 0x20 && u <= 0x7F) {
            if (o + 1 > outCap) break;
            out[o++] = static_cast<u8>(u);
            continue;
        }
        const Pair *p = Find(byUnicode, u, uniField);
        if (p == nullptr) continue;
        if (o + 2 > outCap) break;
        out[o++] = static_cast<u8>((*p).*codeField >> 8);
        out[o++] = static_cast<u8>((*p).*codeField);
    }
    *written = static_cast<u16>(o);
    return 0;
}

u32 Utf8Bytes(u16 u) { return u < 0x80 ? 1 : u < 0x800 ? 2 : 3; }

u32 PutUtf8(u16 u, u8 *out)
{
    if (u < 0x80) {
        out[0] = static_cast<u8>(u);
        return 1;
    }
    if (u < 0x800) {
        out[0] = static_cast<u8>(0xC0 | (u >> 6 & 0x1F));
        out[1] = static_cast<u8>(0x80 | (u & 0x3F));
        return 2;
    }
    out[0] = static_cast<u8>(0xE0 | (u >> 12 & 0x0F));
    out[1] = static_cast<u8>(0x80 | (u >> 6 & 0x3F));
    out[2] = static_cast<u8>(0x80 | (u & 0x3F));
    return 3;
}

// A cut of at most limit bytes that does not end inside a UTF-8 character.
u32 CharBoundary(const u8 *s, u32 len, u32 limit)
{
    if (len <= limit) return len;
    u32 cut = limit;
    // Back over continuation bytes to the character's first byte; text that
    // is not UTF-8 at all is cut where it is.
    for (u32 back = 0; back < 3 && cut > 0 && (s[cut] & 0xC0) == 0x80; ++back) --cut;
    return (s[cut] & 0xC0) == 0x80 ? limit : cut;
}

// The last step of every reading: UTF-8 up to its first 0, cut to the result
// size on a character boundary, control characters as spaces.
u32 Finish(const u8 *utf8, u32 len, char *out, u32 outSize)
{
    const u8 *zero = static_cast<const u8 *>(std::memchr(utf8, 0, len));
    if (zero != nullptr) len = static_cast<u32>(zero - utf8);
    const u32 n = CharBoundary(utf8, len, std::min<u32>(LANG_TEXT_MAX, outSize - 1));
    for (u32 i = 0; i < n; ++i) {
        const u8 b = utf8[i];
        out[i] = static_cast<char>(b < 0x20 || b == 0x7F ? ' ' : b);
    }
    out[n] = 0;
    return n;
}

// Scratch of one reading: units and their UTF-8.
struct ReadScratch {
    std::array<u16, UCS2_READ_MAX + 1> units;
    std::array<u8, 3 * UCS2_READ_MAX + 1> utf8;
};

u32 FinishUnits(ReadScratch &s, char *out, u32 outSize)
{
    const u32 n = utf16_to_utf8(s.units.data(), s.utf8.data());
    return Finish(s.utf8.data(), n - 1, out, outSize);
}

// GB 2312 or Big5 bytes: a 0-ended copy of at most DOUBLE_READ_MAX bytes.
template <u8 (*Convert)(const u8 *, u16 *)>
u32 ReadDoubleByte(const u8 *bytes, u32 count, ReadScratch &s, char *out, u32 outSize)
{
    std::array<u8, DOUBLE_READ_MAX + 1> in{};
    std::memcpy(in.data(), bytes, std::min<u32>(count, DOUBLE_READ_MAX));
    s.units.fill(0);
    Convert(in.data(), s.units.data());
    return FinishUnits(s, out, outSize);
}

bool GBTextBounded(const u8 *text, u32 count)
{
    if (count > GB_TEXT_MAX) return false;
    if (text[0] >= 0x01 && text[0] <= 0x1F && text[0] != SEL_GB && text[0] != SEL_BIG5) return false;
    for (u32 i = 0; i < count; ++i) {
        if (text[i] > 0xA0) return true;
    }
    return false;
}

bool IsCyrillic(u16 u) { return u >= 0x0400 && u <= 0x04FF; }

}  // namespace

#define LANG_ISO_READER(n) \
    u16 iso8859_##n##_conv_to_uc16(const u8 *c) { return c == nullptr ? 0 : IsoUnit(n, *c); }
LANG_ISO_READER(1)
LANG_ISO_READER(2)
LANG_ISO_READER(3)
LANG_ISO_READER(4)
LANG_ISO_READER(5)
LANG_ISO_READER(6)
LANG_ISO_READER(7)
LANG_ISO_READER(8)
LANG_ISO_READER(9)
LANG_ISO_READER(10)
LANG_ISO_READER(11)
LANG_ISO_READER(13)
LANG_ISO_READER(14)
LANG_ISO_READER(15)
#undef LANG_ISO_READER

u16 Windows_1251_conv_to_uc16(const u8 *c)
{
    if (c == nullptr) return 0;
    return *c < 0x80 ? *c : g_au16Windows1251Table[*c - 0x80];
}

u16 Windows_1252_conv_to_uc16(const u8 *c)
{
    if (c == nullptr) return 0;
    return *c < 0x80 ? *c : g_au16Windows1252Table[*c - 0x80];
}

void Convert_8859_to_U(const u8 *text, u16 count, u16 *out)
{
    if (out == nullptr) return;
    out[0] = 0;
    if (text == nullptr || count == 0) return;
    u32 part = PartOfSelector(text[0]);
    u32 from = 1;
    bool table = part != 0;
    if (text[0] == SEL_ISO_PART) {
        if (count < 3) return;
        part = text[2];
        table = KnownPart(part);
        from = 3;
    } else if (text[0] != SEL_ISO_LATIN && !table) {
        return;  // not an 8859 selector
    }
    u32 o = 0;
    for (u32 i = from; i < count; ++i) {
        const u8 b = text[i];
        if (b < 0x20 || (b >= 0x80 && b <= 0x9F)) continue;  // DVB control codes among them
        if (!table && b > 0xA0) {
            out[o++] = b;
            continue;
        }
        const u16 u = table ? IsoUnit(part, b) : b;
        if (u == 0) break;  // undefined in this part: the text ends
        out[o++] = u;
    }
    out[o] = 0;
}

u16 Convert_GB_to_U(u16 code)
{
    return CodeToUnicode(g_astGBTable, code, &LangGBPair_st::u16GBCode, &LangGBPair_st::u16Unicode);
}

u16 Convert_BIG5_to_U(u16 code)
{
    return CodeToUnicode(g_astBig5Table, code, &LangBig5Pair_st::u16Big5Code, &LangBig5Pair_st::u16Unicode);
}

u8 ConvertGBToUTF16(const u8 *gb, u16 *out) { return DoubleByteToUTF16<Convert_GB_to_U>(gb, out); }

u8 ConvertBIG5ToUTF16(const u8 *big5, u16 *out) { return DoubleByteToUTF16<Convert_BIG5_to_U>(big5, out); }

u8 UTF82Unicode(const u8 *utf8, u16 *out)
{
    if (utf8 == nullptr || out == nullptr) return 0;
    u32 o = 0;
    for (u32 i = 0;;) {
        const u8 b = utf8[i];
        if (b == 0) {
            out[o] = 0;
            return 1;
        }
        u32 extra;
        u32 value;
        if (b < 0x80) {
            extra = 0;
            value = b;
        } else if (b >= 0xC0 && b <= 0xDF) {
            extra = 1;
            value = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            value = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF7) {
            extra = 3;
            value = b & 0x07;
        } else if (b >= 0xF8 && b <= 0xFB) {
            extra = 4;
            value = b & 0x03;
        } else if (b >= 0xFC && b <= 0xFD) {
            extra = 5;
            value = b & 0x01;
        } else {
            out[o] = 0;
            return 0;
        }
        for (u32 k = 1; k <= extra; ++k) {
            // The terminating 0 inside a character: stop there, never past it.
            if (utf8[i + k] == 0) {
                out[o] = 0;
                return 0;
            }
            value = value << 6 | (utf8[i + k] & 0x3F);
        }
        out[o++] = static_cast<u16>(value);
        i += 1 + extra;
    }
}

u32 utf16_to_utf8(const u16 *in, u8 *out)
{
    if (in == nullptr || out == nullptr) return 0;
    u32 o = 0;
    for (u32 i = 0; in[i] != 0; ++i) o += PutUtf8(in[i], out + o);
    out[o++] = 0;
    return o;
}

u8 UCS2_to_UTF8(const u16 *in, u8 *out)
{
    if (in == nullptr || out == nullptr) return 0;
    u32 o = 0;
    for (u32 i = 0; in[i] != 0; ++i) o += PutUtf8(in[i], out + o);
    return 1;
}

int Unicode2Utf8(const u16 *units, u16 count, u8 *out, u32 size)
{
    if (units == nullptr || out == nullptr) return -1;
    u32 need = 0;
    for (u32 i = 0; i < count; ++i) need += Utf8Bytes(units[i]);
    if (need > size) return -1;
    u32 o = 0;
    for (u32 i = 0; i < count; ++i) o += PutUtf8(units[i], out + o);
    return static_cast<int>(o);
}

u8 IsGBSimplifiedChinese(const u8 *text)
{
    if (text == nullptr) return 0;
    const u32 len = static_cast<u32>(strnlen(reinterpret_cast<const char *>(text), GB_TEXT_MAX + 1));
    return len > 0 && GBTextBounded(text, len) ? 1 : 0;
}

u8 IsUnicodeCyrillic(const u16 *text)
{
    if (text == nullptr) return 0;
    for (u32 i = 0; text[i] != 0; ++i) {
        if (IsCyrillic(text[i])) return 1;
    }
    return 0;
}

u8 IsUnicodeSimplifiedChinese(const u16 *text)
{
    if (text == nullptr) return 0;
    for (u32 i = 0; text[i] != 0; ++i) {
        if (Find(g_astGBByUnicode, text[i], &LangGBPair_st::u16Unicode) != nullptr) return 1;
    }
    return 0;
}

u8 IsUnicodeTaiwanChinese(const u16 *text)
{
    if (text == nullptr) return 0;
    for (u32 i = 0; text[i] != 0; ++i) {
        if (Find(g_astBig5ByUnicode, text[i], &LangBig5Pair_st::u16Unicode) != nullptr) return 1;
    }
    return 0;
}

u8 ConvertUnit_U_to_8859_5(u16 u)
{
    if (u <= 0x00A0 || u == 0x00AD) return static_cast<u8>(u);
    if (u == 0x00A7) return 0xFD;
    if ((u >= 0x0401 && u <= 0x040C) || (u >= 0x040E && u <= 0x044F) || (u >= 0x0451 && u <= 0x045C) ||
        u == 0x045E || u == 0x045F)
        return static_cast<u8>(u - 0x360);
    if (u == 0x2116) return 0xF0;
    return 0;
}

int Convert_U_to_8859_5(const u16 *units, u16 count, u8 *out)
{
    if (units == nullptr || out == nullptr || count < 1) return -1;
    for (u32 i = 0; i < count; ++i) out[i] = ConvertUnit_U_to_8859_5(units[i]);
    return 0;
}

int Convert_U_to_GB(const u16 *text, u16 count, u8 *out, u16 outCap, u16 *written)
{
    return UnicodeToCodes(g_astGBByUnicode, &LangGBPair_st::u16GBCode, &LangGBPair_st::u16Unicode, text, count, out,
                          outCap, written);
}

int Convert_U_to_BIG5(const u16 *text, u16 count, u8 *out, u16 outCap, u16 *written)
{
    return UnicodeToCodes(g_astBig5ByUnicode, &LangBig5Pair_st::u16Big5Code, &LangBig5Pair_st::u16Unicode, text,
                          count, out, outCap, written);
}

u32 Language_DVBTextToUTF8(const u8 *text, u32 count, char *out, u32 outSize)
{
    if (out == nullptr || outSize == 0) return 0;
    out[0] = 0;
    if (text == nullptr || count == 0) return 0;
    ReadScratch s;
    const u8 sel = text[0];
    if (sel == 0x00) return 0;
    if (PartOfSelector(sel) != 0 || sel == SEL_ISO_LATIN || sel == SEL_ISO_PART) {
        Convert_8859_to_U(text, static_cast<u16>(std::min(count, ISO_READ_MAX)), s.units.data());
        return FinishUnits(s, out, outSize);
    }
    if (sel == SEL_UCS2) {
        const u32 bytes = std::min(count - 1, UCS2_READ_MAX);
        u32 o = 0;
        for (u32 i = 0; i + 1 < bytes; i += 2) {
            const u16 u = static_cast<u16>(text[1 + i] << 8 | text[2 + i]);
            if (u == 0) break;
            s.units[o++] = u;
        }
        s.units[o] = 0;
        return FinishUnits(s, out, outSize);
    }
    if (sel == SEL_GB) return ReadDoubleByte<ConvertGBToUTF16>(text + 1, count - 1, s, out, outSize);
    if (sel == SEL_BIG5) return ReadDoubleByte<ConvertBIG5ToUTF16>(text + 1, count - 1, s, out, outSize);
    if (sel == SEL_UTF8) return Finish(text + 1, std::min(count - 1, UTF8_READ_MAX), out, outSize);
    if (sel < 0x20) return Finish(text, std::min(count, UTF8_READ_MAX), out, outSize);
    // No selector: GB 2312 when the text holds a byte above 0xA0.
    const u8 *zero = static_cast<const u8 *>(std::memchr(text, 0, std::min(count, GB_TEXT_MAX + 1)));
    const u32 len = zero != nullptr ? static_cast<u32>(zero - text) : count;
    if (GBTextBounded(text, len)) return ReadDoubleByte<ConvertGBToUTF16>(text, count, s, out, outSize);
    return Finish(text, std::min(count, UTF8_READ_MAX), out, outSize);
}

u32 Language_UTF8ToDVBText(const u8 *utf8, u32 count, u8 *out, u32 outSize)
{
    if (out == nullptr || outSize == 0) return 0;
    out[0] = 0;
    if (utf8 == nullptr || count == 0) return 0;
    const u32 room = std::min<u32>(LANG_TEXT_MAX, outSize);
    auto end = [&](u32 n) {
        if (n < outSize) out[n] = 0;
        return n;
    };
    if (std::all_of(utf8, utf8 + count, [](u8 b) { return b >= 0x20 && b <= 0x7F; })) {
        const u32 n = std::min({count, WRITE_PLAIN_MAX, room});
        std::memcpy(out, utf8, n);
        return end(n);
    }
    // The text as a 0-ended string (a 0 inside it ends it), then UCS-2.
    std::array<u8, WRITE_INPUT_MAX + 1> in;
    std::array<u16, WRITE_INPUT_MAX + 1> units;
    const u32 inLen = std::min(count, WRITE_INPUT_MAX);
    std::memcpy(in.data(), utf8, inLen);
    in[inLen] = 0;
    const bool whole = UTF82Unicode(in.data(), units.data()) == 1 && inLen == count;
    u8 sel = SEL_UTF8;
    if (whole && IsUnicodeCyrillic(units.data()))
        sel = SEL_8859_5;
    else if (whole && IsUnicodeSimplifiedChinese(units.data()))
        sel = SEL_GB;
    if (room < 2) return end(0);
    out[0] = sel;
    u32 n = 1;
    if (sel == SEL_8859_5) {
        for (u32 i = 0; i < LANG_TEXT_MAX - 1 && n < room; ++i) {
            const u8 b = ConvertUnit_U_to_8859_5(units[i]);
            if (b == 0) break;  // the 0 unit, or a character 8859-5 lacks: the text ends
            out[n++] = b;
        }
    } else if (sel == SEL_GB) {
        u16 written = 0;
        Convert_U_to_GB(units.data(), static_cast<u16>(LANG_TEXT_MAX), out + 1, static_cast<u16>(room - 1), &written);
        n += written;
    } else {
        const u32 len = CharBoundary(utf8, count, std::min<u32>(WRITE_UTF8_MAX, room - 1));
        std::memcpy(out + 1, utf8, len);
        n += len;
    }
    return end(n);
}
