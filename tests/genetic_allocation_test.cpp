// The genetic search when memory runs out: every allocation it makes is failed in turn,
// and each failure must leave no chromosome behind. Global operator new is replaced in
// this program alone, armed only around the code under test.
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "features/genetic.h"
#include "features/neuro_locator.h"

namespace {

long allocationsLeft = -1;  // fail the allocation when this reaches 0; -1: never
long liveAllocations = 0;

void* allocate(std::size_t bytes)
{
    if (allocationsLeft == 0) throw std::bad_alloc();
    if (allocationsLeft > 0) --allocationsLeft;
    void* p = std::malloc(bytes ? bytes : 1);
    if (!p) throw std::bad_alloc();
    ++liveAllocations;
    return p;
}

void release(void* p)
{
    if (!p) return;
    --liveAllocations;
    std::free(p);
}

}  // namespace

void* operator new(std::size_t bytes)
{
    return allocate(bytes);
}
void* operator new[](std::size_t bytes)
{
    return allocate(bytes);
}
void operator delete(void* p) noexcept
{
    release(p);
}
void operator delete[](void* p) noexcept
{
    release(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    release(p);
}

namespace {

// Runs step with its k-th allocation failing, for k = 0, 1, ... until it runs through;
// every failure must free all that the step allocated. A first run, which does not fail,
// makes the tables that live as long as the program.
template <typename Step>
void failEachAllocation(Step step)
{
    step();
    for (long k = 0;; ++k) {
        const long before = liveAllocations;
        allocationsLeft = k;
        bool failed = false;
        try {
            step();
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        allocationsLeft = -1;
        ASSERT_EQ(liveAllocations, before) << "allocation " << k << " failed";
        if (!failed) return;
    }
}

TEST(GeneticAllocation, NoChromosomeLeaksWhenMemoryRunsOut)
{
    TNeuroLocator locator;
    TIppiImage picture;
    picture.Mode = timGray8u;
    ASSERT_TRUE(picture.AllocNew(128, 128));
    for (int r = 0; r < 128; ++r)
        for (int c = 0; c < 128; ++c) picture.Data[r * picture.Step + c] = uint8_t((r * 7 + c * 13) & 255);
    locator.PrepareSearch(picture);
    TGrid grid;
    grid.Assign(locator.Template);
    locator.Grid = &grid;
    SearchRandom random(3);
    // The first generation, built as the search is made; then the search itself.
    failEachAllocation([&] { TGenetic genetic(6, &locator, &random); });
    failEachAllocation([&] {
        TGenetic genetic(6, &locator, &random);
        genetic.Solve(0);
    });
}

}  // namespace
