#include "devices/fpga_reg.h"

#include "core/log.h"
#include "core/platform.h"
#include "devices/fpga.h"
#include "sim/sim_fpga.h"

#include <atomic>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr u32 CLOCK_REFERENCE_REG = 578;
constexpr u32 CLOCK_REFERENCE_HZ = 135000000;

RegParams_st s_stRegParams = {
    nullptr,
    PTHREAD_MUTEX_INITIALIZER,
    0,
    nullptr,
    FPGA_REG_WINDOW_LEN,
    PROT_READ | PROT_WRITE,
    MAP_SHARED,
    0,
    FPGA_REG_PHYS_BASE,
    REG_Lock_Init,
    REG_Lock,
    REG_UnLock,
    REG_Map,
    REG_Read,
    REG_Write,
    REG_WriteSequence,
};

// The lock of the static record is usable from the start; initialising it
// again while another thread might hold it would be undefined.
std::atomic<bool> s_staticLockReady{false};

bool LockSlotsSet(const char *func, const RegParams_st *reg) {
    if (reg->REG_Lock != nullptr && reg->REG_UnLock != nullptr) return true;
    log_printf("ERROR", "FPGA", "[%s:%d] REG_Lock is not init\n", func, __LINE__);
    return false;
}

bool CheckIndex(const char *func, u32 index) {
    if (index < FPGA_REG_COUNT) return true;
    log_printf("ERROR", "FPGA", "[%s:%d] register %u out of range\n", func, __LINE__, index);
    return false;
}

// Simulated card: the same refusals, the accesses go to the simulated file.
u32 Sim_REG_Map(RegParams_st *reg) {
    if (reg == nullptr || reg->REG_Lock_Init == nullptr) {
        LOG_AT("ERROR", "FPGA",
               "Params ERROR: pstRegParams = %p pstRegParams->REG_Lock_Init = %p\n",
               static_cast<void *>(reg),
               reg ? reinterpret_cast<void *>(reg->REG_Lock_Init) : nullptr);
        return 1;
    }
    reg->REG_Lock_Init(reg);
    reg->base = nullptr;
    reg->mapped = 1;
    return 0;
}

u32 Sim_REG_Read(RegParams_st *reg, u32 index, u32 *value) {
    if (reg == nullptr) {
        LOG_AT("ERROR", "FPGA", "Params ERROR: pstRegParams = %p\n", static_cast<void *>(reg));
        return 1;
    }
    if (!reg->mapped) {
        LOG_AT("DEBUG", "SYS", "must reg map success!\n");
        return 2;
    }
    if (!CheckIndex(__func__, index) || value == nullptr) return 3;
    if (!LockSlotsSet(__func__, reg)) return 1;
    reg->REG_Lock(reg);
    u32 v = 0;
    const u32 rc = SimFpga_Read(index, &v);
    reg->REG_UnLock(reg);
    if (rc != 0) return 3;
    *value = v;
    return 0;
}

u32 Sim_REG_Write(RegParams_st *reg, u32 index, u32 value) {
    if (reg == nullptr) {
        LOG_AT("ERROR", "FPGA", "Params ERROR: pstRegParams = %p\n", static_cast<void *>(reg));
        return 1;
    }
    if (!reg->mapped) {
        LOG_AT("DEBUG", "SYS", "must reg map success!\n");
        return 2;
    }
    if (!CheckIndex(__func__, index)) return 3;
    if (!LockSlotsSet(__func__, reg)) return 1;
    reg->REG_Lock(reg);
    const u32 rc = SimFpga_Write(index, value);
    reg->REG_UnLock(reg);
    return rc == 0 ? 0 : 3;
}

u32 Sim_REG_WriteSequence(RegParams_st *reg, const RegWrite_st *writes, u32 count) {
    if (reg == nullptr || writes == nullptr) {
        LOG_AT("ERROR", "FPGA", "Params ERROR: pstRegParams = %p\n", static_cast<void *>(reg));
        return 1;
    }
    if (!reg->mapped) {
        LOG_AT("DEBUG", "SYS", "must reg map success!\n");
        return 2;
    }
    if (!LockSlotsSet(__func__, reg)) return 1;
    u32 rc = 0;
    reg->REG_Lock(reg);
    for (u32 i = 0; i < count && rc == 0; ++i) {
        if (!CheckIndex(__func__, writes[i].index) || SimFpga_Write(writes[i].index, writes[i].value) != 0) rc = 3;
    }
    reg->REG_UnLock(reg);
    return rc;
}

void SelectPlatformOps(RegParams_st *reg) {
    if (Platform_IsSim()) {
        reg->REG_Map = Sim_REG_Map;
        reg->REG_Read = Sim_REG_Read;
        reg->REG_Write = Sim_REG_Write;
        reg->REG_WriteSequence = Sim_REG_WriteSequence;
    } else {
        reg->REG_Map = REG_Map;
        reg->REG_Read = REG_Read;
        reg->REG_Write = REG_Write;
        reg->REG_WriteSequence = REG_WriteSequence;
    }
    reg->REG_Lock_Init = REG_Lock_Init;
    reg->REG_Lock = REG_Lock;
    reg->REG_UnLock = REG_UnLock;
}

}  // namespace

u32 Xil_In32(volatile u32 *address) { return *address; }

void Xil_Out32(volatile u32 *address, u32 value) { *address = value; }

void REG_Delay(u32 count) {
    for (u32 i = 0; i < count; ++i) asm volatile("" ::: "memory");
}

void REG_Lock_Init(RegParams_st *reg) {
    if (reg == nullptr) return;
    if (reg == &s_stRegParams) {
        // Statically initialised; set the default attributes only once.
        bool expected = false;
        if (!s_staticLockReady.compare_exchange_strong(expected, true)) return;
    }
    pthread_mutex_init(&reg->lock, nullptr);
}

void REG_Lock(RegParams_st *reg) { pthread_mutex_lock(&reg->lock); }

void REG_UnLock(RegParams_st *reg) { pthread_mutex_unlock(&reg->lock); }

u32 REG_Map(RegParams_st *reg) {
    if (reg == nullptr || reg->REG_Lock_Init == nullptr) {
        LOG_AT("ERROR", "FPGA",
               "Params ERROR: pstRegParams = %p pstRegParams->REG_Lock_Init = %p\n",
               static_cast<void *>(reg),
               reg ? reinterpret_cast<void *>(reg->REG_Lock_Init) : nullptr);
        return 1;
    }
    reg->REG_Lock_Init(reg);
    if (!Platform_IsCardOnItsOwnRoot()) {
        LOG_AT("DEBUG", "SYS", "Can't open /dev/mem.\n\n");
        return 2;
    }
    const int fd = open("/dev/mem", O_RDWR | O_SYNC);
    if (fd < 0) {
        LOG_AT("DEBUG", "SYS", "Can't open /dev/mem.\n\n");
        return 2;
    }
    reg->fd = fd;
    void *base = mmap(reg->addressHint, reg->length, static_cast<int>(reg->protection),
                      static_cast<int>(reg->flags), fd, static_cast<off_t>(reg->physAddress));
    if (base == MAP_FAILED) {
        LOG_AT("DEBUG", "SYS", "Can't map the memory to user space.\n");
        return 3;
    }
    reg->base = static_cast<volatile u32 *>(base);
    reg->mapped = 1;
    return 0;
}

u32 REG_Read(RegParams_st *reg, u32 index, u32 *value) {
    if (reg == nullptr) {
        LOG_AT("ERROR", "FPGA", "Params ERROR: pstRegParams = %p\n", static_cast<void *>(reg));
        return 1;
    }
    if (!reg->mapped || reg->base == nullptr) {
        LOG_AT("DEBUG", "SYS", "must reg map success!\n");
        return 2;
    }
    // A number past the window would read outside the mapping.
    if (!CheckIndex(__func__, index) || value == nullptr ||
        static_cast<u64>(index) * FPGA_REG_STRIDE + 4 > reg->length)
        return 3;
    if (!LockSlotsSet(__func__, reg)) return 1;
    reg->REG_Lock(reg);
    *value = Xil_In32(reg->base + index * (FPGA_REG_STRIDE / 4));
    reg->REG_UnLock(reg);
    return 0;
}

u32 REG_Write(RegParams_st *reg, u32 index, u32 value) {
    if (reg == nullptr) {
        LOG_AT("ERROR", "FPGA", "Params ERROR: pstRegParams = %p\n", static_cast<void *>(reg));
        return 1;
    }
    if (!reg->mapped || reg->base == nullptr) {
        LOG_AT("DEBUG", "SYS", "must reg map success!\n");
        return 2;
    }
    if (!CheckIndex(__func__, index) || static_cast<u64>(index) * FPGA_REG_STRIDE + 4 > reg->length)
        return 3;
    if (!LockSlotsSet(__func__, reg)) return 1;
    reg->REG_Lock(reg);
    Xil_Out32(reg->base + index * (FPGA_REG_STRIDE / 4), value);
    reg->REG_UnLock(reg);
    return 0;
}

u32 REG_WriteSequence(RegParams_st *reg, const RegWrite_st *writes, u32 count) {
    if (reg == nullptr || writes == nullptr) {
        LOG_AT("ERROR", "FPGA", "Params ERROR: pstRegParams = %p\n", static_cast<void *>(reg));
        return 1;
    }
    if (!reg->mapped || reg->base == nullptr) {
        LOG_AT("DEBUG", "SYS", "must reg map success!\n");
        return 2;
    }
    if (!LockSlotsSet(__func__, reg)) return 1;
    u32 rc = 0;
    reg->REG_Lock(reg);
    for (u32 i = 0; i < count; ++i) {
        const u32 index = writes[i].index;
        if (!CheckIndex(__func__, index) || static_cast<u64>(index) * FPGA_REG_STRIDE + 4 > reg->length) {
            rc = 3;
            break;
        }
        Xil_Out32(reg->base + index * (FPGA_REG_STRIDE / 4), writes[i].value);
    }
    reg->REG_UnLock(reg);
    return rc;
}

RegParams_st *REG_GetRegParams() { return &s_stRegParams; }

u32 FPGA_REG_Map() {
    RegParams_st *reg = REG_GetRegParams();
    if (reg == nullptr) {
        LOG_AT("ERROR", "FPGA", "Params Error:pstRegParams = %p\n", static_cast<void *>(reg));
        return 1;
    }
    SelectPlatformOps(reg);
    // The device is only mapped on the card's own file system: a process
    // pointed at a root folder of its own (a test) never opens /dev/mem.
    if (!Platform_IsSim() && !Platform_IsCardOnItsOwnRoot()) {
        LOG_AT("DEBUG", "SYS", "Can't open /dev/mem.\n\n");
        return 2;
    }
    return reg->REG_Map(reg);
}

u32 FPGA_REG_Read(u32 index, u32 *value) {
    RegParams_st *reg = REG_GetRegParams();
    if (reg == nullptr) {
        LOG_AT("ERROR", "FPGA", "Params Error:pstRegParams = %p\n", static_cast<void *>(reg));
        return 1;
    }
    if (reg->REG_Read == nullptr) {
        LOG_AT("ERROR", "FPGA", "REG_Read is not init\n");
        return 1;
    }
    return reg->REG_Read(reg, index, value);
}

u32 FPGA_REG_Write(u32 index, u32 value) {
    RegParams_st *reg = REG_GetRegParams();
    if (reg == nullptr) {
        LOG_AT("ERROR", "FPGA", "Params Error:pstRegParams = %p\n", static_cast<void *>(reg));
        return 1;
    }
    if (reg->REG_Write == nullptr) {
        LOG_AT("ERROR", "FPGA", "REG_Write is not init\n");
        return 1;
    }
    return reg->REG_Write(reg, index, value);
}

u32 FPGA_REG_WriteSequence(const RegWrite_st *writes, u32 count) {
    RegParams_st *reg = REG_GetRegParams();
    if (reg == nullptr || reg->REG_WriteSequence == nullptr) {
        LOG_AT("ERROR", "FPGA", "REG_WriteSequence is not init\n");
        return 1;
    }
    return reg->REG_WriteSequence(reg, writes, count);
}

void FPGA_Init() {
    FPGA_REG_Map();
    FPGA_setFTARxBoardSubLED(1);
    FPGA_REG_Write(CLOCK_REFERENCE_REG, CLOCK_REFERENCE_HZ);
}
