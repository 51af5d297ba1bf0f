#pragma once
// Platform selection and fixed-path resolution.
//
// RECEIVER_SIM=<profile.json> selects the simulated card; without it the card's
// own device interfaces are used. RECEIVER_ROOT=<folder> is the root under which
// every fixed absolute path ("/ombrix_data/...", "/tmp/...", "/sys/...") resolves.
#include <string>
#include <string_view>

// Reads RECEIVER_ROOT and RECEIVER_SIM once; later calls do nothing.
void Platform_Init();
// Tests point the process at a root folder and platform of their own.
void Platform_SetRoot(std::string_view root);
void Platform_SetSim(std::string_view profilePath);  // empty: card platform
const std::string &Platform_Root();
bool Platform_IsSim();
const std::string &Platform_SimProfilePath();

// The one place where a fixed absolute path is turned into a real one.
std::string Path_Resolve(std::string_view fixedPath);
