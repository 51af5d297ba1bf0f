#pragma once
// Runs a fuzz target's inputs on a thread with the stack that the code's real
// caller has on the card. libFuzzer's own thread has the process stack
// (8 MiB), far more than a web worker: a recursion that overflows the worker
// would pass unseen there. One thread per stack size is started at the first
// input and handed every input after it, one at a time, so an input costs a
// hand-over, not a thread start.
#include <pthread.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

// The web server's workers: CivetWeb starts them with the thread stack its
// build fixes, 102,400 bytes in Debian's libcivetweb 1.15 (read from a worker
// with pthread_getattr_np); the command handlers run on them.
constexpr size_t FUZZ_STACK_WEB_WORKER = 102400;
// Every other thread of the card (SNMP agent, IP link server and worker,
// serial link, tuner monitor, scan, table parser, CAM monitor) is started by
// OS_ThreadCreate or pthread_create without a stack size, so it gets glibc's
// default: the soft stack limit, 8 MiB under the card's ulimit -s 8192. The
// start-up sequence runs on the main thread, whose stack has the same limit.
constexpr size_t FUZZ_STACK_CARD_THREAD = size_t{8} << 20;

class FuzzStackThread {
public:
    explicit FuzzStackThread(size_t stack)
    {
        pthread_attr_t attr;
        pthread_t thread;
        if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, stack) != 0 ||
            pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) != 0 ||
            pthread_create(&thread, &attr, Main, this) != 0) {
            std::fprintf(stderr, "fuzz: no thread with a %zu-byte stack\n", stack);
            std::abort();
        }
        pthread_attr_destroy(&attr);
    }

    int Run(int (*body)(const uint8_t *, size_t), const uint8_t *data, size_t size)
    {
        body_ = body;
        data_ = data;
        size_ = size;
        const unsigned long job = posted_.load(std::memory_order_relaxed) + 1;
        {
            std::lock_guard<std::mutex> hold(lock_);
            posted_.store(job, std::memory_order_release);
        }
        wake_.notify_one();
        if (!Spin(finished_, job)) {
            std::unique_lock<std::mutex> hold(lock_);
            done_.wait(hold, [&] { return finished_.load(std::memory_order_acquire) == job; });
        }
        return result_;
    }

private:
    static void *Main(void *self)
    {
        static_cast<FuzzStackThread *>(self)->Serve();
        return nullptr;
    }

    // Most inputs take less than the two wake-ups of a sleeping thread
    // would: each side first spins a short while (some tens of
    // microseconds) for the other.
    static bool Spin(const std::atomic<unsigned long> &counter, unsigned long wanted)
    {
        for (int i = 0; i < 2000; ++i) {
            if (counter.load(std::memory_order_acquire) == wanted) return true;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        return counter.load(std::memory_order_acquire) == wanted;
    }

    void Serve()
    {
        for (unsigned long job = 1;; ++job) {
            if (!Spin(posted_, job)) {
                std::unique_lock<std::mutex> hold(lock_);
                wake_.wait(hold, [&] { return posted_.load(std::memory_order_acquire) == job; });
            }
            result_ = body_(data_, size_);
            {
                std::lock_guard<std::mutex> hold(lock_);
                finished_.store(job, std::memory_order_release);
            }
            done_.notify_one();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable done_;
    // The job's fields are written before posted_ and read after it; the
    // result likewise around finished_.
    int (*body_)(const uint8_t *, size_t) = nullptr;
    const uint8_t *data_ = nullptr;
    size_t size_ = 0;
    int result_ = 0;
    std::atomic<unsigned long> posted_{0};
    std::atomic<unsigned long> finished_{0};
};

// body(data, size) on the thread of that stack size (started on first use).
// The target's one-time set-up belongs inside body, so that it too runs
// where the inputs do (the SNMP library wants all its calls on one thread).
inline int FuzzOnStack(size_t stack, int (*body)(const uint8_t *, size_t), const uint8_t *data, size_t size)
{
    struct Slot {
        size_t stack;
        FuzzStackThread *thread;
    };
    static std::array<Slot, 4> slots{};
    for (Slot &s : slots) {
        if (s.thread == nullptr) s = {stack, new FuzzStackThread(stack)};
        if (s.stack == stack) return s.thread->Run(body, data, size);
    }
    std::abort();
}
