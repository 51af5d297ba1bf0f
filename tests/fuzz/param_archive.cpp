// Fuzz target: the parameter archive unpack, fed any bytes as the archive.
// Nothing may land outside the unpack folder.
#include "core/platform.h"
#include "gather/paramarchive.h"
#include "tests/fuzz/fuzz_thread.h"
#include "tests/fuzz/iplink_fuzz_init.h"

#include <cstdint>
#include <filesystem>
#include <fstream>

static int OneInput(const uint8_t *data, size_t size)
{
    static const bool ready = FuzzQuietInit("param-archive-fuzz");
    (void)ready;
    namespace fs = std::filesystem;
    const fs::path root = FuzzRootHolder();
    std::error_code ec;
    fs::remove_all(root / "var/volatile", ec);
    fs::create_directories(root / "var/volatile/unpack");
    {
        std::ofstream out(root / "var/volatile/fuzz.tar", std::ios::binary);
        out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    u32 found = 0;
    PARAM_UnpackArchive("/var/volatile/fuzz.tar", "/var/volatile/unpack/", &found);
    // Only the unpack folder and the archive may exist under the root's var.
    for (const auto &e : fs::directory_iterator(root / "var/volatile", ec)) {
        const std::string name = e.path().filename().string();
        if (name != "fuzz.tar" && name != "unpack") __builtin_trap();
    }
    return 0;
}

// Archives come over the IP link and are unpacked by its server and worker.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzOnStack(FUZZ_STACK_CARD_THREAD, OneInput, data, size);
}
