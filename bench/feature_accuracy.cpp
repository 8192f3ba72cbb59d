// Accuracy and speed of the 40-point feature locator on the held-out faces of the
// annotated sets: per set, through the library's own detection and from truth-made
// boxes, the share of faces whose two eye points both come out within 0.05, 0.10 and
// 0.25 of the eye distance, the mean eye error and the mean error of every node the set
// marks (all over the eye distance). Reference: the mean grid as the pipeline first
// places it on the face, before any search.
//
// usage: feature_accuracy [DATA_DIR] [threads] [--validation | --learned]   (default ../shared/data, 4 threads)
//   --validation measures the validation part of the training side instead of the
//   held-out faces, for trying settings; --learned the faces the tables were learned
//   from, for how closely they fit them.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_util.h"
#include "features/feature_pipeline.h"
#include "held_out_faces.h"

namespace {

enum Method { kLocated, kPlaced, kMethods };
const char* const kMethodNames[kMethods] = {"located (40-point search)", "reference (placed mean grid)"};

// Node errors over the eye distance, per way and method; negative where not measured.
struct FeatureResult {
    float error[kWays][kMethods][40];
    TPoint found[2];  // located eye points, through the detection
    double callSeconds[kWays] = {-1, -1};
};

void placedGrid(TIppiImage& grey, const TFacePosition& face, TPoint (&points)[40])
{
    FaceNormalisation norm;
    NormaliseFace(grey, face, &norm);
    TGrid g(norm.StartGrid);
    MapToPicture(norm, g, grey.Width, grey.Height);
    for (int n = 0; n < 40; ++n) points[n] = TPoint{int(g.Node(n).x), int(g.Node(n).y)};
}

void measureFace(const LibraryPicture& picture, const BenchFace& f, FeatureResult& result)
{
    const TGrid& truth = f.face->truth;
    const float d = EyeDistance(truth);
    for (int way = 0; way < kWays; ++way) {
        if (way == kDetected && !f.detected) continue;
        TFacePosition face = f.box[way];
        TPoint points[kMethods][40];
        const double start = threadSeconds();
        if (VZRK_DetectFacialFeaturesInRegion(picture.Handle(), &face, &points[kLocated]) != 0) continue;
        result.callSeconds[way] = threadSeconds() - start;
        placedGrid(*picture.Grey(), face, points[kPlaced]);
        if (way == kDetected) std::copy(points[kLocated], points[kLocated] + 2, result.found);
        for (int m = 0; m < kMethods; ++m)
            for (int n = 0; n < 40; ++n)
                result.error[way][m][n] =
                    std::hypot(points[m][n].x - truth.Node(n).x, points[m][n].y - truth.Node(n).y) / d;
    }
}

struct Tally {
    int faces = 0;
    int within[3] = {0, 0, 0};
    double eyeError = 0;
    double nodeError[40] = {};
    void Add(const float* e)
    {
        const float limits[3] = {0.05f, 0.10f, 0.25f};
        ++faces;
        for (int i = 0; i < 3; ++i) within[i] += std::max(e[0], e[1]) <= limits[i];
        eyeError += (e[0] + e[1]) / 2;
        for (int n = 0; n < 40; ++n) nodeError[n] += e[n];
    }
    void Print(const char* name, const bool marked[40]) const
    {
        if (!faces) return;
        double all = 0;
        int count = 0;
        for (int n = 0; n < 40; ++n)
            if (marked[n]) all += nodeError[n] / faces, ++count;
        std::printf("    %-30s %5d faces  %5.1f%%  %5.1f%%  %5.1f%%   mean eye error %.3f, all marked nodes %.3f\n",
                    name, faces, 100.0 * within[0] / faces, 100.0 * within[1] / faces, 100.0 * within[2] / faces,
                    eyeError / faces, all / std::max(1, count));
        std::printf("      node error:");
        int shown = 0;
        for (int n = 0; n < 40; ++n) {
            if (!marked[n]) continue;
            if (shown > 0 && shown % 10 == 0) std::printf("\n                 ");
            std::printf(" %d:%.3f", n, nodeError[n] / faces);
            ++shown;
        }
        std::printf("\n");
    }
};

void report(const std::vector<BenchFace>& faces, const std::vector<FeatureResult>& results)
{
    std::printf(
        "Both eye points within 0.05 / 0.10 / 0.25 of the eye distance; mean errors / eye "
        "distance\n");
    for (int set = 0; set < kBenchSets; ++set) {
        int held = 0, found = 0;
        bool marked[40] = {};
        Tally tally[kWays][kMethods];
        Breakdown breakdown;
        breakdown.eyeFinder = false;
        for (size_t i = 0; i < faces.size(); ++i) {
            if (faces[i].set != set) continue;
            ++held;
            found += faces[i].detected;
            if (results[i].callSeconds[kDetected] >= 0) breakdown.Add(faces[i], results[i].found);
            for (int n = 0; n < 40; ++n) marked[n] |= faces[i].face->marked[n];
            for (int way = 0; way < kWays; ++way)
                if (results[i].callSeconds[way] >= 0)
                    for (int m = 0; m < kMethods; ++m) tally[way][m].Add(results[i].error[way][m]);
        }
        std::printf("%s: %d faces, the library's detection found %d\n", kBenchSetNames[set], held, found);
        for (int way = 0; way < kWays; ++way) {
            std::printf("  %s\n", kWayNames[way]);
            for (int m = 0; m < kMethods; ++m) tally[way][m].Print(kMethodNames[m], marked);
        }
        if (found) {
            std::printf(
                "    located eye points through the detection, by eye distance and turn; misses by cause:\n");
            breakdown.Print();
        }
    }
    double sum = 0;
    int calls = 0;
    for (const FeatureResult& r : results)
        for (double s : r.callSeconds)
            if (s >= 0) sum += s, ++calls;
    if (calls)
        std::printf("one feature call (region function): %.1f ms processor time, %d calls\n", 1000.0 * sum / calls,
                    calls);
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<AnnotatedFace> annotated;
    int threads = 4;
    std::vector<BenchFace> faces = BenchFacesFromArguments(argc, argv, annotated, &threads);
    if (faces.empty()) return 1;
    if (VZRK_Initialize(nullptr) != 0) {
        std::fprintf(stderr, "initialisation failed\n");
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    std::vector<FeatureResult> results(faces.size());
    MeasureFaces(faces, threads, [&](const LibraryPicture& picture, const BenchFace& f) {
        measureFace(picture, f, results[size_t(&f - faces.data())]);
    });
    report(faces, results);
    std::printf("%.0f s on %d threads\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), threads);
    VZRK_Finalize();
    return 0;
}
