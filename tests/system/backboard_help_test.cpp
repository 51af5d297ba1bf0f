// The back-board peer's --help names every script line and fault it accepts,
// as the README promises.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string HelpText(int *status)
{
    std::string out;
    std::FILE *p = popen(BACKBOARD_BIN " --help", "r");
    if (p == nullptr) return out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    *status = pclose(p);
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
