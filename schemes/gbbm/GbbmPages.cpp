#include "schemes/gbbm/GbbmPages.h"

#include <cstring>

#include "bbm/ecc/EccHamming.h"

namespace gbbm {

namespace {

void PutLe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutLe32(uint8_t* p, uint32_t v) {
    PutLe16(p, v);
    PutLe16(p + 2, v >> 16);
}

}  // namespace

void WriteHeaderPage(uint8_t* main, bool locked, uint32_t block) {
    std::memcpy(main, locked ? "LOCKPCHD" : "ULOCKPCH", 8);
    PutLe16(main + 8, 1);
    PutLe16(main + 10, block);
    std::memset(main + 12, 0x00, 8);
}

void WriteMapSectorStart(uint8_t* main, uint32_t sector) {
    static const uint8_t kStart[4] = {0xFE, 0xFC, 0x01, 0x00};
    std::memcpy(main + sector * kSectorBytes, kStart, sizeof kStart);
}

void WriteMapEntry(uint8_t* main, uint32_t i, uint32_t bad, uint32_t repl_minus_rba) {
    uint8_t* e = main + (i / kMapEntriesPerSector) * kSectorBytes + 4 + 4 * (i % kMapEntriesPerSector);
    PutLe16(e, bad);
    PutLe16(e + 2, repl_minus_rba);
}

void WritePartitionPage(uint8_t* main, const PartEntry* entries, uint32_t n) {
    if (n > kMaxPartEntries) n = kMaxPartEntries;
    std::memcpy(main, "XSRPARTI", 8);
    PutLe32(main + 8, 0x00011000u);
    PutLe32(main + 12, n);
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t* e = main + 16 + 16 * i;
        PutLe32(e, entries[i].ID);
        PutLe32(e + 4, entries[i].Attribute);
        PutLe32(e + 8, entries[i].Start);
        PutLe32(e + 12, entries[i].Length);
    }
}

void WriteEpiaPage(uint8_t* main, uint32_t id, uint32_t size, const uint8_t info[kEpiaInfoBytes]) {
    PutLe32(main, id);
    PutLe32(main + 4, size);
    std::memcpy(main + 8, info, kSectorBytes - 8);
}

void SetSpareAreaValuesLargeDW(uint8_t* spare) {
    static const uint8_t kLead[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF};
    std::memcpy(spare, kLead, sizeof kLead);
}

void ComposeSector(uint8_t* page, uint32_t main_bytes, uint32_t i, const uint8_t* main512, const uint8_t* spare16) {
    std::memcpy(page + i * kSectorBytes, main512, kSectorBytes);
    std::memcpy(page + main_bytes + i * kSectorSpareBytes, spare16, kSectorSpareBytes);
}

void StampSectorCheck(uint8_t* page, uint32_t main_bytes, uint32_t i) {
    EccGen3(page + i * kSectorBytes, true);
    std::memcpy(page + main_bytes + i * kSectorSpareBytes + 8, ecc_gen, 3);
}

}  // namespace gbbm
