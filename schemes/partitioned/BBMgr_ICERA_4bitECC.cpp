#include "schemes/partitioned/BBMgr_ICERA_4bitECC.h"

#include <cstring>

#include "bbm/ecc/IceraBch.h"
#include "ose.h"

namespace {
const char kFile[] = "schemes/partitioned/BBMgr_ICERA_4bitECC.cpp";
constexpr uint32_t kParityBytes = 8;
// The last slice ends where its own parity begins.
constexpr uint32_t kLastSliceBytes = BBMgr_IceraLayout::CodeAt(3) - 3 * BBMgr_IceraLayout::kSliceBytes;
}  // namespace

BBMgr_ICERA_4bitECC::~BBMgr_ICERA_4bitECC() { dbgprintf("BBMgr_ICERA_4bitECC: dtor\n"); }

BadBlockMgr* BBMgr_ICERA_4bitECC::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_ICERA_4bitECC>(p); }

const char* BBMgr_ICERA_4bitECC::ClassName() const { return "BBMgr_ICERA_4bitECC"; }
const char* BBMgr_ICERA_4bitECC::SourceFile() const { return kFile; }

// Slices are coded in order, so slice 3 covers the parities of slices 0 to 2
// as stored.
void BBMgr_ICERA_4bitECC::Calculate4bitECC(uint8_t* page) {
    for (uint32_t k = 0; k < kSlices; ++k)
        CalculateParity(page + k * kSliceBytes, k + 1 < kSlices ? kSliceBytes : kLastSliceBytes, page + CodeAt(k));
}

void BBMgr_ICERA_4bitECC::SliceCodesPlace(uint8_t* page) { Calculate4bitECC(page); }

uint32_t BBMgr_ICERA_4bitECC::ReadBackScratchBytes() const { return m_spare_sz_bytes; }

// Nothing is corrected: a page whose parities differ anywhere is not used.
bool BBMgr_ICERA_4bitECC::StoredCodesMatch(int, uint32_t, uint8_t* page, uint8_t* spare) {
    uint8_t* stored = page + m_mainarea_sz_bytes;
    std::memcpy(spare, stored, m_spare_sz_bytes);
    Calculate4bitECC(page);
    return std::memcmp(spare, stored, m_spare_sz_bytes) == 0;
}

BBM_REGISTER_SCHEME("BBM ICERA 4bit ECC", 240, kFile, BBMgr_ICERA_4bitECC::Construct)
