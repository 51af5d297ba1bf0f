// The 64 BISS-E control words with their register writes on the simulated
// FPGA: the shipped path (one library context, the cipher fetched once)
// beside one that fetches the cipher again for every key.
#include "descramble/biss.h"
#include "descramble/biss_des.h"

#include "core/platform.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"
#include "sim/sysfs.h"
#include "tests/fuzz/iplink_fuzz_init.h"

#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstring>
#include <fstream>

namespace {

void SetUpCard()
{
    FuzzQuietInit("biss-bench");
    const std::string profile = (FuzzRootHolder() / "profile.json").string();
    std::ofstream(profile) << R"({"card": {"slot": 2, "board_value": 1, "port_count": 4}})";
    Platform_SetSim(profile);
    SimProfile_Load(profile);
    SimSysfs_Create(SimProfile_Get());
    SimFpga_Reset();
    FPGA_REG_Map();
    for (u8 n = 0; n < BISS_KEY_ENTRIES; ++n) {
        BissKeyEntry *e = getBissParamHandle(n);
        e->u8Mode = BISS_MODE_E;
        for (u8 i = 0; i < 8; ++i) e->au8EncryptedWord[i] = static_cast<u8>(n * 31 + i * 7);
        for (u8 i = 0; i < 7; ++i) e->au8InjectedId[i] = static_cast<u8>(n * 13 + i * 3 + 1);
    }
}

u32 Word(const u8 *b) { return u32{b[0]} << 24 | u32{b[1]} << 16 | u32{b[2]} << 8 | b[3]; }

void BM_BissControlWords_FetchedOnce(benchmark::State &state)
{
    for (auto _ : state) qx_bissSetAllParameters();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * BISS_KEY_ENTRIES);
}
BENCHMARK(BM_BissControlWords_FetchedOnce)->Unit(benchmark::kMicrosecond);

void BM_BissControlWords_FetchPerKey(benchmark::State &state)
{
    OSSL_LIB_CTX *lib = OSSL_LIB_CTX_new();
    OSSL_PROVIDER *legacy = OSSL_PROVIDER_load(lib, "legacy");
    OSSL_PROVIDER *base = OSSL_PROVIDER_load(lib, "default");
    if (legacy == nullptr || base == nullptr) {
        state.SkipWithError("no legacy module");
        return;
    }
    u8 cwFirst[8] = {};
    for (auto _ : state) {
        for (u8 n = 0; n < BISS_KEY_ENTRIES; ++n) {
            const BissKeyEntry *e = getBissParamHandle(n);
            u8 key[8], plain[8], sw[6], cw[8];
            Biss_MakeDesKey(e->au8InjectedId, key);
            EVP_CIPHER *cipher = EVP_CIPHER_fetch(lib, "DES-ECB", nullptr);
            EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
            int len = 0;
            EVP_DecryptInit_ex2(ctx, cipher, key, nullptr, nullptr);
            EVP_CIPHER_CTX_set_padding(ctx, 0);
            EVP_DecryptUpdate(ctx, plain, &len, e->au8EncryptedWord, 8);
            EVP_CIPHER_CTX_free(ctx);
            EVP_CIPHER_free(cipher);
            u64 bits = 0;
            for (u32 i = 0; i < 8; ++i) bits = bits << 6 | ((plain[i] >> 1) & 0x3F);
            for (u32 i = 0; i < 6; ++i) sw[i] = static_cast<u8>(bits >> (40 - 8 * i));
            Biss_MakeControlWord(sw, cw);
            if (n == 0) std::memcpy(cwFirst, cw, sizeof cw);
            const u32 words[2] = {Word(cw + 4), Word(cw)};
            FPGA_writeBissKey(n, words);
        }
    }
    // The same words as the shipped path gives.
    const u8 *esw = getBissParamHandle(0)->au8EncryptedWord;
    u8 sw[6], cw[8];
    if (Biss_DecryptSessionWord(esw, getBissParamHandle(0)->au8InjectedId, sw) == 1) Biss_MakeControlWord(sw, cw);
    if (std::memcmp(cw, cwFirst, sizeof cw) != 0) state.SkipWithError("the two paths disagree");
    OSSL_PROVIDER_unload(legacy);
    OSSL_PROVIDER_unload(base);
    OSSL_LIB_CTX_free(lib);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * BISS_KEY_ENTRIES);
}
BENCHMARK(BM_BissControlWords_FetchPerKey)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The 64 register sequences alone: the floor under both paths.
void BM_BissControlWords_WritesOnly(benchmark::State &state)
{
    const u32 words[2] = {0x01020306, 0x0405060F};
    for (auto _ : state)
        for (u8 n = 0; n < BISS_KEY_ENTRIES; ++n) FPGA_writeBissKey(n, words);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * BISS_KEY_ENTRIES);
}
BENCHMARK(BM_BissControlWords_WritesOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv)
{
    SetUpCard();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
