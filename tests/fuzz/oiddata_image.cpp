// Fuzz target: a snapshot file image through the whole check and the rebuild
// into a scratch store. A refused image leaves the store exactly as it was;
// a built one has every array allocated within the index range.
#include "snapshot/oiddata.h"
#include "tests/fuzz/fuzz_thread.h"
#include "tests/fuzz/iplink_fuzz_init.h"
#include "tsmodel/store.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr u8 kMark = 0x5C;

// One slot per array, each marked, so a change by a refused image shows.
void Reset(TSParam_st &s)
{
    const TSInfoInitNum_st one{1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    if (TSP_InitTSInfo(&s, &one) != 0) std::abort();
    s.pInputTS[0].u16TSID = kMark;
    s.pOutputPID[0].u16PID = kMark;
    s.pInputDescriptor[0].aru8Descriptor[1023] = kMark;
}

bool Untouched(const TSParam_st &s)
{
    for (u32 c : {s.u32InputTSNumber.load(), s.u32InputProgramNumber.load(), s.u32InputPIDNumber.load(),
                  s.u32InputTableNumber.load(), s.u32InputDescriptorNumber.load(), s.u32OutputTSNumber.load(),
                  s.u32OutputProgramNumber.load(), s.u32OutputPIDNumber.load(), s.u32OutputTableNumber.load(),
                  s.u32OutputDescriptorNumber.load()})
        if (c != 1) return false;
    return s.pInputTS[0].u16TSID == kMark && s.pOutputPID[0].u16PID == kMark &&
           s.pInputDescriptor[0].aru8Descriptor[1023] == kMark;
}

bool Sound(const TSParam_st &s)
{
    auto ok = [](const auto &array, const std::atomic<u32> &count) {
        const u32 n = count.load();
        return n >= 1 && n <= TSP_ARRAY_SLOTS_MAX && array.Capacity() == n;
    };
    return ok(s.pInputTS, s.u32InputTSNumber) && ok(s.pInputProgram, s.u32InputProgramNumber) &&
           ok(s.pInputPID, s.u32InputPIDNumber) && ok(s.pInputTable, s.u32InputTableNumber) &&
           ok(s.pInputDescriptor, s.u32InputDescriptorNumber) && ok(s.pOutputTS, s.u32OutputTSNumber) &&
           ok(s.pOutputProgram, s.u32OutputProgramNumber) && ok(s.pOutputPID, s.u32OutputPIDNumber) &&
           ok(s.pOutputTable, s.u32OutputTableNumber) && ok(s.pOutputDescriptor, s.u32OutputDescriptorNumber);
}

} // namespace

static int OneInput(const uint8_t *data, size_t size)
{
    static const bool ready = FuzzQuietInit("oiddata-fuzz");
    (void)ready;
    if (size > (1u << 20)) return 0;
    static TSParam_st &scratch = *new TSParam_st();
    Reset(scratch);
    // A copy of exactly the input's size, so a read past it is caught.
    std::unique_ptr<u8[]> image(new u8[size == 0 ? 1 : size]);
    if (size > 0) std::memcpy(image.get(), data, size);
    const u32 rc = OID_BuildStoreFromImage(image.get(), static_cast<u32>(size), &scratch);
    if (rc == 0) {
        if (!Sound(scratch)) std::abort();
    } else if (rc != 1 || !Untouched(scratch)) {
        std::abort();
    }
    return 0;
}

// The snapshot is rebuilt at start-up.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzOnStack(FUZZ_STACK_CARD_THREAD, OneInput, data, size);
}
