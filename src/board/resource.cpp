// The chassis resource table: this card's own record, the records the back
// board sends for the other slots and its own, the model names, the edition
// switches, the version files and the reboot in agreement with the back board.
#include "board/resource.h"

#include "board/cardtype.h"
#include "board/pins.h"
#include "board/status.h"
#include "core/cmd.h"
#include "core/err.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/timer.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "devices/netif.h"
#include "devices/phy.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

// Resource_setSlotResource copies received bytes straight into a Resource_st without swapping any
// field, so the host's byte order must be that of the wire.
static_assert(std::endian::native == std::endian::little, "the record is a little-endian wire image");

namespace fs = std::filesystem;

namespace {

// Answered for a slot outside the table, and by the default chassis link and reboot entries.
constexpr u32 RESOURCE_ERR_SLOT = 4;
constexpr u8 RESOURCE_CLASS_DEFAULT = 2;
constexpr u8 RESOURCE_CLASS_CAM = 4;
constexpr u16 RESOURCE_CMD_REBOOT = 3842;
constexpr u32 RESOURCE_VERSION_PART_MAX = 255;
// One byte less than the field, so that a copied tag always keeps a terminating zero.
constexpr u32 RESOURCE_TAG_MAX = RESOURCE_NAME_LEN - 1;

// FPGA registers of the chassis-wide settings.
constexpr u32 REG_VLAN_ENABLE = 352;
constexpr u32 REG_SNMP_TABLE_STROBE = 353;
constexpr u32 REG_SNMP_TABLE_INDEX = 355;
constexpr u32 REG_SNMP_TABLE_VALUE = 356;
constexpr u32 REG_VLAN_TAG_0 = 359;
constexpr u32 REG_VLAN_TAG_1 = 360;
constexpr u32 REG_VLAN_TAG_2 = 361;
constexpr u32 VLAN_TAG_1 = 0x81000001;
constexpr u32 VLAN_TAG_2 = 0x81000002;

// The records are indexed by slot number. u8EitSlot is the EIT slot that Resource_setSlotResource
// last acted on, kept to notice a change; Resource_GetEITBoardSlot finds the present one from the
// records. u8BackBoardApplied becomes 1 at the end of Resource_SetSnmpIpVlanTag and returns to 0
// only in Resource_Reset.
struct ResourceState_st {
    std::array<Resource_st, RESOURCE_SLOT_COUNT> records{};
    u8 u8EitSlot = RESOURCE_NO_EIT_SLOT;
    u8 u8BackBoardApplied = 0;
};

// Built on the first call, so code that runs during static initialisation can use it too.
ResourceState_st &State()
{
    static ResourceState_st s;
    return s;
}

// Does not check the slot: a caller tests it against RESOURCE_SLOT_COUNT first or passes a slot
// known to be in the table.
Resource_st &Record(u8 slot) { return State().records[slot]; }

void NotInstalled(const char *what) { LOG_AT("DEBUG", "SYS", "no %s installed: skipped\n", what); }

// Positional, so the order must follow the members of ResourceOps_st. The look-up table, CAM mux
// and EIT link entries answer 0, so that Resource_setSlotResource goes on without them. The
// chassis link and the reboot answer an error, so that Board_RebootSubBoard stops and reports it
// instead of taking the reboot as agreed.
constexpr ResourceOps_st DEFAULT_OPS = {
    [](u8, u32, const u8 *) -> u32 {
        NotInstalled("input look-up table");
        return 0;
    },
    []() -> u32 {
        NotInstalled("input look-up table");
        return 0;
    },
    [] { NotInstalled("EIT information sender"); },
    []() -> u32 {
        NotInstalled("CAM mux");
        return 0;
    },
    []() -> u32 {
        NotInstalled("EIT board link");
        return 0;
    },
    [](u8, u32) -> u32 {
        NotInstalled("chassis link");
        return RESOURCE_ERR_SLOT;
    },
    [] { NotInstalled("chassis link"); },
    []() -> u32 {
        NotInstalled("reboot");
        return RESOURCE_ERR_SLOT;
    },
    []() -> u8 {
        NotInstalled("scan standard");
        return 0;
    },
};

// Never null, as Resource_SetOps replaces nullptr by the defaults; Ops() relies on that.
std::atomic<const ResourceOps_st *> g_ops{&DEFAULT_OPS};

const ResourceOps_st &Ops() { return *g_ops.load(); }

// Clears the whole field first, so a shorter name leaves no tail of the longer one before it. A
// name that fills the field has no terminating zero; readers must go by RESOURCE_NAME_LEN, as
// Resource_Print does.
void SetDescriptor(Resource_st &r, const char *name)
{
    std::memset(r.u8BoardDescriptor, 0, sizeof(r.u8BoardDescriptor));
    std::memcpy(r.u8BoardDescriptor, name, std::min<size_t>(std::strlen(name), RESOURCE_NAME_LEN));
}

u8 OwnSlot() { return Status_GetSlotID(); }

bool IsCamCardType(u32 type) { return type == TUNER_TYPE_CAM || type == TUNER_TYPE_CAM2; }

// The edition word of the installation: a missing file is the standard
// edition; anything but the two known names is refused as well.
std::array<u8, RESOURCE_CUSTOMER_LEN> ReadEdition()
{
    std::array<u8, RESOURCE_CUSTOMER_LEN> customer{};
    std::ifstream in(Path_Resolve(RESOURCE_EDITION_FILE));
    if (!in) {
        return customer;
    }
    // Extraction skips leading white space and stops at the next, so a trailing newline does not
    // spoil the comparison and only the first word counts.
    std::string word;
    in >> word;
    if (word.empty()) {
        return customer;
    }
    if (word != "zelvoran" && word != "brevano") {
        LOG_AT("ERROR", "SYS", "unknown edition %s, the standard edition is used\n", word.c_str());
        return customer;
    }
    // The array was zero-filled, so the bytes after the name are zero, which the full-width
    // comparison in CustomerIs needs.
    std::memcpy(customer.data(), word.data(), word.size());
    return customer;
}

// Compares the whole zero-padded field, so a stored word that merely begins with the name does not
// match. The name must fit into RESOURCE_CUSTOMER_LEN bytes. False when this card's slot is
// outside the table.
bool CustomerIs(const char *name)
{
    std::array<u8, RESOURCE_CUSTOMER_LEN> want{};
    std::memcpy(want.data(), name, std::strlen(name));
    const Resource_st *self = Resource_getSelfHandle();
    return self != nullptr && std::memcmp(self->au8CustomerNo, want.data(), want.size()) == 0;
}

// A version file as JSON: at most 1024 bytes are read. Returns the parsed
// root (caller deletes) or nullptr, each failure logged (open, read, no JSON object).
cJSON *ReadVersionJson(const char *fixedPath, const char *emptyLine)
{
    const std::string path = Path_Resolve(fixedPath);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        LOG_AT("ERROR", "SYS", "open file: %s failed\n", fixedPath);
        return nullptr;
    }
    std::array<char, RESOURCE_VERSION_FILE_MAX> text{};
    in.read(text.data(), text.size());
    const std::streamsize got = in.gcount();
    // A file shorter than the buffer ends the read with the end-of-file and fail bits set, which
    // is normal here; only the bad bit or an empty read counts as an error.
    if (in.bad() || got <= 0) {
        LOG_AT("ERROR", "SYS", "read error\n");
        return nullptr;
    }
    // Parsed by length, because a file that fills the buffer leaves no terminating zero. An object
    // cut off at the limit does not parse and is refused below.
    cJSON *root = cJSON_ParseWithLength(text.data(), static_cast<size_t>(got));
    if (root == nullptr || !cJSON_IsObject(root)) {
        cJSON_Delete(root);
        log_printf("ERROR", "SYS", "[%s:%d] %s", __func__, __LINE__, emptyLine);
        return nullptr;
    }
    return root;
}

// One part of a version number: absent counts 0; anything but a whole
// number 0-255 makes the file unusable.
bool VersionPart(const cJSON *root, const char *name, u32 *part)
{
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(root, name);
    *part = 0;
    if (item == nullptr) {
        return true;
    }
    // The range is tested before the casts, since converting a double outside the u32 range is
    // undefined. The last test refuses fractions: 2 passes, 2.5 becomes 2 and differs, and 256
    // already fails the range.
    if (!cJSON_IsNumber(item) || item->valuedouble < 0 || item->valuedouble > RESOURCE_VERSION_PART_MAX ||
        item->valuedouble != static_cast<double>(static_cast<u32>(item->valuedouble))) {
        LOG_AT("ERROR", "SYS", "Error: %s out of range\n", name);
        return false;
    }
    *part = static_cast<u32>(item->valuedouble);
    return true;
}

// Answers 1 with the version packed one byte per part, or 0 with *version untouched. Parts 1, 2
// and 3 give 0x010203. The limit of 255 in VersionPart keeps one part from running into the next.
u32 ReadVersion(const char *fixedPath, const char *emptyLine, u32 *version)
{
    cJSON *root = ReadVersionJson(fixedPath, emptyLine);
    if (root == nullptr) {
        return 0;
    }
    u32 big = 0, mid = 0, min = 0;
    const bool ok = VersionPart(root, "BigVerNum", &big) && VersionPart(root, "MidVerNum", &mid) &&
                    VersionPart(root, "MinVerNum", &min);
    // The parts are plain numbers by now, so the tree is released here for the good and the bad
    // case alike.
    cJSON_Delete(root);
    if (!ok) {
        return 0;
    }
    std::printf("BigVerNum = %u\n", big);
    std::printf("MidVerNum = %u\n", mid);
    std::printf("MinVerNum = %u\n", min);
    *version = big << 16 | mid << 8 | min;
    std::printf("SoftVersion = 0x%x\n\r\n", *version);
    return 1;
}

// Copies the "Tag" text, at most 19 characters; an absent or non-text tag
// leaves the output empty.
u32 ReadTag(const char *fixedPath, const char *emptyLine, char *tag)
{
    cJSON *root = ReadVersionJson(fixedPath, emptyLine);
    if (root == nullptr) {
        return 0;
    }
    // Cleared only once the file has parsed: after a 0 the caller's buffer is as it was, which is
    // why Resource_Init clears its field itself.
    std::memset(tag, 0, RESOURCE_NAME_LEN);
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(root, "Tag");
    if (cJSON_IsString(item) && item->valuestring != nullptr) {
        // Copies at most 19 characters into the zeroed 20-byte buffer, so the last byte stays
        // zero: a tag of 25 characters keeps its first 19.
        std::strncpy(tag, item->valuestring, RESOURCE_TAG_MAX);
    }
    cJSON_Delete(root);
    return 1;
}

// The installed-version file starts as a copy of the package description.
void EnsureVersionFile()
{
    const std::string installed = Path_Resolve(RESOURCE_VERSION_FILE);
    std::error_code ec;
    // An existing file is never overwritten, so a newer package description does not change the
    // installed version reported.
    if (fs::exists(installed, ec)) {
        return;
    }
    // The error_code form does not throw. After a failed copy the caller goes on, and its own read
    // then reports the file that cannot be opened.
    fs::copy_file(Path_Resolve(RESOURCE_PACKAGE_FILE), installed, ec);
    if (ec) {
        LOG_AT("ERROR", "SYS", "copy %s to %s failed: %s\n", RESOURCE_PACKAGE_FILE, RESOURCE_VERSION_FILE,
               ec.message().c_str());
    }
}

// Complete log lines with their newline, as ReadVersionJson prints them through a bare "%s".
const char *const kPackageEmpty = "Error: The upgrade.json is empty\n";
const char *const kVersionEmpty = "Error: The upgradeVersion.json is empty\n";

// Writes one full pulse. Starting with 0 gives a change to 1 whatever the register held, and
// ending with 0 leaves it ready for the next pulse.
void FpgaStrobe(u32 reg)
{
    FPGA_REG_Write(reg, 0);
    FPGA_REG_Write(reg, 1);
    FPGA_REG_Write(reg, 0);
}

}  // namespace

// Indexed by card type, so the rows must stay in the order of the TUNER_TYPE values. Resource_Init
// takes the name from here, and Resource_ConfigureBoardType may then replace it with that of a
// variant.
const char boardName[RESOURCE_BOARD_NAME_COUNT][RESOURCE_NAME_LEN] = {
    "JN-DVBC-00", "JN-DVBS2CI-00", "JN-DTMB-00", "JN-DVBS2FTA-00", "JN-DVBT2CI-00",
    "JN-8VSB-00", "JN-DVBC-01", "JN-ISDBT-01", "VD-CAM-00", "VD-CAM-00",
    "JN-DVBC-02", "JN-DVBC-03", "JN-ABSCI-00",
};
// Set to 1 while configuring an ABS card or the 01 variants of the DVBS2 and DVBS2FTA cards.
// Configuring another type does not clear it; only Resource_Reset does.
u8 g_isSupport6261 = 0;

// ---- Accessors ----

Resource_st *Resource_GetHandle(u8 slot)
{
    // Points into the table itself: writes through it change the record, and its contents change
    // whenever the slot's record is replaced or cleared.
    return slot < RESOURCE_SLOT_COUNT ? &Record(slot) : nullptr;
}

// Null when the slot ID read from the status layer is outside the table, so callers must test it.
Resource_st *Resource_getSelfHandle() { return Resource_GetHandle(OwnSlot()); }

u32 Resource_getBoardType(u8 slot)
{
    return slot < RESOURCE_SLOT_COUNT ? Record(slot).u8BoardType : RESOURCE_ERR_SLOT;
}

u32 Resource_getMACAddress(u8 slot, u8 *mac)
{
    if (slot >= RESOURCE_SLOT_COUNT || mac == nullptr) {
        return RESOURCE_ERR_SLOT;
    }
    std::memcpy(mac, Record(slot).au8MacAddr, sizeof(Record(slot).au8MacAddr));
    return 0;
}

u32 Resource_getBoardIPAddress(u8 slot)
{
    return slot < RESOURCE_SLOT_COUNT ? Record(slot).u32IPAddr : RESOURCE_ERR_SLOT;
}

u32 Resource_getBoardDescriptor(u8 slot, u8 *name)
{
    if (slot >= RESOURCE_SLOT_COUNT || name == nullptr) {
        return RESOURCE_ERR_SLOT;
    }
    // Copies the whole field, so the caller's buffer needs RESOURCE_NAME_LEN bytes, and a name of
    // full length arrives without a terminating zero.
    std::memcpy(name, Record(slot).u8BoardDescriptor, RESOURCE_NAME_LEN);
    return 0;
}

u32 Resource_getBoardPortNum(u8 slot)
{
    return slot < RESOURCE_SLOT_COUNT ? Record(slot).u8PortNum : RESOURCE_ERR_SLOT;
}

u32 Resource_getInputChannelNum(u8 slot)
{
    return slot < RESOURCE_SLOT_COUNT ? Record(slot).u16InputChannelNum : RESOURCE_ERR_SLOT;
}

u32 Resource_getOutputChannelNum(u8 slot)
{
    return slot < RESOURCE_SLOT_COUNT ? Record(slot).u16OutputChannelNum : RESOURCE_ERR_SLOT;
}

u32 Resource_getOutputChannelStatus(u8 slot, u8 channel)
{
    return slot < RESOURCE_SLOT_COUNT ? Record(slot).au8OutputChannelStatus[channel] : RESOURCE_ERR_SLOT;
}

// 1 or 0 for a slot in the table, but 4 for one outside it, so the result is not a plain boolean.
u32 Resource_IsOutputBoard(u8 slot)
{
    if (slot >= RESOURCE_SLOT_COUNT) {
        return RESOURCE_ERR_SLOT;
    }
    const Resource_st &r = Record(slot);
    if (r.u8BoardClass == 3 || r.u8BoardClass == 4) {
        // A CAM card does not feed another CAM card.
        if (IsCamCardType(Tuner_GetTunerType()) && r.u8BoardType == RESOURCE_BOARD_TYPE_CAM) {
            return 0;
        }
        return 1;
    }
    // Resource_Init gives these cards the default class 2, which the test above does not accept,
    // so this card recognises itself by its variant. The same variant in another slot counts only
    // through the class in its record.
    if (slot == OwnSlot() && (Tuner_IsDVBS2FTA01() || Tuner_IsDVBS2CI01() || Tuner_IsABSCI())) {
        return 1;
    }
    return 0;
}

u32 Resource_GetEITBoardSlot()
{
    // The lowest slot wins when several records name an enabled EIT board.
    for (u8 slot = 0; slot < RESOURCE_SLOT_COUNT; ++slot) {
        const Resource_st &r = Record(slot);
        if (r.u8BoardType == RESOURCE_BOARD_TYPE_EIT && r.u8EITEnable != 0) {
            return slot;
        }
    }
    return RESOURCE_NO_EIT_SLOT;
}

u32 Resource_GetSIMode()
{
    // Fixed by the card type except for Annex B cards, where the installed scan standard decides;
    // without installed ops that entry answers 0.
    switch (Tuner_GetTunerType()) {
    case TUNER_TYPE_8VSB:
        return 1;
    case TUNER_TYPE_ANNEXB:
        return Ops().GetScanStandard();
    default:
        return 0;
    }
}

u32 IsZelvoranCustom() { return CustomerIs("zelvoran") ? 1 : 0; }

u32 IsBrevanoCustom() { return CustomerIs("brevano") ? 1 : 0; }

u8 Resource_IsBackBoardSettingApplied() { return State().u8BackBoardApplied; }

// ---- Writers and services ----

u32 Resource_Init(u8 slot)
{
    if (slot >= RESOURCE_SLOT_COUNT) {
        LOG_AT("ERROR", "SYS", "slot %u out of range\n", static_cast<unsigned>(slot));
        return RESOURCE_ERR_SLOT;
    }
    // Read before the record is touched: the card type picks the name and the channel counts
    // below, the other two are stored as they are.
    const u32 cardType = Tuner_GetTunerType();
    const u32 logicVersion = FPGA_GetLogicVersion();
    const u32 hwVersion = PIN_GetHWVerSion();

    // Not cleared first: the MAC may already be in it (the network
    // interface is set up before).
    Resource_st &r = Record(slot);
    r.u8SlotID = slot;
    // Defaults for the card types whose case in Resource_ConfigureBoardType sets no type or class;
    // they must be in place before that call.
    r.u8BoardType = RESOURCE_BOARD_TYPE_DEFAULT;
    r.u8BoardClass = RESOURCE_CLASS_DEFAULT;

    u32 version = 0;
    // The version is used only after a result of 1, so a failed read takes the default and never
    // the value left by the call before it.
    r.u32SoftVersion = Resource_GetSoftVersion(&version) == 1 ? version : RESOURCE_SOFT_VERSION_DEFAULT;
    r.u32SoftBuildVersion =
        Resource_GetSoftBuildVersion(&version) == 1 ? version : RESOURCE_SOFT_VERSION_DEFAULT;
    if (Resource_GetSoftVersionTag(r.acSoftVersionTag) != 1) {
        std::memset(r.acSoftVersionTag, 0, sizeof(r.acSoftVersionTag));
    }
    if (Resource_GetSoftBuildVersionTag(r.acSoftBuildVersionTag) != 1) {
        std::memset(r.acSoftBuildVersionTag, 0, sizeof(r.acSoftBuildVersionTag));
    }

    r.u32LogicVersion = logicVersion;
    r.u32HWVersion = hwVersion;
    // A type beyond the name table keeps the descriptor the record already had.
    if (cardType < RESOURCE_BOARD_NAME_COUNT) {
        SetDescriptor(r, boardName[cardType]);
    }
    // Must follow the table name and the defaults above, because it overwrites them for particular
    // cards and variants.
    Resource_ConfigureBoardType(slot, cardType);

    r.u32Reserved604 = 200;
    r.u8UpgradeLevel = 2;
    r.u8Capability610 = 1;
    r.u8PidRoutingSupport = 1;
    r.u8Capability631 = 1;
    r.u8EITEnable = 1;
    r.u8Capability657 = 1;
    const auto customer = ReadEdition();
    // Always copies the full field, so the standard edition stores zeros and matches neither name
    // in CustomerIs.
    std::memcpy(r.au8CustomerNo, customer.data(), customer.size());

    log_printf("INFO", "SYS", "Resource_Init:u8slot[%u],LogicVer[%X],HWVer[%X],SWVer[%X]\r\n",
               static_cast<unsigned>(slot), logicVersion, hwVersion, RESOURCE_SOFT_VERSION_DEFAULT);
    return 0;
}

// Fills in port and channel counts, and board type, class or name where the card needs other than
// the defaults. An unlisted card type changes nothing, so the record keeps what it held.
void Resource_ConfigureBoardType(u8 slot, u32 cardType)
{
    if (slot >= RESOURCE_SLOT_COUNT) {
        return;
    }
    Resource_st &r = Record(slot);
    switch (cardType) {
    case TUNER_TYPE_DVBC:
    case TUNER_TYPE_DTMB:
    case TUNER_TYPE_DVBTX:
    case TUNER_TYPE_ANNEXB:
    case TUNER_TYPE_ISDBT:
        r.u8PortNum = 1;
        r.u16InputChannelNum = 4;
        r.u16OutputChannelNum = 0;
        if (cardType == TUNER_TYPE_DVBTX) {
            SetDescriptor(r, "JN-DVBT2CI-00");
        }
        break;
    case TUNER_TYPE_DVBS2:
        r.u8PortNum = 2;
        r.u16InputChannelNum = 4;
        r.u16OutputChannelNum = 0;
        // The 01 variant shares the card type of the plain card and is told apart only by this
        // test: it has 60 outputs instead of 0, its own board type and its own name.
        if (Tuner_IsDVBS2CI01()) {
            r.u16OutputChannelNum = 60;
            r.u8BoardType = 23;
            SetDescriptor(r, "JN-DVBS2CI-01");
            g_isSupport6261 = 1;
        }
        break;
    case TUNER_TYPE_DVBS2FTA: {
        // The FPGA's port count serves for ports, inputs and outputs alike: 4 ports give 4, 4 and
        // 4. With 8 ports the name gets its "A" ending as well.
        const u8 ports = FPGA_GetPortNumber();
        r.u8PortNum = ports;
        r.u16InputChannelNum = ports;
        r.u16OutputChannelNum = ports;
        r.u8BoardType = 18;
        if (ports == 8) {
            SetDescriptor(r, "JN-DVBS2FTA-00A");
        }
        // Comes last, because it replaces the outputs, board type and name just set for the plain
        // card.
        if (Tuner_IsDVBS2FTA01()) {
            Resource_ConfigureFta01(slot);
        }
        break;
    }
    case TUNER_TYPE_8VSB:
        r.u8PortNum = 4;
        r.u16InputChannelNum = 4;
        r.u16OutputChannelNum = 4;
        r.u8BoardType = 19;
        // Versions 0 and 1 keep "JN-8VSB-00" from the name table.
        if (PIN_GetHWVerSion() >= 2) {
            SetDescriptor(r, "JN-8VSB-01");
        }
        break;
    case TUNER_TYPE_CAM:
    case TUNER_TYPE_CAM2:
        r.u8PortNum = 1;
        r.u16InputChannelNum = 2;
        r.u16OutputChannelNum = 2;
        r.u8BoardType = RESOURCE_BOARD_TYPE_CAM;
        r.u8BoardClass = RESOURCE_CLASS_CAM;
        break;
    case TUNER_TYPE_ABS:
        r.u8PortNum = 2;
        r.u16InputChannelNum = 2;
        r.u16OutputChannelNum = 60;
        r.u8BoardType = 24;
        g_isSupport6261 = 1;
        break;
    case TUNER_TYPE_DVBC02:
    case TUNER_TYPE_DVBC03:
        r.u8PortNum = 0;
        r.u16InputChannelNum = 0;
        r.u16OutputChannelNum = 0;
        r.u8BoardType = RESOURCE_BOARD_TYPE_DEFAULT;
        break;
    default:
        break;
    }
}

// Changes only what differs from the plain FTA card. The port and input counts stay, so they must
// have been set before, as the DVBS2FTA case does.
void Resource_ConfigureFta01(u8 slot)
{
    if (slot >= RESOURCE_SLOT_COUNT) {
        return;
    }
    Resource_st &r = Record(slot);
    r.u16OutputChannelNum = 64;
    r.u8BoardType = 21;
    SetDescriptor(r, FPGA_GetPortNumber() == 8 ? "JN-DVBS2FTA-01A" : "JN-DVBS2FTA-01");
    g_isSupport6261 = 1;
}

// Renames DTMB and DVB-C cards once the chip has been found. It must run after Resource_Init,
// which would put the table name back. A 0 does not restore an earlier name.
void Resource_UpdateBoardDescriptorForR850(u8 anyPortHasR850)
{
    const u32 type = Tuner_GetTunerType();
    Resource_st *self = Resource_getSelfHandle();
    if (self == nullptr || anyPortHasR850 == 0) {
        return;
    }
    if (type == TUNER_TYPE_DTMB) {
        SetDescriptor(*self, "JN-DTMB-02");
    } else if (type == TUNER_TYPE_DVBC) {
        SetDescriptor(*self, "JN-DVBC-02");
    }
}

void Resource_UpdateBoardDescriptorForAvl67X2(u32 chipType, u32 workMode)
{
    Resource_st *self = Resource_getSelfHandle();
    if (self == nullptr || Tuner_GetTunerType() != TUNER_TYPE_DVBTX || chipType != 1) {
        return;
    }
    // The work mode picks the name of the standard the card is run for; any mode other than 2, 3
    // or 4 gets the T2 name. Only DVBTX cards with chip type 1 reach this.
    switch (workMode) {
    case 2:
        SetDescriptor(*self, "JN-DVBC-01");
        break;
    case 3:
        SetDescriptor(*self, "JN-ISDBT-01");
        break;
    case 4:
        SetDescriptor(*self, "JN-DVBC-00");
        break;
    default:
        SetDescriptor(*self, "JN-DVBT2CI-01");
        break;
    }
}

void Resource_SetSelfMac(const u8 *mac)
{
    Resource_st *self = Resource_getSelfHandle();
    if (self == nullptr || mac == nullptr) {
        return;
    }
    LOG_AT("INFO", "SYS", "u8Slot[%u],MacAddr[%02X%02X%02X%02X%02X%02X]\n", static_cast<unsigned>(OwnSlot()),
           mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    // This MAC is the one Resource_setSlotResource later holds against records for this slot, so
    // it must be set before the back board's records arrive.
    std::memcpy(self->au8MacAddr, mac, sizeof(self->au8MacAddr));
}

// Picks one MAC address and hands the same one to the network interface, this card's record and
// the FPGA. A stored address that fails the check is replaced by a fallback made from the slot ID.
void IP_setMac()
{
    std::array<u8, NETIF_MAC_LEN> mac{};
    BMN_GetBoardMac(mac.data());
    if (!BMN_IsVaildMacAddress(mac.data())) {
        BMN_InitDefaultMacAddress(Status_GetSlotID(), mac.data());
        LOG_AT("INFO", "SYS", "no usable MAC address stored, using the fallback %02X:%02X:%02X:%02X:%02X:%02X\n",
               mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    }
    IPconfig_SetMac(mac.data());
    PhyParams_st *phy = Phy_GetPhyParams();
    // The link step follows the new MAC and is left out for the YT8521.
    if (phy->chipKind != PHY_KIND_YT8521) {
        phy_link(phy);
        LOG_AT("DEBUG", "SYS", "phy is not PhyYT8521,need to phy_link\n");
    }
    Resource_SetSelfMac(mac.data());
    FPGA_SetMacAddr(mac.data());
}

// The address is a number with its first part in the top byte, as the shifts in the log line show.
void Resource_setSelfIpAddr(u32 address)
{
    Resource_st *self = Resource_getSelfHandle();
    if (self == nullptr) {
        return;
    }
    LOG_AT("INFO", "SYS", "u8Slot[%u],u32Ipaddr[%d.%d.%d.%d]\n", static_cast<unsigned>(OwnSlot()),
           static_cast<int>(address >> 24 & 0xFF), static_cast<int>(address >> 16 & 0xFF),
           static_cast<int>(address >> 8 & 0xFF), static_cast<int>(address & 0xFF));
    self->u32IPAddr = address;
}

void Resource_setBackBoardIpAddr(u32 address) { Record(RESOURCE_BACKBOARD_SLOT).u32IPAddr = address; }

void Resource_setSlotResource(u8 senderSlot, const u8 *record)
{
    if (record == nullptr) {
        LOG_AT("ERROR", "SYS", "Param NULL\n");
        return;
    }
    // Copied into a local first: the bytes need no alignment, and the stored record stays
    // untouched until every check has passed. The caller must supply sizeof(Resource_st) bytes.
    Resource_st received;
    std::memcpy(&received, record, sizeof(received));
    // The slot comes from the record itself, not from the sender, so it must be range-checked
    // before it is used as an index.
    const u8 target = received.u8SlotID;
    if (target >= RESOURCE_SLOT_COUNT) {
        LOG_AT("ERROR", "SYS", "record for slot %u refused\n", static_cast<unsigned>(target));
        return;
    }
    // Only the back board hands out records of other slots: a card may
    // describe itself, never another card or the back board.
    if (senderSlot != RESOURCE_BACKBOARD_SLOT && senderSlot != target) {
        LOG_AT("ERROR", "SYS", "record for slot %u from slot %u refused\n", static_cast<unsigned>(target),
               static_cast<unsigned>(senderSlot));
        return;
    }
    Resource_st &stored = Record(target);
    // A record for this card is taken only when its MAC equals the stored one. The back board can
    // so change this card's other fields, but not its MAC.
    if (target == OwnSlot() && std::memcmp(received.au8MacAddr, stored.au8MacAddr, 6) != 0) {
        log_printf("ERROR", "TSP", "The MAC does not match itself and does not update resources\r\n");
        const u8 *s = stored.au8MacAddr;
        const u8 *v = received.au8MacAddr;
        log_printf("INFO", "SYS", "Self-MAC %02x:%02x:%02x:%02x:%02x:%02x\r\n", s[0], s[1], s[2], s[3], s[4], s[5]);
        log_printf("INFO", "SYS", "Recv-MAC %02x:%02x:%02x:%02x:%02x:%02x\r\n", v[0], v[1], v[2], v[3], v[4], v[5]);
        return;
    }
    // Must come before the record is stored, since it compares new with old. An unchanged address
    // skips the look-up table update; an update error is logged and the record is stored all the
    // same.
    if (received.u32IPAddr != stored.u32IPAddr || std::memcmp(received.au8MacAddr, stored.au8MacAddr, 6) != 0) {
        const u32 code = Ops().UpdateInputLUTInfo(target, received.u32IPAddr, received.au8MacAddr);
        if (code != 0) {
            log_printf("ERROR", "TSP", "[%s:%d]TSP_UpdateInputLUTInfo Error:enErrCode[%08X]\r\n", __func__, __LINE__,
                       code);
        }
    }
    stored = received;
    const u32 ip = stored.u32IPAddr;
    LOG_AT("INFO", "SYS", "slot %u resource from slot %u, IP %d.%d.%d.%d\n", static_cast<unsigned>(target),
           static_cast<unsigned>(senderSlot), static_cast<int>(ip >> 24 & 0xFF), static_cast<int>(ip >> 16 & 0xFF),
           static_cast<int>(ip >> 8 & 0xFF), static_cast<int>(ip & 0xFF));

    // These settings are taken from the back board's own record only, and are applied again each
    // time it arrives, changed or not.
    if (target == RESOURCE_BACKBOARD_SLOT && senderSlot == RESOURCE_BACKBOARD_SLOT) {
        Resource_SetOutputVlanTagId(&stored);
        Resource_SetConnectService(&stored);
        Resource_SetSnmpIpVlanTag(&stored);
    }
    Resource_SetErrorCodeLanguage();

    // A card that describes itself ends here; the EIT follow-up runs only for records sent by the
    // back board.
    if (senderSlot != RESOURCE_BACKBOARD_SLOT) {
        return;
    }
    ResourceState_st &s = State();
    const u32 eitSlot = Resource_GetEITBoardSlot();
    // No EIT board now and none before: nothing to announce. If one was known and has gone, the
    // code goes on, so that the change is still handled.
    if (eitSlot == RESOURCE_NO_EIT_SLOT && s.u8EitSlot == RESOURCE_NO_EIT_SLOT) {
        LOG_AT("ERROR", "SYS", "EIT board is not exist...\n");
        return;
    }
    // Runs only when the slot differs from the one last acted on. If none was known and slot 3 now
    // has the board, 3 is kept and the input table is set; the next record with slot 3 unchanged
    // goes straight to the last call.
    if (eitSlot != s.u8EitSlot) {
        s.u8EitSlot = static_cast<u8>(eitSlot);
        Ops().SetInputLUT();
        if (IsCamCardType(Tuner_GetTunerType())) {
            Ops().SendEITInfo();
            Ops().MuxProcessCAM();
        }
    }
    Ops().SendInputTSNum2EITBoard();
}

void Resource_Refresh()
{
    const u8 own = OwnSlot();
    // Stops before the back board's slot, so its record is never cleared here.
    for (u8 slot = 0; slot < RESOURCE_BACKBOARD_SLOT; ++slot) {
        // A plug mask that misses this card must not erase its own record:
        // it is built once at start and nothing would rebuild it.
        if (slot == own || Status_CheckSubBoardPlugExist(slot) != 0) {
            continue;
        }
        // Clears the whole record, address included, so a card plugged in later differs from it
        // and Resource_setSlotResource updates the look-up table again.
        Record(slot) = Resource_st{};
        LOG_AT("INFO", "SYS", "=========================\n");
        LOG_AT("INFO", "SYS", "Refresh slot%d resource!\n", static_cast<int>(slot));
        LOG_AT("INFO", "SYS", "=========================\n");
    }
}

void Resource_Print(u8 slot)
{
    if (slot >= RESOURCE_SLOT_COUNT) {
        return;
    }
    const Resource_st &r = Record(slot);
    const u8 *m = r.au8MacAddr;
    const u32 ip = r.u32IPAddr;
    // One byte longer than the field, so a name that fills it is still terminated for the "%s"
    // below.
    char name[RESOURCE_NAME_LEN + 1] = {};
    std::memcpy(name, r.u8BoardDescriptor, RESOURCE_NAME_LEN);
    LOG_AT("INFO", "SYS", "##resource##\r\n\n");
    LOG_AT("INFO", "SYS", "u8SlotID 0x%x\r\n\n", static_cast<unsigned>(r.u8SlotID));
    LOG_AT("INFO", "SYS", "BoardType 0x%x\n", static_cast<unsigned>(r.u8BoardType));
    LOG_AT("INFO", "SYS", "MAC %02x:%02x:%02x:%02x:%02x:%02x\r\n\n", m[0], m[1], m[2], m[3], m[4], m[5]);
    LOG_AT("INFO", "SYS", "IP %d.%d.%d.%d\r\n\n", static_cast<int>(ip >> 24 & 0xFF), static_cast<int>(ip >> 16 & 0xFF),
           static_cast<int>(ip >> 8 & 0xFF), static_cast<int>(ip & 0xFF));
    LOG_AT("INFO", "SYS", "u8BoardDescriptor  %s\r\n\n", name);
    LOG_AT("INFO", "SYS", "u8PortNum %d\r\n\n", static_cast<int>(r.u8PortNum));
    LOG_AT("INFO", "SYS", "u16InputChannelNum %d\r\n\n", static_cast<int>(r.u16InputChannelNum));
    LOG_AT("INFO", "SYS", "u16OutputChannelNum %d\r\n\n", static_cast<int>(r.u16OutputChannelNum));
    LOG_AT("INFO", "SYS", "u8EITEnable %d\r\n\n", static_cast<int>(r.u8EITEnable));
}

void Resource_SetErrorCodeLanguage()
{
    // Reads the stored back board record, so calling it after a record for another slot leaves the
    // language as it was.
    err_SetLanguage(Record(RESOURCE_BACKBOARD_SLOT).u8ErrorCodeLanguage);
}

// A result of 1 means that the file was read, not that a name was found: without a "BoardName"
// text the buffer is left alone, so the caller should preset it.
u32 Resource_GetSubboardName(char *name, u32 size)
{
    if (name == nullptr || size == 0) {
        LOG_AT("ERROR", "SYS", "Error: param = NULL\n");
        return 0;
    }
    const std::string path = Path_Resolve(RESOURCE_PACKAGE_FILE);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        LOG_AT("ERROR", "SYS", "open file: %s failed\n", RESOURCE_PACKAGE_FILE);
        return 0;
    }
    std::array<char, RESOURCE_VERSION_FILE_MAX> text{};
    in.read(text.data(), text.size());
    const std::streamsize got = in.gcount();
    if (in.bad() || got <= 0) {
        LOG_AT("ERROR", "SYS", "read error\n");
        return 0;
    }
    cJSON *root = cJSON_ParseWithLength(text.data(), static_cast<size_t>(got));
    if (root == nullptr) {
        LOG_AT("ERROR", "SYS", "Error: The upgrade.json is empty\n");
        return 1;
    }
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(root, "BoardName");
    if (cJSON_IsString(item) && item->valuestring != nullptr) {
        // Cut to leave room for the zero: with size 8, "JN-DVBC-00" becomes "JN-DVBC". A size of 0
        // was refused above, so the subtraction cannot wrap.
        const size_t n = std::min<size_t>(std::strlen(item->valuestring), size - 1);
        std::memcpy(name, item->valuestring, n);
        name[n] = '\0';
        LOG_AT("INFO", "SYS", "BoardName = %s\n\n", name);
    }
    cJSON_Delete(root);
    return 1;
}

u32 Resource_GetSoftVersion(u32 *version)
{
    if (version == nullptr) {
        LOG_AT("ERROR", "SYS", "Error: param = NULL\n");
        return 0;
    }
    // The installed-version file may not exist yet on a first start and must be created before it
    // is read.
    EnsureVersionFile();
    return ReadVersion(RESOURCE_VERSION_FILE, kVersionEmpty, version);
}

u32 Resource_GetSoftBuildVersion(u32 *version)
{
    if (version == nullptr) {
        LOG_AT("ERROR", "SYS", "Error: param = NULL\n");
        return 0;
    }
    // Reads the package description directly, so it can differ from the installed version once the
    // package changes.
    return ReadVersion(RESOURCE_PACKAGE_FILE, kPackageEmpty, version);
}

u32 Resource_GetSoftVersionTag(char *tag)
{
    if (tag == nullptr) {
        LOG_AT("ERROR", "SYS", "Error: param = NULL\n");
        return 0;
    }
    EnsureVersionFile();
    const u32 ok = ReadTag(RESOURCE_VERSION_FILE, kVersionEmpty, tag);
    // Printed only on success, as a failed ReadTag leaves the caller's buffer unset.
    if (ok == 1) {
        std::printf("SoftVersionTag:%s\n", tag);
    }
    return ok;
}

u32 Resource_GetSoftBuildVersionTag(char *tag)
{
    if (tag == nullptr) {
        LOG_AT("ERROR", "SYS", "Error: param = NULL\n");
        return 0;
    }
    const u32 ok = ReadTag(RESOURCE_PACKAGE_FILE, kPackageEmpty, tag);
    if (ok == 1) {
        std::printf("SoftBuildVersionTag = %s\n", tag);
    }
    return ok;
}

void Resource_SetOutputVlanTagId(const Resource_st *backBoard)
{
    if (backBoard == nullptr) {
        return;
    }
    // Only the value 1 turns tagging on, with the six low bits set (63); any other value writes 0.
    // The tags are written in both cases.
    FPGA_REG_Write(REG_VLAN_ENABLE, backBoard->u8OutputVlanTag == 1 ? 63 : 0);
    FPGA_REG_Write(REG_VLAN_TAG_0, VLAN_TAG_1);
    FPGA_REG_Write(REG_VLAN_TAG_1, VLAN_TAG_1);
    FPGA_REG_Write(REG_VLAN_TAG_2, VLAN_TAG_2);
}

void Resource_SetConnectService(const Resource_st *backBoard)
{
    if (backBoard == nullptr) {
        return;
    }
    // The same action goes to both services. It runs for every record of the back board, so a
    // service already in the wanted state gets the command again.
    const char *action = backBoard->u8ConnectServiceClosed != 0 ? "stop" : "start";
    Cmd_Run({"/etc/init.d/inetd.busybox", action});
    Cmd_Run({"/etc/init.d/dropbear", action});
    Timer_sleep(1);
    if (backBoard->u8ConnectServiceClosed != 0) {
        LOG_AT("INFO", "SOCKET", "BB set to close telnet/SSH/FTP Server!\n");
    } else {
        LOG_AT("INFO", "SOCKET", "BB set to open telnet/SSH/FTP Server!\n");
    }
}

void Resource_SetSnmpIpVlanTag(const Resource_st *backBoard)
{
    if (backBoard == nullptr) {
        return;
    }
    // Each address is followed by its tag: index 0 the first address, 1 its tag, 2 the second
    // address, 3 its tag.
    const std::array<u32, 4> entries = {backBoard->u32TrapIPAddr0, VLAN_TAG_1, backBoard->u32TrapIPAddr1, VLAN_TAG_1};
    for (u32 i = 0; i < entries.size(); ++i) {
        // Index and value must both be in place before the strobe, which is given once for each
        // entry.
        FPGA_REG_Write(REG_SNMP_TABLE_INDEX, i);
        FPGA_REG_Write(REG_SNMP_TABLE_VALUE, entries[i]);
        FpgaStrobe(REG_SNMP_TABLE_STROBE);
    }
    // Resource_setSlotResource calls this last of the three appliers, so there a 1 also means that
    // the VLAN and service settings were handled.
    State().u8BackBoardApplied = 1;
}

u32 Board_RebootSubBoard()
{
    log_printf("INFO", "SYS", "********Reboot******\r\n");
    // Flush first, then ask: a back board that refuses must not leave the
    // card running without its logging and its data partition.
    (void)Cmd_Run({"sync"});
    // The back board must agree first: on an error the function returns before anything is shut
    // down, and the card keeps running.
    u32 code = Ops().SendCmd2Slot(RESOURCE_BACKBOARD_SLOT, RESOURCE_CMD_REBOOT);
    if (code != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]IPComm_SendCmd2Slot error,enErrCode[%u]\r\n", __func__, __LINE__, code);
        return code;
    }
    // Reached only after the back board has agreed, since what is recycled here would be missing
    // if the card went on running.
    Ops().RecycleBeforeReboot();
    code = Ops().RebootSubboard();
    if (code != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]IPComm_RebootSubboard error,enErrCode[%u]\r\n", __func__, __LINE__, code);
        return code;
    }
    return 0;
}

// Puts the table back to its starting state, this card's own record and MAC included. The
// installed ops stay.
void Resource_Reset()
{
    ResourceState_st &s = State();
    s.records.fill(Resource_st{});
    s.u8EitSlot = RESOURCE_NO_EIT_SLOT;
    s.u8BackBoardApplied = 0;
    g_isSupport6261 = 0;
}

// Keeps the pointer only, so the struct must stay alive while installed; nullptr brings the
// logging defaults back.
void Resource_SetOps(const ResourceOps_st *ops) { g_ops.store(ops != nullptr ? ops : &DEFAULT_OPS); }
