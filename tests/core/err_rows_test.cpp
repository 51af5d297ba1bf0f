// Every row of the result-code table with its English text, and
// every named code of the sources with the row it stands for: the codes are
// what the back board, the web and the logs receive.
#include "core/err.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Row {
    u32 code;
    const char *text;
};

const Row kRows[] = {
    {0x000, "Success!"},
    {0x001, "Failure!"},
    {0x002, "Configure timeout!"},
    {0x003, "Version error!"},
    {0x004, "Parameter error!"},
    {0x005, "CRC error!"},
    {0x006, "File doesn't exist!"},
    {0x007, "File doesn't read!"},
    {0x008, "Insufficient memory!"},
    {0x009, "Check upgrade file header failed"},
    {0x00A, "Check network synchronization failed"},
    {0x00B, "No DNS information"},
    {0x00C, "No NetWork Card information"},
    {0x00D, "Parameter has been modified"},
    {0x00E, "Real-time stream abnormal"},
    {0x00F, "Data structure does not match"},
    {0x010, "Hardware version  does not match"},
    {0x011, "Device temperature is too high"},
    {0x012, "Unzip upgrade file failed"},
    {0x202, "Encoder config timeout!"},
    {0x203, "Encoder parameters error!"},
    {0x204, "Encoder firmware error!"},
    {0x205, "Encoder doesn't lock signal!"},
    {0x306, "Web sent wrong parameters!"},
    {0x307, "Get wrong parameters from server-side!"},
    {0x30B, "Compress file failed!"},
    {0x30C, "Failure to create directory!"},
    {0x303, "Open memory failed!"},
    {0x304, "Get PE parameters failed!"},
    {0x305, "Set PE parameters failed!"},
    {0x308, "User authentication failed!"},
    {0x309, "Get player failed!"},
    {0x30A, "Get program list failed!"},
    {0x33D, "Nonsupport softreboot!"},
    {0x33E, "Reboot Error!"},
    {0x402, "Username or password, length error"},
    {0x403, "Please Login"},
    {0x404, "User does not exist"},
    {0x405, "Users reach to the maximum number"},
    {0x406, "File open failed!"},
    {0x407, "Password error"},
    {0x502, "Thread creation failed"},
    {0x503, "Serial port receive data loss"},
    {0x504, "Serial port receive data header error"},
    {0x505, "Serial port receive data slot error"},
    {0x506, "Receive data loss via IP"},
    {0x507, "Output board's ip temp data full"},
    {0x508, "Output board's ip temp data combinepack error"},
    {0x602, "IP communication socket open failed!"},
    {0x603, "IP communication socket connect failed!"},
    {0x604, "IP communication connect time out!"},
    {0x605, "IP communication send failed!"},
    {0x800, "CAM was removed"},
    {0x881, "CAM1 configuration conflict!"},
    {0x882, "CAM2 configuration conflict!"},
    {0x802, "Parameter input error"},
    {0x803, "Array out of range"},
    {0x804, "Insufficient memory!"},
    {0x805, "Insufficient TS resources!"},
    {0x806, "TS data abnormal"},
    {0x807, "TS data does not exist"},
    {0x808, "PSI filter timeout"},
    {0x809, "CRC error"},
    {0x80A, "Program already exists"},
    {0x80E, "PID already exists"},
    {0x80B, "PID Conflict!"},
    {0x80D, "Service ID conflict!"},
    {0x80F, "PID Mux fail!"},
    {0x810, "Descramble and bypass conflict!"},
    {0x812, "Program Channel conflict!"},
    {0x813, "Output board construct outputTS error!"},
    {0x814, "Dest num reached its maximum!"},
    {0x902, "Parameter input error"},
    {0x903, "Array out of range"},
    {0x904, "SI Subtable ID already exists"},
    {0x905, "NIT already exists"},
    {0x906, "NIT does not exist"},
    {0xA07, "Subboard upgade time out"},
    {0xA08, "You can only upgrade to software later than "},
};

struct Named {
    u32 value;
    u32 code;
    const char *text;
};

const Named kNamed[] = {
    {ERR_SUCCESS, 0x000, "Success!"},
    {ERR_FAILURE, 0x001, "Failure!"},
    {ERR_CONFIG_TIMEOUT, 0x002, "Configure timeout!"},
    {ERR_VERSION, 0x003, "Version error!"},
    {ERR_PARAM, 0x004, "Parameter error!"},
    {ERR_CRC, 0x005, "CRC error!"},
    {ERR_FILE_NOT_EXIST, 0x006, "File doesn't exist!"},
    {ERR_FILE_READ, 0x007, "File doesn't read!"},
    {ERR_NO_MEMORY, 0x008, "Insufficient memory!"},
    {ERR_UPGRADE_HEADER, 0x009, "Check upgrade file header failed"},
    {ERR_NET_SYNC, 0x00A, "Check network synchronization failed"},
    {ERR_NO_DNS, 0x00B, "No DNS information"},
    {ERR_NO_NETCARD, 0x00C, "No NetWork Card information"},
    {ERR_PARAM_MODIFIED, 0x00D, "Parameter has been modified"},
    {ERR_STREAM_ABNORMAL, 0x00E, "Real-time stream abnormal"},
    {ERR_STRUCT_MISMATCH, 0x00F, "Data structure does not match"},
    {ERR_HW_VERSION, 0x010, "Hardware version  does not match"},
    {ERR_TEMPERATURE, 0x011, "Device temperature is too high"},
    {ERR_UNZIP_UPGRADE, 0x012, "Unzip upgrade file failed"},
    {ERR_ENC_CONFIG_TIMEOUT, 0x202, "Encoder config timeout!"},
    {ERR_ENC_PARAM, 0x203, "Encoder parameters error!"},
    {ERR_ENC_FIRMWARE, 0x204, "Encoder firmware error!"},
    {ERR_ENC_UNLOCK, 0x205, "Encoder doesn't lock signal!"},
    {ERR_WEB_OPEN_MEMORY, 0x303, "Open memory failed!"},
    {ERR_WEB_GET_PE, 0x304, "Get PE parameters failed!"},
    {ERR_WEB_SET_PE, 0x305, "Set PE parameters failed!"},
    {ERR_WEB_PARAM, 0x306, "Web sent wrong parameters!"},
    {ERR_WEB_SERVER_PARAM, 0x307, "Get wrong parameters from server-side!"},
    {ERR_WEB_AUTH, 0x308, "User authentication failed!"},
    {ERR_WEB_GET_PLAYER, 0x309, "Get player failed!"},
    {ERR_WEB_PROGRAM_LIST, 0x30A, "Get program list failed!"},
    {ERR_WEB_COMPRESS, 0x30B, "Compress file failed!"},
    {ERR_WEB_MKDIR, 0x30C, "Failure to create directory!"},
    {ERR_NO_SOFTREBOOT, 0x33D, "Nonsupport softreboot!"},
    {ERR_REBOOT, 0x33E, "Reboot Error!"},
    {ERR_USER_LENGTH, 0x402, "Username or password, length error"},
    {ERR_USER_LOGIN, 0x403, "Please Login"},
    {ERR_USER_NOT_EXIST, 0x404, "User does not exist"},
    {ERR_USER_MAX, 0x405, "Users reach to the maximum number"},
    {ERR_USER_FILE_OPEN, 0x406, "File open failed!"},
    {ERR_USER_PASSWORD, 0x407, "Password error"},
    {ERR_THREAD_CREATE, 0x502, "Thread creation failed"},
    {ERR_UART_LOSS, 0x503, "Serial port receive data loss"},
    {ERR_UART_HEADER, 0x504, "Serial port receive data header error"},
    {ERR_UART_SLOT, 0x505, "Serial port receive data slot error"},
    {ERR_IP_LOSS, 0x506, "Receive data loss via IP"},
    {ERR_IP_TEMP_FULL, 0x507, "Output board's ip temp data full"},
    {ERR_IP_COMBINE, 0x508, "Output board's ip temp data combinepack error"},
    {ERR_IP_SOCKET_OPEN, 0x602, "IP communication socket open failed!"},
    {ERR_IP_SOCKET_CONNECT, 0x603, "IP communication socket connect failed!"},
    {ERR_IP_CONNECT_TIMEOUT, 0x604, "IP communication connect time out!"},
    {ERR_IP_SEND, 0x605, "IP communication send failed!"},
    {ERR_CAM_REMOVED, 0x800, "CAM was removed"},
    {ERR_TSP_PARAM, 0x802, "Parameter input error"},
    {ERR_TSP_RANGE, 0x803, "Array out of range"},
    {ERR_TSP_MEMORY, 0x804, "Insufficient memory!"},
    {ERR_TSP_TS_RESOURCE, 0x805, "Insufficient TS resources!"},
    {ERR_TSP_TS_ABNORMAL, 0x806, "TS data abnormal"},
    {ERR_TSP_TS_NOT_EXIST, 0x807, "TS data does not exist"},
    {ERR_TSP_PSI_TIMEOUT, 0x808, "PSI filter timeout"},
    {ERR_TSP_CRC, 0x809, "CRC error"},
    {ERR_TSP_PROG_EXISTS, 0x80A, "Program already exists"},
    {ERR_TSP_PID_CONFLICT, 0x80B, "PID Conflict!"},
    {ERR_TSP_SID_CONFLICT, 0x80D, "Service ID conflict!"},
    {ERR_TSP_PID_EXISTS, 0x80E, "PID already exists"},
    {ERR_TSP_PID_MUX, 0x80F, "PID Mux fail!"},
    {ERR_TSP_DESCRAMBLE_BYPASS, 0x810, "Descramble and bypass conflict!"},
    {ERR_TSP_CHANNEL_CONFLICT, 0x812, "Program Channel conflict!"},
    {ERR_TSP_OUTPUT_TS, 0x813, "Output board construct outputTS error!"},
    {ERR_TSP_DEST_MAX, 0x814, "Dest num reached its maximum!"},
    {ERR_CAM1_CONFLICT, 0x881, "CAM1 configuration conflict!"},
    {ERR_CAM2_CONFLICT, 0x882, "CAM2 configuration conflict!"},
    {ERR_SI_PARAM, 0x902, "Parameter input error"},
    {ERR_SI_RANGE, 0x903, "Array out of range"},
    {ERR_SI_SUBTABLE_EXISTS, 0x904, "SI Subtable ID already exists"},
    {ERR_SI_NIT_EXISTS, 0x905, "NIT already exists"},
    {ERR_SI_NIT_NOT_EXIST, 0x906, "NIT does not exist"},
    {ERR_UPG_SUBBOARD_TIMEOUT, 0xA07, "Subboard upgade time out"},
    {ERR_UPG_VERSION_OLDER, 0xA08, "You can only upgrade to software later than "},
};

class ErrRows : public ::testing::Test {
protected:
    void SetUp() override { g_enLanguage.store(1); }
    void TearDown() override { g_enLanguage.store(1); }
};

TEST_F(ErrRows, EveryCodeGivesItsOwnText)
{
    for (const Row &r : kRows) {
        SCOPED_TRACE(r.code);
        const char *text = err_GetErrCodeString(r.code);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, r.text);
    }
}

TEST_F(ErrRows, EveryNamedCodeIsItsRow)
{
    for (const Named &n : kNamed) {
        SCOPED_TRACE(n.text);
        EXPECT_EQ(n.value, n.code);
        const char *text = err_GetErrCodeString(n.value);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, n.text);
    }
    // The thread starters' code has no row of its own.
    EXPECT_EQ(ERR_THREAD_START, 1537u);
    EXPECT_EQ(err_GetErrCodeString(ERR_THREAD_START), nullptr);
}

}  // namespace
