// The held-out faces of the annotated sets, each reached two ways: through the
// library's own detection (the detected face that holds it), and from a box made from
// its eyes like the detection's. Pictures are loaded and searched by the library on a
// few threads; every face keeps its own result slot, so the figures do not depend on
// the thread count.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "face_pictures.h"
#include "face_sets.h"

enum BenchSet { kBenchImm, kBenchCaltech, kBenchHelen, kBenchSets };
const char* const kBenchSetNames[kBenchSets] = {"IMM", "Caltech, eye distance >= 20 px", "HELEN"};
enum Way { kDetected, kTruthBox, kWays };
const char* const kWayNames[kWays] = {"through the library's detection", "from truth-made boxes"};

struct BenchFace {
    const AnnotatedFace* face = nullptr;
    BenchSet set = kBenchImm;
    bool detected = false;     // the detection found it; box[kDetected] is its box
    TFacePosition box[kWays];  // box[kTruthBox] is always set
};

// The held-out faces, or with validation set the validation part of the training side
// (for trying settings without looking at the held-out faces).
inline std::vector<BenchFace> HeldOutFaces(const std::vector<AnnotatedFace>& faces, bool validation)
{
    std::vector<BenchFace> out;
    for (const AnnotatedFace& f : faces) {
        if (validation ? !f.validation : !f.heldOut) continue;
        if (f.set == FaceSet::Caltech && EyeDistance(f.truth) < 20) continue;
        BenchFace b;
        b.face = &f;
        b.set = f.set == FaceSet::Imm ? kBenchImm : f.set == FaceSet::Caltech ? kBenchCaltech : kBenchHelen;
        out.push_back(b);
    }
    return out;
}

// A benchmark's command line, [DATA_DIR] [threads] [--validation]: loads the annotated
// sets (kept in sets, which the faces point into) and returns the faces to measure, or
// none after saying why.
inline std::vector<BenchFace> BenchFacesFromArguments(int argc, char** argv, std::vector<AnnotatedFace>& sets,
                                                      int* threads)
{
    std::string data = std::string(PORTRIM_SOURCE_DIR) + "/../shared/data";
    bool validation = false;
    *threads = 4;
    for (int i = 1, plain = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--validation")
            validation = true;
        else if (plain++ == 0)
            data = arg;
        else
            *threads = std::max(1, std::atoi(arg.c_str()));
    }
    sets = LoadFaceSets(data);
    std::vector<BenchFace> faces = HeldOutFaces(sets, validation);
    if (faces.empty())
        std::printf("no annotated faces under %s\n", data.c_str());
    else if (validation)
        std::printf("The validation part of the training side, not the held-out faces:\n");
    return faces;
}

// Calls measure(picture, face) for every face, the picture loaded once and its faces
// detected; measure runs on several threads at once and writes only its own face's slot.
template <typename Measure>
void MeasureFaces(std::vector<BenchFace>& faces, int threads, Measure&& measure)
{
    std::map<std::string, std::vector<BenchFace*>> byPicture;
    for (BenchFace& f : faces) byPicture[f.face->image].push_back(&f);
    const std::vector<std::pair<std::string, std::vector<BenchFace*>>> pictures(byPicture.begin(), byPicture.end());
    std::atomic<size_t> next{0};
    auto worker = [&]() {
        for (size_t i; (i = next++) < pictures.size();) {
            LibraryPicture picture(pictures[i].first);
            if (!picture.Loaded()) continue;
            const std::vector<TFacePosition> found = picture.DetectFaces();
            for (BenchFace* f : pictures[i].second) {
                f->detected = MatchDetection(found, f->face->truth, &f->box[kDetected]);
                f->box[kTruthBox] = TruthBox(f->face->truth);
                measure(picture, *f);
            }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < std::max(1, threads); ++t) pool.emplace_back(worker);
    for (std::thread& t : pool) t.join();
}
