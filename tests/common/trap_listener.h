#pragma once
// A trap receiver for tests: a UDP socket on a loopback address and a port
// of its own, each datagram decoded with the library's message parser.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/snmp_impl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace testsnmp {

struct TrapVb {
    std::vector<oid> name;
    u_char type = ASN_NULL;
    std::vector<oid> objectId;
    std::string text;
};

struct Received {
    long version = -1;
    std::string community;
    int command = 0;
    std::vector<TrapVb> vbs;
    u_long source = 0;  // the sender's IPv4 address, host order
};

class TrapListener {
public:
    // Port 0: one the system picks; port() tells which.
    explicit TrapListener(const char *address = "127.0.0.1", u_short port = 0)
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        if (inet_pton(AF_INET, address, &a.sin_addr) != 1 || bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            close(fd_);
            fd_ = -1;
            return;
        }
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~TrapListener()
    {
        if (fd_ >= 0) close(fd_);
    }
    TrapListener(const TrapListener &) = delete;
    TrapListener &operator=(const TrapListener &) = delete;

    bool open() const { return fd_ >= 0; }
    u_short port() const { return port_; }

    // One datagram within the time, decoded; false when none came or it did
    // not parse.
    bool Receive(Received *out, int waitMs) const
    {
        pollfd p{fd_, POLLIN, 0};
        if (fd_ < 0 || poll(&p, 1, waitMs) != 1) return false;
        u_char buf[2048];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (n <= 0) return false;
        size_t length = static_cast<size_t>(n);
        u_char community[256];
        size_t communityLength = sizeof community;
        u_char *data = snmp_comstr_parse(buf, &length, community, &communityLength, &out->version);
        if (data == nullptr) return false;
        out->community.assign(reinterpret_cast<char *>(community), communityLength);
        out->source = ntohl(from.sin_addr.s_addr);
        netsnmp_pdu *pdu = snmp_pdu_create(0);
        const bool parsed = snmp_pdu_parse(pdu, data, &length) == 0;
        out->command = pdu->command;
        for (netsnmp_variable_list *v = pdu->variables; v != nullptr; v = v->next_variable) {
            TrapVb vb{std::vector<oid>(v->name, v->name + v->name_length), v->type, {}, ""};
            if (v->type == ASN_OBJECT_ID) vb.objectId.assign(v->val.objid, v->val.objid + v->val_len / sizeof(oid));
            if (v->type == ASN_OCTET_STR) vb.text.assign(reinterpret_cast<char *>(v->val.string), v->val_len);
            out->vbs.push_back(vb);
        }
        snmp_free_pdu(pdu);
        return parsed;
    }

    // Throws away whatever has come so far.
    void Drain() const
    {
        u_char buf[2048];
        while (fd_ >= 0 && recv(fd_, buf, sizeof buf, MSG_DONTWAIT) >= 0) {
        }
    }

private:
    int fd_ = -1;
    u_short port_ = 0;
};

}  // namespace testsnmp
