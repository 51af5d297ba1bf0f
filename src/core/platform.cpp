// Platform selection and fixed-path resolution.
#include "core/platform.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace {

struct PlatformState_st {
    std::shared_mutex lock;
    std::atomic<bool> initDone{false};
    std::mutex initLock;
    std::string root = "/";
    std::string simProfile;
};

PlatformState_st &State()
{
    static PlatformState_st s_state;
    return s_state;
}

// Joins the components of an absolute path lexically; ".." at the top stays
// at the top, as it does for "/.." in the kernel, so nothing climbs out.
std::string NormaliseAbsolute(std::string_view path)
{
    std::vector<std::string_view> parts;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string_view::npos) {
            next = path.size();
        }
        std::string_view part = path.substr(pos, next - pos);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = next + 1;
    }
    std::string out;
    for (std::string_view part : parts) {
        out += '/';
        out += part;
    }
    return out.empty() ? std::string("/") : out;
}

std::string NormaliseRoot(std::string_view root)
{
    if (root.empty()) {
        return "/";
    }
    std::string text(root);
    if (text.front() != '/') {
        std::error_code ec;
        std::filesystem::path abs = std::filesystem::absolute(text, ec);
        if (!ec) {
            text = abs.string();
        }
    }
    return NormaliseAbsolute(text);
}

std::string AbsoluteFile(std::string_view path)
{
    if (path.empty() || path.front() == '/') {
        return std::string(path);
    }
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(std::string(path), ec);
    return ec ? std::string(path) : abs.lexically_normal().string();
}

// An explicit setter wins over the environment, whichever comes first.
void MarkInitDone()
{
    State().initDone.store(true, std::memory_order_release);
}

}  // namespace

void Platform_Init()
{
    PlatformState_st &s = State();
    if (s.initDone.load(std::memory_order_acquire)) {
        return;
    }
    std::lock_guard<std::mutex> once(s.initLock);
    if (s.initDone.load(std::memory_order_relaxed)) {
        return;
    }
    const char *root = std::getenv("RECEIVER_ROOT");
    const char *sim = std::getenv("RECEIVER_SIM");
    {
        std::unique_lock<std::shared_mutex> guard(s.lock);
        s.root = NormaliseRoot(root != nullptr ? root : "/");
        s.simProfile = AbsoluteFile(sim != nullptr ? sim : "");
    }
    MarkInitDone();
}

void Platform_SetRoot(std::string_view root)
{
    PlatformState_st &s = State();
    std::lock_guard<std::mutex> once(s.initLock);
    if (!s.initDone.load(std::memory_order_relaxed)) {
        const char *sim = std::getenv("RECEIVER_SIM");
        std::unique_lock<std::shared_mutex> guard(s.lock);
        s.simProfile = AbsoluteFile(sim != nullptr ? sim : "");
    }
    {
        std::unique_lock<std::shared_mutex> guard(s.lock);
        s.root = NormaliseRoot(root);
    }
    MarkInitDone();
}

void Platform_SetSim(std::string_view profilePath)
{
    PlatformState_st &s = State();
    std::lock_guard<std::mutex> once(s.initLock);
    if (!s.initDone.load(std::memory_order_relaxed)) {
        const char *root = std::getenv("RECEIVER_ROOT");
        std::unique_lock<std::shared_mutex> guard(s.lock);
        s.root = NormaliseRoot(root != nullptr ? root : "/");
    }
    {
        std::unique_lock<std::shared_mutex> guard(s.lock);
        s.simProfile = AbsoluteFile(profilePath);
    }
    MarkInitDone();
}

void Platform_Reset()
{
    PlatformState_st &s = State();
    std::lock_guard<std::mutex> once(s.initLock);
    s.initDone.store(false, std::memory_order_release);
}

const std::string &Platform_Root()
{
    Platform_Init();
    return State().root;
}

bool Platform_IsSim()
{
    Platform_Init();
    PlatformState_st &s = State();
    std::shared_lock<std::shared_mutex> guard(s.lock);
    return !s.simProfile.empty();
}

bool Platform_IsCardOnItsOwnRoot()
{
    return !Platform_IsSim() && Platform_Root() == "/";
}

const std::string &Platform_SimProfilePath()
{
    Platform_Init();
    return State().simProfile;
}

std::string Path_Resolve(std::string_view fixedPath)
{
    if (fixedPath.empty() || fixedPath.front() != '/') {
        return std::string(fixedPath);
    }
    Platform_Init();
    std::string inner = NormaliseAbsolute(fixedPath);
    // Callers build folder paths with a trailing "/" and append to them.
    if (fixedPath.back() == '/' && inner != "/") {
        inner += '/';
    }
    PlatformState_st &s = State();
    std::shared_lock<std::shared_mutex> guard(s.lock);
    if (s.root == "/") {
        return inner;
    }
    if (inner == "/") {
        return s.root;
    }
    return s.root + inner;
}
