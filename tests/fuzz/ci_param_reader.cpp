// Feeds arbitrary file contents to the CI parameter reader: the settings it
// takes in always stay inside their ranges.
#include "core/platform.h"
#include "descramble/ci_param.h"
#include "scan/scanreq.h"
#include "tests/fuzz/fuzz_thread.h"
#include "tests/fuzz/iplink_fuzz_init.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

std::filesystem::path Init()
{
    // A root of its own in memory, the log quiet: the file is rewritten for every input.
    FuzzQuietInit("ci-param-reader-fuzz");
    std::filesystem::create_directories(Path_Resolve("/ombrix_data"));
    return Path_Resolve(CI_PARAM_FILE);
}

}  // namespace

static int OneInput(const uint8_t *data, size_t size)
{
    static const std::filesystem::path file = Init();
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(data),
                                                                  static_cast<std::streamsize>(size));
    QXCI_restoreCIparam();
    const u32 t = TSP_GetScanTime();
    const u32 si = TSP_GetSiTableScanTime();
    if (t < SCAN_TIME_MIN_MS || t > SCAN_TIME_MAX_MS || si < SI_TABLE_SCAN_TIME_MIN || si > SI_TABLE_SCAN_TIME_MAX ||
        g_u16MaxResetNumber[0] > 255 || g_u16MaxResetNumber[1] > 255)
        std::abort();
    return 0;
}

// Read at start-up and by the CAM monitor thread.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzOnStack(FUZZ_STACK_CARD_THREAD, OneInput, data, size);
}
