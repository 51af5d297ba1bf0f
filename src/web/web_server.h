#pragma once
// The embedded HTTP server on the web thread: GET and HEAD serve the
// document root, every POST goes to the command dispatcher. Its settings
// come from the fixed configuration file, a JSON object of ours:
//   "port"               listening port (80 on the card)
//   "address"            listening address; absent or "": every address
//   "request_timeout_ms" an idle connection holds the one worker this long at most
//   "upload_dir"         folder (fixed path) of upload files, default "/var/tmp"
//   "body_max"           largest command body that is not an upload, bytes
//   "trusted_peers"      addresses that need no login; "backboard" is the
//                        back board's learnt address
//   "login_idle_s"       a login token expires after this idle time
// A missing or unreadable file fails the start.
#include "core/types.h"

#include <atomic>
#include <string>

constexpr const char *WEB_CONFIG_FILE = "/ombrix_app/tools/lighttpd/config/lighttpd.conf";
constexpr const char *WEB_DOC_ROOT = "/ombrix_app/web/";
constexpr u64 WEB_CONTENT_MAX = 67108864;           // 64 MiB: above it 403, unread
constexpr u64 WEB_BODY_MAX_DEFAULT = 4u * 1024 * 1024;  // non-upload bodies; above it 413
constexpr u32 WEB_REQUEST_TIMEOUT_DEFAULT_MS = 10000;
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
// True when the raw request head names one of the two upload commands.
bool web_ProcessIsLargeData(const std::string &head);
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
