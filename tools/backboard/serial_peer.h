#pragma once
// The back board on the serial link, as a card sees it: it holds the leader
// side of a pseudo-terminal (the card opens the follower by its name) and
// answers the card's requests for the time, the slot map, the chassis model
// and the addresses (loopback: back board 127.0.0.10, card in slot s
// 127.0.0.(11 + s)). Faults per request (silence, another slot, bad CRC,
// short data) are set from scripts and tests.
//
// Header-only, like the IP side, so that the peer program and the tests
// share it. Frames are built with the card's own framing code.
#include "chassis/uartcomm.h"
#include "core/tools.h"
#include "core/types.h"
#include "sim/serial_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace backboard {

constexpr u32 SERIAL_DEFAULT_BACKBOARD = 0x7F00000A;  // 127.0.0.10
constexpr u32 SERIAL_DEFAULT_CARD_BASE = 0x7F00000B;  // + slot
constexpr u32 SERIAL_DEFAULT_NETMASK = 0xFFFFFF00;
constexpr u32 SERIAL_DEFAULT_GATEWAY = 0x7F000001;
constexpr u32 SERIAL_PENDING_MAX = 4096;  // bytes kept while looking for a frame
constexpr u32 SERIAL_POLL_MS = 20;
constexpr const char *SERIAL_TTY_FILE = "var/sim/backboard.tty";

enum class SerialFault : u8 { None, Silent, OtherSlot, BadCrc, Short };

// A fault for the replies to one request command (0: every command), for
// the next `remaining` requests (0: for ever).
struct SerialFaultRule_st {
    SerialFault kind = SerialFault::None;
    u8 command = 0;
    u32 remaining = 0;
};

// One request frame the peer took from the line.
struct SerialRequest_st {
    u8 slot = 0;
    u8 cmd = 0;
    std::vector<u8> data;
    bool answered = false;
};

struct SerialPeerConfig_st {
    u32 backboard = SERIAL_DEFAULT_BACKBOARD;
    u32 cardBase = SERIAL_DEFAULT_CARD_BASE;
    u32 netmask = SERIAL_DEFAULT_NETMASK;
    u32 gateway = SERIAL_DEFAULT_GATEWAY;
    u32 time = 0;  // 0: this machine's clock
    std::array<u8, UARTCOMM_SLOTMAP_LEN> slotMap{{10, 9, 8, 12, 13, 11, 14, 0, 1, 2, 3, 4, 5, 6, 7, 15, 16}};
    u8 isRdk400 = 0;
    bool echo = false;  // a line per request on standard output
};

struct SerialPeer_st {
    SerialPeerConfig_st config;
    SimPty_st pty{-1, {}};
    std::atomic<bool> stop{false};

    std::mutex lock;  // everything below
    std::vector<SerialFaultRule_st> faults;
    std::vector<SerialRequest_st> requests;
    std::vector<u8> pending;
    u32 badFrames = 0;  // frames with a bad CRC or length the peer dropped
};

inline u32 SerialPeer_Le32(const u8 *p)
{
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

inline void SerialPeer_PutLe32(std::vector<u8> &out, u32 v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(v >> (8 * i)));
}

inline const char *SerialPeer_CommandName(u8 cmd)
{
    switch (cmd) {
    case UARTCOMM_IP_ACK: return "ip_ack";
    case UARTCOMM_REQUEST_IP: return "request_ip";
    case UARTCOMM_REQUEST_BREAK: return "request_break";
    case UARTCOMM_GET_TIME: return "get_time";
    case UARTCOMM_ERROR_CODE: return "error_code";
    case UARTCOMM_GET_SLOTMAP: return "get_slotmap";
    case UARTCOMM_GET_RESOURCE: return "get_resource";
    default: return "unknown";
    }
}

inline std::optional<u8> SerialPeer_ParseCommand(std::string_view name)
{
    if (name == "all") return 0;
    for (u8 c : {UARTCOMM_IP_ACK, UARTCOMM_REQUEST_IP, UARTCOMM_REQUEST_BREAK, UARTCOMM_GET_TIME,
                 UARTCOMM_ERROR_CODE, UARTCOMM_GET_SLOTMAP, UARTCOMM_GET_RESOURCE}) {
        if (name == SerialPeer_CommandName(c)) return c;
    }
    return std::nullopt;
}

inline std::optional<SerialFault> SerialPeer_ParseFault(std::string_view name)
{
    if (name == "none") return SerialFault::None;
    if (name == "silent") return SerialFault::Silent;
    if (name == "other_slot") return SerialFault::OtherSlot;
    if (name == "bad_crc") return SerialFault::BadCrc;
    if (name == "short") return SerialFault::Short;
    return std::nullopt;
}

// Opens the pseudo-terminal, raw on both sides so that nothing is echoed or
// translated before the card configures its end. 0, or 1.
inline u32 SerialPeer_Open(SerialPeer_st &p)
{
    if (SimSerial_OpenPty(&p.pty) != 0) return 1;
    termios tio{};
    if (tcgetattr(p.pty.leader, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(p.pty.leader, TCSANOW, &tio);
    }
    return 0;
}

inline void SerialPeer_Close(SerialPeer_st &p) { SimSerial_ClosePty(&p.pty); }

inline void SerialPeer_SetFault(SerialPeer_st &p, u8 command, SerialFault kind, u32 count = 0)
{
    std::lock_guard hold(p.lock);
    std::erase_if(p.faults, [command](const SerialFaultRule_st &r) { return r.command == command; });
    if (kind != SerialFault::None) p.faults.push_back({kind, command, count});
}

inline void SerialPeer_ClearFaults(SerialPeer_st &p)
{
    std::lock_guard hold(p.lock);
    p.faults.clear();
}

inline std::vector<SerialRequest_st> SerialPeer_Requests(SerialPeer_st &p)
{
    std::lock_guard hold(p.lock);
    return p.requests;
}

// The request commands received, in order.
inline std::vector<u8> SerialPeer_Commands(SerialPeer_st &p)
{
    std::lock_guard hold(p.lock);
    std::vector<u8> out;
    for (const auto &r : p.requests) out.push_back(r.cmd);
    return out;
}

inline SerialFault SerialPeer_TakeFaultLocked(SerialPeer_st &p, u8 command)
{
    for (auto it = p.faults.begin(); it != p.faults.end(); ++it) {
        if (it->command != 0 && it->command != command) continue;
        const SerialFault kind = it->kind;
        if (it->remaining == 1) {
            p.faults.erase(it);
        } else if (it->remaining > 1) {
            --it->remaining;
        }
        return kind;
    }
    return SerialFault::None;
}

// The reply to a request: its command and data; no reply for an
// acknowledgement or an unknown request.
inline std::optional<std::pair<u8, std::vector<u8>>> SerialPeer_ReplyFor(const SerialPeerConfig_st &c,
                                                                         const SerialRequest_st &r)
{
    std::vector<u8> data;
    switch (r.cmd) {
    case UARTCOMM_GET_TIME:
        SerialPeer_PutLe32(data, c.time != 0 ? c.time : static_cast<u32>(std::time(nullptr)));
        return std::pair{static_cast<u8>(UARTCOMM_TIME_REPLY), data};
    case UARTCOMM_GET_SLOTMAP:
        data.assign(c.slotMap.begin(), c.slotMap.end());
        return std::pair{static_cast<u8>(UARTCOMM_SLOTMAP_REPLY), data};
    case UARTCOMM_GET_RESOURCE:
        data.push_back(c.isRdk400);
        return std::pair{static_cast<u8>(UARTCOMM_RESOURCE_REPLY), data};
    case UARTCOMM_REQUEST_IP:
        SerialPeer_PutLe32(data, c.backboard);
        SerialPeer_PutLe32(data, c.cardBase + r.slot);
        SerialPeer_PutLe32(data, c.netmask);
        SerialPeer_PutLe32(data, c.gateway);
        return std::pair{static_cast<u8>(UARTCOMM_IP_REPLY), data};
    case UARTCOMM_REQUEST_BREAK:
        return std::pair{static_cast<u8>(UARTCOMM_BREAK_REPLY), data};
    case UARTCOMM_ERROR_CODE:
        return std::pair{static_cast<u8>(UARTCOMM_ERROR_CODE_ACK), data};
    default:
        return std::nullopt;
    }
}

// The reply bytes with the fault applied; empty for silence.
inline std::vector<u8> SerialPeer_BuildReply(u8 slot, u8 cmd, std::vector<u8> data, SerialFault fault)
{
    if (fault == SerialFault::Silent) return {};
    if (fault == SerialFault::OtherSlot) slot = static_cast<u8>((slot + 1) % 16);
    if (fault == SerialFault::Short) data.resize(data.empty() ? 0 : data.size() - 1);
    std::vector<u8> out(data.size() + UARTCOMM_FRAME_EXTRA);
    const u32 n = UartComm_BuildFrame(slot, cmd, data.data(), static_cast<u16>(data.size()), out.data(),
                                      static_cast<u32>(out.size()));
    out.resize(n);
    if (fault == SerialFault::BadCrc && n > 0) out[n - 1] ^= 0x5A;
    return out;
}

inline void SerialPeer_Write(int fd, const std::vector<u8> &bytes)
{
    size_t done = 0;
    for (int tries = 0; done < bytes.size() && tries < 100; ++tries) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else {
            pollfd pfd{fd, POLLOUT, 0};
            poll(&pfd, 1, 10);
        }
    }
}

// Takes the whole frames out of the pending bytes (resynchronising on the
// header after garbage or a bad CRC) and answers each. The replies to write.
inline std::vector<std::vector<u8>> SerialPeer_HandlePendingLocked(SerialPeer_st &p)
{
    std::vector<std::vector<u8>> replies;
    std::vector<u8> &b = p.pending;
    size_t at = 0;
    while (true) {
        while (at + 4 <= b.size() && SerialPeer_Le32(b.data() + at) != UARTCOMM_HEADER) ++at;
        if (at + UARTCOMM_HEAD_LEN > b.size()) break;
        const u32 length = static_cast<u32>(b[at + 6] | b[at + 7] << 8);
        if (length > UARTCOMM_DATA_MAX) {
            ++p.badFrames;
            ++at;
            continue;
        }
        if (at + length + UARTCOMM_FRAME_EXTRA > b.size()) break;
        const u8 *f = b.data() + at;
        const u32 crc = Common_CRCCalculate(f + 4, length + 4, UARTCOMM_CRC_INIT);
        if (crc != SerialPeer_Le32(f + UARTCOMM_HEAD_LEN + length)) {
            ++p.badFrames;
            ++at;
            continue;
        }
        SerialRequest_st r;
        r.slot = f[4];
        r.cmd = f[5];
        r.data.assign(f + UARTCOMM_HEAD_LEN, f + UARTCOMM_HEAD_LEN + length);
        at += length + UARTCOMM_FRAME_EXTRA;
        const SerialFault fault = SerialPeer_TakeFaultLocked(p, r.cmd);
        if (auto reply = SerialPeer_ReplyFor(p.config, r)) {
            std::vector<u8> bytes = SerialPeer_BuildReply(r.slot, reply->first, reply->second, fault);
            r.answered = !bytes.empty();
            if (r.answered) replies.push_back(std::move(bytes));
        }
        if (p.config.echo) {
            std::printf("backboard: serial %s from slot %u%s\n", SerialPeer_CommandName(r.cmd),
                        static_cast<unsigned>(r.slot), r.answered ? "" : " (no reply)");
            std::fflush(stdout);
        }
        p.requests.push_back(std::move(r));
    }
    b.erase(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(at, b.size())));
    if (b.size() > SERIAL_PENDING_MAX) b.erase(b.begin(), b.end() - 3);
    return replies;
}

// One step: waits up to waitMs for bytes, reads what is there and answers
// every whole request. The number of requests taken.
inline u32 SerialPeer_Cycle(SerialPeer_st &p, u32 waitMs = SERIAL_POLL_MS)
{
    if (p.pty.leader < 0) return 0;
    pollfd pfd{p.pty.leader, POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(waitMs)) <= 0 || (pfd.revents & POLLIN) == 0) {
        // A follower nobody holds open reports a hang-up at once: do not spin.
        if (pfd.revents & POLLHUP) poll(nullptr, 0, static_cast<int>(waitMs));
        return 0;
    }
    std::array<u8, 512> buffer{};
    const ssize_t n = read(p.pty.leader, buffer.data(), buffer.size());
    if (n <= 0) return 0;
    std::vector<std::vector<u8>> replies;
    u32 before = 0;
    u32 after = 0;
    {
        std::lock_guard hold(p.lock);
        before = static_cast<u32>(p.requests.size());
        p.pending.insert(p.pending.end(), buffer.begin(), buffer.begin() + n);
        replies = SerialPeer_HandlePendingLocked(p);
        after = static_cast<u32>(p.requests.size());
    }
    for (const auto &r : replies) SerialPeer_Write(p.pty.leader, r);
    return after - before;
}

inline void SerialPeer_ServeLoop(SerialPeer_st &p)
{
    while (!p.stop) SerialPeer_Cycle(p);
}

// Script lines of the serial side:
//   serial fault <request|all> <none|silent|other_slot|bad_crc|short> [count]
//   serial time <seconds>          (0: this machine's clock)
//   serial slotmap <17 numbers>
//   serial rdk400 <0|1>
// 0 done, 1 a line it does not understand.
inline u32 SerialPeer_RunLine(SerialPeer_st &p, std::string_view line)
{
    std::istringstream in{std::string(line)};
    std::string word;
    std::string what;
    in >> word >> what;
    if (word != "serial") return 1;
    auto number = [&in](u32 *out) {
        std::string t;
        if (!(in >> t)) return false;
        auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), *out);
        return ec == std::errc() && end == t.data() + t.size();
    };
    if (what == "fault") {
        std::string cmd, kind;
        in >> cmd >> kind;
        auto c = SerialPeer_ParseCommand(cmd);
        auto k = SerialPeer_ParseFault(kind);
        if (!c || !k) return 1;
        u32 count = 0;
        std::string rest;
        if (in >> rest) {
            auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), count);
            if (ec != std::errc() || end != rest.data() + rest.size()) return 1;
        }
        SerialPeer_SetFault(p, *c, *k, count);
        return 0;
    }
    std::lock_guard hold(p.lock);
    u32 v = 0;
    if (what == "time") {
        if (!number(&v)) return 1;
        p.config.time = v;
        return 0;
    }
    if (what == "rdk400") {
        if (!number(&v) || v > 255) return 1;
        p.config.isRdk400 = static_cast<u8>(v);
        return 0;
    }
    if (what == "slotmap") {
        std::array<u8, UARTCOMM_SLOTMAP_LEN> map{};
        for (u8 &m : map) {
            if (!number(&v) || v > 255) return 1;
            m = static_cast<u8>(v);
        }
        p.config.slotMap = map;
        return 0;
    }
    return 1;
}

}  // namespace backboard
