// The OS stand-in: selective receive, sender, buffers, delay.
#include <gtest/gtest.h>

#include <thread>

#include "LmAlgSignal.h"
#include "ose/OseSim.h"
#include "sim/SimPlatform.h"

namespace {

TEST(OseSignals, SelectiveReceiveLeavesOtherSignalsQueuedInOrder) {
    PROCESS me = current_process();
    for (SIGSELECT no : {5u, 3u, 9u, 5u}) {
        union SIGNAL* s = alloc(sizeof(SIGSELECT), no);
        // send takes the buffer over and nulls the caller's pointer, so s can no longer be used or
        // freed here.
        send(&s, me);
        EXPECT_EQ(s, nullptr);
    }
    // A selection starts with the count of signal numbers that follow; a count of 0 selects any
    // signal.
    const SIGSELECT only3[] = {1, 3};
    union SIGNAL* s = receive(only3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->sig_no, 3u);
    EXPECT_EQ(sender(&s), me);
    free_buf(&s);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(sim::PendingSignals(me), (std::vector<SIGSELECT>{5, 9, 5}));
    // 9 is listed first, yet 5 must come out: queue order decides, not list order.
    const SIGSELECT nine_or_five[] = {2, 9, 5};
    s = receive(nine_or_five);
    EXPECT_EQ(s->sig_no, 5u);  // first in the queue among the selected
    free_buf(&s);
    const SIGSELECT any[] = {0};
    for (SIGSELECT expected : {9u, 5u}) {
        s = receive(any);
        EXPECT_EQ(s->sig_no, expected);
        free_buf(&s);
    }
    EXPECT_EQ(sim::LiveSignalBuffers(), 0u);
}

TEST(OseSignals, SenderIsTheSendingProcessAcrossThreads) {
    PROCESS me = current_process();
    PROCESS other = 0;
    std::thread t([&] {
        other = current_process();
        union SIGNAL* s = alloc(sizeof(LmAlgSignal), 3);
        s->lm.ptr = &other;
        send(&s, me);
    });
    // Joining first means that other is written and the signal queued before either is read.
    t.join();
    const SIGSELECT any[] = {0};
    // The time limit turns a lost signal into a failed assertion instead of a hang.
    union SIGNAL* s = sim::ReceiveTimeout(any, 2000);
    ASSERT_NE(s, nullptr);
    EXPECT_NE(other, me);
    EXPECT_EQ(sender(&s), other);
    EXPECT_EQ(s->lm.ptr, &other);
    EXPECT_EQ(sim::SignalSize(s), sizeof(LmAlgSignal));
    free_buf(&s);
}

TEST(OseSignals, ReceiveTimeoutAnswersNullWhenNothingMatches) {
    PROCESS me = current_process();
    union SIGNAL* s = alloc(sizeof(SIGSELECT), 8);
    send(&s, me);
    const SIGSELECT only4[] = {1, 4};
    // The waiting signal 8 must be neither returned nor dropped by the failed wait.
    EXPECT_EQ(sim::ReceiveTimeout(only4, 20), nullptr);
    EXPECT_EQ(sim::PendingSignals(me), (std::vector<SIGSELECT>{8}));
}

TEST(OseDelay, TicksAdvanceTheSimulatedClock) {
    uint64_t t0 = sim::NowPs();
    delay(3);
    // The tick length is in microseconds and the clock in picoseconds, hence the factor 1000000.
    EXPECT_EQ(sim::NowPs() - t0, 3 * sim::kOseTickUs * 1000000u);
}

}  // namespace
