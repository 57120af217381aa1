// The doorbell between the encoder's two threads: a side that moves a count and rings must
// wake the other side whenever it sleeps, also when the ring comes in the moment between the
// sleeper's last look at the count and its sleep. Two threads hand a count back and forth;
// the sleeper's look is made slow on purpose, which is where a ring without the lock would
// be lost. A lost wake-up shows as no progress: the test then frees both threads and fails.
// Run under ThreadSanitizer in CI too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "engine/doorbell.h"

using namespace pemrix;

namespace {

struct Side {
    std::atomic<uint32_t> count{0};
    Doorbell bell;  // rung after count moves
};

struct PingPong {
    Side ping;  // moved by the first thread, waited for by the second
    Side pong;  // the other way round
    std::atomic<bool> abandoned{false};
    std::atomic<uint32_t> rounds_done{0};
};

// Waits until side's count reaches at least target. While the waiter holds the bell's lock
// (it has said it sleeps), a look that finds the count short takes a while before the
// answer, so that the other side's ring falls between the look and the sleep.
void wait_for(PingPong& game, Side& side, uint32_t target) {
    wait_until(side.bell, [&] {
        if (side.count.load() >= target || game.abandoned.load()) return true;
        if (side.bell.sleeping.load(std::memory_order_relaxed)) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return false;
    });
}

void move_on(Side& side, uint32_t value) {
    side.count.store(value);
    ring_bell(side.bell);
}

// The mover waits a while before each move, longer than the sleeper polls, so the sleeper
// goes to sleep on most rounds.
void pause_before_moving(uint32_t round) {
    std::this_thread::sleep_for(std::chrono::microseconds(50 + (round * 37) % 150));
}

TEST(Doorbell, NoWakeUpIsLostBetweenTheLastLookAndTheSleep) {
    constexpr uint32_t ROUNDS = 400;
    PingPong game;
    std::thread first([&] {
        for (uint32_t round = 1; round <= ROUNDS && !game.abandoned.load(); ++round) {
            pause_before_moving(round);
            move_on(game.ping, round);
            wait_for(game, game.pong, round);
        }
    });
    std::thread second([&] {
        for (uint32_t round = 1; round <= ROUNDS && !game.abandoned.load(); ++round) {
            wait_for(game, game.ping, round);
            pause_before_moving(round + 1);
            move_on(game.pong, round);
            game.rounds_done.store(round);
        }
    });
    // Progress is checked now and then: a round takes well under a millisecond, so a few
    // seconds without one means a side sleeps with nobody left to wake it.
    uint32_t seen = 0;
    auto last_progress = std::chrono::steady_clock::now();
    while (game.rounds_done.load() < ROUNDS) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        uint32_t now_done = game.rounds_done.load();
        if (now_done != seen) {
            seen = now_done;
            last_progress = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - last_progress > std::chrono::seconds(5)) {
            break;
        }
    }
    const uint32_t finished = game.rounds_done.load();
    // Frees a sleeper for good (its look now says ready), so both threads can be joined.
    game.abandoned.store(true);
    for (Side* side : {&game.ping, &game.pong}) {
        std::lock_guard<std::mutex> held(side->bell.lock);
        side->bell.rung.notify_all();
    }
    first.join();
    second.join();
    EXPECT_EQ(finished, ROUNDS) << "a wake-up was lost after round " << finished;
}

}  // namespace
