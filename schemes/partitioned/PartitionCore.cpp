#include "schemes/partitioned/PartitionCore.h"

#include <cstdio>

#include "LM_Phapi.h"
#include "ProgAPI.h"

namespace partition {

namespace {

const char kFile[] = "schemes/partitioned/PartitionCore.cpp";
const char kWidthText[] = "device data width specified niether 16 nor 8!?";

// Takes blocks [lo, hi) out of the program selection, highest first. Blocks
// past the device do not exist for the host: the range is clipped, so a
// Start near 2^32 costs nothing.
void TakeOut(FlashProgAPI* host, uint64_t lo, uint64_t hi, uint32_t dev_blocks) {
    if (hi > dev_blocks) hi = dev_blocks;
    for (uint64_t b = hi; b > lo; --b) host->SectorSelectSet(1, static_cast<uint32_t>(b - 1), false);
}

uint64_t DataEnd(const PartitionTable& t, uint32_t i) { return static_cast<uint64_t>(t.start[i]) + t.length[i]; }

// Blocks from Start to End, counted in 64 bits: an End of -1 (refused at the
// first bad-block reading) must not wrap the size to 0; an End below Start
// leaves no room.
uint64_t Room(const PartitionTable& t, uint32_t i) {
    return t.end[i] < t.start[i] ? 0 : static_cast<uint64_t>(t.end[i]) - t.start[i] + 1;
}

bool Overlap(const PartitionTable& t, uint32_t i, uint32_t j) {
    if (!Room(t, i) || !Room(t, j)) return false;
    return t.start[i] <= t.end[j] && t.start[j] <= t.end[i];
}

void ReadOne(BadBlockMgr& s, const char* format, uint32_t number, uint32_t* value) {
    char name[64];
    std::snprintf(name, sizeof name, format, static_cast<int>(number));
    s.SFValueGetPrivate(name, value, __LINE__, kFile);
}

}  // namespace

bool NumberedSettingGet(FlashProgAPI* host, const char* format, uint32_t number, uint32_t* value) {
    char name[64];
    std::snprintf(name, sizeof name, format, static_cast<int>(number));
    return host->SFValueGet(name, value);
}

const SettingNames kQmpSettings = {"QMP Partition %d Start", "QMP Partition %d End", "QMP Partition %d Length"};
const SettingNames kImpSettings = {"IMP Partition %d Start", "IMP Partition %d End", "IMP Partition %d Length"};
const SettingNames kSmpSettings = {"SMP Partition %d Start", "SMP Partition %d End", "SMP Partition %d Length"};

const char kNotEnoughOnSkt[] = "Not enough blocks in partition %d on SKT %d \n";
const char kNotEnoughOnDut[] = "Not enough blocks in partition %d on DUT%d \n";

const FixedMarkList kMarkSpare0And5 = {9, {6, 2, {0, 5, 0}}, {6, 2, {0, 5, 0}}};

void ReadPartitionTable(BadBlockMgr& s, const SettingNames& names, const PartitionTable& t, uint32_t first_number,
                        Checks checks, Units units) {
    for (uint32_t i = 0; i < t.count; ++i) {
        const uint32_t n = first_number + i;
        ReadOne(s, names.start, n, &t.start[i]);
        ReadOne(s, names.end, n, &t.end[i]);
        ReadOne(s, names.length, n, &t.length[i]);
        if (names.attribute && t.attribute) ReadOne(s, names.attribute, n, &t.attribute[i]);
        if (units == Units::kPages) {
            const uint32_t pages = s.m_pages_per_blk;
            t.start[i] /= pages;
            t.end[i] /= pages;
            t.length[i] = t.length[i] / pages + (t.length[i] % pages != 0);
        }
        t.size[i] = t.end[i] - t.start[i] + 1;
        if (t.end[i] != kUnused && t.end[i] >= s.m_dev_blocks)
            s.Raise(553, __LINE__, kFile, "Partition End Address exceeds device size.");
        if (checks == Checks::kConsecutive) CheckConsecutivePartition(s, t, i);
    }
}

void CheckConsecutivePartition(BadBlockMgr& s, const PartitionTable& t, uint32_t i) {
    if (!t.Used(i)) return;
    if (t.end[i] < t.start[i]) s.Raise(553, __LINE__, kFile, "Partition Start address exceeds end address.");
    if (t.length[i] > Room(t, i)) s.Raise(553, __LINE__, kFile, "Partition length exceeds partition size.");
    if (i > 0 && (!t.Used(i - 1) || t.start[i] <= t.end[i - 1])) s.Raise(553, __LINE__, kFile, "Partition overlap.");
}

void SelectPartitionDataOnly(BadBlockMgr& s, const PartitionTable& t) {
    FlashProgAPI* host = s.m_flashapi_p;
    const int64_t dev = s.m_dev_blocks;
    for (uint32_t b = 0; b < s.m_dev_blocks; ++b) host->SectorSelectSet(1, b, false);
    for (uint32_t i = 0; i < t.count; ++i) {
        if (!t.Used(i)) continue;
        const int32_t first = static_cast<int32_t>(t.start[i]);
        const int32_t end = static_cast<int32_t>(t.start[i] + t.length[i]);
        if (first < 0 || first > dev) s.Raise(553, __LINE__, kFile, "Partition Start Address is invalid value.");
        if (end < 0 || end > dev) s.Raise(553, __LINE__, kFile, "Partition Length is invalid value.");
        if (t.length[i] > Room(t, i)) s.Raise(553, __LINE__, kFile, "Partition length exceeds partition size.");
        for (uint32_t j = 0; j < i; ++j)
            if (t.Used(j) && Overlap(t, i, j)) s.Raise(553, __LINE__, kFile, "Partition overlap.");
        for (int32_t b = first; b < end; ++b) host->SectorSelectSet(1, static_cast<uint32_t>(b), true);
    }
}

void TakeGapsOutOfSelection(BadBlockMgr& s, const PartitionTable& t, Tail tail) {
    FlashProgAPI* host = s.m_flashapi_p;
    const uint32_t dev = s.m_dev_blocks;
    bool any_used = false;
    for (uint32_t i = 0; i < t.count; ++i) any_used = any_used || t.Used(i);

    for (uint32_t n = t.count; n >= 1; --n) {
        const uint32_t i = n - 1;
        if (t.Used(i)) {
            if (n == t.count && tail == Tail::kTakeOut) TakeOut(host, DataEnd(t, i), dev, dev);
            TakeOut(host, n == 1 ? 0 : DataEnd(t, i - 1), t.start[i], dev);
        } else if (n > 1 && t.Used(i - 1)) {
            TakeOut(host, DataEnd(t, i - 1), dev, dev);
        } else if (n == 1 && !any_used) {
            // No partition: no block carries partition data.
            TakeOut(host, 0, dev, dev);
        }
        host->SectorSelectApply();
    }
}

void AllocBlockMaps(BadBlockMgr& s, uint32_t* maps[4], const char* no_memory) {
    for (int d = 0; d < 4; ++d) {
        if (maps[d]) continue;
        uint32_t* map = static_cast<uint32_t*>(s.m_flashapi_p->BufAlloc(4 * s.m_dev_blocks));
        if (!map)
            s.Raise(553, __LINE__, kFile, no_memory ? no_memory : "Not Enough Available Memory., NULL == m_blk_map\n");
        // A job before the first bad-block reading finds no physical block.
        for (uint32_t l = 0; l < s.m_dev_blocks; ++l) map[l] = BadBlockMgr::kNoBlock;
        maps[d] = map;
    }
}

void FreeBlockMaps(BadBlockMgr& s, uint32_t* maps[4]) {
    for (int d = 0; d < 4; ++d) {
        if (maps[d]) s.m_flashapi_p->BufFree(maps[d]);
        maps[d] = nullptr;
    }
}

void SkipMapPartition(const BadBlockMgr::BadBlkTable* list, uint32_t listed, uint32_t first, uint32_t last,
                      uint32_t phys, uint32_t* map) {
    uint32_t next = 0;
    while (next < listed && list[next].block < first) ++next;
    for (uint64_t l = first; l <= last; ++l) {
        while (next < listed && list[next].block == phys) {
            ++phys;
            ++next;
        }
        map[l] = phys++;
    }
}

void PairMapPartition(const BadBlockMgr::BadBlkTable* list, uint32_t listed, uint32_t first, uint32_t last,
                      uint32_t phys, const PairRange& pairs, uint32_t* map) {
    uint32_t next = 0;
    while (next < listed && list[next].block < first) ++next;
    for (uint64_t l = first; l <= last;) {
        // l + 1 within the range too: a range of an odd count ends in a
        // single step instead of mapping past it.
        if (l >= pairs.first && l + 1 <= pairs.last) {
            while (next < listed && (list[next].block == phys || list[next].block == phys + 1)) {
                phys += 2;
                while (next < listed && list[next].block < phys) ++next;
            }
            map[l] = phys;
            map[l + 1] = phys + 1;
            l += 2;
            phys += 2;
        } else {
            while (next < listed && list[next].block == phys) {
                ++phys;
                ++next;
            }
            map[l++] = phys++;
        }
    }
}

namespace {

uint32_t BadInPartition(const PartitionTable& t, uint32_t i, const BadBlockMgr::BadBlkTable* list, uint32_t listed) {
    uint32_t bad = 0;
    for (uint32_t k = 0; list && k < listed; ++k)
        if (list[k].block >= t.start[i] && list[k].block <= t.end[i]) ++bad;
    return bad;
}

bool FailNotEnough(BadBlockMgr& s, uint32_t d, uint32_t i, const char* not_enough) {
    char line[96];
    std::snprintf(line, sizeof line, not_enough, static_cast<int>(i),
                  static_cast<int>(BadBlockMgr::SocketNumChange(d + 1)));
    return s.FailDut(d, line);
}

bool OnList(const BadBlockMgr::BadBlkTable* list, uint32_t listed, uint32_t block) {
    for (uint32_t k = 0; k < listed; ++k)
        if (list[k].block == block) return true;
    return false;
}

// Logical l keeps block l - D. Start and End are taken as signed values, and
// only logical blocks of the device are written: a Start of 0x80000000 or
// above must not index the map from below.
void MapInPlace(const BadBlockMgr& s, const BadBlockMgr::BadBlkTable* list, uint32_t listed, uint32_t start,
                uint32_t end, uint32_t offset, uint32_t* map) {
    const int64_t first = static_cast<int32_t>(start) < 0 ? 0 : static_cast<int32_t>(start);
    const int64_t last = static_cast<int32_t>(end);
    for (int64_t l = first; l <= last && l < s.m_dev_blocks; ++l) {
        const uint32_t phys = static_cast<uint32_t>(l) - offset;
        map[l] = OnList(list, listed, phys) ? BadBlockMgr::kNoBlock : phys;
    }
}

bool DataAboveEnd(const PartitionTable& t, uint32_t i, uint32_t offset, const uint32_t* map) {
    const uint64_t first = static_cast<uint64_t>(t.start[i]) + offset;
    for (uint64_t l = first; l < first + t.length[i] && l <= t.end[i]; ++l)
        if (map[l] > t.end[i]) return true;
    return false;
}

bool PairsInside(const PartitionTable& t, uint32_t i, const MapRules& rules) {
    return rules.paired && rules.pairs.first >= t.start[i] && rules.pairs.last <= t.end[i];
}

}  // namespace

bool MapBlocks(BadBlockMgr& s, const PartitionTable& t, uint32_t* const maps[4], const MapRules& rules,
               const BadBlockMgr::BadBlkTable* const lists[4], const uint32_t listed_by_dut[4]) {
    bool stop = false;
    const uint32_t offset = rules.data_offset;
    for (uint32_t d = 0; d < 4; ++d) {
        uint32_t* map = maps[d];
        if (!map) continue;
        for (uint32_t l = 0; l < s.m_dev_blocks; ++l) map[l] = BadBlockMgr::kNoBlock;
        for (uint32_t i = 0; i < t.count; ++i) t.bad_cnt[d][i] = 0;
        const BadBlockMgr::BadBlkTable* list = lists[d];
        const uint32_t listed = list ? listed_by_dut[d] : 0;

        for (uint32_t i = 0; i < t.count; ++i) {
            if (!t.Used(i)) continue;
            if (i == 0 && rules.first_in_place) {
                MapInPlace(s, list, listed, t.start[i], t.end[i], offset, map);
                continue;
            }
            const uint32_t bad = BadInPartition(t, i, list, listed);
            t.bad_cnt[d][i] = bad;
            const uint32_t spare = t.size[i] - t.length[i];
            const bool short_of_blocks = rules.signed_count ? static_cast<int32_t>(bad - spare) > 0 : bad > spare;
            if (short_of_blocks && FailNotEnough(s, d, i, rules.not_enough)) stop = true;
            if (rules.checked && rules.checked(s, d, i)) stop = true;
            AssertPartitionInDevice(s, t, i);
            const uint32_t phys = t.start[i] - offset;
            if (PairsInside(t, i, rules))
                PairMapPartition(list, listed, t.start[i], t.end[i], phys, rules.pairs, map);
            else
                SkipMapPartition(list, listed, t.start[i], t.end[i], phys, map);
            if (rules.judge_map && !short_of_blocks && DataAboveEnd(t, i, offset, map) &&
                FailNotEnough(s, d, i, rules.not_enough))
                stop = true;
        }
    }
    return stop;
}

bool MapBlocks(BadBlockMgr& s, const PartitionTable& t, uint32_t* const maps[4], const MapRules& rules) {
    const uint32_t listed[4] = {s.m_bad_list[0] ? s.m_bad_listed[0] : 0, s.m_bad_list[1] ? s.m_bad_listed[1] : 0,
                                s.m_bad_list[2] ? s.m_bad_listed[2] : 0, s.m_bad_list[3] ? s.m_bad_listed[3] : 0};
    return MapBlocks(s, t, maps, rules, s.m_bad_list, listed);
}

bool MapBlocks(BadBlockMgr& s, const PartitionTable& t, uint32_t* const maps[4], const char* not_enough) {
    return MapBlocks(s, t, maps, MapRules{not_enough});
}

bool MapBlocks(BadBlockMgr& s, const PartitionTable& t, uint32_t* const maps[4], const char* not_enough,
               const BadBlockMgr::BadBlkTable* const lists[4], const uint32_t listed[4]) {
    return MapBlocks(s, t, maps, MapRules{not_enough}, lists, listed);
}

bool CountPartitionBad(BadBlockMgr& s, const PartitionTable& t, uint32_t d, uint32_t i, const char* not_enough,
                       const BadBlockMgr::BadBlkTable* list, uint32_t listed) {
    const uint32_t bad = BadInPartition(t, i, list, listed);
    t.bad_cnt[d][i] = bad;
    return bad > t.size[i] - t.length[i] && FailNotEnough(s, d, i, not_enough);
}

void AssertPartitionInDevice(const BadBlockMgr& s, const PartitionTable& t, uint32_t i) {
    if (t.end[i] >= s.m_dev_blocks) ExcErrorMsg(32, __LINE__, kFile, "assert failed: endPart<m_dev_blocks");
    if (static_cast<int32_t>(t.start[i]) < 0) ExcErrorMsg(32, __LINE__, kFile, "assert failed: logBlock>=0");
}

bool ListedBad(const BadBlockMgr& s, uint32_t d, uint32_t block) {
    const BadBlockMgr::BadBlkTable* list = s.m_bad_list[d];
    return list && OnList(list, s.m_bad_listed[d], block);
}

// ---- code lists ----

uint16_t* BuildMarkCodes(BadBlockMgr& s, uint32_t entries) {
    return BuildMarkCodes(s, entries,
                          MarkCodeRules{false, kWidthText, "Not Enough Available Memory., NULL == m_bbmark_codes\n"});
}

uint16_t* BuildMarkCodes(BadBlockMgr& s, uint32_t entries, const MarkCodeRules& rules) {
    FlashProgAPI* host = s.m_flashapi_p;
    if (entries < 1) entries = 1;
    uint16_t* codes = static_cast<uint16_t*>(host->BufAlloc(2 * entries));
    if (!codes) s.Raise(553, __LINE__, kFile, rules.no_buffer_text);
    for (uint32_t i = 0; i + 1 < entries; ++i) codes[i] = 0;
    codes[entries - 1] = 15;

    uint32_t valid = 0, offset = 0, masks = 0;
    host->SFValueGet("Special BB Mark Valid", &valid);
    host->SFValueGet("Bad Block Marker Offset", &offset);
    host->SFValueGet("Bad Block Mark Masks", &masks);

    const char* refused = nullptr;
    if (s.m_dev_word_size != 1 && s.m_dev_word_size != 2) refused = rules.width_text;
    // The offset indexes the list: at or past the end marker it would write
    // over the marker or behind the buffer.
    else if (valid && offset >= entries - 1)
        refused = "Invalid setting for \"BB Marker Offset\"";
    if (refused) {
        host->BufFree(codes);
        s.Raise(553, __LINE__, kFile, refused);
    }

    // Positions the list cannot hold before its end marker stay unmarked.
    auto set = [&](uint32_t i, uint16_t code) {
        if (i + 1 < entries) codes[i] = code;
    };
    const bool small_page = s.m_dev_word_size == 1 ? s.m_page_size == 512 : s.m_page_size == 256;
    const uint16_t code = s.m_dev_word_size == 1 ? 3 : 1;
    if (!(small_page && s.m_dev_word_size == 1 && rules.byte_small_page_mark5_only)) set(0, code);
    if (small_page) set(5, code);
    if (valid) set(offset, code);
    if (s.m_dev_word_size == 2 && valid && (masks == 1 || masks == 2)) {
        const uint16_t lanes = masks == 1 ? 3 : 5;
        set(offset, lanes);
        set(0, lanes);
        if (small_page) set(5, lanes);
    }
    return codes;
}

uint32_t SpareLengthCodes(const BadBlockMgr& s) { return s.m_spare_sz_bytes; }

uint32_t MainLengthCodes(const BadBlockMgr& s) {
    switch (s.m_mainarea_sz_bytes) {
        case 512: return 16;
        case 2048: return 64;
        case 4096: return 224;
        default: return s.m_spare_sz_bytes;
    }
}

uint16_t* BuildFixedMarkCodes(BadBlockMgr& s, const FixedMarkList& list) {
    FlashProgAPI* host = s.m_flashapi_p;
    uint16_t* codes = static_cast<uint16_t*>(host->BufAlloc(2 * list.entries));
    if (!codes) return nullptr;
    if (s.m_dev_word_size != 1 && s.m_dev_word_size != 2) {
        host->BufFree(codes);
        s.Raise(553, __LINE__, kFile, kWidthText);
    }
    FillFixedMarkCodes(s, list, codes);
    return codes;
}

void FillFixedMarkCodes(const BadBlockMgr& s, const FixedMarkList& list, uint16_t* codes) {
    if (s.m_dev_word_size != 1 && s.m_dev_word_size != 2) s.Raise(553, __LINE__, kFile, kWidthText);
    const FixedMarkList::Bus& bus = s.m_dev_word_size == 1 ? list.byte_bus : list.word_bus;
    for (uint32_t i = 0; i < bus.end; ++i) codes[i] = 0;
    for (uint32_t k = 0; k < bus.marks; ++k) codes[bus.position[k]] = s.m_dev_word_size == 1 ? 3 : 1;
    codes[bus.end] = 15;
}

}  // namespace partition
