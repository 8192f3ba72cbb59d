// Accuracy and speed of the facial-feature locator on faces held out of training:
// the IMM people kept out (every fifth person) and the Caltech pictures kept out
// (every fifth picture). Reference: the mean grid as the pipeline first places it on
// the face, before any search.
//
// usage: feature_accuracy [DATA_DIR] [--imm]
//   Faces are given to the region pipeline as a detector would report them (from the
//   truth eyes, with detector-like noise); the IMM photos, one face each, are measured
//   once more through the library's own face detection. --imm measures IMM only.
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "api/image_table.h"
#include "face_data.h"
#include "features/feature_pipeline.h"
#include "portrim.h"

namespace {

double threadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct Timing {
    double wall = 0;
    double cpu = 0;
    int calls = 0;
};

struct Tally {
    int faces = 0;
    int within05 = 0;
    int within10 = 0;
    double eyeError[2] = {0, 0};
    double allError = 0;
    int allCount = 0;

    void add(const TGrid& truth, const bool marked[40], const TPoint (&points)[40], bool allNodes)
    {
        const double d = EyeDistance(truth);
        double e[2];
        for (int k = 0; k < 2; ++k) {
            e[k] = std::hypot(points[k].x - truth.Node(k).x, points[k].y - truth.Node(k).y) / d;
            eyeError[k] += e[k];
        }
        within05 += e[0] <= 0.05 && e[1] <= 0.05;
        within10 += e[0] <= 0.10 && e[1] <= 0.10;
        ++faces;
        if (!allNodes) return;
        for (int n = 0; n < 40; ++n) {
            if (!marked[n]) continue;
            allError += std::hypot(points[n].x - truth.Node(n).x, points[n].y - truth.Node(n).y) / d;
            ++allCount;
        }
    }

    void print(const char* name, bool allNodes) const
    {
        if (!faces) {
            std::printf("%-34s no faces\n", name);
            return;
        }
        std::printf("%-34s %4d faces  eye0 %.3f  eye1 %.3f  both<=0.05 %5.1f%%  both<=0.10 %5.1f%%", name, faces,
                    eyeError[0] / faces, eyeError[1] / faces, 100.0 * within05 / faces, 100.0 * within10 / faces);
        if (allNodes) std::printf("  all marked nodes %.3f", allError / std::max(1, allCount));
        std::printf("\n");
    }
};

void startGridPoints(TIppiImage& grey, const TFacePosition& face, TPoint (&points)[40])
{
    FaceNormalisation norm;
    NormaliseFace(grey, face, &norm);
    TGrid g(norm.StartGrid);
    MapToPicture(norm, g, grey.Width, grey.Height);
    for (int n = 0; n < 40; ++n) points[n] = TPoint{int(g.Node(n).x), int(g.Node(n).y)};
}

// The whole call as an application makes it: the library's face detection, then the
// features of the face found.
void measureDetected(const std::vector<AnnotatedFace>& faces, const char* name, bool allNodes)
{
    Tally located;
    int missed = 0;
    for (const AnnotatedFace& f : faces) {
        if (!f.heldOut) continue;
        unsigned int image = 0;
        if (VZRK_CreateEmptyImage(&image) != 0) continue;
        bool loaded;
        {
            ImageLookup lookup;
            loaded = LoadRgbJpeg(f.image, *lookup.Image(image));
        }
        TPoint points[40];
        if (loaded && VZRK_DetectFacialFeatures(image, &points) == 0)
            located.add(f.truth, f.marked, points, allNodes);
        else
            ++missed;
        VZRK_FreeImage(image);
    }
    std::printf("%s, face detection included (%d without a face)\n", name, missed);
    located.print("  located (detection + search)", allNodes);
}

// Runs the located and the reference points over one set of faces.
void measure(const std::vector<AnnotatedFace>& faces, const char* name, bool allNodes, Timing& timing)
{
    std::mt19937 rng(7);
    std::normal_distribution<double> unit(0.0, 1.0);
    Tally located, reference;
    for (const AnnotatedFace& f : faces) {
        if (!f.heldOut) continue;
        TIppiImage grey(timGray8u);
        if (!LoadGreyJpeg(f.image, grey)) continue;
        TFacePosition face =
            FacePositionFor(f.truth, 0.07 * unit(rng), 0.035 * unit(rng), 0.035 * unit(rng), 3.0 * unit(rng));
        TPoint points[40];
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadSeconds();
        DetectFacialFeaturesInRegion(&grey, &face, &points, nullptr, 0);
        timing.cpu += threadSeconds() - cpuStart;
        timing.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++timing.calls;
        located.add(f.truth, f.marked, points, allNodes);
        startGridPoints(grey, face, points);
        reference.add(f.truth, f.marked, points, allNodes);
    }
    std::printf("%s\n", name);
    located.print("  located (40-point search)", allNodes);
    reference.print("  reference (placed mean grid)", allNodes);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string data = std::string(PORTRIM_BENCH_DATA);
    bool immOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-') data = argv[i];
        if (std::strcmp(argv[i], "--imm") == 0) immOnly = true;
    }
    if (VZRK_Initialize(nullptr) != 0) {
        std::fprintf(stderr, "initialisation failed\n");
        return 1;
    }
    Timing timing;
    measure(LoadImmFaces(data), "IMM held-out people (eye errors / eye distance)", true, timing);
    measureDetected(LoadImmFaces(data), "IMM held-out people", true);
    if (!immOnly) {
        measure(LoadCaltechFaces(data, 20.0f), "Caltech held-out pictures, eyes >= 20 px apart", false, timing);
    }
    const int calls = std::max(1, timing.calls);
    std::printf("one feature call (region pipeline, one thread): %.1f ms processor time, %.1f ms wall, %d calls\n",
                1000.0 * timing.cpu / calls, 1000.0 * timing.wall / calls, timing.calls);
    VZRK_Finalize();
    return 0;
}
