// The device tables and the two file-level blocks, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "AlgorithmTypes.h"
#include "core/HYN_HY27UF082G2M_48TSOP.h"
#include "core/lm_alg.h"

namespace {

// Compares the constant device tables and the two identification blocks with their expected
// contents. The tables are checked field by field, and the blocks by fixed byte offsets, including
// the zero padding behind their texts. Other code derives its geometry, pins and mark position
// from these tables, so a changed value here changes its behaviour too.
TEST(DeviceTables, ParametersOfTheDevice) {
    const DEVPARMS& p = HY27UF082G2M_Parms;
    EXPECT_EQ(p.reserved0, 1u);
    EXPECT_EQ(p.reserved8[0], 0x64);
    EXPECT_EQ(p.reserved8[1], 0x00);
    EXPECT_EQ(p.id_maker, 0xAD);
    EXPECT_EQ(p.id_device, 0xDA);
    EXPECT_EQ(p.bus_width, 8);
    EXPECT_EQ(p.dev_bytes, 276824064u);
    EXPECT_EQ(p.dev_blocks, 2048u);
    EXPECT_EQ(p.pin_count, 48);
    EXPECT_EQ(p.supply1, 330);
    EXPECT_EQ(p.supply2, 800);
    EXPECT_EQ(p.supply3, 300);
    EXPECT_EQ(p.erase_timeout, 5000u);
    EXPECT_EQ(p.program_timeout, 500u);
    EXPECT_EQ(p.reserved44, 3u);
    // Bit 15 set with low bits 0 gives a mark offset of 0; a plain 0 would select the default
    // offset instead.
    EXPECT_EQ(p.bb_mark, 0x8000u);
    EXPECT_EQ(p.bus_flags, 0x1u);
    EXPECT_EQ(p.reset_flags, 0x1u);
    EXPECT_EQ(p.mode_flags, 0u);
    // Mode flags of 0 still count as one die, not as none.
    EXPECT_EQ(ModeDieCount(p.mode_flags), 1u);
}

TEST(DeviceTables, PinTable) {
    struct Pin {
        int pin;
        uint16_t flag, name;
        uint32_t kind;
    };
    // Only the used pins are listed. A pin missing here must hold the filler entry: flag 0, name
    // 31, kind 0.
    const Pin used[] = {{6, 1, 169, 1},  {7, 0, 15, 1},   {8, 0, 167, 4},  {9, 1, 160, 1},  {12, 0, 1, 10},
                        {13, 0, 3, 11},  {16, 0, 164, 1}, {17, 0, 165, 1}, {18, 0, 166, 4}, {19, 0, 12, 1},
                        {29, 0, 32, 4},  {30, 0, 33, 4},  {31, 0, 34, 4},  {32, 0, 35, 4},  {36, 0, 3, 11},
                        {37, 0, 1, 10},  {41, 0, 36, 4},  {42, 0, 37, 4},  {43, 0, 38, 4},  {44, 0, 39, 4}};
    for (int pin = 1; pin <= 48; ++pin) {
        // Pins are numbered from 1 and the array from 0, so pin 48 is entry 47.
        const DEVPINS& e = HY27UF082G2M_Pins[pin - 1];
        const Pin* u = nullptr;
        for (const Pin& x : used)
            if (x.pin == pin) u = &x;
        if (u) {
            EXPECT_EQ(e.flag, u->flag) << pin;
            EXPECT_EQ(e.name, u->name) << pin;
            EXPECT_EQ(e.kind, u->kind) << pin;
        } else {
            EXPECT_EQ(e.flag, 0) << pin;
            EXPECT_EQ(e.name, 31) << pin;
            EXPECT_EQ(e.kind, 0u) << pin;
        }
    }
}

TEST(DeviceTables, BlockAddressTableCoversTheDeviceWithoutGaps) {
    for (uint32_t b = 0; b < 2048; ++b) {
        // A block is 64 pages of 2112 bytes, 135168 in all. Block 1 runs from 135168 to 270335,
        // directly behind block 0.
        ASSERT_EQ(HY27UF082G2M_Sectors[b].start, b * 135168u);
        ASSERT_EQ(HY27UF082G2M_Sectors[b].end, b * 135168u + 135167u);
    }
}

TEST(DeviceTables, NandGeometryAndPins) {
    const StdNandParamsPins& n = HY27UF082G2M_NandParms;
    // Both arrays must keep the same order, since a failure reports only the index: 8, for
    // example, is the reset timeout. The values 164 to 167 and 169 also appear as names in the pin
    // table, so the two tables have to agree.
    const uint32_t expected[] = {2048, 2048, 64, 40, 2048, 64, 3, 30, 500, 166, 167, 165, 164, 8, 169};
    const uint32_t actual[] = {n.dev_blocks, n.image_blocks, n.pages_per_blk, n.blk_bad_max, n.main_words,
                               n.spare_words, n.ale_style,   n.read_timeout,  n.reset_timeout, n.pin_we,
                               n.pin_oe,      n.pin_ale,     n.pin_cle,       n.pin_ce,     n.pin_se};
    for (size_t i = 0; i < sizeof expected / sizeof expected[0]; ++i) EXPECT_EQ(actual[i], expected[i]) << i;
    EXPECT_EQ(n.scheme_setting, nullptr);
    EXPECT_EQ(n.block_offset, 0u);
    EXPECT_EQ(n.sm_byte, 0);
}

// The explicit length keeps zero bytes in the string, so padding is compared too.
std::string Text(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

uint32_t Be32(const uint8_t* p) {
    // Assembling the bytes by hand gives the same result on any host byte order. The casts come
    // before the shifts so that a high first byte cannot reach the sign bit of an int.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

TEST(ModuleBlocks, LoadModuleConfigurationByteForByte) {
    const uint8_t* b = lm_configuration.bytes;
    // Big-endian fields, as the target stores them.
    const uint8_t head[] = {0x2B, 0xAD, 0x4A, 0xDA, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x01, 0x0E};
    EXPECT_EQ(std::memcmp(b, head, sizeof head), 0);
    // This field is the length of the text at offset 68: 0x010E is 270.
    EXPECT_EQ(Be32(b + 8), 270u);
    for (size_t i = 12; i < 36; ++i) EXPECT_EQ(b[i], 0) << i;  // load address patched by the loader
    EXPECT_EQ(Text(b + 36, 32), std::string("OSE load module") + std::string(17, '\0'));
    const std::string text =
        "OSE_LM_IDENTITY=6354516Z\n"
        "OSE_LM_STACK_SIZES=64,128,256,512,0x400,0x800,0x1000,0x2000\n"
        "OSE_LM_SIGNAL_SIZES=8,16,32,64,128,0x100,0x400,0x1000\n"
        "OSE_LM_POOL_SIZE=0x8000\n"
        "OSE_LM_SUPERVISOR_MODE=YES\n"
        "OSE_LM_MAIN_NAME=6354516Z\n"
        "OSE_LM_MAIN_STACK_SIZE=0x1000\n"
        "OSE_LM_MAIN_PRIORITY=20\n";
    // Ties the expected text to the length field before the bytes are compared; editing a setting
    // means updating both.
    ASSERT_EQ(text.size(), 270u);
    EXPECT_EQ(Text(b + 68, 270), text);
    // The text ends at offset 338, and the rest up to 4164 must stay zero.
    for (size_t i = 68 + 270; i < sizeof lm_configuration.bytes; ++i) ASSERT_EQ(b[i], 0) << i;
    EXPECT_EQ(sizeof lm_configuration.bytes, 4164u);
}

TEST(ModuleBlocks, AlgorithmIdentification) {
    const char* b = alg_identification.bytes;
    EXPECT_EQ(std::string(b, 40), std::string("Quorvane Corporation Algorithm") + std::string(10, '\0'));
    // Reads up to the first zero byte, so the lines end where the padding begins.
    std::string lines(b + 40);
    EXPECT_EQ(lines.rfind("OS=OSE 4.3.1\nCompiler=", 0), 0u);
    size_t date = lines.find("\nBuilddate=");
    ASSERT_NE(date, std::string::npos);
    // The label with its leading newline is 11 characters long, and the value runs to the next
    // newline.
    std::string builddate = lines.substr(date + 11, lines.find('\n', date + 1) - date - 11);
    // "August 15 2011 19:40:24": month name, day, year, time.
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(builddate[0])));
    // A time such as 19:40:24 takes the last 8 characters, so the space before it is ninth from
    // the end and the colon before the seconds third.
    EXPECT_EQ(builddate.substr(builddate.size() - 9, 1), " ");
    EXPECT_EQ(builddate[builddate.size() - 3], ':');
    size_t sig = lines.find("\nEncryption=1\nSignature=");
    ASSERT_NE(sig, std::string::npos);
    // The two labels with their newlines take 24 characters. The signature runs to the end of the
    // text, so a trailing newline would break the length check.
    std::string signature = lines.substr(sig + 24);
    EXPECT_EQ(signature.size(), 58u);
    for (char c : signature) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << c;
    size_t end = 40 + lines.size();
    for (size_t i = end; i < sizeof alg_identification.bytes; ++i) ASSERT_EQ(b[i], 0) << i;
    EXPECT_EQ(sizeof alg_identification.bytes, 1052u);
}

}  // namespace
