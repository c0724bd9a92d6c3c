// The GBBM schemes with one-sector maps through the nandjob program: what
// each socket's device holds after a job whose image reaches the PCB blocks,
// with different bad blocks on three sockets ("Samsung GBBM2.2 For PIA
// File", "XSR with ADI solution", "Samsung GBBM2_UPCB"); a GBBM2 job that
// stops at its first PCB page; and a read job that stores the LPCB at the
// image's last block.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "GbbmExpect.h"
#include "ToolRun.h"

namespace {

namespace fs = std::filesystem;
using gbbmtest::BlankSector;
using gbbmtest::Bytes;
using gbbmtest::CodedSpare;
using gbbmtest::Header;
using gbbmtest::MapSector;
using gbbmtest::MapStart;
using gbbmtest::PageOf;
using gbbmtest::SectorBytes;
using Entries = std::vector<std::pair<uint32_t, uint32_t>>;
using Pages = std::map<std::pair<uint32_t, uint32_t>, Bytes>;  // (device block, page) -> bytes

constexpr size_t kPage = tooltest::kPage;
constexpr size_t kPages = tooltest::kPages;
constexpr size_t kBlock = tooltest::kBlock;

// Asymmetric bytes in main and spare; the spare byte where the devices carry
// their bad-block mark (column 2048) stays 0xFF.
Bytes Image(size_t blocks) {
    Bytes img(blocks * kBlock);
    for (size_t b = 0; b < blocks; ++b)
        for (size_t p = 0; p < kPages; ++p)
            for (size_t c = 0; c < kPage; ++c)
                img[b * kBlock + p * kPage + c] =
                    c == 2048 ? 0xFF : static_cast<uint8_t>(b * 31 + p * 13 + c * 5 + (c >> 9) + 7);
    return img;
}

Bytes PageIn(const Bytes& img, size_t block, size_t page) {
    const uint8_t* p = tooltest::PageOf(img, block, page);
    return Bytes(p, p + kPage);
}

// What one socket's device holds: its bad blocks, the device block of each
// image block, and the PCB pages; every other page is erased.
struct Device {
    int socket;
    std::set<uint32_t> bad;
    std::map<uint32_t, uint32_t> image_at;  // device block -> image block
    Pages pcb;
};

std::string BadList(const std::set<uint32_t>& bad) {
    std::string list;
    for (uint32_t b : bad) list += (list.empty() ? "" : ",") + std::to_string(b);
    return list.empty() ? "none" : list;
}

class GbbmOneSectorJob : public ::testing::Test {
protected:
    void SetUp() override { dir = tooltest::TempDir(); }
    void TearDown() override { fs::remove_all(dir); }

    tooltest::ToolRun Run(const std::string& scheme, const std::vector<std::pair<std::string, uint32_t>>& values,
                          const std::vector<Device>& devices, std::vector<std::string> extra) {
        std::vector<std::string> args = {"--scheme", scheme};
        for (const auto& v : values) args.insert(args.end(), {"--set", v.first + "=" + std::to_string(v.second)});
        for (const Device& d : devices)
            args.insert(args.end(), {"--bad", std::to_string(d.socket) + ":" + BadList(d.bad)});
        args.insert(args.end(), extra.begin(), extra.end());
        return tooltest::Run(args, dir);
    }

    std::vector<std::string> DumpArgs(uint32_t first, uint32_t count) {
        return {"--dump", dir + "/dump", "--dump-blocks", std::to_string(first) + ":" + std::to_string(count)};
    }

    // Every block of the dump [first, first + count): bad blocks keep their
    // mark, image blocks sit where the scheme put them, PCB blocks hold their
    // pages, the rest is erased.
    void CheckDumps(const std::vector<Device>& devices, const Bytes& img, uint32_t first, uint32_t count) {
        for (const Device& d : devices) {
            SCOPED_TRACE("socket " + std::to_string(d.socket));
            const Bytes dump = tooltest::ReadBytes(dir + "/dump/socket" + std::to_string(d.socket) + ".bin");
            ASSERT_EQ(dump.size(), count * kBlock);
            for (uint32_t b = first; b < first + count; ++b) {
                const size_t at = (b - first) * kBlock;
                if (d.bad.count(b)) {
                    EXPECT_EQ(dump[at + 2048], 0x00) << "mark of block " << b;
                    continue;
                }
                for (uint32_t p = 0; p < kPages; ++p) {
                    const Bytes got(dump.begin() + at + p * kPage, dump.begin() + at + (p + 1) * kPage);
                    Bytes want(kPage, 0xFF);
                    const auto image = d.image_at.find(b);
                    const auto pcb = d.pcb.find({b, p});
                    if (image != d.image_at.end())
                        want = PageIn(img, image->second, p);
                    else if (pcb != d.pcb.end())
                        want = pcb->second;
                    ASSERT_EQ(got, want) << "block " << b << " page " << p;
                }
            }
        }
    }

    std::string dir;
};

// The sectors of the v2.2 schemes' U3 and L1 pages; the map pages' second
// halves are given by the scheme.
struct V22Pcb {
    uint32_t u3, u4, l1, l2;
    Entries unlocked, locked;
};

template <class Code>
Pages V22Pages(const V22Pcb& c, uint32_t rba, uint32_t lpcb_names, const Bytes& parts, Code code, bool empty_map) {
    auto coded = [&](const Bytes& main) { return SectorBytes{main, CodedSpare(code(main.data()))}; };
    const Bytes unl = MapSector(c.unlocked, rba), lck = MapSector(c.locked, rba);
    const SectorBytes unl_tail = empty_map ? coded(MapStart()) : SectorBytes{MapStart(), coded(unl).spare};
    const SectorBytes lck_tail = empty_map ? coded(MapStart()) : SectorBytes{MapStart(), coded(lck).spare};
    const Bytes hdr = Header(false, c.u4), lhdr = Header(true, lpcb_names);
    return {
        {{c.u3, 0}, PageOf({coded(hdr), coded(hdr), BlankSector(), BlankSector()})},
        {{c.u3, 1}, PageOf({coded(unl), coded(unl), unl_tail, unl_tail})},
        {{c.l1, 0}, PageOf({coded(lhdr), coded(lhdr), coded(parts), coded(parts)})},
        {{c.l1, 1}, PageOf({coded(lck), coded(lck), lck_tail, lck_tail})},
    };
}

// UBA 2016-2031 (locked part 2016-2023, unlocked part 2024-2031), RBA
// 2032-2047: 16 image blocks, then the six PCB blocks as logical 16 to 21.
// Partition starts and lengths in bytes.
TEST_F(GbbmOneSectorJob, PiaWritesEachSocketsPcbBlocks) {
    const Bytes img = Image(22);
    tooltest::WriteBytes(dir + "/image.bin", img);
    const Bytes parts = gbbmtest::PartitionSector({{0x11, 0x1, 0, 8}, {0x22, 0x2, 8, 4}});
    struct Socket {
        int socket;
        std::set<uint32_t> bad;
        std::map<uint32_t, uint32_t> remap;
        V22Pcb pcb;
    } sockets[] = {
        {1, {2025}, {{2025, 2036}}, {2034, 2035, 2047, 2046, {{2025, 2036}}, {}}},
        {2, {2021}, {{2021, 2045}}, {2034, 2035, 2047, 2046, {}, {{2021, 2045}}}},
        {3, {2032}, {}, {2035, 2036, 2047, 2046, {}, {}}},
        {4, {}, {}, {2034, 2035, 2047, 2046, {}, {}}},
    };
    std::vector<Device> devices;
    for (const Socket& s : sockets) {
        Device d{s.socket, s.bad, {}, V22Pages(s.pcb, 2032, s.pcb.l1, parts, gbbmtest::RefPiaCode, false)};
        for (uint32_t l = 0; l < 16; ++l) {
            const auto it = s.remap.find(2016 + l);
            d.image_at[it == s.remap.end() ? 2016 + l : it->second] = l;
        }
        devices.push_back(d);
    }
    std::vector<std::string> extra = {"--image", dir + "/image.bin", "erase", "program"};
    const std::vector<std::string> dump = DumpArgs(2016, 32);
    extra.insert(extra.begin(), dump.begin(), dump.end());
    tooltest::ToolRun r = Run("77",
                              {{"Partition 1 ID", 0x11},
                               {"Partition 1 Attribute", 0x1},
                               {"Partition 1 Start", 0},
                               {"Partition 1 Length", 0x100000},
                               {"Partition 2 ID", 0x22},
                               {"Partition 2 Attribute", 0x2},
                               {"Partition 2 Start", 0x100000},
                               {"Partition 2 Length", 0x80000},
                               {"Partition Table Format start size", 1},
                               {"Unlocked area: Start block", 2024},
                               {"RBA area: Start block", 2032},
                               {"RBA area: Number of blocks", 16},
                               {"UBA area: Start block", 2016}},
                              devices, extra);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Bad blocking scheme = Samsung GBBM2.2 For PIA File"), std::string::npos);
    EXPECT_NE(r.out.find("Partition info number is 2 \n"), std::string::npos) << r.out;
    CheckDumps(devices, img, 2016, 32);
}

// RBA 16-2047: the boot loader's image in blocks 0-3 of 0-7 (padding 4), the
// XSR image in blocks 8-15 (locked part 8-11, unlocked part 12-15), the PCB
// blocks as logical 16 to 21; L1 and L2 lie at the device end, so the
// devices are dumped twice, low and high.
TEST_F(GbbmOneSectorJob, AdiWritesEachSocketsPcbBlocks) {
    const Bytes img = Image(22);
    tooltest::WriteBytes(dir + "/image.bin", img);
    const Bytes parts = gbbmtest::PartitionSector({{0x0BB0, 0x10, 0, 4}, {0x0CC0, 0x20, 4, 12}});
    struct Socket {
        int socket;
        std::set<uint32_t> bad;
        std::map<uint32_t, uint32_t> image_at;  // where the blocks differ from their own numbers
        V22Pcb pcb;
    } sockets[] = {
        {1, {1, 6}, {{2, 1}, {3, 2}, {4, 3}}, {18, 19, 2047, 2046, {}, {}}},
        {2, {9}, {{2045, 9}}, {18, 19, 2047, 2046, {}, {{9, 2045}}}},
        {3, {13}, {{20, 13}}, {18, 19, 2047, 2046, {{13, 20}}, {}}},
        {4, {17}, {}, {19, 20, 2047, 2046, {}, {}}},
    };
    std::vector<Device> devices;
    for (const Socket& s : sockets) {
        Device d{s.socket, s.bad, {}, V22Pages(s.pcb, 16, s.pcb.l2, parts, gbbmtest::RefAdiCode, true)};
        std::set<uint32_t> moved;
        for (const auto& m : s.image_at) moved.insert(m.second);
        for (uint32_t l = 0; l < 16; ++l) {
            if (l >= 4 && l < 8) continue;  // padding: not programmed
            if (!moved.count(l)) d.image_at[l] = l;
        }
        for (const auto& m : s.image_at) d.image_at[m.first] = m.second;
        devices.push_back(d);
    }
    const std::vector<std::pair<std::string, uint32_t>> values = {
        {"Partition 1 ID", 0x0BB0},         {"Partition 1 Attribute", 0x10}, {"Partition 1 Start", 0},
        {"Partition 1 Length", 4},          {"Partition 2 ID", 0x0CC0},      {"Partition 2 Attribute", 0x20},
        {"Partition 2 Start", 4},           {"Partition 2 Length", 12},      {"Partition Table Format start size", 0},
        {"Unlocked area: Start block", 12}, {"RBA area: Start block", 16},   {"RBA area: Number of blocks", 2032},
        {"BootCode SizeBlock", 4}};
    const std::pair<uint32_t, uint32_t> dumps[] = {{0, 24}, {2040, 8}};
    for (const auto& range : dumps) {
        SCOPED_TRACE("blocks from " + std::to_string(range.first));
        std::vector<std::string> extra = DumpArgs(range.first, range.second);
        extra.insert(extra.end(), {"--image", dir + "/image.bin", "erase", "program"});
        tooltest::ToolRun r = Run("172", values, devices, extra);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("m_usRBAStartNo=16, m_usRBABlkAmount=2032 m_dwBootLoaderBlks = 4"), std::string::npos)
            << r.out;
        CheckDumps(devices, img, range.first, range.second);
    }
}

// The v2 UPCB scheme's pages of one socket: page 0 of each PCB block is the
// image page with the header over sectors 0 and 1.
struct V2Pcb {
    uint32_t upcb1, upcb2, lpcb;
    Entries unlocked, locked;
};

Pages UpcbPages(const V2Pcb& c, uint32_t rba, const Bytes& img, uint32_t first_pcb, uint32_t lpcb_image_block) {
    auto led = [](const Bytes& main) { return SectorBytes{main, CodedSpare({})}; };
    const Bytes unl = MapSector(c.unlocked, rba), lck = MapSector(c.locked, rba);
    const SectorBytes start = led(MapStart());
    const Bytes h1 = Header(false, c.upcb2), h2 = Header(false, c.upcb1), lh = Header(true, c.lpcb);
    return {
        {{c.upcb1, 0}, PageOf({led(h1), led(h1)}, PageIn(img, first_pcb, 0))},
        {{c.upcb1, 1}, PageOf({led(unl), led(unl), start, start})},
        {{c.upcb2, 0}, PageOf({led(h2), led(h2)}, PageIn(img, first_pcb + 1, 0))},
        {{c.upcb2, 1}, PageOf({led(unl), led(unl), start, start})},
        {{c.lpcb, 0}, PageOf({led(lh), led(lh)}, PageIn(img, lpcb_image_block, 0))},
        {{c.lpcb, 1}, PageOf({led(lck), led(lck), start, start})},
    };
}

struct UpcbSocket {
    int socket;
    std::set<uint32_t> bad;
    std::map<uint32_t, uint32_t> remap;
    V2Pcb pcb;
};

// UBA 2016-2031 (locked part 2016-2023, unlocked part 2024-2031), RBA
// 2032-2047: 16 image blocks, the three PCB blocks as logical 16 to 18.
const UpcbSocket kUpcbSockets[] = {
    {1, {2025}, {{2025, 2034}}, {2032, 2033, 2047, {{2025, 2034}}, {}}},
    {2, {2021}, {{2021, 2046}}, {2032, 2033, 2047, {}, {{2021, 2046}}}},
    {3, {2032}, {}, {2033, 2034, 2047, {}, {}}},
    {4, {}, {}, {2032, 2033, 2047, {}, {}}},
};

std::vector<Device> UpcbDevices(const Bytes& img, uint32_t lpcb_image_block) {
    std::vector<Device> devices;
    for (const UpcbSocket& s : kUpcbSockets) {
        Device d{s.socket, s.bad, {}, UpcbPages(s.pcb, 2032, img, 16, lpcb_image_block)};
        for (uint32_t l = 0; l < 16; ++l) {
            const auto it = s.remap.find(2016 + l);
            d.image_at[it == s.remap.end() ? 2016 + l : it->second] = l;
        }
        devices.push_back(d);
    }
    return devices;
}

std::vector<std::pair<std::string, uint32_t>> V2Settings(uint32_t lpcb_location) {
    return {{"Unlocked area: Start block", 2024},
            {"RBA area: Start block", 2032},
            {"RBA area: Number of blocks", 16},
            {"UBA area: Start block", 2016},
            {"OS: Start block", 0},
            {"OS: Number of blocks", 16},
            {"LPCB location in image file", lpcb_location}};
}

// Location 2 (the DLL's) takes the LPCB's contents from the block after
// UPCB 2, as location 0 does.
TEST_F(GbbmOneSectorJob, UpcbWritesEachSocketsPcbBlocks) {
    const Bytes img = Image(19);
    tooltest::WriteBytes(dir + "/image.bin", img);
    const std::vector<Device> devices = UpcbDevices(img, 18);
    std::vector<std::string> extra = DumpArgs(2016, 32);
    extra.insert(extra.end(), {"--image", dir + "/image.bin", "erase", "program", "verify"});
    tooltest::ToolRun r = Run("28", V2Settings(2), devices, extra);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("m_LPCB_Location=2, Last block of device image (DLL handle)"), std::string::npos) << r.out;
    CheckDumps(devices, img, 2016, 32);
}

TEST_F(GbbmOneSectorJob, Gbbm2JobStopsAtItsFirstPcbPage) {
    const Bytes img = Image(19);
    tooltest::WriteBytes(dir + "/image.bin", img);
    std::vector<Device> devices;
    for (const UpcbSocket& s : kUpcbSockets) devices.push_back(Device{s.socket, s.bad, {}, {}});
    tooltest::ToolRun r = Run("33", V2Settings(0), devices, {"--image", dir + "/image.bin", "program"});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.out.find("Error 552 raised in Program at schemes/gbbm/BBMgr_GBBM2.cpp line "), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Under development."), std::string::npos) << r.out;
}

// Location 1: the LPCB's contents are the image's last block. A read job in
// one window over the whole device stores the LPCB's pages there, and leaves
// the LPCB's own logical block unread.
TEST_F(GbbmOneSectorJob, UpcbReadStoresTheLpcbAtTheImagesLastBlockFullDevice) {
    const Bytes img = Image(2048);
    tooltest::WriteBytes(dir + "/image.bin", img);
    const std::vector<Device> devices = UpcbDevices(img, 2047);
    std::vector<std::string> extra = {"--image", dir + "/image.bin", "--window-blocks", "2048", "--read-socket", "2",
                                      "--out",   dir + "/out.bin",   "program",         "read"};
    tooltest::ToolRun r = Run("28", V2Settings(1), devices, extra);
    // The program covers 19 blocks of the whole-device image: the host fails the job for the rest.
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("\nImage data left out: logical blocks 19-2047 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("m_LPCB_Location=1, Last block of device image"), std::string::npos) << r.out;
    const Bytes out = tooltest::ReadBytes(dir + "/out.bin");
    ASSERT_EQ(out.size(), 2048 * kBlock);
    const Device& socket2 = devices[1];
    for (uint32_t l = 0; l < 16; ++l) EXPECT_TRUE(tooltest::BlockIs(out, l, img, l)) << "image block " << l;
    // UPCB 1 and 2 where the image holds them, the LPCB at block 2047.
    const std::pair<uint32_t, uint32_t> held[] = {{16, 2032}, {17, 2033}, {2047, 2047}};
    for (const auto& h : held)
        for (uint32_t p = 0; p < kPages; ++p) {
            const auto pcb = socket2.pcb.find({h.second, p});
            const Bytes want = pcb == socket2.pcb.end() ? Bytes(kPage, 0xFF) : pcb->second;
            ASSERT_EQ(PageIn(out, h.first, p), want) << "out block " << h.first << " page " << p;
        }
    EXPECT_TRUE(tooltest::BlockErased(out, 18));
    // Socket 2's locked map: 2021 replaced by RBA start + 14.
    EXPECT_EQ(Bytes(tooltest::PageOf(out, 2047, 1), tooltest::PageOf(out, 2047, 1) + 8),
              (Bytes{0xFE, 0xFC, 0x01, 0x00, 0xE5, 0x07, 14, 0}));
}

}  // namespace
