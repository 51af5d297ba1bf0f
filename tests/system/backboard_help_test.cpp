// The back-board peer's --help names every script line and fault it accepts,
// as the README promises.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

extern char **environ;

namespace {

// The peer run directly (no shell), its standard output kept in a file.
std::string HelpText(int *status)
{
    char path[] = "/tmp/backboard_help_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    ::close(fd);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, path, O_WRONLY | O_TRUNC, 0600);
    std::string bin = BACKBOARD_BIN, flag = "--help";
    char *argv[] = {bin.data(), flag.data(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    std::string out;
    if (rc == 0 && waitpid(pid, status, 0) == pid) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        out = text.str();
    }
    ::unlink(path);
    return out;
}

TEST(BackboardHelp, ListsEveryScriptLineAndFault)
{
    int status = -1;
    const std::string help = HelpText(&status);
    EXPECT_EQ(status, 0);
    for (const char *line : {"\n  card <slot>", "\n  record <slot>", "\n  send-record <slot>", " plug <mask>",
                             "\n  change-ip ", "\n  time <seconds>", " reboot [to=]", "\n  test-line ",
                             "\n  stream <cmd> <length>", "\n  raw <cmd>", "file=<path>", "as=<slot>",
                             "\n  relay on|off", "\n  wait <ms>",
                             " wait-record <slot>", "\n  wait-cmd <cmd>", "\n  fault clear",
                             "\n  fault [send] reply|silence|close|half|split|badcrc",
                             "\n  serial fault <request|all> <none|silent|other_slot|bad_crc|short>",
                             "\n  serial time <seconds>", "\n  serial slotmap ", "\n  serial rdk400 "}) {
        EXPECT_NE(help.find(line), std::string::npos) << line;
    }
    for (const char *request :
         {"ip_ack", "request_ip", "request_break", "get_time", "error_code", "get_slotmap", "get_resource"}) {
        EXPECT_NE(help.find(request), std::string::npos) << request;
    }
}

}  // namespace
