// Fuzz target: the decode of a module's card information structure. The
// input is the attribute memory; the record never holds more than its ten
// entries and its name is always terminated.
#include "descramble/ci_phys.h"
#include "tests/fuzz/fuzz_thread.h"
#include "tests/fuzz/iplink_fuzz_init.h"

#include <cstdint>
#include <vector>

static int OneInput(const uint8_t *data, size_t size)
{
    static const bool ready = FuzzQuietInit("ci-cis-fuzz");
    (void)ready;
    // An exact-size copy, so a read past the given size is caught.
    const std::vector<u8> cis(data, data + size);
    CISInfo_st rec{};
    PCMCIA_ParseAttribMem(cis.data(), static_cast<u32>(cis.size()), &rec);
    if (rec.u8EntryCount > CI_MAX_CONFIG_ENTRIES) __builtin_trap();
    if (rec.szMaker[CI_MAKER_NAME_LEN - 1] != '\0') __builtin_trap();
    return 0;
}

// The CAM monitor thread reads a module's attribute memory.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzOnStack(FUZZ_STACK_CARD_THREAD, OneInput, data, size);
}
