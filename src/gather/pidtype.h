#pragma once
// The short English text shown beside every PID of a web view: the PID's
// class and, for an elementary stream, its MPEG-2 stream type.
#include "core/types.h"

enum WebPIDType_en : u8 {
    WEB_PID_VIDEO = 0,
    WEB_PID_AUDIO = 1,
    WEB_PID_PCR = 2,
    WEB_PID_EMM = 3,
    WEB_PID_PSECM = 4,
    WEB_PID_ESECM = 5,
    WEB_PID_OTHER = 6,
    WEB_PID_PAT = 7,
    WEB_PID_PMT = 8,
    WEB_PID_SDT_BAT = 9,
    WEB_PID_CAT = 10,
    WEB_PID_SDT_BAT2 = 11,
    WEB_PID_NIT = 12,
    WEB_PID_TOT_TDT = 13,
    WEB_PID_TOT_TDT2 = 14,
    WEB_PID_EIT = 15,
    WEB_PID_MGT = 16,
    WEB_PID_DATA = 17,
    WEB_PID_AIT = 18,
    WEB_PID_TELETEXT = 19,
    WEB_PID_SUBTITLE = 20,
};

constexpr u32 WEB_TYPE_TEXT_LEN = 48;

// Each writes a NUL-terminated text of at most 48 bytes into text; without
// a buffer nothing is written and the first argument is returned.
u32 web_GetStreamTypeDesc(u32 streamType, char *text);
u32 web_GetPIDTypeDesc(u32 pidClass, u32 streamType, char *text);
u32 web_GetStreamTypeAndDesc(u32 pidClass, u32 streamType, char *text);
