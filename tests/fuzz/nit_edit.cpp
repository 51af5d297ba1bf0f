// Fuzz target: the NIT merge, split and edit steps on arbitrary images.
// Input: a byte count selector, then an image stored as the NIT of an output
// TS (TSP_AddNIT), then edit commands of four bytes each. After every step
// the stored sections must each be whole, within 1,024 bytes, with a good
// CRC, and parse.
#include "section/sitable.h"
#include "si/nit.h"
#include "si/sip.h"
#include "tests/fuzz/fuzz_thread.h"
#include "tests/fuzz/iplink_fuzz_init.h"
#include "tsmodel/outstore.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace {

constexpr u16 kChannel = 0;

bool Init()
{
    FuzzQuietInit("nit-edit-fuzz");
    const TSInfoInitNum_st defaults{};
    for (TSParam_st *p : {TSP_GetTSParamHandle(), TSP_GetTempTSParamHandle()}) {
        if (TSP_InitTSInfo(p, &defaults) != 0) return false;
        OutputTS_st &ts = p->pOutputTS[0];
        ts.u8Valid = 1;
        ts.u16Channel = kChannel;
        ts.u16NITIndex = TSP_INDEX_NONE;
    }
    return true;
}

void CheckStored()
{
    TSParam_st *edit = TSP_GetTempTSParamHandle();
    IndexList_st list{};
    if (TSP_GetOutTSNITTableIndexList_CAM(0, edit, &list) != 0) std::abort();
    for (u32 k = 0; k < list.u16IndexListNum; ++k) {
        const InputTable_st &t = std::as_const(*edit).pOutputTable[list.aru16Index[k]];
        if (TSP_CheckNITSection(t.aru8Section, sizeof(t.aru8Section)) == 0) std::abort();
    }
    auto info = std::make_unique<NITInfo_st>();
    TSP_GetNITTableInfo(kChannel, info.get());
}

NITDescriptor_st Desc(const uint8_t *c)
{
    NITDescriptor_st d{};
    d.u8Tag = c[1];
    d.u8Length = c[2];
    std::memset(d.aru8Data, c[3], d.u8Length);
    return d;
}

}  // namespace

static int OneInput(const uint8_t *data, size_t size)
{
    static const bool ready = Init();
    if (!ready || size < 2) return 0;
    const size_t imgLen = std::min<size_t>(size - 2, (size_t{data[0]} << 8 | data[1]) % 8192);
    const uint8_t *img = data + 2;
    TSP_DelActualNIT(0);
    // The image as one merged section through the splitter, or as stored sections.
    if (TSP_AddNIT(kChannel, static_cast<u32>(imgLen), img) != 0)
        TSP_LinkNITSections(TSP_GetTempTSParamHandle(), 0, img, static_cast<u32>(imgLen));
    CheckStored();
    for (size_t pos = 2 + imgLen; pos + 4 <= size; pos += 4) {
        const uint8_t *c = data + pos;
        const NITDescriptor_st d = Desc(c);
        switch (c[0] % 8) {
        case 0: TSP_EditNITVersionNum(kChannel, c[1] & 0x3F, static_cast<u16>(c[2] << 8 | c[3])); break;
        case 1: TSP_AddNetworkDescriptor(kChannel, d); break;
        case 2: TSP_DeleteNetworkDesc(kChannel, c[1] % 8); break;
        case 3: TSP_AddNIT_TS(kChannel, static_cast<u16>(c[1] << 8 | c[2]), c[3]); break;
        case 4: TSP_DelOneTSOfNIT(kChannel, c[1] % 100); break;
        case 5: TSP_AddDescriptor2NIT_Ts(kChannel, c[1] % 100, &d); break;
        case 6: TSP_EditOneTSDescOfNIT(kChannel, c[1] % 100, c[3] % 8, &d); break;
        default: TSP_DeleteOneTSDescOfNIT(kChannel, c[1] % 100, c[2] % 8); break;
        }
        CheckStored();
    }
    return 0;
}

// NIT edits are web commands, run on a web server worker.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzOnStack(FUZZ_STACK_WEB_WORKER, OneInput, data, size);
}
