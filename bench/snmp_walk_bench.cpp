// Walk time of the card's SNMP agent beside net-snmp's own snmpd, in the same
// run: one get-next per varbind over the whole private tree of every card
// type (its ports as inputs, port 0 locked where the card has tuners), and over
// an in-memory table of snmpd for the same number of requests. Each card
// type's agent runs in a process of its own (this program started again with
// --serve-card) on the simulated card's devices, as the agent registers the
// tables of its card type once; the child reports the card type it detected
// and the run fails when it is not the one named. Its walk's value count is
// checked against a walk of the whole simulated card of that type (the
// receiver's own process, RECEIVER_BENCH_CHASSIS, default 81, picks its
// 127.<n>.0.x address). snmpd (scripts/setup-bench) runs as a process of its
// own on a loopback port with a configuration and persistent folder of its
// own: the anchor is a plain snmpd walking its user table (in memory, no
// table read from /proc); a second snmpd with 1,500 view entries, which make
// every request of snmpd itself slower, walks its view table beside it. The
// counters give each walk in microseconds and the card's time against each
// snmpd's (the goal is at most 1.5 against the plain one); the base
// information table of the ABS-S card is walked too.
// First: it takes the library's headers in before the log macros.
#include "snmp/snmp_mib.h"

#include "board/cardtype.h"
#include "board/param.h"
#include "board/resource.h"
#include "board/status.h"
#include "common/files.h"
#include "common/http_client.h"
#include "common/platform_select.h"
#include "common/snmp_agent_fixture.h"
#include "common/snmp_client.h"
#include "core/log.h"
#include "core/platform.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"
#include "sim/sysfs.h"
#include "snmp/snmp_agent.h"
#include "system/card_process.h"
#include "tuner/adapter_abs.h"
#include "tuner/chip_double.h"
#include "tuner/tuner.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char *kSnmpd = "/usr/sbin/snmpd";
constexpr size_t kLimit = 5000;

fs::path g_root;
fs::path g_self;  // this program, started again for each card type's agent
std::string g_error;
bool g_failed = false;  // a child of the wrong card type, or a count unlike the whole card's

// An snmpd of its own and the tree it walks.
struct Snmpd {
    const char *name;
    std::vector<oid> tree;
    u16 port = 0;
    pid_t pid = -1;
};
// The anchor: snmpd's user table (1.3.6.1.6.3.15.1.2), kUsers rows of 11
// readable columns, read from memory.
constexpr int kUsers = 120;
Snmpd g_plain{"plain", {1, 3, 6, 1, 6, 3, 15, 1, 2}};
// snmpd's view-based access tables (1.3.6.1.6.3.16) with kSnmpdViews view
// entries from its configuration, which slow every request of snmpd down.
constexpr int kSnmpdViews = 1500;
Snmpd g_views{"views", {1, 3, 6, 1, 6, 3, 16}};

// A card type as its detection sees it: board value and stored choices.
struct CardType {
    const char *name;
    u32 board;
    u32 select;      // the stored standard of board value 0 (2 DTMB)
    u32 dvbc01;      // board value 5: 6 J.83B, 7 ISDB-T
    bool tuners;     // not the CAM card
    u32 portCount;   // register 19: below 4 makes the free-to-air card an 8-port one
    u32 camCard;     // register 32
    u32 detected;    // the card type its detection must give
};
const CardType kCardTypes[] = {
    {"dvbc", 0, 0, 6, true, 4, 0, TUNER_TYPE_DVBC},          {"dtmb", 0, 2, 6, true, 4, 0, TUNER_TYPE_DTMB},
    {"dvbs2ci", 1, 0, 6, true, 4, 0, TUNER_TYPE_DVBS2},      {"dvbs2fta", 2, 0, 6, true, 2, 0, TUNER_TYPE_DVBS2FTA},
    {"dvbtx", 3, 0, 6, true, 4, 0, TUNER_TYPE_DVBTX},        {"atsc", 4, 0, 6, true, 4, 0, TUNER_TYPE_8VSB},
    {"annexb", 5, 0, 6, true, 4, 0, TUNER_TYPE_ANNEXB},      {"isdbt", 5, 0, 7, true, 4, 0, TUNER_TYPE_ISDBT},
    {"abs", 6, 0, 6, true, 4, 0, TUNER_TYPE_ABS},            {"cam", 0, 0, 6, false, 4, 1, TUNER_TYPE_CAM2},
};

// The card part of the profile of a card type, the same for the child and
// the whole card. An identity EEPROM that answers: the card types with an
// attenuator show it in their status cells.
std::string CardProfile(const CardType &type, int slot)
{
    return R"({"card": {"slot": )" + std::to_string(slot) + R"(, "board_value": )" + std::to_string(type.board) +
           R"(, "port_count": )" + std::to_string(type.portCount) + R"(, "cam_card": )" +
           std::to_string(type.camCard) + R"(, "hw_version_pins": 1}, "eeprom": "01020353494D")";
}

// The stored standard choices of a card type, under the platform root in force.
bool WriteSelectFiles(const CardType &type)
{
    const u32 selects[][2] = {{0, type.select}, {1, type.dvbc01}, {2, 0}, {3, 9}};
    const char *files[] = {TUNER_SELECT_FILE, TUNER_SELECT_DVBC01_FILE, TUNER_SELECT_TX_FILE, TUNER_SELECT_CAM_FILE};
    for (const auto &sel : selects)
        if (PARAM_WriteFile(files[sel[0]], &sel[1], 4) != PARAM_OK) return false;
    return true;
}

// A card type's agent in its own process: its port, and the pipe whose end
// stops it.
struct CardAgent {
    pid_t pid = -1;
    u16 port = 0;
    int stopFd = -1;
    int type = -1;  // the card type the child detected
};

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
Walked TimedWalk(const std::string &peer, const std::vector<oid> &root, size_t limit, bool skipErrors = false)
{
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

// The child's side: the card of the type with its agent; prints the agent's
// port and serves until its standard input closes.
int ServeCard(const CardType &type)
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
    testcommon::WriteText(profile, CardProfile(type, 2) + "}");
    // The simulated card's devices: the FPGA's registers give the board value.
    testcommon::SelectPlatform(profile.string());
    if (SimProfile_Load(profile.string()) != SIM_PROFILE_OK) return 1;
    SimSysfs_Create(SimProfile_Get());
    SimFpga_Reset();
    FPGA_REG_Map();
    if (!WriteSelectFiles(type)) return 1;
    Tuner_checkType();
    if (Tuner_GetTunerType() != type.detected) {
        std::printf("type %u\n", Tuner_GetTunerType());
        return 2;
    }
    Status_SetSlotID(2);
    Tuner_Default();
    Resource_st *self = Resource_getSelfHandle();
    if (self == nullptr) return 1;
    // As many inputs as the card type has ports (two on the CAM and ABS-S cards).
    self->u8PortNum = FPGA_GetPortNumber();
    self->u16InputChannelNum = FPGA_GetPortNumber();
    self->u16OutputChannelNum = 64;
    if (type.tuners) {
        // Port 0 locked on the carrier its stored parameters ask for.
        tunertest::ChipDouble &chips = tunertest::ChipDouble::Get();
        chips.Install();
        Tuner_lockSignal(0);
        const tunertest::DoublePort seen = chips.Port(0);
        if (!seen.requests.empty()) {
            chips.SetSignal(0, seen.requests.back().u32FrequencyKHz, seen.requests.back().u32SymbolRate);
            chips.SetFigures(0, {.quality = 30, .levelDbm = -60, .berMantissa = 3, .berExponent = 7, .per = 1e-6F});
            Tuner_lockSignal(0);
        }
        for (u8 p = 0; p < FPGA_GetPortNumber(); ++p) {
            TunerStatus polled{};
            Tuner_getStatus(p, &polled);  // the lock monitor's poll
        }
    }
    pthread_t agent{};
    u16 port = 0;
    // The card's own configuration: its view leaves out the BISS key columns.
    if (!testsnmp::StartAgent(&agent, &port, testcommon::ReadText(SOURCE_DIR "/data/snmp/snmpd.conf"))) return 1;
    std::printf("port %u type %u\n", port, Tuner_GetTunerType());
    std::fflush(stdout);
    char c = 0;
    while (read(0, &c, 1) > 0) {
    }
    testsnmp::StopAgent(agent);
    fs::remove_all(g_root);
    return 0;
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

// This program again as the agent of a card type; its port once it answers.
CardAgent StartCardAgent(const CardType &type)
{
    CardAgent a;
    int in[2], out[2];
    if (pipe(in) != 0) return a;
    if (pipe(out) != 0) {
        close(in[0]);
        close(in[1]);
        return a;
    }
    std::vector<std::string> args = {g_self.string(), std::string("--serve-card=") + type.name};
    std::vector<char *> argv;
    for (std::string &v : args) argv.push_back(v.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (posix_spawn(&a.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) a.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    a.stopFd = in[1];
    FILE *from = fdopen(out[0], "r");
    char line[64] = {};
    unsigned port = 0, detected = 0;
    if (a.pid > 0 && from != nullptr && std::fgets(line, sizeof line, from) != nullptr) {
        if (std::sscanf(line, "port %u type %u", &port, &detected) == 2) a.port = static_cast<u16>(port);
        else if (std::sscanf(line, "type %u", &detected) != 1) detected = TUNER_TYPE_NONE;
        a.type = static_cast<int>(detected);
    }
    if (from != nullptr) std::fclose(from);
    return a;
}

void StopCardAgent(CardAgent &a)
{
    if (a.stopFd >= 0) close(a.stopFd);
    a.stopFd = -1;
    if (a.pid > 0) {
        int status = 0;
        waitpid(a.pid, &status, 0);
    }
    a.pid = -1;
}

bool Alive(pid_t pid)
{
    int status = 0;
    return pid > 0 && waitpid(pid, &status, WNOHANG) == 0;
}

void StopSnmpd(Snmpd &d)
{
    if (d.pid <= 0) return;
    kill(d.pid, SIGTERM);
    int status = 0;
    waitpid(d.pid, &status, 0);
    d.pid = -1;
}

// snmpd with only the configuration given, answering once it does.
bool StartSnmpd(Snmpd &d, const std::string &objects)
{
    if (access(kSnmpd, X_OK) != 0) {
        g_error = "no snmpd: run scripts/setup-bench";
        return false;
    }
    const fs::path dir = g_root / (std::string("snmpd_") + d.name);
    d.port = testsnmp::FreeUdpPort();
    const std::string address = "udp:127.0.0.1:" + std::to_string(d.port);
    const std::string conf = "agentaddress " + address +
                             "\nrocommunity public 127.0.0.1\n"
                             // No log line per request: it would slow snmpd down.
                             "dontLogTCPWrappersConnects yes\n" +
                             objects;
    testcommon::WriteText(dir / "snmpd.conf", conf);
    fs::create_directories(dir / "persistent");
    // Our variables first: the first of a name is the one the child sees.
    d.pid = Spawn({kSnmpd, "-f", "-C", "-c", (dir / "snmpd.conf").string(), "-Lf", (dir / "snmpd.log").string(), "-p",
                   (dir / "snmpd.pid").string()},
                  {"SNMP_PERSISTENT_DIR=" + (dir / "persistent").string(), "MIBS="}, dir / "snmpd.out");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end && Alive(d.pid)) {
        if (TimedWalk(testsnmp::Peer(d.port), d.tree, 1).count == 1) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    g_error = std::string("snmpd (") + d.name + ") did not answer on " + address;
    return false;
}

bool SnmpdReady()
{
    static const bool ready = [] {
        g_root = fs::path("/tmp") / ("snmp_walk_bench_" + std::to_string(::getpid()));
        fs::remove_all(g_root);
        fs::create_directories(g_root);
        // The walked rows: users (their keys made once at start) and view
        // entries, all kept in snmpd's memory.
        std::string users, views;
        for (int u = 0; u < kUsers; ++u) users += "createUser bench" + std::to_string(u) + " SHA benchpassword\n";
        for (int v = 0; v < kSnmpdViews; ++v)
            views += "view bench" + std::to_string(v % 50) + " included .1.3.6.1.4.1." + std::to_string(v) + "\n";
        return StartSnmpd(g_plain, users) && StartSnmpd(g_views, views);
    }();
    return ready;
}

// The whole simulated card of the type (the receiver's own process) and the
// values of its private tree, walked as the child's; 0 when it did not
// answer. Once per card type.
size_t WholeCardCount(const CardType &type)
{
    static std::map<std::string, size_t> counts;
    if (const auto it = counts.find(type.name); it != counts.end()) return it->second;
    const char *chassisText = std::getenv("RECEIVER_BENCH_CHASSIS");
    const int chassis = chassisText != nullptr ? std::atoi(chassisText) : 81;
    const fs::path root = g_root / (std::string("card_") + type.name);
    fs::create_directories(root / "ombrix_data");
    size_t count = 0;
    {
        systest::Process layout(SOURCE_DIR "/scripts/layout-root", {root.string()}, {}, root / "layout.out",
                                systest::Streams::kNullInputOneOutput);
        Platform_SetRoot(root.string());
        if (layout.WaitForExit() == 0 && WriteSelectFiles(type) && chassis >= 1 && chassis <= 254) {
            const std::string net = "127." + std::to_string(chassis) + ".";
            const u16 snmpPort = testsnmp::FreeUdpPort();
            testcommon::WriteText(root / "profile.json",
                                  CardProfile(type, 2) + R"(, "web_port": )" +
                                      std::to_string(testcommon::FreeLoopbackPort()) + R"(, "snmp_port": )" +
                                      std::to_string(snmpPort) + R"(, "addresses": {"backboard": ")" + net +
                                      R"(0.10", "card_base": ")" + net + R"(0.11", "fallback_backboard": ")" + net +
                                      R"(1.10", "fallback_card_base": ")" + net + R"(1.11"}})");
            systest::Process card(RECEIVER_BIN, {},
                                  {"RECEIVER_ROOT=" + root.string(), "RECEIVER_SIM=" + (root / "profile.json").string()},
                                  root / "receiver.out", systest::Streams::kNullInputOneOutput);
            // The slot 2 card is card base + 2.
            const std::string peer = "udp:" + net + "0.13:" + std::to_string(snmpPort);
            if (systest::WaitWhileAlive(card, [&] { return TimedWalk(peer, testsnmp::Oid({}), 1, true).count == 1; },
                                        std::chrono::seconds(60),
                                        std::chrono::milliseconds(200)) == systest::Wait::kFound)
                count = TimedWalk(peer, testsnmp::Oid({}), kLimit, true).count;
        }
    }
    counts[type.name] = count;
    return count;
}

// The card's walk and each snmpd's walk of as many requests, taken in turns.
// Argument: the index of the card type; skipErrors: the whole tree (else the
// base information table).
void WalkBeside(benchmark::State &state, const CardType &type, const std::vector<oid> &root, bool skipErrors)
{
    if (!SnmpdReady()) {
        state.SkipWithError(g_error.c_str());
        return;
    }
    CardAgent agent = StartCardAgent(type);
    if (agent.type != static_cast<int>(type.detected)) {
        StopCardAgent(agent);
        g_failed = true;
        g_error = std::string("the ") + type.name + " agent's card detected card type " +
                  std::to_string(agent.type) + ", not " + std::to_string(type.detected);
        std::fprintf(stderr, "snmp_walk_bench: %s\n", g_error.c_str());
        state.SkipWithError(g_error.c_str());
        return;
    }
    if (agent.port == 0) {
        StopCardAgent(agent);
        state.SkipWithError("the card type's agent did not start");
        return;
    }
    const std::string peer = testsnmp::Peer(agent.port);
    Walked card, plain, views;
    double cardTotal = 0, plainTotal = 0, viewsTotal = 0;
    for (auto _ : state) {
        card = TimedWalk(peer, root, kLimit, skipErrors);
        plain = TimedWalk(testsnmp::Peer(g_plain.port), g_plain.tree, card.requests);
        views = TimedWalk(testsnmp::Peer(g_views.port), g_views.tree, card.requests);
        cardTotal += card.us;
        plainTotal += plain.us;
        viewsTotal += views.us;
    }
    StopCardAgent(agent);
    if (card.count == 0 || plain.requests < card.requests || plain.count < card.count ||
        views.requests < card.requests || views.count < card.count) {
        state.SkipWithError("an snmpd's tree has fewer varbinds than the card's walk");
        return;
    }
    if (skipErrors) {
        const size_t whole = WholeCardCount(type);
        state.counters["whole_card_varbinds"] = static_cast<double>(whole);
        if (whole != card.count) {
            g_failed = true;
            g_error = std::string("the ") + type.name + " agent walks " + std::to_string(card.count) +
                      " values, the whole card of that type " + std::to_string(whole);
            std::fprintf(stderr, "snmp_walk_bench: %s\n", g_error.c_str());
            state.SkipWithError(g_error.c_str());
            return;
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["varbinds"] = static_cast<double>(card.count);
    state.counters["requests"] = static_cast<double>(card.requests);
    state.counters["card_us"] = cardTotal / n;
    state.counters["snmpd_us"] = plainTotal / n;
    state.counters["snmpd_views_us"] = viewsTotal / n;
    state.counters["card_vs_snmpd"] = plainTotal > 0 ? cardTotal / plainTotal : 0;
    state.counters["card_vs_snmpd_views"] = viewsTotal > 0 ? cardTotal / viewsTotal : 0;
}

void BM_PrivateTreeWalk(benchmark::State &state)
{
    const CardType &type = kCardTypes[state.range(0)];
    state.SetLabel(type.name);
    WalkBeside(state, type, testsnmp::Oid({}), true);
}
BENCHMARK(BM_PrivateTreeWalk)
    ->ArgName("card")
    ->DenseRange(0, static_cast<int>(std::size(kCardTypes)) - 1)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_BaseInfoTableWalk(benchmark::State &state)
{
    state.SetLabel("abs");
    WalkBeside(state, kCardTypes[8], testsnmp::Oid({8, 1, 1}), false);
}
BENCHMARK(BM_BaseInfoTableWalk)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--serve-card=", 0) != 0) continue;
        for (const CardType &type : kCardTypes)
            if (arg.substr(13) == type.name) return ServeCard(type);
        return 1;
    }
    g_self = fs::read_symlink("/proc/self/exe");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    StopSnmpd(g_plain);
    StopSnmpd(g_views);
    // Kept for the cards' logs when a check failed.
    if (!g_root.empty() && !g_failed) fs::remove_all(g_root);
    return g_failed ? 1 : 0;
}
