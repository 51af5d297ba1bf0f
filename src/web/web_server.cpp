// The embedded HTTP server (CivetWeb, one worker) and its POST rules.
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
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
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
    u32 requestTimeoutMs = WEB_REQUEST_TIMEOUT_DEFAULT_MS;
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
    number("request_timeout_ms", 100, 600000, &c.requestTimeoutMs);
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
    head += ri->request_uri != nullptr ? ri->request_uri : "";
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

// Streams the body into one new file in the upload folder; its path goes to
// g_arcUpgradeFiledir. 0, or the HTTP status of the refusal.
int ReadUpload(mg_connection *conn, std::string *path)
{
    const WebConfig_st &c = State().config;
    const std::string folder = Path_Resolve(c.uploadDir);
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::string tmpl = folder + (folder.ends_with('/') ? "" : "/") + "lighttpd-upload-XXXXXX";
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) {
        LOG_AT("ERROR", "WEB", "denying upload as opening to temp-file for upload failed: %s %s\n", tmpl.c_str(),
               std::strerror(errno));
        return 413;
    }
    *path = tmpl;
    std::snprintf(g_arcUpgradeFiledir, sizeof g_arcUpgradeFiledir, "%s", tmpl.c_str());
    std::vector<char> buf(64 * 1024);
    u64 total = 0;
    int status = 0;
    for (;;) {
        const int n = mg_read(conn, buf.data(), buf.size());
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
    }
    ::close(fd);
    return status;
}

// Reads a command body whole, never above the body limit. 0, or the HTTP
// status of the refusal.
int ReadBody(mg_connection *conn, long long declared, std::string *body)
{
    const u64 cap = State().config.bodyMax;
    if (declared >= 0) {
        if (static_cast<u64>(declared) > cap) return 413;
        body->resize(static_cast<size_t>(declared));  // allocated once, from the declared length
        size_t got = 0;
        while (got < body->size()) {
            const int n = mg_read(conn, body->data() + got, body->size() - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        body->resize(got);
        return 0;
    }
    std::array<char, 8192> buf;
    for (;;) {
        const int n = mg_read(conn, buf.data(), buf.size());
        if (n <= 0) break;
        if (body->size() + static_cast<size_t>(n) > cap) return 413;
        body->append(buf.data(), static_cast<size_t>(n));  // grows geometrically
    }
    return 0;
}

int BeginRequest(mg_connection *conn)
{
    const mg_request_info *ri = mg_get_request_info(conn);
    if (ri == nullptr || ri->request_method == nullptr || std::strcmp(ri->request_method, "POST") != 0) {
        return 0;  // GET, HEAD and OPTIONS are the server's own
    }
    if (ri->content_length > static_cast<long long>(WEB_CONTENT_MAX)) {
        LOG_AT("ERROR", "WEB", "oversized request content_length %llu -> sending Status 403\n",
               static_cast<unsigned long long>(ri->content_length));
        SendStatus(conn, 403, "Forbidden");
        return 403;
    }
    const std::string head = RawHead(ri);
    std::string body;
    std::string upload;
    int refused;
    if (web_ProcessIsLargeData(head)) {
        refused = ReadUpload(conn, &upload);
    } else {
        refused = ReadBody(conn, ri->content_length, &body);
    }
    int status = refused;
    if (refused == 0) {
        WebRequest_st request{head, ri->query_string != nullptr ? ri->query_string : "", body,
                              ParseAddress(ri->remote_addr)};
        std::string response;
        const u32 rc = web_ProcessData(&response, &request);
        if (rc == WEB_ERR_NOT_FOUND) {
            mg_send_http_error(conn, 404, "%s", "Not Found");
            status = 404;
        } else {
            mg_printf(conn, "HTTP/1.1 200 OK\r\nContent-Length: %zu\r\nConnection: close\r\n\r\n", response.size());
            mg_write(conn, response.data(), response.size());
            status = 200;
        }
    } else if (refused == 403) {
        SendStatus(conn, 403, "Forbidden");
    } else {
        SendStatus(conn, 413, "Payload Too Large");
    }
    // Whatever the command did with it, the upload goes with its request.
    if (!upload.empty()) {
        std::error_code ec;
        fs::remove(upload, ec);
        g_arcUpgradeFiledir[0] = '\0';
    }
    return status;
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
    return head.find("ImportSiTable.w") != std::string::npos || head.find("Upgrade.w") != std::string::npos;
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
    const std::string timeout = std::to_string(c.requestTimeoutMs);
    const char *options[] = {"document_root", docRoot.c_str(),
                             "listening_ports", ports.c_str(),
                             "num_threads", "1",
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
        if (::poll(&p, 1, -1) > 0) {
            char drain[64];
            while (::read(st.wakeRead, drain, sizeof drain) > 0) {
            }
        }
    }
    // The one worker ends the request it is serving before the server stops.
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
