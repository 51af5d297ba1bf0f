// Fuzz target: the member check and unpack of an upgrade package's archive.
// A refused archive writes nothing; nothing lands outside the unpack folder.
#include "peer/upgrade.h"
#include "tests/fuzz/fuzz_thread.h"
#include "tests/fuzz/iplink_fuzz_init.h"

#include <cstdint>
#include <filesystem>

static int OneInput(const uint8_t *data, size_t size)
{
    static const bool ready = FuzzQuietInit("upgrade-unpack-fuzz");
    (void)ready;
    namespace fs = std::filesystem;
    const fs::path root = FuzzRootHolder();
    std::error_code ec;
    fs::remove_all(root / "var", ec);
    fs::create_directories(root / "var/upgrade");
    const u32 rc = upgrade_UnpackPackageMembers(data, static_cast<u32>(size), "/var/upgrade");
    for (const auto &e : fs::directory_iterator(root / "var", ec)) {
        if (e.path().filename() != "upgrade") __builtin_trap();
    }
    if (rc == 9) {
        // Refused before a member was written.
        if (!fs::is_empty(root / "var/upgrade", ec)) __builtin_trap();
    }
    return 0;
}

// A package uploaded through the web is checked and unpacked on a web
// server worker.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzOnStack(FUZZ_STACK_WEB_WORKER, OneInput, data, size);
}
