// The threads that code members ahead of the walk, with the lock and signal they share:
// started with the interrupting signals blocked (so those reach the main thread, whose
// handler ends the run), stopped by setting stopping and joining them.
#pragma once
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

struct WorkerGroup {
    std::mutex lock;
    std::condition_variable work_ready;  // work to take, room for it, or stopping
    bool stopping = false;
    std::vector<std::thread> workers;
};

void start_workers(WorkerGroup* group, int count, void (*work)());
// Sets stopping, wakes every worker and waits for each to return.
void stop_workers(WorkerGroup* group);
