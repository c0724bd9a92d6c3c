// nandjob as a program: its usage errors, its help and its scheme list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "ToolRun.h"

namespace {

namespace fs = std::filesystem;

// Takes s by value, so the row's own text keeps its token and only the copy is changed.
std::string Replace(std::string s, const std::string& dir) {
    // The 5 is the length of "@DIR@". Each pass searches from the start again until no token is
    // left, so dir must not contain the token itself or the loop would not end.
    for (size_t at; (at = s.find("@DIR@")) != std::string::npos;) s.replace(at, 5, dir);
    return s;
}

// Each row runs the program in a new directory and must end with status 64, one line on stderr,
// nothing on stdout and no new file.
TEST(NandjobUsage, BadInputGivesOneLineNamingItAndRunsNothing) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        const char* names;   // what the message must name
        // False for rows that give --report or --dump themselves, and for the row whose error is
        // that --dump is absent.
        bool extras = true;  // add --report and --dump to prove nothing ran
    };
    // Many rows sit just past a limit. The device has 2048 blocks, numbered 0 to 2047, so block
    // 2048 and a count of 2049 are refused. Ranges are START:COUNT: 2040:16 would end at 2056 and
    // 2000:100 at 2100. Pages of a block run from 0 to 63 and columns of a page from 0 to 2111.
    const Row rows[] = {
        {"unknown option", {"--bogus"}, "--bogus"},
        {"unknown operation", {"erase", "flash"}, "'flash'"},
        {"scheme not a number", {"--scheme", "12x"}, "'12x'"},
        {"scheme negative beyond 32 bits", {"--scheme", "-2147483649"}, "'-2147483649' is not a number"},
        {"image blocks negative", {"--image-blocks", "-1"}, "-1 is out of range"},
        {"hex too large", {"--scheme", "0x100000000"}, "0x100000000"},
        {"missing image file", {"--image", "@DIR@/absent.bin"}, "@DIR@/absent.bin"},
        {"image not whole pages", {"--image", "@DIR@/odd.bin"}, "not a whole number of pages"},
        {"image blocks zero", {"--image-blocks", "0"}, "--image-blocks"},
        {"image blocks beyond device", {"--image-blocks", "2049"}, "2049"},
        {"image and image blocks", {"--image", "@DIR@/odd.bin", "--image-blocks", "3"}, "--image-blocks"},
        {"socket out of range", {"--sockets", "1,5"}, "5"},
        {"socket not a number", {"--sockets", "1,x"}, "'x'"},
        {"bad socket out of range", {"--bad", "5:3"}, "5"},
        {"bad block beyond device", {"--bad", "1:2048"}, "2048"},
        {"bad block not a number", {"--bad", "1:3,zz"}, "'zz'"},
        {"bad without colon", {"--bad", "13"}, "--bad 13"},
        {"bad on unpopulated socket", {"--sockets", "1,2", "--bad", "3:7"}, "socket 3"},
        {"bad mark offset beyond spare", {"--bad-mark-offset", "64"}, "--bad-mark-offset"},
        {"read socket unpopulated", {"--sockets", "1,2", "--read-socket", "4", "read"}, "socket 4"},
        {"read socket out of range", {"--read-socket", "0", "read"}, "--read-socket"},
        {"fpga unknown", {"--fpga", "turbo"}, "'turbo'"},
        {"fpga revision not a number", {"--fpga", "accelerated:r6"}, "'r6'"},
        {"fault unknown", {"--fault", "warp:1"}, "'warp'"},
        {"fault fields", {"--fault", "program:1:3"}, "program:1:3"},
        {"fault page beyond block", {"--fault", "program:1:3:64"}, "64"},
        {"fault column beyond page", {"--fault", "flip:2:3:1:2112"}, "2112"},
        {"on-fail unknown", {"--on-fail", "maybe"}, "'maybe'"},
        {"set without equals", {"--set", "Skip Free Pages"}, "'Skip Free Pages'"},
        {"missing settings file", {"--settings", "@DIR@/none.txt"}, "@DIR@/none.txt"},
        {"settings line without equals", {"--settings", "@DIR@/settings.txt"}, "line 2"},
        {"dump blocks beyond device", {"--dump-blocks", "2040:16"}, "2040"},
        {"dump blocks without dump", {"--dump-blocks", "0:4"}, "--dump", false},
        {"window blocks zero", {"--window-blocks", "0"}, "--window-blocks"},
        {"work space not a number", {"--work-space", "64k"}, "'64k'"},
        {"work space too large", {"--work-space", "268435457"}, "--work-space"},
        {"select beyond device", {"--select", "2000:100"}, "2000"},
        {"out without read", {"--out", "@DIR@/o.bin", "program"}, "--out"},
        {"out into missing directory", {"--out", "@DIR@/no/o.bin", "read"}, "@DIR@/no"},
        {"log into missing directory", {"--log", "@DIR@/no/log.txt"}, "@DIR@/no"},
        {"report is a directory", {"--report", "@DIR@"}, "@DIR@", false},
        {"option without value", {"--image"}, "--image"},
        {"no socket", {"--sockets", ""}, "--sockets"},
        {"image that cannot be read", {"--image", "/proc/self/mem"}, "'/proc/self/mem' cannot be read"},
        // Refused from its size: reading 64 GiB would take the test's time and memory.
        {"image larger than the device", {"--image", "@DIR@/huge.bin"}, "larger than the device"},
        {"dump into a directory that cannot be written", {"--dump", "/proc/nandjob-dump"}, "--dump", false},
        {"log and report into one file",
         {"--log", "@DIR@/same.txt", "--report", "@DIR@/./same.txt"},
         "@DIR@/./same.txt",
         false},
        {"log and debug into one file", {"--log", "@DIR@/same.txt", "--debug", "@DIR@/same.txt"}, "--debug"},
        {"devices where the dump goes", {"--devices", "@DIR@/dump"}, "--devices"},
        {"second abort", {"--fault", "abort:2", "--fault", "abort:5"}, "abort:5"},
        {"bad with an empty list", {"--bad", "2:"}, "--bad 2:"},
        {"read socket without a read", {"--read-socket", "2", "erase", "program"}, "--read-socket"},
        {"setting of a signed hex number", {"--set", "Verify Level=-0x1"}, "'-0x1' is not a number"},
        {"setting beyond 32 bits", {"--set", "Verify Level=4294967296"}, "'4294967296' is not a number"},
        {"settings file line of a signed number", {"--settings", "@DIR@/signed.txt"}, "line 1"},
    };
    // The only names that may be in the directory after a run. A new input file for a row has to
    // be added here too, or every row fails.
    const std::set<std::string> fixtures = {"odd.bin",  "settings.txt", "signed.txt",
                                            "huge.bin", "stdout.txt",   "stderr.txt"};
    for (const Row& row : rows) {
        std::string dir = tooltest::TempDir();
        // Three pages of 2112 bytes and 100 more make 6436 bytes, which is no multiple of the page
        // size.
        tooltest::WriteBytes(dir + "/odd.bin", std::vector<uint8_t>(2112 * 3 + 100, 0xFF));
        tooltest::WriteBytes(dir + "/settings.txt", {'A', '=', '1', '\n', 'B', '\n'});
        std::ofstream(dir + "/signed.txt") << "Error bits allowed in one page=+1\n";
        // resize_file needs an existing file, so an empty one is made first.
        std::ofstream(dir + "/huge.bin").close();
        fs::resize_file(dir + "/huge.bin", 64ull << 30);  // sparse
        std::vector<std::string> args;
        for (const std::string& a : row.args) args.push_back(Replace(a, dir));
        if (row.extras) {
            // These go in front because the row "option without value" needs --image to stay the
            // last argument. Appended after it, --report would be there to be taken as its value.
            args.insert(args.begin(), {"--report", dir + "/report.json", "--dump", dir + "/dump"});
        }
        tooltest::ToolRun r = tooltest::Run(args, dir);
        EXPECT_EQ(r.status, 64) << row.name << ": " << r.err;
        // The limit is 200 MiB, given in kB. It catches a run that loads the 64 GiB image before
        // refusing it.
        EXPECT_LT(r.peak_kb, 200 * 1024) << row.name;
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(r.err.rfind("nandjob: ", 0), 0u) << row.name << ": " << r.err;
        // Without this an empty message would pass the next check: find gives npos, and size() - 1
        // wraps round to the same value.
        ASSERT_FALSE(r.err.empty()) << row.name;
        // The first newline must also be the last character. For "nandjob: x\n" the size is 11 and
        // the newline is at 10.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << row.name << ": not one line: " << r.err;
        EXPECT_NE(r.err.find(Replace(row.names, dir)), std::string::npos) << row.name << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << row.name << ": " << r.out;
        // Nothing written: no report, dump, log or devices.
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_TRUE(fixtures.count(e.path().filename().string())) << row.name << ": " << e.path();
        fs::remove_all(dir);
    }
}

// One number syntax in options and settings: -1 is 0xFFFFFFFF in both (the
// value by which the partition settings mark a partition unused).
TEST(NandjobUsage, NumbersMeanTheSameInOptionsAndSettings) {
    std::string dir = tooltest::TempDir();
    const std::string text = "Unsupported Bad block handling type ID=0xFFFFFFFF";
    // The first element spells out its type because the element type of the list is deduced from
    // it; the bare braces after it have no type of their own.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--scheme", "-1"},
                                                 {"--scheme", "4294967295"},
                                                 {"--scheme", "0xffffffff"},
                                                 {"--set", "Bad block handling type=-1"},
                                                 {"--set", "Bad block handling type=0xFFFFFFFF"}}) {
        std::vector<std::string> all = args;
        // An operation is needed here so that a job starts and meets the scheme number.
        all.push_back("id");
        tooltest::ToolRun r = tooltest::Run(all, dir);
        // Status 2 rather than 64 shows that the number was accepted as an argument and the job
        // itself then refused the scheme.
        EXPECT_EQ(r.status, 2) << args[1] << r.err;
        // All five spellings must end in the same 32-bit value, so --scheme and --set are checked
        // against one text.
        EXPECT_NE(r.out.find(text), std::string::npos) << args[1] << "\n" << r.out;
    }
    fs::remove_all(dir);
}

TEST(NandjobUsage, HelpListsEveryOption) {
    std::string dir = tooltest::TempDir();
    tooltest::ToolRun r = tooltest::Run({"--help"}, dir);
    EXPECT_EQ(r.status, 0);
    const char* options[] = {"--scheme",        "--set",     "--settings",  "--image",       "--image-blocks",
                             "--window-blocks", "--select",  "--bad",       "--sockets",     "--fpga",
                             "--fault",         "--on-fail", "--dump",      "--dump-blocks", "--out",
                             "--read-socket",   "--log",     "--debug",     "--report",      "--list-schemes",
                             "--help",          "--devices", "--work-space",  "--bad-mark-offset"};
    // The added space keeps a longer option from standing in for a shorter one: "--dump-blocks"
    // does not count as "--dump", nor "--bad-mark-offset" as "--bad".
    for (const char* o : options) EXPECT_NE(r.out.find(std::string(o) + " "), std::string::npos) << o;
    // The operations, the fault forms and the exit statuses are told too.
    for (const char* s :
         {"id, erase, blank, program, verify, read", "program:SOCKET:BLOCK:PAGE", "erase:SOCKET:BLOCK", "busy:SOCKET",
          "nodrive:SOCKET", "id:SOCKET", "flip:SOCKET", "abort:BLOCK", "64 bad usage", "socketN.bin", "socketN.bad",
          "'zero-pages'",
          // what --select limits, and the verdict on image data left out
          "erase, blank check, program and verify\n", "read covers every block", "image data was left out"})
        EXPECT_NE(r.out.find(s), std::string::npos) << s;
    fs::remove_all(dir);
}

TEST(NandjobUsage, ListSchemesShowsTheRegisteredSchemesAndRunsNoJob) {
    std::string dir = tooltest::TempDir();
    tooltest::ToolRun r = tooltest::Run({"--list-schemes"}, dir);
    EXPECT_EQ(r.status, 0);
    struct Row {
        const char* name;
        const char* line_start;
        const char* file;
    };
    // The space that ends line_start closes the hex column, so "0x1 " cannot match a number such
    // as 0x10.
    const Row rows[] = {{"None", "0      0x0 ", "bbm/BBMgr_None.cpp"},
                        {"Skip Bad Blocks", "1      0x1 ", "bbm/BBMgr_Skip.cpp"}};
    for (const Row& row : rows) {
        // The newline in front ties the match to the start of a line, so at is the index of that
        // newline and not of the line.
        size_t at = r.out.find("\n" + std::string(row.line_start));
        // Must stop here when nothing is found, since npos + 1 wraps to 0 and the first line of
        // the output would be examined instead.
        ASSERT_NE(at, std::string::npos) << row.name << "\n" << r.out;
        // With at 40 and the next newline at 90, this takes 49 characters from 41 to 89, without
        // either newline.
        std::string line = r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
        EXPECT_NE(line.find(std::string(" ") + row.name + " "), std::string::npos) << line;
        EXPECT_NE(line.find(row.file), std::string::npos) << line;
    }
    EXPECT_EQ(r.out.find("Bad blocking scheme ="), std::string::npos);
    fs::remove_all(dir);
}

}  // namespace
