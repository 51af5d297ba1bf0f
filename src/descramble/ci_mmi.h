#pragma once
// MMI: the module's menus, lists and enquiries, shown through the web; the
// MMI resource, the host-side MMI commands and the record the web reads.
#include "core/types.h"

#include <condition_variable>
#include <mutex>

constexpr u32 MMI_TEXT_COUNT = 20;  // title, subtitle, bottom text, 17 choices
constexpr u32 MMI_TEXT_AREA = 1024;
constexpr u32 MMI_PIN_LEN = 257;
constexpr u8 MMI_LEVEL_CLOSED = 1;
constexpr u8 MMI_LEVEL_OPEN = 2;

// Status codes of the record.
constexpr u8 MMI_STATUS_OK = 0;
constexpr u8 MMI_STATUS_BAD_SLOT = 0xC1;
constexpr u8 MMI_STATUS_NOT_READY = 0xC4;
constexpr u8 MMI_STATUS_NO_MODULE = 0xC5;
constexpr u8 MMI_STATUS_NO_CONTENT = 0xC6;
constexpr u8 MMI_STATUS_CLOSED = 0xC9;

// Message types of the stack.
constexpr u8 CI_MSG_NONE = 0;
constexpr u8 CI_MSG_CI_INFO = 1;
constexpr u8 CI_MMI_MENU = 2;
constexpr u8 CI_MMI_LIST = 3;
constexpr u8 CI_MMI_TEXT = 4;
constexpr u8 CI_MMI_REQUEST_INPUT = 5;
constexpr u8 CI_MMI_CLOSE_MMI_IMM = 9;
constexpr u8 CI_MMI_CA_PMT_REPLY = 10;

struct MMIInfo_st {
    u8 u8Slot;
    u8 u8ItemNum;
    u8 u8MsgType;
    u8 u8NewFlag;
    u8 u8Status;
    u8 u8Blind;
    u8 u8AnswerLen;
    s16 s16MsgLen;
    u16 au16Offset[MMI_TEXT_COUNT];
    char acText[MMI_TEXT_AREA];
};

// Shared with the web thread: every access holds the CI status lock.
extern MMIInfo_st g_stMMIInfo;
extern u8 g_u8MMI_CurrentMenuLevel[2];
extern u8 g_u8MMI_AnswerTextLen;
extern u8 g_u8MMI_PINCode[MMI_PIN_LEN];
extern u8 bIsInputPINOperate;

// The lock of the CAM status record, the slot states the web reads, the
// operator flags and the MMI record; the condition is signalled when new
// MMI content arrives.
std::mutex &QXCI_StatusLock();
std::condition_variable &QXCI_MMIContentCond();

// Host-side MMI commands; nothing is sent without the needed session.
void CI_MMI_EnterMenu(u8 slot);
void CI_MMI_AnswerMenu(u8 slot, u8 choice);
void CI_MMI_AnswerInput(u8 slot, const u8 *text, u32 n);
void CI_MMI_Close(u8 slot);

// Web entry.
u8 QXCI_MMI_CommandProcess(u8 slot, u8 command, const char *text, u32 textSize, u32 waitMs);
u8 QXCI_MMI_UpdateInfo(u8 slot, u32 waitMs);
// A whole copy of the record.
MMIInfo_st QXCI_MMI_GetMenuInfo();
