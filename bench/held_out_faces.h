// The annotated faces a benchmark measures (the held-out ones unless asked), each
// reached two ways: through the library's own detection (the detected face that holds
// it), and from a box made from its eyes like the detection's. Pictures are loaded and
// searched by the library on a few threads; every face keeps its own result slot, so
// the figures do not depend on the thread count.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "face_pictures.h"
#include "face_sets.h"

// One per face set, in the loader's order.
enum BenchSet { kBenchImm, kBenchCaltech, kBenchHelen, kBenchLfpw, kBench300W, kBenchSets };
static_assert(kBenchSets == kFaceSets, "one benchmark set per face set");
const char* const kBenchSetNames[kBenchSets] = {"IMM", "Caltech, eye distance >= 20 px", "HELEN", "LFPW",
                                                "300-W, eye distance >= 20 px"};
// Faces with eyes closer than this are too small for the finder's 128-pixel region.
constexpr float kMinBenchEyeDistance = 20.f;
enum Way { kDetected, kTruthBox, kWays };
const char* const kWayNames[kWays] = {"through the library's detection", "from truth-made boxes"};

struct BenchFace {
    const AnnotatedFace* face = nullptr;
    BenchSet set = kBenchImm;
    bool detected = false;     // the detection found it; box[kDetected] is its box
    TFacePosition box[kWays];  // box[kTruthBox] is always set
};

// Which faces a benchmark measures: the held-out ones; the validation part of the
// training side (for trying settings without looking at the held-out faces); or the
// part the tables were learned from (how closely they fit what they saw).
enum class BenchPart { kHeldOut, kValidation, kLearned };

inline bool InPart(const AnnotatedFace& f, BenchPart part)
{
    switch (part) {
    case BenchPart::kHeldOut: return f.heldOut;
    case BenchPart::kValidation: return f.validation;
    case BenchPart::kLearned: return !f.heldOut && !f.validation;
    }
    return false;
}

inline std::vector<BenchFace> FacesOfPart(const std::vector<AnnotatedFace>& faces, BenchPart part)
{
    std::vector<BenchFace> out;
    for (const AnnotatedFace& f : faces) {
        if (!InPart(f, part)) continue;
        if (EyeDistance(f.truth) < kMinBenchEyeDistance) continue;
        BenchFace b;
        b.face = &f;
        b.set = BenchSet(f.set);
        out.push_back(b);
    }
    return out;
}

// A benchmark's command line, [DATA_DIR] [threads] [--validation | --learned]: loads the annotated
// sets (kept in sets, which the faces point into) and returns the faces to measure, or
// none after saying why.
inline std::vector<BenchFace> BenchFacesFromArguments(int argc, char** argv, std::vector<AnnotatedFace>& sets,
                                                      int* threads)
{
    std::string data = std::string(PORTRIM_SOURCE_DIR) + "/../shared/data";
    BenchPart part = BenchPart::kHeldOut;
    *threads = 4;
    for (int i = 1, plain = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--validation")
            part = BenchPart::kValidation;
        else if (arg == "--learned")
            part = BenchPart::kLearned;
        else if (plain++ == 0)
            data = arg;
        else
            *threads = std::max(1, std::atoi(arg.c_str()));
    }
    sets = LoadFaceSets(data);
    std::vector<BenchFace> faces = FacesOfPart(sets, part);
    if (faces.empty())
        std::printf("no annotated faces under %s\n", data.c_str());
    else if (part == BenchPart::kHeldOut)
        std::printf("The held-out faces:\n");
    else if (part == BenchPart::kValidation)
        std::printf("The validation part of the training side, not the held-out faces:\n");
    else if (part == BenchPart::kLearned)
        std::printf("The faces the tables were learned from, not the held-out faces:\n");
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

// Where the two eyes of a found face went wrong, for the breakdown of misses: per
// eye-distance band, per cause (judged by the worse eye), and for turned faces.
enum Band { kSmall, kMedium, kLarge, kBands };
const char* const kBandNames[kBands] = {"eyes 20-50 px", "eyes 50-120 px", "eyes 120+ px"};
enum Cause { kOutside, kBoxOff, kOtherEye, kBrow, kBeside, kElsewhere, kCauses };
const char* const kCauseNames[kCauses] = {"eye outside the searched window",
                                          "detected box off",
                                          "on the other eye",
                                          "on a brow",
                                          "beside the eye (0.10-0.25)",
                                          "elsewhere (hair, frame, ...)"};

inline Band BandOf(float eyeDistance)
{
    return eyeDistance < 50 ? kSmall : eyeDistance < 120 ? kMedium : kLarge;
}

// A box further from the truth-made one than the detection's usual spread (2.5 times
// its 9% in width, 3% in place and 4 degrees in tilt).
inline bool BoxOff(const BenchFace& f)
{
    const TFacePosition& a = f.box[kDetected];
    const TFacePosition& b = f.box[kTruthBox];
    const double shift = std::hypot(double(a.CenterX - b.CenterX), double(a.CenterY - b.CenterY)) / b.Width;
    double turn = std::fmod(std::fabs(a.Angle - b.Angle), 360.0);
    turn = std::min(turn, 360.0 - turn);
    return std::fabs(std::log(double(a.Width) / b.Width)) > 0.22 || shift > 0.075 || turn > 10;
}

// Eye k of the truth in the 128-pixel crop the eye finder cuts from the box (1.1 box
// widths from 0.55 left and 0.4 above the centre, not turned), mirrored for the second
// eye, so both are searched in columns 26-51 and rows 16-47; scale is crop pixels per
// picture pixel.
struct CropPlace {
    double x, y, scale;
};
inline CropPlace PlaceInCrop(const TFacePosition& box, const TGrid& t, int k)
{
    const double w = box.Width;
    const int x1 = int(box.CenterX - 0.55 * w), y1 = int(box.CenterY - 0.4 * w);
    const int side = std::min(int(box.CenterX + 0.55 * w) - x1, int(box.CenterY + 0.7 * w) - y1);
    const double s = 128.4 / double(side + 1);
    const double x = (t.Node(k).x - x1) * s;
    return {k == 1 ? 127 - x : x, (t.Node(k).y - y1) * s, s};
}

enum WindowPlace { kInWindow, kBelowWindow, kAboveWindow, kBesideWindow };
inline WindowPlace PlaceInWindow(const TFacePosition& box, const TGrid& t, int k)
{
    const CropPlace c = PlaceInCrop(box, t, k);
    return c.y > 47 ? kBelowWindow : c.y < 16 ? kAboveWindow : c.x < 26 || c.x > 51 ? kBesideWindow : kInWindow;
}

// The least error any search of that window could make on eye k, over the eye
// distance: how far the truth lies from the window's nearest point.
inline float ReachableError(const TFacePosition& box, const TGrid& t, int k)
{
    const CropPlace c = PlaceInCrop(box, t, k);
    const double dx = c.x - std::clamp(c.x, 26.0, 51.0), dy = c.y - std::clamp(c.y, 16.0, 47.0);
    return float(std::hypot(dx, dy) / c.scale / EyeDistance(t));
}

// The nose tip's offset along the eye line from the eyes' midpoint, over the eye
// distance: about 0 for a frontal face.
inline float Turn(const TGrid& t)
{
    const float ex = t.Node(1).x - t.Node(0).x, ey = t.Node(1).y - t.Node(0).y;
    const float d = std::hypot(ex, ey);
    const float nx = t.Node(2).x - (t.Node(0).x + t.Node(1).x) / 2,
                ny = t.Node(2).y - (t.Node(0).y + t.Node(1).y) / 2;
    return (nx * ex + ny * ey) / (d * d);
}

inline float SegmentDistance(TSPoint p, TSPoint a, TSPoint b)
{
    const float vx = b.x - a.x, vy = b.y - a.y, len = vx * vx + vy * vy;
    const float t = len > 0 ? std::max(0.f, std::min(1.f, ((p.x - a.x) * vx + (p.y - a.y) * vy) / len)) : 0.f;
    return std::hypot(p.x - a.x - t * vx, p.y - a.y - t * vy);
}

// Why a face with its worse eye beyond 0.10 missed; found holds both eyes as placed by
// the eye finder (whose window may not reach an eye) or another search.
inline Cause CauseOf(const BenchFace& f, const TPoint found[2], bool eyeFinder)
{
    const TGrid& t = f.face->truth;
    if (eyeFinder && (PlaceInWindow(f.box[kDetected], t, 0) || PlaceInWindow(f.box[kDetected], t, 1)))
        return kOutside;
    if (BoxOff(f)) return kBoxOff;
    const float d = EyeDistance(t);
    float error[2];
    for (int k = 0; k < 2; ++k) error[k] = std::hypot(found[k].x - t.Node(k).x, found[k].y - t.Node(k).y) / d;
    const int k = error[1] > error[0] ? 1 : 0;
    const TSPoint p{float(found[k].x), float(found[k].y)};
    if (std::hypot(p.x - t.Node(1 - k).x, p.y - t.Node(1 - k).y) < 0.25f * d) return kOtherEye;
    // The brow's outer end, middle and inner end on the eye's own side.
    const int brow[2][3] = {{16, 34, 17}, {18, 35, 19}};
    const float toBrow = std::min(SegmentDistance(p, t.Node(brow[k][0]), t.Node(brow[k][1])),
                                  SegmentDistance(p, t.Node(brow[k][1]), t.Node(brow[k][2])));
    if (toBrow < error[k] * d && toBrow < 0.2f * d) return kBrow;
    return error[k] <= 0.25f ? kBeside : kElsewhere;
}

// Counts per band and for turned faces (nose tip off the eyes' midpoint by more than a
// fifth of the eye distance): faces, within 0.10 and 0.25; misses per cause.
struct Breakdown {
    bool eyeFinder = true;
    int faces[kBands + 1] = {}, within10[kBands + 1] = {}, within25[kBands + 1] = {};
    int reach10[kBands + 1] = {}, reach25[kBands + 1] = {};  // the window's own limit
    int misses[kCauses] = {}, gross[kCauses] = {};
    int below = 0;  // of the misses with an eye outside the window, those with one below it
    void Add(const BenchFace& f, const TPoint found[2])
    {
        const TGrid& t = f.face->truth;
        const float d = EyeDistance(t);
        float worse = 0;
        for (int k = 0; k < 2; ++k)
            worse = std::max(worse, std::hypot(found[k].x - t.Node(k).x, found[k].y - t.Node(k).y) / d);
        const float reach = std::max(ReachableError(f.box[kDetected], t, 0), ReachableError(f.box[kDetected], t, 1));
        for (int row : {int(BandOf(d)), std::fabs(Turn(t)) > 0.2f ? int(kBands) : -1}) {
            if (row < 0) continue;
            ++faces[row];
            within10[row] += worse <= 0.10f;
            within25[row] += worse <= 0.25f;
            reach10[row] += reach <= 0.10f;
            reach25[row] += reach <= 0.25f;
        }
        if (worse <= 0.10f) return;
        const Cause c = CauseOf(f, found, eyeFinder);
        ++misses[c];
        below += c == kOutside && (PlaceInWindow(f.box[kDetected], t, 0) == kBelowWindow ||
                                   PlaceInWindow(f.box[kDetected], t, 1) == kBelowWindow);
        gross[c] += worse > 0.25f;
    }
    void Print() const
    {
        int all = 0, all10 = 0, all25 = 0;
        for (int row = 0; row <= kBands; ++row) {
            if (!faces[row]) continue;
            std::printf("      %-16s %5d faces  within 0.10 %5.1f%%  within 0.25 %5.1f%%",
                        row < kBands ? kBandNames[row] : "turned faces", faces[row],
                        100.0 * within10[row] / faces[row], 100.0 * within25[row] / faces[row]);
            if (eyeFinder)
                std::printf("   (the window allows %5.1f%% / %5.1f%%)", 100.0 * reach10[row] / faces[row],
                            100.0 * reach25[row] / faces[row]);
            std::printf("\n");
            if (row < kBands) all += faces[row], all10 += reach10[row], all25 += reach25[row];
        }
        if (eyeFinder && all)
            std::printf("      at best, a search of the window reaches %.1f%% within 0.10 and %.1f%% within 0.25\n",
                        100.0 * all10 / all, 100.0 * all25 / all);
        std::printf("      misses beyond 0.10 (of them beyond 0.25):");
        const int first = eyeFinder ? 0 : 1;
        for (int c = first; c < kCauses; ++c)
            std::printf("%s %s %d (%d)", c > first ? "," : "", kCauseNames[c], misses[c], gross[c]);
        if (misses[kOutside]) std::printf("; below the window %d", below);
        std::printf("\n");
    }
};
