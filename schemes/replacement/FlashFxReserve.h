// The reserved area of the FlashFX 3.0 layouts, as every scheme of the family
// keeps it: the header copy buffers and how the header blocks are delivered,
// the limits a DUT's bad blocks must keep, the DUT left without a map, and
// the block map laid out from the device top down that the Marvell-ECC and
// the TI X-Loader layouts share. The header page itself is FlashFxHeader.h.
// Block numbers are relative to the scheme's record.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "schemes/replacement/FlashFxHeader.h"

namespace flashfx {

using BadBlkTable = BadBlockMgr::BadBlkTable;

// The reserved area of the FlashFX 3.0 flash manager: about 2.3 % of the
// device.
inline uint32_t DeviceReserveBlocks(uint32_t dev_blocks) {
    return static_cast<uint32_t>((static_cast<uint64_t>(dev_blocks) * 24) >> 10);
}

// Per DUT and copy one page of main plus spare bytes, and one shared erased
// page for the pages past page 0; all 0xFF. Pages already there are kept: the
// geometry of a scheme never changes.
void AllocateHeaderPages(uint8_t* pages[4][2], uint8_t*& ff, uint32_t page_bytes);
void ReleaseHeaderPages(uint8_t* pages[4][2], uint8_t*& ff);

// The reserved area's part of Initialize, for m reserved blocks at the device
// top and the user area from block 0: the reserve-area checks and the
// geometry the header can describe (raised from the caller's line and file),
// then the two header blocks H and H + 1 taken into the program selection.
// Answers H.
uint32_t SetUpReservedArea(BadBlockMgr& s, uint32_t m, uint16_t line, const char* file);

// The code list a 16-bit device's factory marks are read with (host memory;
// 553 from the caller's line and file when there is none).
uint16_t* NewMarkCodeList(BadBlockMgr& s, uint16_t line, const char* file);
// "Max user data size = %d bytes" for h image blocks.
void PostMaxUserDataSize(BadBlockMgr& s, uint32_t h);

// InsertParityBit of the schemes (FlashFxHeader.h) on a field of width
// bits: a bit outside the field raises 553 "parity bit location invalid"
// from the caller's line and file.
void InsertParityBitOrRaise(const BadBlockMgr& s, uint32_t& field, unsigned width, int mode, uint32_t bit,
                            uint16_t line, const char* file);

// BlockNumTranslate of the family: logical blocks h and h + 1 give each
// DUT's header blocks (kNoBlock for a DUT without a map); any other logical
// block its user-area block (moved past a reserved area that starts inside
// the user area), replaced on each DUT that lists it.
void TranslateBlock(const BadBlockMgr& s, uint32_t logical, uint32_t h, const uint32_t header0[4], uint32_t uba,
                    uint32_t rba, uint32_t m, uint32_t phys[4]);
// The bytes of page `page` of header copy `copy`: page 0 the DUTs' own
// header pages, every other page the erased page. False, leaving mode and ptr
// alone, for page 0 of a copy past the two (the caller raises).
bool HeaderCopyData(uint32_t copy, uint32_t page, uint8_t* const pages[4][2], uint8_t* ff,
                    BadBlockMgr::DATA_MODE_E& mode, uint8_t* ptr[4]);

// The limits of a DUT's list: its blocks and the header pair within the
// reserved area, and within the map. Each broken limit posts its line and
// reports the DUT; answers whether any broke, stop becomes true when the
// host said stop.
bool BreaksReserveLimits(BadBlockMgr& s, uint32_t dut, uint32_t reserve_blocks, uint32_t map_entries, bool& stop);
// The line and report of a reserved area too small for the DUT's list;
// answers true when the host said stop.
bool FailReserveTooSmall(BadBlockMgr& s, uint32_t dut);
// A DUT the scheme failed: its user-area blocks stay where they are (bad or
// not), it gets no header block and its header pages stay all 0xFF.
void LeaveUnmapped(BadBlockMgr& s, uint32_t dut, uint32_t user_end, uint8_t* pages[2], uint32_t page_bytes,
                   uint32_t& header0);
// Both header copies of a DUT from its finished map, in the device's byte
// order (pairs exchanged on a 16-bit device).
void BuildHeaderCopies(BadBlockMgr& s, const HeaderFields& f, const uint32_t* map, uint8_t* pages[2],
                       uint32_t page_bytes);

// ---- The map laid out from the device top down ----

struct TopDownRules {
    uint32_t top;  // the top block of the device
    // The lowest block the header pair and the replacements may take: the
    // bottom of the reserved area.
    uint32_t floor;
    // Listed blocks below it are not replaced (they lie in areas the scheme
    // handles otherwise).
    uint32_t first_replaced;
    // The map entry of the block that replaces listed block `block`.
    uint32_t (*entry)(uint32_t block, uint32_t first_replaced);
};

// Lays out one DUT's reserved area in map (MapEntries entries, all 0xFF on
// entry; entry k describes block top - k) and sets the
// replacements in list (ascending, n entries). From the top block down, each
// listed block is marked bad until one is met that neither is the candidate
// block c nor lies directly below it; a listed block at c - 1 takes the good
// block c with it. The header pair takes c - 1 and c. Then the listed blocks
// from first_replaced up to the floor, lowest first, each take the next block
// down that is not listed, the listed ones passed on the way marked bad. Map
// entries the walk does not reach stay free, bad reserved blocks below the
// last replacement included. Answers the block of header copy 0, or kNoBlock
// when the pair or a replacement would lie below the floor (map and
// replacements then are incomplete).
uint32_t MapFromTop(BadBlkTable* list, uint32_t n, const TopDownRules& r, uint32_t* map);

struct TopDownLayout {
    TopDownRules rules;
    HeaderFields fields;
    uint32_t reserve_blocks;  // the reserved area the limits are checked against
    uint32_t unmapped;        // DUTs (bit d) already failed: no map for them
};

// The maps, replacements and header pages of all four DUTs by MapFromTop, in
// a host work area (553 "Malloc is not successful." from line and file without one).
// Every DUT's list is checked against the limits; a DUT that breaks one, or
// whose layout falls below the floor, is failed and left unmapped. Answers
// true when the host answered a failure report with stop.
bool GenerateTopDown(BadBlockMgr& s, const TopDownLayout& l, uint8_t* pages[4][2], uint32_t page_bytes,
                     uint32_t header0[4], uint16_t line, const char* file);

}  // namespace flashfx
