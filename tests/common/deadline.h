#pragma once
// Deadlines of tests that wait for a condition, scaled for a loaded machine:
// RECEIVER_TEST_TIME_FACTOR (default 3) multiplies every limit. A wait ends as
// soon as its condition holds, so the factor costs time only when a test fails.
#include <chrono>
#include <cstdlib>

namespace testcommon {

inline double TimeFactor()
{
    static const double factor = [] {
        const char *text = std::getenv("RECEIVER_TEST_TIME_FACTOR");
        const double v = text != nullptr ? std::atof(text) : 0.0;
        return v >= 1.0 ? v : 3.0;
    }();
    return factor;
}

template <typename Rep, typename Period>
std::chrono::duration<Rep, Period> Scaled(std::chrono::duration<Rep, Period> limit)
{
    return std::chrono::duration_cast<std::chrono::duration<Rep, Period>>(limit * TimeFactor());
}

}  // namespace testcommon
