// AVL62X1 boot: the firmware patch script interpreter and the readiness
// check. The script is outside data: every read is bounded by the script or
// the image, every variable index by the 32 variables, and each record must
// move the script on, so a malformed image stops the load with 1.
#include "drivers/avl62x1/avl62x1_chip.h"

#include "core/log.h"
#include "core/timer.h"
#include "drivers/avl62x1/avl62x1_ibsp.h"
#include "drivers/avlpatch/avl_fwpatch.h"
#include "drivers/avlpatch/avl_patch_cursor.h"

#include <algorithm>
#include <vector>

namespace {

constexpr u32 BAD_PATCH = 1;
// Words 0-5 and the script length word. The length word stands behind a block of variable size, so
// the script starts at word 7 plus the size of that block.
constexpr u32 HEADER_WORDS = 7;
// A wait of command 12 polls at most this often; the download's deadline
// ends it long before.
constexpr u32 MAX_POLLS = 65535;

// Next goes on with the following record, End finishes the load normally, and Stop gives it up as
// malformed or late.
enum class Step { Next, End, Stop };

// State of one download. The chip object and its image are borrowed and must outlive it. A failed
// transfer is only ORed into status and the script goes on; Stop is kept for bad script data and
// waits that ran out.
struct Load {
    u32 index;
    Avl62x1ChipObject *chip;
    AvlPatchCursor_st script;  // bounded by the end of the script
    u32 dataWord;              // T: first word of the data area
    u32 paramAddr;             // M
    u32 status = 0;
    // Not reset between records: a condition whose first term is not a plain load (op 0) combines
    // with the result of an earlier record.
    u32 acc = 0;
    u32 startMs = Timer_NowMs();

    // Past the image's deadline (logged once, where the load stops).
    bool Late() const
    {
        // Unsigned subtraction, so the elapsed time stays right when the millisecond counter wraps
        // past zero.
        const u32 elapsed = Timer_NowMs() - startMs;
        if (elapsed < AVL_PATCH_DEADLINE_MS) return false;
        log_printf("ERROR", "TUNER", "[%s:%d] [port:%u]patch download stopped after %u ms\n", __func__, __LINE__, index,
                   elapsed);
        return true;
    }

    u16 Address() const { return chip->usI2CAddr; }

    bool Word(u32 *out) { return AvlPatch_Read32(&script, out); }

    // The variables belong to the chip object, so they keep their values from record to record,
    // and the slot points straight into it.
    bool Variable(u32 i, u32 **slot)
    {
        if (i >= AVL62X1_PATCH_VARIABLES) {
            return false;
        }
        *slot = &chip->uiPatchVariables[i];
        return true;
    }

    // Writes bytes at a chip address as one framed write.
    void Write(u32 addr, const u8 *bytes, u32 count)
    {
        // The 3 address bytes and the data go into one buffer, the form II2C_Write_AVL62X1
        // expects.
        std::vector<u8> frame(3 + count);
        ChunkAddr_AVL62X1(addr, frame.data());
        std::copy(bytes, bytes + count, frame.begin() + 3);
        status |= II2C_Write_AVL62X1(index, Address(), frame.data(), static_cast<u32>(frame.size()));
    }
    void Write32(u32 addr, u32 v) { status |= II2C_Write32_AVL62X1(index, Address(), addr, v); }
    void RxOp(u8 code) { status |= IBase_SendRxOP_AVL62X1(index, code, chip); }

    // Reads S = 4, 2 or 1 bytes; false for another width.
    bool ReadWidth(u32 width, u32 addr, u32 *value, u32 *rc)
    {
        if (width == 4) {
            *rc = II2C_Read32_AVL62X1(index, Address(), addr, value);
        } else if (width == 2) {
            u16 v = 0;
            *rc = II2C_Read16_AVL62X1(index, Address(), addr, &v);
            if (*rc == 0) *value = v;
        } else if (width == 1) {
            u8 v = 0;
            *rc = II2C_Read8_AVL62X1(index, Address(), addr, &v);
            if (*rc == 0) *value = v;
        } else {
            // An unknown width touches neither the bus nor rc, so the caller's starting values
            // stand.
            return false;
        }
        return true;
    }

    // Trailer W: a count, then that many words skipped.
    bool SkipTrailer()
    {
        u32 w = 0;
        // The target is added up in 64 bits: a count such as 0xFFFFFFFF would wrap in 32 bits and
        // send the script backwards.
        return Word(&w) && AvlPatch_SeekWord(&script, static_cast<u64>(AvlPatch_WordPos(&script)) + w);
    }

    // Trailer T, v: the variable to set; T - 1 words skipped after it.
    bool VariableTrailer(u32 **slot)
    {
        u32 t = 0;
        u32 v = 0;
        // T counts the word v as well, hence T - 1: with T = 3 two words are skipped after v, with
        // T = 1 none. T = 0 is refused, because the seek would then land back on v.
        return Word(&t) && Word(&v) && t != 0 && Variable(v, slot) &&
               AvlPatch_SeekWord(&script, static_cast<u64>(AvlPatch_WordPos(&script)) + t - 1);
    }

    // N × 12 bytes inline in the script.
    bool InlineBlock(u32 count, std::vector<u8> *bytes)
    {
        const u64 size = static_cast<u64>(count) * 12;
        // Compared before the resize, so a huge count in the script cannot ask for more memory
        // than the script has bytes left.
        if (size > script.limit - script.pos) {
            return false;
        }
        bytes->resize(static_cast<size_t>(size));
        return AvlPatch_ReadBytes(&script, bytes->data(), static_cast<u32>(size));
    }

    // Folds n terms of two words each into acc, from left to right. The return value tells whether
    // the terms could be read; the outcome goes to holds. For "variable 4 equals 3", a term of op
    // 0 and kind 0 loads variable 4, then 0x00010005 with operand 3 compares it with the literal
    // and leaves 1 or 0. With n = 0 the record runs unconditionally and acc is untouched.
    bool Condition(bool *holds)
    {
        u32 n = 0;
        if (!Word(&n)) {
            return false;
        }
        for (u32 i = 0; i < n; ++i) {
            u32 term = 0;
            u32 operand = 0;
            if (!Word(&term) || !Word(&operand)) {
                return false;
            }
            const u32 op = term & 0xFF;
            const u32 modifier = (term >> 8) & 0xFF;
            const u32 kind = (term >> 16) & 0x3;
            // Kind 0 makes the operand a variable index, and other kinds make it a literal. Op 6
            // is left out because its operand names the variable to store into, which must stay an
            // index.
            if (kind == 0 && op != 6) {
                u32 *slot = nullptr;
                if (!Variable(operand, &slot)) {
                    return false;
                }
                operand = *slot;
            }
            // Modifier 1 is a logical not (5 becomes 0, 0 becomes 1); modifier 2 inverts each bit.
            if (modifier == 1) {
                operand = operand == 0 ? 1 : 0;
            } else if (modifier == 2) {
                operand = ~operand;
            }
            switch (op) {
            case 0: acc = operand; break;
            case 1: acc = (acc != 0 && operand != 0) ? 1 : 0; break;
            case 2: acc = (acc != 0 || operand != 0) ? 1 : 0; break;
            case 3: acc &= operand; break;
            case 4: acc |= operand; break;
            case 5: acc = acc == operand ? 1 : 0; break;
            case 6: {
                u32 *slot = nullptr;
                if (!Variable(operand, &slot)) {
                    return false;
                }
                *slot = acc;
                break;
            }
            case 7: acc = acc != operand ? 1 : 0; break;
            default: return false;
            }
        }
        *holds = n == 0 || acc != 0;
        return true;
    }

    // Polls the code-load status until it has the wanted bit state; false
    // when the waits run out.
    bool WaitCodeStatus(u32 bit, bool set)
    {
        for (u32 i = 0; i < AVL62X1_CODE_WAITS; ++i) {
            if (Late()) {
                return false;
            }
            // The pause comes before the reading, so the chip has one interval to react before it
            // is first asked.
            AVL_IBSP_Delay(AVL62X1_OP_WAIT_MS);
            u32 value = 0;
            const u32 rc = II2C_Read32_AVL62X1(index, Address(), AVL62X1_REG_CODE_STATUS, &value);
            // The read result must be tested as well: value starts at 0, so a failed read would
            // otherwise pass for a cleared bit.
            if (rc == 0 && ((value & bit) != 0) == set) {
                return true;
            }
        }
        return false;
    }

    Step Command(u32 code);
    Step Record();
};

// Runs one command: reads its operands, does the transfers, then consumes the trailer. The trailer
// must be consumed even when a transfer failed, or the next record would start in the middle of
// this one. A Stop may come after some writes have already reached the chip.
Step Load::Command(u32 code)
{
    u32 *slot = nullptr;
    switch (code) {
    case 0: {
        u32 e = 0, p1 = 0, p2 = 0;
        if (!Word(&e) || !Word(&p1) || !Word(&p2)) return Step::Stop;
        // The parameter register gets the address of the parameter block first, then the block is
        // filled, and only then is the operation sent that uses them. The chip's answer is read
        // from the third word of the block and compared with e.
        Write32(AVL62X1_REG_PATCH_PARAM, paramAddr);
        Write32(paramAddr, p1);
        Write32(paramAddr + 4, p2);
        RxOp(AVL62X1_RXOP_PATCH_22);
        u32 r = 0;
        status |= II2C_Read32_AVL62X1(index, Address(), paramAddr + 8, &r);
        if (!VariableTrailer(&slot)) return Step::Stop;
        *slot = r == e ? 1 : 0;
        return Step::Next;
    }
    case 1:
        RxOp(AVL62X1_RXOP_PATCH_23);
        if (!VariableTrailer(&slot)) return Step::Stop;
        *slot = status == 0 ? 1 : 0;
        return Step::Next;
    case 2: {
        u32 l = 0, a = 0, o = 0;
        if (!Word(&l) || !Word(&a) || !Word(&o)) return Step::Stop;
        // The data area lies in the whole image, beyond the script.
        AvlPatchCursor_st data = AvlPatch_Cursor(chip->pPatchData, chip->uiPatchSize, chip->uiPatchSize);
        const u64 bytes = static_cast<u64>(l) * 4;
        // The seek must succeed before the size test, which relies on the new position to know how
        // many bytes are left.
        if (!AvlPatch_SeekWord(&data, static_cast<u64>(dataWord) + o) || bytes > data.limit - data.pos) {
            return Step::Stop;
        }
        Write(a, chip->pPatchData + data.pos, static_cast<u32>(bytes));
        return SkipTrailer() ? Step::Next : Step::Stop;
    }
    case 3:
    case 9: {
        u32 a = 0, n = 0;
        std::vector<u8> block;
        if (!Word(&a) || !Word(&n) || !InlineBlock(n, &block)) return Step::Stop;
        // Command 3 points the parameter register at the block just written and starts operation
        // 21. Command 9 hands the address over through the code registers instead.
        if (code == 3) {
            Write(a, block.data(), static_cast<u32>(block.size()));
            Write32(AVL62X1_REG_PATCH_PARAM, a);
            RxOp(AVL62X1_RXOP_PATCH_21);
        } else {
            if (n > 0) {
                Write(a, block.data(), static_cast<u32>(block.size()));
            }
            // Handshake of command 9: bit 0 must be set before the address is written, and bit 8
            // must clear before the script goes on. With n = 0 only the address is handed over.
            if (!WaitCodeStatus(1u << 0, true)) return Step::Stop;
            Write32(AVL62X1_REG_CODE_ADDRESS, a);
            if (!WaitCodeStatus(1u << 8, false)) return Step::Stop;
        }
        return SkipTrailer() ? Step::Next : Step::Stop;
    }
    case 4: {
        u32 k = 0, p[4] = {};
        if (!Word(&k) || !Word(&p[0]) || !Word(&p[1])) return Step::Stop;
        // The script holds four parameters when k is 0 and two otherwise; reading the wrong number
        // would shift the rest of the script.
        if (k == 0 && (!Word(&p[2]) || !Word(&p[3]))) return Step::Stop;
        Write32(AVL62X1_REG_PATCH_PARAM, paramAddr);
        Write32(paramAddr, k);
        Write32(paramAddr + 4, p[0]);
        Write32(paramAddr + 8, p[1]);
        if (k == 0) {
            Write32(paramAddr + 12, p[2]);
            Write32(paramAddr + 16, p[3]);
        }
        RxOp(AVL62X1_RXOP_PATCH_24);
        return SkipTrailer() ? Step::Next : Step::Stop;
    }
    case 5:
    case 6:
        // Command 5 sets the hold word and 6 clears it. IBase_CheckChipReady_AVL62X1 reports not
        // ready while it is 1, so a script that sets it has to clear it again.
        Write32(AVL62X1_REG_HOLD, code == 5 ? 1 : 0);
        return SkipTrailer() ? Step::Next : Step::Stop;
    case 7: {
        u32 s = 0, a = 0, v = 0;
        if (!Word(&s) || !Word(&a) || !Word(&v)) return Step::Stop;
        if (s == 4) {
            Write32(a, v);
        } else if (s == 2) {
            status |= II2C_Write16_AVL62X1(index, Address(), a, static_cast<u16>(v));
        } else if (s == 1) {
            status |= II2C_Write8_AVL62X1(index, Address(), a, static_cast<u8>(v));
        }
        return SkipTrailer() ? Step::Next : Step::Stop;
    }
    case 8: {
        u32 s = 0, a = 0, value = 0, rc = 0;
        if (!Word(&s) || !Word(&a)) return Step::Stop;
        const bool read = ReadWidth(s, a, &value, &rc);
        status |= rc;
        if (!VariableTrailer(&slot)) return Step::Stop;
        // After a failed read or an unknown width the variable keeps its earlier value.
        if (read && rc == 0) {
            *slot = value;
        }
        return Step::Next;
    }
    case 10: {
        u32 v = 0;
        if (!Word(&v) || !VariableTrailer(&slot)) return Step::Stop;
        *slot = v;
        return Step::Next;
    }
    case 11: {
        u32 ignored = 0;
        // The word after the code is unused but has to be there; a script cut off at this point is
        // malformed, not finished.
        return Word(&ignored) ? Step::End : Step::Stop;
    }
    case 12: {
        u32 s = 0, a = 0, e = 0, k = 0;
        if (!Word(&s) || !Word(&a) || !Word(&e) || !Word(&k)) return Step::Stop;
        // Running out of polls is not an error: the script goes on and status is unchanged. Only
        // the deadline stops the load here. An unknown width matches nothing and uses up each
        // poll.
        for (u32 i = 0; i < std::min(k, MAX_POLLS); ++i) {
            u32 value = 0, rc = 0;
            if (ReadWidth(s, a, &value, &rc)) {
                status |= rc;
                if (rc == 0 && value == e) break;
            }
            if (Late()) {
                return Step::Stop;
            }
            AVL_IBSP_Delay(AVL62X1_OP_WAIT_MS);
        }
        return SkipTrailer() ? Step::Next : Step::Stop;
    }
    case 13: {
        u32 l = 0, o = 0;
        if (!Word(&l) || !Word(&o)) return Step::Stop;
        AvlPatchCursor_st data = AvlPatch_Cursor(chip->pPatchData, chip->uiPatchSize, chip->uiPatchSize);
        u16 unused = 0, blocks = 0;
        u32 base = 0;
        // The data area holds a small header (a 16-bit word not used, a 16-bit block count, a
        // 32-bit base address), followed by the blocks, each with a 16-bit offset and length ahead
        // of its bytes.
        if (!AvlPatch_SeekWord(&data, static_cast<u64>(dataWord) + o) || !AvlPatch_Read16(&data, &unused) ||
            !AvlPatch_Read16(&data, &blocks) || !AvlPatch_Read32(&data, &base)) {
            return Step::Stop;
        }
        for (u32 b = 0; b < blocks; ++b) {
            u16 offset = 0, length = 0;
            if (!AvlPatch_Read16(&data, &offset) || !AvlPatch_Read16(&data, &length) ||
                length > data.limit - data.pos) {
                return Step::Stop;
            }
            Write(base + offset, chip->pPatchData + data.pos, length);
            // The bytes were taken straight from the image, so the cursor has to be moved over
            // them by hand to reach the next block's header.
            data.pos += length;
        }
        return SkipTrailer() ? Step::Next : Step::Stop;
    }
    default:
        return Step::Next;
    }
}

// A record is its length r, a condition and a command. r counts words from the start of the
// record: one at word 20 with r = 9 is followed by the record at word 29. It is used only when the
// condition fails; otherwise the command's own trailer finds the end.
Step Load::Record()
{
    const u32 start = AvlPatch_WordPos(&script);
    u32 r = 0;
    bool holds = false;
    if (!Word(&r) || !Condition(&holds)) {
        return Step::Stop;
    }
    if (!holds) {
        // A zero skip would run the same record for ever.
        if (r == 0 || !AvlPatch_SeekWord(&script, static_cast<u64>(start) + r)) {
            return Step::Stop;
        }
        return Step::Next;
    }
    u32 code = 0;
    if (!Word(&code)) {
        return Step::Stop;
    }
    return Command(code);
}

}  // namespace

// Checks the header, then runs the script record by record. Word 3 is the parameter address, word
// 4 the start of the data area and word 5 the size x of a block to skip. The script length s
// follows that block. With x = 2 and s = 10 the script covers words 9-18, and word 4 must be 19.
u32 IBase_DownloadPatch_AVL62X1(u32 index, Avl62x1ChipObject *chip)
{
    if (chip == nullptr || chip->pPatchData == nullptr) {
        return BAD_PATCH;
    }
    AvlPatchCursor_st header = AvlPatch_Cursor(chip->pPatchData, chip->uiPatchSize, chip->uiPatchSize);
    u32 w[6] = {};
    if (!AvlPatch_SeekWord(&header, 1)) {
        return BAD_PATCH;
    }
    for (u32 i = 1; i <= 5; ++i) {
        if (!AvlPatch_Read32(&header, &w[i])) {
            return BAD_PATCH;
        }
    }
    const u32 t = w[4];
    const u32 x = w[5];
    u32 s = 0;
    if (!AvlPatch_SeekWord(&header, 6 + static_cast<u64>(x)) || !AvlPatch_Read32(&header, &s)) {
        return BAD_PATCH;
    }
    // Added up in 64 bits so that large x and s cannot wrap to a matching t. The size test also
    // ensures that t * 4 below fits.
    const u64 scriptEnd = HEADER_WORDS + static_cast<u64>(x) + s;
    if (scriptEnd != t || static_cast<u64>(t) * 4 > chip->uiPatchSize) {
        return BAD_PATCH;
    }
    // The deadline starts here, when startMs is initialised. The cursor ends at t * 4 bytes, so
    // script reads cannot run into the data area.
    Load load{index, chip, AvlPatch_Cursor(chip->pPatchData, chip->uiPatchSize, t * 4), t, w[3]};
    AvlPatch_SeekWord(&load.script, HEADER_WORDS + static_cast<u64>(x));
    // Reaching the data area ends the load just as command 11 does.
    while (AvlPatch_WordPos(&load.script) < t) {
        if (load.Late()) {
            // ORed with the bus status, so a stop after an I2C failure (2) gives 3.
            return BAD_PATCH | load.status;
        }
        const Step step = load.Record();
        if (step == Step::Stop) {
            return BAD_PATCH | load.status;
        }
        if (step == Step::End) {
            break;
        }
    }
    return load.status;
}

// The patch goes in first, then the settings, and only then the init operation. The clocks are
// read back after it, and uiClockA, an input until then, is replaced by the chip's value. A failed
// step does not end the sequence, so check the result before relying on the clocks.
u32 IBase_Initialize_AVL62X1(u32 index, Avl62x1ChipObject *chip)
{
    if (chip == nullptr) {
        return AVL62X1_EC_I2C_FAIL;
    }
    const u16 a = chip->usI2CAddr;
    u32 rc = IBase_DownloadPatch_AVL62X1(index, chip);
    rc |= II2C_Write32_AVL62X1(index, a, AVL62X1_REG_CLOCK_A, chip->uiClockA);
    rc |= II2C_Write8_AVL62X1(index, a, AVL62X1_REG_SETTING_205, static_cast<u8>(chip->uiSetting205));
    rc |= IBase_SendRxOP_AVL62X1(index, AVL62X1_RXOP_INIT, chip);
    rc |= II2C_Read32_AVL62X1(index, a, AVL62X1_REG_CLOCK_C, &chip->uiClockC);
    rc |= II2C_Read32_AVL62X1(index, a, AVL62X1_REG_CLOCK_B, &chip->uiClockB);
    rc |= II2C_Read32_AVL62X1(index, a, AVL62X1_REG_CLOCK_A, &chip->uiClockA);
    return rc;
}

u32 IBase_CheckChipReady_AVL62X1(u32 index, Avl62x1ChipObject *chip)
{
    if (chip == nullptr) {
        return AVL62X1_EC_I2C_FAIL;
    }
    u32 hold = 0;
    u32 ready = 0;
    const u32 rcHold = II2C_Read32_AVL62X1(index, chip->usI2CAddr, AVL62X1_REG_HOLD, &hold);
    const u32 rcReady = II2C_Read32_AVL62X1(index, chip->usI2CAddr, AVL62X1_REG_READY, &ready);
    // A failed read is reported with its bus code, to keep it apart from the 1 of a chip that
    // answers but is not ready.
    if (rcHold != 0 || rcReady != 0) {
        return rcHold | rcReady;
    }
    return hold != 1 && ready == AVL62X1_READY_WORD ? 0 : 1;
}
