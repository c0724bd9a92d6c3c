// "Multi-Partition w NFC an BBT", "Multiple Partition Uboot" and "Skip MPF
// BTSS" through nandjob: partitions from a settings file, the generated
// image, different bad blocks on the four sockets, and every dumped block of
// each socket checked: its own table or information pages where the scheme
// puts them, image data where the partition maps put it, erased elsewhere.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "PartitionJob.h"
#include "TablePages.h"

namespace {

using nlohmann::json;
using partjob::NthGoodFrom;
using partjob::Part;
using tablepages::Bytes;
using tooltest::kBlock;
using tooltest::kPage;
using tooltest::kPages;

using BadBySocket = std::vector<std::set<uint32_t>>;  // sockets 1..4
using Holds = std::map<uint32_t, uint32_t>;           // device block -> logical block

Holds PartitionData(const std::vector<Part>& table, const std::set<uint32_t>& bad) {
    Holds holds;
    for (const Part& p : table)
        for (uint32_t k = 0; k < p.length; ++k) holds[NthGoodFrom(bad, p.start, k)] = p.start + k;
    return holds;
}

Bytes ImagePage(uint32_t logical, uint32_t page) {
    Bytes p(kPage);
    for (size_t c = 0; c < kPage; ++c) p[c] = tooltest::GeneratedByte(logical, page, c);
    return p;
}

class TablePageJob : public partjob::PartitionJob {
protected:
    static std::vector<std::string> BadArgs(const BadBySocket& bad) {
        std::vector<std::string> args;
        for (int s = 1; s <= 4; ++s) {
            std::string list;
            for (uint32_t b : bad[s - 1]) list += (list.empty() ? "" : ",") + std::to_string(b);
            args.push_back("--bad");
            args.push_back(std::to_string(s) + ":" + (list.empty() ? "none" : list));
        }
        return args;
    }

    // Runs the job, dumping blocks [first, first + count) of each socket.
    json Job(std::vector<std::string> args, uint32_t first, uint32_t count, int status) {
        const std::vector<std::string> common = {
            "--dump",   dir + "/dump",        "--dump-blocks", std::to_string(first) + ":" + std::to_string(count),
            "--report", dir + "/report.json", "--log",         dir + "/log.txt"};
        args.insert(args.begin(), common.begin(), common.end());
        const tooltest::ToolRun r = Run(args);
        EXPECT_EQ(r.status, status) << r.out << r.err;
        dump_first = first;
        dump_count = count;
        return Report();
    }

    // Every dumped block: a bad block shows its mark (or the zero fill), a
    // block holding logical data its pages (page_of gives each), any other
    // block is erased.
    template <typename PageOf>
    void ExpectDevice(int socket, const Holds& holds, const std::set<uint32_t>& bad, bool zero_filled, PageOf page_of) {
        SCOPED_TRACE(testing::Message() << "socket " << socket);
        const Bytes dump = Dump(socket);
        ASSERT_EQ(dump.size(), dump_count * kBlock);
        for (uint32_t k = 0; k < dump_count; ++k) {
            const uint32_t b = dump_first + k;
            auto it = holds.find(b);
            for (uint32_t p = 0; p < kPages; ++p) {
                const Bytes got(tooltest::PageOf(dump, k, p), tooltest::PageOf(dump, k, p) + kPage);
                Bytes want(kPage, 0xFF);
                if (bad.count(b)) {
                    ASSERT_EQ(it, holds.end()) << "data for bad block " << b;
                    if (zero_filled && p < 2) want.assign(kPage, 0x00);
                    if (!zero_filled && p == 0) want[2048] = 0x00;
                } else if (it != holds.end()) {
                    want = page_of(it->second, p);
                }
                ASSERT_TRUE(got == want) << "block " << b << " page " << p;
            }
        }
    }

    std::vector<std::string> Log() {
        std::vector<std::string> lines;
        std::ifstream in(dir + "/log.txt");
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }

    uint32_t dump_first = 0, dump_count = 0;
};

// The devices carry their marks where the i.MX controller looks, spare bytes
// 0 and 53 (the AND list does not take the factory marks of --bad, spare
// byte 0 alone); the job zero-fills the bad blocks, writes the socket's table
// in page 0 of partition 2's data blocks, and a read of the whole image
// passes over the blocks outside every partition.
TEST_F(TablePageJob, NfcLinBbtTablePagesZeroFillAndReadBack) {
    const std::vector<Part> table = {{0, 14, 10}, {20, 34, 8}};
    const BadBySocket bad = {{3, 22}, {}, {21, 27}, {12}};
    const std::string devices = dir + "/devices";
    std::filesystem::create_directories(devices);
    for (int s = 1; s <= 4; ++s) {
        Bytes cells(40 * kBlock, 0xFF);
        for (uint32_t b : bad[s - 1])
            for (size_t col : {2048u, 2048u + 53u}) cells[b * kBlock + col] = 0x00;
        tooltest::WriteBytes(devices + "/socket" + std::to_string(s) + ".bin", cells);
    }
    const int read_socket = 3;
    const json report =
        Job({"--scheme", "160", "--settings", QmpSettings(table), "--devices", devices, "--image-blocks", "40",
             "--read-socket", std::to_string(read_socket), "--out", dir + "/read.bin", "program", "verify", "read"},
            0, 40, 0);
    for (int s = 1; s <= 4; ++s) {
        EXPECT_EQ(report["sockets"][s - 1]["bad_blocks"], json(bad[s - 1])) << s;
        const std::set<uint32_t> b = bad[s - 1];
        ExpectDevice(s, PartitionData(table, b), b, true, [&](uint32_t logical, uint32_t p) {
            return logical >= 20 && p == 0 ? tablepages::ImxTablePage(tablepages::kBbt0, b) : ImagePage(logical, p);
        });
    }
    const Bytes back = tooltest::ReadBytes(dir + "/read.bin");
    ASSERT_EQ(back.size(), 40 * kBlock);
    const std::set<uint32_t>& rb = bad[read_socket - 1];
    for (uint32_t l = 0; l < 40; ++l) {
        const bool data = l < 10 || (l >= 20 && l < 28);
        const bool outside = (l >= 15 && l < 20) || l >= 35;
        if (!data && !outside) continue;  // spare blocks read whatever their map reaches
        for (uint32_t p = 0; p < kPages; ++p) {
            const Bytes got(tooltest::PageOf(back, l, p), tooltest::PageOf(back, l, p) + kPage);
            const Bytes want = outside             ? Bytes(kPage, 0xFF)
                               : l >= 20 && p == 0 ? tablepages::ImxTablePage(tablepages::kBbt0, rb)
                                                   : ImagePage(l, p);
            ASSERT_TRUE(got == want) << "read-back of logical " << l << " page " << p;
        }
    }
}

// Tables and mirrors in the last two blocks at identity, their other pages
// erased; a socket with a bad block among the last four is failed at
// power-up and left untouched.
TEST_F(TablePageJob, UbootTablesInTheLastTwoBlocksOfEachSocket) {
    const std::vector<Part> table = {{1990, 2019, 20}, {2020, 2043, 20}};
    const BadBySocket bad = {{2045}, {1995, 2021}, {}, {2000, 2001, 2030}};
    std::vector<std::string> args = {"--scheme", "184", "--settings", QmpSettings(table), "--image-blocks", "2048"};
    const std::vector<std::string> b_args = BadArgs(bad);
    args.insert(args.end(), b_args.begin(), b_args.end());
    args.insert(args.end(), {"program", "verify"});
    const json report = Job(args, 1990, 58, 1);
    const std::vector<std::string> log = Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "Device failed due to bad block in table area: skt:3 blkNum:2045"),
              log.end());
    const json& failed = report["sockets"][0];
    EXPECT_FALSE(failed["passed"]);
    ASSERT_FALSE(failed["failures"].empty());
    EXPECT_EQ(failed["failures"][0]["operation"], 7);
    ExpectDevice(1, {}, bad[0], false, [](uint32_t, uint32_t) { return Bytes(); });
    for (int s = 2; s <= 4; ++s) {
        EXPECT_TRUE(report["sockets"][s - 1]["passed"]) << s;
        const std::set<uint32_t> b = bad[s - 1];
        Holds holds = PartitionData(table, b);
        holds[2046] = 2046;
        holds[2047] = 2047;
        ExpectDevice(s, holds, b, false, [&](uint32_t logical, uint32_t p) {
            if (logical < 2046) return ImagePage(logical, p);
            if (p != 0) return Bytes(kPage, 0xFF);
            return tablepages::ImxTablePage(logical == 2047 ? tablepages::kBbt0 : tablepages::kMirror, b);
        });
    }
}

// The list page three times and the status page in the block that logical
// block 0 maps to on each socket, the image from page 4 on.
TEST_F(TablePageJob, BtssInformationPagesInLogicalBlockZero) {
    const std::vector<Part> table = {{0, 19, 12}, {20, 39, 12}};
    const BadBySocket bad = {{5, 2047}, {}, {3, 4, 25}, {19, 20}};
    std::vector<std::string> args = {"--scheme", "237", "--settings", QmpSettings(table, true), "--image-blocks", "40"};
    const std::vector<std::string> b_args = BadArgs(bad);
    args.insert(args.end(), b_args.begin(), b_args.end());
    args.insert(args.end(), {"program", "verify"});
    const json report = Job(args, 0, 40, 0);
    for (int s = 1; s <= 4; ++s) {
        EXPECT_TRUE(report["sockets"][s - 1]["passed"]) << s;
        const std::set<uint32_t> b = bad[s - 1];
        ExpectDevice(s, PartitionData(table, b), b, false, [&](uint32_t logical, uint32_t p) {
            if (logical != 0 || p > 3) return ImagePage(logical, p);
            return p < 3 ? tablepages::BtssListPage(b) : tablepages::BtssStatusPage(b.size());
        });
    }
}

// The host's work space holds the eight pages (two per socket) or the job
// stops at Initialize.
TEST_F(TablePageJob, BtssNeedsAWorkSpaceOfEightPages) {
    const std::string settings = QmpSettings({{0, 19, 12}}, true);
    for (const char* bytes : {"16895", "16896"}) {
        SCOPED_TRACE(bytes);
        const bool small = std::string(bytes) == "16895";
        const tooltest::ToolRun r = Run({"--scheme", "237", "--settings", settings, "--work-space", bytes,
                                         "--image-blocks", "2", "--report", dir + "/report.json", "program"});
        EXPECT_EQ(r.status, small ? 2 : 0) << r.out << r.err;
        const json report = Report();
        if (small) {
            EXPECT_EQ(report["error"]["code"], 545);
            EXPECT_EQ(report["error"]["text"], "Work Space not large enough, check Database !!!");
        } else {
            EXPECT_TRUE(report["error"].is_null());
        }
    }
}

}  // namespace
