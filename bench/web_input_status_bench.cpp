// Latency of "input status" (the command an operator's page polls all day)
// from outside the card: this program is the client, the card is the
// simulated card's own process (the default profile: the DVB-S2 CI card with
// four inputs, beside its back-board peer), scanned once so that the reply
// carries its programs. At 1, 8 and 32 clients, each client sends the status
// command and a GET of a static file of the same size in turns; with every
// port locked and with every port searching (the RF world emptied). And
// "Beat.w", interleaved with the file, while 8 clients poll input status.
// Every sample of every iteration is kept (at least 1,000 per kind and case).
// Goals: the status p99 at most 2x the file's; the heartbeat p99 at most 5 ms.
// RECEIVER_BENCH_CHASSIS (default 80) picks the chassis addresses
// (127.<n>.0.x) of the card and its peer.
#include "bench/poll_util.h"
#include "common/files.h"
#include "common/http_client.h"
#include "system/card_process.h"

#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using benchpoll::P50;
using benchpoll::P99;

constexpr const char *kStatusBody = R"({"token":"x"})";
constexpr int kSamples = 1000;  // of each kind per iteration, spread over the clients

struct Card {
    fs::path root;
    std::string address;
    unsigned short web = 8080;
    int slot = 3;
    std::string rfInputs;  // the profile's RF world, restored for the locked case
    std::optional<systest::Process> peer, card;
};
Card g_card;
std::string g_error;

using JsonPtr = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;
JsonPtr Parse(const std::string &text) { return JsonPtr(cJSON_Parse(text.c_str()), cJSON_Delete); }

testcommon::HttpReply Post(const char *path, const char *body)
{
    return testcommon::HttpRaw(g_card.web, testcommon::PostText(path, body), nullptr, g_card.address.c_str());
}
testcommon::HttpReply Get(const char *path)
{
    return testcommon::HttpRaw(g_card.web,
                               "GET " + std::string(path) + " HTTP/1.1\r\nHost: card\r\nConnection: close\r\n\r\n",
                               nullptr, g_card.address.c_str());
}

// Every channel's lock as the status shows it, and whether every channel
// lists programs; false when the reply is not a status.
bool ReadStatus(bool *allLocked, bool *noneLocked, bool *programs, std::string *body)
{
    const auto reply = Post("/GetInputTSStatus.w", kStatusBody);
    if (reply.status != 200) return false;
    const JsonPtr root = Parse(reply.body);
    const cJSON *ports = cJSON_GetObjectItem(cJSON_GetObjectItem(root.get(), "data"), "portlist");
    if (cJSON_GetArraySize(ports) == 0) return false;
    *allLocked = *noneLocked = *programs = true;
    const cJSON *port = nullptr;
    cJSON_ArrayForEach(port, ports)
    {
        const cJSON *channel = nullptr;
        cJSON_ArrayForEach(channel, cJSON_GetObjectItem(port, "channellist"))
        {
            const bool locked = cJSON_GetNumberValue(cJSON_GetObjectItem(channel, "lockstatus")) == 1;
            *allLocked = *allLocked && locked;
            *noneLocked = *noneLocked && !locked;
            *programs = *programs && cJSON_GetArraySize(cJSON_GetObjectItem(channel, "programlist")) > 0;
        }
    }
    if (body != nullptr) *body = reply.body;
    return true;
}

bool StartCard()
{
    const char *chassisText = std::getenv("RECEIVER_BENCH_CHASSIS");
    const int chassis = chassisText != nullptr ? std::atoi(chassisText) : 80;
    if (chassis < 1 || chassis > 254) {
        g_error = "RECEIVER_BENCH_CHASSIS must lie within 1..254";
        return false;
    }
    Card &c = g_card;
    c.root = fs::path("/tmp") / ("web_input_bench_" + std::to_string(::getpid()));
    fs::remove_all(c.root);
    fs::create_directories(c.root / "var/sim");
    {
        systest::Process layout(SOURCE_DIR "/scripts/layout-root", {c.root.string()}, {}, c.root / "layout.out",
                                systest::Streams::kNullInputOneOutput);
        if (layout.WaitForExit() != 0) {
            g_error = "scripts/layout-root failed";
            return false;
        }
    }
    const std::string net = "127." + std::to_string(chassis) + ".";
    const fs::path tty = c.root / "var/sim/backboard.tty";
    const fs::path control = c.root / "var/sim/backboard.ctl";
    c.peer.emplace(BACKBOARD_BIN,
                   std::vector<std::string>{"--root", c.root.string(), "--serial", "--quiet", "--address",
                                            net + "0.10", "--card-base", net + "0.11", "--control", control.string()},
                   std::vector<std::string>{}, c.root / "var/sim/backboard.out", systest::Streams::kNullInputOneOutput);
    if (!systest::WaitUntil([&] { return fs::exists(tty) && fs::file_size(tty) > 0; }, std::chrono::seconds(10))) {
        g_error = "the back-board peer opened no serial link (another chassis on " + net + "0.10?)";
        return false;
    }

    const fs::path source = SOURCE_DIR "/sim/profiles/default.json";
    const JsonPtr profile = Parse(testcommon::ReadText(source));
    if (!profile) {
        g_error = "cannot read " + source.string();
        return false;
    }
    std::string ttyName = testcommon::ReadText(tty);
    ttyName = ttyName.substr(0, ttyName.find('\n'));
    cJSON_AddStringToObject(profile.get(), "serial_tty", ttyName.c_str());
    cJSON *addresses = cJSON_GetObjectItem(profile.get(), "addresses");
    cJSON_ReplaceItemInObject(addresses, "backboard", cJSON_CreateString((net + "0.10").c_str()));
    cJSON_ReplaceItemInObject(addresses, "card_base", cJSON_CreateString((net + "0.11").c_str()));
    cJSON_ReplaceItemInObject(addresses, "fallback_backboard", cJSON_CreateString((net + "1.10").c_str()));
    cJSON_ReplaceItemInObject(addresses, "fallback_card_base", cJSON_CreateString((net + "1.11").c_str()));
    cJSON *input = nullptr;
    cJSON_ArrayForEach(input, cJSON_GetObjectItem(profile.get(), "inputs"))
    {
        const cJSON *feed = cJSON_GetObjectItem(input, "feed");
        if (cJSON_IsString(feed) && feed->valuestring[0] != '/')
            cJSON_ReplaceItemInObject(
                input, "feed",
                cJSON_CreateString(fs::weakly_canonical(source.parent_path() / feed->valuestring).c_str()));
    }
    c.slot = static_cast<int>(cJSON_GetNumberValue(cJSON_GetObjectItem(cJSON_GetObjectItem(profile.get(), "card"), "slot")));
    c.web = static_cast<unsigned short>(cJSON_GetNumberValue(cJSON_GetObjectItem(profile.get(), "web_port")));
    c.address = net + "0." + std::to_string(11 + c.slot);
    char *rf = cJSON_PrintUnformatted(cJSON_GetObjectItem(profile.get(), "rf_inputs"));
    c.rfInputs = rf != nullptr ? rf : "[]";
    cJSON_free(rf);
    char *text = cJSON_Print(profile.get());
    testcommon::WriteText(c.root / "var/sim/profile.json", text);
    cJSON_free(text);

    c.card.emplace(RECEIVER_BIN, std::vector<std::string>{},
                   std::vector<std::string>{"RECEIVER_ROOT=" + c.root.string(),
                                            "RECEIVER_SIM=" + (c.root / "var/sim/profile.json").string()},
                   c.root / "var/sim/receiver.out", systest::Streams::kNullInputOneOutput);
    bool locked = false, none = false, programs = false;
    if (systest::WaitWhileAlive(*c.card, [&] { return ReadStatus(&locked, &none, &programs, nullptr) && locked; },
                                std::chrono::seconds(60), std::chrono::milliseconds(500)) != systest::Wait::kFound) {
        g_error = "the card did not show every port locked on " + c.address + ":" + std::to_string(c.web) +
                  " (see " + (c.root / "var/sim/receiver.out").string() + ")";
        return false;
    }
    // A scan, as the operator asks for one: the reply then lists the programs.
    const int fd = ::open(control.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    const std::string line = "raw 265 to=" + std::to_string(c.slot) + "\n";
    const bool sent = fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (fd >= 0) ::close(fd);
    if (!sent || systest::WaitWhileAlive(*c.card, [&] { return ReadStatus(&locked, &none, &programs, nullptr) && programs; },
                                         std::chrono::seconds(60),
                                         std::chrono::milliseconds(500)) != systest::Wait::kFound) {
        g_error = "the card's scan left a port without programs";
        return false;
    }
    return true;
}

// Every port locked (or searching), and the static file of the reply's size.
bool SetPorts(bool locked)
{
    const fs::path rf = g_card.root / "var/sim/rf_inputs.json";
    testcommon::WriteText(fs::path(rf.string() + ".tmp"), locked ? g_card.rfInputs : "[]");
    fs::rename(rf.string() + ".tmp", rf);
    bool all = false, none = false, programs = false;
    std::string body;
    if (systest::WaitWhileAlive(*g_card.card,
                                [&] { return ReadStatus(&all, &none, &programs, &body) && (locked ? all : none); },
                                std::chrono::seconds(60), std::chrono::milliseconds(250)) != systest::Wait::kFound)
        return false;
    testcommon::WriteText(g_card.root / "ombrix_app/web/same_size.json", body);
    return true;
}

bool Ready(benchmark::State &state, bool locked)
{
    static const bool started = StartCard();
    if (!started) {
        state.SkipWithError(g_error.c_str());
        return false;
    }
    static int shown = -1;
    if (shown != static_cast<int>(locked)) {
        if (!SetPorts(locked)) {
            state.SkipWithError(locked ? "the card did not lock every port" : "a port stayed locked");
            return false;
        }
        shown = locked;
    }
    return true;
}

double Micros(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

// clients clients, each sending first() and second() in turns, pairs times;
// every latency of each kind in microseconds, appended; failed requests counted.
template <typename A, typename B>
void Interleaved(int clients, int pairs, A first, B second, std::vector<double> *a, std::vector<double> *b,
                 std::atomic<int> *failed)
{
    std::vector<std::vector<double>> ea(clients), eb(clients);
    std::vector<std::thread> threads;
    for (int p = 0; p < clients; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < pairs; ++i) {
                // Half the clients start with the other kind.
                for (int k = 0; k < 2; ++k) {
                    const bool isFirst = (k == 0) == (p % 2 == 0);
                    const auto t0 = std::chrono::steady_clock::now();
                    const int status = isFirst ? first() : second();
                    (isFirst ? ea : eb)[p].push_back(Micros(t0));
                    if (status != 200) ++*failed;
                }
            }
        });
    for (auto &t : threads) t.join();
    for (int p = 0; p < clients; ++p) {
        a->insert(a->end(), ea[p].begin(), ea[p].end());
        b->insert(b->end(), eb[p].begin(), eb[p].end());
    }
}

int Status() { return Post("/GetInputTSStatus.w", kStatusBody).status; }
int File() { return Get("/same_size.json").status; }
int Beat() { return Post("/Beat.w", kStatusBody).status; }

// Arguments: every port locked (1) or searching (0), the number of clients.
void BM_InputStatusBesideFile(benchmark::State &state)
{
    const bool locked = state.range(0) == 1;
    const int clients = static_cast<int>(state.range(1));
    if (!Ready(state, locked)) return;
    const int pairs = (kSamples + clients - 1) / clients;
    std::vector<double> status, file;
    std::atomic<int> failed{0};
    for (auto _ : state) Interleaved(clients, pairs, Status, File, &status, &file, &failed);
    if (failed > 0) {
        state.SkipWithError("a request was not answered with 200");
        return;
    }
    std::sort(status.begin(), status.end());
    std::sort(file.begin(), file.end());
    state.counters["samples"] = static_cast<double>(status.size());
    state.counters["status_p50_us"] = P50(status);
    state.counters["status_p99_us"] = P99(status);
    state.counters["file_p50_us"] = P50(file);
    state.counters["file_p99_us"] = P99(file);
    state.counters["status_vs_file_p99"] = P99(file) > 0 ? P99(status) / P99(file) : 0;
}
BENCHMARK(BM_InputStatusBesideFile)
    ->ArgNames({"locked", "clients"})
    ->Args({1, 1})
    ->Args({1, 8})
    ->Args({1, 32})
    ->Args({0, 1})
    ->Args({0, 8})
    ->Args({0, 32})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The heartbeat and the file in turns from one client while 8 clients poll
// input status.
void BM_BeatWhileEightPollStatus(benchmark::State &state)
{
    const bool locked = state.range(0) == 1;
    if (!Ready(state, locked)) return;
    std::vector<double> beat, file;
    std::atomic<int> failed{0};
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::vector<std::thread> pollers;
        for (int c = 0; c < 8; ++c)
            pollers.emplace_back([&] {
                while (!done)
                    if (Status() != 200) ++failed;
            });
        Interleaved(1, kSamples, Beat, File, &beat, &file, &failed);
        done = true;
        for (auto &t : pollers) t.join();
    }
    if (failed > 0) {
        state.SkipWithError("a request was not answered with 200");
        return;
    }
    std::sort(beat.begin(), beat.end());
    std::sort(file.begin(), file.end());
    state.counters["samples"] = static_cast<double>(beat.size());
    state.counters["beat_p50_us"] = P50(beat);
    state.counters["beat_p99_us"] = P99(beat);
    state.counters["file_p99_us"] = P99(file);
    state.counters["beat_vs_file_p99"] = P99(file) > 0 ? P99(beat) / P99(file) : 0;
}
BENCHMARK(BM_BeatWhileEightPollStatus)
    ->ArgNames({"locked"})
    ->Arg(0)
    ->Arg(1)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_card.card.reset();
    g_card.peer.reset();
    const bool failed = !g_error.empty();
    // Kept for its logs when the card did not come up as asked.
    if (!g_card.root.empty() && !failed) fs::remove_all(g_card.root);
    return failed ? 1 : 0;
}
