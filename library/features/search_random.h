// A random generator owned by one search that yields exactly the numbers the runtime
// library's srand/rand would, so a search repeats the process-wide sequence without
// touching the host's generator: glibc's additive feedback generator (random_r, TYPE_3)
// on Linux, the Windows runtime's linear congruential generator in the Windows build.
#pragma once

#include <cstdint>

class SearchRandom {
public:
#ifdef _WIN32
    static constexpr int kMax = 32767;
#else
    static constexpr int kMax = 2147483647;
#endif

    explicit SearchRandom(unsigned int seed = 1)
    {
        Seed(seed);
    }
    void Seed(unsigned int seed);
    // The next value in 0..kMax.
    int Next();

private:
#ifdef _WIN32
    uint32_t state_ = 1;
#else
    int32_t state_[31];
    int front_ = 3;
    int rear_ = 0;
#endif
};
