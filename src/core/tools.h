#pragma once
// Small tools shared across the card: CRC-32, hex text, address text,
// 16-bit text, byte packing for the FPGA and a diagnostic load reading.
#include "core/types.h"

#include <cstddef>
#include <string>
#include <string_view>

constexpr u32 COMMON_ADDR_TEXT_LEN = 16;  // "255.255.255.255" and its zero

// The cap of a settings or text file read whole, far above any real one.
constexpr u32 COMMON_TEXT_FILE_MAX = 1u << 20;
constexpr u32 COMMON_READ_OK = 0;
constexpr u32 COMMON_READ_MISSING = 1;   // absent, or not a regular file (FIFO, device, folder)
constexpr u32 COMMON_READ_TOO_LARGE = 2;
constexpr u32 COMMON_READ_FAILED = 3;

// CRC-32, polynomial 0x04C11DB7, most significant bit first, no reflection,
// no final XOR. An initial value of 0 stands for 0xFFFFFFFF (the MPEG-2 form
// of PSI/SI sections and stored files); the links start with 0x04C11DB7.
u32 Common_CRCCalculate(const u8 *data, u32 length, u32 initial);

// Value of a hex digit, 255 for any other character.
u8 ConvertHexChar(char c);
// Pairs of hex digits to bytes, the text limited to twice outSize; an odd
// last digit gives one more byte. Returns the bytes written, -1 on a missing
// argument.
int HexStrTobyte(const char *hex, u8 *out, u32 outSize);

// Two upper-case hex digits per byte, no terminating zero. *capacity holds
// the room in characters and receives the characters written (also returned);
// -1 when an argument is missing or the text would not fit.
int byteToHexStr(const u8 *bytes, u32 count, char *out, u32 *capacity);

// Dotted text of an address whose top byte is the first octet. Needs
// COMMON_ADDR_TEXT_LEN bytes for every address; a shorter output is cut.
void Common_AddrU32toString(char *out, size_t outSize, u32 addr);

// Big-endian 16-bit units to bytes, one output byte per unit: a unit with a
// high byte of 0 writes its low byte, any other leaves the byte as it was.
// No terminating zero; out needs length / 2 bytes.
void Common_ConvertUTF16ToASC(const u8 *in, u16 length, u8 *out);

// Every complete group of four bytes becomes one word, first byte most
// significant; nothing is written when length is above 196.
void Common_ChangeBit8To32(u32 *out, const u8 *in, u8 length);

// Logs memory use, CPU use and this program's %CPU and %VSZ from "top".
// 0, or -1 when the process list cannot be read.
int Common_GetSystemAnalysis();

// Reads a whole regular file (a resolved path) of at most maxBytes into
// text. A FIFO or device is never opened for reading, so it cannot hold the
// caller; a larger file is not read at all.
u32 Common_ReadRegularFile(const std::string &realPath, u32 maxBytes, std::string *text);

// The temporary every atomic replace of ours writes first, beside the file:
// "<folder>/.<name>.tmp.XXXXXX" (a mkstemp pattern). The start-up sweep
// removes what a power cut left of that form; the "tmp." keeps it from taking
// a dotfile of someone else's such as ".ts.config.backup".
std::string Common_AtomicTempPattern(const std::string &realPath);
// Results of Common_ReplaceFile: written, or not written with the old file
// as it was and no temporary left.
constexpr u32 COMMON_WRITE_OK = 0;    // the new file is in place
constexpr u32 COMMON_WRITE_OPEN = 1;  // no temporary could be made
constexpr u32 COMMON_WRITE_FILL = 2;  // its permission bits or bytes could not be set
constexpr u32 COMMON_WRITE_SYNC = 3;  // its sync, close or rename failed
// The one writer of the card's files. Replaces the file (a resolved path) as
// a whole: that temporary with the permission bits given, every byte
// written, synced (sync false: benchmarks only), renamed over the old file,
// the folder synced. Once renamed the file is written: a folder sync that
// fails afterwards does not undo that, it only sets *folderSynced (may be
// null) false for the caller to log.
u32 Common_ReplaceFile(const std::string &realPath, const void *data, size_t len, u32 mode, bool sync,
                       bool *folderSynced);
// The same with a text; true when written.
bool Common_WriteFileAtomic(const std::string &realPath, std::string_view data, u32 mode);
// Tests and the simulated card: check(folder) false makes that folder's sync
// fail, as a medium refusing it would (nullptr: none).
void Common_SetFolderSyncCheck(bool (*check)(const std::string &folder));
