// Fuzz target: the reader of "oid.json" (the JSON parameter copy), fed any
// bytes as the file.
#include "board/param.h"
#include "core/platform.h"
#include "gather/jsoncopy.h"
#include "tests/fuzz/fuzz_thread.h"
#include "tests/fuzz/iplink_fuzz_init.h"

#include <cstdint>
#include <filesystem>
#include <fstream>

static int OneInput(const uint8_t *data, size_t size)
{
    static const bool ready = FuzzSimCardInit("oid-json-fuzz");
    (void)ready;
    const std::string path = Path_Resolve(DATA_JSON_FILE);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    DATA_Recovery();
    return 0;
}

// Read at start-up and by the IP link's parameter import.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzOnStack(FUZZ_STACK_CARD_THREAD, OneInput, data, size);
}
