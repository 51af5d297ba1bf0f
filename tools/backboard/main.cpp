// Back-board peer of the simulated chassis: serves the chassis IP link on the
// back board's address, records what the cards send and runs a script of the
// back board's commands. Stops on SIGTERM or SIGINT.
#include "tools/backboard/peer.h"
#include "tools/backboard/serial_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Plays the back board for simulated cards: it listens on the chassis IP link, can add a serial
// link and a control FIFO, and runs command lines on them. main reads the options, blocks the stop
// signals, opens the peer and starts one thread each for the link, the serial link, the FIFO and
// the script. It then waits for SIGTERM or SIGINT, sets the stop flags and joins the threads
// before closing what they used. The threads share the peer and serial objects, which live on
// main's stack, so no thread may outlast main.
void usage(std::FILE *out, const char *program)
{
    std::fprintf(out,
                 "usage: %s [--root <folder>] [--address <a.b.c.d>] [--port <n>]\n"
                 "          [--card-base <a.b.c.d>] [--card-port <n>] [--no-relay] [--quiet]\n"
                 "          [--script <file>] [--run <line>]... [--exit-after-script]\n"
                 "          [--serial] [--serial-run <line>]... [--as-card] [--control <fifo>]\n"
                 "  back board on --address (127.0.0.10), card in slot s on card-base + s (127.0.0.11 + s);\n"
                 "  journal in <root>/%s; --serial: the serial link on a pseudo-terminal named in <root>/%s\n"
                 "  --as-card: play the card whose address --address names (announce it with a record of\n"
                 "  its type): its stream configuration messages and command 271 are answered and journalled\n"
                 "  --control: a FIFO (made owner-only when missing) whose lines run while the peer runs,\n"
                 "  script lines and serial link lines alike; each is echoed with its result\n"
                 "\n"
                 "Script lines (--script file, one a line, or --run): \"#\" starts a comment, to=<slot>\n"
                 "picks the card (default: the one named by \"card\"), numbers are decimal or 0x hex.\n"
                 "  card <slot>\n"
                 "  record <slot> [ip=a.b.c.d] [mac=001122334455] [type=n] [class=n] [ports=n]\n"
                 "         [inputs=n] [outputs=n] [eit=n] [lang=n] [vlan=n] [closed=n]\n"
                 "         [trap0=a.b.c.d] [trap1=a.b.c.d] [trapen0=0|1] [trapen1=0|1] [name=text]\n"
                 "         (a trap receiver named is enabled unless trapen0/trapen1 say otherwise)\n"
                 "         (lang: the language of the cards' error texts, 1 English, the default, 0 Chinese)\n"
                 "  send-record <slot> [to=]           plug <mask> [to=]\n"
                 "  change-ip bb=.. ip=.. mask=.. gw=.. [to=]\n"
                 "  time <seconds> [to=]               reboot [to=]\n"
                 "  test-line <text...>                (to the default card)\n"
                 "  stream <cmd> <length> [fill=n] [order=0,2,1] [packets=n] [size=n] [to=]\n"
                 "  raw <cmd> [hex=..|file=<path>] [packets=n] [to=]\n"
                 "  (stream, raw: as=<slot> sends as the card in that slot, from its address)\n"
                 "  relay on|off\n"
                 "  wait <ms>                          wait-record <slot> [ms=n]\n"
                 "  wait-cmd <cmd> [slot=n] [ms=n]\n"
                 "Faults of the chassis IP link (script lines):\n"
                 "  fault [send] reply|silence|close|half|split|badcrc [code=n] [cmd=n]\n"
                 "        [count=n, 0 for ever] [ms=n]\n"
                 "    reply: answer with code=n; silence: no answer; close: hang up unanswered;\n"
                 "    half: half a frame, then hang up; split: the frame in two pieces ms=n apart;\n"
                 "    badcrc: a frame with a wrong CRC; send: the fault applies to what the peer\n"
                 "    sends, not to its answers; cmd=n: only that command; count=n: that many times\n"
                 "  fault clear\n"
                 "Serial link lines (--serial-run):\n"
                 "  serial fault <request|all> <none|silent|other_slot|bad_crc|short> [count]\n"
                 "    request: ip_ack, request_ip, request_break, get_time, error_code,\n"
                 "    get_slotmap or get_resource; silent: no answer; other_slot: answered as\n"
                 "    another slot; bad_crc: a wrong CRC; short: one byte short\n"
                 "  serial time <seconds>              (0: this machine's clock)\n"
                 "  serial slotmap <17 numbers>\n"
                 "  serial rdk400 <0|1>\n",
                 program, backboard::PEER_JOURNAL, backboard::SERIAL_TTY_FILE);
}

// Takes 0 to 65535 and leaves *port alone on failure, so the caller's value survives a bad text.
bool ParsePort(const char *text, u16 *port)
{
    auto v = backboard::Peer_ParseNumber(text);
    if (!v || *v > 65535) return false;
    *port = static_cast<u16>(*v);
    return true;
}

// Accepts loopback addresses alone, which keeps the simulated chassis on this machine, and writes
// *address only on success.
bool ParseLoopback(const char *text, u32 *address)
{
    auto a = backboard::Peer_ParseAddr(text);
    if (!a || !backboard::Peer_IsLoopback(*a)) return false;
    *address = *a;
    return true;
}

// Makes the control FIFO (owner-only) unless one is there; an open end for
// reading and writing, so that writers coming and going never end the reads.
int OpenControl(const std::string &path)
{
    struct stat st{};
    // lstat does not follow a symbolic link, so a link at this path is refused even when it points
    // to a FIFO.
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISFIFO(st.st_mode)) {
            std::fprintf(stderr, "backboard: %s is there and is not a FIFO\n", path.c_str());
            return -1;
        }
    } else if (mkfifo(path.c_str(), 0600) != 0) {
        std::fprintf(stderr, "backboard: cannot make the FIFO %s: %s\n", path.c_str(), std::strerror(errno));
        return -1;
    }
    // On Linux, opening a FIFO for reading and writing does not wait for another process to open
    // the far end. O_NONBLOCK keeps a read from stalling the thread when no data is left.
    const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) std::fprintf(stderr, "backboard: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    return fd;
}

// Runs the control FIFO's lines until the peer stops: "serial ..." lines on
// the serial link, the others as script lines.
void ServeControl(backboard::Peer_st &peer, backboard::SerialPeer_st *serial, int fd)
{
    // Holds text that has arrived without its newline; one read may bring half a line or several
    // lines.
    std::string pending;
    while (!peer.stop) {
        pollfd pfd{fd, POLLIN, 0};
        // The 200 ms limit is what lets the loop notice peer.stop when nobody writes. A timeout
        // and an interrupted poll are both just tried again.
        if (poll(&pfd, 1, 200) <= 0) continue;
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) continue;
        pending.append(buf, static_cast<size_t>(n));
        // With "wait 50", a newline and "rel" pending, the first line runs and "rel" stays until a
        // later read completes it.
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.find_first_not_of(" \t") == std::string::npos) continue;
            std::string error;
            u32 rc = 0;
            // rfind from position 0 is a prefix test. A line that starts with a blank does not
            // match and goes to the script branch.
            if (line.rfind("serial ", 0) == 0) {
                rc = serial != nullptr ? static_cast<u32>(backboard::SerialPeer_RunLine(*serial, line)) : 1;
                if (rc != 0) error = serial != nullptr ? "bad serial line" : "no serial link";
            } else {
                // Runs on this thread, so a slow line holds up the later control lines until it
                // returns.
                rc = backboard::Peer_RunLine(peer, line, &error);
            }
            if (rc == 0) {
                std::printf("backboard: control: %s: done\n", line.c_str());
            } else {
                if (error.empty()) error = "result " + std::to_string(rc);
                std::printf("backboard: control: %s: failed (%s)\n", line.c_str(), error.c_str());
            }
            // stdout is buffered in blocks when it is a pipe or file, so a program that waits for
            // this answer needs the flush.
            std::fflush(stdout);
        }
        // A line without its end stays; one longer than any script line goes.
        if (pending.size() > 65536) pending.clear();
    }
}

}  // namespace

// Returns 2 for bad options or an unreadable script, 1 when the signals, the peer or the FIFO
// cannot be set up or when script lines failed under --exit-after-script, and 0 otherwise.
int main(int argc, char **argv)
{
    backboard::PeerConfig_st config;
    std::string scriptFile;
    std::vector<std::string> lines;
    bool exitAfterScript = false;
    bool serialLink = false;
    std::vector<std::string> serialLines;
    std::string controlPath;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // An option that needs a value but comes last matches none of the branches, so it ends in
        // the usage text and result 2.
        const bool hasValue = i + 1 < argc;
        if (a == "--root" && hasValue) {
            config.root = argv[++i];
        } else if (a == "--address" && hasValue) {
            if (!ParseLoopback(argv[++i], &config.address)) {
                std::fprintf(stderr, "backboard: --address needs a 127.x.y.z address\n");
                return 2;
            }
        } else if (a == "--card-base" && hasValue) {
            if (!ParseLoopback(argv[++i], &config.cardBase)) {
                std::fprintf(stderr, "backboard: --card-base needs a 127.x.y.z address\n");
                return 2;
            }
        } else if ((a == "--port" || a == "--card-port") && hasValue) {
            if (!ParsePort(argv[++i], a == "--port" ? &config.port : &config.cardPort)) {
                std::fprintf(stderr, "backboard: bad port %s\n", argv[i]);
                return 2;
            }
        } else if (a == "--script" && hasValue) {
            scriptFile = argv[++i];
        } else if (a == "--run" && hasValue) {
            lines.emplace_back(argv[++i]);
        } else if (a == "--serial") {
            serialLink = true;
        } else if (a == "--serial-run" && hasValue) {
            serialLines.emplace_back(argv[++i]);
        } else if (a == "--control" && hasValue) {
            controlPath = argv[++i];
        } else if (a == "--as-card") {
            config.card = true;
        } else if (a == "--no-relay") {
            config.relay = false;
        } else if (a == "--quiet") {
            config.echo = false;
        } else if (a == "--exit-after-script") {
            exitAfterScript = true;
        } else if (a == "--help" || a == "-h") {
            usage(stdout, argv[0]);
            return 0;
        } else {
            usage(stderr, argv[0]);
            return 2;
        }
    }
    std::string script;
    if (!scriptFile.empty()) {
        std::ifstream in(scriptFile);
        if (!in) {
            std::fprintf(stderr, "backboard: cannot read the script %s\n", scriptFile.c_str());
            return 2;
        }
        std::stringstream ss;
        ss << in.rdbuf();
        script = ss.str();
    }
    for (const auto &l : lines) {
        // The --run lines follow the script file whatever the option order. The newline goes in
        // front so that a file without a final newline does not merge with the first of them.
        script += "\n" + l;
    }

    // Blocked in every thread, taken by sigwait below, so none is lost.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // This has to come before the first std::thread, because a new thread inherits the mask of its
    // creator. A thread with SIGTERM unblocked could take it and end the process without the
    // clean-up below.
    if (pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr) != 0) {
        std::fprintf(stderr, "backboard: cannot block SIGTERM/SIGINT\n");
        return 1;
    }
    // Writing to a connection that the other end has closed then gives EPIPE instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);

    backboard::Peer_st peer;
    peer.config = config;
    if (backboard::Peer_Open(peer) != backboard::PEER_OK) {
        return 1;
    }
    std::printf("backboard: listening on %s:%u, card in slot s at %s + s, journal %s\n",
                backboard::Peer_AddrText(peer.config.address).c_str(), static_cast<unsigned>(peer.config.port),
                backboard::Peer_AddrText(peer.config.cardBase).c_str(), backboard::Peer_JournalPath(peer).c_str());
    std::fflush(stdout);

    std::thread server([&peer] { backboard::Peer_ServeLoop(peer); });
    backboard::SerialPeer_st serial;
    std::thread serialServer;
    if (serialLink) {
        serial.config.backboard = peer.config.address;
        serial.config.cardBase = peer.config.cardBase;
        serial.config.echo = peer.config.echo;
        // Serial lines are applied before the link's thread starts, so a fault set here is in
        // force for the first request. A bad line is reported and the start goes on.
        for (const auto &l : serialLines) {
            if (backboard::SerialPeer_RunLine(serial, l) != 0) {
                std::fprintf(stderr, "backboard: bad serial line: %s\n", l.c_str());
            }
        }
        // A failed serial link does not stop the program; serialServer stays empty, which the
        // joinable checks allow for.
        if (backboard::SerialPeer_Open(serial) != 0) {
            std::fprintf(stderr, "backboard: cannot open a pseudo-terminal\n");
        } else {
            // scripts/run hands this name to the card as the profile's "serial_tty".
            const std::string ttyFile = (std::filesystem::path(peer.config.root) / backboard::SERIAL_TTY_FILE).string();
            std::error_code ec;
            std::filesystem::create_directories(std::filesystem::path(ttyFile).parent_path(), ec);
            // The temporary stream is closed at the end of the statement, so the name is in the
            // file before the message tells others to look for it.
            std::ofstream(ttyFile, std::ios::trunc) << serial.pty.follower << "\n";
            std::printf("backboard: serial link on %s (named in %s)\n", serial.pty.follower.c_str(), ttyFile.c_str());
            std::fflush(stdout);
            serialServer = std::thread([&serial] { backboard::SerialPeer_ServeLoop(serial); });
        }
    }
    int controlFd = -1;
    std::thread control;
    if (!controlPath.empty()) {
        controlFd = OpenControl(controlPath);
        if (controlFd < 0) {
            // The server thread, and perhaps the serial one, already run. Returning without
            // joining them would call std::terminate from the thread destructors.
            peer.stop = true;
            server.join();
            serial.stop = true;
            if (serialServer.joinable()) serialServer.join();
            backboard::SerialPeer_Close(serial);
            backboard::Peer_Close(peer);
            return 1;
        }
        std::printf("backboard: script lines taken from %s while running\n", controlPath.c_str());
        std::fflush(stdout);
        control = std::thread(
            [&peer, &serial, serialLink, controlFd] { ServeControl(peer, serialLink ? &serial : nullptr, controlFd); });
    }
    // Written by the runner thread and read after runner.join(), so it needs no lock.
    u32 failedLines = 0;
    std::thread runner([&] {
        std::istringstream in(script);
        failedLines = backboard::Peer_RunScript(peer, in);
        if (exitAfterScript) {
            // Sent to the whole process, the blocked signal stays pending until sigwait takes it,
            // so a script that ends before main gets there still stops the program.
            kill(getpid(), SIGTERM);
        }
    });

    int signal = 0;
    sigwait(&stopSignals, &signal);
    peer.stop = true;
    // stop is set first, so a thread woken from a wait on changed finds it already true.
    peer.changed.notify_all();
    runner.join();
    // The control thread leaves after the lines it has already read or after its 200 ms poll. The
    // descriptor is closed once it has gone, so the number cannot be reused while it still polls.
    if (control.joinable()) control.join();
    if (controlFd >= 0) {
        close(controlFd);
        // The FIFO goes away at the end even when it was there before the start.
        unlink(controlPath.c_str());
    }
    server.join();
    serial.stop = true;
    if (serialServer.joinable()) serialServer.join();
    backboard::SerialPeer_Close(serial);
    backboard::Peer_Close(peer);
    std::printf("backboard: stopped by signal %d\n", signal);
    std::fflush(stdout);
    return exitAfterScript && failedLines != 0 ? 1 : 0;
}
