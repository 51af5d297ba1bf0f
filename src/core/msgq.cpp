#include "core/msgq.h"

#include "core/log.h"
#include "core/platform.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr long MSGQ_SIZE_FLOOR = 256;

void LogNullRecord(const char *func, int line)
{
    log_printf("ERROR", "MSGQ", "[%s:%d] Params Error: pstMsgQParams = %s\n", func, line, "NULL");
}

// Keeps each format a literal at its call site.
#define MSGQ_LOG_ERRNO(fmt)                                                          \
    do {                                                                             \
        const int err_ = errno;                                                      \
        log_printf("ERROR", "MSGQ", fmt, __func__, __LINE__, err_, strerror(err_)); \
        errno = err_;                                                                \
    } while (0)

}  // namespace

void MsgQ_ParamsInit(MsgQParams_st *p, const char *name, s32 oflag, u32 mode)
{
    if (p == nullptr) {
        LogNullRecord(__func__, __LINE__);
        return;
    }
    *p = MsgQParams_st{};
    p->name = name;
    p->mqd = static_cast<mqd_t>(-1);
    p->oflag = oflag;
    p->mode = mode;
    p->MsgQ_Open = MsgQ_Open;
    p->MsgQ_Close = MsgQ_Close;
    p->MsgQ_Unlink = MsgQ_Unlink;
    p->MsgQ_Getattr = MsgQ_Getattr;
    p->MsgQ_Setattr = MsgQ_Setattr;
    p->MsgQ_Send = MsgQ_Send;
    p->MsgQ_Receive = MsgQ_Receive;
    p->MsgQ_Notify = MsgQ_Notify;
}

int MsgQ_Open(MsgQParams_st *p)
{
    if (p == nullptr) {
        LogNullRecord(__func__, __LINE__);
        return -1;
    }
    if (p->u32OpenFlag == 1) {
        return 0;
    }
    if (p->name == nullptr) {
        log_printf("ERROR", "MSGQ", "[%s:%d] Params Error: pstMsgQParams->name = %s\n", __func__,
                   __LINE__, "NULL");
        return -1;
    }
    // Whatever mode the caller asks for, only this program's user gets the queue.
    // A record whose attributes name a size creates the queue with them; a
    // queue that exists already is opened as it is.
    struct mq_attr *create = p->attr.mq_maxmsg > 0 && p->attr.mq_msgsize > 0 ? &p->attr : nullptr;
    mqd_t q = mq_open(p->name, p->oflag | O_CREAT, static_cast<mode_t>(MSGQ_MODE), create);
    // A system that caps the message size below the one asked for (and this
    // process may not exceed the cap) still gets a queue, with the largest
    // size it grants; longer messages cannot travel on it.
    const long asked = create != nullptr ? create->mq_msgsize : 0;
    while (q == static_cast<mqd_t>(-1) && errno == EINVAL && create != nullptr && create->mq_msgsize > MSGQ_SIZE_FLOOR) {
        create->mq_msgsize /= 2;
        q = mq_open(p->name, p->oflag | O_CREAT, static_cast<mode_t>(MSGQ_MODE), create);
        if (q != static_cast<mqd_t>(-1))
            log_printf("WARNING", "MSGQ", "[%s:%d] %s: message size %ld refused, %ld granted\n", __func__, __LINE__,
                       p->name, asked, create->mq_msgsize);
    }
    if (q == static_cast<mqd_t>(-1)) {
        MSGQ_LOG_ERRNO("[%s:%d] mq_open errno:%d %s\n");
        return -1;
    }
    p->mqd = q;
    p->u32OpenFlag = 1;
    return 0;
}

std::string MsgQ_ResolveName(std::string_view name) { return MsgQ_NameUnderRoot(Platform_Root(), name); }

std::string MsgQ_NameUnderRoot(const std::string &root, std::string_view name)
{
    if (root == "/") return std::string(name);
    // Queues are machine-wide: a card under a root of its own gets names of its own.
    u32 h = 2166136261u;
    for (const char c : root) h = (h ^ static_cast<u8>(c)) * 16777619u;
    char tag[16];
    std::snprintf(tag, sizeof tag, ".%08x", h);
    return std::string(name) + tag;
}

int MsgQ_Close(MsgQParams_st *p)
{
    if (p == nullptr) {
        LogNullRecord(__func__, __LINE__);
        return -1;
    }
    if (p->mqd == static_cast<mqd_t>(-1)) {
        log_printf("ERROR", "MSGQ", "[%s:%d] Params Error: pstMsgQParams->mqd = %d\n", __func__,
                   __LINE__, static_cast<int>(p->mqd));
        return -1;
    }
    if (mq_close(p->mqd) < 0) {
        MSGQ_LOG_ERRNO("[%s:%d] mq_close errno: %d %s\n");
        return -1;
    }
    // Closed: a later open must open the queue again.
    p->mqd = static_cast<mqd_t>(-1);
    p->u32OpenFlag = 0;
    return 0;
}

int MsgQ_Unlink(MsgQParams_st *p)
{
    if (p == nullptr) {
        LogNullRecord(__func__, __LINE__);
        return -1;
    }
    if (p->name == nullptr) {
        log_printf("ERROR", "MSGQ", "[%s:%d] Params Error: pstMsgQParams->name = %s\n", __func__,
                   __LINE__, "NULL");
        return -1;
    }
    if (mq_unlink(p->name) < 0) {
        MSGQ_LOG_ERRNO("[%s:%d] mq_unlink errno: %d %s\n");
        return -1;
    }
    p->u32OpenFlag = 0;
    return 0;
}

int MsgQ_Getattr(MsgQParams_st *p)
{
    if (p == nullptr) {
        LogNullRecord(__func__, __LINE__);
        return -1;
    }
    if (mq_getattr(p->mqd, &p->attr) < 0) {
        MSGQ_LOG_ERRNO("[%s:%d] mq_getattr errno: %d %s\n");
        return -1;
    }
    return 0;
}

int MsgQ_Setattr(MsgQParams_st *p)
{
    if (p == nullptr) {
        LogNullRecord(__func__, __LINE__);
        return -1;
    }
    if (mq_setattr(p->mqd, &p->attr, &p->oldAttr) < 0) {
        MSGQ_LOG_ERRNO("[%s:%d] mq_setattr errno: %d %s\n");
        return -1;
    }
    return 0;
}

int MsgQ_Send(MsgQParams_st *p, const char *msg, size_t len, u32 prio,
              const struct timespec *absTimeout)
{
    if (p == nullptr) {
        LogNullRecord(__func__, __LINE__);
        return -1;
    }
    return absTimeout == nullptr ? mq_send(p->mqd, msg, len, prio)
                                 : mq_timedsend(p->mqd, msg, len, prio, absTimeout);
}

ssize_t MsgQ_Receive(MsgQParams_st *p, char *buf, size_t size, u32 *prio,
                     const struct timespec *absTimeout)
{
    if (p == nullptr) {
        LogNullRecord(__func__, __LINE__);
        return -1;
    }
    unsigned int priority = 0;
    const ssize_t n = absTimeout == nullptr
                          ? mq_receive(p->mqd, buf, size, &priority)
                          : mq_timedreceive(p->mqd, buf, size, &priority, absTimeout);
    if (n >= 0 && prio != nullptr) {
        *prio = priority;
    }
    return n;
}

int MsgQ_Notify(MsgQParams_st *p, const struct sigevent *sev)
{
    if (p == nullptr) {
        LogNullRecord(__func__, __LINE__);
        return -1;
    }
    return mq_notify(p->mqd, sev);
}

int MsgQ_Msgget(MsgQSysV_st *q, int flags)
{
    if (q == nullptr) {
        LogNullRecord(__func__, __LINE__);
        return -1;
    }
    if (flags & IPC_CREAT) {
        flags = (flags & ~0777) | static_cast<int>(MSGQ_MODE);
    }
    const int id = msgget(static_cast<key_t>(q->key), flags);
    if (id < 0) {
        MSGQ_LOG_ERRNO("[%s:%d] msgget errno:%d %s\n");
        return -1;
    }
    q->msgid = id;
    return 0;
}

int MsgQ_Msgsnd(MsgQSysV_st *q, const void *msg, size_t size, int flags)
{
    if (q == nullptr) {
        LogNullRecord(__func__, __LINE__);
        return -1;
    }
    return msgsnd(q->msgid, msg, size, flags);
}

ssize_t MsgQ_Msgrcv(MsgQSysV_st *q, void *msg, size_t size, long type, int flags)
{
    if (q == nullptr) {
        LogNullRecord(__func__, __LINE__);
        return -1;
    }
    return msgrcv(q->msgid, msg, size, type, flags);
}

int MsgQ_Msgctl(MsgQSysV_st *q, int cmd, struct msqid_ds *buf)
{
    if (q == nullptr) {
        LogNullRecord(__func__, __LINE__);
        return -1;
    }
    return msgctl(q->msgid, cmd, buf);
}
