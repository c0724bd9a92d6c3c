#include "schemes/partitioned/BBMgr_NFC_GMPF_LinBBT.h"

#include <cstring>

#include "ProgAPI.h"
#include "bbm/ecc/ImxNfcRs.h"
#include "ose.h"
#include "schemes/skip/BbtField.h"

namespace {

const char kFile[] = "schemes/partitioned/BBMgr_NFC_GMPF_LinBBT.cpp";

// The table lies in the controller's first 528-byte sector: the field for
// 2,048 blocks, the signature and version, then the sector's parity.
constexpr uint32_t kFieldBytes = BbtFieldBytes(2048);
constexpr uint32_t kSignatureAt = kFieldBytes;
// calc_ecc places the parity at spare bytes 7 .. 15 of the sector, that is
// page bytes 519 .. 527.
constexpr uint32_t kSectorSpareAt = 512;
constexpr uint32_t kParityAt = 519;
constexpr uint32_t kParityBytes = 9;

// The signature as the bus carries it: on a 16-bit bus the controller reads
// "Bbt0" 01 FF as words with their two bytes exchanged.
constexpr uint8_t kSignature8[] = {kBbtMainSignature[0], kBbtMainSignature[1], kBbtMainSignature[2],
                                   kBbtMainSignature[3], kBbtVersion};
constexpr uint8_t kSignature16[] = {
    kBbtMainSignature[1], kBbtMainSignature[0], kBbtMainSignature[3], kBbtMainSignature[2], 0xFF, kBbtVersion};

}  // namespace

BBMgr_NFC_GMPF_LinBBT::~BBMgr_NFC_GMPF_LinBBT() {
    dbgprintf("BBMgr_NFC_GMPF_LinBBT: dtor\n");
    for (uint8_t*& page : m_bbt_page) {
        if (page) m_flashapi_p->BufFree(page);
        page = nullptr;
    }
}

BadBlockMgr* BBMgr_NFC_GMPF_LinBBT::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_NFC_GMPF_LinBBT>(p); }

void BBMgr_NFC_GMPF_LinBBT::Initialize() {
    BBMgr_NFC_ECC_Multiple_Parition::Initialize();
    // The last used partition carries the table; with partition 1 alone (or
    // none) there is no table.
    m_bbt_block = m_dev_blocks;
    for (uint32_t i = 0; i < partition::kQmpPartitions; ++i)
        if (m_part_start[i] != partition::kUnused) m_bbt_block = m_part_start[i];
    if (m_bbt_block == m_part_start[0]) m_bbt_block = m_dev_blocks;

    for (uint8_t*& page : m_bbt_page) {
        if (!page) page = static_cast<uint8_t*>(m_flashapi_p->BufAlloc(m_page_sz_bytes));
        if (!page) Raise(553, __LINE__, kFile, "No Enough memory allocated\n");
    }
}

void BBMgr_NFC_GMPF_LinBBT::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    BlockNumTranslate(logical, phys, 0);
}

void BBMgr_NFC_GMPF_LinBBT::BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t start) {
    (void)start;
    BBMgr_NFC_ECC_Multiple_Parition::BlockNumTranslate(logical, phys);
    for (int d = 0; d < 4; ++d)
        if (phys[d] >= m_dev_blocks && phys[d] != kNoBlock) Raise(40, __LINE__, kFile, nullptr);
}

void BBMgr_NFC_GMPF_LinBBT::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                        ImagePageInfo& info) {
    if (block >= NumBlocksProgGet() || page >= m_pages_per_blk) Raise(40, __LINE__, kFile, nullptr);
    BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
    if (block >= m_bbt_block && page == 0) {
        dbgprintf("\n Location of BBT is Block# %d; page %d\n", static_cast<int>(block), static_cast<int>(page));
        mode = DATA_MODE_PER_DUT;
        for (int d = 0; d < 4; ++d) ptr[d] = m_bbt_page[d];
    }
    WithholdUnmapped(block, mode, ptr);
}

bool BBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify() {
    dbgprintf("\nBBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify()\n");
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    dbgprintf("\nBBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify(); Build BBT\n");
    for (uint32_t d = 0; d < 4; ++d) BuildTablePage(d);
    dbgprintf("\nCall:  BBMgr_NFC_GMPF_LinBBT::MapBlocks()\n");
    dbgprintf("BBMgr_NFC_GMPF_LinBBT::MapBlocks()\n");
    return MapBlocks();
}

void BBMgr_NFC_GMPF_LinBBT::BuildTablePage(uint32_t d) {
    uint8_t* page = m_bbt_page[d];
    if (!page) return;
    std::memset(page, 0xFF, m_page_sz_bytes);
    if (m_dev_word_size == 1)
        std::memcpy(page + kSignatureAt, kSignature8, sizeof kSignature8);
    else
        std::memcpy(page + kSignatureAt, kSignature16, sizeof kSignature16);
    BbtFieldFromList(page, kFieldBytes, *this, d);
    calc_ecc(page, page + kSectorSpareAt);

    dbgprintf("\n ECC for Socket# %d: ", static_cast<int>(SocketNumChange(d + 1)));
    for (uint32_t k = 0; k < kParityBytes; ++k) dbgprintf("%02X ", page[kParityAt + k]);
}

BBM_REGISTER_SCHEME("Multi-Partition w NFC an BBT", 160, "schemes/partitioned/BBMgr_NFC_GMPF_LinBBT.cpp",
                    BBMgr_NFC_GMPF_LinBBT::Construct)
