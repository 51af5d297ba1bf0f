// Fuzz target: the DVB text reader and the UTF-8 writer. Input: a mode byte
// (bit 0: write the text as UTF-8 first), then the text. Each runs on a heap
// copy of exactly the input; the results keep their limits, and a written
// text reads back without fault.
#include "section/language.h"
#include "tests/fuzz/fuzz_thread.h"
#include "tests/fuzz/iplink_fuzz_init.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void Check(bool ok)
{
    if (!ok) __builtin_trap();
}

u32 ReadChecked(const u8 *text, u32 count)
{
    char out[LANG_TEXT_MAX + 1];
    const u32 n = Language_DVBTextToUTF8(text, count, out, sizeof out);
    Check(n <= LANG_TEXT_MAX && out[n] == 0);
    for (u32 i = 0; i < n; ++i) {
        const u8 b = static_cast<u8>(out[i]);
        Check(b >= 0x20 && b != 0x7F);
    }
    return n;
}

}  // namespace

static int OneInput(const uint8_t *data, size_t size)
{
    static const bool ready = FuzzQuietInit("text-fuzz");
    (void)ready;
    if (size < 1 || size > 2048) return 0;
    const std::vector<u8> text(data + 1, data + size);
    const u32 count = static_cast<u32>(text.size());
    if ((data[0] & 1) == 0) {
        (void)ReadChecked(text.data(), count);
        // The UCS-2 step on its own, on a 0-ended copy.
        std::vector<u8> ended(text);
        ended.push_back(0);
        std::vector<u16> units(ended.size());
        (void)UTF82Unicode(ended.data(), units.data());
        std::vector<u8> back(3 * units.size() + 1);
        Check(utf16_to_utf8(units.data(), back.data()) <= back.size());
        return 0;
    }
    u8 out[LANG_TEXT_MAX + 1];
    const u32 n = Language_UTF8ToDVBText(text.data(), count, out, sizeof out);
    Check(n <= LANG_TEXT_MAX);
    if (n < sizeof out) Check(out[n] == 0);
    if (n > 0 && out[0] == 0x15) Check(n - 1 <= 254 && std::memcmp(out + 1, text.data(), n - 1) == 0);
    const std::vector<u8> written(out, out + n);
    (void)ReadChecked(written.data(), n);
    return 0;
}

// Names are read and written for the web's views and edits on a web server
// worker, the smallest stack the text conversions run on.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzOnStack(FUZZ_STACK_WEB_WORKER, OneInput, data, size);
}
