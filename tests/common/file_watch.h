#pragma once
// Counts the opens of one file by anyone (this process included), through the
// kernel's inotify: the tests' way of seeing whether a code path touches a
// device file such as the identity EEPROM, without a hook in the code.
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

namespace testcommon {

class FileOpenCounter {
public:
    explicit FileOpenCounter(const std::string &path)
    {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0 && inotify_add_watch(fd_, path.c_str(), IN_OPEN) < 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~FileOpenCounter()
    {
        if (fd_ >= 0) close(fd_);
    }
    FileOpenCounter(const FileOpenCounter &) = delete;
    FileOpenCounter &operator=(const FileOpenCounter &) = delete;

    bool Watching() const { return fd_ >= 0; }

    // Opens seen since the last call (the kernel queues them as they happen).
    int Take()
    {
        int opens = 0;
        std::array<char, 4096> buffer{};
        for (;;) {
            const ssize_t n = read(fd_, buffer.data(), buffer.size());
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer.data() + at);
                if ((event->mask & IN_OPEN) != 0) ++opens;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opens;
    }

private:
    int fd_ = -1;
};

}  // namespace testcommon
