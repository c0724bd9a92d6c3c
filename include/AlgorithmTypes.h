// Types shared by the host firmware and the algorithm module.
#pragma once
#include <cstdint>

namespace AlgorithmTypes {

// Operation named in a failure report.
enum DEV_OP_E : int32_t {
    ID_CHECK = 0,
    BLANK = 1,
    ERASE = 2,
    PROGRAM = 3,
    VERIFY = 5,
    READ = 6,       // also: bad-block information changed by power-down
    BAD_BLOCK = 7,  // mark style, too many bad blocks in a partition, bad block in a table area
    DEV_OP_NONE = 22
};

// Algorithm kinds; only the low 16 bits of TavroAlgorithm::m_AlgoType.
enum ALGO_TYPE_E : int32_t {
    ALGO_TYPE_ROOT = 1,
    ALGO_TYPE_FLASH = 2,
    ALGO_TYPE_OTHER3 = 3,
    ALGO_TYPE_OTHER4 = 4,
    ALGO_TYPE_STDNAND = 5,
    ALGO_TYPE_OTHER6 = 6,
    ALGO_TYPE_OTHER8 = 8,
    ALGO_TYPE_OTHER9 = 9
};

enum ALG_SUPPORT_QUERY_E : int32_t {
    ALG_SUPPORT_IMAGE_PAGING = 0
};

}  // namespace AlgorithmTypes

enum PROG_API_TYPE_E : int32_t {
    PROG_API_BASIC = 1,
    PROG_API_FLASH = 2
};

// Socket pins as the host names them. 160 + n is programmer line An.
enum PIN_NAME_E : int32_t {
    PIN_SUPPLY = 1,
    PIN_GROUND = 3,
    PIN_WP = 12,
    PIN_RB = 15,
    PIN_NC = 31,
    PIN_D0 = 32,
    PIN_D7 = 39,
    PIN_A0 = 160,
    PIN_A4 = 164,
    PIN_A5 = 165,
    PIN_A6 = 166,
    PIN_A7 = 167,
    PIN_A9 = 169,
    PIN_A19 = 179
};

enum PIN_LEVEL_E : int32_t {
    PIN_LEVEL_LOW = 0,
    PIN_LEVEL_HIGH = 1
};
