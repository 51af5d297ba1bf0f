/*
 * Finds the PID that carries a channel's T2-MI stream and hands it to the FPGA. The search points
 * a scanner at the channel, reads the PAT for the PMT PID, then reads the PMT for the elementary
 * stream PID. TSP_ScanT2MIPid wraps this with the request check and the search register, and
 * TSP_ScanT2MIPidAfterRelock adds the auto-scan mutex. The section, PAT and PMT buffers are looked
 * up by scanner index, so two searches must not use one scanner at the same time.
 */
#include "scan/t2mi.h"

#include "board/streamid.h"
#include "core/log.h"
#include "devices/fpga_reg.h"
#include "scan/scanner.h"
#include "section/sitable.h"
#include "tsmodel/store.h"

// Returns 0 with *pid set; on any error *pid is left untouched.
u32 TSP_GetT2MIPid(u8 siMode, u8 scanner, u16 channel, u16 *pid)
{
    u8 *buf = TSP_GetSectionBuffer(scanner);
    PATInfo_st *pat = TSP_GetPATBuffer(scanner);
    PMTInfo_st *pmt = TSP_GetPMTBuffer(scanner);
    if (buf == nullptr || pat == nullptr || pmt == nullptr || pid == nullptr) {
        return TSP_ERR_PARAM;
    }
    // The scanner listens to the channel asked for, whatever its index.
    FPGA_REG_Write(512u + scanner, TSP_InputChannel2StreamID(channel));
    // The 0, 1, 0 pulse follows the stream selection, so it happens with the new stream ID in
    // place. Scanner 2, for example, uses registers 514 and 526.
    FPGA_REG_Write(524u + scanner, 0);
    FPGA_REG_Write(524u + scanner, 1);
    FPGA_REG_Write(524u + scanner, 0);

    u32 r = TSP_GetPATSection(scanner, siMode, 0, buf, TSP_SECTION_BUF_LEN);
    if (r != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]TSP_GetPAT Error,enErrCode[%08X]\r\n", __func__, __LINE__, r);
        return r;
    }
    r = SIP_ParsePAT(buf, TSP_SECTION_BUF_LEN, pat);
    if (r != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]SIP_ParsePAT Error,enErrCode[%08X]\r\n", __func__, __LINE__, r);
        return r;
    }
    // Several programs are logged but the search goes on with the first; an empty PAT ends it, as
    // entry 0 would hold nothing.
    if (pat->u16ProgramNum > 1) {
        log_printf("ERROR", "TSP", "[%s:%d]PMT PID NUM > 1[%d]\r\n", __func__, __LINE__, pat->u16ProgramNum);
    } else if (pat->u16ProgramNum == 0) {
        log_printf("ERROR", "TSP", "[%s:%d]PMT PID NOT EXIST!\r\n", __func__, __LINE__);
        return TSP_ERR_NO_PID;
    }
    const u16 pmtPid = pat->arstProgram[0].u16PMTPID;
    const u16 service = pat->arstProgram[0].u16ProgramNumber;
    // Overwrites the PAT section in buf, which is why the PAT had to be parsed into its own
    // structure first.
    r = TSP_GetPMTSection(scanner, siMode, 0, pmtPid, service, buf, TSP_SECTION_BUF_LEN);
    if (r != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]TSP_GetPMTSection Error,enErrCode[%08X],u16PMTPID[%u],u16ServiceID[%u]\r\n",
                   __func__, __LINE__, r, pmtPid, service);
        return r;
    }
    r = SIP_ParsePMT(buf, TSP_SECTION_BUF_LEN, pmt);
    if (r != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]SIP_ParsePMT Error,enErrCode[%08X]\r\n", __func__, __LINE__, r);
        return r;
    }
    // Same rule as for programs: with three streams the first is taken, with none the search
    // fails.
    if (pmt->u8EsNum > 1) {
        log_printf("ERROR", "TSP", "[%s:%d]ES PID NUM > 1[%d]\r\n", __func__, __LINE__, pmt->u8EsNum);
    } else if (pmt->u8EsNum == 0) {
        log_printf("ERROR", "TSP", "[%s:%d]ES PID NOT EXIST!\r\n", __func__, __LINE__);
        return TSP_ERR_NO_PID;
    }
    *pid = pmt->arstEs[0].u16Pid;
    log_printf("INFO", "TSP", "[%s:%d]TSP_GetT2MIPid,u8TSScannerIndex[%u],T2MIPid[%u]\r\n", __func__, __LINE__, scanner,
               *pid);
    return 0;
}

// A result of 0 can also mean that no search was requested, in which case the PID register is not
// written.
u32 TSP_ScanT2MIPid(u16 channel, u8 siMode)
{
    u8 scanner = 0;
    u32 r = TSP_DistributeTSScanner(channel, &scanner);
    if (r != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_DistributeTSScanner Error,enErrCode[%08X]\n", __func__,
                   __LINE__, channel, r);
        return r;
    }
    u32 ask = 0;
    FPGA_REG_Read(T2MI_REG_REQUEST + channel, &ask);
    // Just the low byte counts as the request: 0x0100 asks for nothing, 0x0101 starts a search.
    if ((ask & 0xFFu) == 0) {
        return 0;
    }
    FPGA_REG_Write(T2MI_REG_SEARCH, 1);
    u16 pid = 0;
    // A failure does not return at once, because the search register must go back to 0 on both
    // paths. The channel's PID register is written on success alone, so a failed search leaves its
    // earlier value.
    r = TSP_GetT2MIPid(siMode, scanner, channel, &pid);
    if (r == 0) {
        FPGA_REG_Write(T2MI_REG_PID + channel, pid);
    } else {
        log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_GetT2MIPid Error,enErrCode[%08X]\n", __func__, __LINE__,
                   channel, r);
    }
    FPGA_REG_Write(T2MI_REG_SEARCH, 0);
    return r;
}

// Holds the auto-scan mutex for the whole scan, including its section reads. TSP_ScanT2MIPid does
// not take it itself.
u32 TSP_ScanT2MIPidAfterRelock(u16 channel, u8 siMode)
{
    TSP_AutoScanMutexLock();
    const u32 rc = TSP_ScanT2MIPid(channel, siMode);
    TSP_AutoScanMutexUnlock();
    return rc;
}
