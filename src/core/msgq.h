#pragma once
// POSIX message queues in a record with operations, and four System V calls.
// Queues are always created with mode 0600: only this program's user may use them.
#include "core/types.h"

#include <mqueue.h>
#include <sys/msg.h>
#include <sys/types.h>
#include <ctime>
#include <string>
#include <string_view>

constexpr u32 MSGQ_MODE = 0600;

struct MsgQParams_st {
    u32 u32OpenFlag;  // 1 once MsgQ_Open succeeded
    const char *name; // starts with "/"
    mqd_t mqd;        // -1 while closed
    s32 oflag;        // creation is always added
    u32 mode;         // kept for callers; creation uses MSGQ_MODE
    struct mq_attr attr;     // filled by MsgQ_Getattr, source of MsgQ_Setattr
    struct mq_attr oldAttr;  // before the last MsgQ_Setattr
    int (*MsgQ_Open)(MsgQParams_st *p);
    int (*MsgQ_Close)(MsgQParams_st *p);
    int (*MsgQ_Unlink)(MsgQParams_st *p);
    int (*MsgQ_Getattr)(MsgQParams_st *p);
    int (*MsgQ_Setattr)(MsgQParams_st *p);
    int (*MsgQ_Send)(MsgQParams_st *p, const char *msg, size_t len, u32 prio,
                     const struct timespec *absTimeout);
    ssize_t (*MsgQ_Receive)(MsgQParams_st *p, char *buf, size_t size, u32 *prio,
                            const struct timespec *absTimeout);
    int (*MsgQ_Notify)(MsgQParams_st *p, const struct sigevent *sev);
};

// Fills a user's record: fields, closed state and the operations.
void MsgQ_ParamsInit(MsgQParams_st *p, const char *name, s32 oflag, u32 mode);

// A fixed queue name ("/Name") as this process uses it: exact on the card's
// own root, with a suffix of the root folder otherwise.
std::string MsgQ_ResolveName(std::string_view name);
// The same for a card under `root`.
std::string MsgQ_NameUnderRoot(const std::string &root, std::string_view name);

// 0 done, -1 failed (logged). Creation uses the record's attributes when they
// name a message count and size, else the system's defaults.
int MsgQ_Open(MsgQParams_st *p);
int MsgQ_Close(MsgQParams_st *p);
int MsgQ_Unlink(MsgQParams_st *p);
int MsgQ_Getattr(MsgQParams_st *p);
int MsgQ_Setattr(MsgQParams_st *p);
// The system results; a null absTimeout waits as long as it takes.
int MsgQ_Send(MsgQParams_st *p, const char *msg, size_t len, u32 prio,
              const struct timespec *absTimeout);
ssize_t MsgQ_Receive(MsgQParams_st *p, char *buf, size_t size, u32 *prio,
                     const struct timespec *absTimeout);
int MsgQ_Notify(MsgQParams_st *p, const struct sigevent *sev);

struct MsgQSysV_st {
    s32 key;
    s32 msgid;
};

// Gets the queue of the key into msgid; 0, or -1. A created queue gets 0600.
int MsgQ_Msgget(MsgQSysV_st *q, int flags);
int MsgQ_Msgsnd(MsgQSysV_st *q, const void *msg, size_t size, int flags);
ssize_t MsgQ_Msgrcv(MsgQSysV_st *q, void *msg, size_t size, long type, int flags);
int MsgQ_Msgctl(MsgQSysV_st *q, int cmd, struct msqid_ds *buf);
