#include "schemes/partitioned/BBMgr_GMPF_NFC_IMX_ECC_BBT.h"

#include <cstring>

#include "LM_Phapi.h"
#include "ProgAPI.h"
#include "bbm/ecc/ImxNfcHamming.h"

namespace {

const char kFile[] = "schemes/partitioned/BBMgr_GMPF_NFC_IMX_ECC_BBT.cpp";
const char kDebugSetting[] = "Debug Messages in Eventlog";

// The controller's Hamming code covers the first 512 bytes and, behind the
// signature, its first three bytes.
constexpr uint32_t kCodedBytes = 512;
constexpr uint32_t kCodesBytes = 5;

uint16_t* BuildMarks(BadBlockMgr& s) {
    return BBMgr_GmpfBbtTable::BuildMarkCodes64(s, "Not Enough Available Memory., NULL == m_bbmark_codes\n");
}

}  // namespace

BadBlockMgr* BBMgr_GMPF_NFC_IMX_ECC_BBT::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_GMPF_NFC_IMX_ECC_BBT>(p);
}

const BBMgr_QmpPartitioned::Rules& BBMgr_GMPF_NFC_IMX_ECC_BBT::SchemeRules() const {
    static const Rules rules{partition::kQmpSettings, partition::Tail::kTakeOut, partition::kNotEnoughOnDut,
                             BuildMarks};
    return rules;
}

const char* BBMgr_GMPF_NFC_IMX_ECC_BBT::SourceFile() const { return kFile; }

const char* BBMgr_GMPF_NFC_IMX_ECC_BBT::PreProgramLine() const {
    return "GMPF_NFC_IMX_ECC- PreProgram (BB-table) Block # %d ";
}

uint32_t BBMgr_GMPF_NFC_IMX_ECC_BBT::PartitionsUsed() const { return static_cast<uint32_t>(max_partitions); }

void BBMgr_GMPF_NFC_IMX_ECC_BBT::LastPartitionSelection(uint64_t& first, uint64_t& end) const {
    const uint32_t i = PartitionsUsed() - 1;
    first = m_part_start[i];
    end = first + m_part_length[i];
}

uint32_t BBMgr_GMPF_NFC_IMX_ECC_BBT::SignatureOffset() const { return FieldBytes(); }

void BBMgr_GMPF_NFC_IMX_ECC_BBT::ReadDebugLevel() {
    alg_debug = 0;
    m_flashapi_p->SFValueGet(kDebugSetting, &alg_debug);
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::Initialize() {
    PostLine("BBMgr_GMPF_NFC_IMX_ECC_BBT was built on %s %s", __DATE__, __TIME__);
    BadBlockMgr::Initialize();
    const uint32_t t = FieldBytes();
    CheckTableFits(t, t + 6 + kCodesBytes > kCodedBytes ? t + 6 + kCodesBytes : kCodedBytes);
    AllocTableBuffers();

    max_partitions = static_cast<int32_t>(ReadPartitions());
    uint64_t first = 0, end = 0;
    LastPartitionSelection(first, end);
    RequireTableBlockSelected(PartitionsUsed(), first, end);

    partition::PartitionTable table = Table();
    table.count = PartitionsUsed();
    partition::SelectPartitionDataOnly(*this, table);
    m_flashapi_p->SectorSelectApply();
    RememberTableBlockSelection();

    partition::AllocBlockMaps(*this, m_blk_map);
    if (!m_bbmark_codes) m_bbmark_codes = BuildMarks(*this);
}

bool BBMgr_GMPF_NFC_IMX_ECC_BBT::PrintsPartitionTables() {
    ReadDebugLevel();
    return alg_debug != 0;
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::OnTableSearch(int i) {
    if (i != 0) return;
    PostLine("GMPF_NFC_IMX_ECC- Searching BBTABLE pageindex:#%d %x", i, static_cast<unsigned>(m_page_size));
    ReadDebugLevel();
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::OnTableFound(uint32_t d, int i) {
    if (alg_debug > 1)
        PostLine("BB-Signature found in device: %d  block: %d  index: %d", static_cast<int>(SocketNumChange(d + 1)),
                 static_cast<int>(m_dev_blocks) - 4 + i, i);
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::OnOwnBlockMarkedBad(uint32_t d, uint32_t b, int i) {
    if (alg_debug == 0) return;
    const bool enable = alg_debug >= 2;
    PostLine("BBmark found: s:%d b:%d i:%d, %s Erase & Program for BBTABLE block.",
             static_cast<int>(SocketNumChange(d + 1)), static_cast<int>(b), i, enable ? "Enabling" : "Disabling");
    SelectTableBlock(enable);
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                             ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
    mode = DATA_MODE_COMMON;
    if (block >= m_dev_blocks - 1 && page == 0) {
        BuildTablePages(ptr[0], ptr);
        mode = DATA_MODE_PER_DUT;
    }
    WithholdUnmapped(block, mode, ptr);
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::BuildTablePages(const uint8_t* image, uint8_t* ptr[4]) {
    for (uint8_t* page : m_bbt_page) std::memcpy(page, image, m_page_sz_bytes);
    if (std::memcmp(image, kBbtMarker, sizeof kBbtMarker) != 0) {
        PostLine("BB-TABLE not found in image.bin - %d", 0);
        Raise(552, __LINE__, kFile, "Bbt0 Signature not found in image.bin");
    }
    const uint32_t t = FieldBytes();
    for (uint32_t d = 0; d < 4; ++d) {
        uint8_t* page = m_bbt_page[d];
        BbtFieldFromList(page, t, *this, d);
        std::memcpy(page + t, kBbtMarker, sizeof kBbtMarker);
        // A 16-bit bus carries each byte pair as one word, low byte first; the
        // controller codes the bytes as they then lie in the page.
        if (m_dev_word_size == 2) BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 16);
        const uint32_t e = make_ecc_512byte(page);
        const uint32_t f = make_ecc_3byte(page + t);
        uint8_t* codes = page + t + 6;
        codes[0] = static_cast<uint8_t>(e);
        codes[1] = static_cast<uint8_t>(e >> 8);
        codes[2] = static_cast<uint8_t>(e >> 16);
        codes[3] = static_cast<uint8_t>(f);
        codes[4] = static_cast<uint8_t>(f >> 8);
        ptr[d] = page;
    }
}

BBM_REGISTER_SCHEME("Generic MPF NFC_IMX_ECC & BBT", 173, "schemes/partitioned/BBMgr_GMPF_NFC_IMX_ECC_BBT.cpp",
                    BBMgr_GMPF_NFC_IMX_ECC_BBT::Construct)
