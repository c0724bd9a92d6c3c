// "Skip Bad Blocks within PrivateArea": "Skip Bad Blocks" for large-page
// devices, with the image limited to the "Blocks of Private Area".
#include "ProgAPI.h"
#include "bbm/BadBlockMgr.h"
#include "ose.h"

namespace {

const char kFile[] = "schemes/skip/BBMgr_Skip_PRA.cpp";

}  // namespace

class BBMgr_Skip_PRA : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    ~BBMgr_Skip_PRA() override { dbgprintf("BBMgr_Skip_PRA: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_Skip_PRA>(p); }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override { BlockNumTranslate(logical, phys, 0); }
    uint32_t NumBlocksProgGet() override {
        return m_image_blocks < m_private_area_blocks ? m_image_blocks : m_private_area_blocks;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    // Operation 40.
    virtual void BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t start) {
        GoodBlockWalkInDevice(logical, phys, start, __LINE__, kFile);
    }

    uint32_t m_private_area_blocks = 33;
};

void BBMgr_Skip_PRA::Initialize() {
    dbgprintf("BBMgr_Skip_PRA::Initialize ()\n");
    BadBlockMgr::Initialize();
    if (m_spare_sz != 64) Raise(553, __LINE__, kFile, "Only Large page devices supportted by this BBM now");
    m_private_area_blocks = 33;
    if (!m_flashapi_p->SFValueGet("Blocks of Private Area", &m_private_area_blocks))
        Raise(553, __LINE__, kFile, "Missed Special Feature 'Blocks of Private Area'");
    // Every private block must find a good block however many bad ones the
    // device is allowed.
    const uint32_t good = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    if (m_private_area_blocks > good)
        Raise(553, __LINE__, kFile, "the value of 'Blocks of Private Area' is over range!");
    dbgprintf("Blocks of Private Area=#%d\n", static_cast<int>(m_private_area_blocks));
}

BBM_REGISTER_SCHEME("Skip Bad Blocks within PrivateArea", 107, "schemes/skip/BBMgr_Skip_PRA.cpp",
                    BBMgr_Skip_PRA::Construct)
