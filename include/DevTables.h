// Device description records compiled into a device file.
#pragma once
#include <cstddef>
#include <cstdint>

// Device parameters (84 bytes on the target). Fields the algorithm does not
// read travel with the record to the host.
struct DEVPARMS {
    uint32_t reserved0;       // 0
    uint32_t adapter_code;    // 4
    uint8_t reserved8[2];     // 8
    uint16_t id_maker;        // 10
    uint16_t id_device;       // 12
    uint8_t bus_width;        // 14
    uint8_t reserved15;       // 15
    uint32_t dev_bytes;       // 16
    uint32_t dev_blocks;      // 20
    uint16_t pin_count;       // 24
    uint16_t supply1;         // 26
    uint16_t supply2;         // 28
    uint16_t supply3;         // 30
    uint32_t reserved32;      // 32
    uint32_t erase_timeout;   // 36: status polls for an erase
    uint32_t program_timeout; // 40: status polls for a page program
    uint32_t reserved44;      // 44
    uint32_t bb_mark;         // 48: bit 15: mark position given in the low byte
    uint32_t bus_flags;       // 52
    uint32_t reset_flags;     // 56
    uint32_t mode_flags;      // 60
    uint32_t reserved64[5];   // 64
};
static_assert(sizeof(DEVPARMS) == 84, "DEVPARMS layout");
static_assert(offsetof(DEVPARMS, id_maker) == 10 && offsetof(DEVPARMS, bus_width) == 14 &&
                  offsetof(DEVPARMS, dev_bytes) == 16 && offsetof(DEVPARMS, supply1) == 26 &&
                  offsetof(DEVPARMS, erase_timeout) == 36 && offsetof(DEVPARMS, bb_mark) == 48 &&
                  offsetof(DEVPARMS, mode_flags) == 60,
              "DEVPARMS offsets");

// bus_flags
constexpr uint32_t BUS_TWO_STEP_READ_MASK = 0x11;
constexpr uint32_t BUS_READ_RECONFIRM = 1u << 4;
constexpr uint32_t BUS_IRQ_MASK_ADDR = 1u << 8;
constexpr uint32_t BUS_STATUS_EVERY_PAGE = 1u << 12;
constexpr uint32_t BUS_CE_PULSE_AFTER_CMD = 1u << 16;
constexpr uint32_t BUS_CE_PULSE_BEFORE_ID = 1u << 17;
constexpr uint32_t BUS_READY_BIT_GIVEN = 1u << 23;
// reset_flags
constexpr uint32_t RST_BEFORE_PROGRAM = 1u << 0;
constexpr uint32_t RST_AFTER_SAFETY_ID = 1u << 1;
constexpr uint32_t RST_BEFORE_READ = 1u << 2;
constexpr uint32_t RST_ERASE_ONCE = 1u << 3;
constexpr uint32_t RST_AFTER_VERIFY_BLOCK = 1u << 4;
constexpr uint32_t RST_PARK_WRITES_FF = 1u << 5;
constexpr uint32_t RST_BEFORE_MARK_READ = 1u << 6;
// mode_flags
constexpr uint32_t MODE_ERASE_USING_BBM = 1u << 0;
constexpr uint32_t MODE_ID_STATUS_TWICE = 1u << 1;
constexpr uint32_t MODE_FORCE_STD = 1u << 2;
constexpr uint32_t MODE_MARK_LAST_PAGE = 1u << 4;
constexpr uint32_t MODE_MARK_SECOND_LAST_PAGE = 1u << 5;
constexpr uint32_t MODE_MARK_FIRST_PAGE = 1u << 6;
constexpr uint32_t MODE_DIE_RELATIVE_BLOCKS = 1u << 12;
constexpr uint32_t MODE_IRQ_MASK_VERIFY = 1u << 30;
constexpr uint32_t MODE_SUPPLY3_FIRST = 1u << 31;
inline uint32_t ModeDieCount(uint32_t mode_flags) { return ((mode_flags >> 8) & 0xF) + 1; }

// One package pin: flag, pin name code, kind.
struct DEVPINS {
    uint16_t flag;
    uint16_t name;  // PIN_NAME_E
    uint32_t kind;  // 0 none, 1 control, 4 bus or strobe, 10 supply, 11 ground
};
static_assert(sizeof(DEVPINS) == 8, "DEVPINS layout");

// One block (host sector): first and last byte address.
struct DEVSECTORS {
    uint32_t start;
    uint32_t end;
};

struct DEVSECTORGROUPS {
    uint32_t count;
    uint64_t size;
};

struct DEVPARMS_64 {
    uint64_t dev_bytes;
    uint64_t dev_blocks;
};

// NAND geometry and pins (constructor forms 2 to 5).
struct StdNandParamsPins {
    uint32_t dev_blocks;
    uint32_t image_blocks;
    uint32_t pages_per_blk;
    uint32_t blk_bad_max;
    uint32_t main_words;
    uint32_t spare_words;
    uint32_t ale_style;
    uint32_t read_timeout;
    uint32_t reset_timeout;
    uint32_t pin_we;
    uint32_t pin_oe;
    uint32_t pin_ale;
    uint32_t pin_cle;
    uint32_t pin_ce;
    uint32_t pin_se;
    const char* scheme_setting;  // null: "Bad block handling type"
    uint32_t block_offset;
    uint8_t sm_byte;
};

// The first nine fields of StdNandParamsPins (obsolete constructor form 1).
struct StdNandParams {
    uint32_t dev_blocks;
    uint32_t image_blocks;
    uint32_t pages_per_blk;
    uint32_t blk_bad_max;
    uint32_t main_words;
    uint32_t spare_words;
    uint32_t ale_style;
    uint32_t read_timeout;
    uint32_t reset_timeout;
};

struct NandDieInfo {
    uint32_t identity;  // device identity byte expected on this die
    uint32_t pin_ce;
    uint32_t first_block;
    uint32_t last_block;
};

struct NAND_OTP_Area {
    uint32_t sector;
    uint32_t block;
    uint32_t page;
    uint32_t column;
};

struct NAND_OTP_Info {
    int32_t area_count;
    uint8_t entry_cmd_count;
    uint8_t entry_cmds[14];
    uint8_t flags;
    uint8_t read_cmd2;
    uint8_t prog_cmd2;
    const NAND_OTP_Area* areas;
};

// A host image window.
struct ImagePageInfo {
    uint8_t* buf;        // start of the window in memory
    uint8_t* buf_last;   // last valid byte of the window
    uint32_t img_offset; // image offset of buf[0]
    uint32_t first_block;
    uint32_t num_blocks;
};
