// The embedded HTTP server (CivetWeb, several workers, one command at a time)
// and its request rules.
#include "web/web_server.h"

#include "core/log.h"
#include "core/platform.h"
#include "core/timer.h"
#include "devices/fpga.h"
#include "web/web_access.h"
#include "web/web_common.h"
#include "web/web_dispatch.h"
#include "web/web_logring.h"

#include <cJSON.h>
#include <civetweb.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

std::atomic<int> g_ServerWorking{0};
std::atomic<int> g_ServerFinished{0};
char g_arcUpgradeFiledir[WEB_UPGRADE_PATH_LEN] = {};

namespace {

struct WebConfig_st {
    u16 port = 80;
    std::string address;
    u32 headTimeoutMs = WEB_HEAD_TIMEOUT_DEFAULT_MS;
    u32 bodyMinRate = WEB_BODY_MIN_RATE_DEFAULT;
    std::string uploadDir = "/var/tmp";
    u64 bodyMax = WEB_BODY_MAX_DEFAULT;
    std::vector<u32> trusted{WEB_TRUSTED_BACKBOARD, 0x7F000001};
    u32 loginIdleS = WEB_LOGIN_IDLE_DEFAULT_S;
};

struct ServerState_st {
    std::atomic<bool> stop{false};
    std::atomic<bool> graceful{false};
    std::atomic<int> interrupts{0};
    std::atomic<bool> reconfigure{false};
    std::atomic<bool> reopenLogs{false};
    int wakeRead = -1;
    int wakeWrite = -1;
    std::once_flag wakeOnce;
    WebConfig_st config;  // written by the web thread before the server runs
};

ServerState_st &State()
{
    static ServerState_st s;
    return s;
}

void MakeWakePipe()
{
    std::call_once(State().wakeOnce, [] {
        int fds[2];
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
            State().wakeRead = fds[0];
            State().wakeWrite = fds[1];
        }
    });
}

// Safe in a signal handler.
void Wake()
{
    const int fd = State().wakeWrite;
    if (fd >= 0) {
        const char b = 1;
        [[maybe_unused]] ssize_t n = ::write(fd, &b, 1);
    }
}

void OnSignal(int sig)
{
    ServerState_st &st = State();
    switch (sig) {
    case SIGTERM:
        st.stop.store(true);
        break;
    case SIGINT:
        if (st.interrupts.fetch_add(1) == 0) st.graceful.store(true);
        else st.stop.store(true);
        break;
    case SIGHUP:
        st.reopenLogs.store(true);
        st.reconfigure.store(true);
        break;
    default:  // SIGALRM, SIGCHLD
        return;
    }
    Wake();
}

u32 ParseAddress(const char *text)
{
    in_addr a{};
    if (text == nullptr || ::inet_pton(AF_INET, text, &a) != 1) return 0;
    return ntohl(a.s_addr);
}

bool ReadConfig(WebConfig_st *out)
{
    const std::string path = Path_Resolve(WEB_CONFIG_FILE);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        LOG_AT("ERROR", "WEB", "web configuration %s not found\n", WEB_CONFIG_FILE);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    cJSON *root = cJSON_Parse(text.str().c_str());
    if (!cJSON_IsObject(root)) {
        cJSON_Delete(root);
        LOG_AT("ERROR", "WEB", "web configuration %s is not a JSON object\n", WEB_CONFIG_FILE);
        return false;
    }
    WebConfig_st c;
    bool ok = true;
    auto number = [&](const char *key, double lo, double hi, auto *field) {
        const cJSON *v = cJSON_GetObjectItemCaseSensitive(root, key);
        if (v == nullptr) return;
        if (!cJSON_IsNumber(v) || !(v->valuedouble >= lo && v->valuedouble <= hi)) {
            LOG_AT("ERROR", "WEB", "web configuration: bad \"%s\"\n", key);
            ok = false;
            return;
        }
        *field = static_cast<std::remove_reference_t<decltype(*field)>>(v->valuedouble);
    };
    number("port", 1, 65535, &c.port);
    number("head_timeout_ms", 100, 60000, &c.headTimeoutMs);
    number("body_min_rate", 1, 1u << 30, &c.bodyMinRate);
    number("body_max", 2048, static_cast<double>(WEB_CONTENT_MAX), &c.bodyMax);
    number("login_idle_s", 1, 86400 * 7, &c.loginIdleS);
    if (const cJSON *v = cJSON_GetObjectItemCaseSensitive(root, "address"); cJSON_IsString(v)) {
        c.address = v->valuestring;
        if (!c.address.empty() && ParseAddress(c.address.c_str()) == 0 && c.address != "0.0.0.0") {
            LOG_AT("ERROR", "WEB", "web configuration: bad \"%s\"\n", "address");
            ok = false;
        }
    }
    if (const cJSON *v = cJSON_GetObjectItemCaseSensitive(root, "upload_dir"); cJSON_IsString(v) && v->valuestring[0] == '/')
        c.uploadDir = v->valuestring;
    if (const cJSON *v = cJSON_GetObjectItemCaseSensitive(root, "trusted_peers"); v != nullptr) {
        c.trusted.clear();
        const cJSON *item = nullptr;
        cJSON_ArrayForEach(item, v)
        {
            if (!cJSON_IsString(item)) continue;
            const u32 a = std::strcmp(item->valuestring, "backboard") == 0 ? WEB_TRUSTED_BACKBOARD
                                                                            : ParseAddress(item->valuestring);
            if (a == 0) {
                LOG_AT("ERROR", "WEB", "web configuration: bad trusted peer\n");
                ok = false;
                continue;
            }
            if (c.trusted.size() < WEB_TRUSTED_MAX) c.trusted.push_back(a);
        }
    }
    cJSON_Delete(root);
    if (ok) *out = c;
    return ok;
}

// The request head as it came, rebuilt: the server keeps only its parts.
std::string RawHead(const mg_request_info *ri)
{
    std::string head;
    head.reserve(512);
    head += ri->request_method != nullptr ? ri->request_method : "";
    head += ' ';
    // The path as the client sent it; an absolute form loses its scheme and host.
    head += ri->local_uri != nullptr ? ri->local_uri : (ri->request_uri != nullptr ? ri->request_uri : "");
    if (ri->query_string != nullptr) {
        head += '?';
        head += ri->query_string;
    }
    head += " HTTP/";
    head += ri->http_version != nullptr ? ri->http_version : "1.0";
    head += "\r\n";
    for (int i = 0; i < ri->num_headers; ++i) {
        head += ri->http_headers[i].name != nullptr ? ri->http_headers[i].name : "";
        head += ": ";
        head += ri->http_headers[i].value != nullptr ? ri->http_headers[i].value : "";
        head += "\r\n";
    }
    return head;
}

void SendStatus(mg_connection *conn, int status, const char *text)
{
    mg_printf(conn, "HTTP/1.1 %d %s\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", status, text);
}

// A client end of one of our connections.
struct Peer_st {
    u32 address = 0;
    u16 port = 0;
    bool operator==(const Peer_st &) const = default;
};

Peer_st PeerOfRequest(const mg_request_info *ri)
{
    return ri != nullptr ? Peer_st{ParseAddress(ri->remote_addr), static_cast<u16>(ri->remote_port)} : Peer_st{};
}

// Whether the fd is one of the server's connections (its local end on our
// address and port), and its client end.
bool ServerSocketPeer(int fd, Peer_st *peer)
{
    const WebConfig_st &c = State().config;
    sockaddr_in local{}, remote{};
    socklen_t ll = sizeof local, rl = sizeof remote;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &ll) != 0 || local.sin_family != AF_INET ||
        ntohs(local.sin_port) != c.port)
        return false;
    // Listening on one address ("0.0.0.0" or none: on all), the local end is on it.
    const u32 bound = c.address.empty() ? 0 : ParseAddress(c.address.c_str());
    if (bound != 0 && ntohl(local.sin_addr.s_addr) != bound) return false;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&remote), &rl) != 0 || remote.sin_family != AF_INET)
        return false;
    *peer = Peer_st{ntohl(remote.sin_addr.s_addr), ntohs(remote.sin_port)};
    return true;
}

struct ServerSocket_st {
    int fd;
    Peer_st peer;
};

// CivetWeb tells a connection's hooks nothing of it before its head, and
// hands out no socket: the server's connections are found among the
// process's descriptors by both their ends.
std::vector<ServerSocket_st> ServerSockets()
{
    std::vector<ServerSocket_st> live;
    DIR *d = ::opendir("/proc/self/fd");
    if (d == nullptr) return live;
    while (const dirent *e = ::readdir(d)) {
        char *end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0' || fd == ::dirfd(d)) continue;
        Peer_st peer;
        if (ServerSocketPeer(static_cast<int>(fd), &peer)) live.push_back({static_cast<int>(fd), peer});
    }
    ::closedir(d);
    return live;
}

// Shuts the socket the fd held when it was seen: through a duplicate,
// checked again, so that an fd closed and reused meanwhile is never touched.
void ShutSocket(const ServerSocket_st &s, int how)
{
    const int dup = ::fcntl(s.fd, F_DUPFD_CLOEXEC, 0);
    if (dup < 0) return;
    Peer_st peer;
    if (ServerSocketPeer(dup, &peer) && peer == s.peer) ::shutdown(dup, how);
    ::close(dup);
}

// Each connection of the server, judged once when a worker first sees it:
// a client that is no trusted peer holds at most 8 places, all of them
// together never the 8 workers kept for trusted peers, and addresses without
// a live login at most 16, so that the 8 kept for addresses that logged in
// serve an operator beside any number of strangers. A place goes back when
// the server closes its connection.
struct Place_st {
    ServerSocket_st socket;
    bool held = false;      // counted in the shares (never for a trusted peer)
    bool stranger = false;  // taken without a live login of the address
    bool reading = true;    // head or body still coming: it may be made to give way
    std::chrono::steady_clock::time_point since{};
};

struct Shares_st {
    std::mutex lock;
    std::vector<Place_st> known;
    // Connections closed whose sockets may linger a moment: never judged again.
    std::vector<Peer_st> ended;
    std::chrono::steady_clock::time_point lastLog{};
    u32 refusedSinceLog = 0;
};

Shares_st &Shares()
{
    static Shares_st s;
    return s;
}

u32 PlacesOf(const Shares_st &s, u32 address)
{
    return static_cast<u32>(std::count_if(s.known.begin(), s.known.end(), [&](const Place_st &p) {
        return p.held && p.socket.peer.address == address;
    }));
}

// A stranger beyond the strangers' share takes the place of a stranger
// connection still being read, from the address that holds the most, when
// that address holds at least two more than the newcomer then would: a new
// client, an operator about to log in, gets a place beside strangers holding
// every other, and strangers cannot take each other's places in turn. An
// address that logged in takes one from any stranger.
Place_st *Yielding(Shares_st &s, u32 newcomer, bool stranger)
{
    const u32 own = PlacesOf(s, newcomer);
    Place_st *victim = nullptr;
    u32 most = 0;
    for (Place_st &p : s.known) {
        if (!p.held || !p.stranger || !p.reading || p.socket.peer.address == newcomer) continue;
        const u32 n = PlacesOf(s, p.socket.peer.address);
        if (n > most || (n == most && p.since < victim->since)) {
            most = n;
            victim = &p;
        }
    }
    if (victim == nullptr || (stranger && most < own + 2)) return nullptr;
    return victim;
}

void LogRefused(Shares_st &s, u32 address)
{
    ++s.refusedSinceLog;
    const auto now = std::chrono::steady_clock::now();
    if (now - s.lastLog < std::chrono::seconds(1)) return;
    s.lastLog = now;
    in_addr a{htonl(address)};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    LOG_AT("WARNING", "WEB", "too many connections: %u refused (last from %s)\n", s.refusedSinceLog, text);
    s.refusedSinceLog = 0;
}

// When a worker takes a connection, before a byte of its head is awaited:
// every connection not judged yet (this worker's and any another worker has
// not come to) gets its place, or is shut out at once.
void JudgeNewConnections()
{
    const auto listed = std::chrono::steady_clock::now();
    const std::vector<ServerSocket_st> live = ServerSockets();  // without the lock: it takes a while
    auto in = [](const auto &list, const Peer_st &peer, auto peerOf) {
        return std::any_of(list.begin(), list.end(), [&](const auto &x) { return peerOf(x) == peer; });
    };
    const auto livePeer = [](const ServerSocket_st &x) { return x.peer; };
    std::vector<ServerSocket_st> shut;
    Shares_st &s = Shares();
    std::lock_guard lk(s.lock);
    // What closed without its hook (a server stopped) is gone from the list.
    std::erase_if(s.known, [&](const Place_st &p) { return p.since < listed && !in(live, p.socket.peer, livePeer); });
    std::erase_if(s.ended, [&](const Peer_st &e) { return !in(live, e, livePeer); });
    for (const ServerSocket_st &c : live) {
        if (in(s.known, c.peer, [](const Place_st &p) { return p.socket.peer; }) ||
            in(s.ended, c.peer, [](const Peer_st &e) { return e; }))
            continue;
        Place_st place{c, false, false, true, std::chrono::steady_clock::now()};
        const u32 address = c.peer.address;
        if (!web_IsTrustedPeer(address)) {
            place.stranger = !web_AddressLoggedIn(address);
            const u32 held = static_cast<u32>(
                std::count_if(s.known.begin(), s.known.end(), [](const Place_st &p) { return p.held; }));
            const u32 strangers = static_cast<u32>(std::count_if(
                s.known.begin(), s.known.end(), [](const Place_st &p) { return p.held && p.stranger; }));
            bool room = PlacesOf(s, address) < WEB_PER_ADDRESS;
            if (room && (held >= WEB_WORKERS - WEB_KEPT_FOR_TRUSTED ||
                         (place.stranger && strangers >= WEB_FOR_STRANGERS))) {
                if (Place_st *y = Yielding(s, address, place.stranger); y != nullptr) {
                    y->held = false;
                    shut.push_back(y->socket);
                } else {
                    room = false;
                }
            }
            place.held = room;
            if (!room) {
                shut.push_back(c);
                LogRefused(s, address);
            }
        }
        s.known.push_back(place);
    }
    // Each worker reads the end at once.
    for (const ServerSocket_st &c : shut) ShutSocket(c, SHUT_RDWR);
}

void ConnectionEnded(const Peer_st &peer)
{
    Shares_st &s = Shares();
    std::lock_guard lk(s.lock);
    std::erase_if(s.known, [&](const Place_st &p) { return p.socket.peer == peer; });
    s.ended.push_back(peer);
}

// From here on the connection runs a command and gives way to no one.
void ConnectionServing(const Peer_st &peer)
{
    Shares_st &s = Shares();
    std::lock_guard lk(s.lock);
    for (Place_st &p : s.known)
        if (p.socket.peer == peer) p.reading = false;
}

void ShutConnection(const Peer_st &peer, int how)
{
    std::vector<ServerSocket_st> found;
    {
        Shares_st &s = Shares();
        std::lock_guard lk(s.lock);
        for (const Place_st &p : s.known)
            if (p.socket.peer == peer) found.push_back(p.socket);
    }
    for (const ServerSocket_st &c : found) ShutSocket(c, how);
}

// A body being read, watched by the web thread: one that falls behind the
// minimum rate has its socket's reading side shut, so that the worker's read
// ends at once and the refusal can still be sent.
class BodyClock;

struct Watches_st {
    std::mutex lock;
    std::vector<BodyClock *> list;
};

Watches_st &Watches()
{
    static Watches_st w;
    return w;
}

// A body must keep up a minimum rate once a grace of one head time-out has
// passed: a trickling client holds a worker for seconds, not for ever. The
// rate is judged over what has arrived: the bytes read and, while a read
// waits, the bytes that read asks for, which may have come already. Reads
// are sized to half a second of the rate seen so far, so that a slow body
// is read in small pieces and a fast one in large ones.
class BodyClock {
public:
    explicit BodyClock(const mg_request_info *ri)
        : start_(std::chrono::steady_clock::now()),
          rate_(State().config.bodyMinRate),
          graceMs_(State().config.headTimeoutMs),
          peer_(PeerOfRequest(ri))
    {
        std::lock_guard lk(Watches().lock);
        Watches().list.push_back(this);
    }
    ~BodyClock()
    {
        std::lock_guard lk(Watches().lock);
        std::erase(Watches().list, this);
    }
    BodyClock(const BodyClock &) = delete;
    BodyClock &operator=(const BodyClock &) = delete;
    // The size of the next read, at most `left`; the read is then in flight.
    size_t NextRead(size_t left)
    {
        const u64 ms = std::max<u64>(ElapsedMs(), 1);
        const u64 seen = got_.load() * 1000 / ms;
        const u64 smallest = std::clamp<u64>(rate_ / 2, 256, kLargestRead);
        const u64 size = std::min<u64>(std::clamp<u64>(seen / 2, smallest, kLargestRead), left);
        inFlight_.store(size);
        return static_cast<size_t>(size);
    }
    void Got(u64 got)
    {
        got_.store(got);
        inFlight_.store(0);
    }
    // Whether the web thread cut the read (a chunked body then only seems to end).
    bool Cut() const { return cut_.load(); }
    bool TooSlow() const
    {
        if (cut_.load()) return true;
        const u64 ms = ElapsedMs();
        if (ms <= graceMs_) return false;
        return got_.load() + inFlight_.load() < (ms - graceMs_) * rate_ / 1000;
    }
    // On the web thread: cut the read of a body behind its rate.
    void Reap()
    {
        if (cut_.load() || !TooSlow()) return;
        cut_.store(true);
        ShutConnection(peer_, SHUT_RD);
    }

private:
    static constexpr u64 kLargestRead = 64 * 1024;
    u64 ElapsedMs() const
    {
        return static_cast<u64>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count());
    }
    std::chrono::steady_clock::time_point start_;
    u64 rate_;
    u64 graceMs_;
    Peer_st peer_;
    std::atomic<u64> got_{0};
    std::atomic<u64> inFlight_{0};
    std::atomic<bool> cut_{false};
};

void ReapSlowBodies()
{
    std::lock_guard lk(Watches().lock);
    for (BodyClock *c : Watches().list) c->Reap();
}

constexpr int kSlowBody = 408;

void LogSlowBody(const mg_request_info *ri, u64 got)
{
    LOG_AT("WARNING", "WEB", "request body from %s too slow or cut short after %llu bytes: refused\n",
           ri->remote_addr, static_cast<unsigned long long>(got));
}

constexpr std::string_view kUploadPrefix = "lighttpd-upload-";

// What a crash left in the upload folder: the files of our own template
// (six letters or digits behind it), regular and ours, never anything else.
void RemoveUploadTemporaries(const std::string &uploadDir)
{
    const std::string folder = Path_Resolve(uploadDir);
    DIR *d = ::opendir(folder.c_str());
    if (d == nullptr) return;
    u32 removed = 0;
    while (const dirent *e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (!name.starts_with(kUploadPrefix) || name.size() != kUploadPrefix.size() + 6) continue;
        const std::string_view tail = name.substr(kUploadPrefix.size());
        if (!std::all_of(tail.begin(), tail.end(), [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)); }))
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        if (::unlinkat(::dirfd(d), e->d_name, 0) == 0) ++removed;
    }
    ::closedir(d);
    if (removed != 0) LOG_AT("INFO", "WEB", "%u upload files left by an earlier run removed\n", removed);
}

// Streams the body into one new file in the upload folder. 0, or the HTTP
// status of the refusal.
int ReadUpload(mg_connection *conn, std::string *path)
{
    const WebConfig_st &c = State().config;
    const mg_request_info *ri = mg_get_request_info(conn);
    const std::string folder = Path_Resolve(c.uploadDir);
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::string tmpl = folder + (folder.ends_with('/') ? "" : "/") + std::string(kUploadPrefix) + "XXXXXX";
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) {
        LOG_AT("ERROR", "WEB", "denying upload as opening to temp-file for upload failed: %s %s\n", tmpl.c_str(),
               std::strerror(errno));
        return 413;
    }
    *path = tmpl;
    std::vector<char> buf(64 * 1024);
    BodyClock clock(ri);
    u64 total = 0;
    int status = 0;
    const bool declared = ri->content_length >= 0;
    for (;;) {
        const u64 left = declared ? static_cast<u64>(ri->content_length) - total : buf.size();
        if (left == 0) break;
        const int n = mg_read(conn, buf.data(), clock.NextRead(std::min<u64>(left, buf.size())));
        clock.Got(total);
        // Nothing within the server's wait: the rate decides (a chunked body has ended).
        if (n == 0 && declared && !clock.TooSlow()) continue;
        if (n <= 0) break;
        total += static_cast<u64>(n);
        if (total > WEB_CONTENT_MAX) {  // a chunked body has no declared length
            status = 403;
            break;
        }
        size_t done = 0;
        while (done < static_cast<size_t>(n)) {
            const ssize_t w = ::write(fd, buf.data() + done, static_cast<size_t>(n) - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                LOG_AT("ERROR", "WEB", "denying upload as writing to file failed: %s %s\n", tmpl.c_str(),
                       std::strerror(errno));
                status = 413;
                break;
            }
            done += static_cast<size_t>(w);
        }
        if (status != 0) break;
        clock.Got(total);
        if (clock.TooSlow()) {
            status = kSlowBody;
            break;
        }
    }
    ::close(fd);
    if (status == 0 && ((ri->content_length >= 0 && total < static_cast<u64>(ri->content_length)) || clock.Cut()))
        status = kSlowBody;
    if (status == kSlowBody) LogSlowBody(ri, total);
    return status;
}

// Reads a command body whole, never above the body limit. 0, or the HTTP
// status of the refusal.
int ReadBody(mg_connection *conn, long long declared, std::string *body)
{
    const u64 cap = State().config.bodyMax;
    const mg_request_info *ri = mg_get_request_info(conn);
    BodyClock clock(ri);
    if (declared >= 0) {
        if (static_cast<u64>(declared) > cap) return 413;
        body->resize(static_cast<size_t>(declared));  // allocated once, from the declared length
        size_t got = 0;
        while (got < body->size()) {
            const int n = mg_read(conn, body->data() + got, clock.NextRead(body->size() - got));
            if (n > 0) got += static_cast<size_t>(n);
            clock.Got(got);
            // Nothing within the server's wait (0) is not the end: the rate decides.
            if (n < 0 || (got < body->size() && clock.TooSlow())) break;
        }
        if (got < body->size()) {
            // Silent past the time-out, closed early or trickling: never run on a part.
            LogSlowBody(ri, got);
            return kSlowBody;
        }
        return 0;
    }
    std::array<char, 8192> buf;
    for (;;) {
        const int n = mg_read(conn, buf.data(), clock.NextRead(buf.size()));
        clock.Got(body->size());
        if (n <= 0) break;
        if (body->size() + static_cast<size_t>(n) > cap) return 413;
        body->append(buf.data(), static_cast<size_t>(n));  // grows geometrically
        clock.Got(body->size());
        if (clock.TooSlow()) break;
    }
    if (clock.TooSlow()) {
        LogSlowBody(ri, body->size());
        return kSlowBody;
    }
    return 0;
}

bool AllowedMethod(std::string_view method)
{
    return method == "OPTIONS" || method == "GET" || method == "HEAD" || method == "POST";
}

void SendAllow(mg_connection *conn, int status, const char *text)
{
    mg_printf(conn, "HTTP/1.1 %d %s\r\nAllow: %s\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", status, text,
              WEB_ALLOWED_METHODS);
}

void SendJson(mg_connection *conn, const std::string &response)
{
    mg_printf(conn, "HTTP/1.1 200 OK\r\nContent-Length: %zu\r\nConnection: close\r\n\r\n", response.size());
    mg_write(conn, response.data(), response.size());
}

// GET and HEAD: the server's own, but downloads need what a command needs,
// and nothing leads out of the document root.
int BeginFileRequest(mg_connection *conn, const mg_request_info *ri)
{
    const char *path = ri->local_uri != nullptr ? ri->local_uri : "";
    bool authorized = false;
    if (web_IsProtectedFile(path)) {
        const std::string_view query = ri->query_string != nullptr ? ri->query_string : "";
        authorized =
            web_IsTrustedPeer(ParseAddress(ri->remote_addr)) || web_SessionCheck(web_QueryValue(query, "token"));
    }
    if (web_FileAllowed(path, authorized)) return 0;
    SendStatus(conn, 403, "Forbidden");
    return 403;
}

// The exchange of the connection a worker serves: the server calls us on
// that worker from the connection's start to its close.
struct Exchange_st {
    std::chrono::steady_clock::time_point start{};
    bool answered = false;
};

thread_local Exchange_st t_exchange;

// A target in absolute form ("http://host/...") names no file or command of
// ours; the asterisk form of OPTIONS is the server's.
bool AbsoluteForm(const char *target)
{
    return target != nullptr && target[0] != '/' && std::strcmp(target, "*") != 0;
}

// Content-Length given twice (or as a list) with different values: the
// framing is ambiguous, and a smuggled request relies on it.
bool ConflictingLengths(const mg_request_info *ri)
{
    std::string first;
    bool seen = false;
    for (int i = 0; i < ri->num_headers; ++i) {
        const char *name = ri->http_headers[i].name;
        if (name == nullptr || ::strcasecmp(name, "Content-Length") != 0) continue;
        std::string_view value = ri->http_headers[i].value != nullptr ? ri->http_headers[i].value : "";
        for (;;) {
            const size_t comma = value.find(',');
            std::string_view item = value.substr(0, comma);
            while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
            while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
            if (!seen) first = item;
            else if (item != first) return true;
            seen = true;
            if (comma == std::string_view::npos) break;
            value.remove_prefix(comma + 1);
        }
    }
    return false;
}

int BeginRequest(mg_connection *conn)
{
    t_exchange.answered = true;
    const mg_request_info *ri = mg_get_request_info(conn);
    if (ri == nullptr || AbsoluteForm(ri->request_uri) || ConflictingLengths(ri)) {
        SendStatus(conn, 400, "Bad Request");
        return 400;
    }
    const std::string_view method = ri->request_method != nullptr ? ri->request_method : "";
    if (method == "GET" || method == "HEAD") return BeginFileRequest(conn, ri);
    if (method == "OPTIONS") {
        SendAllow(conn, 200, "OK");
        return 200;
    }
    if (!AllowedMethod(method)) {
        // No WebDAV or any other method: nothing lists, writes or removes files.
        SendAllow(conn, 405, "Method Not Allowed");
        return 405;
    }
    if (ri->content_length > static_cast<long long>(WEB_CONTENT_MAX)) {
        LOG_AT("ERROR", "WEB", "oversized request content_length %llu -> sending Status 403\n",
               static_cast<unsigned long long>(ri->content_length));
        SendStatus(conn, 403, "Forbidden");
        return 403;
    }
    const std::string head = RawHead(ri);
    const std::string_view query = ri->query_string != nullptr ? ri->query_string : "";
    const u32 peer = ParseAddress(ri->remote_addr);
    const int index = web_FindCommand(head);
    std::string body;
    std::string upload;
    int refused;
    if (index >= 0 && arstWEBComm[index].bUpload) {
        // Judged from the head and the query before a byte of the body is kept.
        if (!web_RequestAllowed(index, peer, query, "")) {
            std::string response;
            web_processErr(&response, WEB_ERR_LOGIN, arstWEBComm[index].pcName);
            SendJson(conn, response);
            return 200;
        }
        refused = ReadUpload(conn, &upload);
    } else {
        refused = ReadBody(conn, ri->content_length, &body);
    }
    int status = refused;
    if (refused == 0) {
        ConnectionServing(PeerOfRequest(ri));
        WebRequest_st request{head, query, body, peer, upload};
        std::string response;
        const u32 rc = web_ProcessData(&response, &request);
        if (rc == WEB_ERR_NOT_FOUND) {
            mg_send_http_error(conn, 404, "%s", "Not Found");
            status = 404;
        } else {
            SendJson(conn, response);
            status = 200;
        }
    } else if (refused == 403) {
        SendStatus(conn, 403, "Forbidden");
    } else if (refused == kSlowBody) {
        SendStatus(conn, kSlowBody, "Request Timeout");
    } else {
        SendStatus(conn, 413, "Payload Too Large");
    }
    // Whatever the command did with it, the upload goes with its request.
    if (!upload.empty()) {
        std::error_code ec;
        fs::remove(upload, ec);
    }
    return status;
}

// Methods the server refuses before asking us (a body it does not expect,
// a header it wants) still answer 405.
int HttpError(mg_connection *conn, int status, const char *)
{
    t_exchange.answered = true;
    const mg_request_info *ri = mg_get_request_info(conn);
    if (status == 405 || (ri != nullptr && ri->request_method != nullptr && !AllowedMethod(ri->request_method))) {
        SendAllow(conn, 405, "Method Not Allowed");
        return 0;
    }
    // The server calls a head it gave up waiting for malformed; one that took
    // the whole time-out was cut, not malformed.
    const auto waited = std::chrono::steady_clock::now() - t_exchange.start;
    if (status == 400 && (ri == nullptr || ri->request_method == nullptr) &&
        waited >= std::chrono::milliseconds(State().config.headTimeoutMs)) {
        SendStatus(conn, kSlowBody, "Request Timeout");
        return 0;
    }
    return 1;
}

int InitConnection(const mg_connection *, void **data)
{
    *data = nullptr;
    t_exchange = Exchange_st{std::chrono::steady_clock::now(), false};
    JudgeNewConnections();
    return 0;
}

// The server drops an absolute-form target for another host without a word.
void CloseConnection(const mg_connection *conn)
{
    if (t_exchange.answered) return;
    t_exchange.answered = true;
    const mg_request_info *ri = mg_get_request_info(conn);
    if (ri != nullptr && ri->request_method != nullptr && AbsoluteForm(ri->request_uri))
        SendStatus(const_cast<mg_connection *>(conn), 400, "Bad Request");
}

// The place goes back once the socket is closed: until then the server may
// still be reading what a client sends after its reply, on a worker.
void ClosedConnection(const mg_connection *conn)
{
    const mg_request_info *ri = mg_get_request_info(conn);
    ConnectionEnded(PeerOfRequest(ri));
}

int LogMessage(const mg_connection *, const char *message)
{
    log_printf("ERROR", "WEB", "[%s:%d] %s\n", "lighttpd", __LINE__, message != nullptr ? message : "");
    return 1;
}

void *WebThread(void *)
{
    lighttpd_configuration();
    return nullptr;
}

void CreateSlotDirs()
{
    const std::string root = Path_Resolve(WEB_DOC_ROOT);
    for (u8 type = 0; type <= 1; ++type) {
        const u8 n = Web_GetWebSlot(type, static_cast<u8>(FPGA_GetSlotID()));
        const fs::path folder = fs::path(root) / std::to_string(n);
        std::error_code ec;
        if (fs::exists(folder, ec)) continue;
        fs::create_directories(folder, ec);
        // A relative link: /n/proxy/... reaches the root's pages and commands.
        fs::create_directory_symlink("..", folder / "proxy", ec);
    }
}

}  // namespace

bool web_ProcessIsLargeData(const std::string &head)
{
    const int index = web_FindCommand(head);
    return index >= 0 && arstWEBComm[index].bUpload;
}

namespace {

bool Under(const fs::path &base, const fs::path &p)
{
    const auto [a, b] = std::mismatch(base.begin(), base.end(), p.begin(), p.end());
    return a == base.end();
}

std::string Unescaped(std::string_view path)
{
    std::string decoded;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size() && std::isxdigit(static_cast<unsigned char>(path[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(path[i + 2]))) {
            decoded += static_cast<char>(std::stoi(std::string(path.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            decoded += path[i];
        }
    }
    return decoded;
}

struct FileJudgement_st {
    bool isProtected = true;
    bool targetInside = false;  // under the document root
    bool targetExported = false;  // in the export folder
};

// One spelling of a request path: where the client names it, and where it leads.
FileJudgement_st JudgeSpelling(const std::string &spelling)
{
    FileJudgement_st j;
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(Path_Resolve(WEB_DOC_ROOT), ec).lexically_normal();
    if (ec) return j;
    const fs::path download = root / "download";
    const fs::path named = (root / fs::path(spelling).relative_path()).lexically_normal();
    if (!Under(root, named)) return j;  // above the root: nothing of ours
    // The download entries are links into the export folder: the entry is
    // judged where it stands, with the folders' links (the slot folders'
    // "proxy") followed and its own not.
    const fs::path entry = fs::weakly_canonical(named.parent_path(), ec) / named.filename();
    if (ec) return j;
    j.isProtected = Under(download, named) || Under(download, entry);
    const fs::path target = fs::weakly_canonical(named, ec);
    if (ec) return j;
    j.targetInside = Under(root, target);
    const fs::path exported = fs::weakly_canonical(Path_Resolve(WEB_EXPORT_DIR), ec).lexically_normal();
    j.targetExported = !ec && Under(exported, target) && target != exported;
    return j;
}

// Both spellings: the server may take the path as it came or decoded.
template <typename F>
bool EverySpelling(std::string_view path, F &&ok)
{
    return ok(JudgeSpelling(std::string(path))) && ok(JudgeSpelling(Unescaped(path)));
}

}  // namespace

bool web_IsProtectedFile(std::string_view path)
{
    return !EverySpelling(path, [](const FileJudgement_st &j) { return !j.isProtected; });
}

bool web_FileAllowed(std::string_view path, bool authorized)
{
    return EverySpelling(path, [&](const FileJudgement_st &j) {
        if (!j.isProtected) return j.targetInside;
        return authorized && (j.targetInside || j.targetExported);
    });
}

void web_InstallSignalHandlers()
{
    MakeWakePipe();
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGPIPE, &ign, nullptr);
    sigaction(SIGUSR1, &ign, nullptr);
    struct sigaction act {};
    act.sa_handler = OnSignal;
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGALRM, SIGCHLD}) sigaction(sig, &act, nullptr);
}

bool web_TakeReconfigureRequest() { return State().reconfigure.exchange(false); }

int lighttpd_configuration()
{
    ServerState_st &st = State();
    g_ServerFinished.store(0);
    g_ServerWorking.store(0);
    MakeWakePipe();
    if (!ReadConfig(&st.config)) return -1;
    const WebConfig_st &c = st.config;
    web_AccessConfigure(c.trusted.data(), static_cast<u32>(c.trusted.size()), c.loginIdleS);

    const std::string docRoot = Path_Resolve(WEB_DOC_ROOT);
    std::error_code ec;
    if (!fs::is_directory(docRoot, ec)) {
        LOG_AT("ERROR", "WEB", "document root %s missing\n", WEB_DOC_ROOT);
        return -1;
    }
    const std::string ports = (c.address.empty() ? std::string() : c.address + ":") + std::to_string(c.port);
    // CivetWeb's request time-out bounds the whole head (and each wait for body bytes).
    const std::string timeout = std::to_string(c.headTimeoutMs);
    const std::string workers = std::to_string(WEB_WORKERS);
    RemoveUploadTemporaries(c.uploadDir);
    {
        // Places of a server run that ended are gone with its workers.
        std::lock_guard lk(Shares().lock);
        Shares().known.clear();
        Shares().ended.clear();
    }
    const char *options[] = {"document_root", docRoot.c_str(),
                             "listening_ports", ports.c_str(),
                             "num_threads", workers.c_str(),
                             "enable_directory_listing", "no",
                             "cgi_pattern", "",
                             "ssi_pattern", "",
                             "enable_keep_alive", "no",
                             "request_timeout_ms", timeout.c_str(),
                             "decode_url", "no",
                             nullptr};
    mg_callbacks callbacks{};
    callbacks.begin_request = BeginRequest;
    callbacks.log_message = LogMessage;
    callbacks.init_connection = InitConnection;
    callbacks.http_error = HttpError;
    callbacks.connection_close = CloseConnection;
    callbacks.connection_closed = ClosedConnection;
    mg_context *ctx = mg_start(&callbacks, nullptr, options);
    if (ctx == nullptr) {
        LOG_AT("ERROR", "WEB", "web server not started on %s\n", ports.c_str());
        return -1;
    }
    g_ServerWorking.store(1);
    LOG_AT("INFO", "WEB", "web server serving on %s\n", ports.c_str());
    for (;;) {
        if (st.stop.load() || st.graceful.load()) break;
        if (st.reopenLogs.exchange(false)) LOG_AT("INFO", "WEB", "web logs reopened\n");
        pollfd p{st.wakeRead, POLLIN, 0};
        // Woken by a stop request, else every tenth of a second for the bodies.
        ReapSlowBodies();
        if (::poll(&p, 1, 100) > 0) {
            char drain[64];
            while (::read(st.wakeRead, drain, sizeof drain) > 0) {
            }
        }
    }
    // The workers end the requests they are serving before the server stops.
    mg_stop(ctx);
    st.stop.store(true);
    g_ServerFinished.store(1);
    g_ServerWorking.store(0);
    LOG_AT("INFO", "WEB", "web server stopped\n");
    return 0;
}

u32 lighttpd_shutdown(u8 flag)
{
    ServerState_st &st = State();
    st.stop.store(flag != 0);
    st.graceful.store(flag != 0);
    if (flag == 0) st.interrupts.store(0);
    MakeWakePipe();
    Wake();
    return 0;
}

bool lighttpd_isServerWorking()
{
    return g_ServerWorking.load() == 1 && !State().stop.load() && !State().graceful.load() &&
           g_ServerFinished.load() == 0;
}

bool lighttpd_isServerClose() { return g_ServerFinished.load() == 1; }

u32 web_Start()
{
    CreateSlotDirs();
    _web_realTimeLogHook();
    web_InstallSignalHandlers();
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        LOG_AT("ERROR", "WEB", "Thread attribute creation failed\n");
        return 1;
    }
    if (pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) != 0) {
        LOG_AT("ERROR", "WEB", "Thread attribute setting failed\n");
        pthread_attr_destroy(&attr);
        return 1;
    }
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, WebThread, nullptr);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        LOG_AT("ERROR", "WEB", "Web thread create failed!\n");
        return 1;
    }
    LOG_AT("INFO", "WEB", "Web thread create successfully!\n");
    return 0;
}

u32 Web_WaitServerWorking(u32 count)
{
    bool working = lighttpd_isServerWorking();
    for (u32 i = 0; !working && i < count; ++i) {
        LOG_AT("DEBUG", "WEB", "Web Server is not working!\n");
        Timer_sleep(1);
        working = lighttpd_isServerWorking();
    }
    return working ? 1 : 0;
}

u32 web_GetHttpRequestCount()
{
    // /proc/net/tcp: "sl local rem st tx_queue:rx_queue ..."; state 0A is a listener.
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);
    const u16 port = State().config.port;
    u32 count = 0;
    while (std::getline(in, line)) {
        unsigned sl = 0, localAddr = 0, localPort = 0, remAddr = 0, remPort = 0, state = 0, tx = 0, rx = 0;
        if (std::sscanf(line.c_str(), " %u: %x:%x %x:%x %x %x:%x", &sl, &localAddr, &localPort, &remAddr, &remPort,
                        &state, &tx, &rx) != 8)
            continue;
        if (state == 0x0A && localPort == port) count = rx;
    }
    return count;
}

u32 web_MonitorServer()
{
    if (web_GetHttpRequestCount() == 0) return 0;
    Timer_sleep(2);
    if (web_GetHttpRequestCount() == 0) return 0;
    LOG_AT("ERROR", "WEB", "Restart web server!\n");
    lighttpd_shutdown(1);
    for (int i = 0; i < 6; ++i) {
        Timer_sleep(3);
        if (lighttpd_isServerClose()) {
            LOG_AT("INFO", "WEB", "Close server successfully!\n");
            lighttpd_shutdown(0);
            web_Start();
            return 3;
        }
    }
    LOG_AT("ERROR", "WEB", "Close server Timeout!\n");
    return 4;
}
