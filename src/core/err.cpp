#include "core/err.h"

#include "core/log.h"

std::atomic<u32> g_enLanguage{1};

const ErrCodeText_st g_stErrArray[] = {
    {0x000, "Success!", "成功！"},
    {0x001, "Failure!", "失败！"},
    {0x002, "Configure timeout!", "配置超时！"},
    {0x003, "Version error!", "版本错误！"},
    {0x004, "Parameter error!", "参数错误！"},
    {0x005, "CRC error!", "CRC校验错误！"},
    {0x006, "File doesn't exist!", "文件不存在！"},
    {0x007, "File doesn't read!", "文件无法读取！"},
    {0x008, "Insufficient memory!", "内存不足！"},
    {0x009, "Check upgrade file header failed", "升级文件头校验失败"},
    {0x00A, "Check network synchronization failed", "网络同步检查失败"},
    {0x00B, "No DNS information", "没有DNS信息"},
    {0x00C, "No NetWork Card information", "没有网卡信息"},
    {0x00D, "Parameter has been modified", "参数已被修改"},
    {0x00E, "Real-time stream abnormal", "实时流异常"},
    {0x00F, "Data structure does not match", "数据结构不匹配"},
    {0x010, "Hardware version  does not match", "硬件版本不匹配"},
    {0x011, "Device temperature is too high", "设备温度过高"},
    {0x012, "Unzip upgrade file failed", "升级文件解压失败"},

    {0x202, "Encoder config timeout!", "编码器配置超时！"},
    {0x203, "Encoder parameters error!", "编码器参数错误！"},
    {0x204, "Encoder firmware error!", "编码器固件错误！"},
    {0x205, "Encoder doesn't lock signal!", "编码器未锁定信号！"},

    {0x306, "Web sent wrong parameters!", "网页发送的参数错误！"},
    {0x307, "Get wrong parameters from server-side!", "从服务器端获取的参数错误！"},
    {0x30B, "Compress file failed!", "文件压缩失败！"},
    {0x30C, "Failure to create directory!", "创建目录失败！"},
    {0x303, "Open memory failed!", "打开内存失败！"},
    {0x304, "Get PE parameters failed!", "获取PE参数失败！"},
    {0x305, "Set PE parameters failed!", "设置PE参数失败！"},
    {0x308, "User authentication failed!", "用户认证失败！"},
    {0x309, "Get player failed!", "获取播放器失败！"},
    {0x30A, "Get program list failed!", "获取节目列表失败！"},
    {0x33D, "Nonsupport softreboot!", "不支持软重启，请手动给板卡断电后重新上电！"},
    {0x33E, "Reboot Error!", "重启错误！"},

    {0x402, "Username or password, length error", "用户名或密码长度错误"},
    {0x403, "Please Login", "请登录"},
    {0x404, "User does not exist", "用户不存在"},
    {0x405, "Users reach to the maximum number", "用户数已达到上限"},
    {0x406, "File open failed!", "文件打开失败！"},
    {0x407, "Password error", "密码错误"},

    {0x502, "Thread creation failed", "线程创建失败"},
    {0x503, "Serial port receive data loss", "串口接收数据丢失"},
    {0x504, "Serial port receive data header error", "串口接收数据头错误"},
    {0x505, "Serial port receive data slot error", "串口接收数据槽位错误"},
    {0x506, "Receive data loss via IP", "IP接收数据丢失"},
    {0x507, "Output board's ip temp data full", "输出板卡的IP临时数据已满"},
    {0x508, "Output board's ip temp data combinepack error", "输出板卡的IP临时数据组包错误"},

    {0x602, "IP communication socket open failed!", "IP通信套接字打开失败！"},
    {0x603, "IP communication socket connect failed!", "IP通信套接字连接失败！"},
    {0x604, "IP communication connect time out!", "IP通信连接超时！"},
    {0x605, "IP communication send failed!", "IP通信发送失败！"},

    {0x800, "CAM was removed", "CAM已被拔出"},
    {0x881, "CAM1 configuration conflict!", "CAM1配置冲突！"},
    {0x882, "CAM2 configuration conflict!", "CAM2配置冲突！"},
    {0x802, "Parameter input error", "参数输入错误"},
    {0x803, "Array out of range", "数组越界"},
    {0x804, "Insufficient memory!", "内存不足！"},
    {0x805, "Insufficient TS resources!", "TS资源不足！"},
    {0x806, "TS data abnormal", "TS数据异常"},
    {0x807, "TS data does not exist", "TS数据不存在"},
    {0x808, "PSI filter timeout", "PSI过滤超时"},
    {0x809, "CRC error", "CRC校验错误"},
    {0x80A, "Program already exists", "节目已存在"},
    {0x80E, "PID already exists", "PID已存在"},
    {0x80B, "PID Conflict!", "PID冲突！"},
    {0x80D, "Service ID conflict!", "节目号冲突！"},
    {0x80F, "PID Mux fail!", "PID复用失败，输出板卡的版本不支持PID复用！"},
    {0x810, "Descramble and bypass conflict!", "解扰与直通冲突！"},
    {0x812, "Program Channel conflict!", "节目通道冲突！"},
    {0x813, "Output board construct outputTS error!", "输出板卡构建输出TS错误！"},
    {0x814, "Dest num reached its maximum!", "目的数量已达到上限！"},

    {0x902, "Parameter input error", "参数输入错误"},
    {0x903, "Array out of range", "数组越界"},
    {0x904, "SI Subtable ID already exists", "SI子表ID已存在"},
    {0x905, "NIT already exists", "NIT已存在"},
    {0x906, "NIT does not exist", "NIT不存在"},

    {0xA07, "Subboard upgade time out", "子板升级超时"},
    {0xA08, "You can only upgrade to software later than ", "只能升级到比以下版本更新的软件："},

    {ERR_CODE_END, "", ""},
};

int err_SetLanguage(u32 language)
{
    if (language > ERR_LANG_MAX) {
        return -1;
    }
    g_enLanguage.store(language);
    return 0;
}

const char *err_GetErrCodeString(u32 code)
{
    const u32 language = g_enLanguage.load();
    if (language > ERR_LANG_MAX) {
        log_printf("ERROR", "SYS", "[%s:%d] [%s]%d: Can't support this lanuage [%d]!\r\n\n",
                   __func__, __LINE__, __func__, __LINE__, static_cast<int>(language));
        return nullptr;
    }
    for (const ErrCodeText_st *row = g_stErrArray; row->u32ErrCode != ERR_CODE_END; ++row) {
        if (row->u32ErrCode == code) {
            return language == ERR_LANG_CHINESE ? row->cnText : row->enText;
        }
    }
    return nullptr;
}
