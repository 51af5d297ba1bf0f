#pragma once
// Runs a fuzz target's inputs on a thread with the stack that the code's real
// caller has on the card. libFuzzer's own thread has the process stack
// (8 MiB), far more than a web worker: a recursion that overflows the worker
// would pass unseen there. One thread per stack size is started at the first
// input and handed every input after it, one at a time, so an input costs a
// hand-over, not a thread start.
#include <pthread.h>
#include <sys/resource.h>

#include <array>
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

    // The hand-over is kept out of the coverage counts: how long one side
    // waited must not read as new behaviour of the code under test.
    __attribute__((disable_sanitizer_instrumentation)) int Run(int (*body)(const uint8_t *, size_t),
                                                               const uint8_t *data, size_t size)
    {
        body_ = body;
        data_ = data;
        size_ = size;
        const unsigned long job = posted_ + 1;
        lock_.lock();
        __atomic_store_n(&posted_, job, __ATOMIC_RELEASE);
        lock_.unlock();
        wake_.notify_one();
        if (!Spin(&finished_, job)) {
            std::unique_lock<std::mutex> hold(lock_);
            while (__atomic_load_n(&finished_, __ATOMIC_ACQUIRE) != job) done_.wait(hold);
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
    // would: each side first spins a short while (some microseconds) for
    // the other.
    __attribute__((disable_sanitizer_instrumentation)) static bool Spin(const unsigned long *counter,
                                                                        unsigned long wanted)
    {
        for (int i = 0; i < 500; ++i) {
            if (__atomic_load_n(counter, __ATOMIC_ACQUIRE) == wanted) return true;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        return __atomic_load_n(counter, __ATOMIC_ACQUIRE) == wanted;
    }

    __attribute__((disable_sanitizer_instrumentation)) void Serve()
    {
        for (unsigned long job = 1;; ++job) {
            if (!Spin(&posted_, job)) {
                std::unique_lock<std::mutex> hold(lock_);
                while (__atomic_load_n(&posted_, __ATOMIC_ACQUIRE) != job) wake_.wait(hold);
            }
            result_ = body_(data_, size_);
            lock_.lock();
            __atomic_store_n(&finished_, job, __ATOMIC_RELEASE);
            lock_.unlock();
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
    unsigned long posted_ = 0;
    unsigned long finished_ = 0;
};

// body(data, size) on a stack of that size: on the calling thread when its
// stack limit is exactly that (libFuzzer's main thread has the soft stack
// limit, as the card's default threads do), else on a thread of its own
// started on first use. The target's one-time set-up belongs inside body, so
// that it too runs where the inputs do (the SNMP library wants all its calls
// on one thread).
inline int FuzzOnStack(size_t stack, int (*body)(const uint8_t *, size_t), const uint8_t *data, size_t size)
{
    static const rlim_t limit = [] {
        rlimit r{};
        return getrlimit(RLIMIT_STACK, &r) == 0 ? r.rlim_cur : RLIM_INFINITY;
    }();
    if (limit == stack) return body(data, size);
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
