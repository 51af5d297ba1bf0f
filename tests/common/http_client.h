#pragma once
// A small HTTP/1.1 client for tests: one request per connection, over
// loopback only, optionally from a source address of its own (127.0.0.x).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "common/deadline.h"

#include <string>
#include <string_view>

namespace testcommon {

struct HttpReply {
    int status = 0;  // 0: no reply
    std::string head;
    std::string body;
};

// Sends the whole request text and reads the reply until the server closes.
inline HttpReply HttpRaw(unsigned short port, std::string_view request, const char *from = nullptr,
                         const char *to = "127.0.0.1")
{
    HttpReply reply;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return reply;
    // A reply a loaded machine is slow to give is still a reply: the limit
    // scales with the others (10 s on an idle machine).
    timeval tv{static_cast<time_t>(10 * TimeFactor()), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (from != nullptr) {
        sockaddr_in src{};
        src.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &src.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&src), sizeof src) != 0) {
            ::close(fd);
            return reply;
        }
    }
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(port);
    ::inet_pton(AF_INET, to, &dst.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&dst), sizeof dst) != 0) {
        ::close(fd);
        return reply;
    }
    size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // a server that refuses early may close while we send
        sent += static_cast<size_t>(n);
    }
    std::string all;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        all.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    const size_t end = all.find("\r\n\r\n");
    if (all.compare(0, 9, "HTTP/1.1 ") != 0 && all.compare(0, 9, "HTTP/1.0 ") != 0) return reply;
    reply.status = std::stoi(all.substr(9, 3));
    reply.head = all.substr(0, end);
    if (end != std::string::npos) reply.body = all.substr(end + 4);
    return reply;
}

inline std::string PostText(std::string_view path, std::string_view body, std::string_view extraHeaders = "")
{
    std::string r = "POST " + std::string(path) + " HTTP/1.1\r\nHost: card\r\nConnection: close\r\n";
    r += extraHeaders;
    r += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    r += body;
    return r;
}

inline HttpReply HttpPost(unsigned short port, std::string_view path, std::string_view body,
                          const char *from = nullptr, std::string_view extraHeaders = "")
{
    return HttpRaw(port, PostText(path, body, extraHeaders), from);
}

inline HttpReply HttpGet(unsigned short port, std::string_view path, const char *from = nullptr)
{
    return HttpRaw(port, "GET " + std::string(path) + " HTTP/1.1\r\nHost: card\r\nConnection: close\r\n\r\n", from);
}

// A port that was free a moment ago on 127.0.0.1.
inline unsigned short FreeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

}  // namespace testcommon
