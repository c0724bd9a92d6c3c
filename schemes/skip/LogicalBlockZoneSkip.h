// Zone skip: the device is divided into zones of 1024 blocks that hold 1000
// logical blocks each, as the flash translation layers of these targets
// manage them. A logical block stays in its zone and skips only that zone's
// bad blocks, so a bad block never moves a block of another zone. The
// record holds what the two schemes do differently.
#pragma once
#include <cstdio>

#include "ProgAPI.h"
#include "bbm/BadBlockMgr.h"
#include "ose.h"

struct ZoneRecord {
    const char* class_name;  // in the destructor's debug line
    const char* file;
    // Logical blocks zone 0 holds beyond the 1000 of every zone; the blocks
    // of the later zones move down by as many.
    uint32_t lead;
    // Listed bad blocks a zone may hold before its socket fails.
    uint32_t zone_limit;
    // Spare offset of the mark that "Bad Block Marker Offset" = 1 selects; 0: the setting is not read.
    uint32_t alt_mark_offset;
};

constexpr uint32_t kZoneBlocks = 1024;
constexpr uint32_t kZoneLogicalBlocks = 1000;
constexpr uint32_t kZoneSpareBlocks = kZoneBlocks - kZoneLogicalBlocks;

template <const ZoneRecord& R>
class LogicalBlockZoneSkip : public BadBlockMgr {
public:
    LogicalBlockZoneSkip(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                         uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                         uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                         uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
        : BadBlockMgr(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p,
                      bus_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes,
                      bb_mark_offset),
          m_zones(static_cast<uint16_t>(dev_blocks / kZoneBlocks)) {
        if (R.alt_mark_offset) MarkOffsetSettingRead(R.alt_mark_offset, __LINE__, R.file);
    }
    ~LogicalBlockZoneSkip() override { dbgprintf("%s: dtor\n", R.class_name); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<LogicalBlockZoneSkip>(p); }

    void Initialize() override {
        if (m_zones == 0)
            Raise(553, __LINE__, R.file, "Device does not contain the correct number of blocks for this method");
        BadBlockMgr::Initialize();
    }
    uint32_t NumBlocksProgGet() override {
        const uint64_t spare = static_cast<uint64_t>(kZoneSpareBlocks) * m_zones;
        const uint64_t held = m_dev_blocks + static_cast<uint64_t>(R.lead) > spare ? m_dev_blocks + R.lead - spare : 0;
        return m_image_blocks < held ? m_image_blocks : static_cast<uint32_t>(held);
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    // The good block of rank (logical - first logical of its zone) among the
    // good blocks of the zone.
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        const uint32_t z = logical < R.lead ? 0 : (logical - R.lead) / kZoneLogicalBlocks;
        const uint32_t first_tried = z == 0 ? logical : logical + kZoneSpareBlocks * z - R.lead;
        GoodBlockWalkInDevice(first_tried, phys, kZoneBlocks * z, __LINE__, R.file);
    }
    // A zone with more bad blocks than its limit would run over into the
    // next zone and give two logical blocks one physical block.
    bool BadBlocksReadNotify() override {
        if (BadBlockMgr::BadBlocksReadNotify()) return true;
        bool stop = false;
        for (uint32_t d = 0; d < 4; ++d) {
            for (uint32_t z = 0; z < m_zones; ++z) {
                uint32_t count = 0;
                for (uint32_t i = 0; i < m_bad_listed[d]; ++i)
                    if (m_bad_list[d][i].block / kZoneBlocks == z) ++count;
                if (count <= R.zone_limit) continue;
                char line[64];
                std::snprintf(line, sizeof line, "Too many bad blocks in DUT%d (Zone %d: %d blks)",
                              static_cast<int>(d + 1), static_cast<int>(z), static_cast<int>(count));
                if (FailDut(d, line)) stop = true;
                break;
            }
        }
        return stop;
    }

    uint16_t m_zones;
};
