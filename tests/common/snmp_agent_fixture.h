#pragma once
// The card's agent on a thread of the test process, listening on a free
// loopback port with a read community "public" and a write community
// "private" of the test's own.
#include "core/platform.h"
#include "snmp/snmp_agent.h"
#include "snmp/snmpd.h"
#include "common/deadline.h"
#include "common/snmp_client.h"

#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace testsnmp {

inline u16 FreeUdpPort()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// 1.3.6.1.4.1.32473 followed by the arcs.
inline std::vector<oid> Oid(std::initializer_list<oid> below)
{
    std::vector<oid> o = {1, 3, 6, 1, 4, 1, 32473};
    o.insert(o.end(), below);
    return o;
}

constexpr const char *kReadWriteConf = "rocommunity public 127.0.0.1\nrwcommunity private 127.0.0.1\n";

// Writes the agent's settings (extraJson: more members, each with a leading
// comma) and snmpd.conf under the root folder, starts the agent thread and
// waits until it listens; true when it does.
inline bool StartAgent(pthread_t *thread, u16 *port, const std::string &conf = kReadWriteConf,
                       const std::string &extraJson = "")
{
    *port = FreeUdpPort();
    std::filesystem::create_directories(Path_Resolve(SNMP_CONFIG_DIR));
    std::ofstream(Path_Resolve(SNMP_AGENT_SETTINGS_FILE))
        << "{\"address\": \"127.0.0.1\", \"port\": " << *port << ", \"enterprise\": 32473" << extraJson << "}\n";
    std::ofstream(Path_Resolve(SNMP_CONFIG_DIR) + "/snmpd.conf") << conf;
    if (pthread_create(thread, nullptr, Snmpd_Server, nullptr) != 0) return false;
    const auto end = std::chrono::steady_clock::now() + testcommon::Scaled(std::chrono::seconds(10));
    while (!Snmp_IsAgentRunning() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Snmp_IsAgentRunning();
}

inline void StopAgent(pthread_t thread)
{
    Snmp_StopAgent();
    pthread_join(thread, nullptr);
}

inline std::string Peer(u16 port) { return "udp:127.0.0.1:" + std::to_string(port); }

}  // namespace testsnmp
