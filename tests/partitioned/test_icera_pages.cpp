// The header and bitmap pages the ICERA schemes serve per socket in pages 0
// and 1 of every header copy block: the stated bytes, the image bytes they
// are built over, the four boot-copy entries, the codes of each member, the
// 16-bit bus, and the bad header copy left unprogrammed on its socket.
#include <string>
#include <vector>

#include "tests/ecc/EccTestUtil.h"
#include "tests/partitioned/IceraTestSupport.h"

namespace {

using bbmtest::BadSets;
using iceratest::Bytes;
using iceratest::Fill;
using iceratest::IceraTest;
using iceratest::kMembers;

std::string Codes(const Bytes& page, bool bch) {
    std::string s;
    for (size_t k = 0; k < 4; ++k) {
        if (k) s += " | ";
        s += ecctest::ToHex(page.data() + 2056 + 16 * k, bch ? 8 : 2);
    }
    return s;
}

const char kHeader0[] =
    "07 E2 FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00 08 00 00 00 00 00 00 04 00 00 00 05 00 00 00 06 00 00 00 07 00 "
    "00 00";

struct StatedRow {
    const char* name;
    uint32_t block;
    uint32_t page;
    int dut;
    const char* head;      // the first bytes
    const char* codes[2];  // 152, 240
};

// All-0xFF image pages, block 5 bad on DUT 0 (socket 4) only, and blocks 5
// and 2,047 bad on DUT 2.
const BadSets kStatedBad = {{5}, {}, {5, 2047}, {}};

const StatedRow kStatedRows[] = {
    {"header_copy_0",
     0,
     0,
     1,
     kHeader0,
     {"D4 02 | 00 00 | 00 00 | 9B 1D",
      "52 D8 89 25 2C 17 09 00 | F8 1F 48 9E F8 77 0C 00 | F8 1F 48 9E F8 77 0C 00 | CD 58 F9 AF 45 07 01 00"}},
    {"header_copy_1", 1, 0, 3, "07 E1 FF FF", {"93 03 | 00 00 | 00 00 | 05 00", nullptr}},
    {"header_copy_0_socket_with_bad_5",
     0,
     0,
     0,
     "07 E7 FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00 08 00 00 00 00 00 00 04 00 00 00 06 00 00 00 07 00 00 00 08 "
     "00 "
     "00 00",
     {"DE 00 | 00 00 | 00 00 | 01 00", nullptr}},
    {"bitmap_without_bad_blocks",
     2,
     1,
     1,
     "00 00 00 00",
     {"00 00 | 00 00 | 00 00 | 00 00",
      "00 00 00 00 00 00 00 00 | 00 00 00 00 00 00 00 00 | 00 00 00 00 00 00 00 00 | 28 CA 60 F1 99 D3 06 00"}},
    {"bitmap_with_bad_5_and_2047", 3, 1, 2, "20 00", {"FA 0F | 00 00 | 00 00 | 08 00", nullptr}},
};

TEST_F(IceraTest, StatedHeaderAndBitmapPages) {
    for (const iceratest::Member& m : kMembers) {
        bbmtest::ObjPtr<BBMgr_IceraLayout> s = Ready(m.id, kStatedBad);
        for (const StatedRow& row : kStatedRows) {
            SCOPED_TRACE(std::string(m.name) + " " + row.name);
            const iceratest::Served got = iceratest::Serve(*s, row.block, row.page);
            EXPECT_EQ(got.mode, BadBlockMgr::DATA_MODE_PER_DUT);
            const Bytes& page = got.dut[row.dut];
            ASSERT_EQ(page.size(), iceratest::kPageBytes);
            const Bytes head = ecctest::Hex(row.head);
            EXPECT_EQ(ecctest::ToHex(page.data(), head.size()), ecctest::ToHex(head));
            if (const char* codes = row.codes[m.bch ? 1 : 0]) {
                EXPECT_EQ(Codes(page, m.bch), codes);
            }
        }
        // The bitmap's other bytes: main 00 but for the bad blocks, spare
        // 0xFF but for the codes.
        const Bytes bitmap = iceratest::Serve(*s, 3, 1).dut[2];
        for (size_t i = 0; i < 2112; ++i) {
            const bool code = i >= 2056 && (i - 2056) % 16 < (m.bch ? 8u : 2u);
            if (i == 0 || i == 255 || code) continue;
            ASSERT_EQ(bitmap[i], i < 2048 ? 0x00 : 0xFF) << m.name << " byte " << i;
        }
        EXPECT_EQ(bitmap[255], 0x80);
    }
}

// Every header and bitmap page of every socket against the pages built here
// from their definitions, over an image whose bytes differ everywhere, also
// at the code positions.
TEST_F(IceraTest, PagesFollowTheImageAndEachSocketsBadBlocks) {
    const BadSets bad = {{4, 700}, {}, {1, 6, 2047}, {5, 6, 7}};
    for (const iceratest::Member& m : kMembers) {
        SCOPED_TRACE(m.name);
        bbmtest::ObjPtr<BBMgr_IceraLayout> s = Ready(m.id, bad, {{iceratest::kSetMaxBB, 1}});
        const std::array<uint32_t, 4> boot[4] = {{5, 6, 7, 8}, {4, 5, 6, 7}, {4, 5, 7, 8}, {4, 8, 9, 10}};
        for (uint32_t c = 0; c < 4; ++c) {
            const iceratest::Served header = iceratest::Serve(*s, c, 0, Fill::Asymmetric);
            const iceratest::Served bitmap = iceratest::Serve(*s, c, 1, Fill::Asymmetric);
            for (int d = 0; d < 4; ++d) {
                SCOPED_TRACE("copy " + std::to_string(c) + " DUT " + std::to_string(d));
                if (bad[d].count(c)) {
                    EXPECT_TRUE(header.dut[d].empty());
                    EXPECT_TRUE(bitmap.dut[d].empty());
                    continue;
                }
                const Bytes want_header = iceratest::Coded(
                    iceratest::HeaderPage(iceratest::ImagePage(c, 0, Fill::Asymmetric), c, 2048, boot[d]), m.bch);
                EXPECT_EQ(ecctest::ToHex(header.dut[d]), ecctest::ToHex(want_header));
                EXPECT_EQ(ecctest::ToHex(bitmap.dut[d]),
                          ecctest::ToHex(iceratest::Coded(iceratest::BitmapPage(bad[d]), m.bch)));
            }
            // Other pages of the copy are the image's, the same for every
            // socket that holds the block.
            const iceratest::Served other = iceratest::Serve(*s, c, 2, Fill::Asymmetric);
            for (int d = 0; d < 4; ++d)
                if (!bad[d].count(c)) {
                    EXPECT_EQ(other.dut[d], iceratest::ImagePage(c, 2, Fill::Asymmetric));
                }
        }
    }
}

// 152 codes each slice with its own code bytes as 00: the image's bytes there
// do not enter. 240 codes the slices as they stand; its slice 3 ends before
// its own parity.
TEST_F(IceraTest, CodeSlotBytesOfTheImageDoNotEnterTheCodes) {
    for (const iceratest::Member& m : kMembers) {
        SCOPED_TRACE(m.name);
        bbmtest::ObjPtr<BBMgr_IceraLayout> s = Ready(m.id, {{}, {}, {}, {}});
        const Bytes page = iceratest::Serve(*s, 0, 0, Fill::Asymmetric).dut[0];
        const Bytes ff = iceratest::Serve(*s, 0, 0, Fill::Ff).dut[0];
        ASSERT_EQ(page.size(), 2112u);
        Bytes slice3(page.begin() + 1584, page.end());
        if (m.bch) {
            const std::array<uint8_t, 8> p = ecctest::IceraBch4Reference(page.data() + 1584, 520);
            EXPECT_EQ(ecctest::ToHex(page.data() + 2104, 8), ecctest::ToHex(p.data(), 8));
        } else {
            ASSERT_NE(iceratest::ImageByte(0, 0, 2104) | iceratest::ImageByte(0, 0, 2105), 0);
            slice3[2104 - 1584] = slice3[2105 - 1584] = 0;
            const uint16_t c = ecctest::IceraSliceCodeReference(slice3.data());
            EXPECT_EQ(page[2104] | page[2105] << 8, c);
        }
        // The fields of the header page are the same over any image.
        EXPECT_EQ(ecctest::ToHex(page.data() + 16, 24), ecctest::ToHex(ff.data() + 16, 24));
    }
}

// The header page always lists four boot copies, whatever the copy count,
// each BB blocks after the previous one before translation.
TEST_F(IceraTest, FourBootEntriesWhateverTheCopyCount) {
    const struct {
        const char* name;
        iceratest::Settings settings;
        std::set<uint32_t> bad;
        const char* entries;
    } rows[] = {
        {"one_copy", {{iceratest::kSetBC, 1}}, {}, "04 00 00 00 05 00 00 00 06 00 00 00 07 00 00 00"},
        {"two_copies_of_two_blocks",
         {{iceratest::kSetBC, 2}, {iceratest::kSetBB, 2}},
         {6},
         "04 00 00 00 07 00 00 00 09 00 00 00 0B 00 00 00"},
        {"three_header_copies", {{iceratest::kSetHC, 3}}, {3}, "04 00 00 00 05 00 00 00 06 00 00 00 07 00 00 00"},
        {"eight_copies_of_300_blocks",
         {{iceratest::kSetBC, 8}, {iceratest::kSetBB, 300}, {iceratest::kSetFS, 2405}},
         {304},
         "04 00 00 00 31 01 00 00 5D 02 00 00 89 03 00 00"},
    };
    for (const iceratest::Member& m : kMembers)
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(m.name) + " " + row.name);
            BadBlockMgr::BB_SCHEME_PARAMS p = Params();
            p.dev_blocks = 4096;
            p.image_blocks = 4096;
            bbmtest::ObjPtr<BBMgr_IceraLayout> s = Ready(m.id, {row.bad, {}, {}, {}}, row.settings, p);
            const Bytes page = iceratest::Serve(*s, 0, 0).dut[0];
            EXPECT_EQ(ecctest::ToHex(page.data() + 24, 16), row.entries);
            EXPECT_EQ(ecctest::ToHex(page.data() + 16, 4), "00 10 00 00");
            uint32_t stored = 0;
            for (int i = 3; i >= 0; --i) stored = stored << 8 | page[static_cast<size_t>(i)];
            EXPECT_EQ(stored, iceratest::HeaderChecksum(page));
        }
}

// With an allowance for bad header copies, a bad copy block gets no page at
// all on its socket, and the blank check follows the same pointers. Without
// one the socket fails and its pages are still served.
TEST_F(IceraTest, BadHeaderCopyIsLeftUnprogrammedOnlyWithAnAllowance) {
    for (const iceratest::Member& m : kMembers)
        for (uint32_t allowed : {0u, 2u}) {
            SCOPED_TRACE(std::string(m.name) + " allowance " + std::to_string(allowed));
            bbmtest::ObjPtr<BBMgr_IceraLayout> s = Build(m.id, {{iceratest::kSetMaxBB, allowed}});
            s->Initialize();
            bbmtest::PowerUpScheme(*s, {{}, {}, {1}, {}});
            EXPECT_EQ(s->BBMDisturbBlankCheck(), allowed != 0);
            for (uint32_t page : {0u, 1u, 2u, 63u}) {
                const iceratest::Served got = iceratest::Serve(*s, 1, page, Fill::Asymmetric);
                EXPECT_EQ(got.dut[2].empty(), allowed != 0) << "page " << page;
                for (int d : {0, 1, 3}) EXPECT_FALSE(got.dut[d].empty()) << "page " << page << " DUT " << d;
                if (allowed) {
                    EXPECT_EQ(got.mode, BadBlockMgr::DATA_MODE_PER_DUT);
                }
            }
            EXPECT_FALSE(iceratest::Serve(*s, 0, 5).dut[2].empty());
            EXPECT_FALSE(iceratest::Serve(*s, 4, 0).dut[2].empty());
        }
}

// On a 16-bit bus the pages are built in the 8-bit byte layout and every
// byte pair is exchanged in what StdNand gets.
TEST_F(IceraTest, SixteenBitBusGetsThePairSwappedPages) {
    const BadSets bad = {{5, 700}, {}, {2047}, {}};
    for (const iceratest::Member& m : kMembers) {
        SCOPED_TRACE(m.name);
        bbmtest::ObjPtr<BBMgr_IceraLayout> narrow = Ready(m.id, bad);
        bbmtest::ObjPtr<BBMgr_IceraLayout> wide = Ready(m.id, bad, {}, Params(1024, 32, 16));
        for (uint32_t page : {0u, 1u}) {
            const iceratest::Served a = iceratest::Serve(*narrow, 2, page, Fill::Asymmetric);
            const iceratest::Served b = iceratest::Serve(*wide, 2, page, Fill::Asymmetric);
            for (int d = 0; d < 4; ++d) {
                Bytes swapped = a.dut[d];
                for (size_t i = 0; i < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
                EXPECT_EQ(ecctest::ToHex(b.dut[d]), ecctest::ToHex(swapped)) << "page " << page << " DUT " << d;
            }
        }
    }
}

// The codes need the 2,112 bytes of a large page.
TEST_F(IceraTest, SmallPageDeviceIsRefused) {
    for (const iceratest::Member& m : kMembers) {
        bbmtest::ObjPtr<BBMgr_IceraLayout> s = Build(m.id, {}, Params(512, 16, 8));
        ExpectRaise([&] { s->Initialize(); }, 553, "Page size not supported by this BBM", m.file);
    }
}

// Each of the twelve page buffers and the read-back information: an empty
// host answer is an error naming the buffer.
TEST_F(IceraTest, BufferShortageIsAnErrorNamingTheBuffer) {
    const char* const texts[13] = {"No enough memory for m_header_page", "No enough memory for m_header_page",
                                   "No enough memory for m_header_page", "No enough memory for m_header_page",
                                   "No enough memory for m_bitmap_page", "No enough memory for m_bitmap_page",
                                   "No enough memory for m_bitmap_page", "No enough memory for m_bitmap_page",
                                   "No enough memory for m_ecc_page",    "No enough memory for m_ecc_page",
                                   "No enough memory for m_ecc_page",    "No enough memory for m_ecc_page",
                                   "assert failed: m_BadBlockInfo_p"};
    for (const iceratest::Member& m : kMembers)
        for (int n = 0; n < 13; ++n) {
            SCOPED_TRACE(std::string(m.name) + " allocation " + std::to_string(n));
            bbmtest::ObjPtr<BBMgr_IceraLayout> s = Build(m.id);
            host.FailBufAllocAfter(n);
            ExpectRaise([&] { s->Initialize(); }, n < 12 ? 553 : 32, texts[n], m.file);
            host.FailBufAllocAfter(-1);
            // A second Initialize takes only the buffers still missing.
            const uint64_t before = host.BufAllocCount();
            s->Initialize();
            EXPECT_EQ(host.BufAllocCount() - before, static_cast<uint64_t>(13 - n));
        }
}

TEST_F(IceraTest, DestructorReleasesEveryBuffer) {
    for (const iceratest::Member& m : kMembers) {
        const size_t before = host.OutstandingBuffers();
        {
            bbmtest::ObjPtr<BBMgr_IceraLayout> s = Ready(m.id, {{5}, {}, {}, {}});
            EXPECT_EQ(host.OutstandingBuffers() - before, 13u);
            sim::ClearDebug();
        }
        EXPECT_EQ(host.OutstandingBuffers(), before);
        EXPECT_TRUE(DebugHas(std::string(m.cls) + ": dtor"));
    }
}

}  // namespace
