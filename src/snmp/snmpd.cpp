// SNMP trap sending: the caller builds the trap, the agent thread sends it,
// since the library's state is the agent thread's alone.
#include "snmp/snmpd.h"

#include "board/cardtype.h"
#include "board/resource.h"
#include "core/log.h"
#include "core/platform.h"
#include "devices/fpga.h"
#include "snmp/snmp_agent.h"
#include "snmp/snmp_mib.h"
#include "web/web_common.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The tuner type whose CAM texts use the other wording.
constexpr u32 kScrambleWordingTunerType = 8;
// Bounds both OID arrays in the trap path. The longest one built here, as oidText spells it, has
// twelve numbers, so a longer OID layout must be checked against this size.
constexpr size_t kTrapOidMax = 16;

// Kept as a function-local static so that it is initialised on first use, whatever the order of
// static construction; atomic because the setter and the reporting code may run on different
// threads.
std::atomic<SnmpReportEventFn> &ReportEventHook()
{
    static std::atomic<SnmpReportEventFn> s_hook{nullptr};
    return s_hook;
}

// True once the dropped-trap error has been logged. SNMP_NoteAgentStart clears it, so each agent
// stop is logged at ERROR once and further drops only at DEBUG.
std::atomic<bool> &DropNoted()
{
    static std::atomic<bool> s_noted{false};
    return s_noted;
}

// A self-contained copy of what one event needs, filled by the reporting thread and read by the
// agent thread, so SendTrap looks at neither the settings nor the board records.
struct Trap {
    oid name[kTrapOidMax];
    size_t nameLength;
    std::string text;
    std::string community;
    u16 port;
    std::string source;  // the card's own address; empty: as the system picks
    std::vector<std::string> receivers;
};

// Answers in host order, first address number in the top byte. Any receiver other than 0 gets the
// second address, so callers check the range first. Without a board record the result is 0.
u32 ReceiverAddress(u32 receiver)
{
    const Resource_st *board = Resource_GetHandle(RESOURCE_BACKBOARD_SLOT);
    if (board == nullptr) return 0;
    return receiver == 0 ? board->u32TrapIPAddr0 : board->u32TrapIPAddr1;
}

// Agent thread: one datagram per receiver, no answer awaited.
void SendTrap(const Trap &trap)
{
    const oid uptimeOid[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
    const oid trapOidOid[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};
    oid arc[kTrapOidMax];
    // The empty suffix means this OID does not depend on the event. It goes out as the trap's
    // identity, and a manager tells events apart by the name of the third variable instead.
    const size_t arcLength = Snmp_BuildOid({}, arc, kTrapOidMax);
    // A trap leaves from the card's own address, as on a chassis; the agent
    // thread is the only client of the library here.
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_CLIENT_ADDR,
                          trap.source.empty() ? nullptr : trap.source.c_str());
    for (const std::string &receiver : trap.receivers) {
        const std::string peer = "udp:" + receiver + ":" + std::to_string(trap.port);
        // The session only borrows the peer and community strings; both live until it is closed at
        // the end of the same pass.
        netsnmp_session s;
        snmp_sess_init(&s);
        s.version = SNMP_VERSION_2c;
        s.peername = const_cast<char *>(peer.c_str());
        s.community = reinterpret_cast<u_char *>(const_cast<char *>(trap.community.c_str()));
        s.community_len = trap.community.size();
        void *session = snmp_sess_open(&s);
        if (session == nullptr) {
            char *err = nullptr;
            // No session handle exists after a failed open, so the error is read from the request
            // structure. The library allocates the text and the caller frees it. One bad receiver
            // does not stop the others.
            snmp_error(&s, nullptr, nullptr, &err);
            LOG_AT("ERROR", "WEB", "snmptrap: %s: %s\n", receiver.c_str(), err != nullptr ? err : "no session");
            free(err);
            continue;
        }
        netsnmp_pdu *pdu = snmp_pdu_create(SNMP_MSG_TRAP2);
        const u_long uptime = netsnmp_get_agent_uptime();
        // SNMPv2 notifications require sysUpTime.0 first and snmpTrapOID.0 second; the event's own
        // variable must stay after them.
        snmp_pdu_add_variable(pdu, uptimeOid, std::size(uptimeOid), ASN_TIMETICKS, &uptime, sizeof uptime);
        // The library takes the value length in bytes, hence the multiplication; the name length
        // before it is counted in OID elements.
        snmp_pdu_add_variable(pdu, trapOidOid, std::size(trapOidOid), ASN_OBJECT_ID, arc, arcLength * sizeof(oid));
        snmp_pdu_add_variable(pdu, trap.name, trap.nameLength, ASN_OCTET_STR, trap.text.data(), trap.text.size());
        if (snmp_sess_send(session, pdu) == 0) {
            char *err = nullptr;
            snmp_sess_error(session, nullptr, nullptr, &err);
            LOG_AT("ERROR", "WEB", "snmptrap: %s: %s\n", receiver.c_str(), err != nullptr ? err : "not sent");
            free(err);
            // The library frees the PDU only when the send succeeds. After a 0 result it still
            // belongs to this code, while freeing it on success would be a double free.
            snmp_free_pdu(pdu);
        }
        snmp_sess_close(session);
    }
    // The client address is a library-wide default, so it is cleared to keep later sessions from
    // inheriting it.
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_CLIENT_ADDR, nullptr);
}

}  // namespace

// A non-null hook takes over SNMP_SendReportEventInfo completely, before the agent check; null
// restores normal sending.
void SNMP_SetReportEventHook(SnmpReportEventFn fn)
{
    ReportEventHook().store(fn);
}

void SNMP_NoteAgentStart()
{
    DropNoted().store(false);
}

// Returns 0 with the text in out, cut to size if needed, or 1 with out untouched. For CAM events
// index 0 selects CAM1 and any other value CAM2; the remaining texts ignore the index and end
// ready for a number that the caller appends.
u32 ALARM_GetInfo(u32 event, u32 index, char *out, size_t size)
{
    if (out == nullptr || size == 0 || (index & SNMP_EVENT_INDEX_FLAG) != 0) return 1;
    const char *text = nullptr;
    const bool scramble = Tuner_GetTunerType() == kScrambleWordingTunerType;
    switch (event) {
    case SNMP_EVENT_INPUT_LOCK: text = "Input channel is lock! Channel number is:"; break;
    case SNMP_EVENT_INPUT_UNLOCK: text = "Input channel is unlock! Channel number is:"; break;
    case SNMP_EVENT_CAM_DESCRAMBLE_OK:
        text = index == 0 ? (scramble ? "CAM1 Sramble success!" : "CAM1 Descramble success!")
                          : (scramble ? "CAM2 Sramble success!" : "CAM2 Descramble success!");
        break;
    case SNMP_EVENT_CAM_DESCRAMBLE_FAIL:
        text = index == 0 ? (scramble ? "CAM1 Sramble fail!" : "CAM1 Descramble fail!")
                          : (scramble ? "CAM2 Sramble fail!" : "CAM2 Descramble fail!");
        break;
    case SNMP_EVENT_OUTPUT_LOCK: text = "Output channel is lock! Channel number is:"; break;
    case SNMP_EVENT_OUTPUT_UNLOCK: text = "Output channel is unlock! Channel number is:"; break;
    case SNMP_EVENT_BITRATE_NORMAL: text = "Output BitRate is normal! Channel number is:"; break;
    case SNMP_EVENT_BITRATE_OVERFLOW: text = "Output BitRate is overflow! Channel number is:"; break;
    default: return 1;
    }
    std::snprintf(out, size, "%s", text);
    return 0;
}

// Out must hold SNMP_ADDR_TEXT_LEN bytes. An interface that is unknown or has no IPv4 address
// fails the ioctl and gives 1.
u32 SNMP_getIpAddr(const char *ifname, char *out)
{
    if (ifname == nullptr || out == nullptr) return 1;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        LOG_AT("ERROR", "WEB", "socket error: %s\n", std::strerror(errno));
        return 1;
    }
    ifreq req{};
    // The structure starts zeroed and one byte is held back, so even an overlong name stays
    // terminated.
    std::strncpy(req.ifr_name, ifname, IFNAMSIZ - 1);
    req.ifr_addr.sa_family = AF_INET;
    if (ioctl(fd, SIOCGIFADDR, &req) != 0) {
        LOG_AT("ERROR", "WEB", "ioctl error: %s: %s\n", ifname, std::strerror(errno));
        close(fd);
        return 1;
    }
    close(fd);
    const auto *in = reinterpret_cast<const sockaddr_in *>(&req.ifr_addr);
    return inet_ntop(AF_INET, &in->sin_addr, out, SNMP_ADDR_TEXT_LEN) != nullptr ? 0 : 1;
}

// Raising this count also needs a change in ReceiverAddress, which knows just two addresses.
u32 SNMP_GetMaxSnmpNum()
{
    return SNMP_TRAP_RECEIVER_COUNT;
}

// Passes on the stored field as it is; the sender treats only the value 1 as enabled. A bad
// receiver number or absent board reads as disabled.
u32 SNMP_GetIfTrapEnable(u32 receiver)
{
    const Resource_st *board = Resource_GetHandle(RESOURCE_BACKBOARD_SLOT);
    if (board == nullptr || receiver >= SNMP_TRAP_RECEIVER_COUNT) return 0;
    return receiver == 0 ? board->u16TrapEnable0 : board->u16TrapEnable1;
}

u32 SNMP_GetTrapAddr(u32 receiver, char *out)
{
    if (out == nullptr || receiver >= SNMP_TRAP_RECEIVER_COUNT) return 1;
    const u32 a = ReceiverAddress(receiver);
    std::snprintf(out, SNMP_ADDR_TEXT_LEN, "%u.%u.%u.%u", (a >> 24) & 0xFF, (a >> 16) & 0xFF, (a >> 8) & 0xFF,
                  a & 0xFF);
    return 0;
}

// Returns 0 when the event has no enabled receiver, otherwise the result of handing over to the
// agent thread. Send failures in SendTrap are only logged and never reach the caller.
u32 SNMP_SendReportEventInfo(u32 event, u32 channel)
{
    if (const SnmpReportEventFn hook = ReportEventHook().load()) return hook(event, channel);
    std::printf("************SNMP_SendReportEventInfo************\n");
    if (!Snmp_IsAgentRunning()) {
        // A manager hears nothing from this card now: say so where it is seen.
        if (!DropNoted().exchange(true))
            LOG_AT("ERROR", "WEB", "SNMP agent not running: traps are dropped\n");
        LOG_AT("DEBUG", "WEB", "SNMP agent not running, event %u dropped\n", event);
        return 1;
    }
    const SnmpAgentSettings &settings = Snmp_GetAgentSettings();
    char address[SNMP_ADDR_TEXT_LEN];
    // No network, no trap; the address itself is not used.
    if (SNMP_getIpAddr(settings.trapInterface.c_str(), address) != 0) return 1;
    // The reported slot counts from 1 and wraps at a byte: a web slot of 2 becomes 3, and 255
    // becomes 0.
    const u32 slot = (Web_GetWebSlot(Web_GetTQVType(), static_cast<u8>(FPGA_GetSlotID())) + 1u) % 256u;
    char oidText[128];
    // This text serves the debug log only. The OID that is sent is built separately below, so the
    // two must be changed together.
    std::snprintf(oidText, sizeof oidText, "1.3.6.1.4.1.%u.%u.13.2.%u.0", Snmp_GetEnterpriseNumber(), slot, event);
    char info[64];
    if (ALARM_GetInfo(event, channel, info, sizeof info) != 0) return 1;
    char value[128];
    // These events carry no channel number. The others append it counted from 1: slot 3 with
    // SNMP_EVENT_INPUT_LOCK on channel 0 gives "Slot:3 Input channel is lock! Channel number is:
    // 1".
    if (event >= 18 && event <= 20)
        std::snprintf(value, sizeof value, "Slot:%u %s", slot, info);
    else
        std::snprintf(value, sizeof value, "Slot:%u %s %u", slot, info, (channel + 1u) % 256u);
    std::printf("**********u8OidString=%s\n", value);

    // Shared ownership keeps the trap alive after this function returns, until the posted lambda
    // is gone.
    auto trap = std::make_shared<Trap>();
    trap->nameLength = Snmp_BuildOid({slot, 13, 2, event, 0}, trap->name, kTrapOidMax);
    trap->text = value;
    trap->community = settings.trapCommunity;
    trap->port = settings.trapPort;
    const Resource_st *self = Resource_getSelfHandle();
    // An address of 0 counts as unset and leaves the source empty.
    if (self != nullptr && self->u32IPAddr != 0) {
        const u32 a = self->u32IPAddr;
        trap->source = std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." +
                       std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF);
    }
    for (u32 r = 0; r < SNMP_GetMaxSnmpNum(); ++r) {
        if (SNMP_GetIfTrapEnable(r) != 1) continue;
        char peer[SNMP_ADDR_TEXT_LEN];
        SNMP_GetTrapAddr(r, peer);
        // The simulated card's traffic stays on loopback.
        if (Platform_IsSim() && (ReceiverAddress(r) >> 24) != 127) {
            LOG_AT("ERROR", "WEB", "snmptrap: receiver %s refused on the simulated card\n", peer);
            continue;
        }
        trap->receivers.emplace_back(peer);
    }
    LOG_AT("DEBUG", "WEB", "trap %s \"%s\" to %zu receivers\n", oidText, value, trap->receivers.size());
    if (trap->receivers.empty()) return 0;
    return Snmp_PostToAgent([trap] { SendTrap(*trap); });
}
