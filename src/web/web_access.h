#pragma once
// Who may send web commands: trusted peers (the back board, which proxies
// its own users, and the card itself) pass; any other client logs in with
// "Login.w" and sends the token it got with every command. Tokens are 128
// random bits, kept only in memory, ended by "Logout.w" or idle time.
#include "core/types.h"

#include <string_view>

constexpr u32 WEB_TRUSTED_MAX = 8;
constexpr u32 WEB_SESSION_MAX = 16;
constexpr u32 WEB_TOKEN_HEX_LEN = 32;
constexpr u32 WEB_LOGIN_IDLE_DEFAULT_S = 900;
// The entry of the trusted list that stands for the back board's learnt address.
constexpr u32 WEB_TRUSTED_BACKBOARD = 0xFFFFFFFF;

// Replaces the trusted peers (IPv4, first dotted part most significant) and
// the idle time; ends every session.
void web_AccessConfigure(const u32 *trusted, u32 count, u32 idleSeconds);
bool web_IsTrustedPeer(u32 address);
// 0 and a token of 32 hex digits and a NUL in out; 1 when no random bits.
// The address is the client that logged in (0: none), the name its account
// (nullptr: the account this thread last checked with user_CheckUser). A
// session of the same account from the same address gives its place up to
// the new one, so that a client logging in again holds one place only.
u32 web_SessionOpen(char *out, u32 address = 0, const char *name = nullptr);
// Whether the token names a live session; a live one is renewed.
bool web_SessionCheck(std::string_view token);
// Ends the session; false when there was none.
bool web_SessionClose(std::string_view token);
// Whether a live session was opened from the address; none is renewed.
bool web_AddressLoggedIn(u32 address);

// Login flood: after this many failed logins from one address within the
// window, that address is refused at once (no hash) for the window.
constexpr u32 WEB_LOGIN_FAILURES_MAX = 5;
constexpr u32 WEB_LOGIN_WINDOW_S = 60;
// Whether logins from the address are refused now; trusted peers never are.
bool web_LoginBlocked(u32 address);
// Counts a failed login of the address; a success forgets its failures. An
// address locked out stays so for its window whatever other addresses do.
void web_LoginResult(u32 address, bool success);
