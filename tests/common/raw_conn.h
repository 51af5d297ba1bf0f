#pragma once
// A TCP connection of the test's own from one loopback address to another,
// that sends only what the test says, when it says: for requests a client
// library would frame for us, and for connections left idle on purpose.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace testcommon {

class RawConn {
public:
    RawConn(unsigned short port, const char *from, const char *to = "127.0.0.1")
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in src{};
        src.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &src.sin_addr);
        sockaddr_in dst{};
        dst.sin_family = AF_INET;
        dst.sin_port = htons(port);
        ::inet_pton(AF_INET, to, &dst.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr *>(&src), sizeof src) != 0 ||
            ::connect(fd_, reinterpret_cast<sockaddr *>(&dst), sizeof dst) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RawConn()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    RawConn(const RawConn &) = delete;
    RawConn &operator=(const RawConn &) = delete;
    bool Open() const { return fd_ >= 0; }
    // Without blocking; the result of send(2).
    ssize_t SendNow(std::string_view text) const
    {
        return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    // Reads whatever the server sent so far, kept in `into` when given;
    // true once it has closed its side.
    bool Drain(std::string *into = nullptr) const
    {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                if (into != nullptr) into->append(buf, static_cast<size_t>(n));
                continue;
            }
            return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        }
    }

private:
    int fd_ = -1;
};

}  // namespace testcommon
