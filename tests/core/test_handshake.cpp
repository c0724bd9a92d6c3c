// The module's process and the signal handshake with the host.
#include <gtest/gtest.h>

#include <thread>

#include "LM_Phapi.h"
#include "LmAlgSignal.h"
#include "core/lm_alg.h"
#include "host/SimHost.h"
#include "ose/OseSim.h"
#include "sim/DebugChannel.h"

namespace {

const SIGSELECT kSig3[] = {1, LM_ALG_PTR_SIG};
const SIGSELECT kSig4[] = {1, LM_ALG_DESTRUCT_SIG};
const SIGSELECT kAny[] = {0};

bool DebugHas(const std::string& text) { return sim::DebugText().find(text) != std::string::npos; }

// Waits (real time) until the module has printed a line.
bool WaitForDebug(const std::string& text) {
    for (int i = 0; i < 2000; ++i) {
        if (DebugHas(text)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

size_t Count(const std::string& text) {
    size_t n = 0;
    for (size_t pos = 0; (pos = sim::DebugText().find(text, pos)) != std::string::npos; ++pos) ++n;
    return n;
}

class Handshake : public ::testing::Test {
protected:
    void TearDown() override {
        // Destroy what the module built before its process is ended.
        SendDestruct(module);
        union SIGNAL* ack = sim::ReceiveTimeout(kSig4, 5000);
        if (ack) free_buf(&ack);
        sim::UnloadModule();
    }

    void SendPtr(PROCESS to) {
        union SIGNAL* s = alloc(sizeof(LmAlgSignal), LM_ALG_PTR_SIG);
        s->lm.ptr = static_cast<FlashProgAPI*>(&host);
        send(&s, to);
    }
    void SendDestruct(PROCESS to) {
        union SIGNAL* s = alloc(sizeof(SIGSELECT), LM_ALG_DESTRUCT_SIG);
        send(&s, to);
    }

    sim::SimHost host;
    PROCESS module = 0;
};

TEST_F(Handshake, HostObjectInAlgorithmObjectOut) {
    module = sim::LoadModule();
    EXPECT_STREQ(sim::ProcessName(module), "lm_alg_main");
    SendPtr(module);
    union SIGNAL* answer = sim::ReceiveTimeout(kSig3, 5000);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(sender(&answer), module);
    EXPECT_EQ(sim::SignalSize(answer), sizeof(LmAlgSignal));
    TavroAlgorithm* alg = static_cast<TavroAlgorithm*>(answer->lm.ptr);
    ASSERT_NE(alg, nullptr);
    EXPECT_EQ(alg, LmAlgObjectGet());
    EXPECT_EQ(alg->AlgoTypeGet(), 5u);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, &host);
    free_buf(&answer);
    EXPECT_TRUE(DebugHas("LmAlgInit():  Received ptr to ProgAPI\n"));
    // The module prints this line after its answer has gone out.
    EXPECT_TRUE(WaitForDebug("LmAlgInit():  Sent ptr to TavroAlgorithm.\n"));

    // Destruction: every signal 4 is answered, the object is destroyed once.
    SendDestruct(module);
    SendDestruct(module);
    for (int i = 0; i < 2; ++i) {
        union SIGNAL* ack = sim::ReceiveTimeout(kSig4, 5000);
        ASSERT_NE(ack, nullptr) << i;
        EXPECT_EQ(sim::SignalSize(ack), sizeof(SIGSELECT));
        EXPECT_EQ(sender(&ack), module);
        free_buf(&ack);
    }
    EXPECT_EQ(Count("StdNand dtor\n"), 1u);
    EXPECT_EQ(LmAlgObjectGet(), nullptr);
    EXPECT_EQ(pPSCurPtrNum, 0u);
}

TEST_F(Handshake, LateSignal3IsLoggedAsUnknownAndNotAnswered) {
    module = sim::LoadModule();
    SendPtr(module);
    union SIGNAL* answer = sim::ReceiveTimeout(kSig3, 5000);
    ASSERT_NE(answer, nullptr);
    free_buf(&answer);
    SendPtr(module);
    ASSERT_TRUE(WaitForDebug("LmAlgInit(): Received unknown signal\n"));
    EXPECT_EQ(sim::ReceiveTimeout(kAny, 100), nullptr);
    // The module freed what it received; only nothing stays live.
    EXPECT_EQ(sim::LiveSignalBuffers(), 0u);
}

TEST_F(Handshake, SignalsBeforeTheHostObjectWaitTheirTurn) {
    module = sim::LoadModule();
    union SIGNAL* other = alloc(sizeof(SIGSELECT), 77);
    send(&other, module);
    SendPtr(module);
    union SIGNAL* answer = sim::ReceiveTimeout(kSig3, 5000);
    ASSERT_NE(answer, nullptr);
    free_buf(&answer);
    // Signal 77 stayed queued through the handshake and is taken by the loop.
    ASSERT_TRUE(WaitForDebug("LmAlgInit(): Received unknown signal\n"));
}

TEST_F(Handshake, FailedCreationLeavesSignal3UnansweredButAnswersSignal4) {
    // A full object buffer makes the creation fail before any host exists.
    LM_PhapiResetForTest();
    for (uint32_t i = 0; i < LM_Phapi::kMaxBlocks; ++i) theLM_Phapi.AlignedBufGet(4);
    module = sim::LoadModule();
    ASSERT_TRUE(WaitForDebug("LmAlgInit():  Unable to create algorithm.\n"));
    EXPECT_TRUE(DebugHas("too many elements allocated"));
    SendPtr(module);
    ASSERT_TRUE(WaitForDebug("LmAlgInit(): Received unknown signal\n"));
    EXPECT_EQ(sim::ReceiveTimeout(kSig3, 100), nullptr);
    SendDestruct(module);
    union SIGNAL* ack = sim::ReceiveTimeout(kSig4, 5000);
    ASSERT_NE(ack, nullptr);
    free_buf(&ack);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, nullptr);
}

}  // namespace
