/*
 * Plays the network side of an ARP socket on eth0: a request sent on a handle is compared with a
 * list of peers, and the answer is built at once and queued on that handle for a later receive.
 * The peers come from the profile's "arp" list unless a test has set its own. One state object
 * under one lock holds the queues, the test peers and the addresses asked for. Nothing runs in the
 * background, so a receive never waits and an empty queue fails straight away.
 */
#include "sim/arp_sim.h"

#include "sim/profile.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

namespace {

// The shortest Ethernet frame without its checksum. ARP fills the first 42 bytes (14 of header, 28
// of body) and the rest stays zero.
constexpr u32 FRAME_LEN = 60;
constexpr u8 OTHER_HOST_DELTA = 0x55;

using Frame = std::array<u8, FRAME_LEN>;

struct ArpSimState_st {
    std::mutex lock;
    s32 nextHandle = 1;
    // A handle is open exactly while its key is in this map, even when its queue is empty.
    std::map<s32, std::deque<Frame>> queues;
    // An empty list differs from no list: with an empty one nobody answers, without one the
    // profile's peers apply.
    std::optional<std::vector<SimArpPeer_st>> testPeers;
    std::vector<u32> requests;
};

ArpSimState_st &S()
{
    static ArpSimState_st s;
    return s;
}

bool ParseMac(const char *text, u8 *mac)
{
    unsigned v[6];
    if (std::sscanf(text, "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6) return false;
    for (int i = 0; i < 6; ++i) mac[i] = static_cast<u8>(v[i]);
    return true;
}

bool ParseAddr(const char *text, u32 *address)
{
    unsigned a, b, c, d;
    if (std::sscanf(text, "%u.%u.%u.%u", &a, &b, &c, &d) != 4 || a > 255 || b > 255 || c > 255 || d > 255)
        return false;
    *address = a << 24 | b << 16 | c << 8 | d;
    return true;
}

// Reads the profile afresh on each call. An entry without a usable ip or mac is passed over, and
// one without an answer text counts as "reply".
std::vector<SimArpPeer_st> ProfilePeers()
{
    std::vector<SimArpPeer_st> out;
    const cJSON *list = cJSON_GetObjectItemCaseSensitive(SimProfile_Root(), "arp");
    const cJSON *e = nullptr;
    cJSON_ArrayForEach(e, list)
    {
        SimArpPeer_st p{};
        const cJSON *ip = cJSON_GetObjectItemCaseSensitive(e, "ip");
        const cJSON *mac = cJSON_GetObjectItemCaseSensitive(e, "mac");
        const cJSON *answer = cJSON_GetObjectItemCaseSensitive(e, "answer");
        if (!cJSON_IsString(ip) || !ParseAddr(ip->valuestring, &p.address)) continue;
        if (!cJSON_IsString(mac) || !ParseMac(mac->valuestring, p.mac)) continue;
        p.answer = cJSON_IsString(answer) ? answer->valuestring : "reply";
        out.push_back(p);
    }
    return out;
}

void Put32(u8 *p, u32 v)
{
    p[0] = static_cast<u8>(v >> 24);
    p[1] = static_cast<u8>(v >> 16);
    p[2] = static_cast<u8>(v >> 8);
    p[3] = static_cast<u8>(v);
}

// Each byte is widened before the shift; as a plain int, a first byte of 0x80 or more would be
// shifted into the sign bit.
u32 Get32(const u8 *p) { return u32{p[0]} << 24 | u32{p[1]} << 16 | u32{p[2]} << 8 | p[3]; }

// An ARP frame from the peer to the requester.
Frame Answer(const u8 *request, const SimArpPeer_st &peer, u16 operation, u32 senderIp)
{
    Frame f{};
    std::memcpy(f.data(), request + 6, 6);
    std::memcpy(f.data() + 6, peer.mac, 6);
    // Goes to bytes 12 to 21: EtherType ARP, hardware type Ethernet, protocol IPv4, address
    // lengths 6 and 4, then the two-byte operation, where 1 is a request and 2 a reply.
    const u8 body[] = {0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 6, 4, 0, static_cast<u8>(operation)};
    std::memcpy(f.data() + 12, body, sizeof(body));
    std::memcpy(f.data() + 22, peer.mac, 6);
    Put32(f.data() + 28, senderIp);
    std::memcpy(f.data() + 32, request + 22, 10);  // the requester's MAC and IP
    return f;
}

void OwnAddress(u8 *mac, u32 *address)
{
    const SimProfile_st &p = SimProfile_Get();
    *address = SimProfile_CardAddress(p.card.slot);
    constexpr u32 MAC_OFFSET = 506;  // where the identity EEPROM keeps the MAC
    std::memcpy(mac, p.eeprom.data() + MAC_OFFSET, 6);
    const bool blank = std::all_of(mac, mac + 6, [](u8 b) { return b == 0xFF; }) ||
                       std::all_of(mac, mac + 6, [](u8 b) { return b == 0; });
    // With no EEPROM, or a MAC of all 0xFF or all zero, a locally administered address is made
    // from the slot, so cards in different slots differ: slot 3 gives 02:00:00:FF:FF:03.
    if (!p.eepromPresent || blank) {
        const u8 fallback[6] = {0x02, 0x00, 0x00, 0xFF, 0xFF, static_cast<u8>(p.card.slot)};
        std::memcpy(mac, fallback, 6);
    }
}

}  // namespace

s32 SimArp_Open(const char *ifname)
{
    if (ifname == nullptr || std::strcmp(ifname, "eth0") != 0) return -1;
    ArpSimState_st &s = S();
    std::lock_guard lk(s.lock);
    const s32 h = s.nextHandle++;
    s.queues[h];
    return h;
}

// The time itself is ignored because receiving never waits; the result only tells whether the
// handle is open (0) or not (1).
u32 SimArp_SetTimeout(s32 handle, u32)
{
    std::lock_guard lk(S().lock);
    return S().queues.count(handle) != 0 ? 0 : 1;
}

s32 SimArp_Send(s32 handle, const u8 *frame, u32 length)
{
    ArpSimState_st &s = S();
    if (frame == nullptr || length < 42) return -1;
    // Takes a copy of the peers, so the lock is not held while the profile is parsed and a later
    // SimArp_SetPeers cannot change the list during the loop.
    const std::vector<SimArpPeer_st> peers = [&] {
        {
            std::lock_guard lk(s.lock);
            if (s.testPeers) return *s.testPeers;
        }
        return ProfilePeers();
    }();
    std::lock_guard lk(s.lock);
    auto q = s.queues.find(handle);
    if (q == s.queues.end()) return -1;
    // Anything but an ARP request is reported as sent and then dropped, with no answer and no
    // entry in the request list.
    if (frame[12] != 0x08 || frame[13] != 0x06 || frame[20] != 0 || frame[21] != 1) return static_cast<s32>(length);
    const u32 target = Get32(frame + 38);
    // Noted before the peers are searched, so addresses that nobody answers are listed as well.
    s.requests.push_back(target);
    // The first peer with the address decides. An answer text other than these three queues
    // nothing, which makes a known peer that stays silent.
    for (const SimArpPeer_st &p : peers) {
        if (p.address != target) continue;
        if (p.answer == "reply")
            q->second.push_back(Answer(frame, p, 2, target));
        else if (p.answer == "other_host")
            q->second.push_back(Answer(frame, p, 2, target ^ OTHER_HOST_DELTA));
        else if (p.answer == "wrong_operation")
            q->second.push_back(Answer(frame, p, 1, target));
        break;
    }
    return static_cast<s32>(length);
}

s32 SimArp_Recv(s32 handle, u8 *buf, u32 size)
{
    ArpSimState_st &s = S();
    std::lock_guard lk(s.lock);
    auto q = s.queues.find(handle);
    if (q == s.queues.end() || q->second.empty() || buf == nullptr) return -1;
    // A smaller buffer gets the start of the frame; the remainder is lost, since the frame leaves
    // the queue either way.
    const u32 n = std::min<u32>(size, FRAME_LEN);
    std::memcpy(buf, q->second.front().data(), n);
    q->second.pop_front();
    return static_cast<s32>(n);
}

// Answers not yet received go with the queue, and later calls with this handle fail because
// numbers are not reused.
void SimArp_Close(s32 handle)
{
    std::lock_guard lk(S().lock);
    S().queues.erase(handle);
}

// Returns 1 on success and 0 otherwise. The address is written in network byte order, and short
// buffers receive only their leading bytes.
u8 SimArp_GetIfi(const char *ifname, u8 *mac, u32 macLength, u8 *ip, u32 ipLength)
{
    if (ifname == nullptr || std::strcmp(ifname, "eth0") != 0 || mac == nullptr || ip == nullptr) return 0;
    u8 own[6];
    u32 address = 0;
    OwnAddress(own, &address);
    std::memcpy(mac, own, std::min<u32>(macLength, 6));
    u8 a[4];
    Put32(a, address);
    std::memcpy(ip, a, std::min<u32>(ipLength, 4));
    return 1;
}

// Also empties the request list, so a test sees only what was asked after its peers were set.
void SimArp_SetPeers(const std::vector<SimArpPeer_st> &peers)
{
    std::lock_guard lk(S().lock);
    S().testPeers = peers;
    S().requests.clear();
}

void SimArp_ResetPeers()
{
    std::lock_guard lk(S().lock);
    S().testPeers.reset();
    S().requests.clear();
}

std::vector<u32> SimArp_Requests()
{
    std::lock_guard lk(S().lock);
    return S().requests;
}
