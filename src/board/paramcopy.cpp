// The JSON parameter copy's entries, as installed at start-up.
#include "board/paramcopy.h"

#include "core/log.h"

#include <atomic>

namespace {

// Stands in until a copy is installed; answering 0 lets a settings change count as done although
// nothing was written.
u32 NoCopySave()
{
    LOG_AT("DEBUG", "PARAM", "no JSON parameter copy installed: the copy is not rewritten\n");
    return 0;
}

u32 NoCopyRecovery()
{
    LOG_AT("DEBUG", "PARAM", "no JSON parameter copy installed: nothing to recover from\n");
    return 1;
}

constexpr ParamCopyOps_st DEFAULT_OPS{NoCopySave, NoCopyRecovery, nullptr};

// Never null: ParamCopy_SetOps puts DEFAULT_OPS in place of nullptr, so the entries below call
// through it without a check.
std::atomic<const ParamCopyOps_st *> g_ops{&DEFAULT_OPS};

}  // namespace

// Keeps the pointer, not a copy, so the caller's struct must outlive its use here.
void ParamCopy_SetOps(const ParamCopyOps_st *ops) { g_ops.store(ops != nullptr ? ops : &DEFAULT_OPS); }

u32 ParamCopy_Save() { return g_ops.load()->Save(); }

u32 ParamCopy_Recovery() { return g_ops.load()->Recovery(); }

u32 ParamCopy_BissListed()
{
    // Loaded once, so the test and the call use the same table even when ParamCopy_SetOps runs in
    // between.
    const ParamCopyOps_st *ops = g_ops.load();
    return ops->BissListed != nullptr ? ops->BissListed() : 0;
}
