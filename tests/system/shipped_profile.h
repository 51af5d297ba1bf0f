#pragma once
// Whole-process tests that start a card from a profile shipped in
// sim/profiles: the root laid out as scripts/run lays it out, the profile
// copied with its feeds named from the shipped folder and moved onto the
// test's own chassis addresses and ports.
#include "common/files.h"
#include "system/card_process.h"
#include "system/peer_chassis.h"

#include <cjson/cJSON.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace systest {

inline fs::path ShippedProfileFolder() { return fs::path(SOURCE_DIR) / "sim/profiles"; }

using JsonPtr = std::unique_ptr<cJSON, void (*)(cJSON *)>;

// The shipped profile as read; null when it does not parse.
inline JsonPtr ReadShippedProfile(const std::string &name)
{
    return JsonPtr(cJSON_Parse(testcommon::ReadText(ShippedProfileFolder() / (name + ".json")).c_str()), cJSON_Delete);
}

// The carriers of the port in the profile's RF world (null when none).
inline cJSON *PortCarriers(cJSON *world, int port)
{
    cJSON *entry = nullptr;
    cJSON_ArrayForEach(entry, world)
    {
        if (cJSON_GetObjectItem(entry, "port")->valueint == port) return cJSON_GetObjectItem(entry, "carriers");
    }
    return nullptr;
}

// The profile's RF world as JSON text, changed by edit(world) and without the
// carriers of port `without` (-1: all of them).
template <typename Edit>
std::string ShippedWorld(const std::string &name, int without, Edit edit)
{
    JsonPtr p = ReadShippedProfile(name);
    cJSON *world = cJSON_GetObjectItem(p.get(), "rf_inputs");
    edit(world);
    cJSON *entry = nullptr;
    cJSON_ArrayForEach(entry, world)
    {
        if (cJSON_GetObjectItem(entry, "port")->valueint == without)
            cJSON_ReplaceItemInObject(entry, "carriers", cJSON_CreateArray());
    }
    char *text = cJSON_PrintUnformatted(world);
    std::string out = text != nullptr ? text : "";
    cJSON_free(text);
    return out;
}

inline std::string ShippedWorld(const std::string &name, int without = -1)
{
    return ShippedWorld(name, without, [](cJSON *) {});
}

// Lays the root out and writes the card's profile, first changed by
// edit(profile) with what the test itself adds on top; false when a step
// failed.
template <typename Edit>
bool WriteShippedProfile(CardProcess &card, PeerChassis &chassis, const std::string &name, unsigned short web,
                         unsigned short snmp, Edit edit)
{
    if (card.root().empty() || !chassis.opened()) return false;
    const fs::path said = card.root() / "layout-root.out";
    if (RunToEnd("/bin/bash", {(fs::path(SOURCE_DIR) / "scripts/layout-root").string(), card.root().string()}, {},
                 {}, said, said.string() + ".err") != 0)
        return false;
    JsonPtr p = ReadShippedProfile(name);
    if (!p) return false;
    edit(p.get());
    cJSON *input = nullptr;
    cJSON_ArrayForEach(input, cJSON_GetObjectItem(p.get(), "inputs"))
    {
        cJSON *feed = cJSON_GetObjectItem(input, "feed");
        if (cJSON_IsString(feed) && feed->valuestring[0] != '/')
            cJSON_ReplaceItemInObject(input, "feed",
                                      cJSON_CreateString((ShippedProfileFolder() / feed->valuestring).c_str()));
    }
    auto set = [&](const char *key, cJSON *value) {
        cJSON_DeleteItemFromObject(p.get(), key);
        cJSON_AddItemToObject(p.get(), key, value);
    };
    set("serial_tty", cJSON_CreateString(chassis.serial.pty.follower.c_str()));
    cJSON *addresses = cJSON_CreateObject();
    cJSON_AddStringToObject(addresses, "fallback_backboard", (chassis.net() + "10").c_str());
    cJSON_AddStringToObject(addresses, "fallback_card_base", (chassis.net() + "11").c_str());
    set("addresses", addresses);
    set("web_port", cJSON_CreateNumber(web));
    set("snmp_port", cJSON_CreateNumber(snmp));
    set("tsip_emit", cJSON_CreateFalse());
    char *text = cJSON_Print(p.get());
    std::ofstream(card.Profile()) << text;
    cJSON_free(text);
    return true;
}

inline bool WriteShippedProfile(CardProcess &card, PeerChassis &chassis, const std::string &name, unsigned short web,
                                unsigned short snmp)
{
    return WriteShippedProfile(card, chassis, name, web, snmp, [](cJSON *) {});
}

// The profile's member `key`, replaced by the JSON text (an overlay's own).
inline void SetMember(cJSON *object, const char *key, const std::string &json)
{
    cJSON_DeleteItemFromObject(object, key);
    cJSON_AddItemToObject(object, key, cJSON_Parse(json.c_str()));
}

}  // namespace systest
