#pragma once
// Platform selection and fixed-path resolution.
//
// RECEIVER_SIM=<profile.json> selects the simulated card; without it the card's
// own device interfaces are used. RECEIVER_ROOT=<folder> is the root under which
// every fixed absolute path ("/ombrix_data/...", "/tmp/...", "/sys/...") resolves.
#include <string>
#include <string_view>

// Reads RECEIVER_ROOT (default "/") and RECEIVER_SIM once; later calls do
// nothing. The readers below call it themselves when main has not yet.
void Platform_Init();
// Tests point the process at a root folder and platform of their own. A setter
// counts as the initialisation: a later Platform_Init does not undo it. Call
// them before other threads use the platform (the references below stay
// valid, but their text changes).
void Platform_SetRoot(std::string_view root);
void Platform_SetSim(std::string_view profilePath);  // empty: card platform
// Tests of the environment: the next Platform_Init reads it again.
void Platform_Reset();
// Absolute and normalised, without a trailing "/" (except "/" itself).
const std::string &Platform_Root();
bool Platform_IsSim();
const std::string &Platform_SimProfilePath();
// True only for the card platform on the card's own file system (root "/"):
// the one case in which the process may run the card's tools on this machine
// and open its devices (/dev/mem, /dev/i2c-N).
bool Platform_IsCardOnItsOwnRoot();

// The one place where a fixed absolute path is turned into a real one: the
// path is normalised lexically ("." and ".." folded, repeated "/" joined) and
// put under the root; a ".." above the top stays at the top, so a resolved
// path never leaves the root. A trailing "/" is kept. A relative path is
// returned as it is. Resolve a fixed path once: a resolved path is not fixed.
std::string Path_Resolve(std::string_view fixedPath);
