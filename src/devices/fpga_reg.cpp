#include "devices/fpga_reg.h"

#include "core/log.h"
#include "core/platform.h"
#include "devices/fpga.h"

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

const RegBackend_st kCardBackend = {REG_Map, REG_Read, REG_Write, REG_WriteSequence};

std::atomic<const RegBackend_st *> s_backend{&kCardBackend};

void SelectPlatformOps(RegParams_st *reg) {
    const RegBackend_st *backend = s_backend.load();
    reg->REG_Map = backend->REG_Map;
    reg->REG_Read = backend->REG_Read;
    reg->REG_Write = backend->REG_Write;
    reg->REG_WriteSequence = backend->REG_WriteSequence;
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
    if (!FPGA_REG_CheckIndex(__func__, index) || value == nullptr ||
        static_cast<u64>(index) * FPGA_REG_STRIDE + 4 > reg->length)
        return 3;
    if (!FPGA_REG_LockSlotsSet(__func__, reg)) return 1;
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
    if (!FPGA_REG_CheckIndex(__func__, index) || static_cast<u64>(index) * FPGA_REG_STRIDE + 4 > reg->length)
        return 3;
    if (!FPGA_REG_LockSlotsSet(__func__, reg)) return 1;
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
    if (!FPGA_REG_LockSlotsSet(__func__, reg)) return 1;
    u32 rc = 0;
    reg->REG_Lock(reg);
    for (u32 i = 0; i < count; ++i) {
        const u32 index = writes[i].index;
        if (!FPGA_REG_CheckIndex(__func__, index) || static_cast<u64>(index) * FPGA_REG_STRIDE + 4 > reg->length) {
            rc = 3;
            break;
        }
        Xil_Out32(reg->base + index * (FPGA_REG_STRIDE / 4), writes[i].value);
    }
    reg->REG_UnLock(reg);
    return rc;
}

RegParams_st *REG_GetRegParams() { return &s_stRegParams; }

void FPGA_REG_SetBackend(const RegBackend_st *backend) {
    s_backend.store(backend != nullptr ? backend : &kCardBackend);
}

u32 FPGA_REG_Map() {
    RegParams_st *reg = REG_GetRegParams();
    if (reg == nullptr) {
        LOG_AT("ERROR", "FPGA", "Params Error:pstRegParams = %p\n", static_cast<void *>(reg));
        return 1;
    }
    SelectPlatformOps(reg);
    // The device is only mapped on the card's own file system: a process
    // pointed at a root folder of its own (a test) never opens /dev/mem.
    if (reg->REG_Map == REG_Map && !Platform_IsCardOnItsOwnRoot()) {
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

bool FPGA_REG_LockSlotsSet(const char *func, const RegParams_st *reg) {
    if (reg->REG_Lock != nullptr && reg->REG_UnLock != nullptr) return true;
    log_printf("ERROR", "FPGA", "[%s:%d] REG_Lock is not init\n", func, __LINE__);
    return false;
}

bool FPGA_REG_CheckIndex(const char *func, u32 index) {
    if (index < FPGA_REG_COUNT) return true;
    log_printf("ERROR", "FPGA", "[%s:%d] register %u out of range\n", func, __LINE__, index);
    return false;
}
