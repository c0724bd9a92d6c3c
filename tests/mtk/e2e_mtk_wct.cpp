// The WCT schemes through nandjob: program jobs on four sockets, three with
// a bad block (in the code area, in an FS region, on a reserved block), and
// what each device holds afterwards: the image's blocks where the layout
// puts them, and the generated pages with their spare bytes.
#include "MtkJob.h"
#include "WctModel.h"

namespace {

using namespace mtktest;
using wcttest::Config;
using wcttest::kFdm5;
using wcttest::Partition;
using wcttest::Put32;
using wcttest::PutCodeTable;
using wcttest::PutRegion;

using Map = std::map<uint32_t, uint32_t>;
using Pages = std::set<std::pair<uint32_t, uint32_t>>;

// An image of blocks, column 2048 of every page (where the devices keep
// their bad-block mark) 0xFF.
Bytes WctImage(uint32_t blocks) {
    Bytes img = MakeImage(blocks, kPages, kPage);
    for (size_t p = 0; p < img.size() / kPage; ++p) img[p * kPage + 2048] = 0xFF;
    return img;
}

void ExpectPage(const Bytes& dump, uint32_t phys, uint32_t page, const uint8_t* image_page,
                const std::vector<PagePatch>& patches, SpareRule spare, const char* what) {
    ExpectSamePage(PageOf(dump, phys, page), ModelWctPage(image_page, 2048, 64, false, patches, spare), what);
}

SpareRule Spare(int ecc, SpareRule::Kind kind = SpareRule::kData, bool has_value = false, uint32_t value = 0) {
    SpareRule r;
    r.kind = kind;
    r.ecc = ecc;
    r.has_value = has_value;
    r.value = value;
    return r;
}

// The FDM5 placement of one socket, independently: partition 0 on the
// socket's good blocks from 0, the other code partitions on the code block
// table entries from the one behind partition 0's last block, entries that
// name bad blocks passed over, five more in front of partition 3 when
// partition 2 ends at its start; the partitions with rotate in their
// attribute turned by one. phys: physical blocks, index: table indices.
struct Fdm5Code {
    Map phys, index;
};
Fdm5Code ModelFdm5Code(const std::vector<Partition>& parts, size_t code, const std::vector<uint32_t>& table,
                       const std::set<uint32_t>& bad, uint32_t rotate) {
    Fdm5Code m;
    ModelRun(m.phys, bad, parts[0].start, parts[0].size, 0);
    size_t idx = 0;
    while (table[idx] != m.phys[parts[0].start + parts[0].size - 1]) ++idx;
    ++idx;
    for (size_t k = 1; k < code; ++k) {
        if (parts[k - 1].start + parts[k - 1].size == parts[3].start) idx += 5;
        for (uint32_t l = parts[k].start; l < parts[k].start + parts[k].size; ++l, ++idx) {
            while (bad.count(table[idx])) ++idx;
            m.phys[l] = table[idx];
            m.index[l] = static_cast<uint32_t>(idx);
        }
        if (parts[k].attr & rotate)
            for (Map* map : {&m.phys, &m.index}) {
                const uint32_t first = (*map)[parts[k].start];
                for (uint32_t l = parts[k].start; l + 1 < parts[k].start + parts[k].size; ++l)
                    (*map)[l] = (*map)[l + 1];
                (*map)[parts[k].start + parts[k].size - 1] = first;
            }
    }
    return m;
}

// One FDM5 region of one group: data block j on entry j, or while that is
// bad on the next reserved entry; the mapping-table block on the highest
// good entry above the reserved ones used. The replacements as (data block,
// reserved entry).
struct Fdm5Region {
    Map phys;
    std::vector<std::pair<uint32_t, uint32_t>> replaced;
};
Fdm5Region ModelFdm5Region(uint32_t first_logical, const std::vector<uint32_t>& entries, uint32_t data,
                           const std::set<uint32_t>& bad) {
    Fdm5Region r;
    uint32_t rvd = data;
    for (uint32_t j = 0; j < data; ++j) {
        uint32_t block = entries[j];
        while (bad.count(block)) {
            r.replaced.push_back({j, rvd});
            block = entries[rvd++];
        }
        r.phys[first_logical + 1 + j] = block;
    }
    uint32_t i = static_cast<uint32_t>(entries.size()) - 1;
    while (bad.count(entries[i])) --i;
    r.phys[first_logical] = entries[i];
    return r;
}

class MtkWctJob : public MtkJob {
protected:
    std::vector<Bytes> ProgramWct(const char* scheme, const Config& c, const Bytes& image,
                                  const std::vector<std::set<uint32_t>>& bad, uint32_t dump_blocks, const char* name) {
        WriteSettings(wcttest::ConfigSettings(c));
        return Program(scheme, image, bad, dump_blocks, name);
    }
};

// Mode 2 with FDM4: partitions 1-2, the FOTA super block in 3-4, 5-7 (its
// list not written in this mode; 6 blocks reserved), 8-11 (a list), 12-13
// (a U-Image); the FS from logical 14 with three FS blocks in one region from
// physical 32, its pattern block at logical 17, the map table at page 1 of
// logical block 18.
TEST_F(MtkWctJob, Fdm4FotaLayoutOnFourSockets) {
    constexpr uint32_t kL = 14, kN = 3, kP = 32, kDump = 40;
    Config c;
    c.feature = 2;
    c.fs_start = kL;
    c.fs_start_p = kP;
    c.fs_blocks_p = 256;
    c.map_offset = 18 * kBlock + kPage;
    c.parts = {{1, 2}, {3, 2}, {5, 3, 0x01, 6}, {8, 4, 0x01}, {12, 2, 0x10}};
    Bytes image = WctImage(19);
    const std::vector<uint32_t> table = {0, 1, 2};
    Put32(image, c.map_offset, kN);
    for (uint32_t j = 0; j < kN; ++j) Put32(image, c.map_offset + 4 + 4 * j, table[j]);
    // Sockets 1 to 4: a bad code block, a bad FS block, a bad block inside
    // partition 2's reserved range (the next partition starts 6 blocks after
    // partition 2's first all the same), none.
    const std::vector<std::set<uint32_t>> bad = {{2}, {kP + 1}, {5}, {}};
    const std::vector<Bytes> dumps = ProgramWct("178", c, image, bad, kDump, "MTK WCT/SE2/CS5 Style");

    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const std::set<uint32_t>& b = bad[s - 1];
        const Bytes& dump = dumps[s - 1];
        Map m = ModelFs({kP, 1, kN, table, kL}, b);
        ModelRun(m, b, 1, 4, 0);
        ModelRun(m, b, 5, 3, m[4] + 1);
        ModelRun(m, b, 8, 4, m[5] + 6);
        ModelRun(m, b, 12, 2, m[11] + 1);
        const Pages patched = {{1, 0}, {3, 0}, {3, 1}, {3, 2}, {8, 0}, {kL + kN, 0}};
        ExpectPlacement(dump, image, m, b, patched, kDump);

        ExpectPage(dump, m[1], 0, ImagePage(image, 1, 0), BootFields({m[2], 0, 0, 0, 0, 0}), Spare(1), "boot page");
        ExpectPage(dump, m[3], 0, ImagePage(image, 3, 0), {{0, Text("MTK_FOTA_SUPER_BLOCK_HEADER_V01")}},
                   Spare(1, SpareRule::kImage), "FOTA header");
        ExpectPage(dump, m[3], 1, ImagePage(image, 3, 1),
                   SpaceFields(ImagePage(image, 3, 1), 3,
                               {{m[5], m[7], m[5] + 5}, {m[8], m[11], m[11]}, {m[12], m[13], m[13]}},
                               SpaceSlot({m[12], m[13]}, {})),
                   Spare(1), "space page");
        ExpectPage(dump, m[3], 2, ImagePage(image, 3, 2), ListFields({m[5], m[8], m[12]}, {"ENFB", "ENFB"}, 3),
                   Spare(1), "list page");
        ExpectPage(dump, m[8], 0, ImagePage(image, 8, 0), {{0, Le32s({m[9], m[10], m[11], m[12]})}}, Spare(1),
                   "next-block list");
        const uint32_t v = (b.count(kP + 1) ? 1 : 0) + 12;
        ExpectPage(dump, m[kL + kN], 0, ImagePage(image, 18, 0), {{0x40, Le32s({v})}, {0x140, Le32s({v})}},
                   Spare(1, SpareRule::kPattern, true, v), "pattern page");
    }
    // Partition 3 starts 6 blocks after partition 2's first, whatever lies
    // between: on socket 3 (bad block 5) partition 2 takes 4, 6 and 7, and
    // partition 3 10 to 13.
    EXPECT_TRUE(Holds(dumps[2], 6, image, 6));
    EXPECT_TRUE(Holds(dumps[2], 11, image, 9));
}

// Mode 1 with FDM5. The code block table in header block 0 names blocks 0,
// 1 and then 20 + k; the FS partition from logical 16 is one region (header
// 16, mapping table 17, data 18-21) on blocks 60-63 with reserved blocks
// 64-67. Sockets 1 to 4: a bad code table block, a bad FS data block
// (replaced from block 64, which the mapping table tells), a bad reserved
// block (the mapping-table block moves down to 66), none.
constexpr uint32_t kRegion = 16, kMappingTable = 17, kDataBlocks = 4, kTableSize = 64, kFdm5Dump = 70;
const std::vector<uint32_t> kRegionEntries = {60, 61, 62, 63, 64, 65, 66, 67};
const std::vector<std::set<uint32_t>> kFdm5Bad = {{24}, {61}, {67}, {}};

Config Fdm5Config(std::vector<Partition> parts, uint32_t ex_block, uint32_t ex_addr, uint32_t ecc) {
    Config c;
    c.fmd = kFdm5;
    c.feature = 1;
    c.ecc = ecc;
    c.map_offset = 0x100;
    c.ex_block = ex_block;
    c.ex_addr = ex_addr;
    c.parts = std::move(parts);
    return c;
}

Bytes Fdm5Image(const Config& c, std::vector<uint32_t>& table) {
    Bytes image = WctImage(kRegion + 2 + kDataBlocks);
    table = {0, 1};
    for (uint32_t k = 2; k < 40; ++k) table.push_back(20 + k);
    PutCodeTable(image, c.map_offset, table);
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    for (uint32_t e : kRegionEntries) entries.push_back({e, 0});
    PutRegion(image, {kRegion, 1, 1, kDataBlocks, kDataBlocks, kTableSize, entries}, false, kBlock);
    return image;
}

// One socket's FDM5 layout: the physical blocks of the code partitions and
// the region, the table indices the pages carry, the mapping-table page.
struct Fdm5Socket {
    Map phys, index;
    std::vector<PagePatch> mapping_table;
};
Fdm5Socket ModelFdm5(const Config& c, size_t code, const std::vector<uint32_t>& table, const std::set<uint32_t>& bad,
                     uint32_t rotate) {
    const Fdm5Code m = ModelFdm5Code(c.parts, code, table, bad, rotate);
    const Fdm5Region r = ModelFdm5Region(kMappingTable, kRegionEntries, kDataBlocks, bad);
    Fdm5Socket s{m.phys, m.index, {}};
    s.phys.insert(r.phys.begin(), r.phys.end());
    // A replacement of data block j from reserved entry e (one group): the
    // reserved number e at 2j, the next count e + 1 at T - 16.
    for (const auto& x : r.replaced) {
        s.mapping_table.push_back({2 * x.first, Bytes{static_cast<uint8_t>(x.second), 0}});
        s.mapping_table.push_back({kTableSize - 16, Bytes{static_cast<uint8_t>(x.second + 1), 0}});
    }
    return s;
}

// The boot page of a mode-1 layout: the ex-header's words XORed into each
// record, P0 + 1's physical block at byte 50.
void ExpectBootPage(const Bytes& dump, const Map& phys, const Bytes& image, const Bytes& ex, int ecc) {
    std::vector<PagePatch> boot = ExHeaderXor(ImagePage(image, 1, 0), ex);
    for (const PagePatch& x : BootFields({phys.at(2), 0, 0, 0, 0, 0})) boot.push_back(x);
    ExpectPage(dump, phys.at(1), 0, ImagePage(image, 1, 0), boot, Spare(ecc), "boot page");
}

class MtkWctFdm5Job : public MtkWctJob {
protected:
    // Programs the FDM5 image of c with the scheme on the four sockets; then
    // socket by socket: the model of its layout, its dump holding the image's
    // blocks there (the patched pages aside), and check(socket's bad blocks,
    // model, dump).
    template <class Check>
    void RunFdm5(const char* scheme, const char* name, const Config& c, size_t code, uint32_t rotate,
                 const Pages& patched, Check check) {
        std::vector<uint32_t> table;
        image = Fdm5Image(c, table);
        dumps = ProgramWct(scheme, c, image, kFdm5Bad, kFdm5Dump, name);
        for (int s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            const std::set<uint32_t>& b = kFdm5Bad[s - 1];
            const Fdm5Socket f = ModelFdm5(c, code, table, b, rotate);
            ExpectPlacement(dumps[s - 1], image, f.phys, b, patched, kFdm5Dump);
            check(f, dumps[s - 1]);
        }
    }

    Bytes image;
    std::vector<Bytes> dumps;
};

// Mode 1, ECC version 2: partitions 1-2, 3-6 (partition 1), the FOTA super
// block in 7-8 (0x08, but in slot 0), 9-10, 11-13 (a list from page 1),
// 14-15 (a U-Image). The ex-header in blocks 4 and 5 at 2040: 8 bytes in
// page 0, 120 in page 1.
TEST_F(MtkWctFdm5Job, Fdm5ExHeaderLayoutOnFourSockets) {
    const Config c = Fdm5Config({{1, 2}, {3, 4}, {7, 2, 0x08}, {9, 2}, {11, 3, 0x21}, {14, 2, 0x10}, {16, 6, 0x04}},
                                5u << 16 | 4, 2040, 2);
    const Pages patched = {{1, 0}, {4, 0}, {4, 1}, {5, 0}, {5, 1}, {7, 0}, {7, 1}, {7, 2}, {11, 1}, {17, 0}};
    RunFdm5("178", "MTK WCT/SE2/CS5 Style", c, 6, 0, patched, [&](const Fdm5Socket& f, const Bytes& dump) {
        Map m = f.index;
        const Map& p = f.phys;
        const Bytes ex = ModelExHeader(image, 4, 2040, 2048, kPage, kPages, {m[3], m[4], m[5], m[6]}, m[6]);
        ExpectBootPage(dump, p, image, ex, 2);
        for (uint32_t block : {4u, 5u}) {
            ExpectPage(dump, p.at(block), 0, ImagePage(image, block, 0), {{2040, Bytes(ex.begin(), ex.begin() + 8)}},
                       Spare(2), "ex-header page q");
            ExpectPage(dump, p.at(block), 1, ImagePage(image, block, 1), {{0, Bytes(ex.begin() + 8, ex.end())}},
                       Spare(2), "ex-header page q + 1");
        }
        ExpectPage(dump, p.at(7), 0, ImagePage(image, 7, 0), {{0, Text("MTK_FOTA_SUPER_BLOCK_HEADER_V01")}},
                   Spare(2, SpareRule::kImage), "FOTA header");
        ExpectPage(dump, p.at(7), 1, ImagePage(image, 7, 1),
                   SpaceFields(ImagePage(image, 7, 1), 2, {{m[9], m[10], m[10]}, {m[11], m[13], m[13]}},
                               SpaceSlot({m[14], m[15]}, {})),
                   Spare(2), "space page");
        ExpectPage(dump, p.at(7), 2, ImagePage(image, 7, 2),
                   ListFields({0, m[9], m[11]}, {nullptr, nullptr, "ENFB"}, 3), Spare(2), "list page");
        ExpectPage(dump, p.at(11), 1, ImagePage(image, 11, 1), {{0, Le32s({m[12], m[13], m[14]})}}, Spare(2),
                   "next-block list");
        ExpectPage(dump, p.at(kMappingTable), 0, ImagePage(image, kMappingTable, 0), f.mapping_table,
                   Spare(2, SpareRule::kPattern), "mapping-table page");
    });
    // The socket with the bad FS data block 61 holds FS block 1 in block 64;
    // the one with the bad reserved block 67 its mapping table in 66.
    EXPECT_TRUE(Holds(dumps[1], 64, image, 19));
    EXPECT_TRUE(Holds(dumps[2], 61, image, 19));
    EXPECT_EQ(std::memcmp(PageOf(dumps[2], 66, 1).data(), ImagePage(image, kMappingTable, 1), kPage), 0);
}

// The revision in mode 1: partitions 1-2, 3-4 (partition 1), the FOTA super
// block in 5-6, 7-8, 9-11 (attribute 0x40: rotated, and a list), 12-13 (a
// U-Image) and 14-15 (the B-Image). The ex-header blocks 3 and 4 each carry
// their own ex-header at 0x40, patched in place.
TEST_F(MtkWctFdm5Job, V306UImageAndBImageOnFourSockets) {
    const Config c =
        Fdm5Config({{1, 2}, {3, 2}, {5, 2}, {7, 2}, {9, 3, 0x40}, {12, 2, 0x10}, {14, 2, 0x80}, {16, 6, 0x04}},
                   4u << 16 | 3, 0x40, 1);
    const Pages patched = {{1, 0}, {3, 0}, {4, 0}, {5, 0}, {5, 1}, {5, 2}, {9, 0}, {17, 0}};
    RunFdm5("185", "MTK WCT/SE2/CS5 Style V306", c, 7, 0x40, patched, [&](const Fdm5Socket& f, const Bytes& dump) {
        Map m = f.index;
        const Map& p = f.phys;
        ExpectBootPage(dump, p, image, ModelExHeader(image, 3, 0x40, 2048, kPage, kPages, {m[3], m[4]}, m[4]), 1);
        for (uint32_t block : {3u, 4u})
            ExpectPage(dump, p.at(block), 0, ImagePage(image, block, 0),
                       {{0x40 + 32, Le32s({m[3], m[4]})}, {0x40 + 72, Le32s({m[4]})}}, Spare(1),
                       "ex-header page, its own ex-header patched");
        ExpectPage(dump, p.at(5), 1, ImagePage(image, 5, 1),
                   SpaceFields(ImagePage(image, 5, 1), 2, {{m[7], m[8], m[8]}, {m[9], m[11], m[11]}},
                               SpaceSlot({m[12], m[13]}, {m[14], m[15]})),
                   Spare(1), "space page");
        ExpectPage(dump, p.at(5), 2, ImagePage(image, 5, 2), ListFields({0, m[7], m[9], 0, 0, 0}, {}, 3, {3}), Spare(1),
                   "list page");
        ExpectPage(dump, p.at(9), 0, ImagePage(image, 9, 0), {{0, Le32s({m[10], m[11], m[12]})}}, Spare(1),
                   "next-block list from attribute 0x40");
        ExpectPage(dump, p.at(kMappingTable), 0, ImagePage(image, kMappingTable, 0), f.mapping_table,
                   Spare(1, SpareRule::kPattern), "mapping-table page");
    });
    // Partition 4 rotated by one: on socket 4 its table blocks 33-35 hold
    // its logical blocks 11, 9 and 10.
    EXPECT_TRUE(Holds(dumps[3], 35, image, 10));
    EXPECT_TRUE(Holds(dumps[3], 33, image, 11));
}

}  // namespace
