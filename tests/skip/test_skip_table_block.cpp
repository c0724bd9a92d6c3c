// "MTK Android Nand Writer 6516" (238) and "Skip With Hamming ECC" (242):
// the table block in the last block with its re-mark, list and erased
// pages, the mark position, the placement of the image below it, the DUTs
// whose image would reach it, the selection and the set-up errors; and on
// the loaded module, what the image mark check makes of the re-mark pages.
#include <functional>

#include "ImxSchemeTest.h"
#include "bbm/BBMgr_Skip.h"

namespace {

using bbmtest::BadSets;
using bbmtest::ObjPtr;
using imxtest::Bytes;
using imxtest::Geometry;
using imxtest::kDevice;
using imxtest::TestImage;
constexpr uint32_t kNo = BadBlockMgr::kNoBlock;
constexpr uint32_t kMtk = 238, kHamming = 242;
const char kMtkFile[] = "schemes/skip/BBMgr_MTK_Android_NAND_6516.cpp";
const char kHammingFile[] = "schemes/skip/BBMgr_Skip_With_Hamming_ECC.cpp";
const char kText[] = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";
constexpr uint32_t kT = 2008;  // 2,048 image blocks, 40 bad blocks allowed
const char kPosition[] = "BB: mark position";
constexpr uint32_t kAbsent = 0xFFFFFFFFu;

// A re-mark page: 0xFF, the text and its 0x00 when given, one mark byte 0x00.
Bytes RemarkPage(uint32_t mark_byte, bool text) {
    Bytes p(2112, 0xFF);
    if (text) std::copy(kText, kText + sizeof kText, p.begin());
    p[mark_byte] = 0x00;
    return p;
}

// A list page: the blocks as 32-bit big-endian numbers, then 0x00.
Bytes ListPage(const std::vector<uint32_t>& blocks) {
    Bytes p(2112, 0x00);
    for (size_t k = 0; k < blocks.size(); ++k)
        for (int i = 0; i < 4; ++i) p[4 * k + i] = static_cast<uint8_t>(blocks[k] >> (24 - 8 * i));
    return p;
}

class TableBlock : public imxtest::SchemeTest {
protected:
    void SetPosition(uint32_t value) {
        if (value == kAbsent)
            host.ClearSetting(kPosition);
        else
            host.SetValue(kPosition, value);
    }
    ObjPtr<BadBlockMgr> Start(uint32_t id, const Geometry& g = kDevice, uint32_t bad_max = 40, uint8_t bus = 8) {
        UseImage(std::make_shared<TestImage>(g));
        const uint32_t word = bus / 8;
        ObjPtr<BadBlockMgr> s = Build(id, Record(g, bad_max, 2048 / word, 64 / word, bus));
        s->Initialize();
        return s;
    }
    ObjPtr<BadBlockMgr> Powered(uint32_t id, const BadSets& bad) {
        ObjPtr<BadBlockMgr> s = Start(id);
        EXPECT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
        return s;
    }
};

struct PageCase {
    const char* name;
    uint32_t id;
    uint32_t position;  // kAbsent: no setting
    uint8_t bus;
    uint32_t mark_byte;
    bool text;
};

const PageCase kPageCases[] = {
    {"238, 0x0FFFFFFF stands for 24", kMtk, 0x0FFFFFFF, 8, 2096, true},
    {"238, absent: 24", kMtk, kAbsent, 8, 2096, true},
    {"238, 5", kMtk, 5, 8, 2058, true},
    {"238, 31: the last spare byte", kMtk, 31, 8, 2110, true},
    {"242, 0x0FFFFFFF stands for 0", kHamming, 0x0FFFFFFF, 8, 2048, false},
    {"242, absent: 0", kHamming, kAbsent, 8, 2048, false},
    {"242, 24", kHamming, 24, 8, 2096, false},
    {"242 on a 16-bit bus: nothing to swap", kHamming, 0x0FFFFFFF, 16, 2048, false},
};

TEST_F(TableBlock, PagesOfTheTableBlock) {
    for (const PageCase& c : kPageCases) {
        SCOPED_TRACE(c.name);
        SetPosition(c.position);
        ObjPtr<BadBlockMgr> s = Start(c.id, kDevice, 40, c.bus);
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{5}, {}, {}, {}}), 0);
        const Bytes remark = RemarkPage(c.mark_byte, c.text), erased(2112, 0xFF);
        for (uint32_t p = 0; p < 63; ++p) {
            const imxtest::Served sv = Serve(*s, kT, p);
            const bool mark = p == 0 || p == 1 || p == 60 || p == 62;
            EXPECT_EQ(sv.mode, BadBlockMgr::DATA_MODE_COMMON) << p;
            for (int d = 0; d < 4; ++d) ASSERT_TRUE(*sv.page[d] == (mark ? remark : erased)) << "page " << p;
        }
    }
    SetPosition(kAbsent);
}

// A 16-bit reader takes the text in byte pairs: it goes out swapped, the
// mark byte further on stays where it is.
TEST_F(TableBlock, MtkTextIsSwappedInPairsOnA16BitBus) {
    ObjPtr<BadBlockMgr> s = Start(kMtk, kDevice, 40, 16);
    ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}}), 0);
    for (uint32_t p : {0u, 1u, 60u, 62u}) {
        SCOPED_TRACE(p);
        const Bytes got = *Serve(*s, kT, p).page[2];
        Bytes want = RemarkPage(2096, true);
        for (size_t i = 0; i + 1 < 42; i += 2) std::swap(want[i], want[i + 1]);
        EXPECT_EQ(ecctest::ToHex(got), ecctest::ToHex(want));
        EXPECT_EQ(got[0], 'E');
        EXPECT_EQ(got[1], 'R');
        EXPECT_EQ(got[40], 0xFF);
        EXPECT_EQ(got[41], 0x00);
        EXPECT_EQ(got[2096], 0x00);
    }
}

// The list page of each DUT after each of three readings on one scheme; the
// last reading lists fewer blocks than the one before it.
TEST_F(TableBlock, ListPagePerDut) {
    const std::vector<BadSets> readings = {
        {{7, 300}, {}, {5}, {}},
        {{7}, {}, {}, {1000, 1001, 2047}},
        {{}, {}, {}, {2047}},
    };
    for (uint32_t id : {kMtk, kHamming}) {
        SCOPED_TRACE(id);
        ObjPtr<BadBlockMgr> s = Start(id);
        for (const BadSets& bad : readings) {
            ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
            const imxtest::Served sv = Serve(*s, kT, 63);
            ASSERT_EQ(sv.mode, BadBlockMgr::DATA_MODE_PER_DUT);
            for (int d = 0; d < 4; ++d) {
                const Bytes want = ListPage(std::vector<uint32_t>(bad[d].begin(), bad[d].end()));
                EXPECT_EQ(ecctest::ToHex(*sv.page[d]), ecctest::ToHex(want)) << "DUT " << d;
            }
        }
        EXPECT_EQ(ecctest::ToHex(Serve(*s, kT, 63).page[3]->data(), 8), "00 00 07 FF 00 00 00 00");
    }
}

// The list keeps the order in which the blocks were reported.
TEST_F(TableBlock, ListPageKeepsTheReportedOrder) {
    ObjPtr<BadBlockMgr> s = Start(kHamming);
    s->NewDevicesNotify();
    ASSERT_EQ(s->ReportBadBlock(0x1, 300), 0);
    ASSERT_EQ(s->ReportBadBlock(0x1, 7), 0);
    ASSERT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(ecctest::ToHex(Serve(*s, kT, 63).page[0]->data(), 12), "00 00 01 2C 00 00 00 07 00 00 00 00");
}

// Before the first bad-block reading 242 lists no block, 238 leaves the
// image page in place.
TEST_F(TableBlock, LastPageBeforeTheFirstReading) {
    {
        ObjPtr<BadBlockMgr> s = Start(kHamming);
        const imxtest::Served sv = Serve(*s, kT, 63);
        ASSERT_EQ(sv.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        for (int d = 0; d < 4; ++d) EXPECT_TRUE(*sv.page[d] == ListPage({})) << d;
    }
    {
        ObjPtr<BadBlockMgr> s = Start(kMtk);
        const imxtest::Served sv = Serve(*s, kT, 63);
        EXPECT_EQ(sv.mode, BadBlockMgr::DATA_MODE_COMMON);
        for (int d = 0; d < 4; ++d) EXPECT_TRUE(*sv.page[d] == image->Page(kT, 63)) << d;
    }
}

TEST_F(TableBlock, TheTableBlockIsTheLastBlockAfterTheImage) {
    for (uint32_t id : {kMtk, kHamming}) {
        SCOPED_TRACE(id);
        // DUT 2's last block is bad: the table block goes there all the same.
        const BadSets bad = {{5}, {}, {2047}, {100, 200}};
        ObjPtr<BadBlockMgr> s = Powered(id, bad);
        EXPECT_EQ(s->NumBlocksProgGet(), 2009u);
        EXPECT_EQ(s->NumBlocksReadGet(), 2009u);
        for (uint32_t l : {0u, 4u, 5u, 150u, 2007u}) {
            const skiptest::Phys t = skiptest::Translate(*s, l);
            for (int d = 0; d < 4; ++d) EXPECT_EQ(t[d], skiptest::NthGoodFrom(bad[d], 0, l)) << l << " DUT " << d;
        }
        EXPECT_EQ(skiptest::Translate(*s, kT), (skiptest::Phys{2047, 2047, 2047, 2047}));
        // Operation 40 with a start block.
        uint32_t phys[4];
        static_cast<BBMgr_Skip&>(*s).BlockNumTranslate(10, phys, 4);
        EXPECT_EQ(phys[0], 11u);
        EXPECT_EQ(phys[1], 10u);
        static_cast<BBMgr_Skip&>(*s).BlockNumTranslate(kT, phys, 4);
        EXPECT_EQ(phys[3], 2047u);
        // Image pages of the other blocks for every DUT.
        const imxtest::Served sv = Serve(*s, 2007, 9);
        for (int d = 0; d < 4; ++d) EXPECT_TRUE(*sv.page[d] == image->Page(2007, 9)) << d;
    }
}

// The table block is the image's block T: an image of N - M blocks or fewer
// has none, and its pages raise 40.
TEST_F(TableBlock, AnImageWithoutBlockTRaises40) {
    for (uint32_t id : {kMtk, kHamming}) {
        SCOPED_TRACE(id);
        UseImage(std::make_shared<TestImage>(kDevice));
        BadBlockMgr::BB_SCHEME_PARAMS p = Record(kDevice, 40, 2048, 64);
        p.image_blocks = 2008;
        ObjPtr<BadBlockMgr> s = Build(id, p);
        s->Initialize();
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, {{}, {}, {}, {}}), 0);
        EXPECT_EQ(s->NumBlocksProgGet(), 2009u);
        EXPECT_EQ(skiptest::Translate(*s, 2008)[0], 2047u);
        ExpectRaise([&] { Serve(*s, 2008, 0); }, 40, nullptr);
    }
}

// Exactly M bad blocks below the last block with a full image: the last
// image block would land on the table block.
TEST_F(TableBlock, AnImageThatWouldReachTheTableBlockFailsTheDut) {
    struct Row {
        const char* name;
        uint32_t bad_below;  // bad blocks on DUT 1 from block 100 up
        bool fails, stop;
    } rows[] = {
        {"39 bad blocks: the image ends under the table block", 39, false, false},
        {"40 bad blocks: the last image block has none", 40, true, false},
        {"the host stops", 40, true, true},
    };
    for (uint32_t id : {kMtk, kHamming}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(std::to_string(id) + ": " + r.name);
            ObjPtr<BadBlockMgr> s = Start(id);
            std::set<uint32_t> bad1;
            for (uint32_t i = 0; i < r.bad_below; ++i) bad1.insert(100 + i);
            host.ClearEventLog();
            const size_t reports = host.FailReports().size();
            host.SetFailPolicy(r.stop ? sim::SimHost::FailPolicy::AlwaysStop
                                      : sim::SimHost::FailPolicy::AlwaysContinue);
            EXPECT_EQ(bbmtest::PowerUpScheme(*s, {{}, bad1, {}, {}}), r.stop ? 1 : 0);
            host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysContinue);
            EXPECT_EQ(EventsStartingWith("Not enough"),
                      r.fails ? std::vector<std::string>{"Not enough good blocks for the image on Skt3"}
                              : std::vector<std::string>{});
            ExpectReports(reports, r.fails ? std::vector<uint8_t>{0x2} : std::vector<uint8_t>{});
            EXPECT_EQ(skiptest::Translate(*s, 2007)[1], r.fails ? kNo : 2046u);
            EXPECT_EQ(skiptest::Translate(*s, 2006)[1], 2006u + r.bad_below);
            const imxtest::Served sv = Serve(*s, 2007, 0);
            EXPECT_EQ(static_cast<bool>(sv.page[1]), !r.fails);
            EXPECT_TRUE(sv.page[0] && sv.page[2] && sv.page[3]);
            ImagePageInfo info = host.MakeWindow(2007 * 2112 * 64, 2112 * 64, 2007, 1);
            uint8_t* dst = nullptr;
            s->PageDataGetRead(2007, 0, dst, info);
            EXPECT_EQ(dst != nullptr, !r.fails);
            host.BufFree(info.buf);
        }
    }
}

// On a device of 64 blocks of 8 pages with 6 bad blocks allowed: the image
// in the good blocks from block 0, the table block in block 63 whatever its
// state, nothing in between.
TEST_F(TableBlock, ProgramLayoutPerDut) {
    const Geometry g = {64, 8, 2112, 16};
    const BadSets bad = {{3}, {}, {20, 21}, {63}};
    for (uint32_t id : {kMtk, kHamming}) {
        SCOPED_TRACE(id);
        ObjPtr<BadBlockMgr> s = Start(id, g, 6);
        ASSERT_EQ(bbmtest::PowerUpScheme(*s, bad), 0);
        Bytes img(g.Bytes());
        for (uint32_t b = 0; b < g.blocks; ++b) {
            const Bytes blk = image->Block(b);
            std::copy(blk.begin(), blk.end(), img.begin() + static_cast<long>(g.PageAt(b, 0)));
        }
        const bbmtest::Layout lay = bbmtest::WalkProgramLayout(*s, host, img, bad);
        // The only faults: DUT 3's table block is on its bad list.
        ASSERT_EQ(lay.faults.size(), 8u) << lay.FaultText();
        for (const std::string& f : lay.faults) {
            EXPECT_NE(f.find("logical 58 "), std::string::npos) << f;
            EXPECT_NE(f.find("on DUT 3 -> block 63: block is on the DUT's bad list"), std::string::npos) << f;
        }
        const Bytes remark = RemarkPage(id == kMtk ? 2096 : 2048, id == kMtk), erased(2112, 0xFF);
        for (int d = 0; d < 4; ++d) {
            SCOPED_TRACE("DUT " + std::to_string(d));
            std::set<uint32_t> want;
            for (uint32_t l = 0; l < 58; ++l) {
                const uint32_t phys = skiptest::NthGoodFrom(bad[d], 0, l);
                want.insert(phys);
                for (uint32_t p = 0; p < 8; ++p) {
                    const std::vector<uint8_t>* got = lay.Page(d, phys, p);
                    ASSERT_TRUE(got && *got == image->Page(l, p)) << "logical " << l << " page " << p;
                }
            }
            want.insert(63);
            if (d != 3) {
                EXPECT_EQ(WrittenBlocks(lay, d), want);
                for (uint32_t p = 0; p < 8; ++p) {
                    const std::vector<uint8_t>* got = lay.Page(d, 63, p);
                    ASSERT_TRUE(got) << p;
                    const Bytes& page = p == 7 ? ListPage(std::vector<uint32_t>(bad[d].begin(), bad[d].end()))
                                        : (p == 0 || p == 1 || p == 4 || p == 6) ? remark
                                                                                 : erased;
                    EXPECT_TRUE(*got == page) << "page " << p;
                }
            }
        }
    }
}

TEST_F(TableBlock, SelectionCalls) {
    struct Call {
        int32_t map;
        uint32_t block;
    };
    const struct {
        uint32_t id;
        std::vector<Call> calls;
    } rows[] = {
        {kMtk, {{1, 2008}}},
        {kHamming, {{1, 2008}, {1, 2009}, {1, 2047}, {0, 2047}, {0, 2008}, {0, 2009}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        host.ClearSelectCalls();
        ObjPtr<BadBlockMgr> s = Start(r.id);
        const std::vector<sim::SimHost::SelectCall>& got = host.SelectCalls();
        ASSERT_EQ(got.size(), r.calls.size() + 1);
        for (size_t i = 0; i < r.calls.size(); ++i) {
            EXPECT_EQ(got[i].map, r.calls[i].map) << i;
            EXPECT_EQ(got[i].block, r.calls[i].block) << i;
            EXPECT_TRUE(got[i].on) << i;
        }
        EXPECT_EQ(got.back().map, -1);
    }
}

TEST_F(TableBlock, DebugLinesAndDestruction) {
    const struct {
        uint32_t id;
        std::vector<std::string> reading, page0, page63;
    } rows[] = {
        {kMtk, {"MARK = RE-MARK BAD BLOCK MECHANISM IS ENABLED!!", "m_bSetBBTable = 1"}, {}, {}},
        {kHamming, {"m_bSetBBTable = 1"}, {"m_dwBadBlkmarkOffset = 0"}, {"BB table to the last page Done!"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        sim::ClearDebug();
        ObjPtr<BadBlockMgr> s = Start(r.id);
        EXPECT_TRUE(DebugHas("BBMgr_MTK6516::Initialize"));
        sim::ClearDebug();
        ASSERT_FALSE(s->BadBlocksReadNotify());
        EXPECT_EQ(sim::DebugLines(), r.reading);
        sim::ClearDebug();
        Serve(*s, kT, 0);
        EXPECT_EQ(sim::DebugLines(), r.page0);
        sim::ClearDebug();
        Serve(*s, kT, 63);
        EXPECT_EQ(sim::DebugLines(), r.page63);
        // The four list pages and the common page go back to the host.
        ExpectDestroyed(s, 5, 0, "BBMgr_MTK6516: dtor");
    }
}

TEST_F(TableBlock, SetUpErrors) {
    struct Row {
        const char* name;
        std::function<void()> arrange;
        uint32_t bad_max;
        const char* text;  // null: accepted
    } rows[] = {
        {"mark position 32 is past the page", [this] { SetPosition(32); }, 40,
         "Invalid setting for \"BB: mark position\""},
        {"mark position 0x0FFFFFFE", [this] { SetPosition(0x0FFFFFFE); }, 40,
         "Invalid setting for \"BB: mark position\""},
        {"a list of 529 blocks is longer than a page", [] {}, 529, "Invalid setting for \"BB: max allowed\""},
        {"a list of 528 blocks fills the page", [] {}, 528, nullptr},
        {"no list page from the host", [this] { host.FailBufAllocAfter(3); }, 40, "No Enough memory allocated\n"},
        {"no common page from the host", [this] { host.FailBufAllocAfter(4); }, 40, "No Enough memory allocated\n"},
    };
    for (uint32_t id : {kMtk, kHamming}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(std::to_string(id) + ": " + r.name);
            SetPosition(kAbsent);
            host.FailBufAllocAfter(-1);
            UseImage(std::make_shared<TestImage>(kDevice));
            ObjPtr<BadBlockMgr> s = Build(id, Record(kDevice, r.bad_max, 2048, 64));
            r.arrange();
            if (!r.text) {
                s->Initialize();
                continue;
            }
            ExpectRaise([&] { s->Initialize(); }, 553, r.text, id == kMtk ? kMtkFile : kHammingFile);
        }
    }
    host.FailBufAllocAfter(-1);
    SetPosition(kAbsent);
}

// ---------------------------------------------------------------------------
// the loaded module: a program job of the table block alone

struct CheckCase {
    const char* name;
    uint32_t id;
    bool check;         // "Check BB Marker In DataFile"
    uint32_t position;  // kAbsent: no setting
    bool rejected;
    uint32_t mark_byte;
};

// 242's default mark is StdNand's own mark byte (spare byte 0), which the
// image mark check refuses on the mark pages 0 and 1.
const CheckCase kCheckCases[] = {
    {"242 with the check", kHamming, true, kAbsent, true, 2048},
    {"242 without the check", kHamming, false, kAbsent, false, 2048},
    {"242 with the check and another position", kHamming, true, 5, false, 2058},
    {"238 with the check", kMtk, true, kAbsent, false, 2096},
};

TEST(TableBlockDevices, ImageMarkCheckOfTheRemarkPages) {
    for (const CheckCase& c : kCheckCases) {
        SCOPED_TRACE(c.name);
        testrig::NandRig rig;
        sim::SimHost& host = rig.Host();
        host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysContinue);
        host.SetImage(std::make_shared<imxtest::TestImageSource>(std::make_shared<TestImage>(kDevice)));
        host.SetValue("Bad block handling type", c.id);
        host.SetValue("Check BB Marker In DataFile", c.check ? 1 : 0);
        if (c.position != kAbsent) host.SetValue(kPosition, c.position);
        host.SelectAll(1, false);
        rig.Dut(1).MarkFactoryBad(9);
        // StdNand reads the mark at the setting's position too.
        if (c.position != kAbsent) rig.Dut(1).Poke(9 * 64, 2048 + c.position, 0x00);
        rig.Initialize();
        ASSERT_TRUE(host.Selected(1, kT));
        ASSERT_EQ(rig.Nand().PowerUp(), 0);
        ImagePageInfo w = host.MakeWindow(kT * 2112 * 64, 2112 * 64, kT, 1);
        bool raised = false;
        try {
            EXPECT_EQ(rig.Nand().Program(w), 0);
        } catch (const ProgAPIException& e) {
            raised = true;
            EXPECT_EQ(e.code, 553u);
        }
        host.BufFree(w.buf);
        EXPECT_EQ(raised, c.rejected);
        if (c.rejected) {
            bool posted = false;
            for (const std::string& l : host.EventLog())
                posted = posted || l.rfind("Datafile has invalid bad block mark: blk=2008, page=0", 0) == 0;
            EXPECT_TRUE(posted);
            continue;
        }
        const Bytes remark = RemarkPage(c.mark_byte, c.id == kMtk);
        for (int d = 0; d < 4; ++d) {
            Bytes page(2112);
            rig.Dut(d).PeekPage(2047 * 64 + 62, page.data());
            EXPECT_TRUE(page == remark) << "DUT " << d;
            rig.Dut(d).PeekPage(2047 * 64 + 63, page.data());
            EXPECT_EQ(ecctest::ToHex(page.data(), 4), d == 1 ? "00 00 00 09" : "00 00 00 00") << "DUT " << d;
            EXPECT_TRUE(rig.Dut(d).PageErased(2046 * 64)) << "DUT " << d;
        }
    }
}

}  // namespace
