// Adds, changes, removes and lists the web's user accounts in
// "/ombrix_data/auth.user" under RECEIVER_ROOT. Passwords come on standard
// input, never on the command line where other users could read them.
#include "core/log.h"
#include "core/platform.h"
#include "web/user.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: webuser add|passwd <name>   (password on standard input)\n"
                         "       webuser del <name>\n       webuser list\n");
    return 2;
}

std::string ReadPassword()
{
    std::string line;
    std::getline(std::cin, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return line;
}

}  // namespace

int main(int argc, char **argv)
{
    Platform_Init();
    Log_LogCrtlInit();
    log_InitCtrlTable();
    if (argc < 2) return Usage();
    const std::string op = argv[1];
    // A store without accounts is an empty file.
    const std::string file = Path_Resolve(USER_FILE);
    std::error_code ec;
    if (op == "add" && !std::filesystem::exists(file, ec)) {
        std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
        std::ofstream create(file, std::ios::app);
        std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    }
    u32 rc;
    if (op == "list" && argc == 2) {
        User_st users[USER_MAX];
        u32 count = 0;
        rc = user_ShowUser(users, USER_MAX, &count);
        for (u32 i = 0; rc == 0 && i < count; ++i)
            if (users[i].u8Used != 0) std::printf("%s\n", users[i].acName);
    } else if (argc == 3 && op == "add") {
        rc = user_AddUser(argv[2], ReadPassword().c_str());
    } else if (argc == 3 && op == "passwd") {
        rc = user_ModifyUser(argv[2], ReadPassword().c_str());
    } else if (argc == 3 && op == "del") {
        rc = user_DelUser(argv[2]);
    } else {
        return Usage();
    }
    if (rc != 0) std::fprintf(stderr, "webuser: failed with code %u\n", rc);
    return rc == 0 ? 0 : 1;
}
