#pragma once
// The one command runner: every operating-system tool the card runs goes
// through here, as an argument vector, without a shell, with a time limit.
// On the simulated card the command is recorded in "var/sim/commands.jsonl"
// under the root folder and the result the profile or a test set is returned.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

constexpr int CMD_NOT_STARTED = -1;
constexpr int CMD_TIMED_OUT = -2;

// Returns the exit status (0 success; 128 + n when signal n ended the
// command), CMD_NOT_STARTED or CMD_TIMED_OUT. A timeoutMs of 0 or less waits
// without limit. On a time-out the command's whole process group is killed.
// When output is given it receives the command's standard output (at most
// CMD_OUTPUT_MAX bytes; the rest is read and dropped). Standard input is
// /dev/null; standard error is the receiver's own.
constexpr size_t CMD_OUTPUT_MAX = 1 << 20;
int Cmd_Run(const std::vector<std::string> &argv, int timeoutMs = 10000,
            std::string *output = nullptr);

// Start-and-keep: a program that runs beside the receiver (started by
// argument vector, without a shell; standard input /dev/null). Only the kept
// process is ever signalled. On the simulated card start and stop are
// journalled ("action": "start" / "stop") and nothing runs.
struct CmdKept_st {
    int pid = -1;          // the running process, -1 when none
    bool journalOnly = false;
    std::vector<std::string> argv;
};
constexpr int CMD_STOP_GRACE_MS = 2000;
// 0 started (the pid kept in *kept), or CMD_NOT_STARTED. A kept process that
// still runs is stopped first.
int Cmd_Start(const std::vector<std::string> &argv, CmdKept_st *kept);
// SIGTERM, then SIGKILL when it has not ended after graceMs; reaped. The exit
// result as Cmd_Run gives it, or CMD_NOT_STARTED when nothing was kept.
int Cmd_Stop(CmdKept_st *kept, int graceMs = CMD_STOP_GRACE_MS);

// Simulated card: the result and output returned for a program, matched by
// argv[0] and then by its last path component. A result set here wins over
// the installed backend's (the profile's "commands"); without either the
// result is 0 with no output.
void Cmd_SetSimResult(const std::string &program, int result, const std::string &output = "");
// The results the simulated platform names for its recorded commands.
struct CmdSimBackend_st {
    // true with *result and *output set when it names one for the program
    // (matched as for Cmd_SetSimResult).
    bool (*FindResult)(std::string_view program, int *result, std::string *output);
};
// Installs the platform's record (one that lives as long as the process), or
// none again for null.
void Cmd_SetSimBackend(const CmdSimBackend_st *backend);
// Forgets the results set with Cmd_SetSimResult and Cmd_SetSimAction (the
// profile's stay).
void Cmd_ClearSimResults();
// Simulated card: a test plays the far side of a program (a transfer peer)
// while the command runs; called with the argument vector after it is
// journalled, before the result is returned.
using CmdSimAction = std::function<void(const std::vector<std::string> &argv)>;
void Cmd_SetSimAction(const std::string &program, CmdSimAction action);
// The journal file, resolved under the root folder.
std::string Cmd_SimJournalPath();
