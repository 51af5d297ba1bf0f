// The simulated card's profile (see sim/README.md for the keys).
#include "sim/profile.h"

#include "core/log.h"
#include "core/platform.h"

#include <cjson/cJSON.h>

#include <arpa/inet.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <vector>

namespace {

// Turns a JSON profile into the record that describes the simulated card, with defaults standing
// in for whatever is absent or refused. ParseFile reads and checks the JSON, Parser copies it key
// by key into a local record, and Replace publishes that record with its tree, folder and path.
// SimProfile_Get loads at first use and again when the platform names another profile, and the
// other getters go through it. SimProfile_Check runs the same parser but gathers the problems and
// leaves the profile in force alone. Loads and replacements happen under one mutex that is not
// recursive.
constexpr u32 LoopbackAddr(u32 last) { return 0x7F000000u | last; }

// Every load starts from this record, so a key missing from a new profile falls back to its value
// here and not to that of the profile before. The fallback addresses lie one subnet up: 0x0100 +
// 10 gives 127.0.1.10.
SimProfile_st DefaultRecord()
{
    SimProfile_st p{};
    p.card = SimCard_st{3, 1, 4, 0, 0x00010000u, 0, 0, 0};
    p.inputCount = 0;
    p.camPresent = false;
    p.eepromPresent = false;
    p.eeprom.fill(0xFF);
    p.temperatureMdeg = 45000;
    p.webPort = 8080;
    p.webTrustLoopback = true;
    p.snmpPort = 1161;
    p.trapAddress = LoopbackAddr(1);
    p.trapPort = 1162;
    p.addresses = SimAddresses_st{LoopbackAddr(10), LoopbackAddr(11), LoopbackAddr(0x0100 + 10),
                                  LoopbackAddr(0x0100 + 11)};
    p.scannerTableParser = false;
    p.siCapture = false;
    p.tsipEmit = false;
    p.phyId = 0x0000011Au;
    p.commandCount = 0;
    p.fileCount = 0;
    return p;
}

struct ProfileState_st {
    std::mutex loadLock;
    bool loaded = false;
    SimProfile_st record = DefaultRecord();
    // Owned here and freed by Replace; null while the defaults are in force.
    cJSON *root = nullptr;
    std::string folder;
    std::string path;
    // The platform's profile when the record was last chosen: a test that
    // selects another profile gets it on the next read.
    std::string platformPath;
};

ProfileState_st &State()
{
    static ProfileState_st s_state;
    return s_state;
}

// One parse; counts what was refused so the caller can report it.
struct Parser {
    std::string file;
    // Already filled with defaults by the caller, so refusing a key just means not writing to it.
    SimProfile_st *out;
    std::string folder;
    u32 refused = 0;
    // A check collects what it refuses (and looks at the feeds) instead of
    // logging it.
    std::vector<std::string> *problems = nullptr;

    // Counts in both modes; a load reports through the count and the log, a check through the
    // list.
    void Refuse(const char *key, const std::string &why)
    {
        ++refused;
        if (problems != nullptr) {
            problems->push_back("profile " + file + ": key \"" + key + "\" " + why);
            return;
        }
        LOG_AT("ERROR", "SYS", "profile %s: key \"%s\" %s, default kept\n", file.c_str(), key, why.c_str());
    }

    // Unknown keys are counted and reported but do not stop the parse. Names are compared with
    // case, as the lookups do, so "Slot" is unknown and is not read as "slot".
    void CheckKeys(const cJSON *object, const char *where, std::initializer_list<const char *> known)
    {
        for (const cJSON *item = object->child; item != nullptr; item = item->next) {
            bool found = false;
            for (const char *name : known) {
                if (item->string != nullptr && std::strcmp(item->string, name) == 0) {
                    found = true;
                    break;
                }
            }
            if (!found) {
                ++refused;
                const char *name = item->string != nullptr ? item->string : "";
                if (problems != nullptr) {
                    problems->push_back("profile " + file + ": unknown key \"" + name + "\" in " + where);
                    continue;
                }
                LOG_AT("ERROR", "SYS", "profile %s: unknown key \"%s\" in %s\n", file.c_str(), name, where);
            }
        }
    }

    // Register values may be hex text ("0x0000011A"); other numbers may not.
    bool UInt(const cJSON *item, const char *key, double max, u32 *value, bool text = false)
    {
        // An absent key is no error: false without a refusal, and the value stays as it was.
        if (item == nullptr) {
            return false;
        }
        double v = 0;
        if (cJSON_IsNumber(item)) {
            v = item->valuedouble;
        } else if (text && cJSON_IsString(item) && item->valuestring[0] != '\0') {
            char *end = nullptr;
            // Base 0 takes "0x1F" as hex and a leading zero as octal, so "010" is 8. strtoull
            // accepts a minus sign and wraps the result, hence the test for '-'. Text too large
            // saturates and fails the range test below.
            unsigned long long parsed = std::strtoull(item->valuestring, &end, 0);
            if (*end != '\0' || item->valuestring[0] == '-') {
                Refuse(key, "is not a number");
                return false;
            }
            v = static_cast<double>(parsed);
        } else {
            Refuse(key, "is not a number");
            return false;
        }
        // Runs before the cast, since converting a double outside the range of u32 is undefined.
        // The floor test refuses fractions such as 1.5; a double holds every u32 exactly.
        if (v < 0 || v > max || std::floor(v) != v) {
            Refuse(key, "is out of range");
            return false;
        }
        *value = static_cast<u32>(v);
        return true;
    }

    bool Bool(const cJSON *item, const char *key, bool *value)
    {
        if (item == nullptr) {
            return false;
        }
        if (cJSON_IsBool(item)) {
            *value = cJSON_IsTrue(item);
            return true;
        }
        // The numbers 0 and 1 pass as booleans; 2 or the text "true" is refused.
        if (cJSON_IsNumber(item) && (item->valuedouble == 0 || item->valuedouble == 1)) {
            *value = item->valuedouble == 1;
            return true;
        }
        Refuse(key, "is not true or false");
        return false;
    }

    bool Text(const cJSON *item, const char *key, std::string *value)
    {
        if (item == nullptr) {
            return false;
        }
        if (!cJSON_IsString(item)) {
            Refuse(key, "is not a text");
            return false;
        }
        *value = item->valuestring;
        return true;
    }

    void Port(const cJSON *item, const char *key, u16 *value)
    {
        u32 v = 0;
        if (item == nullptr) {
            return;
        }
        if (UInt(item, key, 65535, &v)) {
            // Zero passes the range test of UInt, so it is refused here and the default port
            // stays.
            if (v == 0) {
                Refuse(key, "is port 0");
            } else {
                *value = static_cast<u16>(v);
            }
        }
    }

    // A simulated card never sends anywhere but 127.0.0.0/8.
    bool Loopback(const char *text, const char *key, u32 *value)
    {
        in_addr addr{};
        if (inet_pton(AF_INET, text, &addr) != 1) {
            Refuse(key, "is not an IPv4 address");
            return false;
        }
        u32 host = ntohl(addr.s_addr);
        if ((host >> 24) != 127) {
            Refuse(key, "lies outside 127.0.0.0/8");
            return false;
        }
        *value = host;
        return true;
    }

    void Address(const cJSON *item, const char *key, u32 *value)
    {
        std::string text;
        // Text returns false for an absent key, so a profile may name just some of the addresses.
        if (Text(item, key, &text)) {
            Loopback(text.c_str(), key, value);
        }
    }

    void Card(const cJSON *card)
    {
        if (!cJSON_IsObject(card)) {
            Refuse("card", "is not an object");
            return;
        }
        CheckKeys(card, "\"card\"", {"slot", "board_value", "port_count", "cam_card", "logic_version", "hw_version_pins",
                                        "tuners", "tx_chip_id", "cxd682x_chip_id"});
        SimCard_st &c = out->card;
        // Each field stands alone: a refused one keeps its default and the rest are still read.
        // The last argument marks the fields that may be written as hex text.
        UInt(cJSON_GetObjectItemCaseSensitive(card, "slot"), "slot", 15, &c.slot);
        UInt(cJSON_GetObjectItemCaseSensitive(card, "board_value"), "board_value", 4294967295.0, &c.boardValue, true);
        UInt(cJSON_GetObjectItemCaseSensitive(card, "port_count"), "port_count", 4294967295.0, &c.portCount, true);
        UInt(cJSON_GetObjectItemCaseSensitive(card, "cam_card"), "cam_card", 1, &c.camCard);
        UInt(cJSON_GetObjectItemCaseSensitive(card, "logic_version"), "logic_version", 4294967295.0, &c.logicVersion, true);
        UInt(cJSON_GetObjectItemCaseSensitive(card, "hw_version_pins"), "hw_version_pins", 4294967295.0,
             &c.hwVersionPins, true);
        Tuners(cJSON_GetObjectItemCaseSensitive(card, "tuners"), &c.r850Ports);
        UInt(cJSON_GetObjectItemCaseSensitive(card, "tx_chip_id"), "tx_chip_id", 4294967295.0, &c.txChipId, true);
        UInt(cJSON_GetObjectItemCaseSensitive(card, "cxd682x_chip_id"), "cxd682x_chip_id", 1023, &c.cxdChipId);
    }

    void Tuners(const cJSON *tuners, u32 *r850Ports)
    {
        if (tuners == nullptr) {
            return;
        }
        if (!cJSON_IsArray(tuners) || cJSON_GetArraySize(tuners) > 4) {
            Refuse("tuners", "is not a list of at most 4 tuner names");
            return;
        }
        // Collected aside and stored only when the whole list is good, so a bad name leaves the
        // default. ["MxL608", "R850"] gives bit 1, the value 2.
        u32 bits = 0;
        u32 port = 0;
        for (const cJSON *t = tuners->child; t != nullptr; t = t->next, ++port) {
            // An item that is not a string becomes an empty name and is refused like a wrong one.
            const std::string_view name = cJSON_IsString(t) ? t->valuestring : "";
            if (name == "R850") {
                bits |= 1u << port;
            } else if (name != "MxL608") {
                Refuse("tuners", "names a tuner other than \"R850\" or \"MxL608\"");
                return;
            }
        }
        *r850Ports = bits;
    }

    void Inputs(const cJSON *inputs)
    {
        if (!cJSON_IsArray(inputs)) {
            Refuse("inputs", "is not an array");
            return;
        }
        for (const cJSON *entry = inputs->child; entry != nullptr; entry = entry->next) {
            if (!cJSON_IsObject(entry)) {
                Refuse("inputs", "holds an entry that is not an object");
                // A bad entry is skipped and the ones after it are still read.
                continue;
            }
            CheckKeys(entry, "an \"inputs\" entry", {"port", "feed", "bitrate"});
            SimInput_st input{0, "", 0};
            const cJSON *port = cJSON_GetObjectItemCaseSensitive(entry, "port");
            if (port == nullptr) {
                Refuse("port", "is missing in an \"inputs\" entry, entry skipped");
                continue;
            }
            if (!UInt(port, "port", SIM_MAX_INPUTS - 1, &input.port)) {
                continue;
            }
            // Besides catching mistakes this bounds the list: ports are below SIM_MAX_INPUTS and
            // distinct, so inputCount cannot pass SIM_MAX_INPUTS.
            bool duplicate = false;
            for (u32 i = 0; i < out->inputCount; ++i) {
                duplicate = duplicate || out->inputs[i].port == input.port;
            }
            if (duplicate) {
                Refuse("port", "names a port twice, entry skipped");
                continue;
            }
            std::string feed;
            if (Text(cJSON_GetObjectItemCaseSensitive(entry, "feed"), "feed", &feed) && !feed.empty()) {
                std::filesystem::path p(feed);
                // A relative feed is taken from the profile's folder, not the working directory.
                // The path is tidied as text only, without touching the disk: "../ts/a.ts" beside
                // a profile in /etc/sim becomes /etc/ts/a.ts.
                input.feed = (p.is_absolute() ? p : std::filesystem::path(folder) / p).lexically_normal().string();
                // The card itself goes on without the feed, which a control
                // file may still bring; a check says it cannot be played.
                std::error_code ec;
                if (problems != nullptr &&
                    (!std::filesystem::is_regular_file(input.feed, ec) || !std::ifstream(input.feed).good())) {
                    Refuse("feed", "names " + input.feed + ", which cannot be read");
                }
            }
            // A refused bitrate leaves 0 and the input is still added.
            UInt(cJSON_GetObjectItemCaseSensitive(entry, "bitrate"), "bitrate", 4294967295.0, &input.bitrate);
            out->inputs[out->inputCount++] = input;
        }
    }

    void Eeprom(const cJSON *item)
    {
        std::string text;
        if (!Text(item, "eeprom", &text)) {
            return;
        }
        std::array<u8, SIM_EEPROM_SIZE> bytes;
        // Text shorter than the EEPROM leaves the remaining bytes at 0xFF.
        bytes.fill(0xFF);
        size_t count = 0;
        int high = -1;
        for (char ch : text) {
            if (ch == ' ' || ch == '\n' || ch == '\t') {
                continue;
            }
            int nibble = (ch >= '0' && ch <= '9')   ? ch - '0'
                         : (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10
                         : (ch >= 'A' && ch <= 'F') ? ch - 'A' + 10
                                                    : -1;
            if (nibble < 0) {
                Refuse("eeprom", "is not hex text");
                return;
            }
            // The first digit of a pair waits in high, and -1 means none is waiting. Blanks are
            // skipped even inside a pair, so "A B" is the single byte 0xAB.
            if (high < 0) {
                high = nibble;
                continue;
            }
            // Checked when a pair completes and before it is stored, so byte 513 is refused
            // without being written.
            if (count >= SIM_EEPROM_SIZE) {
                Refuse("eeprom", "holds more than 512 bytes");
                return;
            }
            bytes[count++] = static_cast<u8>(high << 4 | nibble);
            high = -1;
        }
        if (high >= 0) {
            Refuse("eeprom", "has an odd number of hex digits");
            return;
        }
        // Reached only when the whole text was good; until then the record keeps its default and
        // no EEPROM is present.
        out->eeprom = bytes;
        out->eepromPresent = true;
    }

    void Temperature(const cJSON *item)
    {
        if (item == nullptr) {
            return;
        }
        // The range is checked before the cast to s32, and a fraction of a millidegree is refused.
        if (!cJSON_IsNumber(item) || std::floor(item->valuedouble) != item->valuedouble ||
            item->valuedouble < -273150 || item->valuedouble > 1000000) {
            Refuse("temperature_mdeg", "is not a whole number of millidegrees");
            return;
        }
        out->temperatureMdeg = static_cast<s32>(item->valuedouble);
    }

    void TrapReceiver(const cJSON *item)
    {
        std::string text;
        if (!Text(item, "trap_receiver", &text)) {
            return;
        }
        // Splits at the last colon; the host part must then pass as an IPv4 address.
        size_t colon = text.rfind(':');
        if (colon == std::string::npos) {
            Refuse("trap_receiver", "is not address:port");
            return;
        }
        std::string host = text.substr(0, colon);
        std::string portText = text.substr(colon + 1);
        char *end = nullptr;
        unsigned long port = std::strtoul(portText.c_str(), &end, 10);
        // strtoul stops at the first character it cannot use, so "162x" leaves end on the x and is
        // refused.
        if (portText.empty() || *end != '\0' || port == 0 || port > 65535) {
            Refuse("trap_receiver", "has no valid port");
            return;
        }
        u32 addr = 0;
        // Address and port change together; a bad one of either keeps both defaults.
        if (Loopback(host.c_str(), "trap_receiver", &addr)) {
            out->trapAddress = addr;
            out->trapPort = static_cast<u16>(port);
        }
    }

    void Addresses(const cJSON *item)
    {
        if (!cJSON_IsObject(item)) {
            Refuse("addresses", "is not an object");
            return;
        }
        CheckKeys(item, "\"addresses\"", {"backboard", "card_base", "fallback_backboard", "fallback_card_base"});
        SimAddresses_st &a = out->addresses;
        Address(cJSON_GetObjectItemCaseSensitive(item, "backboard"), "backboard", &a.backboard);
        Address(cJSON_GetObjectItemCaseSensitive(item, "card_base"), "card_base", &a.cardBase);
        Address(cJSON_GetObjectItemCaseSensitive(item, "fallback_backboard"), "fallback_backboard",
                &a.fallbackBackboard);
        Address(cJSON_GetObjectItemCaseSensitive(item, "fallback_card_base"), "fallback_card_base",
                &a.fallbackCardBase);
        // Slot 15 must stay inside the loopback net too.
        for (u32 *base : {&a.cardBase, &a.fallbackCardBase}) {
            if (((*base + 15) >> 24) != 127) {
                Refuse(base == &a.cardBase ? "card_base" : "fallback_card_base", "leaves 127.0.0.0/8 for slot 15");
                *base = base == &a.cardBase ? LoopbackAddr(11) : LoopbackAddr(0x0100 + 11);
            }
        }
    }

    void Commands(const cJSON *item)
    {
        if (!cJSON_IsObject(item)) {
            Refuse("commands", "is not an object");
            return;
        }
        for (const cJSON *entry = item->child; entry != nullptr; entry = entry->next) {
            const char *program = entry->string != nullptr ? entry->string : "";
            // The key itself is the program's name, so an entry without one could not be looked
            // up.
            if (!cJSON_IsObject(entry) || program[0] == '\0') {
                Refuse("commands", "holds an entry that is not a named object");
                continue;
            }
            // Checked before the entry is stored, so commandCount does not pass SIM_MAX_COMMANDS;
            // later entries are each refused.
            if (out->commandCount >= SIM_MAX_COMMANDS) {
                Refuse(program, "is one command too many");
                continue;
            }
            CheckKeys(entry, "a \"commands\" entry", {"result", "output"});
            // Without further keys a command succeeds with result 0 and prints nothing.
            SimCommand_st command{program, 0, ""};
            const cJSON *result = cJSON_GetObjectItemCaseSensitive(entry, "result");
            if (result != nullptr) {
                // A bad result drops the whole command, while a bad output below is counted but
                // the command stays, with empty output.
                if (cJSON_IsNumber(result) && std::floor(result->valuedouble) == result->valuedouble &&
                    std::fabs(result->valuedouble) <= 255) {
                    command.result = static_cast<int>(result->valuedouble);
                } else {
                    Refuse("result", "is not a whole number from -255 to 255");
                    continue;
                }
            }
            Text(cJSON_GetObjectItemCaseSensitive(entry, "output"), "output", &command.output);
            out->commands[out->commandCount++] = command;
        }
    }

    void Top(const cJSON *root)
    {
        // "cams", "rf_inputs", "biss" and "arp" are known here but not read by this parser; they
        // stay in the tree that SimProfile_Root hands out.
        CheckKeys(root, "the top level",
                  {"card", "inputs", "cam_present", "cams", "eeprom", "temperature_mdeg", "web_port", "snmp_port",
                   "trap_receiver", "addresses", "serial_tty", "scanner_table_parser", "si_capture", "phy_id", "commands",
                   "rf_inputs", "web_trust_loopback", "biss", "arp", "tsip_emit", "files"});
        const cJSON *item = nullptr;
        // The null test belongs to this caller: Card, Inputs, Commands and the like would refuse
        // an absent key as the wrong type, whereas Text, Bool, UInt, Port and Temperature take
        // null as absent.
        if ((item = cJSON_GetObjectItemCaseSensitive(root, "card")) != nullptr) {
            Card(item);
        }
        if ((item = cJSON_GetObjectItemCaseSensitive(root, "inputs")) != nullptr) {
            Inputs(item);
        }
        Bool(cJSON_GetObjectItemCaseSensitive(root, "cam_present"), "cam_present", &out->camPresent);
        if ((item = cJSON_GetObjectItemCaseSensitive(root, "eeprom")) != nullptr) {
            Eeprom(item);
        }
        Temperature(cJSON_GetObjectItemCaseSensitive(root, "temperature_mdeg"));
        Port(cJSON_GetObjectItemCaseSensitive(root, "web_port"), "web_port", &out->webPort);
        Bool(cJSON_GetObjectItemCaseSensitive(root, "web_trust_loopback"), "web_trust_loopback", &out->webTrustLoopback);
        Port(cJSON_GetObjectItemCaseSensitive(root, "snmp_port"), "snmp_port", &out->snmpPort);
        if ((item = cJSON_GetObjectItemCaseSensitive(root, "trap_receiver")) != nullptr) {
            TrapReceiver(item);
        }
        if ((item = cJSON_GetObjectItemCaseSensitive(root, "addresses")) != nullptr) {
            Addresses(item);
        }
        Text(cJSON_GetObjectItemCaseSensitive(root, "serial_tty"), "serial_tty", &out->serialTty);
        Bool(cJSON_GetObjectItemCaseSensitive(root, "scanner_table_parser"), "scanner_table_parser",
             &out->scannerTableParser);
        Bool(cJSON_GetObjectItemCaseSensitive(root, "si_capture"), "si_capture", &out->siCapture);
        Bool(cJSON_GetObjectItemCaseSensitive(root, "tsip_emit"), "tsip_emit", &out->tsipEmit);
        UInt(cJSON_GetObjectItemCaseSensitive(root, "phy_id"), "phy_id", 4294967295.0, &out->phyId, true);
        if ((item = cJSON_GetObjectItemCaseSensitive(root, "commands")) != nullptr) {
            Commands(item);
        }
        if ((item = cJSON_GetObjectItemCaseSensitive(root, "files")) != nullptr) {
            Files(item);
        }
    }

    // {"/ombrix_data/x": {"text": "..."} or {"hex": "01 00 00 00"}}: only the
    // card's own folders, so that a profile cannot reach beyond them.
    void Files(const cJSON *files)
    {
        // The size is checked up front, so the loop needs no bound of its own when it raises
        // fileCount.
        if (!cJSON_IsObject(files) || cJSON_GetArraySize(files) > static_cast<int>(SIM_MAX_FILES)) {
            Refuse("files", "is not an object of at most 16 files");
            return;
        }
        for (const cJSON *f = files->child; f != nullptr; f = f->next) {
            const std::string_view path = f->string != nullptr ? f->string : "";
            const bool own = path.starts_with("/ombrix_data/") || path.starts_with("/ombrix_app/");
            // The prefix alone is not enough, since "/../" further on would climb out again. A
            // trailing slash is refused because it names a folder.
            if (!own || path.find("/../") != std::string_view::npos || path.ends_with("/..") || path.ends_with("/")) {
                Refuse("files", "names a file outside \"/ombrix_data/\" and \"/ombrix_app/\"");
                // Unlike inputs and commands, a bad entry ends the list here; files taken before
                // it stay in the record.
                return;
            }
            // Exactly one member, so an entry cannot give both "text" and "hex".
            if (!cJSON_IsObject(f) || cJSON_GetArraySize(f) != 1) {
                Refuse("files", "holds an entry that is not {\"text\": ...} or {\"hex\": ...}");
                return;
            }
            SimFile_st file{std::string(path), {}};
            std::string text;
            if (const cJSON *t = cJSON_GetObjectItemCaseSensitive(f, "text"); t != nullptr) {
                if (!Text(t, "files", &file.content)) return;
            } else if (const cJSON *h = cJSON_GetObjectItemCaseSensitive(f, "hex"); h != nullptr) {
                if (!Text(h, "files", &text) || !Hex(text, &file.content)) {
                    Refuse("files", "holds hex text that is not whole bytes");
                    return;
                }
            } else {
                Refuse("files", "holds an entry that is not {\"text\": ...} or {\"hex\": ...}");
                return;
            }
            // Only a complete file gets here, so partly decoded content is dropped with the local
            // variable.
            out->files[out->fileCount++] = std::move(file);
        }
    }

    // Stricter on blanks than Eeprom: only a space is skipped. "01 00 00 00" gives four bytes, and
    // a digit left over at the end makes it false. Bytes decoded before a failure stay in the
    // output, so the caller must discard it.
    static bool Hex(const std::string &text, std::string *bytes)
    {
        int high = -1;
        for (char ch : text) {
            if (ch == ' ') continue;
            const int nibble = (ch >= '0' && ch <= '9')   ? ch - '0'
                               : (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10
                               : (ch >= 'A' && ch <= 'F') ? ch - 'A' + 10
                                                          : -1;
            if (nibble < 0) return false;
            if (high < 0) {
                high = nibble;
            } else {
                bytes->push_back(static_cast<char>(high << 4 | nibble));
                high = -1;
            }
        }
        return high < 0;
    }
};

// Called with loadLock held. Takes ownership of root and frees the tree before it, so a pointer
// got from SimProfile_Root does not outlive the next replacement.
void Replace(ProfileState_st &s, const SimProfile_st &record, cJSON *root, std::string folder, std::string path)
{
    cJSON_Delete(s.root);
    s.root = root;
    s.record = record;
    s.folder = std::move(folder);
    s.path = std::move(path);
    // Remembers what the platform named at this moment, even when another path was loaded, so that
    // SimProfile_Get keeps an explicit choice until the platform's path changes.
    s.platformPath = Platform_SimProfilePath();
    s.loaded = true;
}

// The file's JSON object, or null with what is wrong with the file.
cJSON *ParseFile(const std::string &path, std::string *why)
{
    std::error_code ec;
    // Tested first because on Linux a folder can be opened as a stream and would then be reported
    // as empty.
    if (std::filesystem::is_directory(path, ec)) {
        *why = "is a folder, not a file";
        return nullptr;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *why = "cannot be read";
        return nullptr;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        *why = "is empty";
        return nullptr;
    }
    const char *end = nullptr;
    // The terminator is part of the buffer so that trailing bytes (also after
    // a zero byte) make the file malformed.
    cJSON *root = cJSON_ParseWithLengthOpts(text.c_str(), text.size() + 1, &end, 1);
    // Parsing stops at the first zero byte. For "{}" followed by a zero and more text, end lies at
    // 2, short of the file's size, so the file is refused.
    if (root != nullptr && end != text.c_str() + text.size()) {
        cJSON_Delete(root);
        root = nullptr;
    }
    if (root == nullptr || !cJSON_IsObject(root)) {
        // The position is known only when parsing itself failed; valid JSON of another kind, such
        // as an array, reports byte 0.
        size_t at = (root == nullptr && end != nullptr && end >= text.c_str()) ? static_cast<size_t>(end - text.c_str())
                                                                             : 0;
        *why = "is not a JSON object (near byte " + std::to_string(at) + ")";
        cJSON_Delete(root);
        return nullptr;
    }
    return root;
}

// The caller holds loadLock. Whatever the outcome, a record is in force afterwards, and the result
// tells whether the file was unreadable, had refused keys or was taken whole.
u32 LoadLocked(ProfileState_st &s, std::string_view pathView)
{
    std::string path(pathView);
    std::string folder = std::filesystem::path(path).parent_path().string();
    SimProfile_st defaults = DefaultRecord();
    if (path.empty()) {
        LOG_AT("ERROR", "SYS", "no profile named, defaults in force\n");
        Replace(s, defaults, nullptr, "", "");
        return SIM_PROFILE_UNREADABLE;
    }
    std::string why;
    cJSON *root = ParseFile(path, &why);
    if (root == nullptr) {
        LOG_AT("ERROR", "SYS", "profile %s %s, defaults in force\n", path.c_str(), why.c_str());
        // The failed path is kept and the state counts as loaded, so the file is not tried and
        // logged again at every read.
        Replace(s, defaults, nullptr, folder, path);
        return SIM_PROFILE_UNREADABLE;
    }
    SimProfile_st record = defaults;
    Parser parser{path, &record, folder};
    // Fills the local copy; nothing of it shows until Replace stores it in one go.
    parser.Top(root);
    // The tree now belongs to the state and must not be deleted here.
    Replace(s, record, root, folder, path);
    LOG_AT("INFO", "SYS", "profile %s loaded, %u key(s) refused\n", path.c_str(), parser.refused);
    // A profile with refused keys is still in force; the code only says that some of it was not
    // used.
    return parser.refused == 0 ? SIM_PROFILE_OK : SIM_PROFILE_REFUSED;
}

}  // namespace

u32 SimProfile_Load(std::string_view path)
{
    ProfileState_st &s = State();
    std::lock_guard<std::mutex> guard(s.loadLock);
    return LoadLocked(s, path);
}

// Works on its own record and tree, so it needs no lock. An empty list means that nothing was
// refused; an unreadable file gives one entry.
std::vector<std::string> SimProfile_Check(std::string_view pathView)
{
    const std::string path(pathView);
    std::string why;
    cJSON *root = ParseFile(path, &why);
    if (root == nullptr) return {"profile " + path + " " + why};
    std::vector<std::string> problems;
    SimProfile_st record = DefaultRecord();
    Parser parser{path, &record, std::filesystem::path(path).parent_path().string()};
    parser.problems = &problems;
    parser.Top(root);
    // Not handed to Replace, so it is freed here.
    cJSON_Delete(root);
    return problems;
}

void SimProfile_LoadDefaults()
{
    ProfileState_st &s = State();
    std::lock_guard<std::mutex> guard(s.loadLock);
    Replace(s, DefaultRecord(), nullptr, "", "");
}

// Returns a reference to the one shared record, which a later load overwrites in place: a caller
// that needs old values after a change of profile has to copy them.
const SimProfile_st &SimProfile_Get()
{
    ProfileState_st &s = State();
    {
        std::lock_guard<std::mutex> guard(s.loadLock);
        const std::string &path = Platform_SimProfilePath();
        // True at first use and whenever the platform names a different path. The comparison is
        // with the platform's path at the last replacement, not with the file that was loaded.
        if (!s.loaded || s.platformPath != path) {
            if (path.empty()) {
                // Goes straight to Replace because LoadLocked would log an empty path as an error.
                Replace(s, DefaultRecord(), nullptr, "", "");  // the card platform has no profile
            } else {
                // SimProfile_Load would take loadLock a second time and deadlock.
                LoadLocked(s, path);
            }
        }
    }
    return s.record;
}

const cJSON *SimProfile_Root()
{
    // Called for its effect: it brings in a newly named profile before the tree is handed out. The
    // result is null when defaults are in force.
    SimProfile_Get();
    return State().root;
}

const std::string &SimProfile_Folder()
{
    // Run first so that the folder belongs to the profile now named.
    SimProfile_Get();
    return State().folder;
}

bool SimProfile_FindCommand(std::string_view program, int *result, std::string *output)
{
    const SimProfile_st &p = SimProfile_Get();
    size_t slash = program.rfind('/');
    std::string_view base = slash == std::string_view::npos ? program : program.substr(slash + 1);
    // The full name is tried against every command before the bare one, so an entry
    // "/usr/bin/date" beats "date" for that program whatever their order, while "/bin/date" falls
    // back to "date".
    for (std::string_view name : {program, base}) {
        for (u32 i = 0; i < p.commandCount; ++i) {
            if (p.commands[i].program == name) {
                if (result != nullptr) {
                    *result = p.commands[i].result;
                }
                if (output != nullptr) {
                    *output = p.commands[i].output;
                }
                return true;
            }
        }
    }
    // With no match the outputs are left untouched; either pointer may be null when the caller
    // does not want it.
    return false;
}

u32 SimProfile_CardAddress(u32 slot)
{
    return SimProfile_Get().addresses.cardBase + slot;
}
