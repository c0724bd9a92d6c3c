// Shared fixture of the scheme-framework tests: a simulated host registered
// with the hardware layer, a controller so that board detection succeeds, and
// helpers to build schemes in the object buffer and to check raised errors.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LM_Phapi.h"
#include "ProgAPI.h"
#include "bbm/BadBlockMgr.h"
#include "host/SimHost.h"
#include "mpc850/Mpc850.h"
#include "sim/BusMap.h"
#include "sim/DebugChannel.h"
#include "sim/SimPlatform.h"

namespace bbmtest {

struct ObjDeleter {
    void operator()(BadBlockMgr* p) const {
        if (p) p->DeleteObj();
    }
};
template <typename T>
using ObjPtr = std::unique_ptr<T, ObjDeleter>;

// FPGA register 6 alone, for tests that need sockets to be inactive; without
// it an unmapped read shows all four DUTs active.
class StatusRegister final : public hw::BusDevice {
public:
    explicit StatusRegister(uint16_t dut_mask) : m_value(static_cast<uint16_t>(dut_mask << 12)) {
        sim::MapRegion(sim::FpgaRegAddr(6), sim::FpgaRegAddr(6) + 1, this, -1, 0);
    }
    ~StatusRegister() { sim::UnmapDevice(this); }
    StatusRegister(const StatusRegister&) = delete;
    StatusRegister& operator=(const StatusRegister&) = delete;
    uint16_t Read16(uint32_t) override { return m_value; }
    void Write16(uint32_t, uint16_t) override {}
    uint32_t Read32(uint32_t) override { return m_value; }
    void Write32(uint32_t, uint32_t) override {}

private:
    uint16_t m_value;
};

class BbmTest : public ::testing::Test {
protected:
    BbmTest() : cpu(sim::kImmrBase) {}
    void SetUp() override {
        LM_PhapiResetForTest();
        LM_Phapi::LMRegisterAPI(&host);
        host.SetFailPolicy(sim::SimHost::FailPolicy::AlwaysContinue);
        sim::ClearDebug();
    }
    void TearDown() override { LM_PhapiResetForTest(); }

    // The HY27UF082G2M as StdNand describes it: 2048 blocks of 64 pages of
    // 2048 + 64 bytes on an 8-bit bus, 40 bad blocks allowed.
    BadBlockMgr::BB_SCHEME_PARAMS Params(uint32_t main_words = 2048, uint32_t spare_words = 64,
                                         uint8_t bus_width = 8) {
        BadBlockMgr::BB_SCHEME_PARAMS p{};
        p.dev_blocks = 2048;
        p.image_blocks = 2048;
        p.pages_per_blk = 64;
        p.blk_bad_max = 40;
        p.main_words = main_words;
        p.spare_words = spare_words;
        p.flashapi_p = &host;
        p.bus_width = bus_width;
        return p;
    }

    template <typename T>
    ObjPtr<T> Make(BadBlockMgr::BB_SCHEME_PARAMS p) {
        return ObjPtr<T>(static_cast<T*>(T::Construct(&p)));
    }

    // Runs f and checks that it raised code with text (null: no text) from file.
    template <typename F>
    void ExpectRaise(F f, uint32_t code, const char* text, const char* file = nullptr) {
        try {
            f();
            ADD_FAILURE() << "no error raised, expected " << code << " " << (text ? text : "(no text)");
        } catch (const ProgAPIException& e) {
            EXPECT_EQ(e.code, code);
            if (text) {
                EXPECT_TRUE(e.has_text);
                EXPECT_EQ(e.text, text);
            } else {
                EXPECT_FALSE(e.has_text) << e.text;
            }
            if (file) {
                EXPECT_EQ(e.file, file);
            }
        }
    }

    sim::SimHost host;
    sim::Mpc850 cpu;
};

}  // namespace bbmtest
