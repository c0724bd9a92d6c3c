// "Bad Block Marker Offset" in the constructors of the i.MX schemes: which
// values move the mark, and on which page sizes they are refused.
#include "ImxSchemeTest.h"

namespace {

constexpr uint32_t kRaises = 0xFFFFFFFFu;

struct Row {
    const char* name;
    uint32_t id;
    bool present;
    uint32_t value;
    uint32_t main_words, spare_words;
    uint8_t bus;
    uint32_t offset;  // kRaises: 553 from the constructor
    const char* file;
};

const char kMx31[] = "schemes/skip/BBMgr_Skip_MX31.cpp";
const char kMx51[] = "schemes/skip/BBMgr_Skip_MX51.cpp";
const char kImx51[] = "schemes/skip/BBMgr_Skip_iMX51_2Kpage.cpp";

const Row kRows[] = {
    {"MX31 absent", 134, false, 0, 2048, 64, 8, 0, kMx31},
    {"MX31 1 on a large-page device", 134, true, 1, 2048, 64, 8, 48, kMx31},
    {"MX31 other values change nothing", 134, true, 2, 2048, 64, 8, 0, kMx31},
    {"MX31 1 on a small-page device", 134, true, 1, 512, 16, 8, kRaises, kMx31},
    {"MX51 absent", 177, false, 0, 4096, 224, 8, 0, kMx51},
    {"MX51 0", 177, true, 0, 4096, 224, 8, 0, kMx51},
    {"MX51 2", 177, true, 2, 4096, 224, 8, 96, kMx51},
    {"MX51 3", 177, true, 3, 4096, 224, 8, 183, kMx51},
    {"MX51 other values change nothing", 177, true, 5, 4096, 224, 8, 0, kMx51},
    {"MX51 2 with 2,048 main words", 177, true, 2, 2048, 112, 16, kRaises, kMx51},
    {"MX51 0 on this device", 177, true, 0, 2048, 64, 8, kRaises, kMx51},
    {"iMX51 absent", 197, false, 0, 2048, 64, 8, 0, kImx51},
    {"iMX51 any value", 197, true, 5, 2048, 64, 8, 5, kImx51},
    {"iMX51 a large value", 197, true, 1000, 2048, 64, 8, 1000, kImx51},
};

class ImxMarkOffset : public imxtest::SchemeTest {};

TEST_F(ImxMarkOffset, ChosenByTheConstructor) {
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.name);
        if (r.present)
            host.SetValue("Bad Block Marker Offset", r.value);
        else
            host.ClearSetting("Bad Block Marker Offset");
        const BadBlockMgr::BB_SCHEME_PARAMS p = Params(r.main_words, r.spare_words, r.bus);
        if (r.offset == kRaises) {
            ExpectRaise([&] { Build(r.id, p); }, 553, "Invalid setting for \"BB Marker Offset\"", r.file);
            continue;
        }
        EXPECT_EQ(Build(r.id, p)->GetBadBlockMarkOffset(), r.offset);
    }
}

}  // namespace
