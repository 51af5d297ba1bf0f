// Patch image checker and interpreter. The checker walks every command of
// the script, whatever the conditions will say at run time, so that the
// interpreter never reads or sends anything outside the image.
#include "drivers/avlpatch/avl_fwpatch.h"

#include "core/log.h"
#include "core/timer.h"

#include <algorithm>
#include <vector>

namespace {

constexpr u32 kHeaderWords = 7;
constexpr u32 kInlineRecordBytes = 12;
constexpr u32 kV1BootReads = 21;
constexpr u32 kV4BootReads = 21;
constexpr u32 kV4BusyReads = 101;
constexpr u32 kPollMs = 10;
constexpr u32 kBootReady = 1u << 0;
constexpr u32 kBootBusy = 1u << 8;
// An opcode-12 poll is held to this many reads, as in the other Availink
// loaders; the download's deadline ends it long before.
constexpr u32 kMaxPolls = 65535;

struct Image {
    const u8 *bytes;
    u32 size;
    u32 words() const { return size / 4; }
    u32 W(u64 i) const
    {
        if (i >= words()) {
            return 0;
        }
        const u8 *p = bytes + 4 * i;
        return static_cast<u32>(p[0]) << 24 | static_cast<u32>(p[1]) << 16 | static_cast<u32>(p[2]) << 8 | p[3];
    }
    u32 Be(u64 offset, u32 width) const
    {
        u32 v = 0;
        for (u32 i = 0; i < width; ++i) {
            v = v << 8 | bytes[offset + i];
        }
        return v;
    }
};

struct Header {
    u32 param;
    u32 dataStart;
    u32 scriptStart;
    u32 scriptEnd;
};

bool Fail(std::string *why, const std::string &text)
{
    if (why != nullptr) {
        *why = text;
    }
    return false;
}

bool IsResultOpcode(u32 op, u32 version)
{
    return op == 0 || op == 1 || op == 8 || op == 10 || (version == 4 && op == 14);
}

bool Known(u32 op, u32 version)
{
    if (version == 1) {
        return op <= 10;
    }
    return op <= 14 && op != 7;
}

// A record table of opcode 13 at byte offset start: widths 2..4 and every
// record inside the image.
bool CheckTable(const Image &im, u64 start, std::string *why)
{
    if (start + 8 > im.size) {
        return Fail(why, "record table past the end");
    }
    const u32 a = im.bytes[start];
    const u32 r = im.bytes[start + 1];
    if (a < 2 || a > 4 || r < 2 || r > 4) {
        return Fail(why, "bad record-table width");
    }
    const u32 count = im.Be(start + 2, 2);
    u64 pos = start + 8;
    for (u32 i = 0; i < count; ++i) {
        if (pos + a + r > im.size) {
            return Fail(why, "record past the end");
        }
        const u64 m = im.Be(pos + a, r);
        pos += a + r + m;
        if (pos > im.size) {
            return Fail(why, "record data past the end");
        }
    }
    return true;
}

// Kind 0 operands are image words at B + value.
bool CheckOperand(const Image &im, const Header &h, u32 kind, u32 value, std::string *why)
{
    if (kind == 0 && static_cast<u64>(h.dataStart) + value >= im.words()) {
        return Fail(why, "data reference past the end");
    }
    if (kind == 1 && value >= AVL_PATCH_VARIABLES) {
        return Fail(why, "variable index out of range");
    }
    return true;
}

bool ParseHeader(const Image &im, u32 version, Header *h, std::string *why)
{
    if (im.size % 4 != 0 || im.words() < kHeaderWords) {
        return Fail(why, "wrong size");
    }
    if ((im.W(0) & 0xFF) != version || (version == 1 && (im.bytes[0] >> 4) != 1)) {
        return Fail(why, "wrong format word");
    }
    // The length word is only printed, and format 1 reads neither it nor the
    // standard; a format-4 standard must match the chip's, which is one of 0..3.
    if (version == 4 && im.W(2) > 3) {
        return Fail(why, "unknown standard");
    }
    h->param = im.W(3);
    h->dataStart = im.W(4);
    const u64 c = im.W(5);
    const u64 s = im.W(6 + c);
    if (6 + c >= im.words() || kHeaderWords + c + s != h->dataStart || h->dataStart > im.words()) {
        return Fail(why, "inconsistent header");
    }
    h->scriptStart = static_cast<u32>(kHeaderWords + c);
    h->scriptEnd = h->dataStart;
    return true;
}

// The arguments of one command from word p (the opcode word); *end := the
// word after its trailing words, where the next command starts when this
// one runs. False when an argument, a data reference or a word the loader
// reads lies outside the image (limit: its size in words).
bool CheckCommand(const Image &im, const Header &h, u32 version, u32 op, u64 p, u64 limit, u64 *end,
                  std::string *why)
{
    const auto need = [&](u64 words) { return p + words <= limit; };
    u64 k = 0;  // position of K
    switch (op) {
    case 0: k = p + 4; break;
    case 1: case 5: case 6: case 11: k = p + 1; break;
    case 2:
        if (version == 1) {
            if (!need(4)) return Fail(why, "command overruns");
            if (static_cast<u64>(h.dataStart) + im.W(p + 3) + im.W(p + 1) > im.words()) {
                return Fail(why, "data reference past the end");
            }
            k = p + 4;
        } else {
            if (!need(7)) return Fail(why, "command overruns");
            for (u32 i = 0; i < 3; ++i) {
                if (!CheckOperand(im, h, im.W(p + 1 + 2 * i), im.W(p + 2 + 2 * i), why)) return false;
            }
            // n bytes at B + X; a length held in a variable is bounded when
            // the command runs.
            if (im.W(p + 5) == 0 && im.W(p + 1) != 1) {
                const u64 count = im.W(p + 1) == 0 ? im.W(static_cast<u64>(h.dataStart) + im.W(p + 2)) : im.W(p + 2);
                const u64 from = (static_cast<u64>(h.dataStart) + im.W(p + 6)) * 4;
                if (from + count > im.size) return Fail(why, "data reference past the end");
            }
            k = p + 7;
        }
        break;
    case 3: case 9: {
        if (!need(3)) return Fail(why, "command overruns");
        const u64 m = im.W(p + 2);
        if (op == 3 && m == 0) return Fail(why, "empty inline block");
        k = p + 3 + m * kInlineRecordBytes / 4;
        break;
    }
    case 4: {
        if (!need(4)) return Fail(why, "command overruns");
        const u32 pv = im.W(p + 1);
        k = p + 4 + (pv == 0 ? 2 : 0) + (version == 4 && pv == 4 ? 1 : 0);
        break;
    }
    case 7: case 8: k = p + (op == 7 ? 4 : 3); break;
    case 10: k = p + 2; break;
    case 12:
        if (!need(5)) return Fail(why, "command overruns");
        k = p + 5;
        break;
    case 13:
        if (!need(3)) return Fail(why, "command overruns");
        if (!CheckTable(im, (static_cast<u64>(h.dataStart) + im.W(p + 2)) * 4, why)) return false;
        k = p + 3;
        break;
    case 14: {
        if (!need(3)) return Fail(why, "command overruns");
        const u64 n = im.W(p + 2) & 0xFF;
        if (!need(3 + 2 * n)) return Fail(why, "opcode 14 arguments past the image");
        for (u64 i = 0; i < n; ++i) {
            if (!CheckOperand(im, h, im.W(p + 3 + 2 * i), im.W(p + 4 + 2 * i), why)) return false;
        }
        k = p + 3 + 2 * n;
        break;
    }
    default: return Fail(why, "unknown opcode");
    }
    if (k >= limit) return Fail(why, "command overruns");
    const u64 kCount = im.W(k);
    // Trailing words are skipped unread, past the script too; only the
    // result variables are read.
    *end = k + 1 + kCount;
    if (IsResultOpcode(op, version)) {
        if (kCount == 0) return Fail(why, "no result variable");
        const u64 vars = op == 14 ? kCount : 1;
        if (k + 1 + vars > limit) return Fail(why, "result variable past the image");
        for (u64 i = 0; i < vars; ++i) {
            if (im.W(k + 1 + i) >= AVL_PATCH_VARIABLES) return Fail(why, "variable index out of range");
        }
    }
    return true;
}

// Where a command at word p can lead: a false condition skips it by its
// length word L; a run goes on after its trailing words (an unknown opcode
// is skipped by L as well); opcode 11 ends the script.
struct Successors {
    bool skips = false;
    u64 skipTo = 0;
    bool runs = false;
    u64 runTo = 0;
};

// One command at word p, as the interpreter will meet it: every word it
// reads inside the image, and its successors.
bool CheckAt(const Image &im, const Header &h, u32 version, u64 p, Successors *next, std::string *why)
{
    const u64 words = im.words();
    if (p + 2 > words) {
        return Fail(why, "command past the image");
    }
    const u64 l = im.W(p);
    const u64 n = im.W(p + 1);
    if (p + 2 + 2 * n >= words) {
        return Fail(why, "condition past the image");
    }
    for (u64 i = 0; i < n; ++i) {
        const u32 term = im.W(p + 2 + 2 * i);
        const u32 v = im.W(p + 3 + 2 * i);
        const u32 op = term & 0xFF;
        const u32 mod = (term >> 8) & 0xFF;
        const u32 idx = op == 6 ? (mod == 1 ? (v == 0 ? 1 : 0) : mod == 2 ? ~v : v) : v;
        if ((op == 6 || ((term >> 16) & 3) == 0) && idx >= AVL_PATCH_VARIABLES) {
            return Fail(why, "variable index out of range");
        }
        if (version == 1 && op > 7) {
            return Fail(why, "unknown condition operation");
        }
    }
    const u64 opWord = p + 2 + 2 * n;
    const u32 op = im.W(opWord);
    next->skips = n != 0;
    next->skipTo = p + l;
    next->runs = true;
    if (!Known(op, version)) {
        next->runTo = p + l;
    } else if (!CheckCommand(im, h, version, op, opWord, words, &next->runTo, why)) {
        return false;
    }
    if (version == 4 && op == 11) {
        next->runs = false;
    }
    // A command skipped by a length of 0 would be met again for ever.
    if (l == 0 && (next->skips || !Known(op, version))) {
        return Fail(why, "command of length 0");
    }
    return true;
}

struct Run {
    const Image &im;
    const Header &h;
    u32 version;
    u32 *var;
    const AvlPatchTarget_st &t;
    u16 status = 0;
    u32 acc = 0;
    u32 startMs = Timer_NowMs();

    // Past the image's deadline (logged once, where the load stops).
    bool Late() const
    {
        const u32 elapsed = Timer_NowMs() - startMs;
        if (elapsed < AVL_PATCH_DEADLINE_MS) return false;
        log_printf("ERROR", "TUNER", "[%s:%d] patch download stopped after %u ms\n", __func__, __LINE__, elapsed);
        return true;
    }
    void Or(u16 rc) { status |= rc; }
    void W32(u32 a, u32 v) { Or(t.writeWidth(t.ctx, 4, a, v)); }
    u16 Cmd(u8 code)
    {
        const u16 rc = t.command(t.ctx, code);
        Or(rc);
        return rc;
    }
    u32 Operand(u32 kind, u32 value) const
    {
        if (kind == 0) return im.W(static_cast<u64>(h.dataStart) + value);
        if (kind == 1) return var[value];
        return value;
    }
    void WriteBytes(u32 address, u64 byteOffset, u32 count) { Or(t.write(t.ctx, address, im.bytes + byteOffset, count)); }
    bool ReadW(u32 width, u32 address, u32 *value)
    {
        if (width != 1 && width != 2 && width != 4) return false;
        const u16 rc = t.readWidth(t.ctx, width, address, value);
        Or(rc);
        return rc == 0;
    }
    void WriteW(u32 width, u32 address, u32 value)
    {
        if (width == 1 || width == 2 || width == 4) Or(t.writeWidth(t.ctx, width, address, value));
    }
    // Reads the boot register until (value & mask) == want; pause before each read or not.
    bool BootWait(u32 reads, bool pause, u32 mask, u32 want)
    {
        for (u32 i = 0; i < reads; ++i) {
            if (pause) {
                if (Late()) return false;
                t.delayMs(kPollMs);
            }
            u32 v = 0;
            if (t.readWidth(t.ctx, 4, AVL_PATCH_REG_BOOT, &v) == 0 && (v & mask) == want) return true;
        }
        return false;
    }
    // 0 next, 1 end of script, 2 refused
    int Condition(u64 p, u32 n)
    {
        for (u32 i = 0; i < n; ++i) {
            const u32 term = im.W(p + 2 * i);
            const u32 v = im.W(p + 2 * i + 1);
            const u32 op = term & 0xFF;
            const u32 mod = (term >> 8) & 0xFF;
            const u32 kind = (term >> 16) & 3;
            auto modify = [mod](u32 x) { return mod == 1 ? (x == 0 ? 1u : 0u) : mod == 2 ? ~x : x; };
            if (op == 6) {
                const u32 idx = modify(v);
                if (idx < AVL_PATCH_VARIABLES) var[idx] = acc;
                continue;
            }
            const u32 o = modify(kind == 0 ? (v < AVL_PATCH_VARIABLES ? var[v] : 0) : v);
            switch (op) {
            case 0: acc = o; break;
            case 1: acc = (acc != 0 && o != 0) ? 1 : 0; break;
            case 2: acc = (acc != 0 || o != 0) ? 1 : 0; break;
            case 3: acc &= o; break;
            case 4: acc |= o; break;
            case 5: acc = acc == o ? 1 : 0; break;
            case 7: acc = acc != o ? 1 : 0; break;
            default: return 2;
            }
        }
        return 0;
    }
};

}  // namespace

u16 AvlPatch_Check(const u8 *image, u32 size, u32 version, std::string *why)
{
    if (image == nullptr || (version != 1 && version != 4)) {
        Fail(why, "no image");
        return AVL_PATCH_REFUSED;
    }
    const Image im{image, size};
    Header h{};
    if (!ParseHeader(im, version, &h, why)) {
        return AVL_PATCH_REFUSED;
    }
    // Every place a command can start, whichever way the conditions go: a
    // skip moves on by L, a run by the command's own length, and the two
    // differ when L does not match the arguments.
    std::vector<bool> seen(h.scriptEnd - h.scriptStart, false);
    std::vector<u64> todo{h.scriptStart};
    while (!todo.empty()) {
        const u64 p = todo.back();
        todo.pop_back();
        if (p >= h.scriptEnd || seen[p - h.scriptStart]) {
            continue;
        }
        seen[p - h.scriptStart] = true;
        Successors next;
        if (!CheckAt(im, h, version, p, &next, why)) {
            return AVL_PATCH_REFUSED;
        }
        if (next.skips) {
            todo.push_back(next.skipTo);
        }
        if (next.runs) {
            todo.push_back(next.runTo);
        }
    }
    return 0;
}

u16 AvlPatch_Run(const u8 *image, u32 size, u32 version, u32 *variables, const AvlPatchTarget_st &t)
{
    if (AvlPatch_Check(image, size, version, nullptr) != 0 || variables == nullptr) {
        return AVL_PATCH_REFUSED;
    }
    const Image im{image, size};
    Header h{};
    ParseHeader(im, version, &h, nullptr);
    Run r{im, h, version, variables, t};
    const u32 a = h.param;
    u64 p = h.scriptStart;
    while (p < h.scriptEnd) {
        if (r.Late()) {
            return AVL_PATCH_REFUSED;
        }
        const u64 skipTo = p + im.W(p);
        const u32 n = im.W(p + 1);
        const int cond = r.Condition(p + 2, n);
        if (cond == 2) {
            return AVL_PATCH_REFUSED;
        }
        if (n != 0 && r.acc == 0) {
            p = skipTo;
            continue;
        }
        const u64 q = p + 2 + 2 * static_cast<u64>(n);
        const u32 op = im.W(q);
        if (!Known(op, version)) {
            p = skipTo;
            continue;
        }
        // A command that runs ends after its trailing words.
        u64 next = 0;
        CheckCommand(im, h, version, op, q, im.words(), &next, nullptr);
        const auto arg = [&](u32 i) { return im.W(q + i); };
        u32 result = 0;
        bool hasResult = true;
        switch (op) {
        case 0: {
            r.W32(AVL_PATCH_REG_PARAM, a);
            r.W32(a, arg(2));
            r.W32(a + 4, arg(3));
            r.Cmd(22);
            u32 v = 0;
            const bool ok = r.ReadW(4, a + 8, &v);
            result = ok && v == arg(1) ? 1 : 0;
            break;
        }
        case 1: {
            const u16 rc = r.Cmd(23);
            result = version == 1 ? (rc == 0 ? 1 : 0) : (r.status == 0 ? 1 : 0);
            break;
        }
        case 2:
            hasResult = false;
            if (version == 1) {
                r.WriteBytes(arg(2), (static_cast<u64>(h.dataStart) + arg(3)) * 4, arg(1) * 4);
            } else {
                const u32 count = r.Operand(arg(1), arg(2));
                const u32 dest = r.Operand(arg(3), arg(4));
                if (arg(5) == 0) {
                    const u64 from = (static_cast<u64>(h.dataStart) + arg(6)) * 4;
                    // A length from a variable is known only now.
                    if (from + count > im.size) {
                        log_printf("ERROR", "TUNER", "[%s:%d] patch data block of %u bytes past the image\n", __func__,
                                   __LINE__, count);
                        return AVL_PATCH_REFUSED;
                    }
                    r.WriteBytes(dest, from, count);
                } else {
                    r.WriteW(count, dest, r.Operand(arg(5), arg(6)));
                }
            }
            break;
        case 3: {
            hasResult = false;
            const u32 m = arg(2);
            r.WriteBytes(arg(1), (q + 3) * 4, m * kInlineRecordBytes - 3);
            r.W32(AVL_PATCH_REG_PARAM, arg(1));
            r.Cmd(21);
            break;
        }
        case 4: {
            hasResult = false;
            const u32 pv = arg(1);
            r.W32(AVL_PATCH_REG_PARAM, a);
            r.W32(a, pv);
            r.W32(a + 4, arg(2));
            r.W32(a + 8, arg(3));
            if (pv == 0) {
                r.W32(a + 12, arg(4));
                r.W32(a + 16, arg(5));
            } else if (version == 4 && pv == 4) {
                r.W32(a + 12, arg(4));
            }
            r.Cmd(24);
            break;
        }
        case 5: case 6:
            hasResult = false;
            r.W32(t.holdRegister, op == 5 ? 1 : 0);
            break;
        case 7:
            hasResult = false;
            r.WriteW(arg(1), arg(2), arg(3));
            break;
        case 8: {
            u32 v = 0;
            hasResult = r.ReadW(arg(1), arg(2), &v);
            result = v;
            break;
        }
        case 9: {
            hasResult = false;
            const u32 m = arg(2);
            if (m > 0) {
                r.WriteBytes(arg(1), (q + 3) * 4, m * kInlineRecordBytes);
            }
            const bool v4 = version == 4;
            if (!r.BootWait(v4 ? kV4BootReads : kV1BootReads, v4, kBootReady, kBootReady)) {
                return AVL_PATCH_REFUSED;
            }
            r.W32(AVL_PATCH_REG_ENTRY, arg(1));
            if (v4 && !r.BootWait(kV4BusyReads, true, kBootBusy, 0)) {
                return AVL_PATCH_REFUSED;
            }
            break;
        }
        case 10: result = arg(1); break;
        case 11: return r.status;
        case 12: {
            hasResult = false;
            const u32 tries = arg(4) == 0 ? 1 : std::min(arg(4), kMaxPolls);
            bool late = false;
            for (u32 i = 0; i < tries && !late; ++i) {
                u32 v = 0;
                if (r.ReadW(arg(1), arg(2), &v) && v == arg(3)) break;
                late = r.Late();
                if (!late) t.delayMs(kPollMs);
            }
            if (late) {
                return AVL_PATCH_REFUSED;
            }
            break;
        }
        case 13: {
            hasResult = false;
            u64 pos = (static_cast<u64>(h.dataStart) + arg(2)) * 4;
            const u32 aw = im.bytes[pos];
            const u32 rw = im.bytes[pos + 1];
            const u32 count = im.Be(pos + 2, 2);
            const u32 base = im.Be(pos + 4, 4);
            pos += 8;
            for (u32 i = 0; i < count; ++i) {
                const u32 offset = im.Be(pos, aw);
                const u32 m = im.Be(pos + aw, rw);
                pos += aw + rw;
                r.WriteBytes(base + offset, pos, m);
                pos += m;
            }
            break;
        }
        case 14: {
            const u32 na = arg(2) & 0xFF;
            for (u32 i = 0; i < na; ++i) {
                r.W32(a + 4 * i, r.Operand(arg(3 + 2 * i), arg(4 + 2 * i)));
            }
            r.W32(AVL_PATCH_REG_PARAM, a);
            const u16 rc = r.Cmd(static_cast<u8>(arg(1)));
            const u64 k = q + 3 + 2 * static_cast<u64>(na);
            const u32 kCount = im.W(k);
            variables[im.W(k + 1)] = rc;
            for (u32 i = 1; i < kCount; ++i) {
                u32 v = 0;
                if (r.ReadW(4, a + 4 * (na + i), &v)) {
                    variables[im.W(k + 1 + i)] = v;
                }
            }
            hasResult = false;
            break;
        }
        default: break;
        }
        if (hasResult) {
            // The result variable is the first trailing word after K.
            u64 k = 0;
            switch (op) {
            case 0: k = q + 4; break;
            case 1: k = q + 1; break;
            case 8: k = q + 3; break;
            default: k = q + 2; break;  // 10
            }
            variables[im.W(k + 1)] = result;
        }
        p = next;
    }
    return r.status;
}
