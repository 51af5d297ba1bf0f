#pragma once
// The former name of the shared log capture, kept for the tests that still
// include it.
#include "common/log_capture.h"

namespace coretest {

using testlog::LogCapture;
using testlog::LogLine;

}  // namespace coretest
