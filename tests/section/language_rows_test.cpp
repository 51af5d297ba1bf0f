// DVB text readings: every selector and every part number against glibc's
// iconv, both sides of each selector and lead-byte range, and the UTF-8
// encoding edges.
#include "section/language.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

std::string Read(const Bytes &text)
{
    char out[LANG_TEXT_MAX + 1];
    const u32 n = Language_DVBTextToUTF8(text.data(), static_cast<u32>(text.size()), out, sizeof out);
    return std::string(out, n);
}

// One byte through glibc to UTF-8; empty when glibc has no character there.
std::string Glibc(const std::string &charset, u8 byte)
{
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << charset;
    char in[1] = {static_cast<char>(byte)}, out[8];
    char *ip = in, *op = out;
    size_t il = 1, ol = sizeof out;
    const size_t rc = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) return {};
    return std::string(out, sizeof out - ol);
}

std::string Charset(u32 part) { return part == 11 ? "TIS-620" : "ISO-8859-" + std::to_string(part); }

// The 8859 reading of byte b: its character, or the end of the text where
// the part leaves it undefined (part 3: a space).
std::string Expected8859(u32 part, u8 b)
{
    const std::string c = Glibc(Charset(part), b);
    if (!c.empty()) return c + "Z";
    return part == 3 ? " Z" : "";
}

TEST(LanguageRowsTest, EverySelectorReadsItsPart)
{
    struct Row {
        u8 selector;
        u32 part;
    };
    const Row rows[] = {{0x01, 5},  {0x02, 6},  {0x03, 7},  {0x04, 8},  {0x05, 9},  {0x06, 10},
                        {0x07, 11}, {0x09, 13}, {0x0A, 14}, {0x0B, 15}};
    for (const Row &r : rows) {
        for (u32 b = 0xA1; b <= 0xFF; ++b) {
            ASSERT_EQ(Read({r.selector, static_cast<u8>(b), 'Z'}), Expected8859(r.part, static_cast<u8>(b)))
                << "selector " << +r.selector << " byte " << b;
        }
    }
}

// Every byte of the two Windows code pages against glibc's iconv: bytes
// glibc leaves undefined give a space.
TEST(LanguageRowsTest, WindowsCodePagesAgreeWithGlibcOnEveryByte)
{
    const auto code = [](const std::string &utf8) -> u32 {
        const auto b = [&](size_t i) { return static_cast<u32>(static_cast<u8>(utf8[i])); };
        if (utf8.empty()) return 0x20;
        if (utf8.size() == 1) return b(0);
        if (utf8.size() == 2) return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
        return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    };
    struct Page {
        const char *charset;
        u16 (*conv)(const u8 *);
    };
    for (const Page &pg : {Page{"CP1251", Windows_1251_conv_to_uc16}, Page{"CP1252", Windows_1252_conv_to_uc16}}) {
        for (u32 b = 0; b < 256; ++b) {
            const u8 byte = static_cast<u8>(b);
            EXPECT_EQ(pg.conv(&byte), code(Glibc(pg.charset, byte))) << pg.charset << " byte 0x" << std::hex << b;
        }
    }
}

TEST(LanguageRowsTest, EveryPartNumberAfter0x10)
{
    for (u32 part = 0; part <= 17; ++part) {
        const bool known = part >= 1 && part <= 15 && part != 12;
        for (u32 b = 0xA1; b <= 0xFF; ++b) {
            const std::string want = known ? Expected8859(part, static_cast<u8>(b))
                                           : Glibc("ISO-8859-1", static_cast<u8>(b)) + "Z";  // own value
            ASSERT_EQ(Read({0x10, 0x00, static_cast<u8>(part), static_cast<u8>(b), 'Z'}), want)
                << "part " << part << " byte " << b;
        }
    }
}

TEST(LanguageRowsTest, OwnValueBytesOfSelector8AndUnknownParts)
{
    // 0x20-0x7F and 0xA0-0xFF stand for themselves; the rest is dropped.
    struct Case {
        u8 byte;
        std::string shown;
    };
    const Case cases[] = {{0x1F, ""},         {0x20, " "},        {0x7E, "~"},        {0x7F, " "},
                          {0x80, ""},         {0x9F, ""},         {0xA0, "\xC2\xA0"}, {0xA1, "\xC2\xA1"},
                          {0xFF, "\xC3\xBF"}};
    for (const Case &c : cases) {
        EXPECT_EQ(Read({0x08, 'a', c.byte, 'b'}), "a" + c.shown + "b") << +c.byte;
        EXPECT_EQ(Read({0x10, 0x00, 12, 'a', c.byte, 'b'}), "a" + c.shown + "b") << +c.byte;
    }
}

TEST(LanguageRowsTest, SelectorsTakenUnchangedAndPlainText)
{
    // 0x0C-0x0F, 0x12 and 0x16-0x1F: the bytes as they stand, the selector
    // shown as a space.
    for (u8 sel : {0x0C, 0x0D, 0x0E, 0x0F, 0x12, 0x16, 0x17, 0x1E, 0x1F})
        EXPECT_EQ(Read({sel, 'a', 0xC3, 0xA9}), " a\xC3\xA9") << +sel;
    EXPECT_EQ(Read({0x15, 'a', 0xC3, 0xA9}), "a\xC3\xA9");
    EXPECT_EQ(Read({0x11, 0x00, 0x61, 0x04, 0x10}), "a\xD0\x90");
    // No selector: bytes below 0xA1 unchanged, one above 0xA0 makes it GB 2312.
    EXPECT_EQ(Read({' ', 'a', 'b'}), " ab");
    EXPECT_EQ(Read({' ', 0xB0, 0xA1}), " \xE5\x95\x8A");
}

TEST(LanguageRowsTest, GbWithoutSelectorEdges)
{
    struct Case {
        Bytes text;
        u8 gb;
    };
    const Case cases[] = {
        {{0x01, 0xB0, 0xA1, 0}, 0}, {{0x12, 0xB0, 0xA1, 0}, 0}, {{0x13, 0xB0, 0xA1, 0}, 1},
        {{0x14, 0xB0, 0xA1, 0}, 1}, {{0x15, 0xB0, 0xA1, 0}, 0}, {{0x1F, 0xB0, 0xA1, 0}, 0},
        {{0x20, 0xB0, 0xA1, 0}, 1}, {{'a', 0xA1, 0}, 1},        {{'a', 0xA0, 0}, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(IsGBSimplifiedChinese(c.text.data()), c.gb) << +c.text[0];
    // Texts longer than 1024 bytes are not taken.
    for (size_t len : {1024u, 1025u}) {
        Bytes t(len, 'a');
        t[len - 1] = 0xB0;
        t.push_back(0);
        EXPECT_EQ(IsGBSimplifiedChinese(t.data()), len == 1024 ? 1 : 0) << len;
    }
}

TEST(LanguageRowsTest, Utf8EncodingEdges)
{
    struct Case {
        u16 unit;
        Bytes utf8;
    };
    const Case cases[] = {
        {0x0001, {0x01}},
        {0x007F, {0x7F}},
        {0x0080, {0xC2, 0x80}},
        {0x07FF, {0xDF, 0xBF}},
        {0x0800, {0xE0, 0xA0, 0x80}},
        {0xFFFF, {0xEF, 0xBF, 0xBF}},
    };
    for (const Case &c : cases) {
        const u16 text[] = {c.unit, 0};
        u8 out[8] = {};
        const u32 n = utf16_to_utf8(text, out);
        ASSERT_EQ(n, c.utf8.size() + 1) << c.unit;
        EXPECT_EQ(Bytes(out, out + n - 1), c.utf8) << c.unit;
        // And back.
        Bytes z = c.utf8;
        z.push_back(0);
        u16 units[4] = {};
        EXPECT_EQ(UTF82Unicode(z.data(), units), 1) << c.unit;
        EXPECT_EQ(units[0], c.unit);
    }
}

TEST(LanguageRowsTest, Utf8LeadBytes)
{
    // Each lead byte with as many bytes as it takes (continuations 0x80);
    // the unit is the low 16 bits of the value.
    struct Case {
        u8 lead;
        u32 length;  // 0: cannot begin a character
        u16 unit;
    };
    const Case cases[] = {
        {0x7F, 1, 0x7F}, {0x80, 0, 0}, {0xBF, 0, 0},      {0xC0, 2, 0x0000}, {0xC2, 2, 0x0080},
        {0xDF, 2, 0x7C0}, {0xE0, 3, 0}, {0xE1, 3, 0x1000}, {0xEF, 3, 0xF000}, {0xF0, 4, 0x0000},
        {0xF1, 4, 0x0000}, {0xF7, 4, 0x0000}, {0xF8, 5, 0}, {0xFB, 5, 0}, {0xFC, 6, 0},
        {0xFD, 6, 0},     {0xFE, 0, 0},     {0xFF, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(+c.lead);
        Bytes t = {'A', c.lead};
        for (u32 i = 1; i < c.length; ++i) t.push_back(0x80);
        t.push_back('B');
        t.push_back(0);
        u16 units[16];
        std::fill(std::begin(units), std::end(units), 0x7777);
        if (c.length == 0) {
            EXPECT_EQ(UTF82Unicode(t.data(), units), 0);
            EXPECT_EQ(units[0], 'A');
            continue;
        }
        ASSERT_EQ(UTF82Unicode(t.data(), units), 1);
        EXPECT_EQ(units[0], 'A');
        if (c.lead != 0xC0 && c.lead != 0xE0 && c.lead < 0xF0) {
            EXPECT_EQ(units[1], c.unit);
        }
        EXPECT_EQ(units[2], 'B') << "the character takes " << c.length << " bytes";
        EXPECT_EQ(units[3], 0);
    }
}

TEST(LanguageRowsTest, LongTextToWriteStaysInItsBuffers)
{
    // More than 1024 bytes of non-ASCII text: the selector choice reads a
    // bounded part of it.
    std::string text;
    while (text.size() < 1200) text += "\xC3\xA9";
    u8 out[LANG_TEXT_MAX + 1];
    const u32 n = Language_UTF8ToDVBText(reinterpret_cast<const u8 *>(text.data()), static_cast<u32>(text.size()),
                                         out, sizeof out);
    ASSERT_GE(n, 2u);
    EXPECT_EQ(out[0], 0x15);
    EXPECT_EQ(n, 255u) << "the selector and 254 bytes";
}

TEST(LanguageRowsTest, DoubleByteCodesStartAbove0xA0)
{
    // 0xA0 stands for itself and the byte after it is read on its own;
    // 0xA1 and above start a code.
    for (u8 sel : {0x13, 0x14}) {
        SCOPED_TRACE(+sel);
        EXPECT_EQ(Read({sel, 0xA0, 'A'}), "\xC2\xA0" "A");
        EXPECT_EQ(Read({sel, 0x9F, 'A'}), "\xC2\x9F" "A");
        EXPECT_EQ(Read({sel, 0xA1, 0x40, 'A'}).size(), 4u) << "one code of 3 UTF-8 bytes, then A";
    }
}

}  // namespace
