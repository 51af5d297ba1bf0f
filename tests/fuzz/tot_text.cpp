// Fuzz target of the TOT readers: the web's date-time and offset texts, and
// the TOT chain of an output TS read back from table records whose links,
// flags and section bytes come from the input; a section the edit stores
// must read back byte for byte.
#include "si/sitime.h"
#include "tests/fuzz/fuzz_thread.h"
#include "tests/fuzz/iplink_fuzz_init.h"
#include "tsmodel/store.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr u32 kRecords = 8;

void Texts(const uint8_t *data, size_t size)
{
    const char *text = reinterpret_cast<const char *>(data);
    u8 out[5] = {};
    // Inside the 16-bit MJD (1900-03-01 .. 2038) the text forms are inverses.
    const bool inRange = size >= 4 && std::strncmp(text, "1901", 4) >= 0 && std::strncmp(text, "2037", 4) <= 0;
    if (TSP_TOTTimeW2Hex(text, static_cast<u32>(size), out) == 0 && inRange) {
        char back[32] = {};
        TSP_TOTTimeHex2W(back, out);
        u8 again[5] = {};
        // What the reader takes, printed and read again, gives the same bytes.
        if (TSP_TOTTimeW2Hex(back, static_cast<u32>(std::strlen(back)), again) != 0 ||
            std::memcmp(out, again, 5) != 0)
            std::abort();
    }
    u16 offset = 0;
    if (TSP_TimeOffsetW2Hex(text, static_cast<u32>(size), &offset) == 0) {
        char back[32] = {};
        TSP_TimeOffsetHex2W(offset, back);
        if (back[0] != text[0] || back[1] != text[1] || back[3] != text[3] || back[4] != text[4]) std::abort();
    }
}

void Chain(TSParam_st *store, const uint8_t *data, size_t size)
{
    if (size < 1) return;
    OutputTS_st &ts = store->pOutputTS[0];
    ts = OutputTS_st{};
    ts.u8Valid = 1;
    ts.u16TOTIndex = data[0] == 0xFF ? TSP_INDEX_NONE : static_cast<u16>(data[0] % (kRecords + 2));
    size_t at = 1;
    for (u32 r = 0; r < kRecords; ++r) {
        InputTable_st &t = store->pOutputTable[r];
        t = InputTable_st{};
        if (at + 4 > size) continue;
        t.u8Valid = data[at] & 1;
        t.u16Index = static_cast<u16>(r);
        t.u16NextIndex = data[at + 1] == 0xFF ? TSP_INDEX_NONE : static_cast<u16>(data[at + 1] % (kRecords + 2));
        t.u8TableType = data[at + 2] & 7;
        const size_t n = std::min<size_t>(data[at + 3], size - at - 4);
        std::memcpy(t.aru8Section, data + at + 4, n);
        at += 4 + n;
    }
    auto buf = std::make_unique<TOTBuf_st>();
    if (TSP_GetOutputTOTTable(0, store, buf.get()) == 0) {
        if (buf->u16TOTLength != buf->u32TOTOffset || buf->u16TOTLength > TSP_TOT_BUF_MAX) std::abort();
        (void)TSP_GetOneTSTOTSectionCnt(buf.get());
        (void)TSP_IsTOTTableChangedByUser(0, store);
    }
}

void Store(const uint8_t *data, size_t size)
{
    TSParam_st *temp = TSP_GetTempTSParamHandle();
    auto buf = std::make_unique<TOTBuf_st>();
    const size_t n = std::min<size_t>(size, TSP_TOT_BUF_MAX);
    std::memcpy(buf->aru8TOTBuf, data, n);
    buf->u16TOTLength = static_cast<u16>(n);
    buf->u32TOTOffset = static_cast<u32>(n);
    if (TSP_TOTBuf2TSOutputTable(0, buf.get()) != 0) return;
    auto back = std::make_unique<TOTBuf_st>();
    if (TSP_GetOutputTOTTable(0, temp, back.get()) != 0) std::abort();
    if (back->u16TOTLength > n || std::memcmp(back->aru8TOTBuf, data, back->u16TOTLength) != 0) std::abort();
}

}  // namespace

static int OneInput(const uint8_t *data, size_t size)
{
    static TSParam_st *store = [] {
        FuzzSimCardInit("tot-fuzz");
        const TSInfoInitNum_st defaults{};
        auto *s = new TSParam_st;
        if (TSP_InitTSInfo(s, &defaults) != 0 || TSP_InitTSInfo(TSP_GetTempTSParamHandle(), &defaults) != 0)
            std::abort();
        OutputTS_st &ts = TSP_GetTempTSParamHandle()->pOutputTS[0];
        ts.u8Valid = 1;
        ts.u16TOTIndex = TSP_INDEX_NONE;
        return s;
    }();
    if (size < 1) return 0;
    switch (data[0] % 3) {
    case 0: Texts(data + 1, size - 1); break;
    case 1: Chain(store, data + 1, size - 1); break;
    default: Store(data + 1, size - 1); break;
    }
    return 0;
}

// The texts and the TOT edit come from web commands, on a web server worker
// (the SI insertion thread that also reads the chain has more).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzOnStack(FUZZ_STACK_WEB_WORKER, OneInput, data, size);
}
