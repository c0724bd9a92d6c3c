/*
 * Writes and checks the 16-bit code of each page slice for the inherited ICERA layout, which calls
 * SliceCodesPlace on pages it builds and StoredCodesMatch on pages read back. Both take the page
 * in the 8-bit bus layout and clear a slice's code bytes before calculating, so the two sides
 * agree.
 */
#include "schemes/partitioned/BBMgr_ICERA.h"

#include "bbm/ecc/IceraEcc.h"
#include "ose.h"

namespace {
const char kFile[] = "schemes/partitioned/BBMgr_ICERA.cpp";
}

BBMgr_ICERA::~BBMgr_ICERA() { dbgprintf("BBMgr_ICERA: dtor\n"); }

BadBlockMgr* BBMgr_ICERA::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_ICERA>(p); }

const char* BBMgr_ICERA::ClassName() const { return "BBMgr_ICERA"; }
const char* BBMgr_ICERA::SourceFile() const { return kFile; }

// The boot ROM codes each slice with its own code bytes as 00; slice 3 thus
// also covers the codes of slices 0 to 2 as stored.
void BBMgr_ICERA::SliceCodesPlace(uint8_t* page) {
    for (uint32_t k = 0; k < kSlices; ++k) {
        uint8_t* at = page + CodeAt(k);
        at[0] = at[1] = 0;
        const uint16_t code = mphalnand_ECCCalculate(page + k * kSliceBytes);
        // Low byte first: code 0x1234 is stored as 34 12.
        at[0] = static_cast<uint8_t>(code);
        at[1] = static_cast<uint8_t>(code >> 8);
    }
}

bool BBMgr_ICERA::StoredCodesMatch(int i, uint32_t d, uint8_t* page, uint8_t*) {
    for (uint32_t k = 0; k < kSlices; ++k) {
        uint8_t* at = page + CodeAt(k);
        const uint8_t lo = at[0], hi = at[1];
        const uint32_t stored = static_cast<uint32_t>(hi) << 8 | lo;
        at[0] = at[1] = 0;
        const uint32_t code = mphalnand_ECCCalculate(page + k * kSliceBytes);
        // Put back before the next slice, since slice 3 covers the earlier codes as stored.
        at[0] = lo;
        at[1] = hi;
        if (code == stored) continue;
        dbgprintf("BBMgr_ICERA::BB_TableAnalyzeResult pageindex = #%d\n", i);
        dbgprintf("dut#%d ecc mismatch while  fragment = 0x%X, ecclocation = #%d offset = #%d\n", static_cast<int>(d),
                  static_cast<unsigned>(k), static_cast<int>(CodeAt(k)), static_cast<int>(k * kSliceBytes));
        // ecc is the code calculated here, realecc the one found in the page.
        dbgprintf("ecc = 0x%X, realecc = 0x%X\n", static_cast<unsigned>(code), static_cast<unsigned>(stored));
        return false;
    }
    return true;
}

BBM_REGISTER_SCHEME("BBM ICERA", 152, kFile, BBMgr_ICERA::Construct)
