// The queue of objects waiting for destruction on this thread (see
// release_queue.h).
#include "automation/release_queue.h"

#include <new>
#include <vector>

namespace tarnix {

namespace {

struct Pending {
    void* object;
    void (*destroy)(void*);
};

thread_local std::vector<Pending>* t_queue = nullptr;

}  // namespace

void ReleaseQueue::Destroy(void* object, void (*destroy)(void*)) {
    if (t_queue) {
        try {
            t_queue->push_back({object, destroy});
            return;
        } catch (const std::bad_alloc&) {
            // No room to wait: destroyed at once, as without the queue.
        }
        destroy(object);
        return;
    }
    std::vector<Pending> queue;
    t_queue = &queue;
    destroy(object);
    while (!queue.empty()) {
        Pending next = queue.back();
        queue.pop_back();
        next.destroy(next.object);
    }
    t_queue = nullptr;
}

}  // namespace tarnix
