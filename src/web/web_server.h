#pragma once
// The embedded HTTP server on the web thread: GET and HEAD serve the
// document root, every POST goes to the command dispatcher. Its settings
// come from the fixed configuration file, a JSON object of ours:
//   "port"               listening port (80 on the card)
//   "address"            listening address; absent or "": every address
//   "head_timeout_ms"    a request's whole head must come within this time
//   "body_min_rate"      bytes per second a body must keep up, after a
//                        grace of one head time-out
//   "upload_dir"         folder (fixed path) of upload files, default "/var/tmp"
//   "body_max"           largest command body that is not an upload, bytes
//   "trusted_peers"      addresses that need no login; "backboard" is the
//                        back board's learnt address
//   "login_idle_s"       a login token expires after this idle time
// A missing or unreadable file fails the start.
#include "core/types.h"

#include <atomic>
#include <string>
#include <string_view>

constexpr const char *WEB_CONFIG_FILE = "/ombrix_app/tools/lighttpd/config/lighttpd.conf";
constexpr const char *WEB_DOC_ROOT = "/ombrix_app/web/";
constexpr u64 WEB_CONTENT_MAX = 67108864;           // 64 MiB: above it 403, unread
constexpr u64 WEB_BODY_MAX_DEFAULT = 4u * 1024 * 1024;  // non-upload bodies; above it 413
constexpr u32 WEB_HEAD_TIMEOUT_DEFAULT_MS = 2000;
constexpr u32 WEB_BODY_MIN_RATE_DEFAULT = 1024;
// Workers read requests side by side (commands still run one at a time);
// a client address that is no trusted peer holds at most a few connections,
// and all such clients together never hold the workers kept for trusted
// peers. Addresses without a live login hold no more than their share
// either: a few workers are kept for addresses that logged in, so that an
// operator is served beside any number of strangers.
// A browser opens up to 6 connections to one host.
constexpr u32 WEB_WORKERS = 32;
constexpr u32 WEB_PER_ADDRESS = 8;
constexpr u32 WEB_KEPT_FOR_TRUSTED = 8;
constexpr u32 WEB_KEPT_FOR_LOGGED_IN = WEB_PER_ADDRESS;
constexpr u32 WEB_FOR_STRANGERS = WEB_WORKERS - WEB_KEPT_FOR_TRUSTED - WEB_KEPT_FOR_LOGGED_IN;
// The only methods served; every other one answers 405.
constexpr const char *WEB_ALLOWED_METHODS = "OPTIONS, GET, HEAD, POST";
constexpr u32 WEB_UPGRADE_PATH_LEN = 512;

extern std::atomic<int> g_ServerWorking;
extern std::atomic<int> g_ServerFinished;
// Path of the upload file of the running request; "" between requests.
extern char g_arcUpgradeFiledir[WEB_UPGRADE_PATH_LEN];

u32 web_Start();
// Polls once a second, at most count times; the last answer (1 serving).
u32 Web_WaitServerWorking(u32 count);
// Entry of the web thread: 0 after a normal end, -1 when the server could not start.
int lighttpd_configuration();
u32 lighttpd_shutdown(u8 flag);
bool lighttpd_isServerWorking();
bool lighttpd_isServerClose();
// True when the request path of the raw head is one of the two upload commands.
bool web_ProcessIsLargeData(const std::string &head);
// Where the export commands put the files their "download/" links lead to.
constexpr const char *WEB_EXPORT_DIR = "/tmp/";
// Whether a GET or HEAD of the path (as received, without its query) asks
// for a file that needs a login: anything under "download/", judged on the
// path as the client names it (dot segments and escapes resolved, the
// folders' links followed, the entry's own link not).
bool web_IsProtectedFile(std::string_view path);
// Whether a GET or HEAD of the path may be served, to a client that has what
// a download needs (authorized) or not: a protected file needs it, and the
// file a path leads to lies under the document root; a download entry's may
// also lie in the export folder.
bool web_FileAllowed(std::string_view path, bool authorized);
// 0 nothing done, 3 restarted, 4 the stop timed out.
u32 web_MonitorServer();
// Receive-queue length of the web listener (from /proc/net/tcp); 0 when unknown.
u32 web_GetHttpRequestCount();

// Process-wide signal dispositions: SIGPIPE and SIGUSR1 ignored; SIGTERM
// stops the web server; the first SIGINT stops it gracefully, a second at
// once; SIGHUP reopens the web's logs (and asks the SNMP agent to re-read its
// configuration); SIGALRM and SIGCHLD do nothing, so children stay for the
// command runner to reap. The handlers only set flags.
void web_InstallSignalHandlers();
// The SIGHUP flag, taken (cleared) by whoever acts on it.
bool web_TakeReconfigureRequest();
