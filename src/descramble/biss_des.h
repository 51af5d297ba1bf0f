#pragma once
// Single DES (electronic codebook) for BISS-E, through libcrypto's legacy
// module in a library context of BISS's own, loaded and fetched once.
#include "core/types.h"

constexpr u32 DES_BLOCK = 8;

// Encrypts (decrypt 0; a last partial block is padded with zero bytes, so the
// output holds the length rounded up to 8) or decrypts (decrypt 1; the length
// must be a multiple of 8) block by block with an 8-byte key. 1 done; 0 for a
// missing argument, a zero length, a decryption length that is not a multiple
// of 8, or when DES is not available (logged once).
u8 DesFuction(const u8 *input, u8 *output, u32 length, const u8 *key, u8 decrypt);
// 1 when the legacy module and the cipher could be had.
u8 Des_IsAvailable();
