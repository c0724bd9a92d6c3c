#include "schemes/partitioned/BBMgr_GMPF_NFC_IMX35_BBT.h"

#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "ProgAPI.h"
#include "bbm/ecc/ImxNfcRs.h"

namespace {

const char kFile[] = "schemes/partitioned/BBMgr_GMPF_NFC_IMX35_BBT.cpp";
const char kNoMemory[] = "Malloc is not successful.";

// The page as the controller's 528-byte sectors: the first holds the table
// of blocks 0 .. 2,047, the signature and the parity of its first 519 bytes;
// the second continues the table from block 2,048 on.
constexpr uint32_t kSectorBytes = 528;
constexpr uint32_t kMessageBytes = 519;
constexpr uint32_t kParityBytes = 9;
constexpr uint32_t kSignatureAt = 512;
constexpr uint32_t kFirstSectorBlocks = 2048;
// Table bytes of the two sectors: 512 before the signature, 519 in the second.
constexpr uint32_t kFieldBytes = kSignatureAt + kMessageBytes;
constexpr uint32_t kTablePageBytes = 2 * kSectorBytes;

constexpr uint8_t kMainSignature[7] = {
    kBbtMainSignature[0], kBbtMainSignature[1], kBbtMainSignature[2], kBbtMainSignature[3], kBbtVersion, 0xFF, 0xFF};
constexpr uint8_t kMirrorSignature[7] = {kBbtMirrorSignature[0],
                                         kBbtMirrorSignature[1],
                                         kBbtMirrorSignature[2],
                                         kBbtMirrorSignature[3],
                                         kBbtVersion,
                                         0xFF,
                                         0xFF};
// The parity of an all-good table behind each signature; the code routine is
// checked against them before every table page.
constexpr uint8_t kMainGoodParity[kParityBytes] = {0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB};
constexpr uint8_t kMirrorGoodParity[kParityBytes] = {0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35};

// The parity of the 519 message bytes at msg. The code routine completes its
// last symbol from the byte behind the message, which in the page already
// holds parity: it is handed an erased byte there, which leaves the message
// as it is.
void SectorParity(const uint8_t* msg, uint8_t out[kParityBytes]) {
    uint8_t sector[kMessageBytes + 1];
    std::memcpy(sector, msg, kMessageBytes);
    sector[kMessageBytes] = 0xFF;
    ComputeNFC_ECC_IMX35(sector, out, 0);
}

uint16_t* BuildMarks(BadBlockMgr& s) { return BBMgr_GmpfBbtTable::BuildMarkCodes64(s, kNoMemory); }

}  // namespace

BadBlockMgr* BBMgr_GMPF_NFC_IMX35_BBT::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_GMPF_NFC_IMX35_BBT>(p);
}

const BBMgr_QmpPartitioned::Rules& BBMgr_GMPF_NFC_IMX35_BBT::SchemeRules() const {
    static const Rules rules{partition::kQmpSettings, partition::Tail::kTakeOut, partition::kNotEnoughOnDut,
                             BuildMarks};
    return rules;
}

const char* BBMgr_GMPF_NFC_IMX35_BBT::SourceFile() const { return kFile; }

const char* BBMgr_GMPF_NFC_IMX35_BBT::NoMemoryText(const char*) const { return kNoMemory; }

const char* BBMgr_GMPF_NFC_IMX35_BBT::PreProgramLine() const { return "PreProgram (BB-table) Block # %d "; }

uint32_t BBMgr_GMPF_NFC_IMX35_BBT::PartitionsUsed() const { return m_part_count; }

bool BBMgr_GMPF_NFC_IMX35_BBT::TableInLastPartition() const { return m_bbt_enabled == 0; }

// N - 2 is the mirror's block.
bool BBMgr_GMPF_NFC_IMX35_BBT::TableBlockAllowed(uint32_t b) const { return b != m_dev_blocks - 2; }

void BBMgr_GMPF_NFC_IMX35_BBT::LastPartitionSelection(uint64_t& first, uint64_t& end) const {
    const uint32_t i = m_part_count - 1;
    end = static_cast<uint64_t>(m_part_end[i]) + 1;
    first = end - (m_part_length[i] < end ? m_part_length[i] : end);
}

uint32_t BBMgr_GMPF_NFC_IMX35_BBT::SignatureOffset() const { return kSignatureAt; }

uint32_t BBMgr_GMPF_NFC_IMX35_BBT::FieldByteAt(uint32_t j) const {
    return j < kSignatureAt ? j : j + (kSectorBytes - kSignatureAt);
}

void BBMgr_GMPF_NFC_IMX35_BBT::Initialize() {
    uint32_t value = 0;
    m_bbt_enabled = m_flashapi_p->SFValueGet("BBT Enabled", &value) && value != 0 ? 1 : 0;
    m_debug_level = 1;
    if (m_flashapi_p->SFValueGet("Debug Messages in Eventlog", &value)) m_debug_level = value;
    PostLine("BBMgr_GMPF_NFC_BBT_ECC was built on %s %s    Bbt-P?:%d dbg:%d", __DATE__, __TIME__,
             static_cast<int>(m_bbt_enabled), static_cast<int>(m_debug_level));
    BadBlockMgr::Initialize();
    CheckTableFits(m_mainarea_sz_bytes < kFieldBytes ? m_mainarea_sz_bytes : kFieldBytes, kTablePageBytes);
    AllocTableBuffers();

    m_part_count = ReadPartitions();
    uint64_t first = 0, end = 0;
    if (!m_bbt_enabled) {
        LastPartitionSelection(first, end);
        RequireTableBlockSelected(m_part_count, first, end);
    }
    partition::PartitionTable table = Table();
    table.count = m_part_count - 1 + m_bbt_enabled;
    partition::SelectPartitionDataOnly(*this, table);
    for (uint64_t b = end; b > first; --b) m_flashapi_p->SectorSelectSet(1, static_cast<uint32_t>(b - 1), true);
    m_flashapi_p->SectorSelectApply();
    RememberTableBlockSelection();

    partition::AllocBlockMaps(*this, m_blk_map, kNoMemory);
    if (!m_bbmark_codes) m_bbmark_codes = BuildMarks(*this);
}

bool BBMgr_GMPF_NFC_IMX35_BBT::PrintsPartitionTables() { return true; }

void BBMgr_GMPF_NFC_IMX35_BBT::OnTableSearch(int i) {
    // The first page is announced twice from level 3 on.
    const int lines = (m_debug_level != 0 && i == 0) + (m_debug_level > 2 && i < 10);
    for (int n = 0; n < lines; ++n)
        PostLine("GMPF_NFC_BBT_ECC- Searching BB-tbl pageindex:#%d Blk#:%x Psize:%X", i,
                 m_dev_blocks - 4 + static_cast<unsigned>(i), static_cast<unsigned>(m_page_size));
}

void BBMgr_GMPF_NFC_IMX35_BBT::OnPageRead(uint32_t d, int i, const uint8_t* page) {
    if (m_debug_level <= 1) return;
    PostLine("GMPF_NFC_BBT_ECC- Hello=>Dut:%d Page:%x indx:%d p_size:%x A_dut:%x dut:%x,%X %x", static_cast<int>(d),
             m_dev_blocks - 4 + static_cast<unsigned>(i), i, static_cast<unsigned>(m_page_size),
             static_cast<unsigned>(theLM_Phapi.ActiveDUTMaskGet()), static_cast<unsigned>(d), page[kSignatureAt],
             page[kSignatureAt + 1]);
}

void BBMgr_GMPF_NFC_IMX35_BBT::OnTableFound(uint32_t d, int i) {
    if (m_debug_level != 0)
        PostLine("BB-Signature found in device: %d  block: %d  index: %d", static_cast<int>(SocketNumChange(d + 1)),
                 static_cast<int>(m_dev_blocks) - 4 + i, i);
}

void BBMgr_GMPF_NFC_IMX35_BBT::OnOwnBlockMarkedBad(uint32_t d, uint32_t b, int i) {
    if (m_debug_level == 0) return;
    PostLine("BBmark found: s:%d b:%d i:%d, Enabling Erase & Program for BBTABLE block.",
             static_cast<int>(SocketNumChange(d + 1)), static_cast<int>(b), i);
    SelectTableBlock(true);
}

void BBMgr_GMPF_NFC_IMX35_BBT::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                           ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
    mode = DATA_MODE_COMMON;
    if (block + 2 >= m_dev_blocks && page == 0) {
        PostLine("PageDataGet Blk:%d P:%d S:%d BBT-enabled? %X", static_cast<int>(block), static_cast<int>(page),
                 static_cast<int>(m_page_sz_bytes), static_cast<unsigned>(m_bbt_enabled));
        if (!m_bbt_enabled) {
            mode = DATA_MODE_PER_DUT;
            for (uint8_t* buf : m_bbt_page) std::memset(buf, 0xFF, m_page_sz_bytes);
            const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
            for (uint32_t d = 0; d < 4; ++d) {
                if (!(active & (1u << d))) continue;
                BuildTablePage(d, block);
                ptr[d] = m_bbt_page[d];
            }
            if (m_debug_level != 0)
                PostLine("Added BB-TABLE in image.bin %d %d %x %x", static_cast<int>(block), static_cast<int>(page),
                         ptr[0][kSignatureAt], ptr[0][kSignatureAt + 1]);
        }
    }
    WithholdUnmapped(block, mode, ptr);
}

void BBMgr_GMPF_NFC_IMX35_BBT::BuildTablePage(uint32_t d, uint32_t block) {
    uint8_t* page = m_bbt_page[d];
    const bool main = block == m_dev_blocks - 1;
    uint8_t* stored = page + kMessageBytes;
    std::memcpy(page + kSignatureAt, main ? kMainSignature : kMirrorSignature, sizeof kMainSignature);
    std::memcpy(stored, main ? kMainGoodParity : kMirrorGoodParity, kParityBytes);

    uint8_t parity[kParityBytes];
    auto post_parity = [&](const char* head, const uint8_t* p) {
        PostLine("%s %X %X %X %X %X %X %X %X %X", head, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]);
    };
    SectorParity(page, parity);
    if (m_debug_level != 0) post_parity("ecc-SanityChk", parity);
    bool wrong = false;
    for (uint32_t j = 0; j < kParityBytes; ++j) {
        if (parity[j] == stored[j]) continue;
        PostLine("BB-TABLE ECC Calculation Error! %X %X %X ", j, stored[j], parity[j]);
        wrong = true;
    }
    if (wrong) Raise(552, __LINE__, kFile, "Bbt0 Signature has wrong ECC value.");

    const int skt = static_cast<int>(SocketNumChange(d + 1));
    const uint32_t listed = m_bad_list[d] ? (m_bad_listed[d] < m_bad_list_cap ? m_bad_listed[d] : m_bad_list_cap) : 0;
    for (uint32_t k = 0; k < listed; ++k) {
        const uint32_t b = m_bad_list[d][k].block;
        // Initialize refuses devices whose blocks lie past the two sectors.
        if (b >= m_dev_blocks) continue;
        uint32_t at = 0, mask = 0;
        ParseBlockNum(b, at, mask);
        if (b >= kFirstSectorBlocks) at += kSectorBytes - kSignatureAt;
        page[at] = static_cast<uint8_t>(page[at] & mask);
        if (m_debug_level > 1)
            PostLine("Dut: %x Tbl:%x: Adding B.Blk# %4d loc:%4x dat:%2x %2x", static_cast<unsigned>(skt),
                     m_dev_blocks - block, static_cast<int>(b), at, page[at], b % 4);
    }
    // A 16-bit bus carries each byte pair as one word, low byte first; the
    // controller codes the bytes as they then lie in the page.
    if (m_dev_word_size == 2) BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 16);
    SectorParity(page, parity);
    std::memcpy(stored, parity, kParityBytes);
    if (m_debug_level > 1) post_parity("ecc-tbl0Check", parity);
    SectorParity(page + kSectorBytes, page + kSectorBytes + kMessageBytes);
    if (m_debug_level != 0) post_parity("ecc-tbl1Check", page + kSectorBytes + kMessageBytes);
}

BBM_REGISTER_SCHEME("Generic MPF NFC BBT ECC", 220, "schemes/partitioned/BBMgr_GMPF_NFC_IMX35_BBT.cpp",
                    BBMgr_GMPF_NFC_IMX35_BBT::Construct)
