#include "descramble/biss_des.h"

#include "core/log.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Loaded once and kept for the whole process: fetching per key would redo
// the provider's method look-up for every control word.
struct DesContext_st {
    OSSL_LIB_CTX *lib = nullptr;
    EVP_CIPHER *cipher = nullptr;
};

DesContext_st Load()
{
    DesContext_st d;
    d.lib = OSSL_LIB_CTX_new();
    OSSL_PROVIDER *legacy = d.lib != nullptr ? OSSL_PROVIDER_load(d.lib, "legacy") : nullptr;
    OSSL_PROVIDER *base = d.lib != nullptr ? OSSL_PROVIDER_load(d.lib, "default") : nullptr;
    if (legacy != nullptr && base != nullptr) d.cipher = EVP_CIPHER_fetch(d.lib, "DES-ECB", nullptr);
    if (d.cipher == nullptr) {
        LOG_AT("ERROR", "BISS", "DES not available (legacy module not loaded): BISS-E keys keep their control words\n");
        ERR_clear_error();
    }
    return d;
}

const DesContext_st &Des()
{
    static const DesContext_st s_des = Load();
    return s_des;
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

}  // namespace

u8 Des_IsAvailable() { return Des().cipher != nullptr ? 1 : 0; }

u8 DesFuction(const u8 *input, u8 *output, u32 length, const u8 *key, u8 decrypt)
{
    if (input == nullptr || output == nullptr || key == nullptr || length == 0) return 0;
    if (decrypt != 0 && length % DES_BLOCK != 0) return 0;
    const DesContext_st &d = Des();
    if (d.cipher == nullptr) return 0;
    const u32 whole = (length + DES_BLOCK - 1) / DES_BLOCK * DES_BLOCK;
    std::vector<u8> padded;
    const u8 *in = input;
    if (whole != length) {
        padded.assign(whole, 0);
        std::memcpy(padded.data(), input, length);
        in = padded.data();
    }
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int outLen = 0;
    const bool ok = ctx && EVP_CipherInit_ex2(ctx.get(), d.cipher, key, nullptr, decrypt != 0 ? 0 : 1, nullptr) == 1 &&
                    EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
                    EVP_CipherUpdate(ctx.get(), output, &outLen, in, static_cast<int>(whole)) == 1 &&
                    static_cast<u32>(outLen) == whole;
    if (!padded.empty()) OPENSSL_cleanse(padded.data(), padded.size());
    if (!ok) {
        ERR_clear_error();
        return 0;
    }
    return 1;
}
