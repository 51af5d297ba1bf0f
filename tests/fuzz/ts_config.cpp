// Fuzz target: the readers of "ts.config". The input, with a CRC appended
// so that the head and the records are what gets tested, goes through the
// image check; an image the check takes is then restored from the file as
// at start-up (which must take it too).
#include "board/param.h"
#include "core/platform.h"
#include "core/tools.h"
#include "tests/fuzz/fuzz_thread.h"
#include "tests/fuzz/iplink_fuzz_init.h"
#include "tsmodel/store.h"
#include "tsmodel/tsconfig.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

static int OneInput(const uint8_t *data, size_t size)
{
    static const bool ready = [] {
        FuzzSimCardInit("ts-config-fuzz");
        const TSInfoInitNum_st defaults{};
        return TSP_InitTSInfo(TSP_GetTSParamHandle(), &defaults) == 0;
    }();
    (void)ready;
    if (size > (8u << 20)) return 0;
    std::vector<u8> image(data, data + size);
    const u32 crc = Common_CRCCalculate(image.data(), static_cast<u32>(image.size()), 0);
    for (int i = 3; i >= 0; --i) image.push_back(static_cast<u8>(crc >> (8 * i)));
    if (TSP_CheckTSConfigImage(image.data(), static_cast<u32>(image.size())) != 0) return 0;
    const std::string path = Path_Resolve(PARAM_TS_CONFIG_FILE);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    TSP_RestoreTSConfiguration();
    return 0;
}

// Read at start-up, and checked by the IP link's parameter import.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzOnStack(FUZZ_STACK_CARD_THREAD, OneInput, data, size);
}
