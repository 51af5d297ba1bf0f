#pragma once
// The simulated card's profile: one JSON file, parsed once at start into an
// immutable record; modules with a section of their own read the raw root.
// Every key, its default and its meaning is listed in sim/README.md.
#include "core/types.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

struct cJSON;

constexpr u32 SIM_MAX_INPUTS = 8;
constexpr u32 SIM_MAX_COMMANDS = 32;
constexpr u32 SIM_EEPROM_SIZE = 512;
constexpr u32 SIM_MAX_FILES = 16;

// Result codes of SimProfile_Load.
constexpr u32 SIM_PROFILE_OK = 0;
constexpr u32 SIM_PROFILE_UNREADABLE = 1;  // missing, empty or malformed: all defaults
constexpr u32 SIM_PROFILE_REFUSED = 2;     // read, but some keys were unknown or refused

// FPGA identity presets.
struct SimCard_st {
    u32 slot;           // register 16
    u32 boardValue;     // register 18
    u32 portCount;      // register 19
    u32 camCard;        // register 32, 0 or 1
    u32 logicVersion;   // register 0
    u32 hwVersionPins;  // hardware version pins
    u32 r850Ports;      // bit p: an R850 instead of the MxL608 behind port p's demodulator
    u32 txChipId = 0;   // DVB-T/T2 card: 1023 makes every port an AVL67X2 with an R850
    u32 cxdChipId = 0;  // chip id of the CXD682x models; 0: 412
};

struct SimInput_st {
    u32 port;
    std::string feed;  // absolute path of an MPEG-TS file, empty for none
    u32 bitrate;       // bit/s, 0 = from the PCR
};

// A file of the card's own ("/ombrix_data/...", "/ombrix_app/...") laid out
// at a start that finds none there.
struct SimFile_st {
    std::string path;
    std::string content;
};

struct SimCommand_st {
    std::string program;
    int result;
    std::string output;
};

// IPv4 addresses as u32, first dotted part in the most significant byte.
struct SimAddresses_st {
    u32 backboard;
    u32 cardBase;  // card in slot s is cardBase + s
    u32 fallbackBackboard;
    u32 fallbackCardBase;
};

struct SimProfile_st {
    SimCard_st card;
    std::array<SimInput_st, SIM_MAX_INPUTS> inputs;
    u32 inputCount;
    bool camPresent;
    bool eepromPresent;
    std::array<u8, SIM_EEPROM_SIZE> eeprom;  // unset bytes read 0xFF, as erased
    s32 temperatureMdeg;
    u16 webPort;
    bool webTrustLoopback;  // 127.0.0.1 needs no web login
    u16 snmpPort;
    u32 trapAddress;
    u16 trapPort;
    SimAddresses_st addresses;
    std::string serialTty;  // empty: none
    bool scannerTableParser;
    bool siCapture;  // inserted SI packets also written to var/sim/si/stream-<id>.ts
    bool tsipEmit;   // the TS-over-IP emitter sends the card's output streams
    u32 phyId;
    std::array<SimCommand_st, SIM_MAX_COMMANDS> commands;
    u32 commandCount;
    std::array<SimFile_st, SIM_MAX_FILES> files;
    u32 fileCount;
};

// Parses the file and replaces the record (and the raw root) with it; on any
// failure the defaults stay in force and the reason is logged. Load while no
// other thread reads the profile (at start, or in a test).
u32 SimProfile_Load(std::string_view path);
// Reads the file as the card would and lists what it would refuse or not
// find, one line each naming the file, the key and the reason (a feed that
// cannot be read among them); empty when the card takes the whole file. The
// loaded profile is left as it was.
std::vector<std::string> SimProfile_Check(std::string_view path);
// Forgets any profile: the record holds the defaults and the root is null.
void SimProfile_LoadDefaults();
// The record. It loads Platform_SimProfilePath() when nothing was loaded yet
// or when the platform's profile changed since the last load (tests that
// select a profile of their own); without one it holds the defaults.
const SimProfile_st &SimProfile_Get();
// The parsed JSON root, null when no profile was parsed.
const cJSON *SimProfile_Root();
// The folder of the loaded profile (relative feed paths are resolved there).
const std::string &SimProfile_Folder();

// The profile's result for a command, matched by argv[0] and then by its last
// path component; false when the profile names none.
bool SimProfile_FindCommand(std::string_view program, int *result, std::string *output);
// Address of the card in the given slot.
u32 SimProfile_CardAddress(u32 slot);
