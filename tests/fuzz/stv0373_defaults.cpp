// Fuzz target: the STV0373 default register table loader. A text it accepts
// gives at most 207 rows, and the rows written back as a table parse to the
// same rows.
#include "drivers/stv0373/stv0373.h"
#include "tests/fuzz/fuzz_thread.h"
#include "tests/fuzz/iplink_fuzz_init.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

static int OneInput(const uint8_t *data, size_t size)
{
    static const bool ready = FuzzQuietInit("stv0373-defaults-fuzz");
    (void)ready;
    D0373RegEntry rows[stv0373::REGISTER_COUNT];
    u32 count = 0;
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    if (D0373_ParseDefaults(text, rows, stv0373::REGISTER_COUNT, &count) != 0) {
        if (count != 0) std::abort();
        return 0;
    }
    if (count > stv0373::REGISTER_COUNT) std::abort();
    std::string again = "{\"registers\": [";
    char row[24];
    for (u32 i = 0; i < count; ++i) {
        if (rows[i].u16Address > 0xFF) std::abort();
        std::snprintf(row, sizeof row, "%s[\"0x%02X\", %u]", i ? "," : "", rows[i].u16Address, rows[i].u8Value);
        again += row;
    }
    again += "]}";
    D0373RegEntry back[stv0373::REGISTER_COUNT];
    u32 backCount = 0;
    if (D0373_ParseDefaults(again, back, stv0373::REGISTER_COUNT, &backCount) != 0 || backCount != count) std::abort();
    for (u32 i = 0; i < count; ++i) {
        if (back[i].u16Address != rows[i].u16Address || back[i].u8Value != rows[i].u8Value) std::abort();
    }
    return 0;
}

// The table is read once, at the first bring-up of the chip: the start-up
// sequence or the tuner thread.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzOnStack(FUZZ_STACK_CARD_THREAD, OneInput, data, size);
}
