// What the two GBBM v2.2 schemes with their own partition lists ("Samsung
// GBBM2.2 For PIA File" and "XSR with ADI solution") share: the list that
// ends at the first missing partition setting, its event lines, the entries
// of the partition page (counted each scheme's way), partition starts and
// lengths in bytes, the capacity of one-sector maps, the page sizes they
// serve and the range of their logical blocks.
#include "schemes/gbbm/BBMgr_ADI_XSR.h"
#include "schemes/gbbm/BBMgr_GBBM2_PIA_RFS121.h"
#include "tests/gbbm/GbbmOneSectorSupport.h"

namespace {

using gbbmtest::Bytes;
using gbbmtest::MapSector;
using gbbmtest::OneSectorSettings;
using gbbmtest::OneSectorTest;
using gbbmtest::Part;
using gbbmtest::PartitionSector;

// 2048 device blocks less the RBA of 40 and a UBA start of 0. A test that changes uba or rba_size
// has to work out its own first PCB block, as 2048 - 300 = 1748 in the map capacity test.
constexpr uint32_t kFirstPcb = 2008;  // m_image_blk_cnt with the default areas
// Offset of L1 from the first PCB block: U1 to U4 take 0 to 3, L1 is 4 and L2 is 5, so L1 is
// logical block 2012 with the default areas.
constexpr uint32_t kL1 = 4;

// The PIA scheme counts partition 1 and each partition read with a nonzero
// start and length; the ADI scheme every partition read. After the
// partitions each reads its area settings and posts its area lines.
struct Pia {
    using Scheme = BBMgr_GBBM2_PIA_RFS121;
    // Picks the expected count of a ListCase: adi_entries when true, pia_entries when false.
    static constexpr bool kCountsAll = false;
    static constexpr uint32_t kId = 77;
    // In the order asked, and compared exactly: the RBA size is asked for twice, so it has to
    // stand here twice.
    static std::vector<std::string> Areas() {
        return {"Unlocked area: Start block", "RBA area: Number of blocks", "RBA area: Start block",
                "RBA area: Number of blocks", "UBA area: Start block"};
    }
    // The numbers are those of the default OneSectorSettings; changing a default there changes
    // these lines too.
    static std::vector<std::string> Lines() {
        return {"m_usRBAStartNo=2008, m_usRBABlkAmount=40", "m_usUBAStartNo=0", "m_UnlockedAreaStartBlk=100"};
    }
    static constexpr const char* kCtor = "BBMgr_GBBM2_PIA_RFS121::ctor\n";
    static constexpr const char* kDtor = "BBMgr_GBBM2_PIA_RFS121: dtor\n";
};
struct Adi {
    using Scheme = BBMgr_ADI_XSR;
    static constexpr bool kCountsAll = true;
    static constexpr uint32_t kId = 172;
    static std::vector<std::string> Areas() {
        return {"Unlocked area: Start block", "RBA area: Number of blocks", "RBA area: Start block",
                "RBA area: Number of blocks", "BootCode SizeBlock"};
    }
    // This scheme does not ask for a UBA start, so it posts two lines where the PIA scheme posts
    // three; the boot loader count shares the RBA line.
    static std::vector<std::string> Lines() {
        return {"m_usRBAStartNo=2008, m_usRBABlkAmount=40 m_dwBootLoaderBlks = 5", "m_UnlockedAreaStartBlk=100"};
    }
    static constexpr const char* kCtor = "";
    static constexpr const char* kDtor = "BBMgr_ADI_XSR: dtor\n";
};

// TYPED_TEST bodies become members of a class template derived from this fixture, so inherited
// names are reached through this-> and member templates through this->template.
template <class V>
class PartListSchemes : public OneSectorTest {
protected:
    using Scheme = typename V::Scheme;

    // The partition page (L1 page 0, sector 2) of DUT d.
    Bytes PartitionPage(Scheme& s, int d = 0) { return Slice(Served(s, kFirstPcb + kL1, 0, d), 1024, 512); }
};
using Schemes = ::testing::Types<Pia, Adi>;
// Runs the tests below once per struct. Another scheme needs a struct with the same members, added
// to Schemes.
TYPED_TEST_SUITE(PartListSchemes, Schemes);

// Partition settings end the list; the area settings are required.
TYPED_TEST(PartListSchemes, SettingsAreReadInTheirOrder) {
    // The host's record of asked settings keeps growing, so the position before Ready marks where
    // this scheme's own requests begin.
    const size_t mark = this->host.SettingsAsked().size();
    this->host.ClearEventLog();
    auto s = this->template Ready<typename TypeParam::Scheme>(OneSectorSettings(), this->Params());
    std::vector<std::string> order;
    for (uint32_t k = 1; k <= 2; ++k)
        for (int f = 0; f < 4; ++f) order.push_back(gbbmtest::PartitionSetting(k, f));
    // The default list has two partitions. The missing ID of the third ends it, so its other three
    // settings are not asked for.
    order.push_back("Partition 3 ID");
    const std::vector<std::string> areas = TypeParam::Areas();
    order.insert(order.end(), areas.begin(), areas.end());
    EXPECT_EQ(this->AskedSince(mark), order);
    const std::vector<std::string> lines = TypeParam::Lines();
    const std::vector<std::string>& log = this->host.EventLog();
    EXPECT_EQ(std::vector<std::string>(log.end() - static_cast<long>(lines.size()), log.end()), lines);
    // Apply puts back the setting cleared in the pass before, so one is missing at a time. Make
    // leaves Initialize to the lambda, where the raise is expected.
    for (const std::string& name : areas) {
        SCOPED_TRACE(name);
        this->Apply(OneSectorSettings());
        this->host.ClearSetting(name);
        auto t = this->template Make<typename TypeParam::Scheme>(this->Params());
        this->ExpectRaise([&] { t->Initialize(); }, 553, ("Missing parameter: " + name).c_str());
    }
}

TYPED_TEST(PartListSchemes, ConstructorAndDestructorWriteTheirDebugLines) {
    this->Apply(OneSectorSettings());
    sim::ClearDebug();
    {
        // The inner scope destroys the scheme before the last check; Initialize's own debug text
        // is dropped first, which leaves the destructor lines alone.
        bbmtest::ObjPtr<BadBlockMgr> s = this->Build(TypeParam::kId, this->Params());
        EXPECT_EQ(sim::DebugText(), TypeParam::kCtor);
        s->Initialize();
        sim::ClearDebug();
    }
    // C++ runs the derived destructor before that of the base, hence this order.
    EXPECT_EQ(sim::DebugText(), std::string(TypeParam::kDtor) + "BadBlockMgr: dtor\n");
}

struct ListCase {
    const char* name;
    std::vector<Part> parts;
    std::vector<uint32_t> partial;  // the settings given of the partition after the list, in order
    std::vector<std::string> lines;
    uint32_t pia_entries;  // entries of the partition page
    uint32_t adi_entries;
};

// Starts and lengths are nonzero for i from 0, so the PIA scheme counts all of them. Partition 31
// gets ID 0xA11E, start 310 and length 35.
std::vector<Part> Numbered(uint32_t n) {
    std::vector<Part> parts;
    for (uint32_t i = 0; i < n; ++i) parts.push_back({0xA100 + i, 0x10 + i, 10 * (i + 1), 5 + i});
    return parts;
}

TYPED_TEST(PartListSchemes, PartitionListEndsAtTheFirstMissingSetting) {
    // The PIA count is 1 for partition 1 plus 1 for each partition with a nonzero start and
    // length, so partition 1 at a nonzero start counts twice: 1 + 31 = 32, capped at 31, and 1 + 2
    // = 3 in the last case. With partition 2 of length 0 it is 1 + 1 = 2, and the page then holds
    // partitions 1 and 2, not 3. The event lines print hex: start 300 is 12C, length 400 is 190.
    const ListCase cases[] = {
        {"partitions 1 to 3, partition 1 at start 0",
         {{0x11, 0x1, 0, 100}, {0x22, 0x2, 100, 200}, {0x0ABC, 0x3, 300, 400}},
         {},
         {"Partition info number is 3 \n",
          "Last partition info = 3, ID =  ABC, Attribute =    3, Start =  12C, m_Length =  190, \n"},
         3,
         3},
        {"all 31 with a start and a length: no line, 32 capped at 31", Numbered(31), {}, {}, 31, 31},
        {"a start with length 0 is not counted",
         {{0x11, 0x1, 0, 100}, {0x22, 0x2, 100, 0}, {0x33, 0x3, 300, 50}},
         {},
         {"Partition info number is 3 \n",
          "Last partition info = 3, ID =   33, Attribute =    3, Start =  12C, m_Length =   32, \n"},
         2,
         3},
        {"partition 1 missing: no last partition, no entry", {}, {}, {"Partition info number is 0 \n"}, 0, 0},
        {"partition 2 without its length",
         {{0x11, 0x1, 0, 100}},
         {0x22, 0x2, 100},
         {"Partition info number is 1 \n",
          "Last partition info = 1, ID =   11, Attribute =    1, Start =    0, m_Length =   64, \n"},
         1,
         1},
        {"partition 1 at a nonzero start counts once more: the next entry is what was read of partition 3",
         {{0x11, 0x1, 10, 100}, {0x22, 0x2, 200, 50}},
         {0x33, 0x3},
         {"Partition info number is 2 \n",
          "Last partition info = 2, ID =   22, Attribute =    2, Start =   C8, m_Length =   32, \n"},
         3,
         2},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        OneSectorSettings g;
        g.parts = c.parts;
        this->Apply(g);
        const uint32_t next = static_cast<uint32_t>(c.parts.size() + 1);
        // Gives the first settings of the partition after the list, in the order ID, attribute,
        // start, length; the first one left out ends the list.
        for (size_t f = 0; f < c.partial.size(); ++f)
            this->host.SetValue(gbbmtest::PartitionSetting(next, static_cast<int>(f)), c.partial[f]);
        this->host.ClearEventLog();
        sim::ClearDebug();
        auto s = this->template Make<typename TypeParam::Scheme>(this->Params());
        s->Initialize();
        const std::vector<std::string>& log = this->host.EventLog();
        // Keeps the iterator range of the next check inside the log.
        ASSERT_GE(log.size(), c.lines.size());
        EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + static_cast<long>(c.lines.size())), c.lines);
        EXPECT_EQ(log.size() - c.lines.size(), TypeParam::Lines().size());  // the area lines follow

        const uint32_t n = TypeParam::kCountsAll ? c.adi_entries : c.pia_entries;
        EXPECT_NE(sim::DebugText().find("m_partition_num = " + std::to_string(n) + "\n"), std::string::npos);
        // The expected page is the first n of these values. The partial partition goes last with
        // zeros for what was not read, so in the last case the PIA page's third entry is {0x33,
        // 0x3, 0, 0}. No case expects more than one entry beyond its full partitions, so begin() +
        // n stays in range.
        std::vector<Part> values = c.parts;
        Part partial = {0, 0, 0, 0};
        uint32_t* field[4] = {&partial.id, &partial.attribute, &partial.start, &partial.length};
        // Has to come before the push_back, which copies partial.
        for (size_t f = 0; f < c.partial.size(); ++f) *field[f] = c.partial[f];
        values.push_back(partial);
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {}), 0);
        EXPECT_EQ(this->PartitionPage(*s, 1), PartitionSector(std::vector<Part>(values.begin(), values.begin() + n)));
    }
}

// "Partition Table Format start size" nonzero: starts and lengths are bytes,
// divided by the block size (64 pages of 2048 bytes); it is read once per
// entry, when the pages are built.
TYPED_TEST(PartListSchemes, PartitionStartsAndLengthsInBytes) {
    // A block is 64 * 2048 = 0x20000 bytes, so 0x100000 becomes 8 and 0x200005 becomes 16, the 5
    // odd bytes being dropped. With units 0 the values reach the page unchanged.
    struct Case {
        const char* name;
        uint32_t units;
        std::vector<Part> want;
    } cases[] = {
        {"in bytes", 1, {{0x11, 0x1, 0, 8}, {0x22, 0x2, 8, 16}}},
        {"in blocks", 0, {{0x11, 0x1, 0, 0x100000}, {0x22, 0x2, 0x100000, 0x200005}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneSectorSettings g;
        g.parts = {{0x11, 0x1, 0, 0x100000}, {0x22, 0x2, 0x100000, 0x200005}};
        g.byte_units = c.units;
        auto s = this->template Ready<typename TypeParam::Scheme>(g, this->Params());
        // Taken after Ready, so that the count covers power-up alone: two partitions, two reads.
        const size_t mark = this->host.SettingsAsked().size();
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {}), 0);
        const std::vector<std::string> asked = this->AskedSince(mark);
        EXPECT_EQ(std::count(asked.begin(), asked.end(), "Partition Table Format start size"), 2);
        EXPECT_EQ(this->PartitionPage(*s), PartitionSector(c.want));
    }
    OneSectorSettings g;
    g.has_byte_units = false;
    // Ready stands outside ExpectRaise because Initialize gets by without this setting; its
    // absence shows at power-up.
    auto s = this->template Ready<typename TypeParam::Scheme>(g, this->Params());
    this->ExpectRaise([&] { bbmtest::PowerUpScheme(*s, {}); }, 553,
                      "Missing parameter: Partition Table Format start size", "schemes/gbbm/GbbmCore.cpp");
}

// One-sector maps: 127 list entries fit, one more fails the socket, whose
// pages are then FF; the other sockets keep theirs.
TYPED_TEST(PartListSchemes, OneSectorMapsHold127Entries) {
    OneSectorSettings g;
    g.unlocked = 10;
    // The RBA runs from 1748 to the device end. Its 300 blocks hold 128 replacements and six PCB
    // blocks, so the map fills up before the RBA does.
    g.rba_start = 1748;
    g.rba_size = 300;
    for (uint32_t entries : {127u, 128u}) {
        SCOPED_TRACE(entries);
        std::set<uint32_t> bad;
        // Blocks 20 to at most 782 lie above the unlocked start of 10 and below the RBA, so all of
        // them go into the unlocked map.
        for (uint32_t i = 0; i < entries; ++i) bad.insert(20 + 6 * i);
        auto s = this->template Ready<typename TypeParam::Scheme>(g, this->Params());
        this->host.ClearEventLog();
        // The host outlives both passes, so reports are counted from here.
        const size_t reports = this->host.FailReports().size();
        // The bad blocks are those of the second socket, DUT 1. Power-up returns 0 even when that
        // socket fails.
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, bad, {}, {}}), 0);
        // U3 page 1, the unlocked map of DUT 1.
        const Bytes map_page = this->Served(*s, 1748 + 2, 1, 1);
        if (entries == 127) {
            EXPECT_EQ(this->host.FailReports().size(), reports);
            // Four header bytes, then four per entry: the bad block and its replacement's offset
            // in the RBA, low byte first. Offsets start at 4 because U1 to U4 hold the first four
            // blocks.
            EXPECT_EQ(this->Slice(map_page, 0, 12), (Bytes{0xFE, 0xFC, 0x01, 0x00, 20, 0, 4, 0, 26, 0, 5, 0}));
            // The last entry starts at 4 + 126 * 4 = 508 and ends the 512-byte sector exactly. 20
            // + 6 * 126 = 776 is 0x0308, and 4 + 126 = 130 is 0x82.
            EXPECT_EQ(this->Slice(map_page, 508, 4), (Bytes{0x08, 0x03, 0x82, 0x00}));  // 20 + 6 * 126 -> RBA + 130
            continue;
        }
        ASSERT_EQ(this->host.FailReports().size(), reports + 1);
        EXPECT_EQ(this->host.FailReports().back().op, AlgorithmTypes::READ);
        // Bit 1 is DUT 1, which the event line, counting from 1, calls DUT2.
        EXPECT_EQ(this->host.FailReports().back().dut_mask, 0x2);
        EXPECT_EQ(this->host.EventLog().back(), "Map table is too small for 128 blocks on DUT2 \n");
        EXPECT_EQ(map_page, Bytes(2112, 0xFF));
        // The failed socket loses its L1 header as well, though its locked map had no entry.
        EXPECT_EQ(this->Slice(this->Served(*s, 1748 + kL1, 0, 1), 0, 512), Bytes(512, 0xFF));
        EXPECT_EQ(this->Slice(this->Served(*s, 1748 + 2, 1, 0), 0, 512), MapSector({}, 1748));
    }
}

// Only 2048-byte main areas of four sectors are laid out.
TYPED_TEST(PartListSchemes, OtherPageSizesRaise552) {
    // On an 8-bit bus a word is one byte, so 1024 words make a 1024-byte main area. Ready accepts
    // these sizes; the raise comes at power-up, when the pages are laid out.
    struct Case {
        const char* name;
        uint32_t main_words, spare_words;
        uint8_t bus;
        const char* error;
    } cases[] = {
        {"256 words", 256, 8, 8, "Under development."},
        {"512 words", 512, 16, 8, "Not defined spare area."},
        {"1024 words, 8-bit", 1024, 32, 8, "Not defined spare area."},
        {"300 words", 300, 16, 8, "Not defined spare area."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = this->template Ready<typename TypeParam::Scheme>(OneSectorSettings(),
                                                                  this->Params(c.main_words, c.spare_words, c.bus));
        this->ExpectRaise([&] { bbmtest::PowerUpScheme(*s, {}); }, 552, c.error);
    }
}

TYPED_TEST(PartListSchemes, LogicalBlocksPastTheSixPcbBlocksRaise40) {
    auto s = this->template Ready<typename TypeParam::Scheme>(OneSectorSettings(), this->Params());
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {}), 0);
    EXPECT_EQ(s->NumBlocksProgGet(), kFirstPcb + 6);
    // Block 2013 is L2. Without bad blocks L1 takes the last device block, 2047, and L2 the one
    // below it, on all four sockets.
    EXPECT_EQ(this->Phys(*s, kFirstPcb + 5), (std::vector<uint32_t>(4, 2046)));
    this->ExpectRaise([&] { this->Phys(*s, kFirstPcb + 6); }, 40, nullptr);
    this->ExpectRaise([&] { this->Served(*s, kFirstPcb + 6, 0, 0); }, 40, nullptr, "schemes/gbbm/GbbmPcbPages.cpp");
    this->ExpectRaise([&] { this->Served(*s, kFirstPcb + 7, 0, 0); }, 40, nullptr, "schemes/gbbm/GbbmPcbPages.cpp");
    // Here the block is valid and the page is not: a block has 64 pages.
    this->ExpectRaise([&] { this->Served(*s, kFirstPcb, 65, 0); }, 40, nullptr, "schemes/gbbm/GbbmPcbPages.cpp");
}

// On a device of 512 blocks with an RBA of six, logical block 511 is L2.
TYPED_TEST(PartListSchemes, LogicalBlock511NamesItsPcbIndex) {
    BadBlockMgr::BB_SCHEME_PARAMS p = this->Params();
    p.dev_blocks = p.image_blocks = 512;
    OneSectorSettings g;
    // 506 + 6 = 512 meets the device end, and six blocks are just enough for the PCB blocks. With
    // a UBA start of 0 they are logical blocks 506 to 511.
    g.rba_start = 506;
    g.rba_size = 6;
    auto s = this->template Ready<typename TypeParam::Scheme>(g, p);
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {}), 0);
    // Drops what power-up wrote, so that the checks see the text of the Served calls alone.
    sim::ClearDebug();
    this->Served(*s, 510, 0, 0);
    EXPECT_EQ(sim::DebugText(), "");
    // 511 - 506 = 5, the index of L2. Block 510, which is L1, wrote nothing.
    this->Served(*s, 511, 0, 0);
    EXPECT_EQ(sim::DebugText(), "block_num = 511, blk_num = 5\n");
}

}  // namespace
