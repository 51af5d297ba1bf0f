#pragma once
// Ten concurrent pollers against the web server and the p99 of their
// latencies, shared by the web benches.
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace benchpoll {

constexpr int kPollers = 10;
constexpr int kRequestsEach = 30;

// clients pollers, each sending requests one after another; every latency in
// microseconds, sorted.
template <typename Request>
std::vector<double> PollWith(int clients, int requests, Request request)
{
    std::vector<std::vector<double>> each(clients);
    std::vector<std::thread> pollers;
    for (int p = 0; p < clients; ++p)
        pollers.emplace_back([&, p] {
            for (int i = 0; i < requests; ++i) {
                const auto t0 = std::chrono::steady_clock::now();
                request();
                each[p].push_back(
                    std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
            }
        });
    for (auto &t : pollers) t.join();
    std::vector<double> all;
    for (const auto &v : each) all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    return all;
}

// kPollers pollers of kRequestsEach requests.
template <typename Request>
std::vector<double> Poll(Request request)
{
    return PollWith(kPollers, kRequestsEach, request);
}

inline double Percentile(const std::vector<double> &sorted, size_t percent)
{
    if (sorted.empty()) return 0;
    return sorted[std::min(sorted.size() - 1, sorted.size() * percent / 100)];
}
inline double P99(const std::vector<double> &sorted) { return Percentile(sorted, 99); }
inline double P50(const std::vector<double> &sorted) { return Percentile(sorted, 50); }

}  // namespace benchpoll
