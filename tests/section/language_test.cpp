// DVB text character sets: the reading and writing rules as tables of
// quoted cases, the limits of both, the UTF-8 and UCS-2 steps, and the
// committed tables against glibc's iconv.
#include "section/language.h"
#include "section/language_tables.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

std::string Read(const Bytes &text)
{
    char out[LANG_TEXT_MAX + 1];
    const u32 n = Language_DVBTextToUTF8(text.data(), static_cast<u32>(text.size()), out, sizeof out);
    EXPECT_EQ(n, std::char_traits<char>::length(out));
    return std::string(out, n);
}

Bytes Write(const std::string &utf8)
{
    u8 out[LANG_TEXT_MAX + 1];
    const u32 n = Language_UTF8ToDVBText(reinterpret_cast<const u8 *>(utf8.data()), static_cast<u32>(utf8.size()),
                                         out, sizeof out);
    EXPECT_LE(n, LANG_TEXT_MAX);
    return Bytes(out, out + n);
}

std::string Utf8(std::initializer_list<u16> units)
{
    std::vector<u16> u(units);
    u.push_back(0);
    std::vector<u8> out(3 * u.size() + 1);
    const u32 n = utf16_to_utf8(u.data(), out.data());
    return std::string(out.begin(), out.begin() + n - 1);
}

TEST(LanguageTest, ReadingByTheSelector)
{
    struct Case {
        const char *what;
        Bytes text;
        std::string utf8;
    };
    const Case cases[] = {
        {"UTF-8", {0x15, 'A', 'B', 'C'}, "ABC"},
        {"8859-9", {0x05, 0xE7}, Utf8({0x00E7})},
        {"8859-5 letter", {0x01, 0xB0}, Utf8({0x0410})},
        {"8859-5 soft hyphen", {0x01, 0xAD}, Utf8({0x00AD})},
        {"8859-5 section sign", {0x01, 0xFD}, Utf8({0x00A7})},
        {"8859-13", {0x09, 0xC0}, Utf8({0x0104})},
        {"0x0B selects 8859-15", {0x0B, 0xA4}, Utf8({0x20AC})},
        {"0x07 selects 8859-11", {0x07, 0xA1}, Utf8({0x0E01})},
        {"8859-6", {0x02, 0xBB}, Utf8({0x061B})},
        {"8859-6 undefined ends the text", {0x02, 'A', 0xBA, 'B'}, "A"},
        {"8859-6 undefined 0xF3", {0x02, 0xF3}, ""},
        {"8859-3 undefined is a space", {0x10, 0x00, 0x03, 'x', 0xA5, 'y'}, "x y"},
        {"0x03 selects the 2003 8859-7", {0x03, 0xA4, 0xA5, 0xAA}, Utf8({0x20AC, 0x20AF, 0x037A})},
        {"0x04 selects 8859-8", {0x04, 0xDF, 0xFD, 0xFE}, Utf8({0x2017, 0x200E, 0x200F})},
        {"8859-2 by part number", {0x10, 0x00, 0x02, 0xA1}, Utf8({0x0104})},
        {"part number 12 stands for itself", {0x10, 0x00, 0x0C, 0xA1}, Utf8({0x00A1})},
        {"UCS-2", {0x11, 0x04, 0x10}, Utf8({0x0410})},
        {"UCS-2 ends at its 0 unit", {0x11, 0x00, 0x41, 0x00, 0x00, 0x00, 0x42}, "A"},
        {"DVB line break dropped", {0x05, 'A', 0x8A, 'B'}, "AB"},
        {"control inside UTF-8 is a space", {0x15, 'A', 0x0A, 'B'}, "A B"},
        {"GB 2312", {0x13, 0xB0, 0xA1}, Utf8({0x554A})},
        {"GB 2312 kana row gives the code", {0x13, 0xA4, 0xA1}, Utf8({0xA4A1})},
        {"GB 2312 row 1 middle dot", {0x13, 0xA1, 0xA4}, Utf8({0x00B7})},
        {"Big5", {0x14, 0xA1, 0x40}, Utf8({0x3000})},
        {"Big5 control pictures", {0x14, 0xA3, 0xC0, 0xA3, 0xE0}, Utf8({0x2400, 0x2421})},
        {"Big5 user area", {0x14, 0xFA, 0x40, 0xFE, 0xFE}, Utf8({0xE000, 0xE310})},
        {"no selector, plain", {'A', 'B', 'C'}, "ABC"},
        {"no selector, GB 2312", {'x', 0xB0, 0xA1}, "x" + Utf8({0x554A})},
        {"selector 0x00", {0x00, 'A'}, ""},
        {"reserved selector kept as a space", {0x0C, 'A'}, " A"},
        {"selector 0x08", {0x08, 'A', 0xA9, 0x85, 0x1F}, "A" + Utf8({0x00A9})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Read(c.text), c.utf8);
    }
    EXPECT_EQ(Read({}), "");
}

TEST(LanguageTest, ReadingLimits)
{
    // 100 three-byte characters after 0x15: the 256-byte cut falls inside the
    // 86th and backs off to its start.
    Bytes euro = {0x15};
    for (int i = 0; i < 100; ++i) euro.insert(euro.end(), {0xE2, 0x82, 0xAC});
    const std::string r = Read(euro);
    EXPECT_EQ(r.size(), 255u);
    EXPECT_EQ(r.substr(252), "\xE2\x82\xAC");

    // GB 2312 takes 256 bytes after the selector: 128 Hanzi of 3 UTF-8 bytes, cut at 85.
    Bytes gb = {0x13};
    for (int i = 0; i < 200; ++i) gb.insert(gb.end(), {0xB0, 0xA1});
    EXPECT_EQ(Read(gb).size(), 255u);

    // Plain letters after 0x15 fill all 256 bytes of the result.
    Bytes ascii(400, 'a');
    ascii[0] = 0x15;
    EXPECT_EQ(Read(ascii), std::string(256, 'a'));

    // 8859 readings take 256 bytes with the selector: 255 letters.
    Bytes latin(400, 'a');
    latin[0] = 0x05;
    EXPECT_EQ(Read(latin).size(), 255u);

    // An output buffer smaller than the result.
    char small[8];
    EXPECT_EQ(Language_DVBTextToUTF8(euro.data(), static_cast<u32>(euro.size()), small, sizeof small), 6u);
    EXPECT_STREQ(small, "\xE2\x82\xAC\xE2\x82\xAC");
}

TEST(LanguageTest, WritingChoosesTheSelector)
{
    struct Case {
        const char *what;
        std::string utf8;
        Bytes dvb;
    };
    const Case cases[] = {
        {"ASCII without selector", "ABC", {'A', 'B', 'C'}},
        {"Cyrillic as 8859-5", "\xD0\x9F\xD1\x80\xD0\xB8", {0x01, 0xBF, 0xE0, 0xD8}},
        {"Hanzi as GB 2312", "x\xE5\x95\x8A", {0x13, 'x', 0xB0, 0xA1}},
        {"Latin-1 letter as UTF-8", "caf\xC3\xA9", {0x15, 'c', 'a', 'f', 0xC3, 0xA9}},
        {"degree sign is in GB row 1", "25\xC2\xB0" "C", {0x13, 0x32, 0x35, 0xA1, 0xE3, 0x43}},
        {"euro sign ends Cyrillic text", "\xD0\x9F\xD1\x80\xE2\x82\xAC\xD0\xB8", {0x01, 0xBF, 0xE0}},
        {"Cyrillic wins over Hanzi", "\xD0\x9F\xE5\x95\x8A", {0x01, 0xBF}},
        {"a stray continuation byte keeps UTF-8", "\xD0\x9F\x80", {0x15, 0xD0, 0x9F, 0x80}},
        {"a character cut short keeps UTF-8", "\xD0\x9F\xD0", {0x15, 0xD0, 0x9F, 0xD0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Write(c.utf8), c.dvb);
    }
    EXPECT_EQ(Write(""), Bytes{});
    EXPECT_EQ(Language_UTF8ToDVBText(nullptr, 4, nullptr, 0), 0u);
}

TEST(LanguageTest, WritingLimits)
{
    // 200 Hanzi: 127 GB codes fill 254 of the 255 bytes after the selector.
    std::string hanzi;
    for (int i = 0; i < 200; ++i) hanzi += "\xE5\x95\x8A";
    Bytes w = Write(hanzi);
    ASSERT_EQ(w.size(), 255u);
    EXPECT_EQ(w[0], 0x13);
    EXPECT_EQ(w[253], 0xB0);
    EXPECT_EQ(w[254], 0xA1);
    // One ASCII letter first: 1 + 127 codes = 255 bytes after the selector.
    w = Write("a" + hanzi);
    EXPECT_EQ(w.size(), 256u);

    // UTF-8 goes out with at most 254 bytes, never ending inside a character.
    std::string accents;
    for (int i = 0; i < 200; ++i) accents += "\xC3\xA9";
    w = Write("x" + accents);
    ASSERT_EQ(w.size(), 254u);  // 'x' and 126 two-byte characters
    EXPECT_EQ(w[0], 0x15);
    EXPECT_EQ(w[253], 0xA9);

    // One accent makes it UTF-8: the letters fill the 254 bytes after 0x15.
    w = Write("\xC3\xA9" + std::string(300, 'a'));
    ASSERT_EQ(w.size(), 255u);
    EXPECT_EQ(w[0], 0x15);
    EXPECT_EQ(w[254], 'a');

    // Plain ASCII: 255 bytes at most.
    EXPECT_EQ(Write(std::string(300, 'a')).size(), 255u);
    // Cyrillic: 255 letters.
    std::string cyr;
    for (int i = 0; i < 300; ++i) cyr += "\xD0\x9F";
    w = Write(cyr);
    EXPECT_EQ(w.size(), 256u);
    EXPECT_EQ(w.back(), 0xBF);
}

TEST(LanguageTest, Utf8AndUcs2Steps)
{
    u16 units[16];
    const u8 mixed[] = {'A', 0xCE, 0xA9, 0xE5, 0x95, 0x8A, 0xF0, 0x9F, 0x98, 0x80, 0};
    ASSERT_EQ(UTF82Unicode(mixed, units), 1);
    EXPECT_EQ(units[0], 0x41);
    EXPECT_EQ(units[1], 0x03A9);
    EXPECT_EQ(units[2], 0x554A);
    EXPECT_EQ(units[3], 0xF600);  // low 16 bits of U+1F600
    EXPECT_EQ(units[4], 0);

    const u8 cut[] = {'A', 0xE5, 0x95, 0};
    std::fill(std::begin(units), std::end(units), 0x7777);
    EXPECT_EQ(UTF82Unicode(cut, units), 0);
    EXPECT_EQ(units[0], 0x41);
    EXPECT_EQ(units[1], 0);  // stopped at the terminating 0, not past it

    const u8 stray[] = {'A', 0x80, 'B', 0};
    EXPECT_EQ(UTF82Unicode(stray, units), 0);
    EXPECT_EQ(units[0], 0x41);

    const u16 text[] = {0x41, 0x03A9, 0x554A, 0};
    u8 bytes[16];
    EXPECT_EQ(utf16_to_utf8(text, bytes), 7u);
    EXPECT_EQ(Bytes(bytes, bytes + 7), (Bytes{0x41, 0xCE, 0xA9, 0xE5, 0x95, 0x8A, 0}));
    std::fill(std::begin(bytes), std::end(bytes), 0xEE);
    EXPECT_EQ(UCS2_to_UTF8(text, bytes), 1);
    EXPECT_EQ(bytes[6], 0xEE);  // no 0 byte
    EXPECT_EQ(Unicode2Utf8(text, 3, bytes, 5), -1);
    EXPECT_EQ(Unicode2Utf8(text, 3, bytes, 6), 6);
}

TEST(LanguageTest, UnitsTo8859_5)
{
    struct Case {
        u16 unit;
        u8 byte;
    };
    const Case cases[] = {{0x0041, 0x41}, {0x00A0, 0xA0}, {0x00AD, 0xAD}, {0x00A7, 0xFD}, {0x0401, 0xA1},
                          {0x040C, 0xAC}, {0x040D, 0x00}, {0x040E, 0xAE}, {0x044F, 0xEF}, {0x0450, 0x00},
                          {0x0451, 0xF1}, {0x045C, 0xFC}, {0x045D, 0x00}, {0x045E, 0xFE}, {0x045F, 0xFF},
                          {0x2116, 0xF0}, {0x20AC, 0x00}, {0x00A9, 0x00}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.unit);
        EXPECT_EQ(ConvertUnit_U_to_8859_5(c.unit), c.byte);
        // The reading gives the unit back wherever the writing gave a byte.
        if (c.byte > 0xA0 && c.unit != 0x00AD) {
            const u8 b = c.byte;
            EXPECT_EQ(iso8859_5_conv_to_uc16(&b), c.unit);
        }
    }
    const u16 units[] = {0x0410, 0x20AC, 0x0411};
    u8 out[3];
    EXPECT_EQ(Convert_U_to_8859_5(units, 3, out), 0);
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{0xB0, 0x00, 0xB1}));
    EXPECT_EQ(Convert_U_to_8859_5(units, 0, out), -1);
}

TEST(LanguageTest, CodeLookups)
{
    EXPECT_EQ(Convert_GB_to_U(0x8000), 0x8000);  // below the first code
    EXPECT_EQ(Convert_GB_to_U(0x85EE), 0x5481);
    EXPECT_EQ(Convert_GB_to_U(0xA1AA), 0x2014);
    EXPECT_EQ(Convert_GB_to_U(0xA4A1), 0xA4A1);  // kana row: not in the table
    EXPECT_EQ(Convert_GB_to_U(0xF7FE), 0x9F44);  // the last code
    EXPECT_EQ(Convert_GB_to_U(0xFFFF), 0xFFFF);
    EXPECT_EQ(Convert_BIG5_to_U(0xA145), 0x2027);
    EXPECT_EQ(Convert_BIG5_to_U(0xA156), 0x2015);
    EXPECT_EQ(Convert_BIG5_to_U(0xA1C2), 0x203E);
    EXPECT_EQ(Convert_BIG5_to_U(0xA2A4), 0x2501);
    EXPECT_EQ(Convert_BIG5_to_U(0xFEFE), 0xE310);
    EXPECT_EQ(Convert_BIG5_to_U(0xA000), 0xA000);

    u16 out[8] = {};
    const u8 gb[] = {0xB0, 0xA1, 'a', 0xB0, 0};  // a lead byte before the end stands alone
    ASSERT_EQ(ConvertGBToUTF16(gb, out), 1);
    EXPECT_EQ(out[0], 0x554A);
    EXPECT_EQ(out[1], 'a');
    EXPECT_EQ(out[2], 0xB0);
    EXPECT_EQ(ConvertGBToUTF16(nullptr, out), 0);

    const u16 hanzi[] = {'a', 0x554A, 0x0410, 0x3000, 0};
    u8 codes[16];
    u16 written = 0;
    ASSERT_EQ(Convert_U_to_GB(hanzi, 4, codes, sizeof codes, &written), 0);
    EXPECT_EQ(Bytes(codes, codes + written), (Bytes{'a', 0xB0, 0xA1, 0xA1, 0xA1}));  // U+0410 left out
    ASSERT_EQ(Convert_U_to_BIG5(hanzi, 4, codes, sizeof codes, &written), 0);
    EXPECT_EQ(Bytes(codes, codes + written), (Bytes{'a', 0xB0, 0xDA, 0xA1, 0x40}));

    const u16 cyr[] = {'a', 0x0400, 0};
    EXPECT_EQ(IsUnicodeCyrillic(cyr), 1);
    EXPECT_EQ(IsUnicodeSimplifiedChinese(cyr), 0);
    EXPECT_EQ(IsUnicodeSimplifiedChinese(hanzi), 1);
    EXPECT_EQ(IsUnicodeTaiwanChinese(hanzi), 1);

    struct GbText {
        Bytes text;
        u8 gb;
    };
    const GbText texts[] = {{{'a', 'b', 0}, 0},          {{'a', 0xA1, 0}, 1}, {{0x13, 0xB0, 0xA1, 0}, 1},
                            {{0x05, 0xB0, 0xA1, 0}, 0}, {{'a', 0xA0, 0}, 0}};
    for (const GbText &t : texts) EXPECT_EQ(IsGBSimplifiedChinese(t.text.data()), t.gb);
    Bytes longText(1100, 0xB0);
    longText.push_back(0);
    EXPECT_EQ(IsGBSimplifiedChinese(longText.data()), 0);
}

TEST(LanguageTest, TablesAreOrderedAndAgree)
{
    for (u32 i = 1; i < LANG_GB_PAIRS; ++i) {
        ASSERT_LT(g_astGBTable[i - 1].u16GBCode, g_astGBTable[i].u16GBCode);
        const LangGBPair_st &a = g_astGBByUnicode[i - 1], &b = g_astGBByUnicode[i];
        ASSERT_TRUE(a.u16Unicode < b.u16Unicode || (a.u16Unicode == b.u16Unicode && a.u16GBCode < b.u16GBCode));
    }
    for (u32 i = 0; i < LANG_GB_PAIRS; ++i) {
        const LangGBPair_st &p = g_astGBByUnicode[i];
        EXPECT_EQ(Convert_GB_to_U(p.u16GBCode), p.u16Unicode);
    }
    for (u32 i = 1; i < LANG_BIG5_PAIRS; ++i) ASSERT_LT(g_astBig5Table[i - 1].u16Big5Code, g_astBig5Table[i].u16Big5Code);
    EXPECT_EQ(g_astBig5Table[0].u16Big5Code, 0xA140);
    EXPECT_EQ(g_astBig5Table[0].u16Unicode, 0x3000);
}

// The Big5 table by Unicode holds the pairs of the table by code: sorted by
// value (code order within one value), and each pair read back by its code.
// The 785 codes from 0xFA40 take U+E000 to U+E310 in code order.
TEST(LanguageTest, Big5TablesAgree)
{
    for (u32 i = 1; i < LANG_BIG5_PAIRS; ++i) {
        const LangBig5Pair_st &a = g_astBig5ByUnicode[i - 1], &b = g_astBig5ByUnicode[i];
        ASSERT_TRUE(a.u16Unicode < b.u16Unicode || (a.u16Unicode == b.u16Unicode && a.u16Big5Code < b.u16Big5Code))
            << i;
    }
    for (u32 i = 0; i < LANG_BIG5_PAIRS; ++i) {
        const LangBig5Pair_st &p = g_astBig5ByUnicode[i];
        EXPECT_EQ(Convert_BIG5_to_U(p.u16Big5Code), p.u16Unicode) << std::hex << p.u16Big5Code;
    }
    u32 privateUse = 0;
    for (u32 i = 0; i < LANG_BIG5_PAIRS; ++i) {
        const LangBig5Pair_st &p = g_astBig5Table[i];
        if (p.u16Big5Code < 0xFA40) continue;
        EXPECT_EQ(p.u16Unicode, 0xE000 + privateUse) << std::hex << p.u16Big5Code;
        ++privateUse;
    }
    EXPECT_EQ(privateUse, 785u);
    EXPECT_EQ(g_astBig5Table[LANG_BIG5_PAIRS - 1].u16Big5Code, 0xFEFE);
    EXPECT_EQ(g_astBig5Table[LANG_BIG5_PAIRS - 1].u16Unicode, 0xE310);
}

// Decodes one or two bytes with glibc; -1 when it has no character for them.
int IconvUnit(const char *charset, const Bytes &in)
{
    iconv_t cd = iconv_open("UCS-2BE", charset);
    if (cd == reinterpret_cast<iconv_t>(-1)) return -2;
    char inBuf[4], outBuf[8];
    std::copy(in.begin(), in.end(), inBuf);
    char *ip = inBuf, *op = outBuf;
    size_t il = in.size(), ol = sizeof outBuf;
    const size_t rc = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1) || il != 0 || sizeof outBuf - ol != 2) return -1;
    return static_cast<u8>(outBuf[0]) << 8 | static_cast<u8>(outBuf[1]);
}

TEST(LanguageTest, TablesMatchGlibc)
{
    static const u32 parts[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15};
    for (const u32 part : parts) {
        const std::string charset = part == 11 ? "TIS-620" : "ISO-8859-" + std::to_string(part);
        for (u32 b = 0xA1; b <= 0xFF; ++b) {
            const int u = IconvUnit(charset.c_str(), {static_cast<u8>(b)});
            ASSERT_NE(u, -2) << charset;
            const u16 table = g_au16Iso8859Table[part][b - 0xA1];
            // TIS-620 leaves 0xA0 out; 8859-11 has the same letters.
            if (u < 0)
                EXPECT_EQ(table, part == 3 ? 0x20 : 0) << charset << " byte " << b;
            else
                EXPECT_EQ(table, u) << charset << " byte " << b;
        }
    }
    // Every GB 2312 code of rows 1-3 and 16-87 that glibc knows is in the
    // table with glibc's value, and the table holds nothing else there.
    u32 known = 0;
    for (u32 lead = 0xA1; lead <= 0xF7; ++lead) {
        if (lead > 0xA3 && lead < 0xB0) continue;
        for (u32 trail = 0xA1; trail <= 0xFE; ++trail) {
            const u16 code = static_cast<u16>(lead << 8 | trail);
            const int u = IconvUnit("GB2312", {static_cast<u8>(lead), static_cast<u8>(trail)});
            if (u < 0) {
                EXPECT_EQ(Convert_GB_to_U(code), code) << std::hex << code;
                continue;
            }
            ++known;
            // The card's own values for the middle dot and the dash.
            if (code == 0xA1A4 || code == 0xA1AA) {
                EXPECT_EQ(Convert_GB_to_U(code), code == 0xA1A4 ? 0x00B7 : 0x2014);
                continue;
            }
            EXPECT_EQ(Convert_GB_to_U(code), u) << std::hex << code;
        }
    }
    EXPECT_EQ(known, LANG_GB_PAIRS - 3);
}

}  // namespace
