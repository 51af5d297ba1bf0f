/*
 * Turns page actions into HTTP requests to a driver process that must already listen on the given
 * loopback port. Each action goes through Request, which hands back parsed JSON, or null when the
 * exchange fails; callers turn that null into false or an empty string. NewSession stores the id
 * that Path puts into later requests, so it must succeed first. Find yields the references that
 * Type, Click and Text take. Ending the session is left to the caller.
 */
#pragma once
// A small W3C WebDriver client for page tests: the system's chromedriver
// drives a headless chromium, both on loopback. One request per connection;
// replies are read by their declared length.
#include "common/deadline.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cJSON.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace testcommon {

using JsonPtr = std::unique_ptr<cJSON, void (*)(cJSON *)>;

class WebDriver {
public:
    explicit WebDriver(unsigned short port) : port_(port) {}

    // True once the driver answers its status request as ready.
    bool Ready()
    {
        // While nothing listens on the port r is null, which cJSON's lookups and type checks
        // accept, so the result is a plain false and the call can be repeated.
        const JsonPtr r = Request("GET", "/status", "");
        const cJSON *value = r ? cJSON_GetObjectItem(r.get(), "value") : nullptr;
        return cJSON_IsTrue(cJSON_GetObjectItem(value, "ready"));
    }

    // A headless browser session with a profile folder of its own.
    bool NewSession(const std::string &profileDir)
    {
        // profileDir is spliced in unescaped, so it has to be text that can stand inside a JSON
        // string.
        const std::string body =
            R"({"capabilities":{"alwaysMatch":{"browserName":"chrome","goog:chromeOptions":{"binary":"/usr/bin/chromium","args":["--headless=new","--no-sandbox","--disable-gpu","--disable-dev-shm-usage","--no-proxy-server","--user-data-dir=)" +
            profileDir + R"("]}}}})";
        const JsonPtr r = Request("POST", "/session", body);
        const cJSON *id = cJSON_GetObjectItem(cJSON_GetObjectItem(r.get(), "value"), "sessionId");
        if (!cJSON_IsString(id)) return false;
        session_ = id->valuestring;
        return true;
    }

    void EndSession()
    {
        if (!session_.empty()) Request("DELETE", "/session/" + session_, "");
        session_.clear();
    }

    bool Go(const std::string &url) { return Ok(Request("POST", Path("/url"), R"({"url":")" + url + R"("})")); }

    // The element reference of the first match of a CSS selector; "" when none.
    std::string Find(const std::string &css)
    {
        const JsonPtr r = Request("POST", Path("/element"), R"({"using":"css selector","value":")" + css + R"("})");
        // W3C WebDriver fixes this key for element references. A failed lookup has an error object
        // as its value, without the key, and so ends as an empty string.
        const cJSON *ref =
            cJSON_GetObjectItem(cJSON_GetObjectItem(r.get(), "value"), "element-6066-11e4-a52e-4f735466cecf");
        return cJSON_IsString(ref) ? ref->valuestring : "";
    }

    bool Type(const std::string &element, const std::string &text)
    {
        return Ok(Request("POST", Path("/element/" + element + "/value"), R"({"text":")" + text + R"("})"));
    }

    bool Click(const std::string &element) { return Ok(Request("POST", Path("/element/" + element + "/click"), "{}")); }

    std::string Text(const std::string &element)
    {
        const JsonPtr r = Request("GET", Path("/element/" + element + "/text"), "");
        const cJSON *v = cJSON_GetObjectItem(r.get(), "value");
        return cJSON_IsString(v) ? v->valuestring : "";
    }

    // Polls the element's text until ok accepts it or the limit passes; the last text read.
    template <typename Pred>
    std::string WaitForText(const std::string &css, Pred ok, std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + testcommon::Scaled(limit);
        std::string text;
        for (;;) {
            // Looked up anew each round, since a reference goes stale when the page replaces the
            // element. With no match, text keeps what an earlier round read.
            const std::string element = Find(css);
            if (!element.empty()) text = Text(element);
            // The text is tested before the clock, so even a zero limit gives one full attempt.
            if (ok(text) || std::chrono::steady_clock::now() >= end) return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

private:
    std::string Path(const std::string &tail) const { return "/session/" + session_ + tail; }

    static bool Ok(const JsonPtr &r)
    {
        if (!r) return false;
        const cJSON *v = cJSON_GetObjectItem(r.get(), "value");
        // A command without a result answers {"value":null}: that is a cJSON item of null type,
        // not a null pointer, and passes. {"value":{"error":"..."}} fails.
        return v != nullptr && cJSON_GetObjectItem(v, "error") == nullptr;
    }

    JsonPtr Request(const char *method, const std::string &path, const std::string &body)
    {
        JsonPtr none(nullptr, cJSON_Delete);
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return none;
        timeval tv{60, 0};  // a new session starts the browser
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        sockaddr_in dst{};
        dst.sin_family = AF_INET;
        dst.sin_port = htons(port_);
        ::inet_pton(AF_INET, "127.0.0.1", &dst.sin_addr);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&dst), sizeof dst) != 0) {
            ::close(fd);
            return none;
        }
        std::string req = std::string(method) + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
        if (!body.empty()) req += "Content-Type: application/json\r\n";
        req += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        // send may take only part of the request. MSG_NOSIGNAL turns a closed peer into an error
        // return instead of a SIGPIPE that would end the test process.
        for (size_t sent = 0; sent < req.size();) {
            const ssize_t n = ::send(fd, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        std::string all;
        char buf[16384];
        size_t want = std::string::npos;
        for (;;) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            all.append(buf, static_cast<size_t>(n));
            const size_t head = all.find("\r\n\r\n");
            // The length is worked out once, when the whole header has arrived, and in lower case
            // because HTTP header names ignore case. With the blank line found at offset 80 and
            // "Content-Length: 14", want is 80 + 4 + 14 = 98 bytes.
            if (head != std::string::npos && want == std::string::npos) {
                std::string lower = all.substr(0, head);
                for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                const size_t at = lower.find("content-length:");
                if (at != std::string::npos) want = head + 4 + std::stoul(lower.substr(at + 15));
            }
            // Without a declared length the loop ends when the driver closes, or when a receive
            // fails or times out.
            if (want != std::string::npos && all.size() >= want) break;
        }
        ::close(fd);
        const size_t head = all.find("\r\n\r\n");
        if (head == std::string::npos) return none;
        // A body cut short does not parse and so comes back as null too.
        return JsonPtr(cJSON_Parse(all.c_str() + head + 4), cJSON_Delete);
    }

    unsigned short port_;
    std::string session_;
};

}  // namespace testcommon
