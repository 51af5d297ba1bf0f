// CI slot layer (one bus cycle per call through the FPGA accessors), module
// layer and the decode of the module's card information structure.
#include "descramble/ci_phys.h"

#include "core/log.h"
#include "core/timer.h"
#include "descramble/ci.h"
#include "devices/fpga.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string_view>

CIMaxHandle_st g_CIMax_CIHandles[CI_SLOT_COUNT] = {};

namespace {

// CIS tuple codes.
constexpr u8 CISTPL_VERS_1 = 0x15;
constexpr u8 CISTPL_CONFIG = 0x1A;
constexpr u8 CISTPL_CFTABLE_ENTRY = 0x1B;
constexpr u8 CISTPL_NO_LINK = 0x14;
constexpr u8 CISTPL_END = 0xFF;
constexpr u8 CISTPL_MANFID = 0x20;
constexpr u8 CISTPL_FUNCID = 0x21;

constexpr u8 ACCESS_IO_READ = 4;
constexpr u8 ACCESS_IO_WRITE = 5;
constexpr u8 ACCESS_MEM_READ = 6;
constexpr u8 ACCESS_MEM_WRITE = 7;

struct DetectState_st {
    u8 au8Present[CI_SLOT_COUNT];
    u8 au8Count[CI_SLOT_COUNT];
};

DetectState_st &Detect()
{
    static DetectState_st s_detect{};
    return s_detect;
}

const CiHostOps_st kManagerOps = {
    [](u8 slot, const u8 *data, u32 length) { (void)QXCI_MessageCallback(slot, data, length); },
    QXCI_ResetCAM,
    STATUS_ResetCAM,
    [](u8 slot) -> u8 { return slot < CI_SLOT_COUNT ? g_subDescramState[slot].load() : u8{0}; },
    QXCI_GetAutoResetFlag,
};

std::atomic<const CiHostOps_st *> &HostOps()
{
    static std::atomic<const CiHostOps_st *> s_ops{&kManagerOps};
    return s_ops;
}

u8 ReadCycle(u8 slot, u8 access, u32 address)
{
    FPGA_setCiSelect(slot);
    FPGA_CiReadCmd(access);
    FPGA_CiWriteAddr(address);
    FPGA_CiReadEnable();
    Timer_usleep(5);
    u32 value = 0;
    FPGA_CiRead(&value);
    FPGA_CiReadDisable();
    FPGA_clearCiSelect();
    return static_cast<u8>(value & 0xFF);
}

void WriteCycle(u8 slot, u8 access, u32 address, u8 byte)
{
    FPGA_setCiSelect(slot);
    FPGA_CiWrite(address, byte);
    FPGA_CiWriteEnable(access);
    Timer_usleep(5);
    FPGA_CiWriteDisable();
    FPGA_clearCiSelect();
}

// Walks the body of one CISTPL_CFTABLE_ENTRY; every position is checked
// against the tuple's own length.
void ParseConfigEntry(const u8 *body, u32 len, CISConfigEntry_st *entry)
{
    auto at = [&](u32 p) -> int { return p < len ? body[p] : -1; };
    if (len == 0) return;
    entry->u8ConfigIndex = body[0] & 0x3F;
    u32 p = (body[0] & 0x80) ? 2 : 1;
    const int fs = at(p);
    if (fs < 0) return;
    p += 1;
    if (fs & 0x03) {
        const int sel = at(p);
        if (sel < 0) return;
        p += 1;
        for (int i = 0; i < 7; ++i) {
            if (sel & (1 << i)) p += 1;
            while (at(p) >= 0 && (at(p) & 0x80)) p += 1;
        }
    }
    if (fs & 0x08) {
        const int io = at(p);
        if (io < 0) return;
        if (io & 0x80) {
            static constexpr u32 kSizes[4] = {0, 1, 2, 4};
            const int r = at(p + 1);
            if (r < 0) return;
            p += 2 + kSizes[(r >> 4) & 3] + kSizes[(r >> 6) & 3];
        } else {
            p += 1;
        }
    }
    if (fs & 0x10) {
        const int irq = at(p);
        if (irq < 0) return;
        p += (irq & 0x10) ? 3 : 1;
    }
    if (fs & 0x60) p += 1;
    if (fs & 0x80) p += 1;
    while (p + 2 <= len) {
        const u8 tag = body[p];
        const u32 sublen = body[p + 1];
        if (p + 2 + sublen > len) break;
        const std::string_view text(reinterpret_cast<const char *>(body + p + 2), sublen);
        auto is = [&](std::string_view want) {
            // The string may or may not carry its terminating NUL.
            return text == want || (text.size() == want.size() + 1 && text.substr(0, want.size()) == want &&
                                    text.back() == '\0');
        };
        if (tag == 0xC0 && is("DVB_HOST")) entry->u8DvbFlags |= 0x01;
        if (tag == 0xC1 && is("DVB_CI_MODULE")) entry->u8DvbFlags |= 0x02;
        p += 2 + sublen;
    }
}

}  // namespace

void CI_SetHostOps(const CiHostOps_st *ops)
{
    HostOps().store(ops ? ops : &kManagerOps);
}

const CiHostOps_st &CI_GetHostOps()
{
    return *HostOps().load();
}

// ---- Slot layer ----

u32 QXCI_SYSIsModuleStillPlugged(u8 slot)
{
    if (slot >= CI_SLOT_COUNT) {
        log_printf("ERROR", "CI", "[QXCI_SYSIsModuleStillPlugged] This is bad params!! nSlot: %d \r\n", slot);
        return 0;
    }
    u32 reg = 0;
    FPGA_checkCiRegister(&reg);
    return (reg >> slot) & 1u;
}

u32 QXCI_SYSIORead(u8 slot, u32 address, u8 *byte)
{
    if (slot >= CI_SLOT_COUNT || byte == nullptr) {
        log_printf("ERROR", "CI", "[QXCI_SYSIORead] This is bad params!! nSlot: %d \r\n", slot);
        return CI_ERR_BAD_SLOT;
    }
    if (!QXCI_SYSIsModuleStillPlugged(slot)) {
        log_printf("ERROR", "CI", "[QXCI_SYSIORead] cam%d, is removed! \r\n", slot);
        return CI_ERR_REMOVED;
    }
    Timer_usleep(1000);
    *byte = ReadCycle(slot, ACCESS_IO_READ, address);
    return 0;
}

u32 QXCI_SYSIOWrite(u8 slot, u32 address, u8 byte)
{
    if (slot >= CI_SLOT_COUNT) {
        log_printf("ERROR", "CI", "[QXCI_SYSIOWrite] This is bad params!! nSlot: %d \r\n", slot);
        return CI_ERR_BAD_SLOT;
    }
    if (!QXCI_SYSIsModuleStillPlugged(slot)) {
        log_printf("DEBUG", "CI", "[QXCI_SYSIOWrite] cam%d, is removed! \r\n", slot);
        return CI_ERR_REMOVED;
    }
    Timer_usleep(500);
    WriteCycle(slot, ACCESS_IO_WRITE, address, byte);
    return 0;
}

u32 QXCI_SYSMEMRead(u8 slot, u32 address)
{
    if (slot >= CI_SLOT_COUNT) {
        log_printf("ERROR", "CI", "[QXCI_SYSMEMRead] This is bad params!! nSlot: %d \r\n", slot);
        return CI_ERR_BAD_SLOT;
    }
    if (!QXCI_SYSIsModuleStillPlugged(slot)) {
        log_printf("DEBUG", "CI", "[QXCI_SYSMEMRead] cam%d, is removed! \r\n", slot);
        return 255;
    }
    return ReadCycle(slot, ACCESS_MEM_READ, address);
}

u32 QXCI_SYSMEMWrite(u8 slot, u32 address, u8 byte)
{
    if (slot >= CI_SLOT_COUNT) {
        log_printf("ERROR", "CI", "[QXCI_SYSMEMWrite] This is bad params!! nSlot: %d \r\n", slot);
        return CI_ERR_BAD_SLOT;
    }
    if (!QXCI_SYSIsModuleStillPlugged(slot)) {
        log_printf("DEBUG", "CI", "[QXCI_SYSMEMWrite] cam%d, is removed! \r\n", slot);
        return CI_ERR_REMOVED;
    }
    WriteCycle(slot, ACCESS_MEM_WRITE, address, byte);
    return 0;
}

u32 QXCI_SYSPowerOnModule(u8 slot)
{
    if (slot >= CI_SLOT_COUNT) {
        log_printf("ERROR", "CI", "[QXCI_SYSPowerOnModule] BAD PARAMS!! \r\n");
        return CI_ERR_BAD_PARAMS;
    }
    FPGA_setCiPower(slot, 1);
    log_printf("DEBUG", "CI", "[QXCI_SYSPowerOnModule] CAM%d Power on... \r\n", slot);
    return 0;
}

u32 QXCI_SYSPowerOffModule(u8 slot)
{
    if (slot >= CI_SLOT_COUNT) {
        log_printf("ERROR", "CI", "[QXCI_SYSPowerOffModule] BAD PARAMS!! \r\n");
        return CI_ERR_BAD_PARAMS;
    }
    FPGA_setCiPower(slot, 0);
    log_printf("DEBUG", "CI", "[QXCI_SYSPowerOffModule] CAM%d Power off... \r\n", slot);
    return 0;
}

u32 QXCI_SYSResetModule(u8 slot)
{
    if (slot >= CI_SLOT_COUNT) return CI_ERR_BAD_PARAMS;
    FPGA_CiReset(slot);
    log_printf("DEBUG", "CI", "[QXCI_SYSResetModule] RESET CAM%d... \r\n", slot);
    return 0;
}

void QXCI_ResetINTEventState()
{
    Detect() = {};
}

u32 QXCI_GetINTEvent()
{
    DetectState_st &d = Detect();
    u32 reg = 0;
    FPGA_checkCiRegister(&reg);
    u32 events = 0;
    static constexpr u32 kInserted[CI_SLOT_COUNT] = {CI_EVENT_SLOT0_INSERTED, CI_EVENT_SLOT1_INSERTED};
    static constexpr u32 kRemoved[CI_SLOT_COUNT] = {CI_EVENT_SLOT0_REMOVED, CI_EVENT_SLOT1_REMOVED};
    for (u8 slot = 0; slot < CI_SLOT_COUNT; ++slot) {
        const u8 now = (reg >> slot) & 1u;
        const u8 other = (reg >> (1 - slot)) & 1u;
        if (now == d.au8Present[slot]) continue;
        if (!now) {
            events |= kRemoved[slot];
            d.au8Count[slot] = 0;
            d.au8Present[slot] = 0;
        } else if (!other) {
            events |= kInserted[slot];
            d.au8Count[slot] = 0;
            d.au8Present[slot] = 1;
        } else {
            if (slot == 1 && (events & CI_EVENT_SLOT0_INSERTED)) d.au8Count[slot] = 0;
            d.au8Count[slot]++;
            if (d.au8Count[slot] >= CI_DETECT_CONFIRM) {
                events |= kInserted[slot];
                d.au8Count[slot] = 0;
                d.au8Present[slot] = 1;
            }
        }
        if (slot == 0)
            log_printf("DEBUG", "CI", "u32Ret: %d Cam0 count:%d power:%d\r\n", events, d.au8Count[0], now);
        else
            log_printf("DEBUG", "CI", "u32Ret: %d Cam1 count:%d power:%d\r\n", events, d.au8Count[1], now);
    }
    return events;
}

// ---- Module layer ----

u32 PCMCIA_IsModuleStillPlugged(const CIMaxHandle_st *handle)
{
    return handle ? QXCI_SYSIsModuleStillPlugged(handle->u8Slot) : 255;
}

u8 PCMCIA_ReadIOMem(const CIMaxHandle_st *handle, u32 address)
{
    if (handle == nullptr) return 0xFF;
    u8 byte = 0xFF;
    if (QXCI_SYSIORead(handle->u8Slot, address, &byte) != 0) return 0xFF;
    return byte;
}

u32 PCMCIA_WriteIOMem(const CIMaxHandle_st *handle, u32 address, u8 byte)
{
    return handle ? QXCI_SYSIOWrite(handle->u8Slot, address, byte) : 0xFFFFFFFFu;
}

u32 PCMCIA_WriteAttribMem(const CIMaxHandle_st *handle, u32 address, u8 byte)
{
    return handle ? QXCI_SYSMEMWrite(handle->u8Slot, address, byte) : 0;
}

u32 PCMCIA_ResetModule(const CIMaxHandle_st *handle)
{
    return handle ? QXCI_SYSResetModule(handle->u8Slot) : 0;
}

u32 PCMCIA_ResetModule2(u8 slot)
{
    return QXCI_SYSResetModule(slot);
}

u32 PCMCIA_PowerOnModule(u8 slot)
{
    return QXCI_SYSPowerOnModule(slot);
}

u32 PCMCIA_PowerOffModule(u8 slot)
{
    return QXCI_SYSPowerOffModule(slot);
}

void PCMCIA_ReadAttribMem(u8 slot, u8 *buffer)
{
    if (buffer == nullptr) return;
    std::printf("***PCMCIA_ReadAttribMem ucSlot[%u]\r\n", slot);
    Timer_usleep(2000);
    for (u32 i = 0; i < CI_CIS_SIZE; ++i) {
        Timer_usleep(2000);
        buffer[i] = static_cast<u8>(QXCI_SYSMEMRead(slot, 2 * i));
    }
    std::printf("++++++++++++++++++++++++++++++++++++++++++++++++++\r");
    for (u32 i = 0; i < 16; ++i) std::printf("%02X ", buffer[i]);
    std::printf("\r");
    std::fflush(stdout);
}

int PCMCIA_ParseAttribMem(const u8 *cis, u32 size, CISInfo_st *record)
{
    if (cis == nullptr || record == nullptr || size < 4) return -1;
    if (cis[0] == 0xFF && cis[1] == 0xFF && cis[2] == 0xFF && cis[3] == 0xFF) {
        std::printf("##debug## exception data!! fff \r");
        return -1;
    }
    if (cis[0] == 0 && cis[1] == 0 && cis[2] == 0 && cis[3] == 0) {
        std::printf("##debug## exception data!! 000 \r");
        return -1;
    }
    std::memset(record, 0, sizeof(*record));
    u32 off = 0;
    u32 remaining = size;
    while (remaining > 0) {
        const u8 code = cis[off];
        if (code == CISTPL_NO_LINK || code == CISTPL_END) return 0;
        if (remaining < 2) return -1;
        const u32 link = cis[off + 1];
        if (remaining < link + 2) return -1;
        remaining -= link + 2;
        const u8 *body = cis + off + 2;
        switch (code) {
        case CISTPL_VERS_1:
            if (link >= 2) {
                // The name ends at its NUL or at the tuple's end, whichever is first.
                u32 n = 0;
                while (2 + n < link && n < CI_MAKER_NAME_LEN - 1 && body[2 + n] != 0) ++n;
                std::memcpy(record->szMaker, body + 2, n);
                record->szMaker[n] = '\0';
            }
            break;
        case CISTPL_CONFIG:
            if (link >= 3 && body[0] == 0) {
                record->u32ConfigBase = body[2];
            } else if (link >= 4 && body[0] == 1) {
                record->u32ConfigBase = body[2] + 256u * body[3];
            }
            break;
        case CISTPL_MANFID:
        case CISTPL_FUNCID:
            break;
        case CISTPL_CFTABLE_ENTRY:
            // Entries beyond the record's ten are ignored.
            if (record->u8EntryCount < CI_MAX_CONFIG_ENTRIES) {
                ParseConfigEntry(body, link, &record->astEntries[record->u8EntryCount]);
                record->u8EntryCount++;
            }
            break;
        default:
            break;
        }
        off += link + 2;
    }
    return 0;
}

u32 PCMCIA_Init()
{
    return 1;
}

u32 PCMCIA_EnableTSRouting()
{
    return 1;
}
