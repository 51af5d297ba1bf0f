#pragma once
// Children of a test process must not outlive it: a test that aborts (a
// sanitizer report, a fatal signal) runs no destructor, and a card left
// running keeps its ports for whoever runs next.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace testcommon {

// Called in the child right after fork, with the parent's pid read before the
// fork: the child gets SIGKILL when the forking thread ends. False when the
// parent is already gone (it died between fork and prctl) or prctl failed;
// the child then leaves at once. Async-signal-safe.
inline bool TieToParent(pid_t parent)
{
    return prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == parent;
}

}  // namespace testcommon
