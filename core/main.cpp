/*
 * Declares the module's one static process and builds two constant blocks, the loader
 * configuration and the identification text. Both are assembled by constexpr functions from zeroed
 * arrays, so bytes that are not written stay zero, and the attributes on the definitions put each
 * block in its own named section.
 */
#include <cstddef>

#include "core/lm_alg.h"
#include "ose.h"

void lm_alg_main() {
    LmAlgInit();
    stop(current_process());
}

const OSE_PROCESS_DEF ose_lm_static_processes[] = {
    {"lm_alg_main", lm_alg_main, 13, 4000},
};
// Must be changed together with the table above.
const uint32_t ose_lm_static_process_count = 1;

namespace {

// Stores the most significant byte first whatever the processor's own order: 4096 becomes 00 00 10
// 00.
constexpr void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Copies no terminator and returns the length, so a caller can add the result to its offset and
// append the next text.
constexpr size_t PutText(uint8_t* p, const char* s) {
    size_t n = 0;
    while (s[n]) {
        p[n] = static_cast<uint8_t>(s[n]);
        ++n;
    }
    return n;
}

constexpr const char* kLmConfigLines[] = {
    "OSE_LM_IDENTITY=6354516Z",
    "OSE_LM_STACK_SIZES=64,128,256,512,0x400,0x800,0x1000,0x2000",
    "OSE_LM_SIGNAL_SIZES=8,16,32,64,128,0x100,0x400,0x1000",
    "OSE_LM_POOL_SIZE=0x8000",
    "OSE_LM_SUPERVISOR_MODE=YES",
    "OSE_LM_MAIN_NAME=6354516Z",
    "OSE_LM_MAIN_STACK_SIZE=0x1000",
    "OSE_LM_MAIN_PRIORITY=20",
};

constexpr LmConfigurationBlock MakeLmConfiguration() {
    LmConfigurationBlock c{};
    uint8_t* b = c.bytes;
    PutBe32(b + 0, 0x2BAD4ADAu);
    PutBe32(b + 4, 4096);
    size_t len = 0;
    for (const char* line : kLmConfigLines) {
        // The 24 characters of the first line fill offsets 68 to 91, its newline goes to 92, and
        // with len at 25 the next line starts at 93.
        len += PutText(b + 68 + len, line);
        b[68 + len++] = '\n';
    }
    PutBe32(b + 8, static_cast<uint32_t>(len));
    // Offset 20, the block's own load address, is patched by the loader.
    PutText(b + 36, "OSE load module");
    return c;
}

constexpr const char* MonthName(const char* date) {
    // __DATE__ is "Mmm dd yyyy".
    const char* names[] = {"January", "February", "March",     "April",   "May",      "June",
                           "July",    "August",   "September", "October", "November", "December"};
    const char* abbr = "JanFebMarAprMayJunJulAugSepOctNovDec";
    for (int m = 0; m < 12; ++m)
        if (abbr[3 * m] == date[0] && abbr[3 * m + 1] == date[1] && abbr[3 * m + 2] == date[2]) return names[m];
    return "January";
}

constexpr AlgIdentificationBlock MakeIdentification() {
    AlgIdentificationBlock id{};
    uint8_t tmp[kAlgIdentificationBytes] = {};
    PutText(tmp, "Quorvane Corporation Algorithm");
    // The name takes 30 bytes and the text lines start at the fixed offset 40, which leaves ten
    // zeros between them.
    size_t n = 40;
    const char* date = __DATE__;
    n += PutText(tmp + n, "OS=OSE 4.3.1\nCompiler=GNU C++ ");
    n += PutText(tmp + n, __VERSION__);
    n += PutText(tmp + n, "\nBuilddate=");
    n += PutText(tmp + n, MonthName(date));
    tmp[n++] = ' ';
    // __DATE__ pads a one-digit day with a space, which is dropped here so that only one space
    // follows the month.
    if (date[4] != ' ') tmp[n++] = static_cast<uint8_t>(date[4]);
    tmp[n++] = static_cast<uint8_t>(date[5]);
    tmp[n++] = ' ';
    for (int i = 7; i < 11; ++i) tmp[n++] = static_cast<uint8_t>(date[i]);
    tmp[n++] = ' ';
    n += PutText(tmp + n, __TIME__);
    n += PutText(tmp + n, "\nEncryption=1\nSignature=7C1DF56FE2808A64D4B69215FA0EF4F8277D0A2333D77B665484B03F37");
    tmp[n] = 0;  // the lines end with one zero byte; the rest stays zero
    for (size_t i = 0; i < kAlgIdentificationBytes; ++i) id.bytes[i] = static_cast<char>(tmp[i]);
    return id;
}

}  // namespace

__attribute__((section(".lm_configuration"), used)) const LmConfigurationBlock lm_configuration =
    MakeLmConfiguration();
__attribute__((section(".alg_identification"), used)) const AlgIdentificationBlock alg_identification =
    MakeIdentification();
