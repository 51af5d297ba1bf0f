// Feeds data types and payloads to the stream configuration message receiver,
// and the clear (266, 276, 277) and channel deletion (2068) payloads to the
// input side; afterwards every list of the output model must still walk.
// When the input holds a mux request (command 271, which a sender sends
// after its messages), the mux and bypass tables must build from the model
// too. The model lives on from input to input.
#include "core/platform.h"
#include "routing/cleardest.h"
#include "routing/muxlut.h"
#include "routing/outbuild.h"
#include "routing/outreset.h"
#include "tests/fuzz/fuzz_thread.h"
#include "tests/fuzz/iplink_fuzz_init.h"
#include "tsmodel/lists_out.h"
#include "tsmodel/outstore.h"
#include "tsmodel/store.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <iterator>
#include <utility>

namespace {
constexpr u16 kMux = 271;
constexpr u16 kTypes[] = {259, 260, 261, 262, 263, 264, 267, 268, 269, 270, 273,
                          274, 275, 288, 289, 266, 276, 277, 2068, kMux};

bool Init()
{
    FuzzQuietInit("fuzz-stream-message");
    // A table load is some 14,000 register writes: to plain memory, not
    // through the refusal of an unmapped window, which logs each one.
    FuzzMemoryRegisters();
    return TSP_FactoryOutputTSInfo() == 0;
}
}  // namespace

static int OneInput(const uint8_t *data, size_t size)
{
    static const bool ready = Init();
    if (!ready || size < 2) return 0;
    // Several messages per input, so that later ones meet what earlier ones built.
    size_t pos = 0;
    bool mux = false;
    while (pos + 3 <= size) {
        const u16 type = kTypes[data[pos] % std::size(kTypes)];
        const size_t len = std::min<size_t>(size - pos - 3, static_cast<size_t>(data[pos + 1]) * 16 + data[pos + 2]);
        pos += 3;
        const u8 sender = static_cast<u8>(data[pos - 1] % 20);  // slots above 16 included
        if (type == kMux) {
            mux = true;  // the tables take a whole model: built once, after the messages
        } else if (type == 266 || type == 276 || type == 277) {
            TSP_ProcessClearDestSlot(sender, static_cast<u8>(type == 266 ? 0 : type - 275), data + pos,
                                     static_cast<u32>(len));
        } else if (type == 2068) {
            u32 channel = 0;
            std::memcpy(&channel, data + pos, std::min<size_t>(len, sizeof(channel)));
            TSP_ProcessDelDestChannel(sender, channel);
        } else {
            TSP_ConstructOutputTS_CAM(data + pos, type, static_cast<u16>(len));
        }
        pos += len;
    }
    TSParam_st *p = TSP_GetTSParam_CAM();
    IndexList_st l{}, e{};
    // By the receiver's walks and by the model's own, which the conflict,
    // table and SI passes use.
    for (u16 t = 0; t < p->u32OutputTSNumber.load(); ++t) {
        if (std::as_const(p->pOutputTS)[t].u8Valid != 1) continue;
        if (TSP_GetOutTSProgIndexList_CAM(t, p, &l) != 0 || TSP_GetOutTSEMMPIDIndexList_CAM(t, p, &e) != 0 ||
            TSP_GetOutTSOtherPIDIndexList_CAM(t, p, &e) != 0 || TSP_GetOutTSEMMPIDIndexList(t, p, &e) != 0 ||
            TSP_GetOutTSOtherPIDIndexList(t, p, &e) != 0 || TSP_GetOutTSProgIndexList(t, p, &l) != 0)
            std::abort();
        for (u32 k = 0; k < l.u16IndexListNum; ++k) {
            const u16 prog = l.aru16Index[k];
            IndexList_st es{};
            if (TSP_GetOutProgESPIDIndexList_CAM(prog, p, &e) != 0 ||
                TSP_GetOutProgPSECMPIDIndexList_CAM(prog, p, &e) != 0 ||
                TSP_GetOutProgPSECMPIDIndexList(prog, p, &e) != 0 || TSP_GetOutProgESPIDIndexList(prog, p, &es) != 0)
                std::abort();
            for (u32 j = 0; j < es.u16IndexListNum; ++j)
                if (TSP_GetOutESECMPIDIndexList_CAM(es.aru16Index[j], p, &e) != 0 ||
                    TSP_GetOutPIDESECMPIDIndexList(es.aru16Index[j], p, &e) != 0)
                    std::abort();
        }
    }
    if (!mux) return 0;
    const u32 lut = TSP_WriteOutputLUTInfo_CAM();
    if (lut != 0 && lut != TSP_LUT_ERR_FULL) std::abort();
    const u32 bypass = TSP_WriteByPassOutputLUTInfo_CAM();
    if (bypass != 0 && bypass != TSP_LUT_ERR_FULL) std::abort();
    // Every written entry carries its run's count word.
    const u32 *dest = TSP_GetOutputLUTWords(1, 0);
    const u32 *count = TSP_GetOutputLUTWords(1, 2);
    for (u32 i = 0; dest != nullptr && count != nullptr && i < TSP_MUX_LUT_ENTRIES; ++i)
        if (dest[i] != 0 && (count[i] & 0x100) == 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzOnStack(FUZZ_STACK_WEB_WORKER, OneInput, data, size);
}
