// Pseudo-terminal pairs for the simulated serial line.
#include "sim/serial_sim.h"

#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

// Closes nothing that is already open in the struct, so an old pair must be closed before its
// struct is passed in again.
u32 SimSerial_OpenPty(SimPty_st *pty)
{
    if (pty == nullptr) {
        return 1;
    }
    pty->leader = -1;
    pty->follower.clear();
    int fd = posix_openpt(O_RDWR | O_NOCTTY);
    if (fd < 0) {
        return 1;
    }
    std::array<char, 128> name{};
    if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, name.data(), name.size()) != 0) {
        close(fd);
        return 1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Published only after every step succeeded, so a failed call leaves leader at -1 and nothing
    // to close.
    pty->leader = fd;
    pty->follower = name.data();
    return 0;
}

void SimSerial_ClosePty(SimPty_st *pty)
{
    if (pty != nullptr && pty->leader >= 0) {
        close(pty->leader);
        pty->leader = -1;
    }
}
