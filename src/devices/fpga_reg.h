#pragma once
// FPGA register window: register N is the 32-bit word at byte N x 16 of a
// 1 MiB window. Every register access of the system passes through
// FPGA_REG_Read / FPGA_REG_Write and holds the record's lock for exactly one
// access. On the card the window is /dev/mem at the FPGA's physical base;
// another platform installs operations of its own (no device is opened).
#include "core/types.h"

#include <pthread.h>

constexpr u32 FPGA_REG_PHYS_BASE = 0x83C00000;
constexpr u32 FPGA_REG_WINDOW_LEN = 0x100000;
constexpr u32 FPGA_REG_STRIDE = 16;
// 1 MiB of 16-byte cells; larger numbers are refused and logged.
constexpr u32 FPGA_REG_COUNT = FPGA_REG_WINDOW_LEN / FPGA_REG_STRIDE;

struct RegParams_st;
using RegLockFn = void (*)(RegParams_st *reg);
using RegMapFn = u32 (*)(RegParams_st *reg);
using RegReadFn = u32 (*)(RegParams_st *reg, u32 index, u32 *value);
using RegWriteFn = u32 (*)(RegParams_st *reg, u32 index, u32 value);
// One write of a sequence.
struct RegWrite_st {
    u32 index;
    u32 value;
};
using RegWriteSeqFn = u32 (*)(RegParams_st *reg, const RegWrite_st *writes, u32 count);

struct RegParams_st {
    volatile u32 *base;
    pthread_mutex_t lock;
    u8 mapped;
    void *addressHint;
    u32 length;
    u32 protection;
    u32 flags;
    s32 fd;
    u32 physAddress;
    RegLockFn REG_Lock_Init;
    RegLockFn REG_Lock;
    RegLockFn REG_UnLock;
    RegMapFn REG_Map;
    RegReadFn REG_Read;
    RegWriteFn REG_Write;
    RegWriteSeqFn REG_WriteSequence;
};

u32 Xil_In32(volatile u32 *address);
void Xil_Out32(volatile u32 *address, u32 value);
void REG_Delay(u32 count);

// The card's operations. They work on any record, so a record whose base
// points at an ordinary buffer exercises the offset arithmetic.
void REG_Lock_Init(RegParams_st *reg);
void REG_Lock(RegParams_st *reg);
void REG_UnLock(RegParams_st *reg);
// 0 mapped; 1 bad record, 2 /dev/mem not opened, 3 mapping refused.
u32 REG_Map(RegParams_st *reg);
// 0 done; 1 bad record, 2 window not mapped, 3 register number refused.
// A refused read leaves *value as the caller set it.
u32 REG_Read(RegParams_st *reg, u32 index, u32 *value);
u32 REG_Write(RegParams_st *reg, u32 index, u32 value);
// The writes in order under one hold of the lock (an SI packet load is 248
// writes); a refused register number stops the sequence there with 3.
u32 REG_WriteSequence(RegParams_st *reg, const RegWrite_st *writes, u32 count);

// The one window record. Its operations are those of the installed backend
// (taken again by FPGA_REG_Map).
RegParams_st *REG_GetRegParams();

// The platform's window operations. The card's are REG_Map, REG_Read,
// REG_Write and REG_WriteSequence; the lock operations are always the card's.
struct RegBackend_st {
    RegMapFn REG_Map;
    RegReadFn REG_Read;
    RegWriteFn REG_Write;
    RegWriteSeqFn REG_WriteSequence;
};
// Installs a platform's operations (a record that lives as long as the
// process), or the card's again for null; the next FPGA_REG_Map takes them.
void FPGA_REG_SetBackend(const RegBackend_st *backend);
// The refusals every backend makes, logged under the caller's name: lock
// functions not set, a register beyond the window.
bool FPGA_REG_LockSlotsSet(const char *func, const RegParams_st *reg);
bool FPGA_REG_CheckIndex(const char *func, u32 index);

// Takes the installed operations and maps the window (only the card's open a
// device). Tests call it once before using the accessors.
u32 FPGA_REG_Map();
// Callers need not look at the results: a refused access shows in the log.
u32 FPGA_REG_Read(u32 index, u32 *value);
u32 FPGA_REG_Write(u32 index, u32 value);
u32 FPGA_REG_WriteSequence(const RegWrite_st *writes, u32 count);

// A table load (thousands of writes) gathered into sequences no longer than
// an SI packet load's, each under one hold of the register lock: far fewer
// lock holds, and no other register user waits longer than it does now.
class FPGA_RegBatch {
public:
    FPGA_RegBatch() = default;
    FPGA_RegBatch(const FPGA_RegBatch &) = delete;
    FPGA_RegBatch &operator=(const FPGA_RegBatch &) = delete;
    ~FPGA_RegBatch() { Flush(); }
    void Write(u32 index, u32 value)
    {
        if (count_ == kWrites) Flush();
        writes_[count_++] = {index, value};
    }
    // Room for the next n writes (n at most 240), to be filled in order: a
    // table entry's writes at the cost of one test for room.
    RegWrite_st *Take(u32 n)
    {
        if (count_ + n > kWrites) Flush();
        RegWrite_st *at = writes_ + count_;
        count_ += n;
        return at;
    }
    // 0, 1, 0: the table interfaces take an entry or a commit on the pulse.
    void Strobe(u32 index)
    {
        Write(index, 0);
        Write(index, 1);
        Write(index, 0);
    }
    void Flush()
    {
        if (count_ != 0) FPGA_REG_WriteSequence(writes_, count_);
        count_ = 0;
    }

private:
    static constexpr u32 kWrites = 240;
    RegWrite_st writes_[kWrites];
    u32 count_ = 0;
};

// Start-up step: map, sub-board LED 1, clock reference register 578.
void FPGA_Init();
