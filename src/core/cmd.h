#pragma once
// The one command runner: every operating-system tool the card runs goes
// through here, as an argument vector, without a shell, with a time limit.
// On the simulated card the command is recorded in "var/sim/commands.jsonl"
// under the root folder and the result the profile or a test set is returned.
#include <string>
#include <vector>

constexpr int CMD_NOT_STARTED = -1;
constexpr int CMD_TIMED_OUT = -2;

// Returns the exit status (0 success), CMD_NOT_STARTED or CMD_TIMED_OUT.
// When output is given it receives the command's standard output.
int Cmd_Run(const std::vector<std::string> &argv, int timeoutMs = 10000,
            std::string *output = nullptr);
