// A random generator owned by one search that yields exactly the numbers glibc's
// srand/rand would (the additive feedback generator of random_r, TYPE_3), so a search
// repeats the process-wide sequence without touching the host's generator.
#pragma once

#include <cstdint>

class GlibcRandom {
public:
    static constexpr int kMax = 2147483647;

    explicit GlibcRandom(unsigned int seed = 1) { Seed(seed); }
    void Seed(unsigned int seed);
    // The next value in 0..2147483647.
    int Next();

private:
    int32_t state_[31];
    int front_ = 3;
    int rear_ = 0;
};
