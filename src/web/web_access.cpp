// Trusted peers and login sessions of the web.
#include "web/web_access.h"
#include "web/user.h"

#include "board/resource.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

struct Session_st {
    bool used = false;
    char token[WEB_TOKEN_HEX_LEN + 1] = {};
    u32 address = 0;  // of the login
    char name[USER_NAME_MAX + 1] = {};  // the account that logged in; empty when not known
    Clock::time_point lastUse{};
};

struct LoginFailures_st {
    u32 address = 0;
    u32 count = 0;
    Clock::time_point first{};         // of the failures counted
    Clock::time_point blockedUntil{};  // set by the failure that reached the limit
};

constexpr u32 kLoginAddresses = 32;

struct AccessState_st {
    std::mutex lock;
    std::array<LoginFailures_st, kLoginAddresses> failures{};
    std::array<u32, WEB_TRUSTED_MAX> trusted{WEB_TRUSTED_BACKBOARD, 0x7F000001};
    u32 trustedCount = 2;
    u32 idleSeconds = WEB_LOGIN_IDLE_DEFAULT_S;
    std::array<Session_st, WEB_SESSION_MAX> sessions{};
};

AccessState_st &State()
{
    static AccessState_st s;
    return s;
}

bool Expired(const AccessState_st &st, const Session_st &s, Clock::time_point now)
{
    return now - s.lastUse >= std::chrono::seconds(st.idleSeconds);
}

Session_st *Find(AccessState_st &st, std::string_view token, Clock::time_point now)
{
    if (token.size() != WEB_TOKEN_HEX_LEN) return nullptr;
    for (Session_st &s : st.sessions) {
        if (!s.used) continue;
        if (Expired(st, s, now)) {
            s = Session_st{};
            continue;
        }
        if (CRYPTO_memcmp(s.token, token.data(), WEB_TOKEN_HEX_LEN) == 0) return &s;
    }
    return nullptr;
}

}  // namespace

void web_AccessConfigure(const u32 *trusted, u32 count, u32 idleSeconds)
{
    AccessState_st &st = State();
    std::lock_guard lk(st.lock);
    st.trustedCount = 0;
    for (u32 i = 0; trusted != nullptr && i < count && i < WEB_TRUSTED_MAX; ++i) st.trusted[st.trustedCount++] = trusted[i];
    st.idleSeconds = idleSeconds != 0 ? idleSeconds : WEB_LOGIN_IDLE_DEFAULT_S;
    st.sessions.fill(Session_st{});
    st.failures.fill(LoginFailures_st{});
}

bool web_IsTrustedPeer(u32 address)
{
    if (address == 0) return false;
    AccessState_st &st = State();
    std::lock_guard lk(st.lock);
    for (u32 i = 0; i < st.trustedCount; ++i) {
        const u32 t = st.trusted[i] == WEB_TRUSTED_BACKBOARD ? Resource_getBoardIPAddress(RESOURCE_BACKBOARD_SLOT)
                                                             : st.trusted[i];
        if (t != 0 && t == address) return true;
    }
    return false;
}

u32 web_SessionOpen(char *out, u32 address, const char *name)
{
    const std::string checked = name != nullptr ? std::string(name) : std::string();
    if (out == nullptr) return 1;
    std::array<u8, WEB_TOKEN_HEX_LEN / 2> bits{};
    if (RAND_bytes(bits.data(), static_cast<int>(bits.size())) != 1) return 1;
    static constexpr char kDigits[] = "0123456789abcdef";
    char token[WEB_TOKEN_HEX_LEN + 1];
    for (size_t i = 0; i < bits.size(); ++i) {
        token[2 * i] = kDigits[bits[i] >> 4];
        token[2 * i + 1] = kDigits[bits[i] & 0xF];
    }
    token[WEB_TOKEN_HEX_LEN] = '\0';

    AccessState_st &st = State();
    std::lock_guard lk(st.lock);
    const Clock::time_point now = Clock::now();
    // The same account logging in again from the same address takes its own
    // earlier place; else a free or expired place, else the one idle longest
    // gives way.
    Session_st *place = nullptr;
    if (!checked.empty() && address != 0)
        for (Session_st &s : st.sessions)
            if (s.used && !Expired(st, s, now) && s.address == address && checked == s.name) place = &s;
    if (place == nullptr) {
        place = &st.sessions[0];
        for (Session_st &s : st.sessions) {
            if (!s.used || Expired(st, s, now)) {
                place = &s;
                break;
            }
            if (s.lastUse < place->lastUse) place = &s;
        }
    }
    *place = Session_st{};
    place->used = true;
    place->address = address;
    std::snprintf(place->name, sizeof place->name, "%s", checked.c_str());
    std::memcpy(place->token, token, sizeof token);
    place->lastUse = now;
    std::memcpy(out, token, sizeof token);
    return 0;
}

bool web_SessionCheck(std::string_view token)
{
    AccessState_st &st = State();
    std::lock_guard lk(st.lock);
    const Clock::time_point now = Clock::now();
    Session_st *s = Find(st, token, now);
    if (s == nullptr) return false;
    s->lastUse = now;
    return true;
}

bool web_SessionClose(std::string_view token)
{
    AccessState_st &st = State();
    std::lock_guard lk(st.lock);
    Session_st *s = Find(st, token, Clock::now());
    if (s == nullptr) return false;
    *s = Session_st{};
    return true;
}

bool web_AddressLoggedIn(u32 address)
{
    if (address == 0) return false;
    AccessState_st &st = State();
    std::lock_guard lk(st.lock);
    const Clock::time_point now = Clock::now();
    for (const Session_st &s : st.sessions)
        if (s.used && s.address == address && !Expired(st, s, now)) return true;
    return false;
}

bool web_LoginBlocked(u32 address)
{
    if (web_IsTrustedPeer(address)) return false;
    AccessState_st &st = State();
    std::lock_guard lk(st.lock);
    const Clock::time_point now = Clock::now();
    for (const LoginFailures_st &f : st.failures)
        if (f.count != 0 && f.address == address) return now < f.blockedUntil;
    return false;
}

void web_LoginResult(u32 address, bool success)
{
    if (web_IsTrustedPeer(address)) return;
    AccessState_st &st = State();
    std::lock_guard lk(st.lock);
    const Clock::time_point now = Clock::now();
    const auto window = std::chrono::seconds(WEB_LOGIN_WINDOW_S);
    LoginFailures_st *entry = nullptr;
    for (LoginFailures_st &f : st.failures)
        if (f.count != 0 && f.address == address) entry = &f;
    if (success) {
        if (entry != nullptr) *entry = LoginFailures_st{};
        return;
    }
    if (entry == nullptr) {
        // A free place, else the unlocked one whose failures are oldest gives
        // way: an address locked out stays so for its minute, whatever other
        // addresses do. With every place locked the failure goes uncounted.
        for (LoginFailures_st &f : st.failures) {
            const bool locked = f.count != 0 && now < f.blockedUntil;
            if (locked) continue;
            if (f.count == 0 || now - f.first >= window) {
                entry = &f;
                break;
            }
            if (entry == nullptr || f.first < entry->first) entry = &f;
        }
        if (entry == nullptr) return;
        *entry = LoginFailures_st{address, 0, now, {}};
    }
    if (now - entry->first >= window && now >= entry->blockedUntil) *entry = LoginFailures_st{address, 0, now, {}};
    if (++entry->count >= WEB_LOGIN_FAILURES_MAX && now >= entry->blockedUntil) entry->blockedUntil = now + window;
}
