// Back-board peer of the simulated chassis. For now it only holds its place
// beside the card: it speaks neither the serial link nor the chassis IP link,
// so the card sees a back board that never answers.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

void usage(const char *program)
{
    std::fprintf(stderr, "usage: %s [--root <folder>]\n", program);
}

}  // namespace

int main(int argc, char **argv)
{
    std::string root = "/";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
            root = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage(argv[0]);
            return 0;
        } else {
            usage(argv[0]);
            return 2;
        }
    }

    // Block the stop signals before anything else so none is lost; sigwait
    // then takes them synchronously.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    if (pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr) != 0) {
        std::fprintf(stderr, "backboard: cannot block SIGTERM/SIGINT\n");
        return 1;
    }

    std::printf("backboard: placeholder peer for root folder %s\n", root.c_str());
    std::printf("backboard: only the placeholder peer runs: no serial link, no chassis IP link, "
                "nothing is answered\n");
    std::fflush(stdout);

    int signal = 0;
    if (sigwait(&stopSignals, &signal) != 0) {
        std::fprintf(stderr, "backboard: sigwait failed\n");
        return 1;
    }
    std::printf("backboard: stopped by signal %d\n", signal);
    std::fflush(stdout);
    return 0;
}
