// Ethernet PHY over the first Ethernet controller's MDIO interface.
#include "devices/phy.h"

#include "core/log.h"
#include "core/tools.h"
#include "core/platform.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"

#include <cJSON.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr u32 MDIO_IDLE = 1u << 2;
constexpr auto MDIO_TIME_LIMIT = std::chrono::milliseconds(100);

std::atomic<const PhyBackend_st *> s_backend{nullptr};

PhyParams_st &Record()
{
    static PhyParams_st phy = [] {
        PhyParams_st p{};
        p.base = nullptr;
        p.addressHint = nullptr;
        p.length = PHY_CTRL_LEN;
        p.protection = PROT_READ | PROT_WRITE;
        p.flags = MAP_SHARED;
        p.fd = 0;
        p.physAddress = PHY_CTRL_PHYS_BASE;
        p.configFile = "/ombrix_app/app/phyconfig.json";
        p.chipKind = PHY_KIND_NONE;
        p.entryCount = 0;
        p.Phy_Reset = FPGA_PhyReset;
        p.Phy_Map = Phy_Map;
        p.Phy_init = Phy_init;
        return p;
    }();
    return phy;
}

// A backend's controller has no memory behind it; its registers are the
// backend's, and the base only marks the record as mapped.
std::array<u32, PHY_CTRL_LEN / 4 + 1> g_backendWindow{};

u32 PhyMapBackend(PhyParams_st *phy, const PhyBackend_st *backend)
{
    if (phy == nullptr) {
        LOG_AT("ERROR", "INIT", "Params Error: pstPhyParams = %p\n", static_cast<void *>(phy));
        return 1;
    }
    backend->Start();
    phy->base = g_backendWindow.data();
    return 0;
}

u32 CtrlRead(PhyParams_st *phy, u32 offset)
{
    if (const PhyBackend_st *backend = s_backend.load()) {
        return backend->CtrlRead(offset);
    }
    return Xil_In32(phy->base + offset / 4);
}

void CtrlWrite(PhyParams_st *phy, u32 offset, u32 value)
{
    if (const PhyBackend_st *backend = s_backend.load()) {
        backend->CtrlWrite(offset, value);
        return;
    }
    Xil_Out32(phy->base + offset / 4, value);
}

u32 MdioCycle(PhyParams_st *phy, u32 word, u32 *out)
{
    if (phy == nullptr || phy->base == nullptr) {
        LOG_AT("ERROR", "INIT", "Params Error: pstPhyParams = %p\n", static_cast<void *>(phy));
        return 1;
    }
    if ((CtrlRead(phy, PHY_CTRL_NWSR) & MDIO_IDLE) == 0) {
        return PHY_MDIO_BUSY;
    }
    CtrlWrite(phy, PHY_CTRL_MAN, word);
    // A controller that never goes idle must not hang the start-up thread.
    auto deadline = std::chrono::steady_clock::now() + MDIO_TIME_LIMIT;
    while ((CtrlRead(phy, PHY_CTRL_NWSR) & MDIO_IDLE) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            LOG_AT("ERROR", "INIT", "mdio is not idle after the cycle 0x%08x\n", word);
            return PHY_MDIO_TIMEOUT;
        }
    }
    if (out != nullptr) {
        *out = CtrlRead(phy, PHY_CTRL_MAN);
    }
    return 0;
}

bool InRange(u32 phyAddr, u32 reg)
{
    if (phyAddr > PHY_REG_MAX || reg > PHY_REG_MAX) {
        LOG_AT("ERROR", "INIT", "Params Error: phyAddr = %u reg = %u\n", phyAddr, reg);
        return false;
    }
    return true;
}

const char *ChipName(u32 kind)
{
    switch (kind) {
    case PHY_KIND_88E1510: return "88E1510";
    case PHY_KIND_88E1111: return "88E1111";
    case PHY_KIND_YT8521: return "YT8521";
    default: return nullptr;
    }
}

// Exactly four hexadecimal digits.
bool ParseHex4(const cJSON *item, u32 *value)
{
    if (!cJSON_IsString(item) || item->valuestring == nullptr || std::strlen(item->valuestring) != 4) {
        return false;
    }
    u32 v = 0;
    for (int i = 0; i < 4; ++i) {
        char c = item->valuestring[i];
        u32 digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<u32>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<u32>(c - 'A' + 10);
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<u32>(c - 'a' + 10);
        } else {
            return false;
        }
        v = v << 4 | digit;
    }
    *value = v;
    return true;
}

bool ParseIndex(const cJSON *item, u32 *value)
{
    if (!cJSON_IsNumber(item)) {
        return false;
    }
    double d = item->valuedouble;
    if (d < 0 || d > PHY_REG_MAX || std::floor(d) != d) {
        return false;
    }
    *value = static_cast<u32>(d);
    return true;
}

}  // namespace

PhyParams_st *Phy_GetPhyParams()
{
    return &Record();
}

u32 Phy_KindOfId(u32 id)
{
    switch (id) {
    case PHY_ID_88E1510: return PHY_KIND_88E1510;
    case PHY_ID_88E1111: return PHY_KIND_88E1111;
    case PHY_ID_YT8521: return PHY_KIND_YT8521;
    default: return PHY_KIND_NONE;
    }
}

u32 Phy_PageRegister(u32 kind)
{
    return kind == PHY_KIND_YT8521 ? 30 : 22;
}

void Phy_SetBackend(const PhyBackend_st *backend)
{
    s_backend.store(backend);
}

u32 Phy_Map(PhyParams_st *phy)
{
    if (phy == nullptr) {
        LOG_AT("ERROR", "INIT", "Params Error: pstPhyParams = %p\n", static_cast<void *>(phy));
        return 1;
    }
    if (const PhyBackend_st *backend = s_backend.load()) {
        return PhyMapBackend(phy, backend);  // never /dev/mem beside a backend
    }
    if (!Platform_IsCardOnItsOwnRoot()) {
        LOG_AT("ERROR", "SIP", "Can't open /dev/mem.\r\n\n");
        return 2;
    }
    int fd = open("/dev/mem", O_RDWR | O_SYNC);
    if (fd < 0) {
        LOG_AT("ERROR", "SIP", "Can't open /dev/mem.\r\n\n");
        return 2;
    }
    phy->fd = fd;
    void *base = mmap(phy->addressHint, phy->length, static_cast<int>(phy->protection), static_cast<int>(phy->flags),
                      fd, static_cast<off_t>(phy->physAddress));
    if (base == MAP_FAILED) {
        LOG_AT("ERROR", "INIT", "Can't map the memory to user space.\r\n\n");
        return 3;
    }
    phy->base = static_cast<volatile u32 *>(base);
    return 0;
}

u32 XEmacPs_PhyWrite(PhyParams_st *phy, u32 phyAddr, u32 reg, u32 value)
{
    if (phy == nullptr) {
        LOG_AT("ERROR", "INIT", "Params Error: pstPhyParams = %p\n", static_cast<void *>(phy));
        return 1;
    }
    if (!InRange(phyAddr, reg)) {
        return 1;
    }
    return MdioCycle(phy, 0x50020000u | phyAddr << 23 | reg << 18 | (value & 0xFFFF), nullptr);
}

u32 XEmacPs_PhyRead(PhyParams_st *phy, u32 phyAddr, u32 reg, u32 *out)
{
    if (phy == nullptr) {
        LOG_AT("ERROR", "INIT", "Params Error: pstPhyParams = %p\n", static_cast<void *>(phy));
        return 1;
    }
    if (!InRange(phyAddr, reg)) {
        return 1;
    }
    return MdioCycle(phy, 0x60020000u | phyAddr << 23 | reg << 18, out);
}

u32 Phy_Write(PhyParams_st *phy, u32 phyAddr, u32 reg, u32 value)
{
    if (phy == nullptr) {
        LOG_AT("ERROR", "INIT", "Params Error: pstPhyParams = %p\n", static_cast<void *>(phy));
        return 1;
    }
    return XEmacPs_PhyWrite(phy, phyAddr, reg, value);
}

u32 Phy_Read(PhyParams_st *phy, u32 phyAddr, u32 reg, u32 *out)
{
    if (phy == nullptr) {
        LOG_AT("ERROR", "INIT", "Params Error: pstPhyParams = %p\n", static_cast<void *>(phy));
        return 1;
    }
    return XEmacPs_PhyRead(phy, phyAddr, reg, out);
}

u32 Phy_Write_if(PhyParams_st *phy, u32 phyAddr, u32 reg, u32 value)
{
    return Phy_Write(phy, phyAddr, reg, value);
}

u32 Phy_Read_if(PhyParams_st *phy, u32 phyAddr, u32 reg, u32 *out)
{
    return Phy_Read(phy, phyAddr, reg, out);
}

u32 Phy_RecoveryPhyConfig(const cJSON *root, PhyParams_st *phy)
{
    if (phy == nullptr) {
        LOG_AT("ERROR", "INIT", "Params Error: pstPhyParams = %p\n", static_cast<void *>(phy));
        return 1;
    }
    phy->entryCount = 0;
    std::memset(phy->entries, 0, sizeof phy->entries);
    const cJSON *config = root == nullptr ? nullptr : cJSON_GetObjectItemCaseSensitive(root, "PhyConfig");
    if (!cJSON_IsObject(config)) {
        LOG_AT("ERROR", "PARAM", "PhyConfig is not exist\n");
        return 0;
    }
    const char *name = ChipName(phy->chipKind);
    if (name == nullptr) {
        return 1;
    }
    const cJSON *list = cJSON_GetObjectItemCaseSensitive(config, name);
    if (!cJSON_IsArray(list)) {
        return 0;
    }
    int count = cJSON_GetArraySize(list);
    if (count > static_cast<int>(PHY_ENTRY_MAX)) {
        LOG_AT("ERROR", "PARAM", "PhyConfig %s holds %d entries, the first %u are taken\n", name, count, PHY_ENTRY_MAX);
        count = static_cast<int>(PHY_ENTRY_MAX);
    }
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        const cJSON *item = cJSON_GetArrayItem(list, i);
        PhyEntry_st e{};
        const char *bad = nullptr;
        if (!cJSON_IsObject(item)) {
            bad = "entry";
        } else {
            const cJSON *field;
            if ((field = cJSON_GetObjectItemCaseSensitive(item, "phyAddr")) != nullptr && !ParseIndex(field, &e.phyAddr)) {
                bad = "phyAddr";
            } else if ((field = cJSON_GetObjectItemCaseSensitive(item, "addr")) != nullptr && !ParseIndex(field, &e.addr)) {
                bad = "addr";
            } else if ((field = cJSON_GetObjectItemCaseSensitive(item, "mask")) != nullptr && !ParseHex4(field, &e.mask)) {
                bad = "mask";
            } else if ((field = cJSON_GetObjectItemCaseSensitive(item, "value")) != nullptr && !ParseHex4(field, &e.value)) {
                bad = "value";
            }
        }
        if (bad != nullptr) {
            // Written as read, a bad field would set bits nobody asked for.
            LOG_AT("ERROR", "PARAM", "PhyConfig %s entry %d: bad %s, entry skipped\n", name, i, bad);
            continue;
        }
        phy->entries[kept++] = e;
    }
    phy->entryCount = kept;
    return 0;
}

u32 Phy_ReadPhyConfig(PhyParams_st *phy)
{
    if (phy == nullptr) {
        LOG_AT("ERROR", "INIT", "Params Error: pstPhyParams = %p\n", static_cast<void *>(phy));
        return 1;
    }
    if (phy->configFile == nullptr) {
        LOG_AT("ERROR", "INIT", "phyConfigFile is not init! pstPhyParams = %p\n", static_cast<void *>(phy));
        return 1;
    }
    std::string path = Path_Resolve(phy->configFile);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        LOG_AT("ERROR", "SYS", "file: %s is not exist\n", path.c_str());
        return 1;
    }
    std::string text;
    if (Common_ReadRegularFile(path, COMMON_TEXT_FILE_MAX, &text) != COMMON_READ_OK) {
        LOG_AT("ERROR", "SYS", "open file: %s failed\n", path.c_str());
        return 1;
    }
    cJSON *root = cJSON_ParseWithLength(text.data(), text.size());
    if (root == nullptr) {
        LOG_AT("ERROR", "SYS", "root parse failed\n\n");
        return 1;
    }
    u32 rc = Phy_RecoveryPhyConfig(root, phy);
    cJSON_Delete(root);
    return rc;
}

u32 Phy_ParamsInit(PhyParams_st *phy)
{
    if (phy == nullptr || phy->chipKind == PHY_KIND_NONE) {
        return 0;
    }
    if (Phy_ReadPhyConfig(phy) != 0) {
        return 0;
    }
    LOG_AT("INFO", "INIT", "phyListNum = %d\n", phy->entryCount);
    u32 pageReg = Phy_PageRegister(phy->chipKind);
    u32 page = 0;
    for (s32 i = 0; i < phy->entryCount; ++i) {
        const PhyEntry_st &e = phy->entries[i];
        if (e.addr == pageReg) {
            page = e.value;
            continue;
        }
        Phy_Write(phy, e.phyAddr, pageReg, page);
        u32 old = 0;
        Phy_Read(phy, e.phyAddr, e.addr, &old);
        u32 value = ((old & 0xFFFF) & e.mask) | e.value;
        LOG_AT("INFO", "INIT",
               "neet to write Reg_addr = %d IndirectRegSetValue = 0x%x mask = 0x%x value = 0x%x PhyValue = 0x%x\n",
               static_cast<int>(e.addr), page, e.mask, e.value, value);
        Phy_Write(phy, e.phyAddr, e.addr, value);
        u32 back = 0;
        Phy_Read(phy, e.phyAddr, e.addr, &back);
        LOG_AT("INFO", "INIT", "Readback reg_addr = %d PhyValue = 0x%x\n", static_cast<int>(e.addr), back & 0xFFFF);
    }
    return 1;
}

u32 Phy_init(PhyParams_st *phy)
{
    if (phy == nullptr) {
        LOG_AT("ERROR", "INIT", "Params Error: pstPhyParams = %p\n", static_cast<void *>(phy));
        return 0;
    }
    if (phy->Phy_Reset == nullptr) {
        LOG_AT("ERROR", "INIT", "Params Error: Phy_Reset is not init! pstPhyParams = %p\n", static_cast<void *>(phy));
    } else {
        phy->Phy_Reset();
    }
    // A PHY that does not answer reads as all ones.
    u32 high = 0xFFFF;
    u32 low = 0xFFFF;
    if (Phy_Read(phy, 0, 2, &high) != 0) {
        high = 0xFFFF;
    }
    if (Phy_Read(phy, 0, 3, &low) != 0) {
        low = 0xFFFF;
    }
    u32 id = (high & 0xFFFF) << 16 | (low & 0xFFFF);
    LOG_AT("INFO", "INIT", "phy chip id = 0x%x\n", id);
    phy->chipKind = Phy_KindOfId(id);
    if (phy->chipKind == PHY_KIND_NONE) {
        return 0;
    }
    return Phy_ParamsInit(phy);
}
