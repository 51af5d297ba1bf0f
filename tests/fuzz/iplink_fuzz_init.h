#pragma once
// Quiet set-up of the fuzz targets: a root folder of their own and the log
// block initialised with every level off, so that parsing is all that runs.
#include "app/tsmodel_ops.h"
#include "core/log.h"
#include "core/platform.h"
#include "devices/fpga_reg.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"
#include "sim/sysfs.h"
#include "tests/common/platform_select.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// The fuzz target's root folder, removed at exit.
inline std::filesystem::path &FuzzRootHolder()
{
    static std::filesystem::path root;
    return root;
}

// Root "<shared memory or temp>/<name>-<pid>" and the log block quiet; for
// the first call of a target.
inline bool FuzzQuietInit(const std::string &name)
{
    // In memory where the machine has it: some targets write files per input.
    std::error_code ec;
    const std::filesystem::path shm = "/dev/shm";
    const std::filesystem::path base =
        std::filesystem::is_directory(shm, ec) && access(shm.c_str(), W_OK) == 0 ? shm
                                                                                   : std::filesystem::temp_directory_path();
    const std::filesystem::path &root = FuzzRootHolder() = base / (name + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(root);
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(FuzzRootHolder(), ec);
    });
    Platform_SetRoot(root.string());
    testcommon::SelectPlatform("");
    Log_LogCrtlInit();
    log_Init("/ombrix_data/log/receiver.log");
    log_InitCtrlTable();
    LogCtrlParams_st *c = Log_GetLogCtrlParams();
    for (int i = 0; i < 4; ++i) {
        c->rows[LOG_LEVEL_ROW + i].u8Enable = 0;
        c->rows[LOG_OUTPUT_ROW + i].u8Enable = 0;
    }
    // The model calls the services above it as on the card.
    Startup_InstallTSModelOps();
    return true;
}

inline bool IPLinkFuzzInit() { return FuzzQuietInit("iplink-fuzz"); }

// FuzzQuietInit and the simulated card on that root, so that whatever the
// code under test would run or write is only recorded.
inline bool FuzzSimCardInit(const std::string &name)
{
    FuzzQuietInit(name);
    const std::string profile = (FuzzRootHolder() / "profile.json").string();
    {
        std::ofstream out(profile);
        out << "{\"card\": {\"slot\": 2, \"board_value\": 1}}";
    }
    testcommon::SelectPlatform(profile);
    SimProfile_Load(profile);
    SimSysfs_Create(SimProfile_Get());
    SimFpga_Reset();
    FPGA_REG_Map();
    return true;
}

// The register window on plain memory: each register keeps what was last
// written. Unmapped, every access logs its refusal (a mux table load is some
// 14,000 writes), and the simulated card's table models cost more still: for
// targets that load tables but check nothing in the registers.
// clang's attributes; other compilers build these as plain functions.
#if defined(__clang__)
#define FUZZREGS_UNWATCHED __attribute__((disable_sanitizer_instrumentation))
#define FUZZREGS_UNWATCHED_UNCOVERED __attribute__((disable_sanitizer_instrumentation, no_sanitize("coverage")))
#else
#define FUZZREGS_UNWATCHED
#define FUZZREGS_UNWATCHED_UNCOVERED
#endif
namespace fuzzregs {
inline u32 g_words[FPGA_REG_COUNT];
FUZZREGS_UNWATCHED inline u32 Read(RegParams_st *, u32 index, u32 *value)
{
    if (index >= FPGA_REG_COUNT || value == nullptr) return 3;
    *value = g_words[index];
    return 0;
}
FUZZREGS_UNWATCHED inline u32 Write(RegParams_st *, u32 index, u32 value)
{
    if (index >= FPGA_REG_COUNT) return 3;
    g_words[index] = value;
    return 0;
}
FUZZREGS_UNWATCHED_UNCOVERED inline u32 WriteSequence(RegParams_st *, const RegWrite_st *writes,
                                                                           u32 count)
{
    for (u32 i = 0; i < count; ++i) {
        if (writes[i].index >= FPGA_REG_COUNT) return 3;
        g_words[writes[i].index] = writes[i].value;
    }
    return 0;
}
}  // namespace fuzzregs

inline void FuzzMemoryRegisters()
{
    RegParams_st *reg = REG_GetRegParams();
    reg->REG_Read = fuzzregs::Read;
    reg->REG_Write = fuzzregs::Write;
    reg->REG_WriteSequence = fuzzregs::WriteSequence;
    reg->mapped = 1;
}
