#pragma once
// One SNMPv2c request at a time to an agent on loopback, through the
// library's own single-session client calls.
#include "common/deadline.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace testsnmp {

// The client library of a test process that talks to card processes, with
// files of its own in the folder (removed when the process ends); the first
// call counts.
inline void InitClient(const std::filesystem::path &folder)
{
    static bool done = false;
    if (done) return;
    done = true;
    static const struct Remove {
        std::filesystem::path folder;
        ~Remove()
        {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        }
    } remove{folder};
    std::filesystem::create_directories(folder / "conf");
    std::ofstream(folder / "conf/snmp.conf") << "mibs :\n";
    // Not through the environment: the cards this process starts would inherit it.
    const std::string conf = (folder / "conf").string(), persist = (folder / "persist").string();
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_CONFIGURATION_DIR, conf.c_str());
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_PERSISTENT_DIR, persist.c_str());
    init_snmp("snmpcardtest");
}

struct Vb {
    std::vector<oid> name;
    u_char type = ASN_NULL;
    long integer = 0;
    std::string text;
};

struct Reply {
    bool answered = false;
    long status = -1;
    long index = -1;
    std::vector<Vb> vbs;
};

// A get, get-next or set of the varbinds; sets carry each varbind's INTEGER or text
// (an IpAddress: its four bytes in the text).
// A get-bulk asks for that many repetitions of each varbind.
inline Reply Ask(const std::string &peer, int command, const std::vector<Vb> &vbs, const char *community,
                 long repetitions = 10)
{
    netsnmp_session s;
    snmp_sess_init(&s);
    s.version = SNMP_VERSION_2c;
    s.peername = const_cast<char *>(peer.c_str());
    s.community = reinterpret_cast<u_char *>(const_cast<char *>(community));
    s.community_len = std::strlen(community);
    // An agent on a loaded machine answers late, not never.
    s.timeout = static_cast<long>(testcommon::Scaled(std::chrono::microseconds(2000000)).count());
    s.retries = 1;
    void *session = snmp_sess_open(&s);
    Reply reply;
    if (session == nullptr) return reply;
    netsnmp_pdu *pdu = snmp_pdu_create(command);
    if (command == SNMP_MSG_GETBULK) {
        pdu->non_repeaters = 0;
        pdu->max_repetitions = repetitions;
    }
    for (const Vb &v : vbs) {
        if (command != SNMP_MSG_SET)
            snmp_add_null_var(pdu, v.name.data(), v.name.size());
        else if (v.type == ASN_OCTET_STR || v.type == ASN_IPADDRESS)
            snmp_pdu_add_variable(pdu, v.name.data(), v.name.size(), v.type, v.text.data(), v.text.size());
        else
            snmp_pdu_add_variable(pdu, v.name.data(), v.name.size(), ASN_INTEGER, &v.integer, sizeof v.integer);
    }
    netsnmp_pdu *response = nullptr;
    if (snmp_sess_synch_response(session, pdu, &response) == STAT_SUCCESS && response != nullptr) {
        reply.answered = true;
        reply.status = response->errstat;
        reply.index = response->errindex;
        for (netsnmp_variable_list *v = response->variables; v != nullptr; v = v->next_variable) {
            Vb out{std::vector<oid>(v->name, v->name + v->name_length), v->type, 0, ""};
            if (v->type == ASN_INTEGER) out.integer = *v->val.integer;
            if (v->type == ASN_OCTET_STR || v->type == ASN_IPADDRESS) out.text.assign(reinterpret_cast<char *>(v->val.string), v->val_len);
            reply.vbs.push_back(out);
        }
    }
    if (response != nullptr) snmp_free_pdu(response);
    snmp_sess_close(session);
    return reply;
}

// Get-next from the root while the answers stay below it; the last reply
// (its status tells why the walk ended) in *last.
inline std::vector<Vb> Walk(const std::string &peer, const std::vector<oid> &root, const char *community,
                            Reply *last, size_t limit = 1000)
{
    std::vector<Vb> seen;
    std::vector<oid> at = root;
    Reply r;
    for (size_t i = 0; i < limit; ++i) {
        r = Ask(peer, SNMP_MSG_GETNEXT, {{at, ASN_NULL, 0, ""}}, community);
        if (!r.answered || r.status != SNMP_ERR_NOERROR || r.vbs.empty()) break;
        const Vb &v = r.vbs[0];
        if (v.type == SNMP_ENDOFMIBVIEW || v.name.size() < root.size() ||
            !std::equal(root.begin(), root.end(), v.name.begin()))
            break;
        seen.push_back(v);
        at = v.name;
    }
    if (last != nullptr) *last = r;
    return seen;
}

// Get-bulk from the root while the answers stay below it, as Walk.
inline std::vector<Vb> BulkWalk(const std::string &peer, const std::vector<oid> &root, const char *community,
                                Reply *last, long repetitions, size_t limit = 1000)
{
    std::vector<Vb> seen;
    std::vector<oid> at = root;
    Reply r;
    for (size_t i = 0; i < limit; ++i) {
        r = Ask(peer, SNMP_MSG_GETBULK, {{at, ASN_NULL, 0, ""}}, community, repetitions);
        if (!r.answered || r.status != SNMP_ERR_NOERROR || r.vbs.empty()) break;
        bool out = false;
        for (const Vb &v : r.vbs) {
            if (v.type == SNMP_ENDOFMIBVIEW || v.name.size() < root.size() ||
                !std::equal(root.begin(), root.end(), v.name.begin())) {
                out = true;
                break;
            }
            seen.push_back(v);
        }
        if (out) break;
        at = seen.back().name;
    }
    if (last != nullptr) *last = r;
    return seen;
}

}  // namespace testsnmp
