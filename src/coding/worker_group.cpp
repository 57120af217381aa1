#include "coding/worker_group.h"

#include "platform/host.h"

static void run_worker(void (*work)()) {
    block_interrupts_in_thread();
    work();
}

void start_workers(WorkerGroup* group, int count, void (*work)()) {
    // Each thread starts with the mask of its creator; the signals wait meanwhile.
    hold_interrupts(1);
    for (int i = 0; i < count; ++i) group->workers.emplace_back(run_worker, work);
    hold_interrupts(0);
}

void stop_workers(WorkerGroup* group) {
    {
        std::lock_guard<std::mutex> held(group->lock);
        group->stopping = true;
        group->work_ready.notify_all();
    }
    // A worker that ends the run itself is not waited for by its own thread.
    for (std::thread& worker : group->workers) {
        if (worker.get_id() == std::this_thread::get_id()) worker.detach();
        else worker.join();
    }
}
