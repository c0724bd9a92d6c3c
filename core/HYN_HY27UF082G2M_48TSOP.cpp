#include "core/HYN_HY27UF082G2M_48TSOP.h"

#include "ProgAPI.h"
#include "core/AdapterCodes.h"
#include "core/stdnand.h"

namespace {

constexpr uint32_t kBlocks = 2048;
constexpr uint32_t kPagesPerBlock = 64;
constexpr uint32_t kPageBytes = 2048 + 64;
constexpr uint32_t kBlockBytes = kPagesPerBlock * kPageBytes;  // 135168

struct SectorTable {
    DEVSECTORS s[kBlocks];
};

constexpr SectorTable MakeSectors() {
    SectorTable t{};
    for (uint32_t b = 0; b < kBlocks; ++b) t.s[b] = DEVSECTORS{b * kBlockBytes, b * kBlockBytes + kBlockBytes - 1};
    return t;
}
constexpr SectorTable kSectorTable = MakeSectors();

}  // namespace

const DEVPARMS HY27UF082G2M_Parms = {
    1,                    // not read by the algorithm
    adapter::kTsop48Nand, // adapter_code
    {0x64, 0x00},         // not read by the algorithm
    0xAD,                 // id_maker
    0xDA,                 // id_device
    8,                    // bus_width
    0,
    kBlocks * kBlockBytes,  // dev_bytes: 276824064
    kBlocks,                // dev_blocks
    48,                     // pin_count
    330,                    // supply1
    800,                    // supply2
    300,                    // supply3
    0,
    5000,    // erase_timeout
    500,     // program_timeout
    3,       // not read by the algorithm
    0x8000,  // bb_mark: position given, spare offset 0
    0x1,     // bus_flags: two-step read
    0x1,     // reset_flags: reset before each program command
    0,       // mode_flags
    {0, 0, 0, 0, 0},
};

#define NC {0, 31, 0}
const DEVPINS HY27UF082G2M_Pins[48] = {
    NC, NC, NC, NC, NC,                // 1-5
    {1, 169, 1},                       // 6: A9, spare enable
    {0, 15, 1},                        // 7: ready/busy
    {0, 167, 4},                       // 8: A7, read enable
    {1, 160, 1},                       // 9: A0, chip enable
    NC, NC,                            // 10-11
    {0, 1, 10},                        // 12: supply
    {0, 3, 11},                        // 13: ground
    NC, NC,                            // 14-15
    {0, 164, 1},                       // 16: A4, CLE
    {0, 165, 1},                       // 17: A5, ALE
    {0, 166, 4},                       // 18: A6, write enable
    {0, 12, 1},                        // 19: write protect
    NC, NC, NC, NC, NC, NC, NC, NC, NC,  // 20-28
    {0, 32, 4}, {0, 33, 4}, {0, 34, 4}, {0, 35, 4},  // 29-32: D0-D3
    NC, NC, NC,                        // 33-35
    {0, 3, 11},                        // 36: ground
    {0, 1, 10},                        // 37: supply
    NC, NC, NC,                        // 38-40
    {0, 36, 4}, {0, 37, 4}, {0, 38, 4}, {0, 39, 4},  // 41-44: D4-D7
    NC, NC, NC, NC,                    // 45-48
};
#undef NC

const DEVSECTORS* const HY27UF082G2M_Sectors = kSectorTable.s;

const StdNandParamsPins HY27UF082G2M_NandParms = {
    kBlocks,         // dev_blocks
    kBlocks,         // image_blocks
    kPagesPerBlock,  // pages_per_blk
    40,              // blk_bad_max
    2048,            // main_words
    64,              // spare_words
    3,               // ale_style: 2 column + 3 row cycles
    30,              // read_timeout
    500,             // reset_timeout
    166,             // pin_we: A6
    167,             // pin_oe: A7
    165,             // pin_ale: A5
    164,             // pin_cle: A4
    8,               // pin_ce: the FPGA's own chip enable
    169,             // pin_se: A9
    nullptr,         // scheme_setting: "Bad block handling type"
    0,               // block_offset
    0,               // sm_byte
};

TavroAlgorithm* AlgoCreate() {
    StdNand* obj = nullptr;
    try {
        obj = StdNand::CreateObj(&HY27UF082G2M_Parms, HY27UF082G2M_Pins, HY27UF082G2M_Sectors,
                                 &HY27UF082G2M_NandParms, 0, 0, 0, 0, 0, false);
    } catch (const ProgAPIException&) {
        // Raised before a host exists: the error has gone to the debug channel.
        obj = nullptr;
    }
    return obj;
}
