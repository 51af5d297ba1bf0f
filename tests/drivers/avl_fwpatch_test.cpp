// Patch images on the boot-loader model: both loaders boot a synthetic image
// of each format, the checker refuses malformed images with nothing sent,
// and the edge cases of the script language.
#include "drivers/avl67x2/avl67x2_patch.h"
#include "drivers/avl6882/avl6882_chip.h"
#include "drivers/avl6882/avl6882_patch.h"
#include "drivers/avlpatch/avl_fwpatch.h"

#include "drivers/drivers_fixture.h"
#include "sim/i2c_avlboot.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

namespace {

constexpr u8 kAddress = 0x15;
// Goes into header word 3. The tests look for the argument words of opcodes 4 and 14 from this
// address on, which their comments call A.
constexpr u32 kParam = 0x1000;
// First argument of opcode 9. The tests expect it in the model's entries list when the start has
// gone through.
constexpr u32 kEntry = 0x200000;

// One condition step. The low bits of t pick the operation, 0x20000 makes v a constant instead of
// a variable index, and 0x100 negates the operand. So {0, 3} loads var3 and {0x20005, 3} compares
// with the number 3.
struct Term {
    u32 t;
    u32 v;
};

// Builds an image word by word in the exact format.
struct Builder {
    u32 version;
    u32 standard;
    // Commands lie back to back without padding, so a test can patch a single word by its index,
    // as with script[3] or script[6].
    std::vector<u32> script;
    std::vector<u32> data;
    std::vector<u8> tail;  // raw bytes after the data words

    // One command: its conditions, opcode, arguments, then K and its words.
    void Cmd(std::vector<Term> conds, u32 op, std::vector<u32> args, std::vector<u32> trailing = {})
    {
        // The length word counts itself, the condition count, two words per condition, the opcode,
        // the arguments, K and the trailing words. Cmd({}, 10, {7}, {2}) gives 2 + 0 + 1 + 1 + 1 +
        // 1 = 6 and the words 6, 0, 10, 7, 1, 2.
        const u32 l = static_cast<u32>(2 + 2 * conds.size() + 1 + args.size() + 1 + trailing.size());
        script.push_back(l);
        script.push_back(static_cast<u32>(conds.size()));
        for (const Term &c : conds) {
            script.push_back(c.t);
            script.push_back(c.v);
        }
        script.push_back(op);
        script.insert(script.end(), args.begin(), args.end());
        script.push_back(static_cast<u32>(trailing.size()));
        script.insert(script.end(), trailing.begin(), trailing.end());
    }
    std::vector<u32> Words() const
    {
        // The number of address words in the header moves everything after it. With 2 the script
        // length is word 8 and the script starts at word 9; with 3 they are words 9 and 10. Tests
        // that patch header words rely on these positions.
        const u32 c = version == 1 ? 2 : 3;
        // Words 1 and 4 start as 0 because the total length and the start of the data are known
        // only once the script is in place.
        std::vector<u32> w{version == 1 ? 0x10000001u : 4u, 0, standard, kParam, 0, c};
        for (u32 i = 0; i < c; ++i) w.push_back(0x1D0 + i);
        w.push_back(static_cast<u32>(script.size()));
        w.insert(w.end(), script.begin(), script.end());
        // Start of the data section, called B, as a word index from the start of the image. It
        // must be taken after the script and before the data are appended.
        w[4] = static_cast<u32>(w.size());
        w.insert(w.end(), data.begin(), data.end());
        // Total length in words, tail included. The tail must be a multiple of 4 bytes, or the
        // division drops the remainder and the word no longer matches the image size.
        w[1] = static_cast<u32>(w.size() + tail.size() / 4);
        return w;
    }
    // Image words are stored high byte first, whatever the host's byte order. The tail is already
    // raw bytes and follows unswapped.
    std::vector<u8> Bytes() const
    {
        std::vector<u8> out;
        for (u32 v : Words()) {
            for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<u8>(v >> s));
        }
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    }
};

constexpr u32 kConst = 0x20000;  // operand kind: the value itself
constexpr Term Load(u32 var) { return {0, var}; }
constexpr Term LoadConst(u32 v) { return {kConst, v}; }
// Operation 5 replaces the running result with 1 if it equals v and with 0 if not, so a Load has
// to come before it.
constexpr Term Equal(u32 v) { return {kConst | 5, v}; }

// A script that boots the model: every opcode of the version's set; in
// format 4 it ends with opcode 11 unless told not to.
Builder Bootable(u32 version, u32 standard, bool end = true)
{
    // Both versions share the data words and most commands. Only the block writes differ, and the
    // commands that format 4 alone has: 11, 12, 13 and 14.
    Builder b{version, standard, {}, {}, {}};
    b.data = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    b.Cmd({}, 5, {});
    b.Cmd({}, 10, {7}, {2});                                      // var2 := 7
    b.Cmd({}, 0, {SimAvlBoot_Answer(5, 9), 5, 9}, {1});           // var1 := answer matches
    if (version == 1) {
        // Arguments are a count in words, the target address and a word offset from B: 4 words
        // from B + 0. The command runs only if opcode 0 left a nonzero var1, so a wrong answer
        // leaves 0x300000 unwritten and the test fails.
        b.Cmd({Load(1)}, 2, {4, 0x300000, 0});                    // 16 data bytes
        b.Cmd({}, 7, {4, SIM_AVLBOOT_SIGNATURE, SIM_AVLBOOT_MAGIC});
        b.Cmd({}, 7, {4, SIM_AVLBOOT_SIGNATURE + 4, standard});
        b.Cmd({}, 7, {3, 0x310000, 1});                           // width 3: nothing
    } else {
        // In format 4 the arguments come in pairs of kind and value. Kind 2 is the number itself,
        // kind 1 a variable and kind 0 a word offset from B. Here that is 16 bytes to 0x300000
        // from B + 0.
        b.Cmd({Load(1)}, 2, {2, 16, 2, 0x300000, 0, 0});
        b.Cmd({}, 2, {2, 4, 2, SIM_AVLBOOT_SIGNATURE, 2, SIM_AVLBOOT_MAGIC});
        b.Cmd({}, 2, {2, 4, 2, SIM_AVLBOOT_SIGNATURE + 4, 2, standard});
        b.Cmd({}, 2, {2, 3, 2, 0x310000, 2, 1});                  // width 3: nothing
        b.Cmd({}, 13, {0, 4});                                    // record table at B + 4
        // Command 21 with n = 2 arguments, again as pairs: var2, which holds 7, and the constant
        // 0xAB. This is the second 21 in the command list that the format 4 test expects.
        b.Cmd({}, 14, {21, 2, 1, 2, 2, 0xAB}, {3, 4});            // var3 := status, var4 := word at A+12
        // Must follow the block write above, since the polled value is the first data word, which
        // that write put at 0x300000.
        b.Cmd({}, 12, {4, 0x300000, 0x11111111, 3});
        // table: a = 2, r = 2, one record of 3 bytes at 0x320000 + 0x10
        b.data.push_back(0x02020001);
        b.data.push_back(0x00320000);
        // One record: offset 0x0010, length 0x0003, the bytes DE AD BE, then a zero that fills up
        // the word. BE therefore lands at 0x320000 + 0x10 + 2 = 0x320012.
        b.tail = {0x00, 0x10, 0x00, 0x03, 0xDE, 0xAD, 0xBE, 0x00};
    }
    // One group of three words holds 12 bytes, of which 12 - 3 = 9 are sent. The last byte written
    // is 0x09 at 0x330008, and 0x0A is left out.
    b.Cmd({}, 3, {0x330000, 1, 0x01020304, 0x05060708, 0x090A0B0C});
    b.Cmd({}, 4, {0, 1, 2, 3, 4});
    b.Cmd({}, 8, {4, 0x300000}, {5});
    b.Cmd({}, 1, {}, {6});
    b.Cmd({LoadConst(0)}, 99, {});                                // false: skipped even though unknown
    b.Cmd({}, 6, {});
    // Depends on var6, the result of opcode 1 above, so the start also proves that this result was
    // nonzero.
    b.Cmd({Load(6)}, 9, {kEntry, 0});
    if (version == 4 && end) {
        b.Cmd({}, 11, {});
        b.Cmd({}, 5, {});                                         // after the end: never run
    }
    return b;
}

// Puts one boot-loader model on bus 1 and prepares the state of both loaders. Tests switch between
// chips by assigning a new model through the pointer, which clears memory, commands and entries
// while the same object stays attached to the bus.
class AvlPatchTest : public drvtest::BusCard {
protected:
    void SetUp() override
    {
        drvtest::BusCard::SetUp();
        chip = std::make_shared<SimI2cAvlBoot>(0x68624955, 0x108000, 11);
        ASSERT_EQ(SimI2c_Attach(1, kAddress, chip), 0u);
        ASSERT_EQ(InitSemaphore6882(0), 0);
        c67.usI2CAddr = kAddress;
        ASSERT_EQ(AVL67X2_InitSemaphore(&c67), 0);
        // Comes last so that checks for an empty journal or an exact transfer pattern see only the
        // traffic of the test itself.
        SimI2c_ClearJournal();
    }
    void TearDown() override
    {
        // Undoes what AVL67X2_InitSemaphore set up on c67, which is a member of this fixture and
        // is gone after the test.
        sem_destroy(&c67.semRx);
        drvtest::BusCard::TearDown();
    }
    // Hands the image over as a caller-supplied one. The chip state stores only a pointer and a
    // size, so the bytes must stay alive for the whole load; a temporary passed to this call does.
    u16 LoadV1(const std::vector<u8> &image, u32 standard)
    {
        ChipInternal6882 *c = AVL6882_Chip(0);
        c->familyID = AVL6882_FAMILY_ID;
        c->curStandard = standard;
        c->fwSupplied = 1;
        // Supplied images are not stored in the order of the standards: standard 0 uses slot 3, 1
        // uses slot 1, 2 uses slot 0 and 3 uses slot 2. The standard must be 0 to 3, since it
        // indexes this array.
        const u32 slot[4] = {3, 1, 0, 2};
        c->suppliedImages[slot[standard]] = {image.data(), static_cast<u32>(image.size())};
        return AVL_ParseFwPatch_v0(0, 0);
    }
    u16 LoadV4(const std::vector<u8> &image, u32 standard)
    {
        // The loader compares the image's standard with this mode, so a test can provoke a
        // mismatch by passing a different number here.
        c67.eCurrentMode = standard;
        return AVL67X2_ParseFwPatch(0, image.data(), static_cast<u32>(image.size()), &c67);
    }
    std::shared_ptr<SimI2cAvlBoot> chip;
    AVL67X2_ChipData c67{};
};

TEST_F(AvlPatchTest, EachLoaderBootsItsImagesOnTheModel)
{
    for (u32 standard : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(standard);
        *chip = SimI2cAvlBoot(0x68624955, 0x108000, 11);
        const std::vector<u8> image = Bootable(1, standard).Bytes();
        // Copy to compare with after the load, which would reveal a loader that swaps bytes or
        // stores results inside the caller's buffer.
        const std::vector<u8> before = image;
        EXPECT_EQ(LoadV1(image, standard), 0);
        EXPECT_EQ(chip->Peek32(0xA0), SIM_AVLBOOT_RUNNING);
        EXPECT_EQ(chip->standard, standard);
        EXPECT_EQ(chip->Peek32(0x30000C), 0x44444444u);
        EXPECT_EQ(chip->Peek32(0x310000), 0u) << "width 3 writes nothing";
        EXPECT_EQ(chip->Peek32(0x330000 + 4), 0x05060708u);
        EXPECT_EQ(chip->Peek(0x330000 + 8), 0x09) << "m x 12 - 3 inline bytes";
        EXPECT_EQ(chip->Peek(0x330000 + 9), 0x00);
        // The exact order matters: a command sent twice or left out fails here even if the model
        // still ends up running.
        EXPECT_EQ(chip->commands, (std::vector<u8>{22, 21, 24, 23}));
        EXPECT_EQ(chip->entries, (std::vector<u32>{kEntry}));
        EXPECT_EQ(AVL6882_Chip(0)->patchVariables[5], 0x11111111u) << "opcode 8 read back";
        EXPECT_EQ(image, before) << "the image is read in place, unchanged";
    }
    // Standard 1 is left out because the format 4 images here exist for 0, 2 and 3 only.
    for (u32 standard : {0u, 2u, 3u}) {
        SCOPED_TRACE(standard);
        *chip = SimI2cAvlBoot(0x67820000, 0x100120, 1023);
        const std::vector<u8> image = Bootable(4, standard).Bytes();
        EXPECT_EQ(LoadV4(image, standard), 0);
        EXPECT_EQ(chip->Peek32(0xA0), SIM_AVLBOOT_RUNNING);
        EXPECT_EQ(chip->standard, standard);
        EXPECT_EQ(chip->Peek32(0x300008), 0x33333333u);
        EXPECT_EQ(chip->Peek32(0x310000), 0u) << "width 3 writes nothing";
        EXPECT_EQ(chip->Peek(0x320012), 0xBE) << "record written at base + offset";
        EXPECT_EQ(chip->Peek32(kParam + 12), 3u) << "opcode 4 with P = 0";
        EXPECT_EQ(chip->Peek32(kParam + 16), 4u);
        EXPECT_EQ(chip->commands, (std::vector<u8>{22, 21, 21, 24, 23}));
        // Opcode 5 leaves 1 at this address, so a 0 shows that the opcode 5 placed behind opcode
        // 11 was not reached.
        EXPECT_EQ(chip->Peek32(0x110840), 0u) << "the command after the end did not run";
    }
}

// Opcode 4 writes P, Q, R to A, A+4, A+8, and its further words only for the
// P that asks for them.
TEST_F(AvlPatchTest, OpcodeFourWritesEachWordAtItsOwnOffset)
{
    constexpr u32 Q = 0x51, R = 0x52, S = 0x53, T = 0x54, U = 0x55;
    struct Case {
        const char *what;
        u32 version, p;
        std::vector<u32> args;
        // Words the command must leave alone are listed as 0, which is what the fresh model holds.
        // A stray write to A+12 or A+16 is therefore caught too.
        std::array<u32, 5> words;  // A, A+4, A+8, A+12, A+16 afterwards
    } cases[] = {
        {"format 1, P 0", 1, 0, {0, Q, R, S, T}, {0, Q, R, S, T}},
        {"format 1, P 4", 1, 4, {4, Q, R}, {4, Q, R, 0, 0}},
        {"format 1, P 2", 1, 2, {2, Q, R}, {2, Q, R, 0, 0}},
        {"format 4, P 0", 4, 0, {0, Q, R, S, T}, {0, Q, R, S, T}},
        {"format 4, P 4", 4, 4, {4, Q, R, U}, {4, Q, R, U, 0}},
        {"format 4, P 2", 4, 2, {2, Q, R}, {2, Q, R, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        *chip = c.version == 1 ? SimI2cAvlBoot(0x68624955, 0x108000, 11) : SimI2cAvlBoot(0x67820000, 0x100120, 1023);
        Builder b{c.version, 0, {}, {}, {}};
        b.Cmd({}, 4, c.args);
        if (c.version == 1) {
            LoadV1(b.Bytes(), 0);
        } else {
            LoadV4(b.Bytes(), 0);
        }
        // The loads above are not checked for their result, since these scripts hold no start
        // command; memory and the command list are the evidence.
        for (u32 i = 0; i < c.words.size(); ++i) {
            EXPECT_EQ(chip->Peek32(kParam + 4 * i), c.words[i]) << "A+" << 4 * i;
        }
        EXPECT_EQ(std::count(chip->commands.begin(), chip->commands.end(), 24), 1);
    }
}

TEST_F(AvlPatchTest, ImagesThatWouldReadOutsideThemselvesAreRefusedWithNothingSent)
{
    struct Case {
        const char *what;
        u32 version;
        // Receives the builder and the bytes already made from it. It either edits the bytes
        // directly or changes the builder and builds them again.
        std::function<void(Builder &, std::vector<u8> &)> spoil;
    };
    // Overwrites one word in place, high byte first as Bytes() writes it. Lengths elsewhere are
    // not adjusted, which is what makes the header inconsistent.
    const auto setWord = [](std::vector<u8> &bytes, u32 word, u32 value) {
        for (u32 i = 0; i < 4; ++i) bytes[4 * word + i] = static_cast<u8>(value >> (24 - 8 * i));
    };
    // A command added at the end of a script that reaches it.
    const auto add = [](std::vector<Term> conds, u32 op, std::vector<u32> args, std::vector<u32> trailing = {}) {
        // Captures by copy, because the returned function runs long after the arguments of this
        // call are gone.
        return [=](Builder &bl, std::vector<u8> &b) {
            bl.Cmd(conds, op, args, trailing);
            b = bl.Bytes();
        };
    };
    // Appends words exactly as given, for commands that Cmd cannot produce because it computes a
    // correct length. In {3, 1000} the length is 3 while 1000 conditions are announced.
    const auto raw = [](std::vector<u32> words) {
        return [=](Builder &bl, std::vector<u8> &b) {
            bl.script.insert(bl.script.end(), words.begin(), words.end());
            b = bl.Bytes();
        };
    };
    // The limits follow from the size of the image. The format 4 data section has 4 data words, 2
    // table words and 8 tail bytes, 32 bytes in all, so a block of 40 bytes from B + 0 runs past
    // the end. A length of 0 is refused since a skip moves on by that word and would stay on the
    // same command.
    const Case cases[] = {
        {"wrong size", 4, [](Builder &, std::vector<u8> &b) { b.resize(b.size() - 4); }},
        {"odd size", 4, [](Builder &, std::vector<u8> &b) { b.push_back(0); }},
        {"fewer words than a header", 4, [](Builder &, std::vector<u8> &b) { b.resize(24); }},
        {"format word", 4, [&](Builder &, std::vector<u8> &b) { setWord(b, 0, 5); }},
        {"format-1 format word", 1, [&](Builder &, std::vector<u8> &b) { setWord(b, 0, 0x20000001); }},
        {"standard word", 4, [&](Builder &, std::vector<u8> &b) { setWord(b, 2, 9); }},
        {"inconsistent header", 4, [&](Builder &, std::vector<u8> &b) { setWord(b, 6 + 3, 200); }},
        {"command past the image", 4, [](Builder &bl, std::vector<u8> &b) {
             bl = Builder{4, 2, {7}, {}, {}};
             b = bl.Bytes();
         }},
        {"condition past the image", 4, raw({3, 1000})},
        {"a skip of length 0", 4, raw({0, 1, kConst, 0, 5, 0})},
        {"an unknown opcode of length 0", 4, raw({0, 0, 99, 0})},
        {"variable index 32", 4, add({}, 10, {1}, {32})},
        {"no result variable", 4, add({}, 10, {1})},
        {"condition variable 32", 4, add({Load(32)}, 5, {})},
        {"store into variable 32", 4, add({LoadConst(1), {6, 32}}, 5, {})},
        {"format-1 condition operation 8", 1, add({{8, 0}}, 5, {})},
        {"data reference past the end", 4, add({}, 2, {2, 40, 2, 0x300000, 0, 0})},
        {"data length from a word past the end", 4, add({}, 2, {0, 5000, 2, 0x300000, 0, 0})},
        {"format-1 data reference past the end", 1, add({}, 2, {1000, 0x300000, 0})},
        {"empty inline block", 4, add({}, 3, {0x330000, 0})},
        {"inline block past the image", 4, add({}, 9, {kEntry, 1000})},
        {"opcode 14 n past the image", 4, add({}, 14, {21, 200, 2, 1}, {1})},
        {"bad record-table width", 4, [](Builder &bl, std::vector<u8> &b) {
             b = bl.Bytes();
             // Hits the top byte of the table's first word, 0x02020001, and so turns the width a
             // from 2 into 5. The table starts 4 words after B, and B is read from header word 4.
             b[4 * (bl.Words()[4] + 4)] = 5;
         }},
        {"record table past the end", 4, add({}, 13, {0, 5000})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Built without opcode 11, as a command appended behind the end marker would not be
        // reached and could not spoil the image.
        Builder b = Bootable(c.version, 2, false);
        std::vector<u8> image = b.Bytes();
        c.spoil(b, image);
        std::string why;
        EXPECT_EQ(AvlPatch_Check(image.data(), static_cast<u32>(image.size()), c.version, &why), AVL_PATCH_REFUSED);
        EXPECT_FALSE(why.empty());
        // Cleared for each case, so that the empty journal below speaks for this image alone.
        SimI2c_ClearJournal();
        if (std::string(c.what) != "standard word") {
            EXPECT_EQ(c.version == 4 ? LoadV4(image, 2) : LoadV1(image, 2), 2);
            EXPECT_TRUE(SimI2c_Journal(1).empty()) << why;
        }
    }
    // Format 1 the same way: an inconsistent header sends nothing.
    std::vector<u8> v1 = Bootable(1, 2).Bytes();
    // Word 8 is the script length in format 1. Flipping its lowest bit makes it wrong by one word,
    // the smallest error possible.
    v1[4 * 8 + 3] ^= 1;
    EXPECT_EQ(LoadV1(v1, 2), 2);
    EXPECT_TRUE(SimI2c_Journal(1).empty());
}

TEST_F(AvlPatchTest, TheCheckerRefusesNothingTheLoaderCanRun)
{
    const auto setWord = [](std::vector<u8> &bytes, u32 word, u32 value) {
        for (u32 i = 0; i < 4; ++i) bytes[4 * word + i] = static_cast<u8>(value >> (24 - 8 * i));
    };
    // Format 1 does not read words 1 and 2; format 4 only prints word 1.
    std::vector<u8> v1 = Bootable(1, 2).Bytes();
    setWord(v1, 1, 0xDEADBEEF);
    setWord(v1, 2, 9);
    EXPECT_EQ(LoadV1(v1, 2), 0);
    EXPECT_EQ(chip->Peek32(0xA0), SIM_AVLBOOT_RUNNING);
    *chip = SimI2cAvlBoot(0x67820000, 0x100120, 1023);
    std::vector<u8> v4 = Bootable(4, 2).Bytes();
    setWord(v4, 1, 12345);
    EXPECT_EQ(LoadV4(v4, 2), 0);
    EXPECT_EQ(chip->Peek32(0xA0), SIM_AVLBOOT_RUNNING);

    // A length held in a variable: 8 bytes of the data section.
    Builder held{4, 2, {}, {0x11111111, 0x22222222}, {}};
    held.Cmd({}, 10, {8}, {3});                                // var3 := 8
    held.Cmd({}, 2, {1, 3, 2, 0x370000, 0, 0});                // var3 bytes from B + 0
    EXPECT_EQ(LoadV4(held.Bytes(), 2), 0);
    EXPECT_EQ(chip->Peek32(0x370000), 0x11111111u);
    EXPECT_EQ(chip->Peek32(0x370004), 0x22222222u);
    // ... and one that reaches past the image stops the load there, that block unsent.
    held.script[3] = 9;
    // The first load filled this word; zeroing it lets the check below show that the second load
    // sent nothing of the block.
    chip->Poke32(0x370000, 0);
    Clear();
    EXPECT_EQ(LoadV4(held.Bytes(), 2), 2);
    EXPECT_EQ(chip->Peek32(0x370000), 0u);
    EXPECT_EQ(Count("ERROR", "TUNER", "patch data block of 9 bytes past the image"), 1);

    // A length word that differs from the arguments: a command that runs
    // goes on after its trailing words, a skipped one by its length word.
    Builder l{4, 2, {}, {}, {}};
    l.Cmd({}, 10, {5}, {1});                                   // var1 := 5, L made 99 below
    l.Cmd({LoadConst(0)}, 10, {6}, {2});                       // skipped over the next command too
    l.Cmd({}, 10, {7}, {2});
    l.Cmd({}, 2, {2, 4, 2, 0x370010, 1, 1});                   // var1
    l.Cmd({}, 2, {2, 4, 2, 0x370014, 1, 2});                   // var2
    l.script[0] = 99;
    // The second command is really 8 words long and the third is 6. A length of 14 makes the skip
    // jump over both, so var2 keeps its initial 0. Index 6 is right because the first command
    // takes words 0 to 5.
    l.script[6] = 8 + 6;
    const std::vector<u8> lengths = l.Bytes();
    EXPECT_EQ(AvlPatch_Check(lengths.data(), static_cast<u32>(lengths.size()), 4, nullptr), 0);
    EXPECT_EQ(LoadV4(lengths, 2), 0);
    EXPECT_EQ(chip->Peek32(0x370010), 5u);
    EXPECT_EQ(chip->Peek32(0x370014), 0u) << "neither var2 command ran";
}

TEST_F(AvlPatchTest, AnImageOfAnotherStandardShowsItsLengthInWords)
{
    const std::vector<u8> image = Bootable(4, 2).Bytes();
    const std::string out = devtest::StdoutOf([&] { EXPECT_EQ(LoadV4(image, 3), 2); });
    char expect[64];
    // The message gives the length in words, so the byte size is divided by 4.
    std::snprintf(expect, sizeof expect, "(file length is 0x%x)", static_cast<u32>(image.size() / 4));
    EXPECT_NE(out.find(std::string("<<AVL67X2>>: Wrong patch file") + expect), std::string::npos) << out;
    EXPECT_TRUE(SimI2c_Journal(1).empty());
    const std::vector<u8> v1 = Bootable(1, 2).Bytes();
    const std::string bad = devtest::StdoutOf([&] { EXPECT_EQ(LoadV4(v1, 2), 2); });
    EXPECT_NE(bad.find("<<AVL67X2>>: Patch file incompatible with parser."), std::string::npos);
}

TEST_F(AvlPatchTest, BootWaitsAndPolls)
{
    // Two opcode-9 commands in one format-1 load each get their own 21 reads.
    Builder b{1, 2, {}, {}, {}};
    b.Cmd({}, 9, {kEntry, 0});
    b.Cmd({}, 9, {kEntry + 4, 0});
    const std::vector<u8> twice = b.Bytes();
    EXPECT_EQ(LoadV1(twice, 2), 0);
    EXPECT_EQ(chip->entries, (std::vector<u32>{kEntry, kEntry + 4}));
    // Positive entries are bytes written and negative ones bytes read: 3 address bytes, a 4-byte
    // answer, then 3 address and 4 data bytes for the entry point.
    EXPECT_EQ(Shape(1), (std::vector<int>{3, -4, 7, 3, -4, 7})) << "m = 0: no data, one ready read, the entry";

    // The model is told not to become ready, and the ready word that is still set from the load
    // before is cleared. Both are put back further down.
    chip->loaderReady = false;
    chip->Poke32(0x110048, 0);
    SimI2c_ClearJournal();
    EXPECT_EQ(LoadV1(twice, 2), 2);
    // Each read is two entries, so 21 reads make 42. A second opcode 9 that still ran would double
    // that.
    EXPECT_EQ(Shape(1).size(), 42u) << "21 reads of address and data, then the load stops";
    EXPECT_EQ(Timer_TestClockUs(), 0u) << "format 1 polls back to back";

    // Format 4 pauses 10 ms before each read; opcode 12 running out is no error.
    Builder p{4, 2, {}, {}, {}};
    p.Cmd({}, 12, {4, 0x300000, 0x1234, 5});
    p.Cmd({}, 9, {kEntry, 0});
    Timer_SetTestClock(true);
    EXPECT_EQ(LoadV4(p.Bytes(), 2), 2);
    // Opcode 12 uses up its 5 reads and the load goes on; opcode 9 then makes its 21 and fails.
    // Together that is 26 waits of 10 ms, or 260,000 microseconds.
    EXPECT_EQ(Timer_TestClockUs(), (5 + 21) * 10000u);
    chip->loaderReady = true;
    chip->Poke32(0x110048, 1);
    Builder ok{4, 2, {}, {}, {}};
    ok.Cmd({}, 12, {4, 0x300000, 0x1234, 0});
    EXPECT_EQ(LoadV4(ok.Bytes(), 2), 0) << "T = 0 still reads once";
}

TEST_F(AvlPatchTest, TwoEndlessPollsStopAtTheDownloadDeadline)
{
    // A 668-byte image: two opcode-12 commands waiting for a value that never
    // comes, 65,535 reads each (22 minutes of 10 ms waits), then a write.
    Builder b{4, 2, {}, {}, {}};
    b.Cmd({}, 12, {4, 0x300000, 0x1234, 65535});
    b.Cmd({}, 12, {4, 0x300004, 0x1234, 65535});
    b.Cmd({}, 2, {2, 4, 2, 0x360000, 2, 0xAB});
    // Pads the data section to reach 167 words. Header and script take 10 + 8 + 8 + 10 = 36 words,
    // so 131 zeros are added. The size must be read while data is still empty.
    b.data.assign(167 - b.Words().size(), 0);
    const std::vector<u8> image = b.Bytes();
    ASSERT_EQ(image.size(), 668u);
    Timer_SetTestClock(true);
    EXPECT_EQ(LoadV4(image, 2), 2) << "the loader's failure";
    // 20 s of 10 ms waits, and not one more.
    EXPECT_GE(Timer_TestClockUs(), 20000000u);
    // The upper bound leaves room for a single further 10 ms wait, so a deadline checked only
    // between commands would fail here.
    EXPECT_LE(Timer_TestClockUs(), 20010000u);
    EXPECT_EQ(chip->Peek32(0x360000), 0u) << "the load stopped at the deadline";
    EXPECT_EQ(Count("ERROR", "TUNER", "patch download stopped after 20000 ms"), 1);

    // Polls that end within the deadline leave the load whole.
    Builder ok{4, 2, {}, {}, {}};
    // 1000 + 999 reads of 10 ms make 19.99 s, one wait short of the deadline. The limit covers the
    // whole load, so both polls count towards it.
    ok.Cmd({}, 12, {4, 0x300000, 0x1234, 1000});
    ok.Cmd({}, 12, {4, 0x300004, 0x1234, 999});
    ok.Cmd({}, 2, {2, 4, 2, 0x360000, 2, 0xAB});
    // Starts the clock from zero again; otherwise the 20 s of the first load would be included in
    // the exact time checked below.
    Timer_SetTestClock(true);
    EXPECT_EQ(LoadV4(ok.Bytes(), 2), 0);
    EXPECT_EQ(Timer_TestClockUs(), 19990000u);
    EXPECT_EQ(chip->Peek32(0x360000), 0xABu);

    // A poll count beyond 65,535 is no reason to refuse an image.
    Builder many{4, 2, {}, {}, {}};
    many.Cmd({}, 12, {4, 0x300000, 0x1234, 70000});
    const std::vector<u8> manyBytes = many.Bytes();
    EXPECT_EQ(AvlPatch_Check(manyBytes.data(), static_cast<u32>(manyBytes.size()), 4, nullptr), 0);
}

TEST_F(AvlPatchTest, ConditionsChainAndVariablesBelongToTheirLoad)
{
    Builder b{4, 2, {}, {}, {}};
    b.Cmd({}, 10, {3}, {0});                                   // var0 := 3
    // Traced: load 3, compare with 3 gives 1, store 1 into var1. The store leaves the running
    // result as it is, so the command still runs and sets var2 to 9.
    b.Cmd({Load(0), Equal(3), {6, 1}}, 10, {9}, {2});          // A := var0 == 3, var1 := A; runs
    // Loads var1, which is 1, and combines it with the negated constant 1, which is 0. The result
    // 0 skips the command and var3 stays 0.
    b.Cmd({Load(1), {kConst | 0x100 | 1, 1}}, 10, {5}, {3});   // A && !1 = 0: skipped
    b.Cmd({}, 2, {2, 4, 2, 0x340000, 1, 2});                   // write var2 (9)
    b.Cmd({}, 2, {2, 4, 2, 0x340004, 1, 3});                   // write var3 (0)
    b.Cmd({}, 2, {2, 4, 2, 0x340008, 1, 1});                   // write var1 (1)
    const std::vector<u8> image = b.Bytes();
    EXPECT_EQ(LoadV4(image, 2), 0);
    EXPECT_EQ(chip->Peek32(0x340000), 9u);
    EXPECT_EQ(chip->Peek32(0x340004), 0u);
    EXPECT_EQ(chip->Peek32(0x340008), 1u);

    // Opcode 14: arguments at A, A+4; results from A + 4 x (n + i).
    Builder e{4, 2, {}, {}, {}};
    e.Cmd({}, 14, {23, 2, 2, 1, 2, 0xAB}, {3, 4});
    e.Cmd({}, 2, {2, 4, 2, 0x350000, 1, 4});
    // Placed where the second result is read: n = 2 and i = 1 give A + 4 x 3 = A + 12. It must be
    // there before the load, which copies it to var4 and from there to 0x350000.
    chip->Poke32(kParam + 12, 0x77);
    chip->commands.clear();
    EXPECT_EQ(LoadV4(e.Bytes(), 2), 0);
    EXPECT_EQ(chip->Peek32(kParam), 1u);
    EXPECT_EQ(chip->Peek32(kParam + 4), 0xABu);
    EXPECT_EQ(chip->Peek32(0x258), kParam);
    EXPECT_EQ(chip->Peek32(0x350000), 0x77u);
    EXPECT_EQ(chip->commands, (std::vector<u8>{23}));

    // A second load starts with cleared variables: var0 is 0 now.
    Builder c{4, 2, {}, {}, {}};
    c.Cmd({}, 2, {2, 4, 2, 0x34000C, 1, 0});
    // A value other than 0 is put there first, so that reading 0 afterwards proves the write took
    // place with a cleared variable.
    chip->Poke32(0x34000C, 0xFFFF);
    EXPECT_EQ(LoadV4(c.Bytes(), 2), 0);
    EXPECT_EQ(chip->Peek32(0x34000C), 0u);

    // A condition operation above 7 stops a format-4 load at that point.
    Builder d{4, 2, {}, {}, {}};
    d.Cmd({}, 5, {});
    d.Cmd({{8, 0}}, 6, {});
    // Reset so that the 1 expected below can come only from the opcode 5 in this load. Format 1
    // differs: there the same condition operation is refused before anything is sent.
    chip->Poke32(0x110840, 0);
    EXPECT_EQ(LoadV4(d.Bytes(), 2), 2);
    EXPECT_EQ(chip->Peek32(0x110840), 1u) << "the command before it ran";
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// Runs the loaders on image files in a folder instead of images built in memory. The folder is
// filled after the base set-up, and remembered images are dropped both then and before the
// tear-down, so none carries over from one test to another.
class ShippedPatchImageTest : public AvlPatchTest {
protected:
    void SetUp() override
    {
        AvlPatchTest::SetUp();
        folder = testcommon::InstallFirmwareImages(root_);
        AVL6882_ForgetPatchImages();
    }
    void TearDown() override
    {
        AVL6882_ForgetPatchImages();
        AvlPatchTest::TearDown();
    }
    fs::path folder;
};

TEST_F(ShippedPatchImageTest, EveryShippedImageBootsItsModel)
{
    for (u32 standard : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(AVL6882_PatchName(standard));
        *chip = SimI2cAvlBoot(0x68624955, 0x108000, 11);
        ChipInternal6882 *c = AVL6882_Chip(0);
        c->familyID = AVL6882_FAMILY_ID;
        c->curStandard = standard;
        // With 0 the loader gets the image from its file and ignores the slots that LoadV1 fills.
        c->fwSupplied = 0;
        EXPECT_EQ(AVL_ParseFwPatch_v0(0, 0), 0);
        EXPECT_EQ(chip->Peek32(0xA0), SIM_AVLBOOT_RUNNING);
        EXPECT_EQ(chip->standard, standard);
    }
    for (u32 standard : {0u, 2u, 3u}) {
        SCOPED_TRACE(AVL67X2_PatchName(standard));
        *chip = SimI2cAvlBoot(0x67820000, 0x100120, 1023);
        std::vector<u8> image;
        ASSERT_TRUE(AVL67X2_LoadPatchImage(standard, &image));
        EXPECT_EQ(LoadV4(image, standard), 0);
        EXPECT_EQ(chip->Peek32(0xA0), SIM_AVLBOOT_RUNNING);
        EXPECT_EQ(chip->standard, standard);
        EXPECT_EQ(chip->Peek32(0x380010), 0x05060708u) << "the record table";
    }
}

TEST_F(ShippedPatchImageTest, OneChangedByteRefusesTheImageBeforeTheChip)
{
    const fs::path file = folder / "AVL6882_Patch_DVBTxFw";
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Only the lowest bit of the last byte changes. Size and header stay valid, so the refusal has
    // to come from a check on the file's contents.
    bytes[bytes.size() - 1] ^= 0x01;
    // The stream is a temporary and is closed at the end of this statement, which puts the changed
    // bytes in the file before the loader reads it.
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ChipInternal6882 *c = AVL6882_Chip(0);
    c->familyID = AVL6882_FAMILY_ID;
    c->curStandard = 2;
    c->fwSupplied = 0;
    EXPECT_EQ(AVL_ParseFwPatch_v0(0, 0), 2);
    EXPECT_TRUE(SimI2c_Journal(1).empty());
    c->familyID = 0x1234;
    EXPECT_EQ(AVL_ParseFwPatch_v0(0, 0), 2) << "another family";
    EXPECT_EQ(AVL_ParseFwPatch_v0(4, 0), 2);

    fs::remove(folder / "AVL67X2_Patch_ISDBTFw");
    // Starts with one byte in it, so the empty vector below shows that a failed load clears what
    // the caller passed in.
    std::vector<u8> image{1};
    EXPECT_FALSE(AVL67X2_LoadPatchImage(3, &image));
    EXPECT_TRUE(image.empty());
}

}  // namespace
