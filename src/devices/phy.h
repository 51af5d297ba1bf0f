#pragma once
// Ethernet PHY: the first Ethernet controller's MDIO interface, chip
// identification and the per-chip register list of "phyconfig.json".
#include "core/types.h"

struct cJSON;

constexpr u32 PHY_ENTRY_MAX = 100;
constexpr u32 PHY_CTRL_PHYS_BASE = 0xE000B000;
constexpr u32 PHY_CTRL_LEN = 0xFFF;
constexpr u32 PHY_CTRL_NWSR = 0x08;  // network status, bit 2 = MDIO idle
constexpr u32 PHY_CTRL_MAN = 0x34;   // PHY maintenance
constexpr u32 PHY_MDIO_BUSY = 1004;     // busy at entry: nothing written
constexpr u32 PHY_MDIO_TIMEOUT = 1005;  // the cycle did not end in time
constexpr u32 PHY_REG_MAX = 31;          // MDIO register and PHY address limit

constexpr u32 PHY_KIND_NONE = 0;
constexpr u32 PHY_KIND_88E1510 = 1;
constexpr u32 PHY_KIND_88E1111 = 2;
constexpr u32 PHY_KIND_YT8521 = 3;
constexpr u32 PHY_ID_88E1510 = 0x01410DD1;
constexpr u32 PHY_ID_88E1111 = 0x01410CC2;
constexpr u32 PHY_ID_YT8521 = 0x0000011A;

struct PhyEntry_st {
    u32 phyAddr;
    u32 addr;
    u32 mask;   // bits of the current value to keep
    u32 value;  // bits to set
};

struct PhyParams_st;
using PhyResetFn = void (*)();
using PhyOpFn = u32 (*)(PhyParams_st *phy);

struct PhyParams_st {
    volatile u32 *base;  // mapped controller registers
    void *addressHint;
    u32 length;
    u32 protection;
    u32 flags;
    s32 fd;
    u32 physAddress;
    const char *configFile;  // fixed path, resolved when read
    u32 chipKind;
    s32 entryCount;
    PhyEntry_st entries[PHY_ENTRY_MAX];
    PhyResetFn Phy_Reset;
    PhyOpFn Phy_Map;
    PhyOpFn Phy_init;
};

// The one record.
PhyParams_st *Phy_GetPhyParams();
// 0 mapped; 1 null record, 2 /dev/mem not opened, 3 mapping refused. With a
// backend installed nothing is opened: its registers are the backend's.
u32 Phy_Map(PhyParams_st *phy);

// A platform whose controller registers are reached through operations
// instead of the card's /dev/mem window.
struct PhyBackend_st {
    void (*Start)();  // at each map, before the first access
    // Controller registers by byte offset of the register block.
    u32 (*CtrlRead)(u32 offset);
    void (*CtrlWrite)(u32 offset, u32 value);
};
// Installs a platform's record (one that lives as long as the process), or
// the card's window again for null.
void Phy_SetBackend(const PhyBackend_st *backend);
// Reset, identify, configure: 1 when the chip was identified and configured.
u32 Phy_init(PhyParams_st *phy);

// One MDIO cycle: 0 done, 1 null record or a PHY address or register above 31,
// PHY_MDIO_BUSY, PHY_MDIO_TIMEOUT. A read stores the whole maintenance
// register; its low 16 bits are the data.
u32 XEmacPs_PhyWrite(PhyParams_st *phy, u32 phyAddr, u32 reg, u32 value);
u32 XEmacPs_PhyRead(PhyParams_st *phy, u32 phyAddr, u32 reg, u32 *out);
u32 Phy_Write(PhyParams_st *phy, u32 phyAddr, u32 reg, u32 value);
u32 Phy_Read(PhyParams_st *phy, u32 phyAddr, u32 reg, u32 *out);
u32 Phy_Write_if(PhyParams_st *phy, u32 phyAddr, u32 reg, u32 value);
u32 Phy_Read_if(PhyParams_st *phy, u32 phyAddr, u32 reg, u32 *out);

// Applies the settings file to the identified chip: 1 applied, 0 not.
u32 Phy_ParamsInit(PhyParams_st *phy);
// 0 read and valid; 1 missing, unreadable, malformed or refused.
u32 Phy_ReadPhyConfig(PhyParams_st *phy);
// 0 with the list filled (possibly empty); 1 refused (list left empty).
u32 Phy_RecoveryPhyConfig(const cJSON *root, PhyParams_st *phy);
// Chip kind of an identifier (0 for an unknown one) and its page register.
u32 Phy_KindOfId(u32 id);
u32 Phy_PageRegister(u32 kind);
