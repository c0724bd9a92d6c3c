// "Skip HCC EFFS": the plain skip layout, with the last page of logical
// block 0 replaced on each socket by the information page from which the
// HCC EFFS file system learns the socket's bad blocks: a list protected by a
// CRC in the main area and by a position-weighted checksum and a signature in
// the spare area, where the file system's spare reader looks for them.
#include <cstring>

#include "ProgAPI.h"
#include "bbm/BBMgr_Skip.h"
#include "bbm/TableBytes.h"
#include "bbm/ecc/HccEffsCodes.h"
#include "ose.h"

namespace {

const char kFile[] = "schemes/skip/BBMgr_Skip_HCC_EFFS.cpp";

// The file system reads the page at fixed offsets of a 2,048-byte main area
// and of the first 12 spare bytes.
constexpr uint32_t kMainBytes = 2048;
constexpr uint32_t kSpareBytes = 12;
constexpr uint8_t kMainSignature[4] = {0x42, 0x23, 0x1A, 0xBB};
constexpr uint8_t kSpareSignature[4] = {0x53, 0x74, 0x98, 0x78};
constexpr uint32_t kCrcAt = 4;
constexpr uint32_t kCountAt = 8;
constexpr uint32_t kListAt = 10;
// Spare bytes 0 to 3, the bad-block mark among them, stay erased.
constexpr uint32_t kChecksumAt = kMainBytes + 4;
constexpr uint32_t kSpareSignatureAt = kMainBytes + 8;
// Entries that fit the main area behind the count.
constexpr uint32_t kListRoom = (kMainBytes - kListAt) / 2;

}  // namespace

class BBMgr_Skip_HCC_EFFS : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    ~BBMgr_Skip_HCC_EFFS() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_Skip_HCC_EFFS>(p); }

    void Initialize() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;

    // The CRC of length bytes, stored little-endian; no data leaves the
    // register's start value.
    void CalculateECC_Page63_CRC32(uint8_t* out, const uint8_t* data, uint32_t length) const {
        StoreLe32(out, ecc::HccCrc32(data, length));
    }
    void CalculateECC_SpareArea(uint8_t* out, const uint8_t* data, uint32_t length) const {
        StoreLe32(out, ecc::HccSpareChecksum(data, length));
    }

    // One whole page with its spare area.
    uint32_t m_info_page_size = m_dev_word_size * (m_page_size + m_spare_sz);
    uint8_t* m_info_page[4] = {nullptr, nullptr, nullptr, nullptr};

private:
    void InfoPageBuild(uint32_t d);
};

// The information pages stay with the host's buffer pool, as this scheme
// has always left them; nothing gives them back here.
BBMgr_Skip_HCC_EFFS::~BBMgr_Skip_HCC_EFFS() { dbgprintf("BBMgr_Skip_HCC_EFFS: dtor\n"); }

void BBMgr_Skip_HCC_EFFS::Initialize() {
    if (m_mainarea_sz_bytes != kMainBytes || m_spare_sz_bytes < kSpareBytes)
        Raise(553, __LINE__, kFile, "Not supported NAND GEOMETRY ");
    // A longer list would run past the main area into the spare fields.
    if (m_blk_bad_max > kListRoom) Raise(553, __LINE__, kFile, "Invalid setting for \"BB: max allowed\"");

    BadBlockMgr::Initialize();
    for (uint8_t*& page : m_info_page) {
        if (page) continue;
        page = static_cast<uint8_t*>(m_flashapi_p->BufAlloc(m_info_page_size));
        if (!page) Raise(553, __LINE__, kFile, "No Enough memory allocated\n");
    }
}

void BBMgr_Skip_HCC_EFFS::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                      ImagePageInfo& info) {
    // Logical block 0 lies in each DUT's first good block: the file system
    // finds the page there, in place of the image's own last page.
    if (block == 0 && page + 1 == m_pages_per_blk) {
        mode = DATA_MODE_PER_DUT;
        for (int d = 0; d < 4; ++d) ptr[d] = m_info_page[d];
        return;
    }
    BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
}

bool BBMgr_Skip_HCC_EFFS::BadBlocksReadNotify() {
    // A socket the base check fails still gets its page.
    const bool stop = BadBlockMgr::BadBlocksReadNotify();
    for (uint32_t d = 0; d < 4; ++d) InfoPageBuild(d);
    return stop;
}

void BBMgr_Skip_HCC_EFFS::InfoPageBuild(uint32_t d) {
    uint8_t* page = m_info_page[d];
    if (!page) return;
    std::memset(page, 0xFF, m_info_page_size);
    std::memcpy(page, kMainSignature, sizeof kMainSignature);
    uint32_t listed = m_bad_list[d] ? m_bad_listed[d] : 0;
    if (listed > m_bad_list_cap) listed = m_bad_list_cap;
    if (listed > kListRoom) listed = kListRoom;
    StoreLe16(page + kCountAt, listed);
    for (uint32_t i = 0; i < listed; ++i) StoreLe16(page + kListAt + 2 * i, m_bad_list[d][i].block);
    CalculateECC_Page63_CRC32(page + kCrcAt, page + kCountAt, kMainBytes - kCountAt);
    CalculateECC_SpareArea(page + kChecksumAt, page, kMainBytes);
    std::memcpy(page + kSpareSignatureAt, kSpareSignature, sizeof kSpareSignature);
}

BBM_REGISTER_SCHEME("Skip HCC EFFS", 166, "schemes/skip/BBMgr_Skip_HCC_EFFS.cpp", BBMgr_Skip_HCC_EFFS::Construct)
