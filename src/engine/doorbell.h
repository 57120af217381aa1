// How one of the encoder's two threads sleeps until the other has moved a count on. The
// counts themselves are atomics that the waiting side polls for a while first; only then
// does it sleep on the doorbell, which the moving side rings only when someone sleeps.
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace pemrix {

struct Doorbell {
    std::mutex lock;
    std::condition_variable rung;
    std::atomic<bool> sleeping{false};
};

// Polls before sleeping: a few microseconds, about what waking a sleeper costs the other side.
constexpr int SPINS_BEFORE_SLEEP = 256;

inline void relax_a_moment() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Returns once ready() holds. ready reads the other side's count (sequentially consistent:
// with ring_bell's load of sleeping, one of the two sides sees the other's store).
template <typename Ready>
inline void wait_until(Doorbell& bell, Ready ready) {
    for (int spin = 0; spin < SPINS_BEFORE_SLEEP; ++spin) {
        if (ready()) return;
        relax_a_moment();
    }
    std::unique_lock<std::mutex> held(bell.lock);
    bell.sleeping.store(true);
    while (!ready()) bell.rung.wait(held);
    bell.sleeping.store(false, std::memory_order_relaxed);
}

// After a sequentially consistent store to a count that a sleeper may wait for.
inline void ring_bell(Doorbell& bell) {
    if (!bell.sleeping.load()) return;
    std::lock_guard<std::mutex> held(bell.lock);
    bell.rung.notify_all();
}

}  // namespace pemrix
