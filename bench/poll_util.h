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

// Each poller sends its requests one after another; every latency in microseconds, sorted.
template <typename Request>
std::vector<double> Poll(Request request)
{
    std::vector<std::vector<double>> each(kPollers);
    std::vector<std::thread> pollers;
    for (int p = 0; p < kPollers; ++p)
        pollers.emplace_back([&, p] {
            for (int i = 0; i < kRequestsEach; ++i) {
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

inline double P99(const std::vector<double> &sorted)
{
    if (sorted.empty()) return 0;
    return sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
}

}  // namespace benchpoll
