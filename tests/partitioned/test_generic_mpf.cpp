// The "Generic Multiple Partition" family (116, 114, 129): a selection of
// exactly the partitions' data blocks, the refused tables, the maps, the code
// lists by geometry, the zero fill of 129 and the host's stop answer.
#include <typeinfo>

#include "QmpTestSupport.h"
#include "schemes/partitioned/BBMgr_GenericMPF.h"
#include "schemes/partitioned/BBMgr_NFC_ECC_Multiple_Partition.h"
#include "schemes/partitioned/BBMgr_X-Loader_Skip.h"

namespace {

using bbmtest::BadSets;
using bbmtest::BbmTest;
using qmptest::kUnused;
using qmptest::Part;
using qmptest::SetTable;
using qmptest::Table;
using qmptest::Translate;

// Values of the host setting "Bad block handling type". Where a test loops over them the three
// share a behaviour, apart from the branches on 129.
const uint32_t kIds[] = {116, 114, 129};

// A block range [first, end) of SectorSelectSet calls on map 1.
struct Run {
    // end is one past the last block, unlike a partition's End, which is inclusive. A run covers
    // the data blocks and leaves out the spares: partition {0, 99, 90} gives {0, 90}.
    uint32_t first, end;
    bool on;
};

// When error is set, runs holds the calls made before the refusal, since the partitions ahead of
// the refused one have already been switched on.
struct SelectionCase {
    const char* name;
    Table table;
    std::vector<Run> runs;  // after the whole device went off
    const char* error;      // 553 text, null when accepted
};

// The calls a run stands for, in order.
std::vector<sim::SimHost::SelectCall> Calls(const std::vector<Run>& runs) {
    // One call for each block: 2048 to switch the device off, then the runs in table order, not
    // sorted by block. A single partition with 90 data blocks thus makes 2138 calls.
    std::vector<sim::SimHost::SelectCall> calls;
    for (uint32_t b = 0; b < 2048; ++b) calls.push_back({1, b, false});
    for (const Run& r : runs)
        for (uint32_t b = r.first; b < r.end; ++b) calls.push_back({1, b, r.on});
    return calls;
}

TEST_F(BbmTest, GenericSelectionHoldsExactlyThePartitionsDataBlocks) {
    // The refusals sit next to their limits: 2000 + 48 reaches the device end and is accepted,
    // 2000 + 49 is not. Start and sums are judged as signed, so 10 + 0xFFFFFFF0 = 0xFFFFFFFA
    // counts as negative. Overlap is judged on the whole Start to End range: {10, 19, 5} and {0,
    // 10, 5} clash on block 10 although their data blocks do not meet.
    const SelectionCase cases[] = {
        {"all sixteen unused", {}, {}, nullptr},
        {"one partition", {{0, 99, 90}}, {{0, 90, true}}, nullptr},
        {"a gap, an unused partition between, and a lower partition after a higher one",
         {{100, 199, 50}, {kUnused, kUnused, kUnused}, {10, 49, 20}, {300, 300, 1}},
         {{100, 150, true}, {10, 30, true}, {300, 301, true}},
         nullptr},
        {"data up to the last block", {{2000, 2047, 48}}, {{2000, 2048, true}}, nullptr},
        {"data one past the last block", {{2000, 2047, 49}}, {}, "Partition Length is invalid value."},
        {"Start at the device end with no data", {{2048, 2047, 0}}, {}, nullptr},
        {"Start above the device", {{2049, 2047, 0}}, {}, "Partition Start Address is invalid value."},
        {"Start negative, after the partitions before it went on",
         {{0, 9, 5}, {20, 29, 5}, {0x80000000u, 2047, 1}},
         {{0, 5, true}, {20, 25, true}},
         "Partition Start Address is invalid value."},
        {"Start + Length negative", {{10, 19, 0xFFFFFFF0u}}, {}, "Partition Length is invalid value."},
        // A Length above the partition would switch on blocks past its End
        // that MapBlocks never fails a DUT for.
        {"Length above the partition's size",
         {{0, 9, 5}, {10, 19, 11}},
         {{0, 5, true}},
         "Partition length exceeds partition size."},
        {"End below Start with data", {{20, 10, 1}}, {}, "Partition length exceeds partition size."},
        {"End below Start without data", {{20, 10, 0}}, {}, nullptr},
        {"two partitions sharing a block", {{10, 19, 5}, {0, 10, 5}}, {{10, 15, true}}, "Partition overlap."},
        {"overlap with an earlier partition across an unused one",
         {{100, 199, 5}, {kUnused, kUnused, kUnused}, {150, 160, 2}},
         {{100, 105, true}},
         "Partition overlap."},
    };
    for (uint32_t id : kIds) {
        for (const SelectionCase& c : cases) {
            SCOPED_TRACE(testing::Message() << id << ": " << c.name);
            // Both maps start fully selected, so a block that should go off on map 1, or a change
            // to map 0, would show.
            host.SelectAll(0, true);
            host.SelectAll(1, true);
            SetTable(host, c.table);
            auto s = qmptest::Build(host, id, Params());
            // Cleared after Build, so that the calls compared below are those of Initialize.
            host.ClearSelectCalls();
            const int applies = host.ApplyCount();
            if (c.error)
                ExpectRaise([&] { s->Initialize(); }, 553, c.error);
            else
                s->Initialize();
            const auto want = Calls(c.runs);
            const auto& got = host.SelectCalls();
            ASSERT_EQ(got.size(), want.size());
            for (size_t k = 0; k < want.size(); ++k)
                ASSERT_TRUE(got[k].map == want[k].map && got[k].block == want[k].block && got[k].on == want[k].on)
                    << "call " << k << ": map " << got[k].map << " block " << got[k].block;
            // No SectorSelectApply, and the erase selection untouched.
            EXPECT_EQ(host.ApplyCount(), applies);
            // A sample of 22 blocks is enough here, because the comparison above has already shown
            // that each recorded call was for map 1.
            for (uint32_t b = 0; b < 2048; b += 97) EXPECT_TRUE(host.Selected(0, b));
        }
    }
}

TEST_F(BbmTest, GenericEndCheckComesWhileThePartitionsAreRead) {
    // End 2048 is one past the last block. Partition 3 has no Start setting, so reading on would
    // raise the missing parameter instead; getting the End error shows that the check runs as
    // partition 2 is read. The empty call list shows that the device had not yet been switched off
    // either.
    SetTable(host, {{0, 9, 5}, {10, 2048, 5}, {20, 29, 5}});
    host.ClearSetting("QMP Partition 3 Start");
    auto s = qmptest::Build(host, 116, Params());
    host.ClearSelectCalls();
    ExpectRaise([&] { s->Initialize(); }, 553, "Partition End Address exceeds device size.");
    EXPECT_TRUE(host.SelectCalls().empty());
    SetTable(host, {{0, 9, 5}});
    // The table names one partition, yet the Length of the sixteenth is asked for, so all its
    // settings must exist even when a partition is unused.
    host.ClearSetting("QMP Partition 16 Length");
    auto t = qmptest::Build(host, 116, Params());
    ExpectRaise([&] { t->Initialize(); }, 553, "Missing parameter: QMP Partition 16 Length");
    // The mark settings of the QMP scheme are not read.
    for (const std::string& n : host.SettingsAsked()) EXPECT_EQ(n.find("Special BB Mark"), std::string::npos) << n;
}

struct MapCase {
    const char* name;
    Table table;
    BadSets bad;
    std::vector<std::pair<uint32_t, uint32_t>> dut1;  // logical -> physical on DUT 1
    // Bit d stands for DUT d, so 0x2 is DUT 1.
    uint8_t failed;                                   // DUTs reported
};

TEST_F(BbmTest, GenericMapsSkipEachDutsBadBlocksInsideThePartitions) {
    // Each partition skips on its own: bad blocks 12 and 13 move logical 12 to 14 and 19 to 21,
    // while logical 40 in the next partition stays at 40 and only bad block 41 moves what follows
    // it. In the last case three good blocks face four data blocks, so logical 13 runs past End to
    // block 15.
    const MapCase cases[] = {
        {"no partition: every logical block has no block", {}, {{}, {5}, {}, {}}, {{0, kUnused}, {2047, kUnused}}, 0},
        {"skips inside each partition",
         {{10, 29, 10}, {40, 49, 8}},
         {{}, {12, 13, 41}, {}, {}},
         {{9, kUnused}, {10, 10}, {12, 14}, {19, 21}, {30, kUnused}, {40, 40}, {41, 42}, {47, 48}},
         0},
        {"a partition without room fails the DUT on its line, the map is built",
         {{10, 14, 4}},
         {{}, {10, 11}, {}, {}},
         {{10, 12}, {13, 15}},
         0x2},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetTable(host, c.table);
        auto s = qmptest::Build(host, 116, Params());
        s->Initialize();
        host.ClearEventLog();
        const size_t reports = host.FailReports().size();
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, c.bad), 0);
        for (const auto& lp : c.dut1) EXPECT_EQ(Translate(*s, 1, lp.first), lp.second) << lp.first;
        // The masks of the new reports are merged, so this checks which DUTs were reported, not
        // how often.
        uint8_t failed = 0;
        for (size_t k = reports; k < host.FailReports().size(); ++k) {
            failed |= host.FailReports()[k].dut_mask;
            EXPECT_EQ(host.FailReports()[k].op, AlgorithmTypes::READ);
        }
        EXPECT_EQ(failed, c.failed);
        if (c.failed) {
            EXPECT_EQ(host.EventLog().back(), "Not enough blocks in partition 0 on DUT3 \n");
        }
    }
}

// A program job writes every data block once, in a good block of its own
// partition, and nothing else.
TEST_F(BbmTest, GenericProgramsOnlyDataBlocks) {
    const Table table = {{4, 15, 8}, {30, 39, 6}};
    SetTable(host, table);
    host.SelectAll(1, true);
    auto s = qmptest::Build(host, 114, Params());
    s->Initialize();
    // On DUT 0 the bad blocks 5 and 6 move logical 5 to 7 and 11 to 13. On DUT 3 block 15 lies
    // behind the eight data blocks and moves nothing, while 30 and 31 push the second partition's
    // data to 32 to 37.
    const BadSets bad = {{5, 6}, {}, {33}, {15, 30, 31}};
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
    bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, qmptest::Image(40), bad);
    EXPECT_TRUE(lay.faults.empty()) << lay.FaultText();
    for (int d = 0; d < 4; ++d) {
        std::map<uint32_t, uint32_t> want;
        for (const Part& p : table)
            for (uint32_t k = 0; k < p.length; ++k) want[p.start + k] = qmptest::NthGoodFrom(bad[d], p.start, k);
        // Comparing the whole map also catches data placed for a logical block outside the
        // partitions.
        EXPECT_EQ(lay.placed[d], want) << "DUT " << d;
    }
}

// The host's stop answer to a partition report makes the power-up refuse.
TEST_F(BbmTest, GenericStopAnswerToAPartitionReportRefusesThePowerUp) {
    for (uint32_t id : kIds) {
        SCOPED_TRACE(id);
        // Five blocks less the two bad ones leave three for four data blocks, so both power-ups
        // report, and the same scheme object refuses or goes on by the host's answer.
        SetTable(host, {{10, 14, 4}});
        auto s = qmptest::Build(host, id, Params());
        s->Initialize();
        host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysStop);
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {11, 12}, {}}), 1);
        host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysContinue);
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {11, 12}, {}}), 0);
    }
}

struct MarkListCase {
    const char* name;
    uint32_t id;
    // Counted in bus words, not bytes: 1024 and 32 on a 16-bit bus are a page of 2048 and 64
    // bytes, and 256 and 8 are one of 512 and 16.
    uint32_t main_words, spare_words;
    uint8_t bus;
    int has;                     // HasSpecialBBmark
    std::vector<uint16_t> list;  // up to and with the end marker
};

// Each pair is a spare position and its code; other positions get 0 and the marker 15 goes in
// last, at end. Positions must lie below end: one equal to it is overwritten by the marker, and a
// larger one is outside the vector.
std::vector<uint16_t> Codes(std::initializer_list<std::pair<uint32_t, uint16_t>> set, uint32_t end) {
    std::vector<uint16_t> v(end + 1, 0);
    for (const auto& p : set) v[p.first] = p.second;
    v[end] = 15;
    return v;
}

TEST_F(BbmTest, GenericCodeListsByGeometry) {
    const std::vector<uint16_t> nine8 = {3, 0, 0, 0, 0, 3, 15};
    const std::vector<uint16_t> nine16 = {1, 0, 0, 0, 0, 1, 15};
    const MarkListCase cases[] = {
        {"116, 2048-byte pages: built, not used", 116, 2048, 64, 8, 0, nine8},
        {"114, 2048-byte pages", 114, 2048, 64, 8, 0, nine8},
        {"116, 16-bit, 512-byte pages", 116, 256, 8, 16, 1, nine16},
        {"114, 16-bit, 512-byte pages", 114, 256, 8, 16, 1, nine16},
        {"116, 8-bit, 512-byte pages", 116, 512, 16, 8, 1, nine8},
        {"129, 8-bit: spare bytes 0 and 53", 129, 2048, 64, 8, 1, Codes({{0, 3}, {53, 3}}, 54)},
        {"129, 16-bit: spare words 0 and 5", 129, 1024, 32, 16, 1, nine16},
    };
    for (const MarkListCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetTable(host, {{0, 9, 5}});
        BadBlockMgr::BB_SCHEME_PARAMS p = Params(c.main_words, c.spare_words, c.bus);
        auto s = qmptest::Build(host, c.id, p);
        s->Initialize();
        EXPECT_EQ(s->HasSpecialBBmark(), c.has);
        // For 116 and 114 the list is taken from the member, because with 2048-byte pages it is
        // built even though HasSpecialBBmark answers 0.
        const uint16_t* list =
            c.id == 129 ? s->GetSpecialBBmark() : static_cast<BBMgr_GenericMPF*>(s.get())->m_bbmark_codes;
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(std::vector<uint16_t>(list, list + c.list.size()), c.list);
        if (c.id == 129) {
            // The marker stands at index 54, and the nine entries behind it, up to 63, must be
            // zero as well.
            if (c.bus == 8) {
                EXPECT_EQ(std::vector<uint16_t>(list + 55, list + 64), std::vector<uint16_t>(9, 0));
            }
            // Its Initialize builds the nine-entry list as well, unused.
            const uint16_t* nine = static_cast<BBMgr_GenericMPF*>(s.get())->m_bbmark_codes;
            ASSERT_NE(nine, nullptr);
            EXPECT_EQ(nine[6], 15);
        }
    }
}

TEST_F(BbmTest, GenericListSurvivesARepeatedInitializeAndOtherBusesAreRefused) {
    SetTable(host, {{0, 9, 5}});
    auto s = qmptest::Build(host, 116, Params());
    s->Initialize();
    // A second Initialize is expected to keep the list it finds, so the pointer must not change.
    uint16_t* first = static_cast<BBMgr_GenericMPF*>(s.get())->m_bbmark_codes;
    s->Initialize();
    EXPECT_EQ(static_cast<BBMgr_GenericMPF*>(s.get())->m_bbmark_codes, first);

    for (uint32_t id : kIds) {
        SCOPED_TRACE(id);
        // The scheme built above still holds its list, so the count is compared with this starting
        // value and not with zero.
        const size_t buffers = host.OutstandingBuffers();
        BadBlockMgr::BB_SCHEME_PARAMS p = Params(1024, 32, 32);
        // The branch for 129 calls Construct directly, which needs the scheme number in the host
        // setting beforehand. The raise there leaves no object to destroy, so the count below
        // shows that construction gave back what it had taken.
        host.SetValue("Bad block handling type", id);
        if (id == 129) {
            // Already while it is built.
            ExpectRaise([&] { BadBlockMgr::Construct(&p, nullptr); }, 553,
                        "device data width specified niether 16 nor 8!?");
        } else {
            auto t = qmptest::Build(host, id, p);
            ExpectRaise([&] { t->Initialize(); }, 553, "device data width specified niether 16 nor 8!?");
            t.reset();
        }
        EXPECT_EQ(host.OutstandingBuffers(), buffers);
    }
}

TEST_F(BbmTest, OnlyNfcMpfAsksForTheZeroFill) {
    for (uint32_t id : kIds) {
        SCOPED_TRACE(id);
        // No Initialize follows, so these answers must hold as soon as the scheme is built, before
        // the partition settings are read.
        auto s = qmptest::Build(host, id, Params());
        EXPECT_EQ(s->FillBadBlocksWithZeros(), id == 129 ? 1 : 0);
        EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
        EXPECT_EQ(s->NumBlocksReadGet(), 2048u);
    }
}

}  // namespace
