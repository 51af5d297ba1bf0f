// Adds, changes, removes and lists the web's user accounts in
// "/ombrix_data/auth.user" under RECEIVER_ROOT. Passwords come on standard
// input, never on the command line where other users could read them.
#include "core/log.h"
#include "core/platform.h"
#include "web/user.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

// What a refusal means to the person at the terminal.
std::string Reason(u32 rc, const std::string &name, const std::string &file)
{
    switch (rc) {
    case USER_ERR_LENGTH:
        return "name and password must each be " + std::to_string(USER_NAME_MIN) + " to " +
               std::to_string(USER_NAME_MAX) + " characters long";
    case USER_ERR_EXIST: return "an account \"" + name + "\" exists already (passwd changes its password)";
    case USER_ERR_NOT_EXIST: return "no account \"" + name + "\"";
    case USER_ERR_FULL: return "the card keeps at most " + std::to_string(USER_MAX) + " accounts";
    case USER_ERR_FILE: return "cannot read or write " + file;
    default: return "failed with code " + std::to_string(rc);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    // The account code logs through the card's log, which this tool does not
    // start (it would share the card's log files): those lines go nowhere,
    // and the tool says itself what it did.
    const int saved = dup(STDOUT_FILENO);
    FILE *out = saved >= 0 ? fdopen(saved, "w") : nullptr;
    if (out == nullptr || std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::fprintf(stderr, "webuser: cannot set up its output\n");
        return 1;
    }
    Platform_Init();
    Log_LogCrtlInit();
    log_InitCtrlTable();
    if (argc < 2) return Usage();
    const std::string op = argv[1];
    const std::string name = argc == 3 ? argv[2] : "";
    const std::string file = Path_Resolve(USER_FILE);
    std::error_code ec;
    // The data folder is the card's: made by the card at its first start,
    // never by this tool (without RECEIVER_ROOT it would be this machine's).
    const std::filesystem::path data = std::filesystem::path(file).parent_path();
    if (!std::filesystem::is_directory(data, ec)) {
        const char *root = std::getenv("RECEIVER_ROOT");
        if (root == nullptr || root[0] == '\0') {
            std::fprintf(stderr, "webuser: %s does not exist: set RECEIVER_ROOT to the card's root folder\n",
                         data.c_str());
        } else {
            std::fprintf(stderr,
                         "webuser: %s does not exist: RECEIVER_ROOT=%s is no card's root folder (the card makes it "
                         "at its first start)\n",
                         data.c_str(), root);
        }
        return 1;
    }
    // A store without accounts is an empty file.
    if (op == "add" && argc == 3 && !std::filesystem::exists(file, ec)) {
        std::ofstream create(file, std::ios::app);
        std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    }
    u32 rc;
    std::string done;
    if (op == "list" && argc == 2) {
        User_st users[USER_MAX];
        u32 count = 0;
        rc = user_ShowUser(users, USER_MAX, &count);
        for (u32 i = 0; rc == 0 && i < count; ++i)
            if (users[i].u8Used != 0) std::fprintf(out, "%s\n", users[i].acName);
    } else if (argc == 3 && op == "add") {
        rc = user_AddUser(argv[2], ReadPassword().c_str());
        done = "added web account \"" + name + "\"";
    } else if (argc == 3 && op == "passwd") {
        rc = user_ModifyUser(argv[2], ReadPassword().c_str());
        done = "changed the password of \"" + name + "\"";
    } else if (argc == 3 && op == "del") {
        rc = user_DelUser(argv[2]);
        done = "removed web account \"" + name + "\"";
    } else {
        return Usage();
    }
    if (rc != 0) {
        std::fprintf(stderr, "webuser: %s\n", Reason(rc, name, file).c_str());
        return 1;
    }
    if (!done.empty()) std::fprintf(out, "%s\n", done.c_str());
    return std::fclose(out) == 0 ? 0 : 1;
}
