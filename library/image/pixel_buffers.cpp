#include "image/pixel_buffers.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PIXELS_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(PIXELS_ASAN)
#include <sanitizer/asan_interface.h>
#define POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define POISON(p, n) ((void)(p), (void)(n))
#define UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// Every buffer starts with this record; the pixels follow it, a cache line further on.
struct Block {
    size_t capacity;  // bytes of pixels the block holds
    bool mapped;      // from mmap, not from the heap
};
constexpr size_t kHeader = 64;
static_assert(sizeof(Block) <= kHeader, "the record must fit before the pixels");
constexpr size_t kHugePage = size_t(2) << 20;

std::atomic<Block*> cached[kMaxCachedBuffers];
// The capacity of the block in each slot, as a hint: a kept block may be taken and
// unmapped by another thread at any moment, so its header is read only once it is ours.
std::atomic<size_t> cachedCapacity[kMaxCachedBuffers];
std::atomic<size_t> cachedBytes{0};

unsigned char* pixelsOf(Block* block)
{
    return reinterpret_cast<unsigned char*>(block) + kHeader;
}

// A fresh zero-filled block. Large blocks ask the kernel for huge pages, so that the
// first touch costs one fault every 2 MB instead of one every 4 KB.
Block* freshBlock(size_t bytes)
{
#if defined(__linux__)
    if (bytes >= kSmallestCachedBuffer) {
        // A quarter more than asked, so that the next, slightly larger photo of a batch fits
        // too; pages nobody touches cost no memory.
        const size_t length = (kHeader + bytes + bytes / 4 + kHugePage - 1) / kHugePage * kHugePage;
        void* mapped = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) return nullptr;
        // Trimmed to a 2 MB boundary: only aligned ranges can be backed by huge pages.
        const uintptr_t start = uintptr_t(mapped), aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
        if (aligned > start) munmap(mapped, aligned - start);
        if (aligned + length < start + length + kHugePage)
            munmap(reinterpret_cast<void*>(aligned + length), start + length + kHugePage - (aligned + length));
        madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
        Block* block = reinterpret_cast<Block*>(aligned);
        block->capacity = length - kHeader;
        block->mapped = true;
        return block;
    }
#endif
    Block* block = static_cast<Block*>(std::calloc(kHeader + bytes, 1));
    if (!block) return nullptr;
    block->capacity = bytes;
    block->mapped = false;
    return block;
}

void destroy(Block* block)
{
#if defined(__linux__)
    if (block->mapped) {
        UNPOISON(pixelsOf(block), block->capacity);
        munmap(block, kHeader + block->capacity);
        return;
    }
#endif
    UNPOISON(pixelsOf(block), block->capacity);
    std::free(block);
}

// Puts a block among the kept ones; false when they are full.
bool tryKeep(Block* block, size_t capacity)
{
    if (cachedBytes.fetch_add(capacity, std::memory_order_relaxed) + capacity > kMaxCachedBytes) {
        cachedBytes.fetch_sub(capacity, std::memory_order_relaxed);
        return false;
    }
    POISON(pixelsOf(block), capacity);
    for (int i = 0; i < kMaxCachedBuffers; ++i) {
        Block* empty = nullptr;
        if (cached[i].compare_exchange_strong(empty, block, std::memory_order_acq_rel)) {
            cachedCapacity[i].store(capacity, std::memory_order_relaxed);
            return true;
        }
    }
    cachedBytes.fetch_sub(capacity, std::memory_order_relaxed);
    return false;
}

// Frees the smallest kept block if it is smaller than capacity: larger blocks serve more
// pictures, and blocks a growing series of photos has outgrown would otherwise stay.
bool evictSmallerThan(size_t capacity)
{
    int smallest = -1;
    size_t smallestCapacity = capacity;
    for (int i = 0; i < kMaxCachedBuffers; ++i) {
        if (!cached[i].load(std::memory_order_relaxed)) continue;
        const size_t c = cachedCapacity[i].load(std::memory_order_relaxed);
        if (c < smallestCapacity) {
            smallest = i;
            smallestCapacity = c;
        }
    }
    if (smallest < 0) return false;
    Block* evicted = cached[smallest].exchange(nullptr, std::memory_order_acq_rel);
    if (!evicted) return true;  // another thread took it: there is room now
    cachedBytes.fetch_sub(evicted->capacity, std::memory_order_relaxed);
    destroy(evicted);
    return true;
}

bool keep(Block* block)
{
    const size_t capacity = block->capacity;  // once published, the block may go at any moment
    return tryKeep(block, capacity) || (evictSmallerThan(capacity) && tryKeep(block, capacity));
}

// A block serves a request that it holds without wasting more than half of it.
bool fits(size_t capacity, size_t bytes)
{
    return capacity >= bytes && capacity / 2 <= bytes;
}

// Takes the smallest kept block that fits.
Block* takeCached(size_t bytes)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        int best = -1;
        size_t bestCapacity = 0;
        for (int i = 0; i < kMaxCachedBuffers; ++i) {
            if (!cached[i].load(std::memory_order_relaxed)) continue;
            const size_t capacity = cachedCapacity[i].load(std::memory_order_relaxed);
            if (fits(capacity, bytes) && (best < 0 || capacity < bestCapacity)) {
                best = i;
                bestCapacity = capacity;
            }
        }
        if (best < 0) return nullptr;
        Block* b = cached[best].exchange(nullptr, std::memory_order_acq_rel);
        if (!b) continue;  // another thread took it first
        cachedBytes.fetch_sub(b->capacity, std::memory_order_relaxed);
        if (fits(b->capacity, bytes)) return b;
        if (!keep(b)) destroy(b);  // a different block came back in that slot meanwhile
    }
    return nullptr;
}

void* allocate(size_t bytes, bool zeroed)
{
    if (bytes > SIZE_MAX - kHeader - 2 * kHugePage) return nullptr;
    if (bytes >= kSmallestCachedBuffer) {
        if (Block* reused = takeCached(bytes)) {
            UNPOISON(pixelsOf(reused), bytes);
            if (zeroed) std::memset(pixelsOf(reused), 0, bytes);
            return pixelsOf(reused);
        }
    }
    Block* block = freshBlock(bytes);
    return block ? pixelsOf(block) : nullptr;
}

}  // namespace

void* AllocatePixels(size_t bytes)
{
    return allocate(bytes, true);
}

void* AllocatePixelsForOverwrite(size_t bytes)
{
    return allocate(bytes, false);
}

void FreePixels(void* pixels)
{
    if (!pixels) return;
    Block* block = reinterpret_cast<Block*>(static_cast<unsigned char*>(pixels) - kHeader);
    if (block->capacity >= kSmallestCachedBuffer && keep(block)) return;
    destroy(block);
}

void ReleaseCachedPixelBuffers()
{
    for (auto& slot : cached)
        if (Block* b = slot.exchange(nullptr, std::memory_order_acq_rel)) {
            cachedBytes.fetch_sub(b->capacity, std::memory_order_relaxed);
            destroy(b);
        }
}

size_t CachedPixelBuffers(size_t* bytes)
{
    size_t count = 0, total = 0;
    for (int i = 0; i < kMaxCachedBuffers; ++i)
        if (cached[i].load(std::memory_order_acquire)) ++count, total += cachedCapacity[i].load();
    if (bytes) *bytes = total;
    return count;
}
