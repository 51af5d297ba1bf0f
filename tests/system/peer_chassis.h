#pragma once
// A back board for one card process: the chassis IP link peer and the serial
// peer on a loopback block of the test's own (127.<block>.<pid>.x), served on
// threads of their own; when the test ends the card stops first, then both.
#include "tools/backboard/peer.h"
#include "tools/backboard/serial_peer.h"

#include "chassis/alarm.h"
#include "system/card_process.h"
#include "tuner/monitor.h"

#include <cjson/cJSON.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <thread>

namespace systest {

class PeerChassis {
public:
    PeerChassis(CardProcess &card, unsigned block) : card_(card)
    {
        peer.config.root = (card.root() / "bb").string();
        peer.config.relay = false;
        peer.config.echo = false;
        // 127.<block>.<n>.x, n from the pid: another test process (of this
        // suite or of one running beside it) may hold that n, so the next
        // free one is taken.
        for (unsigned k = 0; k < 250 && !peerOpen_; ++k) {
            net_ = "127." + std::to_string(block) + "." + std::to_string((getpid() + k) % 250) + ".";
            peer.config.address = *backboard::Peer_ParseAddr(net_ + "10");
            peer.config.cardBase = *backboard::Peer_ParseAddr(net_ + "11");
            peerOpen_ = backboard::Peer_Open(peer) == backboard::PEER_OK;
            if (!peerOpen_ && peer.journal != nullptr) {
                std::fclose(peer.journal);
                peer.journal = nullptr;
            }
        }
        if (!peerOpen_) return;
        serveIp_ = std::thread([this] { backboard::Peer_ServeLoop(peer); });
        serial.config.backboard = peer.config.address;
        serial.config.cardBase = peer.config.cardBase;
        serialOpen_ = backboard::SerialPeer_Open(serial) == 0;
        if (serialOpen_) serveSerial_ = std::thread([this] { backboard::SerialPeer_ServeLoop(serial); });
    }
    PeerChassis(const PeerChassis &) = delete;
    PeerChassis &operator=(const PeerChassis &) = delete;
    ~PeerChassis()
    {
        card_.Stop();
        peer.stop = true;
        serial.stop = true;
        if (serveIp_.joinable()) serveIp_.join();
        if (serveSerial_.joinable()) serveSerial_.join();
        if (peerOpen_) backboard::Peer_Close(peer);
        if (serialOpen_) backboard::SerialPeer_Close(serial);
    }

    bool opened() const { return peerOpen_ && serialOpen_; }
    // "127.<block>.<n>.": the back board is net() + "10", slot s net() + (11 + s).
    const std::string &net() const { return net_; }

    backboard::Peer_st peer;
    backboard::SerialPeer_st serial;

private:
    CardProcess &card_;
    std::string net_;
    bool peerOpen_ = false;
    bool serialOpen_ = false;
    std::thread serveIp_;
    std::thread serveSerial_;
};

// A peer that plays the card in another slot: it answers every stream
// configuration message and the mux command, and keeps what it got.
struct PeerCard {
    PeerCard(const fs::path &root, const std::string &address)
    {
        peer.config.root = root.string();
        fs::create_directories(root);
        peer.config.address = *backboard::Peer_ParseAddr(address);
        peer.config.relay = false;
        peer.config.echo = false;
        peer.config.card = true;
        open = backboard::Peer_Open(peer) == backboard::PEER_OK;
        if (open) serve = std::thread([this] { backboard::Peer_ServeLoop(peer); });
    }
    ~PeerCard()
    {
        peer.stop = true;
        if (serve.joinable()) serve.join();
        if (open) backboard::Peer_Close(peer);
    }
    PeerCard(const PeerCard &) = delete;
    PeerCard &operator=(const PeerCard &) = delete;
    backboard::Peer_st peer;
    bool open = false;
    std::thread serve;
};

// The newest whole tuner status block the peer received, if any.
inline std::optional<SlotTunerStatusBlock> LatestBlock(backboard::Peer_st &peer)
{
    std::optional<SlotTunerStatusBlock> out;
    for (const auto &r : backboard::Peer_Received(peer)) {
        if (r.cmd == TUNER_CMD_STATUS_BLOCK && r.error == 0 && r.payload.size() == sizeof(SlotTunerStatusBlock)) {
            SlotTunerStatusBlock b;
            std::memcpy(&b, r.payload.data(), sizeof b);
            out = b;
        }
    }
    return out;
}

// Whether the peer received an alarm report of the id, raised or cleared as
// asked, whose first item has every key given with its number; only the
// records from the index `from` on count.
inline bool AlarmReported(backboard::Peer_st &peer, u32 id, bool active,
                          std::initializer_list<std::pair<const char *, double>> keys, size_t from = 0)
{
    const auto received = backboard::Peer_Received(peer);
    for (size_t n = from; n < received.size(); ++n) {
        const auto &r = received[n];
        if (r.cmd != QXALM_CMD_REPORT) continue;
        const std::string text(r.payload.begin(), r.payload.end());
        cJSON *root = cJSON_Parse(text.c_str());
        const cJSON *item = cJSON_GetArrayItem(cJSON_GetObjectItem(root, "data"), 0);
        bool hit = false;
        if (item != nullptr) {
            const cJSON *i = cJSON_GetObjectItem(item, "id");
            hit = cJSON_IsNumber(i) && static_cast<u32>(i->valuedouble) == id &&
                  (cJSON_IsTrue(cJSON_GetObjectItem(item, "active")) != 0) == active;
            for (const auto &[key, value] : keys) {
                const cJSON *v = cJSON_GetObjectItem(item, key);
                hit = hit && cJSON_IsNumber(v) && v->valuedouble == value;
            }
        }
        cJSON_Delete(root);
        if (hit) return true;
    }
    return false;
}

}  // namespace systest
