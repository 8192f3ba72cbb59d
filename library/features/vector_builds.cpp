/*
 * Probes the processor and lists the builds it can run in rising order, so that BestBuild can take
 * the last entry and keep it for later calls.
 */
#include "features/vector_builds.h"

std::vector<VectorBuild> RunnableBuilds()
{
    std::vector<VectorBuild> builds{VectorBuild::Baseline};
#if FEATURES_VECTOR_BUILDS
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) builds.push_back(VectorBuild::Avx2);
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl"))
        builds.push_back(VectorBuild::Avx512);
#endif
    return builds;
}

VectorBuild BestBuild()
{
    static const VectorBuild best = RunnableBuilds().back();
    return best;
}
