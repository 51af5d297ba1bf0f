// Walk time of the card's SNMP agent beside net-snmp's own snmpd, in the same
// run: one get-next per varbind over the base information table and over the
// whole private tree of a simulated ABS-S card (four inputs, port 0 locked),
// and over snmpd's own groups from mib-2 (system, interfaces and on) for the
// same number of varbinds. snmpd (scripts/setup-bench) runs as a process of
// its own on a loopback port with a configuration and persistent folder of
// its own. The counters give each walk in microseconds and the card's time
// against snmpd's (the goal is at most 1.5).
// First: it takes the library's headers in before the log macros.
#include "snmp/snmp_mib.h"

#include "board/resource.h"
#include "board/status.h"
#include "common/snmp_agent_fixture.h"
#include "common/files.h"
#include "common/snmp_client.h"
#include "core/log.h"
#include "core/platform.h"
#include "devices/fpga_reg.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"
#include "sim/sysfs.h"
#include "snmp/snmp_agent.h"
#include "tuner/adapter_abs.h"
#include "tuner/cardtype.h"
#include "tuner/chip_double.h"
#include "tuner/tuner.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char *kSnmpd = "/usr/sbin/snmpd";
constexpr size_t kLimit = 5000;

fs::path g_root;
pthread_t g_agent{};
u16 g_cardPort = 0;
u16 g_snmpdPort = 0;
pid_t g_snmpd = -1;
std::string g_error;

struct Walked {
    size_t count = 0;     // values answered
    size_t requests = 0;  // get-next requests sent
    double us = 0;
};

// An instance of a table cell here: E.8.group.table.1.column.row.
constexpr size_t kCellLength = 13;
// The widest table of the module has 18 columns.
constexpr oid kLastColumn = 18;

// Get-next from the root, one varbind per request over one session, while
// the answers stay below the root, for at most limit requests. skipErrors:
// a request answered with an error (a column this card does not have) goes
// on after it, so the whole tree is walked; else the walk ends there, as a
// manager's walk does.
Walked TimedWalk(u16 port, const std::vector<oid> &root, size_t limit, bool skipErrors = false)
{
    const std::string peer = testsnmp::Peer(port);
    netsnmp_session s;
    snmp_sess_init(&s);
    s.version = SNMP_VERSION_2c;
    s.peername = const_cast<char *>(peer.c_str());
    static char community[] = "public";
    s.community = reinterpret_cast<u_char *>(community);
    s.community_len = std::strlen(community);
    s.timeout = 2000000;
    s.retries = 1;
    void *session = snmp_sess_open(&s);
    Walked w;
    if (session == nullptr) return w;
    std::vector<oid> at = root;
    const auto t0 = std::chrono::steady_clock::now();
    while (w.requests < limit) {
        netsnmp_pdu *pdu = snmp_pdu_create(SNMP_MSG_GETNEXT);
        snmp_add_null_var(pdu, at.data(), at.size());
        netsnmp_pdu *response = nullptr;
        ++w.requests;
        const bool answered = snmp_sess_synch_response(session, pdu, &response) == STAT_SUCCESS &&
                              response != nullptr && response->variables != nullptr;
        bool below = false, skipped = false;
        if (answered && response->errstat == SNMP_ERR_NOERROR) {
            const netsnmp_variable_list *v = response->variables;
            below = v->type != SNMP_ENDOFMIBVIEW && v->type != SNMP_NOSUCHOBJECT &&
                    v->type != SNMP_NOSUCHINSTANCE && v->name_length >= root.size() &&
                    snmp_oid_compare(v->name, root.size(), root.data(), root.size()) == 0;
            if (below) at.assign(v->name, v->name + v->name_length);
        } else if (answered && skipErrors && at.size() > root.size() + 1) {
            // Past a column without values: the next column; past anything
            // else: the next arc one level up.
            if (at.size() >= kCellLength - 1 && at[kCellLength - 2] < kLastColumn)
                at.resize(kCellLength - 1);
            else
                at.pop_back();
            ++at.back();
            skipped = true;
        }
        if (response != nullptr) snmp_free_pdu(response);
        if (below) ++w.count;
        else if (!skipped) break;
    }
    w.us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    snmp_sess_close(session);
    return w;
}

bool StartCard()
{
    g_root = fs::path("/tmp") / ("snmp_walk_bench_" + std::to_string(::getpid()));
    fs::remove_all(g_root);
    fs::create_directories(g_root);
    Platform_SetRoot(g_root.string());
    testcommon::WriteText(Path_Resolve("/ombrix_data/logSetting.json"),
                          R"({"LogLevel": {}, "LogOutputMode": {}, "LogModule": {}})");
    Log_LogCrtlInit();
    log_Init("/ombrix_data/log/receiver.log");
    const fs::path profile = g_root / "profile.json";
    testcommon::WriteText(profile, R"({"card": {"slot": 2, "board_value": 6, "port_count": 4}})");
    Platform_SetSim(profile.string());
    if (SimProfile_Load(profile.string()) != SIM_PROFILE_OK) return false;
    SimSysfs_Create(SimProfile_Get());
    SimFpga_Reset();
    FPGA_REG_Map();
    Tuner_checkType();
    Status_SetSlotID(2);
    Tuner_abs_Default();
    Resource_st *self = Resource_getSelfHandle();
    if (self == nullptr) return false;
    self->u8PortNum = 4;
    self->u16InputChannelNum = 4;
    self->u16OutputChannelNum = 64;
    // Port 0 locked on the carrier its stored parameters ask for.
    tunertest::ChipDouble &chips = tunertest::ChipDouble::Get();
    chips.Install();
    Tuner_lockSignal(0);
    const tunertest::DoublePort seen = chips.Port(0);
    if (seen.requests.empty()) return false;
    chips.SetSignal(0, seen.requests.back().u32FrequencyKHz, seen.requests.back().u32SymbolRate);
    chips.SetFigures(0, {.quality = 30, .levelDbm = -60, .berMantissa = 3, .berExponent = 7, .per = 1e-6F});
    Tuner_lockSignal(0);
    return testsnmp::StartAgent(&g_agent, &g_cardPort, "rocommunity public 127.0.0.1\n");
}

extern "C" char **environ;

// snmpd with its output in a file and the environment given on top of ours.
pid_t Spawn(const std::vector<std::string> &args, const std::vector<std::string> &extraEnv, const fs::path &output)
{
    std::vector<std::string> env(extraEnv);
    for (char **e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    std::vector<char *> envp, argv;
    for (std::string &v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> all(args);
    for (std::string &v : all) argv.push_back(v.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool Alive(pid_t pid)
{
    int status = 0;
    return pid > 0 && waitpid(pid, &status, WNOHANG) == 0;
}

void StopSnmpd()
{
    if (g_snmpd <= 0) return;
    kill(g_snmpd, SIGTERM);
    int status = 0;
    waitpid(g_snmpd, &status, 0);
    g_snmpd = -1;
}

// snmpd with only the configuration written here, answering once it does.
bool StartSnmpd()
{
    if (access(kSnmpd, X_OK) != 0) {
        g_error = "no snmpd: run scripts/setup-bench";
        return false;
    }
    const fs::path dir = g_root / "snmpd";
    g_snmpdPort = testsnmp::FreeUdpPort();
    const std::string address = "udp:127.0.0.1:" + std::to_string(g_snmpdPort);
    testcommon::WriteText(dir / "snmpd.conf", "agentaddress " + address +
                                                  "\nrocommunity public 127.0.0.1\n"
                                                  // No log line per request: it would slow snmpd down.
                                                  "dontLogTCPWrappersConnects yes\n");
    fs::create_directories(dir / "persistent");
    // Our variables first: the first of a name is the one the child sees.
    g_snmpd = Spawn({kSnmpd, "-f", "-C", "-c", (dir / "snmpd.conf").string(), "-Lf", (dir / "snmpd.log").string(),
                     "-p", (dir / "snmpd.pid").string()},
                    {"SNMP_PERSISTENT_DIR=" + (dir / "persistent").string(), "MIBS="}, dir / "snmpd.out");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end && Alive(g_snmpd)) {
        if (TimedWalk(g_snmpdPort, {1, 3, 6, 1, 2, 1, 1}, 1).count == 1) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    g_error = "snmpd did not answer on " + address;
    return false;
}

bool Ready()
{
    static const bool ready = [] {
        if (!StartCard()) {
            if (g_error.empty()) g_error = "the simulated card's agent did not start";
            return false;
        }
        return StartSnmpd();
    }();
    return ready;
}

// The card's walk and snmpd's walk of as many requests, taken in turns.
void WalkBeside(benchmark::State &state, const std::vector<oid> &root, bool skipErrors)
{
    if (!Ready()) {
        state.SkipWithError(g_error.c_str());
        return;
    }
    Walked card, snmpd;
    double cardTotal = 0, snmpdTotal = 0;
    for (auto _ : state) {
        card = TimedWalk(g_cardPort, root, kLimit, skipErrors);
        snmpd = TimedWalk(g_snmpdPort, {1, 3, 6, 1, 2, 1}, card.requests);
        cardTotal += card.us;
        snmpdTotal += snmpd.us;
    }
    if (card.count == 0 || snmpd.requests < card.requests || snmpd.count < card.count) {
        state.SkipWithError("snmpd's groups have fewer varbinds than the card's walk");
        return;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["varbinds"] = static_cast<double>(card.count);
    state.counters["requests"] = static_cast<double>(card.requests);
    state.counters["card_us"] = cardTotal / n;
    state.counters["snmpd_us"] = snmpdTotal / n;
    state.counters["card_vs_snmpd"] = snmpdTotal > 0 ? cardTotal / snmpdTotal : 0;
}

void BM_BaseInfoTableWalk(benchmark::State &state)
{
    WalkBeside(state, testsnmp::Oid({8, 1, 1}), false);
}
BENCHMARK(BM_BaseInfoTableWalk)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PrivateTreeWalk(benchmark::State &state)
{
    WalkBeside(state, testsnmp::Oid({}), true);
}
BENCHMARK(BM_PrivateTreeWalk)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    StopSnmpd();
    if (g_cardPort != 0) testsnmp::StopAgent(g_agent);
    if (!g_root.empty()) fs::remove_all(g_root);
    return 0;
}
