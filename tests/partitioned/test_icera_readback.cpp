// The ICERA bitmap pages read back as the devices' bad-block table: at scheme
// level with the pages handed over as StdNand reads them, and on the
// simulated programmer after a program job, with the stored pages changed
// through the device backdoor.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/stdnand.h"
#include "tests/ecc/EccTestUtil.h"
#include "tests/partitioned/IceraTestSupport.h"
#include "tests/support/NandRig.h"

namespace {

using bbmtest::BadSets;
using iceratest::Bytes;
using iceratest::IceraTest;
using iceratest::kMembers;

// The words StdNand reads for a page of byte layout bytes, as the scheme
// stored it on that bus. On an 8-bit bus the FPGA register's high byte is
// not driven; it reads here as 0xA5.
std::vector<uint16_t> ReadWords(const Bytes& bytes, uint8_t bus) {
    if (bus == 8) {
        std::vector<uint16_t> w;
        for (uint8_t b : bytes) w.push_back(static_cast<uint16_t>(0xA500 | b));
        return w;
    }
    // The scheme hands over each byte pair exchanged; the bus word is its
    // first byte high.
    std::vector<uint16_t> w;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) w.push_back(static_cast<uint16_t>(bytes[i + 1] << 8 | bytes[i]));
    return w;
}

// One table page as read from the four DUTs.
struct TablePage {
    std::array<std::vector<uint16_t>, 4> words;
    uint16_t* ptr[4];
    explicit TablePage(const std::array<Bytes, 4>& bytes, uint8_t bus) {
        for (int d = 0; d < 4; ++d) {
            words[d] = ReadWords(bytes[d], bus);
            ptr[d] = words[d].data();
        }
    }
};

Bytes CodedBitmap(const std::set<uint32_t>& bad, bool bch) { return iceratest::Coded(iceratest::BitmapPage(bad), bch); }

// Per copy, per DUT: the blocks its bitmap lists.
using Bitmaps = std::array<std::array<std::set<uint32_t>, 4>, 4>;

TablePage CopyPage(const Bitmaps& maps, uint32_t c, bool bch, uint8_t bus) {
    std::array<Bytes, 4> bytes;
    for (int d = 0; d < 4; ++d) bytes[d] = CodedBitmap(maps[c][d], bch);
    return TablePage(bytes, bus);
}

std::map<uint32_t, uint8_t> BadBytes(const std::vector<uint8_t>& info) {
    std::map<uint32_t, uint8_t> out;
    for (uint32_t b = 0; b < info.size(); ++b)
        if (info[b]) out[b] = info[b];
    return out;
}

TEST_F(IceraTest, TableStyleNamesBlockOnePageOfEveryHeaderCopy) {
    for (const iceratest::Member& m : kMembers) {
        bbmtest::ObjPtr<BBMgr_IceraLayout> s = Build(m.id, {{iceratest::kSetHC, 6}});
        s->Initialize();
        EXPECT_EQ(s->BB_QueryStyle(), BadBlockMgr::BBMARK_TABLE);
        EXPECT_EQ(s->BB_TableGetNumPages(), 6);
        for (int i = -1; i < 8; ++i) {
            int block = -7, page = -7;
            EXPECT_EQ(s->BB_TableQueryPage(i, block, page), i >= 0 && i < 6 ? 1 : 0) << i;
            EXPECT_EQ(block, i >= 0 && i < 6 ? i : -7);
            EXPECT_EQ(page, i >= 0 && i < 6 ? 1 : -7);
        }
    }
}

// The bitmaps of all header copies, OR-ed per socket, become the bad blocks;
// the table is handed over only once every copy was read.
TEST_F(IceraTest, BitmapsOfAllCopiesAreCombinedPerSocket) {
    Bitmaps maps{};
    maps[0] = {{{5}, {}, {}, {1}}};
    maps[1] = {{{700}, {}, {}, {}}};
    maps[2] = {{{}, {}, {}, {1000, 1}}};
    maps[3] = {{{5}, {}, {2047}, {}}};
    const std::map<uint32_t, uint8_t> want = {{1, 0x8}, {5, 0x1}, {700, 0x1}, {1000, 0x8}, {2047, 0x4}};
    for (const iceratest::Member& m : kMembers)
        for (uint8_t bus : {8, 16}) {
            SCOPED_TRACE(std::string(m.name) + " bus " + std::to_string(bus));
            bbmtest::ObjPtr<BBMgr_IceraLayout> s = Build(m.id, {}, bus == 16 ? Params(1024, 32, 16) : Params());
            s->Initialize();
            std::vector<uint8_t> info(2048, 0xEE);
            for (int scan = 0; scan < 2; ++scan) {
                EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
                EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 0);
                for (uint32_t c = 0; c < 4; ++c) {
                    TablePage page = CopyPage(maps, c, m.bch, bus);
                    EXPECT_EQ(s->BB_TableAnalyzeResult(static_cast<int>(c), page.ptr), 1) << "copy " << c;
                    if (c < 3) {
                        EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 0) << "copy " << c;
                    }
                }
                EXPECT_EQ(s->BB_GetBadBlockInfo(nullptr), 0);
                ASSERT_EQ(s->BB_GetBadBlockInfo(info.data()), 1);
                EXPECT_EQ(BadBytes(info), want);
            }
            TablePage page = CopyPage(maps, 0, m.bch, bus);
            EXPECT_EQ(s->BB_TableAnalyzeResult(4, page.ptr), 0);
            EXPECT_EQ(s->BB_TableAnalyzeResult(-1, page.ptr), 0);
        }
}

// What a scheme serves as bitmap pages reads back as its sockets' lists.
TEST_F(IceraTest, ServedBitmapPagesReadBackAsTheLists) {
    const BadSets bad = {{5, 700}, {}, {9, 1999, 2047}, {40, 41}};
    for (const iceratest::Member& m : kMembers) {
        SCOPED_TRACE(m.name);
        bbmtest::ObjPtr<BBMgr_IceraLayout> writer = Ready(m.id, bad);
        bbmtest::ObjPtr<BBMgr_IceraLayout> reader = Build(m.id);
        reader->Initialize();
        reader->BB_InitialHandleBBMark();
        for (uint32_t c = 0; c < 4; ++c) {
            TablePage page(iceratest::Serve(*writer, c, 1).dut, 8);
            EXPECT_EQ(reader->BB_TableAnalyzeResult(static_cast<int>(c), page.ptr), 1);
        }
        std::vector<uint8_t> info(2048, 0);
        ASSERT_EQ(reader->BB_GetBadBlockInfo(info.data()), 1);
        EXPECT_EQ(info, bbmtest::BadInfo(bad, 2048));
    }
}

TEST_F(IceraTest, ErasedTablePageIsAMismatch) {
    for (const iceratest::Member& m : kMembers) {
        SCOPED_TRACE(m.name);
        bbmtest::ObjPtr<BBMgr_IceraLayout> s = Build(m.id);
        s->Initialize();
        s->BB_InitialHandleBBMark();
        const Bytes erased(2112, 0xFF);
        TablePage page({erased, erased, erased, erased}, 8);
        host.ClearEventLog();
        sim::ClearDebug();
        EXPECT_EQ(s->BB_TableAnalyzeResult(0, page.ptr), 0);
        EXPECT_EQ(host.EventLog(), std::vector<std::string>{"BB_TableAnalyzeResult ECC mismatch!\n"});
        if (m.bch) {
            EXPECT_TRUE(sim::DebugLines().empty()) << sim::DebugText();
        } else {
            EXPECT_EQ(
                sim::DebugLines(),
                (std::vector<std::string>{"BBMgr_ICERA::BB_TableAnalyzeResult pageindex = #0",
                                          "dut#0 ecc mismatch while  fragment = 0x0, ecclocation = #2056 offset = #0",
                                          "ecc = 0x0, realecc = 0xFFFF"}));
        }
        std::vector<uint8_t> info(2048, 0);
        EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 0);
    }
}

// One changed bit on one socket drops the table of every socket for the
// scan; nothing is corrected, though the 4-bit code could.
TEST_F(IceraTest, OneChangedBitOnOneSocketDropsTheWholeTable) {
    const struct {
        const char* name;
        size_t byte;
        uint8_t mask;
        bool bch_only;
    } rows[] = {
        {"bitmap_byte_in_slice_1", 600, 0x04, false},
        {"stored_code_of_slice_1", 2072, 0x01, false},
        {"stored_parity_of_slice_1_high_word", 2077, 0x10, true},
    };
    Bitmaps maps{};
    maps[0] = maps[1] = maps[2] = maps[3] = {{{5}, {}, {2047}, {}}};
    for (const iceratest::Member& m : kMembers)
        for (const auto& row : rows) {
            if (row.bch_only && !m.bch) continue;
            SCOPED_TRACE(std::string(m.name) + " " + row.name);
            bbmtest::ObjPtr<BBMgr_IceraLayout> s = Build(m.id);
            s->Initialize();
            s->BB_InitialHandleBBMark();
            TablePage first = CopyPage(maps, 0, m.bch, 8);
            EXPECT_EQ(s->BB_TableAnalyzeResult(0, first.ptr), 1);

            std::array<Bytes, 4> bytes;
            for (int d = 0; d < 4; ++d) bytes[d] = CodedBitmap(maps[1][d], m.bch);
            bytes[2][row.byte] ^= row.mask;
            TablePage second(bytes, 8);
            host.ClearEventLog();
            sim::ClearDebug();
            EXPECT_EQ(s->BB_TableAnalyzeResult(1, second.ptr), 0);
            EXPECT_EQ(host.EventLog(), std::vector<std::string>{"BB_TableAnalyzeResult ECC mismatch!\n"});
            if (!m.bch) {
                Bytes zeroed = bytes[2];
                zeroed[2072] = zeroed[2073] = 0;
                char code[64];
                std::snprintf(code, sizeof code, "ecc = 0x%X, realecc = 0x%X",
                              ecctest::IceraSliceCodeReference(zeroed.data() + 528),
                              static_cast<unsigned>(bytes[2][2072] | bytes[2][2073] << 8));
                EXPECT_EQ(sim::DebugLines(),
                          (std::vector<std::string>{
                              "BBMgr_ICERA::BB_TableAnalyzeResult pageindex = #1",
                              "dut#2 ecc mismatch while  fragment = 0x1, ecclocation = #2072 offset = #528", code}));
            } else {
                EXPECT_TRUE(sim::DebugLines().empty()) << sim::DebugText();
            }
            // StdNand reads no further page: the scan's table stays unused.
            std::vector<uint8_t> info(2048, 0);
            EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 0);
        }
}

// Sockets out of the job are not read: their pages neither fail the table
// nor add to it.
TEST_F(IceraTest, InactiveSocketsPagesAreNotRead) {
    bbmtest::StatusRegister status(0xB);  // DUT 2 out
    for (const iceratest::Member& m : kMembers) {
        SCOPED_TRACE(m.name);
        bbmtest::ObjPtr<BBMgr_IceraLayout> s = Build(m.id);
        s->Initialize();
        s->BB_InitialHandleBBMark();
        for (uint32_t c = 0; c < 4; ++c) {
            std::array<Bytes, 4> bytes = {CodedBitmap({7}, m.bch), CodedBitmap({}, m.bch), Bytes(2112, 0xFF),
                                          CodedBitmap({8}, m.bch)};
            if (c == 1) bytes[2] = CodedBitmap({9}, m.bch);
            TablePage page(bytes, 8);
            EXPECT_EQ(s->BB_TableAnalyzeResult(static_cast<int>(c), page.ptr), 1) << c;
        }
        std::vector<uint8_t> info(2048, 0);
        ASSERT_EQ(s->BB_GetBadBlockInfo(info.data()), 1);
        EXPECT_EQ(BadBytes(info), (std::map<uint32_t, uint8_t>{{7, 0x1}, {8, 0x8}}));
    }
}

// Bits of the last bitmap byte past the device's last block have no block.
TEST_F(IceraTest, BitmapBitsPastTheDeviceAreNotTaken) {
    for (const iceratest::Member& m : kMembers) {
        SCOPED_TRACE(m.name);
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        p.dev_blocks = 2044;
        p.image_blocks = 2044;
        bbmtest::ObjPtr<BBMgr_IceraLayout> s = Build(m.id, {}, p);
        s->Initialize();
        s->BB_InitialHandleBBMark();
        Bytes map = iceratest::BitmapPage({});
        map[255] = 0xFF;
        map[254] = 0x01;
        map = iceratest::Coded(map, m.bch);
        for (uint32_t c = 0; c < 4; ++c) {
            TablePage page({map, map, map, map}, 8);
            ASSERT_EQ(s->BB_TableAnalyzeResult(static_cast<int>(c), page.ptr), 1);
        }
        std::vector<uint8_t> info(2044, 0);
        ASSERT_EQ(s->BB_GetBadBlockInfo(info.data()), 1);
        EXPECT_EQ(BadBytes(info),
                  (std::map<uint32_t, uint8_t>{{2032, 0xF}, {2040, 0xF}, {2041, 0xF}, {2042, 0xF}, {2043, 0xF}}));
    }
}

// 240 keeps the read page's spare bytes in a host buffer for each call.
TEST_F(IceraTest, SpareCopyOfTheReadBackIsAHostBufferPerCall) {
    bbmtest::ObjPtr<BBMgr_IceraLayout> s = Build(240);
    s->Initialize();
    s->BB_InitialHandleBBMark();
    Bitmaps maps{};
    TablePage page = CopyPage(maps, 0, true, 8);
    const size_t outstanding = host.OutstandingBuffers();
    const uint64_t allocs = host.BufAllocCount();
    EXPECT_EQ(s->BB_TableAnalyzeResult(0, page.ptr), 1);
    EXPECT_EQ(host.BufAllocCount() - allocs, 1u);
    EXPECT_EQ(host.OutstandingBuffers(), outstanding);
    host.FailBufAllocAfter(0);
    ExpectRaise([&] { s->BB_TableAnalyzeResult(1, page.ptr); }, 553, "No enough memory for the read-back spare copy",
                iceratest::kIcera4bit.file);
    host.FailBufAllocAfter(-1);
    // 152 needs none.
    bbmtest::ObjPtr<BBMgr_IceraLayout> t = Build(152);
    t->Initialize();
    TablePage plain = CopyPage(maps, 0, false, 8);
    host.FailBufAllocAfter(0);
    EXPECT_EQ(t->BB_TableAnalyzeResult(0, plain.ptr), 1);
    host.FailBufAllocAfter(-1);
}

// ---- on the simulated programmer ----

class IceraDevices : public ::testing::Test {
protected:
    void Build(uint32_t id, uint32_t detection) {
        rig = std::make_unique<testrig::NandRig>();
        Host().SetValue("Bad block handling type", id);
        Host().SetValue("bad block detection", detection);
        rig->Initialize();
    }

    size_t LogCount(const std::string& line) const {
        const auto& log = rig->Host().EventLog();
        return static_cast<size_t>(std::count(log.begin(), log.end(), line));
    }

    sim::SimHost& Host() { return rig->Host(); }

    std::unique_ptr<testrig::NandRig> rig;
};

// With "bad block detection" 1 a failed table reading is an error: fresh
// devices cannot be powered up.
TEST_F(IceraDevices, BlankDevicesFailThePowerUpWithDetectionOne) {
    for (const iceratest::Member& m : kMembers) {
        SCOPED_TRACE(m.name);
        Build(m.id, 1);
        const size_t reports = Host().FailReports().size();
        EXPECT_THROW(rig->Nand().PowerUp(), ProgAPIException);
        ASSERT_FALSE(Host().Errors().empty());
        EXPECT_EQ(Host().Errors().back().code, 553u);
        EXPECT_EQ(Host().Errors().back().text, "Unknown error calling BadBlockMemUpdate");
        EXPECT_EQ(LogCount("BB_TableAnalyzeResult ECC mismatch!\n"), 1u);
        EXPECT_EQ(LogCount("BB mark style As error met\n"), 1u);
        ASSERT_GT(Host().FailReports().size(), reports);
        EXPECT_EQ(Host().FailReports()[reports].op, AlgorithmTypes::BAD_BLOCK);
        EXPECT_EQ(Host().FailReports()[reports].dut_mask, 0xF);
        rig.reset();
    }
}

}  // namespace
