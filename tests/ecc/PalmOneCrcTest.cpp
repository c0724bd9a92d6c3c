// The PalmOne table-page CRC: the BZIP2 core against its check value, and the
// page CRC against the loader's register procedure run as it is written.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "EccTestUtil.h"
#include "PalmOneCrcReference.h"
#include "bbm/ecc/PalmOneCrc.h"

using namespace ecctest;

namespace {

uint32_t LoaderCrc(const Bytes& d) { return palmref::LoaderCrc(d.data(), d.size()); }

TEST(PalmOneCrc, Bzip2CheckValue) {
    const std::string t = "123456789";
    EXPECT_EQ(ecc::Crc32Bzip2().Compute(reinterpret_cast<const uint8_t*>(t.data()), t.size()), 0xFC891918u);
}

TEST(PalmOneCrc, MatchesTheLoaderProcedure) {
    Bytes empty_table(2048, 0xFF);
    const uint8_t head[12] = {0xCE, 0xFA, 0xAD, 0xBA, 0, 0, 0, 0, 0xAF, 0xDE, 0xFE, 0xCA};
    std::copy(head, head + 12, empty_table.begin());
    const struct {
        const char* name;
        Bytes data;
    } fixed[] = {
        {"four_bytes", Hex("12 34 56 78")},     {"erased_main_area", Filled(2048, 0xFF)},
        {"zero_main_area", Filled(2048, 0x00)}, {"empty_table_page", empty_table},
        {"small_page", Filled(512, 0x5A)},
    };
    for (const auto& c : fixed)
        EXPECT_EQ(ecc::PalmOneTableCrc(c.data.data(), c.data.size()), LoaderCrc(c.data)) << c.name;
    std::mt19937 rng(39);
    for (size_t n : {5u, 9u, 512u, 2048u}) {
        const Bytes d = Random(rng, n);
        EXPECT_EQ(ecc::PalmOneTableCrc(d.data(), d.size()), LoaderCrc(d)) << n;
    }
}

// Four bytes alone: no byte is shifted in, the register is the data itself.
TEST(PalmOneCrc, FourBytesGiveThemselves) {
    const Bytes d = Hex("12 34 56 78");
    EXPECT_EQ(ecc::PalmOneTableCrc(d.data(), 4), 0x12345678u);
}

}  // namespace
