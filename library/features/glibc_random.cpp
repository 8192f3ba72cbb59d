#include "features/glibc_random.h"

void GlibcRandom::Seed(unsigned int seed)
{
    // glibc turns a zero seed into 1 and fills the table with the minimal-standard
    // generator, computed by Schrage's method to stay inside 32 bits.
    int32_t word = seed == 0 ? 1 : int32_t(seed);
    state_[0] = word;
    for (int i = 1; i < 31; ++i) {
        const int32_t hi = word / 127773;
        const int32_t lo = word % 127773;
        word = 16807 * lo - 2836 * hi;
        if (word < 0) word += 2147483647;
        state_[i] = word;
    }
    front_ = 3;
    rear_ = 0;
    for (int i = 0; i < 310; ++i) Next();
}

int GlibcRandom::Next()
{
    const uint32_t value = uint32_t(state_[front_]) + uint32_t(state_[rear_]);
    state_[front_] = int32_t(value);
    front_ = front_ + 1 == 31 ? 0 : front_ + 1;
    rear_ = rear_ + 1 == 31 ? 0 : rear_ + 1;
    return int(value >> 1);
}
