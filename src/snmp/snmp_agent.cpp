// SNMP agent thread: net-snmp embedded with its files under the root folder,
// only the library's own groups and our private module, one listening address.
#include "snmp/snmp_agent.h"

#include "core/platform.h"
#include "snmp/snmp_mib.h"
#include "snmp/snmpd.h"
#include "web/web_server.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <cJSON.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

namespace {

constexpr const char *kAppName = "snmpd";
// The library's own groups that the card serves; everything else it could
// serve (host resources, SMUX, AgentX, ...) stays off.
constexpr const char *kModules =
    "system_mib,sysORTable,snmp_mib,vacm_vars,vacm_conf,vacm_context,snmpEngine,snmpMPDStats,usmStats,usmUser,"
    "usmConf";

struct Job {
    std::function<void()> run;
    bool done = false;
};

struct AgentState {
    std::mutex lock;
    std::condition_variable finished;
    std::deque<std::shared_ptr<Job>> jobs;
    int wake = -1;
    std::atomic<bool> running{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> active{false};  // a thread is in Snmpd_Server
    bool libraryUp = false;           // the agent thread's own
};

AgentState &State()
{
    static AgentState s;
    return s;
}

void RunJobs(int fd, void *)
{
    eventfd_t count = 0;
    eventfd_read(fd, &count);
    AgentState &st = State();
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::lock_guard<std::mutex> g(st.lock);
            if (st.jobs.empty()) break;
            job = st.jobs.front();
            st.jobs.pop_front();
        }
        job->run();
        {
            std::lock_guard<std::mutex> g(st.lock);
            job->done = true;
        }
        st.finished.notify_all();
    }
}

void Reconfigure();

// SIGHUP only raises a flag; the agent looks at it once a second.
void CheckReconfigure(unsigned int, void *)
{
    if (!web_TakeReconfigureRequest()) return;
    LOG_AT("INFO", "WEB", "SNMP agent re-reads its configuration\n");
    Reconfigure();
}

int LogLine(int, int, void *serverarg, void *)
{
    const auto *message = static_cast<const snmp_log_message *>(serverarg);
    if (message == nullptr || message->msg == nullptr) return 0;
    const char *level = message->priority <= LOG_ERR ? "ERROR" : message->priority <= LOG_WARNING ? "WARNING" : "DEBUG";
    log_printf(level, "WEB", "%s", message->msg);
    return 0;
}

bool EnsureFile(const std::string &path, const char *text)
{
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return true;
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

SnmpAgentSettings &Settings();

// The BISS key columns (bissSettingTable 3 to 5) travel in the clear over
// v1/v2c: the read view leaves them out under whatever enterprise number the
// OIDs carry. The lines go to the library itself, with its files, at every
// (re)configuration: no file on the way that a link could swallow. Given
// again before each, as the library drops them after.
void RememberBissExclusions(u32 enterprise)
{
    for (int column = 3; column <= 5; ++column) {
        char line[128];
        std::snprintf(line, sizeof line, "view cardView excluded .1.3.6.1.4.1.%u.8.2.1.1.%d", enterprise, column);
        netsnmp_config_remember(line);
    }
}

void Reconfigure()
{
    RememberBissExclusions(Settings().enterprise);
    update_config();
}

SnmpAgentSettings &Settings()
{
    static SnmpAgentSettings s;
    return s;
}

}  // namespace

const SnmpAgentSettings &Snmp_GetAgentSettings()
{
    return Settings();
}

u32 Snmp_ReadAgentSettings(SnmpAgentSettings *settings)
{
    const bool sim = Platform_IsSim();
    SnmpAgentSettings s{"",
                        SNMP_AGENT_PORT_DEFAULT,
                        SNMP_ENTERPRISE_DEFAULT,
                        SNMP_TRAP_COMMUNITY_DEFAULT,
                        sim ? SNMP_TRAP_PORT_SIM_DEFAULT : SNMP_TRAP_PORT_DEFAULT,
                        sim ? SNMP_TRAP_INTERFACE_SIM_DEFAULT : SNMP_TRAP_INTERFACE_DEFAULT};
    *settings = s;
    std::ifstream in(Path_Resolve(SNMP_AGENT_SETTINGS_FILE), std::ios::binary);
    if (!in) return 0;
    std::ostringstream text;
    text << in.rdbuf();
    cJSON *root = cJSON_Parse(text.str().c_str());
    if (!cJSON_IsObject(root)) {
        cJSON_Delete(root);
        LOG_AT("ERROR", "WEB", "SNMP agent settings %s are not a JSON object\n", SNMP_AGENT_SETTINGS_FILE);
        return 1;
    }
    bool ok = true;
    const cJSON *port = cJSON_GetObjectItemCaseSensitive(root, "port");
    if (port != nullptr) {
        if (cJSON_IsNumber(port) && port->valuedouble >= 1 && port->valuedouble <= 65535)
            s.port = static_cast<u16>(port->valuedouble);
        else
            ok = false;
    }
    const cJSON *enterprise = cJSON_GetObjectItemCaseSensitive(root, "enterprise");
    if (enterprise != nullptr) {
        if (cJSON_IsNumber(enterprise) && enterprise->valuedouble >= 1 && enterprise->valuedouble <= 4294967295.0)
            s.enterprise = static_cast<u32>(enterprise->valuedouble);
        else
            ok = false;
    }
    const cJSON *address = cJSON_GetObjectItemCaseSensitive(root, "address");
    if (address != nullptr) {
        in_addr a{};
        if (cJSON_IsString(address) && (address->valuestring[0] == '\0' || inet_pton(AF_INET, address->valuestring, &a) == 1))
            s.address = address->valuestring;
        else
            ok = false;
    }
    const cJSON *trapPort = cJSON_GetObjectItemCaseSensitive(root, "trap_port");
    if (trapPort != nullptr) {
        if (cJSON_IsNumber(trapPort) && trapPort->valuedouble >= 1 && trapPort->valuedouble <= 65535)
            s.trapPort = static_cast<u16>(trapPort->valuedouble);
        else
            ok = false;
    }
    const cJSON *community = cJSON_GetObjectItemCaseSensitive(root, "trap_community");
    if (community != nullptr) {
        if (cJSON_IsString(community) && community->valuestring[0] != '\0' && std::strlen(community->valuestring) < 256)
            s.trapCommunity = community->valuestring;
        else
            ok = false;
    }
    const cJSON *ifname = cJSON_GetObjectItemCaseSensitive(root, "trap_interface");
    if (ifname != nullptr) {
        if (cJSON_IsString(ifname) && ifname->valuestring[0] != '\0' && std::strlen(ifname->valuestring) < IFNAMSIZ)
            s.trapInterface = ifname->valuestring;
        else
            ok = false;
    }
    cJSON_Delete(root);
    if (!ok) {
        LOG_AT("ERROR", "WEB", "SNMP agent settings %s refused, defaults in force\n", SNMP_AGENT_SETTINGS_FILE);
        return 1;
    }
    *settings = s;
    return 0;
}

u32 Snmp_RunOnAgent(std::function<void()> job, u32 timeoutMs)
{
    AgentState &st = State();
    if (!st.running.load()) return 1;
    auto j = std::make_shared<Job>();
    j->run = std::move(job);
    std::unique_lock<std::mutex> g(st.lock);
    st.jobs.push_back(j);
    eventfd_write(st.wake, 1);
    return st.finished.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return j->done; }) ? 0 : 1;
}

u32 Snmp_PostToAgent(std::function<void()> job)
{
    AgentState &st = State();
    if (!st.running.load()) return 1;
    auto j = std::make_shared<Job>();
    j->run = std::move(job);
    std::lock_guard<std::mutex> g(st.lock);
    st.jobs.push_back(j);
    eventfd_write(st.wake, 1);
    return 0;
}

bool Snmp_IsAgentRunning()
{
    return State().running.load();
}

void Snmp_StopAgent()
{
    AgentState &st = State();
    st.stop.store(true);
    if (st.wake >= 0) eventfd_write(st.wake, 1);
}

void *Snmpd_Server(void *)
{
    AgentState &st = State();
    if (st.active.exchange(true)) {
        LOG_AT("ERROR", "WEB", "SNMP agent already started\n");
        return nullptr;
    }
    st.stop.store(false);
    SNMP_NoteAgentStart();
    SnmpAgentSettings &settings = Settings();
    Snmp_ReadAgentSettings(&settings);
    Snmp_SetEnterpriseNumber(settings.enterprise);

    const std::string configDir = Path_Resolve(SNMP_CONFIG_DIR);
    const std::string persistentDir = Path_Resolve(SNMP_PERSISTENT_DIR);
    std::error_code ec;
    std::filesystem::create_directories(configDir, ec);
    std::filesystem::create_directories(persistentDir, ec);
    // Without it the library would load every MIB file of the system.
    EnsureFile(configDir + "/snmp.conf", "mibs :\n");
    RememberBissExclusions(settings.enterprise);

    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_CONFIGURATION_DIR, configDir.c_str());
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_PERSISTENT_DIR, persistentDir.c_str());
    const std::string ports = "udp:" + (settings.address.empty() ? std::string() : settings.address + ":") +
                              std::to_string(settings.port);
    netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_PORTS, ports.c_str());

    // The library keeps process-wide state and is set up once; an agent
    // started again after a stop (tests) re-reads its files and registers
    // the card's objects afresh.
    if (!st.libraryUp) {
        snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, LogLine, nullptr);
        snmp_enable_calllog();
        // Alarms run from the main loop's select, not from SIGALRM, whose
        // disposition belongs to the rest of the process.
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_ALARM_DONT_USE_SIG, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 0);
        netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_NO_ROOT_ACCESS, 1);
        // The library cuts the list in place.
        static char modules[256];
        std::snprintf(modules, sizeof modules, "%s", kModules);
        add_to_init_list(modules);
        if (init_agent(kAppName) != 0) {
            LOG_AT("ERROR", "WEB", "SNMP agent library did not start\n");
            st.active.store(false);
            return nullptr;
        }
        init_dvbc();
        init_mib_modules();
        init_snmp(kAppName);
        st.libraryUp = true;
    } else {
        Snmp_UnregisterModule();
        // The exclusions were remembered above.
        update_config();
        init_dvbc();
    }
    if (init_master_agent() != 0) {
        LOG_AT("ERROR", "WEB", "SNMP agent cannot listen on %s\n", ports.c_str());
        shutdown_master_agent();
        st.active.store(false);
        return nullptr;
    }
    st.wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (st.wake < 0 || register_readfd(st.wake, RunJobs, nullptr) != 0) {
        LOG_AT("ERROR", "WEB", "SNMP agent work queue not made\n");
        if (st.wake >= 0) close(st.wake);
        st.wake = -1;
        shutdown_master_agent();
        st.active.store(false);
        return nullptr;
    }
    const unsigned int reconfigure = snmp_alarm_register(1, SA_REPEAT, CheckReconfigure, nullptr);
    LOG_AT("INFO", "WEB", "SNMP agent listening on %s, enterprise %u\n", ports.c_str(), settings.enterprise);
    st.running.store(true);
    while (!st.stop.load()) agent_check_and_process(1);
    st.running.store(false);
    {
        // Jobs left behind are dropped; their callers time out.
        std::lock_guard<std::mutex> g(st.lock);
        st.jobs.clear();
    }
    snmp_alarm_unregister(reconfigure);
    unregister_readfd(st.wake);
    shutdown_master_agent();
    close(st.wake);
    st.wake = -1;
    st.active.store(false);
    return nullptr;
}
