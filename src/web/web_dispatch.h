#pragma once
// The web command table and its dispatch: the first row whose name occurs in
// the raw request head runs, after the access check, and a failing handler
// gets the JSON error reply.
#include "core/types.h"

#include <string>
#include <string_view>

struct cJSON;

constexpr u32 WEB_ERR_NOT_FOUND = 770;     // no command ran: HTTP 404
constexpr u32 WEB_ERR_PARAM = 774;         // "Web sent wrong parameters!"
constexpr u32 WEB_ERR_SERVER_PARAM = 775;  // handler without a response buffer
constexpr u32 WEB_ERR_LOGIN = 1027;        // "Please Login"
constexpr u32 WEB_ERR_LOGIN_FAILED = 1031;  // "Password error": a wrong name or password
constexpr u32 WEB_REV_DATA_STEP = 2048;

using WebHandler_fn = u32 (*)(std::string *response);

enum WebAccess_en : u8 {
    WEB_ACCESS_SESSION = 0,  // a trusted peer, or a live login token
    WEB_ACCESS_OPEN = 1,     // anybody
};

struct WebField_st;

struct WEBComm_st {
    const char *pcName;
    WebHandler_fn pfnHandler;  // absent: the command is not available yet
    u8 u8Access;
    bool bUpload;  // token in the query: the body is a file
    // The fields the command reads (the query's for an upload), judged whole
    // before the handler runs; absent: only that its texts are UTF-8.
    const WebField_st *pstFields = nullptr;
    u32 u32Refusal = 0;  // the code a refused request answers; 0: 774
};

// The rows in match order, closed by a row whose name is absent.
extern const WEBComm_st arstWEBComm[];
u32 web_CommandCount();
// The command is the request path, matched exactly: "/<name>", also behind
// slot folders ("/3/proxy/<name>"); "GetModules" answers "GetModules.w" too.
// Nothing else of the head chooses what runs. Index of the row, -1 for none.
int web_FindCommandByPath(std::string_view path);
// The path of the request line of a raw head, without its query.
std::string_view web_RequestPath(std::string_view head);
// web_FindCommandByPath of the head's request line.
int web_FindCommand(std::string_view head);

// Bodies nested deeper than this are refused (774) before anything parses
// them: the parser and the tree's deletion recurse per level, on a worker
// stack of about 100 KiB.
constexpr u32 WEB_NESTING_MAX = 64;
// The deepest nesting of brackets in the body's first JSON value (strings
// skipped), counted up to one past the limit.
u32 web_BodyNestingDepth(std::string_view body, u32 limit);

// Whether a request may run the row: open rows, trusted peers, or a live
// token (the query's "token" for an upload, the body's for the rest).
bool web_RequestAllowed(int index, u32 peerAddress, std::string_view query, std::string_view body);
// 0 when the request meets the row's fields, else the row's refusal code.
u32 web_CheckRequest(const WEBComm_st &row, std::string_view query, std::string_view body);
// The value of key in a query text ("a=1&token=x"); empty when absent.
std::string_view web_QueryValue(std::string_view query, std::string_view key);

// Commands run one at a time: web_ProcessData holds the dispatch turn while
// it runs. A handler that waits long (a package install, a password hash)
// gives the turn up around that wait with this; it must not touch the body
// buffer or the upload path afterwards. Outside a dispatch it just runs fn.
void web_OutsideTurn(void (*fn)(void *), void *arg);
template <typename F>
void web_OutsideTurn(F &&f)
{
    web_OutsideTurn([](void *p) { (*static_cast<F *>(p))(); }, &f);
}
// Gives the turn up for the rest of the running command: what is left of it
// (building and printing a reply from copies it took) runs beside the next
// commands. It must not touch the body buffer afterwards, which is released
// here. Nothing happens outside a dispatch or while an upload file is named.
void web_LeaveTurn();
// The sender of the command being run; 0 outside a dispatch.
u32 web_CurrentPeer();

// One POST as the server hands it over.
struct WebRequest_st {
    std::string_view head;   // request line and header lines as received
    std::string_view query;  // after "?", may be empty
    std::string_view body;   // empty for an upload: its bytes are in the file
    u32 peerAddress;         // IPv4, first dotted part most significant; 0 unknown
    std::string_view upload{};  // the upload's file, given to the command as g_arcUpgradeFiledir
};

// 0 when a reply was written (also an error reply), 770 when no command ran.
u32 web_ProcessData(std::string *response, const WebRequest_st *request);
u32 web_processErr(std::string *response, u32 code, const char *name);
u32 web_processSuccess(std::string *response);
// Prints the object into the buffer (replacing it) and frees the object.
void web_WriteJsonResponse(cJSON *root, std::string *response);
u32 _web_checkToken(const cJSON *root);
const char *web_GetErrCodeString(u32 code);
void web_TSPMutexLock();
void web_TSPMutexUnlock();
void web_TSPAutoScanMutexLock();
void web_TSPAutoScanMutexUnlock();
void _web_freeRevData();

// The request body of the running command, NUL-terminated; null between requests.
extern char *g_ps8RevData;
// Capacity of the body buffer for a body of length bytes: the smallest
// multiple of 2048 above it.
size_t web_RevDataCapacity(size_t length);

// Handler steps 1 to 3: the buffer, the body parsed (text after the first
// value ignored) and, with checkToken, the token check. 0 and *root to free.
u32 web_ParseRequest(std::string *response, cJSON **root, bool checkToken);
// A number key as its integer part; false when missing, not a number, not
// finite or beyond a 64-bit integer. Key names ignore case; the first counts.
bool web_GetInteger(const cJSON *root, const char *key, s64 *value);
