// Fuzz target of the CA descriptor loop walkers and the CA PMT debug text:
// a loop from the input is rewritten against ECM records, stripped of its CA
// descriptors and extended; lengths stay within the loop and no CA
// descriptor survives the strip.
#include "descramble/capmt.h"
#include "tests/fuzz/fuzz_thread.h"
#include "tests/fuzz/iplink_fuzz_init.h"
#include "tsmodel/ca_loop.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

TSParam_st *Store()
{
    static TSParam_st *s = [] {
        auto *p = new TSParam_st();
        TSInfoInitNum_st n{};
        n.u32OutputPIDNumber = 8;
        TSP_InitTSInfo(p, &n);
        return p;
    }();
    return s;
}

}  // namespace

static int OneInput(const uint8_t *data, size_t size)
{
    static const bool ready = FuzzQuietInit("fuzz-ca-descriptors");
    (void)ready;
    if (size < 4) return 0;
    TSParam_st *p = Store();
    // First bytes: two ECM records (CA system, source PID) aimed at 0x0FFF.
    for (u16 i = 0; i < 2; ++i) {
        OutputPID_st &e = p->pOutputPID[i];
        e.u16CASID = static_cast<u16>(data[0] << 8 | data[1 + i]);
        e.u16SrcPID = static_cast<u16>((data[2 + i] << 8 | data[3]) & 0x1FFF);
        e.u16PID = 0x0FFF;
    }
    IndexList_st ecms{};
    ecms.aru16Index[0] = 0;
    ecms.aru16Index[1] = 1;
    ecms.aru16Index[2] = 0xFFFF;  // beyond the array: skipped
    ecms.u16IndexListNum = 3;
    const u8 *body = data + 4;
    const size_t n = std::min<size_t>(size - 4, TSP_DESC_FIELD_LEN);
    u8 loop[TSP_DESC_FIELD_LEN + TSP_CA_DESC_LEN] = {};
    std::memcpy(loop, body, n);
    u16 len = static_cast<u16>(n);
    TSP_ModifyCaDescriptors(loop, len, p, &ecms);
    if (TSP_DelAllCaDescriptors(loop, &len) != 0 || len > n) std::abort();
    // What is left walks whole to its end without a CA descriptor, or stops
    // where the input's own broken descriptor was.
    for (u32 off = 0; off + 2 <= len && off + 2u + loop[off + 1] <= len; off += 2u + loop[off + 1])
        if (loop[off] == TSP_CA_DESC_TAG) std::abort();
    const u16 before = len;
    const u32 rc = TSP_AddCaDescriptor2ProgInfo(0x1234, 0x0123, loop, &len);
    if ((rc == 0) != (before + TSP_CA_DESC_LEN <= TSP_DESC_FIELD_LEN)) std::abort();
    if (len > TSP_DESC_FIELD_LEN) std::abort();

    const std::string text(reinterpret_cast<const char *>(data), size);
    u8 out[CAPMT_TEXT_MAX / 2];
    if (QXCI_ParseHexString(text.c_str(), out, sizeof(out)) > sizeof(out)) std::abort();
    return 0;
}

// Route and descramble commands rewrite CA descriptors on a web server
// worker, and the CA PMT debug text is a web command.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzOnStack(FUZZ_STACK_WEB_WORKER, OneInput, data, size);
}
