#pragma once
// Result codes that users may see, with their English and Chinese texts.
#include "core/types.h"

#include <atomic>

constexpr int ERR_TEXT_LEN = 100;
constexpr u32 ERR_CODE_END = 0xFFFFFFFF;  // closes the table

// Codes are grouped by area in their high bits: general 0x0xx, encoder 0x2xx,
// web and files 0x3xx, users 0x4xx, threads and link reception 0x5xx,
// link sockets 0x6xx, TS model, routing and CAM 0x8xx, SI tables 0x9xx,
// upgrade 0xAxx.
enum ErrCode_en : u32 {
    ERR_SUCCESS = 0x000,
    ERR_FAILURE = 0x001,
    ERR_CONFIG_TIMEOUT = 0x002,
    ERR_VERSION = 0x003,
    ERR_PARAM = 0x004,
    ERR_CRC = 0x005,
    ERR_FILE_NOT_EXIST = 0x006,
    ERR_FILE_READ = 0x007,
    ERR_NO_MEMORY = 0x008,
    ERR_UPGRADE_HEADER = 0x009,
    ERR_NET_SYNC = 0x00A,
    ERR_NO_DNS = 0x00B,
    ERR_NO_NETCARD = 0x00C,
    ERR_PARAM_MODIFIED = 0x00D,
    ERR_STREAM_ABNORMAL = 0x00E,
    ERR_STRUCT_MISMATCH = 0x00F,
    ERR_HW_VERSION = 0x010,
    ERR_TEMPERATURE = 0x011,
    ERR_UNZIP_UPGRADE = 0x012,

    ERR_ENC_CONFIG_TIMEOUT = 0x202,
    ERR_ENC_PARAM = 0x203,
    ERR_ENC_FIRMWARE = 0x204,
    ERR_ENC_UNLOCK = 0x205,

    ERR_WEB_OPEN_MEMORY = 0x303,
    ERR_WEB_GET_PE = 0x304,
    ERR_WEB_SET_PE = 0x305,
    ERR_WEB_PARAM = 0x306,
    ERR_WEB_SERVER_PARAM = 0x307,
    ERR_WEB_AUTH = 0x308,
    ERR_WEB_GET_PLAYER = 0x309,
    ERR_WEB_PROGRAM_LIST = 0x30A,
    ERR_WEB_COMPRESS = 0x30B,
    ERR_WEB_MKDIR = 0x30C,
    ERR_NO_SOFTREBOOT = 0x33D,
    ERR_REBOOT = 0x33E,

    ERR_USER_LENGTH = 0x402,
    ERR_USER_LOGIN = 0x403,
    ERR_USER_NOT_EXIST = 0x404,
    ERR_USER_MAX = 0x405,
    ERR_USER_FILE_OPEN = 0x406,
    ERR_USER_PASSWORD = 0x407,

    ERR_THREAD_CREATE = 0x502,  // 1282
    ERR_UART_LOSS = 0x503,
    ERR_UART_HEADER = 0x504,
    ERR_UART_SLOT = 0x505,
    ERR_IP_LOSS = 0x506,
    ERR_IP_TEMP_FULL = 0x507,
    ERR_IP_COMBINE = 0x508,

    ERR_THREAD_START = 0x601,  // 1537, thread starters; no text
    ERR_IP_SOCKET_OPEN = 0x602,
    ERR_IP_SOCKET_CONNECT = 0x603,
    ERR_IP_CONNECT_TIMEOUT = 0x604,
    ERR_IP_SEND = 0x605,

    ERR_CAM_REMOVED = 0x800,
    ERR_TSP_PARAM = 0x802,
    ERR_TSP_RANGE = 0x803,
    ERR_TSP_MEMORY = 0x804,
    ERR_TSP_TS_RESOURCE = 0x805,
    ERR_TSP_TS_ABNORMAL = 0x806,
    ERR_TSP_TS_NOT_EXIST = 0x807,
    ERR_TSP_PSI_TIMEOUT = 0x808,
    ERR_TSP_CRC = 0x809,
    ERR_TSP_PROG_EXISTS = 0x80A,
    ERR_TSP_PID_CONFLICT = 0x80B,
    ERR_TSP_SID_CONFLICT = 0x80D,
    ERR_TSP_PID_EXISTS = 0x80E,
    ERR_TSP_PID_MUX = 0x80F,
    ERR_TSP_DESCRAMBLE_BYPASS = 0x810,
    ERR_TSP_CHANNEL_CONFLICT = 0x812,
    ERR_TSP_OUTPUT_TS = 0x813,
    ERR_TSP_DEST_MAX = 0x814,
    ERR_CAM1_CONFLICT = 0x881,
    ERR_CAM2_CONFLICT = 0x882,

    ERR_SI_PARAM = 0x902,
    ERR_SI_RANGE = 0x903,
    ERR_SI_SUBTABLE_EXISTS = 0x904,
    ERR_SI_NIT_EXISTS = 0x905,
    ERR_SI_NIT_NOT_EXIST = 0x906,

    ERR_UPG_SUBBOARD_TIMEOUT = 0xA07,
    ERR_UPG_VERSION_OLDER = 0xA08,
};

struct ErrCodeText_st {
    u32 u32ErrCode;
    char enText[ERR_TEXT_LEN];
    char cnText[ERR_TEXT_LEN];  // UTF-8
};
static_assert(sizeof(ErrCodeText_st) == 204);

// Closed by a row with code ERR_CODE_END; the first row of a code wins.
extern const ErrCodeText_st g_stErrArray[];

constexpr u32 ERR_LANG_CHINESE = 0;
constexpr u32 ERR_LANG_MAX = 5;  // 1 to 5 read in English

// Written by the chassis-link server thread, read by the web thread.
extern std::atomic<u32> g_enLanguage;

// 0 stored; -1 refused (above 5), the selection stays.
int err_SetLanguage(u32 language);
// The text in the selected language, or nullptr when the code has no row.
const char *err_GetErrCodeString(u32 code);
