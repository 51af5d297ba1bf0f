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
constexpr u32 WEB_ERR_LOGIN_FAILED = 1031;
constexpr u32 WEB_REV_DATA_STEP = 2048;

using WebHandler_fn = u32 (*)(std::string *response);

enum WebAccess_en : u8 {
    WEB_ACCESS_SESSION = 0,  // a trusted peer, or a live login token
    WEB_ACCESS_OPEN = 1,     // anybody
};

struct WEBComm_st {
    const char *pcName;
    WebHandler_fn pfnHandler;  // absent: the command is not available yet
    u8 u8Access;
    bool bUpload;  // token in the query: the body is a file
};

// The rows in match order, closed by a row whose name is absent.
extern const WEBComm_st arstWEBComm[];
u32 web_CommandCount();
// Index of the row the head selects, -1 for none.
int web_FindCommand(std::string_view head);

// One POST as the server hands it over.
struct WebRequest_st {
    std::string_view head;   // request line and header lines as received
    std::string_view query;  // after "?", may be empty
    std::string_view body;   // empty for an upload: its bytes are in the file
    u32 peerAddress;         // IPv4, first dotted part most significant; 0 unknown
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
