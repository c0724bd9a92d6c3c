// The pages the global bad-block management schemes write into their PCB
// blocks, as the target's block-management layer reads them at boot: header
// pages, map sectors, the "XSRPARTI" partition page and the EPIA page, the
// lead-in of their large-page spare bytes, and the composition of a large
// page from 512-byte sectors. Every multi-byte field is little-endian on the
// device and is built byte by byte.
//
// The builders write the fields they own into a buffer that the caller has
// filled with 0xFF, and leave every other byte as it is.
#pragma once
#include <cstdint>

namespace gbbm {

// The page kinds, also the number the spare-byte routines are given.
enum GBBM_PAGE_E : uint32_t {
    GBBM_PAGE_UPCB_HDR = 0,
    GBBM_PAGE_PARTITION = 1,
    GBBM_PAGE_LPCB_HDR = 2,
    GBBM_PAGE_UNLOCKED_MAP = 3,
    GBBM_PAGE_LOCKED_MAP = 4,
    GBBM_PAGE_UPCB2_HDR = 5,
    GBBM_PAGE_EPIA = 6
};

constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kSectorSpareBytes = 16;
// 4 start bytes + 127 entries of 4 bytes fill a sector exactly.
constexpr uint32_t kMapEntriesPerSector = 127;
// The partition page and the settings hold 31 partitions.
constexpr uint32_t kMaxPartEntries = 31;
constexpr uint32_t kEpiaInfoBytes = 512;
// Each EPIA information text fills this many bytes of the page.
constexpr uint32_t kEpiaTextBytes = 252;

struct PartEntry {
    uint32_t ID;
    uint32_t Attribute;
    uint32_t Start;
    uint32_t Length;
};

// Main bytes 0-19 of a header page: "LOCKPCHD" when locked, else
// "ULOCKPCH"; version 1; the low 16 bits of block; eight zero bytes.
void WriteHeaderPage(uint8_t* main, bool locked, uint32_t block);

// The four start bytes FE FC 01 00 of the map sector at main + 512 * sector.
void WriteMapSectorStart(uint8_t* main, uint32_t sector);
// Map entry i of a map whose sectors start at main: sector i / 127, bad block
// then replacement minus the RBA start, low 16 bits each.
void WriteMapEntry(uint8_t* main, uint32_t i, uint32_t bad, uint32_t repl_minus_rba);

// "XSRPARTI", version 0x00011000, n and the n entries (16 + 16n bytes; at most
// 31 entries are written, so the table never leaves the first 512 bytes).
void WritePartitionPage(uint8_t* main, const PartEntry* entries, uint32_t n);

// EPIA id and size, then info[0..503] (the two information texts).
void WriteEpiaPage(uint8_t* main, uint32_t id, uint32_t size, const uint8_t info[kEpiaInfoBytes]);

// Spare bytes 0-7 of every page of 1024 or 2048 main words: FF FF FF FF FF FE FF FF.
void SetSpareAreaValuesLargeDW(uint8_t* spare);

// A large page is four sectors: sector i is main bytes 512i to 512i + 511 and
// spare bytes 16i to 16i + 15 behind the main_bytes of the main area.
void ComposeSector(uint8_t* page, uint32_t main_bytes, uint32_t i, const uint8_t* main512, const uint8_t* spare16);
// The inverted EccGen3 code of sector i's main bytes in its spare bytes 8-10.
void StampSectorCheck(uint8_t* page, uint32_t main_bytes, uint32_t i);

}  // namespace gbbm
