#pragma once
// The back board as a card sees it on the chassis IP link: it serves
// TCP 8000 on the back board's address with the card's own framing code,
// records every command it receives (journal of JSON lines and standard
// output), holds the resource records of the chassis and sends the back
// board's commands to cards. Faults (reply codes, silence, early close,
// half frames, split frames, bad CRC) are set from scripts.
//
// Header-only so that the peer program and its tests share it without a
// library of their own.
#include "board/resource.h"
#include "chassis/iplink_frame.h"
#include "core/timer.h"
#include "core/types.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cjson/cJSON.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace backboard {

constexpr u8 PEER_SLOT = 16;
// The language byte of the back board's record: 0 Chinese, 1 to 5 English.
constexpr u8 PEER_LANGUAGE = 1;
constexpr u32 PEER_SLOTS = 17;
constexpr u32 PEER_DEFAULT_ADDRESS = 0x7F00000A;    // 127.0.0.10
constexpr u32 PEER_DEFAULT_CARD_BASE = 0x7F00000B;  // card in slot s: 127.0.0.(11 + s)
constexpr u16 PEER_DEFAULT_PORT = 8000;
constexpr u32 PEER_READ_TIMEOUT_MS = 3000;
constexpr u32 PEER_REPLY_TIMEOUT_MS = 5000;
constexpr u32 PEER_CONNECT_TIMEOUT_MS = 3000;
constexpr u32 PEER_SILENCE_MS = 3000;
constexpr u32 PEER_SPLIT_PAUSE_MS = 100;
constexpr u32 PEER_MESSAGE_MAX = 1 << 20;  // a reassembled message, whatever packet counts claim
constexpr u32 PEER_KEEP_RECEIVED = 4096;
constexpr const char *PEER_JOURNAL = "var/sim/backboard.jsonl";

// Results of the peer's own operations beside the reply codes of cards.
constexpr u32 PEER_OK = 0;
constexpr u32 PEER_ERR_ARG = 4;
constexpr u32 PEER_ERR_NO_REPLY = IPCOMM_ERR_RECV;  // 1286: no (whole) reply frame
constexpr u32 PEER_ERR_SOCKET = 1538;
constexpr u32 PEER_ERR_CONNECT = 1539;
constexpr u32 PEER_ERR_SEND = IPCOMM_ERR_SEND;

// Commands named in the journal.
inline const char *Peer_CommandName(u32 cmd)
{
    switch (cmd) {
    case 1: return "success";
    case 2: return "error";
    case 257: return "resource";
    case 259: return "add_ts";
    case 260: return "add_prog";
    case 261: return "add_pid";
    case 262: return "del_ts";
    case 263: return "del_prog";
    case 264: return "update_resource";
    case 265: return "clear_slot";
    case 266: return "clear_dest";
    case 268: return "set_scr_pid";
    case 269: return "set_scr";
    case 270: return "del_scr";
    case 271: return "mux";
    case 273: return "add_nit";
    case 274: return "del_pid";
    case 275: return "monitor_pid";
    case 278: return "eit_info";
    case 279: return "eit_done";
    case 281: return "eit_tsnum";
    case 288: return "add_desc";
    case 289: return "del_desc";
    case 513: return "plug_status";
    case 514: return "change_ip";
    case 515: return "led_status";
    case 516: return "import_param";
    case 517: return "backup_param";
    case 518: return "system_info";
    case 519: return "status_alarm";
    case 520: return "tuner_status";
    case 521: return "alarm_report";
    case 522: return "alarm_config";
    case 2068: return "del_dest_channel";
    case 3841: return "upgrade";
    case 3842: return "reboot";
    case 3843: return "ftp_upgrade";
    case 3844: return "backup_done";
    case 3846: return "network_test";
    case 3847: return "upgrade_progress";
    case 3849: return "set_time";
    case 3850: return "temperature";
    default: return "unknown";
    }
}

// What a card sends to the back board; these are answered 1, others 2.
inline bool Peer_IsBackBoardCommand(u32 cmd)
{
    switch (cmd) {
    case 257: case 515: case 518: case 519: case 520: case 521: case 3842: case 3844: case 3847: case 3850:
        return true;
    default:
        return false;
    }
}

// What one card sends another: stream configuration messages and the mux command.
inline bool Peer_IsCardCommand(u32 cmd)
{
    switch (cmd) {
    case 259: case 260: case 261: case 262: case 263: case 264: case 271: case 273: case 274: case 275: case 288:
    case 289:
        return true;
    default:
        return false;
    }
}

enum class FaultKind { Reply, Silence, Close, Half, Split, BadCrc };

// A fault applies to the next `remaining` matching frames (0: for ever),
// to replies of the server side or to frames the peer sends.
struct Fault_st {
    FaultKind kind = FaultKind::Reply;
    bool onSend = false;
    s32 command = -1;  // -1: any
    u32 code = 1;      // the reply code of FaultKind::Reply
    u32 remaining = 1;
    u32 ms = 0;        // silence length, split pause
};

// One frame (or completed message) the peer received.
struct Received_st {
    u32 fromAddress = 0;
    u8 slot = 0;
    u16 cmd = 0;
    u32 packet = 0;
    u32 packets = 0;
    u32 error = 0;  // framing result, 0 sound
    u32 reply = 0;  // code answered, 0 none
    bool message = false;  // a whole multi-packet message
    std::vector<u8> payload;
};

struct PeerConfig_st {
    std::string root = ".";
    u32 address = PEER_DEFAULT_ADDRESS;
    u16 port = PEER_DEFAULT_PORT;
    u32 cardBase = PEER_DEFAULT_CARD_BASE;
    u16 cardPort = PEER_DEFAULT_PORT;
    bool relay = true;  // forward resource records as the back board does
    bool echo = true;   // journal lines also on standard output
    bool card = false;  // plays a card: its stream configuration messages and command 271 are answered 1
};

struct Peer_st {
    PeerConfig_st config;
    int listenFd = -1;
    std::atomic<bool> stop{false};
    std::atomic<bool> relay{true};  // from config at open; scripts switch it

    std::mutex lock;  // everything below
    std::condition_variable changed;
    std::array<Resource_st, PEER_SLOTS> records{};
    std::array<bool, PEER_SLOTS> known{};
    std::vector<Fault_st> faults;
    std::deque<Received_st> received;
    u64 receivedCount = 0;
    std::map<std::pair<u8, u16>, std::vector<u8>> partial;
    std::FILE *journal = nullptr;
    u8 defaultCard = 0;
    u32 lastResult = 0;
};

// ---- Small helpers ----

inline std::string Peer_AddrText(u32 a)
{
    char t[16];
    std::snprintf(t, sizeof t, "%u.%u.%u.%u", a >> 24 & 0xFF, a >> 16 & 0xFF, a >> 8 & 0xFF, a & 0xFF);
    return t;
}

inline std::optional<u32> Peer_ParseAddr(std::string_view text)
{
    in_addr a{};
    const std::string s(text);
    if (inet_pton(AF_INET, s.c_str(), &a) != 1) {
        return std::nullopt;
    }
    return ntohl(a.s_addr);
}

inline bool Peer_IsLoopback(u32 a) { return (a >> 24) == 127; }

inline std::optional<u64> Peer_ParseNumber(std::string_view t)
{
    int base = 10;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        t.remove_prefix(2);
        base = 16;
    }
    u64 v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v, base);
    if (ec != std::errc() || p != t.data() + t.size() || t.empty()) {
        return std::nullopt;
    }
    return v;
}

// The whole of bytes unless max is given: a journal line keeps its message whole.
inline std::string Peer_Hex(std::span<const u8> bytes, size_t max = SIZE_MAX)
{
    std::string out;
    static const char *digits = "0123456789ABCDEF";
    for (size_t i = 0; i < bytes.size() && i < max; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

inline std::vector<u8> Peer_FromHex(std::string_view hex)
{
    std::vector<u8> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        auto v = Peer_ParseNumber(std::string("0x") + std::string(hex.substr(i, 2)));
        if (!v) break;
        out.push_back(static_cast<u8>(*v));
    }
    return out;
}

inline std::string Peer_Now()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return buf;
}

inline std::string Peer_JournalPath(const Peer_st &p)
{
    return (std::filesystem::path(p.config.root) / PEER_JOURNAL).string();
}

// Adds the time, writes the line to the journal and standard output.
// Called with the lock held.
inline void Peer_JournalLocked(Peer_st &p, cJSON *entry)
{
    cJSON_AddStringToObject(entry, "time", Peer_Now().c_str());
    char *text = cJSON_PrintUnformatted(entry);
    if (text != nullptr) {
        if (p.journal != nullptr) {
            std::fprintf(p.journal, "%s\n", text);
            std::fflush(p.journal);
        }
        if (p.config.echo) {
            std::printf("%s\n", text);
            std::fflush(stdout);
        }
        cJSON_free(text);
    }
    cJSON_Delete(entry);
}

inline void Peer_Journal(Peer_st &p, cJSON *entry)
{
    std::lock_guard lk(p.lock);
    Peer_JournalLocked(p, entry);
}

inline std::string Peer_RecordText(const char *field, size_t size)
{
    return std::string(field, strnlen(field, size));
}

// The fields of a resource record that people and tests look at.
inline cJSON *Peer_RecordJson(const Resource_st &r)
{
    cJSON *o = cJSON_CreateObject();
    cJSON_AddNumberToObject(o, "slot", r.u8SlotID);
    cJSON_AddNumberToObject(o, "board_type", r.u8BoardType);
    char mac[18];
    std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", r.au8MacAddr[0], r.au8MacAddr[1],
                  r.au8MacAddr[2], r.au8MacAddr[3], r.au8MacAddr[4], r.au8MacAddr[5]);
    cJSON_AddStringToObject(o, "mac", mac);
    cJSON_AddStringToObject(o, "ip", Peer_AddrText(r.u32IPAddr).c_str());
    cJSON_AddStringToObject(
        o, "descriptor",
        Peer_RecordText(reinterpret_cast<const char *>(r.u8BoardDescriptor), sizeof r.u8BoardDescriptor).c_str());
    cJSON_AddNumberToObject(o, "ports", r.u8PortNum);
    cJSON_AddNumberToObject(o, "inputs", r.u16InputChannelNum);
    cJSON_AddNumberToObject(o, "outputs", r.u16OutputChannelNum);
    cJSON_AddNumberToObject(o, "soft_version", r.u32SoftVersion);
    cJSON_AddNumberToObject(o, "upgrade_level", r.u8UpgradeLevel);
    cJSON_AddStringToObject(
        o, "customer",
        Peer_RecordText(reinterpret_cast<const char *>(r.au8CustomerNo), sizeof r.au8CustomerNo).c_str());
    return o;
}

// Takes the first matching fault and counts it down. Lock held.
inline std::optional<Fault_st> Peer_TakeFaultLocked(Peer_st &p, bool onSend, u16 cmd,
                                                    std::initializer_list<FaultKind> kinds)
{
    for (auto it = p.faults.begin(); it != p.faults.end(); ++it) {
        if (it->onSend != onSend || (it->command >= 0 && it->command != cmd) ||
            std::find(kinds.begin(), kinds.end(), it->kind) == kinds.end()) {
            continue;
        }
        Fault_st f = *it;
        if (it->remaining == 1) {
            p.faults.erase(it);
        } else if (it->remaining > 1) {
            --it->remaining;
        }
        return f;
    }
    return std::nullopt;
}

inline std::optional<Fault_st> Peer_TakeFault(Peer_st &p, bool onSend, u16 cmd, std::initializer_list<FaultKind> kinds)
{
    std::lock_guard lk(p.lock);
    return Peer_TakeFaultLocked(p, onSend, cmd, kinds);
}

inline void Peer_AddFault(Peer_st &p, const Fault_st &f)
{
    std::lock_guard lk(p.lock);
    p.faults.push_back(f);
}

inline void Peer_ClearFaults(Peer_st &p)
{
    std::lock_guard lk(p.lock);
    p.faults.clear();
}

// Writes a built frame, with the send faults that apply: a wrong CRC, or
// the frame in two pieces that arrive apart.
inline u32 Peer_WriteFrame(Peer_st &p, int fd, std::vector<u8> frame, u16 cmd, bool onSend)
{
    if (auto f = Peer_TakeFault(p, onSend, cmd, {FaultKind::BadCrc})) {
        frame[frame.size() - 1] ^= 0xFF;
    }
    if (auto f = Peer_TakeFault(p, onSend, cmd, {FaultKind::Half})) {
        IPComm_WriteAll(fd, frame.data(), static_cast<u32>(frame.size() / 2), IPCOMM_SEND_TIMEOUT_MS);
        return PEER_ERR_SEND;
    }
    if (auto f = Peer_TakeFault(p, onSend, cmd, {FaultKind::Split})) {
        const u32 first = std::min<u32>(IPCOMM_HEAD_LEN / 2, static_cast<u32>(frame.size()));
        if (IPComm_WriteAll(fd, frame.data(), first, IPCOMM_SEND_TIMEOUT_MS) != 0) {
            return PEER_ERR_SEND;
        }
        Timer_usleep((f->ms != 0 ? f->ms : PEER_SPLIT_PAUSE_MS) * 1000);
        return IPComm_WriteAll(fd, frame.data() + first, static_cast<u32>(frame.size()) - first,
                               IPCOMM_SEND_TIMEOUT_MS) == 0
                   ? PEER_OK
                   : PEER_ERR_SEND;
    }
    return IPComm_WriteAll(fd, frame.data(), static_cast<u32>(frame.size()), IPCOMM_SEND_TIMEOUT_MS) == 0
               ? PEER_OK
               : PEER_ERR_SEND;
}

inline std::vector<u8> Peer_BuildFrame(u16 cmd, u32 packet, u32 packets, std::span<const u8> payload,
                                       u8 slot = PEER_SLOT)
{
    std::vector<u8> frame(IPCOMM_MAX_FRAME);
    u32 length = 0;
    if (IPComm_BuildFrame(slot, cmd, packet, packets, payload.empty() ? nullptr : payload.data(),
                          static_cast<u32>(payload.size()), frame.data(), static_cast<u32>(frame.size()),
                          &length) != 0) {
        return {};
    }
    frame.resize(length);
    return frame;
}

// ---- Server side ----

// Opens the journal and the listening socket on the back board's address.
inline u32 Peer_Open(Peer_st &p)
{
    if (!Peer_IsLoopback(p.config.address)) {
        std::fprintf(stderr, "backboard: %s is not a loopback address\n", Peer_AddrText(p.config.address).c_str());
        return PEER_ERR_ARG;
    }
    std::error_code ec;
    const std::filesystem::path journal = Peer_JournalPath(p);
    std::filesystem::create_directories(journal.parent_path(), ec);
    p.journal = std::fopen(journal.c_str(), "a");
    if (p.journal == nullptr) {
        std::fprintf(stderr, "backboard: cannot open the journal %s\n", journal.c_str());
        return PEER_ERR_ARG;
    }
    p.listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (p.listenFd < 0) {
        return PEER_ERR_SOCKET;
    }
    const int one = 1;
    setsockopt(p.listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(p.config.port);
    sa.sin_addr.s_addr = htonl(p.config.address);
    if (bind(p.listenFd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || listen(p.listenFd, 16) != 0) {
        std::fprintf(stderr, "backboard: cannot listen on %s:%u: %s\n", Peer_AddrText(p.config.address).c_str(),
                     static_cast<unsigned>(p.config.port), std::strerror(errno));
        close(p.listenFd);
        p.listenFd = -1;
        return PEER_ERR_CONNECT;
    }
    if (p.config.port == 0) {
        socklen_t len = sizeof sa;
        getsockname(p.listenFd, reinterpret_cast<sockaddr *>(&sa), &len);
        p.config.port = ntohs(sa.sin_port);
    }
    p.relay = p.config.relay;
    // The back board's own record: its slot and address.
    std::lock_guard lk(p.lock);
    Resource_st &own = p.records[PEER_SLOT];
    own.u8SlotID = PEER_SLOT;
    own.u32IPAddr = p.config.address;
    std::memcpy(own.u8BoardDescriptor, "BACKBOARD", 9);
    // The cards show their error texts in English until a record line
    // says otherwise ("record 16 lang=0": Chinese).
    own.u8ErrorCodeLanguage = PEER_LANGUAGE;
    p.known[PEER_SLOT] = true;
    return PEER_OK;
}

inline void Peer_Close(Peer_st &p)
{
    if (p.listenFd >= 0) {
        close(p.listenFd);
        p.listenFd = -1;
    }
    std::lock_guard lk(p.lock);
    if (p.journal != nullptr) {
        std::fclose(p.journal);
        p.journal = nullptr;
    }
}

// The address a card in a slot is reached at: what its record says when
// that is a loopback address, else the handed-out one.
inline u32 Peer_CardAddress(Peer_st &p, u8 slot)
{
    std::lock_guard lk(p.lock);
    if (slot == PEER_SLOT) {
        return p.config.address;
    }
    if (slot < PEER_SLOTS && p.known[slot] && Peer_IsLoopback(p.records[slot].u32IPAddr)) {
        return p.records[slot].u32IPAddr;
    }
    return p.config.cardBase + slot;
}

inline void Peer_Remember(Peer_st &p, Received_st r)
{
    p.received.push_back(std::move(r));
    ++p.receivedCount;
    if (p.received.size() > PEER_KEEP_RECEIVED) {
        p.received.pop_front();
    }
    p.changed.notify_all();
}

inline u32 Peer_Relay(Peer_st &p, u8 cardSlot);

// A received frame into the journal, the partial messages and the records.
// Lock held. Returns the code to answer with.
inline u32 Peer_RecordFrameLocked(Peer_st &p, u32 from, const IPCommData_st &f, u32 *relaySlot)
{
    const IPCommHead_st &h = f.stHead;
    std::span<const u8> payload(f.au8Data, h.u32Length);
    u32 reply = Peer_IsBackBoardCommand(h.u16CMD) || (p.config.card && Peer_IsCardCommand(h.u16CMD)) ? 1 : 2;

    cJSON *e = cJSON_CreateObject();
    cJSON_AddStringToObject(e, "dir", "in");
    cJSON_AddStringToObject(e, "from", Peer_AddrText(from).c_str());
    cJSON_AddNumberToObject(e, "slot", h.u8SlotID);
    cJSON_AddNumberToObject(e, "cmd", h.u16CMD);
    cJSON_AddStringToObject(e, "name", Peer_CommandName(h.u16CMD));
    cJSON_AddNumberToObject(e, "packet", h.u32curPacket);
    cJSON_AddNumberToObject(e, "packets", h.u32TotalPacket);
    cJSON_AddNumberToObject(e, "length", h.u32Length);

    Received_st r;
    r.fromAddress = from;
    r.slot = h.u8SlotID;
    r.cmd = h.u16CMD;
    r.packet = h.u32curPacket;
    r.packets = h.u32TotalPacket;
    r.payload.assign(payload.begin(), payload.end());

    std::vector<u8> message;
    bool whole = h.u32TotalPacket <= 1;
    if (whole) {
        message = r.payload;
    } else {
        // Packets in order, bounded whatever the counts claim.
        auto key = std::make_pair(h.u8SlotID, h.u16CMD);
        if (h.u32curPacket == 0) {
            p.partial[key].clear();
        }
        auto &buf = p.partial[key];
        if (buf.size() + payload.size() > PEER_MESSAGE_MAX) {
            p.partial.erase(key);
            reply = IPCOMM_ERR_TMP;
        } else {
            buf.insert(buf.end(), payload.begin(), payload.end());
            if (h.u32curPacket + 1 == h.u32TotalPacket) {
                message = std::move(buf);
                p.partial.erase(key);
                whole = true;
            }
        }
    }

    if (whole && h.u16CMD == 257) {
        if (message.size() == sizeof(Resource_st)) {
            Resource_st rec;
            std::memcpy(&rec, message.data(), sizeof rec);
            cJSON_AddItemToObject(e, "record", Peer_RecordJson(rec));
            if (rec.u8SlotID < PEER_SLOT) {
                p.records[rec.u8SlotID] = rec;
                p.known[rec.u8SlotID] = true;
                *relaySlot = rec.u8SlotID;
            } else {
                reply = 2;
            }
        } else {
            reply = 2;
        }
    } else if (whole && (h.u16CMD == 521 || h.u16CMD == 3846)) {
        cJSON_AddStringToObject(e, "text", std::string(message.begin(), message.end()).c_str());
    } else if (!message.empty()) {
        cJSON_AddStringToObject(e, "data", Peer_Hex(message).c_str());
    }

    if (auto fault = Peer_TakeFaultLocked(p, false, h.u16CMD, {FaultKind::Reply})) {
        reply = fault->code;
    }
    cJSON_AddNumberToObject(e, "reply", reply);
    Peer_JournalLocked(p, e);

    r.reply = reply;
    if (whole && h.u32TotalPacket > 1) {
        Received_st m = r;
        m.message = true;
        m.payload = std::move(message);
        Peer_Remember(p, std::move(r));
        Peer_Remember(p, std::move(m));
    } else {
        Peer_Remember(p, std::move(r));
    }
    return reply;
}

// Serves one connection: one frame read against a deadline, one reply.
inline void Peer_ServeConnection(Peer_st &p, int fd, u32 from)
{
    std::vector<u8> buf(IPCOMM_MAX_FRAME);
    u32 got = 0;
    IPCommData_st frame{};
    u32 code = IPComm_ReadFrame(fd, buf.data(), static_cast<u32>(buf.size()), PEER_READ_TIMEOUT_MS, &got);
    if (code == 0) {
        code = IPComm_ParseFrame(buf.data(), static_cast<s32>(got), &frame);
    }
    u32 relaySlot = PEER_SLOTS;
    u32 reply = 2;
    const u16 cmd = code == 0 ? frame.stHead.u16CMD : 0;
    if (code != 0) {
        std::lock_guard lk(p.lock);
        cJSON *e = cJSON_CreateObject();
        cJSON_AddStringToObject(e, "dir", "in");
        cJSON_AddStringToObject(e, "from", Peer_AddrText(from).c_str());
        cJSON_AddNumberToObject(e, "error", code);
        cJSON_AddNumberToObject(e, "received", got);
        cJSON_AddNumberToObject(e, "reply", 2);
        Peer_JournalLocked(p, e);
        Received_st r;
        r.fromAddress = from;
        r.error = code;
        r.reply = 2;
        r.payload.assign(buf.begin(), buf.begin() + std::min<u32>(got, IPCOMM_MAX_FRAME));
        Peer_Remember(p, std::move(r));
    } else {
        std::lock_guard lk(p.lock);
        reply = Peer_RecordFrameLocked(p, from, frame, &relaySlot);
    }

    if (auto f = Peer_TakeFault(p, false, cmd, {FaultKind::Silence})) {
        Timer_usleep((f->ms != 0 ? f->ms : PEER_SILENCE_MS) * 1000);
    } else if (!Peer_TakeFault(p, false, cmd, {FaultKind::Close})) {
        Peer_WriteFrame(p, fd, Peer_BuildFrame(static_cast<u16>(reply), 0, 1, {}), cmd, false);
    }
    close(fd);
    if (relaySlot < PEER_SLOT && reply == 1 && p.relay.load()) {
        Peer_Relay(p, static_cast<u8>(relaySlot));
    }
}

// One cycle of the server: waits up to waitMs for a connection and serves
// it. 0 when one was served, 1 when none came.
inline u32 Peer_ServeOnce(Peer_st &p, u32 waitMs)
{
    if (p.listenFd < 0) {
        return PEER_ERR_ARG;
    }
    pollfd pfd{p.listenFd, POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(waitMs)) <= 0 || (pfd.revents & POLLIN) == 0) {
        return 1;
    }
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    const int fd = accept4(p.listenFd, reinterpret_cast<sockaddr *>(&sa), &len, SOCK_CLOEXEC);
    if (fd < 0) {
        return 1;
    }
    Peer_ServeConnection(p, fd, ntohl(sa.sin_addr.s_addr));
    return 0;
}

inline void Peer_ServeLoop(Peer_st &p)
{
    while (!p.stop.load()) {
        Peer_ServeOnce(p, 200);
    }
}

// ---- Sending side ----

// Connects from the back board's address (or from, when given), so that the
// card sees who sends.
inline int Peer_Connect(Peer_st &p, u32 address, u16 port, u32 from = 0)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(from != 0 ? from : p.config.address);
    timeval tv{PEER_CONNECT_TIMEOUT_MS / 1000, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = htonl(address);
    if (bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr *>(&remote), sizeof remote) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

struct SendOptions_st {
    std::vector<u32> order;        // packet indices in sending order; empty: 0, 1, ...
    std::optional<u32> packets;    // the packet count written in the heads
    u32 packetSize = IPCOMM_MAX_PAYLOAD;
    std::optional<u8> as;          // sent as the card in this slot, from its address
};

// Sends one message to a card, each packet on a connection of its own and
// answered before the next. 0 when every packet was answered 1; else the
// first other reply code, or 1539 (no connection), 1286 (no reply), 1541.
inline u32 Peer_SendTo(Peer_st &p, u32 address, u16 port, u16 cmd, std::span<const u8> payload,
                       const SendOptions_st &opt = {})
{
    if (!Peer_IsLoopback(address)) {
        std::fprintf(stderr, "backboard: refusing to send to %s\n", Peer_AddrText(address).c_str());
        return PEER_ERR_ARG;
    }
    const u32 size = std::clamp<u32>(opt.packetSize, 1, IPCOMM_MAX_PAYLOAD);
    const u32 count = payload.empty() ? 1 : static_cast<u32>((payload.size() + size - 1) / size);
    const u32 written = opt.packets.value_or(count);
    std::vector<u32> order = opt.order;
    if (order.empty()) {
        for (u32 i = 0; i < count; ++i) order.push_back(i);
    }
    const u8 slot = opt.as.value_or(PEER_SLOT);
    const u32 from = opt.as ? Peer_CardAddress(p, *opt.as) : 0;
    u32 result = PEER_OK;
    for (u32 index : order) {
        std::span<const u8> part;
        if (!payload.empty() && index < count) {
            const size_t at = static_cast<size_t>(index) * size;
            part = payload.subspan(at, std::min<size_t>(size, payload.size() - at));
        }
        u32 reply = 0;
        u32 code = PEER_OK;
        const int fd = Peer_Connect(p, address, port, from);
        if (fd < 0) {
            code = PEER_ERR_CONNECT;
        } else if (auto f = Peer_TakeFault(p, true, cmd, {FaultKind::Silence, FaultKind::Close})) {
            // A sender that connects and says nothing, or leaves at once.
            if (f->kind == FaultKind::Silence) {
                Timer_usleep((f->ms != 0 ? f->ms : PEER_SILENCE_MS) * 1000);
            }
            code = PEER_ERR_SEND;
        } else {
            code = Peer_WriteFrame(p, fd, Peer_BuildFrame(cmd, index, written, part, slot), cmd, true);
            if (code == PEER_OK) {
                std::vector<u8> buf(IPCOMM_MAX_FRAME);
                u32 got = 0;
                IPCommData_st answer{};
                if (IPComm_ReadFrame(fd, buf.data(), static_cast<u32>(buf.size()), PEER_REPLY_TIMEOUT_MS, &got) != 0 ||
                    IPComm_ParseFrame(buf.data(), static_cast<s32>(got), &answer) != 0) {
                    code = PEER_ERR_NO_REPLY;
                } else {
                    reply = answer.stHead.u16CMD;
                    code = reply == 1 ? PEER_OK : reply;
                }
            }
        }
        if (fd >= 0) {
            close(fd);
        }
        cJSON *e = cJSON_CreateObject();
        cJSON_AddStringToObject(e, "dir", "out");
        cJSON_AddStringToObject(e, "to", Peer_AddrText(address).c_str());
        if (opt.as) {
            cJSON_AddNumberToObject(e, "as", *opt.as);
        }
        cJSON_AddNumberToObject(e, "cmd", cmd);
        cJSON_AddStringToObject(e, "name", Peer_CommandName(cmd));
        cJSON_AddNumberToObject(e, "packet", index);
        cJSON_AddNumberToObject(e, "packets", written);
        cJSON_AddNumberToObject(e, "length", static_cast<double>(part.size()));
        if (reply != 0) {
            cJSON_AddNumberToObject(e, "reply", reply);
        }
        cJSON_AddNumberToObject(e, "result", code);
        Peer_Journal(p, e);
        if (code != PEER_OK && result == PEER_OK) {
            result = code;
        }
        // A packet the card refused ends the message, as on the card.
        if (code != PEER_OK) {
            break;
        }
    }
    std::lock_guard lk(p.lock);
    p.lastResult = result;
    return result;
}

inline u32 Peer_Send(Peer_st &p, u8 slot, u16 cmd, std::span<const u8> payload, const SendOptions_st &opt = {})
{
    return Peer_SendTo(p, Peer_CardAddress(p, slot), p.config.cardPort, cmd, payload, opt);
}

// The record the peer holds for a slot (16: its own), sent with command 257.
inline u32 Peer_SendRecord(Peer_st &p, u8 dest, u8 slot)
{
    if (slot >= PEER_SLOTS) {
        return PEER_ERR_ARG;
    }
    Resource_st r;
    {
        std::lock_guard lk(p.lock);
        r = p.records[slot];
    }
    r.u8SlotID = slot;
    return Peer_Send(p, dest, 257, std::span(reinterpret_cast<const u8 *>(&r), sizeof r));
}

inline void Peer_PutLe32(std::vector<u8> &out, u32 v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(v >> (8 * i)));
}

inline u32 Peer_SendPlugMask(Peer_st &p, u8 dest, u16 mask)
{
    const std::array<u8, 2> b = {static_cast<u8>(mask & 0xFF), static_cast<u8>(mask >> 8)};
    return Peer_Send(p, dest, 513, b);
}

inline u32 Peer_SendChangeIp(Peer_st &p, u8 dest, u32 backBoard, u32 own, u32 netmask, u32 gateway)
{
    std::vector<u8> b;
    Peer_PutLe32(b, backBoard);
    Peer_PutLe32(b, own);
    Peer_PutLe32(b, netmask);
    Peer_PutLe32(b, gateway);
    return Peer_Send(p, dest, 514, b);
}

inline u32 Peer_SendTime(Peer_st &p, u8 dest, u32 seconds)
{
    const std::array<u8, 4> b = {static_cast<u8>(seconds >> 24), static_cast<u8>(seconds >> 16),
                                 static_cast<u8>(seconds >> 8), static_cast<u8>(seconds)};
    return Peer_Send(p, dest, 3849, b);
}

inline u32 Peer_SendReboot(Peer_st &p, u8 dest) { return Peer_Send(p, dest, 3842, {}); }

inline u32 Peer_SendTestLine(Peer_st &p, u8 dest, std::string_view line)
{
    return Peer_Send(p, dest, 3846, std::span(reinterpret_cast<const u8 *>(line.data()), line.size()));
}

// The back board's answer to a card that announced itself: its own record
// and those of the other cards to the card, the card's record to the others.
inline u32 Peer_Relay(Peer_st &p, u8 cardSlot)
{
    std::vector<u8> others;
    {
        std::lock_guard lk(p.lock);
        for (u8 s = 0; s < PEER_SLOT; ++s) {
            if (p.known[s] && s != cardSlot) others.push_back(s);
        }
    }
    u32 result = Peer_SendRecord(p, cardSlot, PEER_SLOT);
    for (u8 s : others) {
        const u32 a = Peer_SendRecord(p, cardSlot, s);
        const u32 b = Peer_SendRecord(p, s, cardSlot);
        result = result != PEER_OK ? result : (a != PEER_OK ? a : b);
    }
    return result;
}

// ---- Looking at what arrived ----

inline std::vector<Received_st> Peer_Received(Peer_st &p)
{
    std::lock_guard lk(p.lock);
    return {p.received.begin(), p.received.end()};
}

// Waits until a received frame or message matches; false after timeoutMs.
template <typename Pred>
bool Peer_WaitFor(Peer_st &p, Pred pred, u32 timeoutMs)
{
    std::unique_lock lk(p.lock);
    return p.changed.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] {
        return std::any_of(p.received.begin(), p.received.end(), pred) || p.stop.load();
    }) && !p.stop.load();
}

// Waits until at least n received frames or messages match; false after timeoutMs.
template <typename Pred>
bool Peer_WaitForCount(Peer_st &p, Pred pred, size_t n, u32 timeoutMs)
{
    std::unique_lock lk(p.lock);
    return p.changed.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] {
        return static_cast<size_t>(std::count_if(p.received.begin(), p.received.end(), pred)) >= n ||
               p.stop.load();
    }) && !p.stop.load();
}

inline bool Peer_HasRecord(Peer_st &p, u8 slot)
{
    std::lock_guard lk(p.lock);
    return slot < PEER_SLOTS && p.known[slot];
}

inline Resource_st Peer_GetRecord(Peer_st &p, u8 slot)
{
    std::lock_guard lk(p.lock);
    return slot < PEER_SLOTS ? p.records[slot] : Resource_st{};
}

// ---- Scripts ----
//
// One command a line; "#" starts a comment; "to=<slot>" picks the card
// (default: the one named by "card"). Numbers are decimal or 0x hex.
//   card <slot>
//   record <slot> [ip=a.b.c.d] [mac=001122334455] [type=n] [class=n] [ports=n]
//          [inputs=n] [outputs=n] [eit=n] [lang=n] [vlan=n] [closed=n]
//          (lang: the language of the cards' error texts, 1 English, the
//          default, 0 Chinese)
//          [trap0=a.b.c.d] [trap1=a.b.c.d] [trapen0=0|1] [trapen1=0|1] [name=text]
//          (a trap receiver named is enabled unless trapen says otherwise)
//   send-record <slot> [to=]           plug <mask> [to=]
//   change-ip bb=.. ip=.. mask=.. gw=.. [to=]
//   time <seconds> [to=]               reboot [to=]
//   test-line <text...>                (to the default card)
//   stream <cmd> <length> [fill=n] [order=0,2,1] [packets=n] [size=n] [to=]
//   raw <cmd> [hex=..|file=<path>] [packets=n] [to=]
//   (stream and raw: as=<slot> sends as the card in that slot, from its address)
//   fault [send] reply|silence|close|half|split|badcrc [code=n] [cmd=n]
//         [count=n, 0 for ever] [ms=n]
//   fault clear                        relay on|off
//   wait <ms>                          wait-record <slot> [ms=n]
//   wait-cmd <cmd> [slot=n] [ms=n]
// Each line gives 0 or a result code; errors of the line itself are 4.

struct ScriptLine_st {
    std::vector<std::string> words;
    std::map<std::string, std::string> keys;
};

inline ScriptLine_st Peer_SplitLine(std::string_view line)
{
    ScriptLine_st out;
    std::istringstream in{std::string(line)};
    for (std::string w; in >> w;) {
        const size_t eq = w.find('=');
        if (eq != std::string::npos && eq > 0) {
            out.keys[w.substr(0, eq)] = w.substr(eq + 1);
        } else {
            out.words.push_back(w);
        }
    }
    return out;
}

inline u32 Peer_RunLine(Peer_st &p, std::string_view line, std::string *error = nullptr)
{
    auto fail = [&](const std::string &why) {
        if (error != nullptr) *error = why;
        return PEER_ERR_ARG;
    };
    const size_t hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    ScriptLine_st l = Peer_SplitLine(line);
    if (l.words.empty()) {
        return PEER_OK;
    }
    const std::string &verb = l.words[0];
    auto num = [&](const std::string &text, u64 max, u64 *out) {
        auto v = Peer_ParseNumber(text);
        if (!v || *v > max) return false;
        *out = *v;
        return true;
    };
    auto key = [&](const char *name, u64 max, u64 *out, bool *present = nullptr) {
        auto it = l.keys.find(name);
        if (present != nullptr) *present = it != l.keys.end();
        return it == l.keys.end() || num(it->second, max, out);
    };
    u64 dest = p.defaultCard;
    if (!key("to", PEER_SLOT, &dest)) return fail("bad to=");
    const u8 to = static_cast<u8>(dest);

    if (verb == "card") {
        u64 s = 0;
        if (l.words.size() < 2 || !num(l.words[1], PEER_SLOT - 1, &s)) return fail("card <slot>");
        std::lock_guard lk(p.lock);
        p.defaultCard = static_cast<u8>(s);
        return PEER_OK;
    }
    if (verb == "record") {
        u64 s = 0;
        if (l.words.size() < 2 || !num(l.words[1], PEER_SLOT, &s)) return fail("record <slot>");
        std::lock_guard lk(p.lock);
        Resource_st &r = p.records[s];
        r.u8SlotID = static_cast<u8>(s);
        for (const auto &[k, v] : l.keys) {
            u64 n = 0;
            if (k == "ip" || k == "trap0" || k == "trap1") {
                auto a = Peer_ParseAddr(v);
                if (!a) return fail("bad address " + v);
                (k == "ip" ? r.u32IPAddr : k == "trap0" ? r.u32TrapIPAddr0 : r.u32TrapIPAddr1) = *a;
                // A receiver named is a receiver enabled (0.0.0.0: none), as
                // the back board's own page sets both; trapen0/1 say otherwise.
                if (k != "ip") (k == "trap0" ? r.u16TrapEnable0 : r.u16TrapEnable1) = *a != 0 ? 1 : 0;
            } else if (k == "trapen0" || k == "trapen1") {
                if (!num(v, 1, &n)) return fail(k + "= takes 0 or 1");
                (k == "trapen0" ? r.u16TrapEnable0 : r.u16TrapEnable1) = static_cast<u16>(n);
            } else if (k == "mac") {
                auto b = Peer_FromHex(v);
                if (b.size() != 6) return fail("mac= needs 12 hex digits");
                std::memcpy(r.au8MacAddr, b.data(), 6);
            } else if (k == "name") {
                std::memset(r.u8BoardDescriptor, 0, sizeof r.u8BoardDescriptor);
                std::memcpy(r.u8BoardDescriptor, v.data(), std::min(v.size(), sizeof r.u8BoardDescriptor));
            } else if (k == "inputs" || k == "outputs") {
                if (!num(v, 0xFFFF, &n)) return fail("bad " + k);
                (k == "inputs" ? r.u16InputChannelNum : r.u16OutputChannelNum) = static_cast<u16>(n);
            } else if (k == "to") {
            } else {
                if (!num(v, 0xFF, &n)) return fail("bad " + k);
                const u8 b = static_cast<u8>(n);
                if (k == "type") r.u8BoardType = b;
                else if (k == "class") r.u8BoardClass = b;
                else if (k == "ports") r.u8PortNum = b;
                else if (k == "eit") r.u8EITEnable = b;
                else if (k == "lang") r.u8ErrorCodeLanguage = b;
                else if (k == "vlan") r.u8OutputVlanTag = b;
                else if (k == "closed") r.u8ConnectServiceClosed = b;
                else return fail("unknown key " + k);
            }
        }
        p.known[s] = true;
        return PEER_OK;
    }
    if (verb == "send-record") {
        u64 s = 0;
        if (l.words.size() < 2 || !num(l.words[1], PEER_SLOT, &s)) return fail("send-record <slot>");
        return Peer_SendRecord(p, to, static_cast<u8>(s));
    }
    if (verb == "plug") {
        u64 m = 0;
        if (l.words.size() < 2 || !num(l.words[1], 0xFFFF, &m)) return fail("plug <mask>");
        return Peer_SendPlugMask(p, to, static_cast<u16>(m));
    }
    if (verb == "change-ip") {
        std::array<u32, 4> a{};
        const char *names[4] = {"bb", "ip", "mask", "gw"};
        for (int i = 0; i < 4; ++i) {
            auto it = l.keys.find(names[i]);
            auto v = it == l.keys.end() ? std::nullopt : Peer_ParseAddr(it->second);
            if (!v) return fail(std::string("change-ip needs ") + names[i] + "=");
            a[i] = *v;
        }
        return Peer_SendChangeIp(p, to, a[0], a[1], a[2], a[3]);
    }
    if (verb == "time") {
        u64 t = 0;
        if (l.words.size() < 2 || !num(l.words[1], 0xFFFFFFFF, &t)) return fail("time <seconds>");
        return Peer_SendTime(p, to, static_cast<u32>(t));
    }
    if (verb == "reboot") {
        return Peer_SendReboot(p, to);
    }
    if (verb == "test-line") {
        const std::string_view rest = line.substr(line.find("test-line") + 9);
        const size_t first = rest.find_first_not_of(" \t");
        return Peer_SendTestLine(p, to, first == std::string_view::npos ? std::string_view{} : rest.substr(first));
    }
    if (verb == "stream" || verb == "raw") {
        u64 cmd = 0;
        if (l.words.size() < 2 || !num(l.words[1], 0xFFFF, &cmd)) return fail(verb + " <cmd>");
        std::vector<u8> payload;
        if (verb == "stream") {
            u64 len = 0, fill = 0xA5;
            if (l.words.size() < 3 || !num(l.words[2], PEER_MESSAGE_MAX, &len) || !key("fill", 0xFF, &fill)) {
                return fail("stream <cmd> <length>");
            }
            payload.resize(len);
            for (size_t i = 0; i < len; ++i) payload[i] = static_cast<u8>(fill + i);
        } else if (auto it = l.keys.find("hex"); it != l.keys.end()) {
            payload = Peer_FromHex(it->second);
        } else if (auto f = l.keys.find("file"); f != l.keys.end()) {
            std::ifstream in(f->second, std::ios::binary);
            if (!in) return fail("cannot read file=" + f->second);
            payload.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (payload.size() > PEER_MESSAGE_MAX) return fail("file= longer than a message");
        }
        SendOptions_st opt;
        if (l.keys.count("as") != 0) {
            u64 as = 0;
            if (!key("as", PEER_SLOT - 1, &as)) return fail("bad as=");
            opt.as = static_cast<u8>(as);
        }
        u64 n = 0;
        bool present = false;
        if (!key("packets", 0xFFFFFFFF, &n, &present)) return fail("bad packets=");
        if (present) opt.packets = static_cast<u32>(n);
        n = IPCOMM_MAX_PAYLOAD;
        if (!key("size", IPCOMM_MAX_PAYLOAD, &n)) return fail("bad size=");
        opt.packetSize = static_cast<u32>(std::max<u64>(n, 1));
        if (auto it = l.keys.find("order"); it != l.keys.end()) {
            std::stringstream ss(it->second);
            for (std::string part; std::getline(ss, part, ',');) {
                u64 i = 0;
                if (!num(part, 0xFFFF, &i)) return fail("bad order=");
                opt.order.push_back(static_cast<u32>(i));
            }
        }
        return Peer_Send(p, to, static_cast<u16>(cmd), payload, opt);
    }
    if (verb == "fault") {
        if (l.words.size() >= 2 && l.words[1] == "clear") {
            Peer_ClearFaults(p);
            return PEER_OK;
        }
        Fault_st f;
        size_t at = 1;
        if (l.words.size() > at && l.words[at] == "send") {
            f.onSend = true;
            ++at;
        }
        if (l.words.size() <= at) return fail("fault <kind>");
        const std::string &kind = l.words[at];
        if (kind == "reply") f.kind = FaultKind::Reply;
        else if (kind == "silence") f.kind = FaultKind::Silence;
        else if (kind == "close") f.kind = FaultKind::Close;
        else if (kind == "half") f.kind = FaultKind::Half;
        else if (kind == "split") f.kind = FaultKind::Split;
        else if (kind == "badcrc") f.kind = FaultKind::BadCrc;
        else return fail("unknown fault " + kind);
        u64 code = 1, cmd = 0, count = 1, ms = 0;
        bool hasCmd = false;
        if (!key("code", 0xFFFF, &code) || !key("cmd", 0xFFFF, &cmd, &hasCmd) || !key("count", 0xFFFFFFFF, &count) ||
            !key("ms", 600000, &ms)) {
            return fail("bad fault keys");
        }
        f.code = static_cast<u32>(code);
        f.command = hasCmd ? static_cast<s32>(cmd) : -1;
        f.remaining = static_cast<u32>(count);
        f.ms = static_cast<u32>(ms);
        Peer_AddFault(p, f);
        return PEER_OK;
    }
    if (verb == "relay") {
        if (l.words.size() < 2 || (l.words[1] != "on" && l.words[1] != "off")) return fail("relay on|off");
        p.relay = l.words[1] == "on";
        return PEER_OK;
    }
    if (verb == "wait") {
        u64 ms = 0;
        if (l.words.size() < 2 || !num(l.words[1], 3600000, &ms)) return fail("wait <ms>");
        for (u64 left = ms; left > 0 && !p.stop.load();) {
            const u64 step = std::min<u64>(left, 100);
            Timer_usleep(static_cast<u32>(step * 1000));
            left -= step;
        }
        return PEER_OK;
    }
    if (verb == "wait-record" || verb == "wait-cmd") {
        u64 v = 0, ms = 10000, slot = 0;
        bool hasSlot = false;
        if (l.words.size() < 2 || !num(l.words[1], 0xFFFF, &v) || !key("ms", 3600000, &ms) ||
            !key("slot", PEER_SLOT, &slot, &hasSlot)) {
            return fail(verb + " <value>");
        }
        bool ok;
        if (verb == "wait-record") {
            ok = Peer_WaitFor(p, [&](const Received_st &r) {
                return r.cmd == 257 && r.payload.size() == sizeof(Resource_st) && r.payload[272] == v;
            }, static_cast<u32>(ms));
        } else {
            ok = Peer_WaitFor(p, [&](const Received_st &r) {
                return r.error == 0 && r.cmd == v && (!hasSlot || r.slot == slot);
            }, static_cast<u32>(ms));
        }
        return ok ? PEER_OK : PEER_ERR_NO_REPLY;
    }
    return fail("unknown command " + verb);
}

// Runs every line; a bad line is reported on standard error and the next
// runs. Returns the number of lines that gave a non-zero result.
inline u32 Peer_RunScript(Peer_st &p, std::istream &in)
{
    u32 failed = 0;
    u32 number = 0;
    for (std::string line; !p.stop.load() && std::getline(in, line);) {
        ++number;
        std::string error;
        const u32 r = Peer_RunLine(p, line, &error);
        if (r != PEER_OK) {
            ++failed;
            std::fprintf(stderr, "backboard: line %u: result %u %s\n", number, r, error.c_str());
        }
    }
    return failed;
}

// File transfers (ftpget/ftpput of the cards). A card runs its FTP client
// through its command runner, which on the simulated card only records the
// command; the peer's side of the transfer is therefore done here, between
// the peer's own folder and the place the card's command names: a test (or
// a script) calls these where the card's transfer would have happened.
constexpr const char *PEER_FTP_FOLDER = "var/backboard/ftp";

inline std::filesystem::path Peer_FtpFolder(const std::filesystem::path &peerRoot)
{
    return peerRoot / PEER_FTP_FOLDER;
}

// A plain file name of the peer's folder: no folder part, no "..".
inline bool Peer_FtpNameOk(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// "ftpget HOST LOCAL REMOTE" of a card: the peer's file REMOTE lands at LOCAL.
inline u32 Peer_FtpServeGet(const std::filesystem::path &folder, std::string_view remote,
                            const std::filesystem::path &local)
{
    std::error_code ec;
    if (!Peer_FtpNameOk(remote) || !std::filesystem::is_regular_file(folder / remote, ec)) {
        return PEER_ERR_ARG;
    }
    std::filesystem::create_directories(local.parent_path(), ec);
    std::filesystem::copy_file(folder / remote, local, std::filesystem::copy_options::overwrite_existing, ec);
    return ec ? PEER_ERR_ARG : PEER_OK;
}

// "ftpput HOST REMOTE LOCAL" of a card: the card's file LOCAL is kept as REMOTE.
inline u32 Peer_FtpServePut(const std::filesystem::path &folder, std::string_view remote,
                            const std::filesystem::path &local)
{
    std::error_code ec;
    if (!Peer_FtpNameOk(remote) || !std::filesystem::is_regular_file(local, ec)) {
        return PEER_ERR_ARG;
    }
    std::filesystem::create_directories(folder, ec);
    std::filesystem::copy_file(local, folder / remote, std::filesystem::copy_options::overwrite_existing, ec);
    return ec ? PEER_ERR_ARG : PEER_OK;
}

}  // namespace backboard

