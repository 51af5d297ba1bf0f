// Fuzz target: the NIT file checker with the import, and the NIT record images
// of message 273. Input: a selector byte, then a file or a 273 payload (count
// byte, then record images). Afterwards the NIT chain of every output TS must
// walk, every record in it holding one checked section.
#include "si/nit.h"
#include "si/nitfile.h"
#include "si/sip.h"
#include "tests/fuzz/fuzz_thread.h"
#include "tests/fuzz/iplink_fuzz_init.h"
#include "tsmodel/outstore.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <cstdint>
#include <cstdlib>
#include <utility>

namespace {

bool Init()
{
    FuzzQuietInit("nit-file-fuzz");
    const TSInfoInitNum_st defaults{};
    for (TSParam_st *p : {TSP_GetTSParamHandle(), TSP_GetTempTSParamHandle()}) {
        if (TSP_InitTSInfo(p, &defaults) != 0) return false;
        for (u16 i = 0; i < 2; ++i) {
            OutputTS_st &ts = p->pOutputTS[i];
            ts.u8Valid = 1;
            ts.u16Channel = static_cast<u16>(3 + i);
            ts.u16NITIndex = TSP_INDEX_NONE;
        }
    }
    return true;
}

void CheckChains(TSParam_st *store)
{
    for (u16 i = 0; i < 2; ++i) {
        IndexList_st list{};
        if (TSP_GetOutTSNITTableIndexList_CAM(i, store, &list) != 0) std::abort();
        for (u32 k = 0; k < list.u16IndexListNum; ++k) {
            const InputTable_st &t = std::as_const(*store).pOutputTable[list.aru16Index[k]];
            if (t.u8TableType != 2 || TSP_CheckNITSection(t.aru8Section, sizeof(t.aru8Section)) == 0) std::abort();
        }
    }
}

}  // namespace

static int OneInput(const uint8_t *data, size_t size)
{
    static const bool ready = Init();
    if (!ready || size < 2) return 0;
    const u32 len = static_cast<u32>(std::min<size_t>(size - 1, 0xFFFF));
    if (data[0] & 1) {
        TSP_ConstructOutputTSByAddNITTable_CAM(data + 2, data[1], static_cast<u16>(len - 1));
        CheckChains(TSP_GetTSParamHandle());
    } else {
        TSP_ImportNITFile(3, data + 1, len);
        TSP_GetImportNITSectionCnt(data + 1, len);
        CheckChains(TSP_GetTempTSParamHandle());
    }
    return 0;
}

// The import is a web command; message 273 reaches the same code from the
// web's route commands too (delivered here directly): a web server worker.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzOnStack(FUZZ_STACK_WEB_WORKER, OneInput, data, size);
}
