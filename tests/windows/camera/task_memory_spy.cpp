/*
 * Keeps the set of task-memory blocks that are currently allocated, fed by the hooks COM calls
 * around each allocation, reallocation and free. Start and stop register and revoke the single spy
 * object, and the live count is the size of its set. Stopping does not empty the set, so a test
 * should compare counts: 5 before and 7 after a sequence means a net gain of two blocks.
 */
#include "task_memory_spy.h"

#include <objidl.h>

#include <mutex>
#include <set>

#include "com_object.h"

namespace {

class TaskMemorySpy final : public ComObject<IMallocSpy, IID_IMallocSpy> {
public:
    STDMETHODIMP_(SIZE_T) PreAlloc(SIZE_T size) override { return size; }
    STDMETHODIMP_(void*) PostAlloc(void* block) override
    {
        Track(block);
        return block;
    }
    STDMETHODIMP_(void*) PreFree(void* block, BOOL spied) override
    {
        // COM passes spied as false for blocks allocated before the spy was registered; those were
        // never in the set.
        if (spied) Forget(block);
        return block;
    }
    STDMETHODIMP_(void) PostFree(BOOL) override {}
    STDMETHODIMP_(SIZE_T) PreRealloc(void* block, SIZE_T size, void** newBlock, BOOL spied) override
    {
        // A reallocation may move the block, so the old address leaves the set here and
        // PostRealloc enters the new one.
        if (spied) Forget(block);
        *newBlock = block;
        return size;
    }
    STDMETHODIMP_(void*) PostRealloc(void* block, BOOL spied) override
    {
        if (spied) Track(block);
        return block;
    }
    STDMETHODIMP_(void*) PreGetSize(void* block, BOOL) override { return block; }
    STDMETHODIMP_(SIZE_T) PostGetSize(SIZE_T size, BOOL) override { return size; }
    STDMETHODIMP_(void*) PreDidAlloc(void* block, BOOL) override { return block; }
    STDMETHODIMP_(int) PostDidAlloc(void*, BOOL, int actual) override { return actual; }
    STDMETHODIMP_(void) PreHeapMinimize() override {}
    STDMETHODIMP_(void) PostHeapMinimize() override {}

    std::size_t Live()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return blocks_.size();
    }

private:
    void Track(void* block)
    {
        // A null block is a failed allocation and must not count as live.
        if (!block) return;
        std::lock_guard<std::mutex> hold(lock_);
        blocks_.insert(block);
    }
    void Forget(void* block)
    {
        std::lock_guard<std::mutex> hold(lock_);
        blocks_.erase(block);
    }

    // Task memory can be used on several threads, so the set is changed and counted under this
    // lock.
    std::mutex lock_;
    // The set's own nodes come from the C++ heap, not CoTaskMemAlloc, so tracking a block does not
    // call the spy again.
    std::set<void*> blocks_;
};

// Never destroyed (its first reference is never released): COM may still free blocks
// while the process shuts down.
TaskMemorySpy& spy = *new TaskMemorySpy;
bool installed = false;

}  // namespace

bool StartTaskMemorySpy()
{
    // COM accepts one spy at a time, so a repeated start must not register again. After a refusal
    // the next call tries once more.
    if (!installed) installed = SUCCEEDED(CoRegisterMallocSpy(&spy));
    return installed;
}

void StopTaskMemorySpy()
{
    if (installed) CoRevokeMallocSpy();
    installed = false;
}

std::size_t LiveTaskMemoryBlocks()
{
    return spy.Live();
}
