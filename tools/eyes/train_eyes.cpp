// Trains the eye scorer's table ("EYESVM") on the annotated faces. Every training
// picture and its mirror image go through the library's own face detection; each face is
// cut at the detected box that holds it (or, when the detection missed it, at a box made
// from its eyes like the detection's) and at a few boxes jittered about that one, and
// described exactly as the library's search describes it. The table is then learned so
// that the lowest three-neighbour score of each search window falls on the true eye (an
// averaged structured perceptron with a margin, hardest wrong position per window).
// Only the learnable entries change; the fixed ones keep their values. The validation
// part of the training side is not learned from: after every epoch the trainer reports
// how often both eyes of its faces come out within 0.10 of the eye distance. Writes the
// resource source of library/data.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "eye_table.h"
#include "face_pictures.h"
#include "features/eye_detector.h"
#include "resource_writer.h"
#include "training_pictures.h"

namespace {

// The defaults were chosen by the validation part: Caltech's faces with eyes under 20
// pixels apart (blurred when their crop is enlarged to 128 pixels) found fewer
// validation eyes. With LFPW and 300-W the windows are half as many again and an epoch
// takes minutes on a shared machine; the validation figures had levelled off by the
// fifth epoch (HELEN 88.9, 90.0, 90.0% at epochs 4, 5, 7; LFPW 89.3% from the third).
struct Options {
    std::string dataDir, output;
    int epochs = 7;
    int threads = 4;
    int jitter[kFaceSets] = {6, 2, 6, 4, 6};  // boxes per face and picture: IMM, Caltech, HELEN, LFPW, 300-W
    float minEyeDistance = 20.f;
    float rate = 0.0005f;
    float margin = 1.f;
};

// One search window as the scorer sees it, with the true eye in window coordinates.
struct TrainWindow {
    int full[32 * 32], half[16 * 16], quarter[8 * 8];  // LBP labels, as the walk reads them
    unsigned char s1[2][8][32 * 32];
    float fixedScore[32 * 32];  // the fixed entries' part of each position's score
    float eyeX, eyeY;           // true eye, window coordinates
    float eyeDistance;          // in window (face-crop) pixels
    FaceSet set;
};

// The two windows of one validation face, as the library searches it (missing when the
// eye lies outside the searched part of the window).
struct ValidationFace {
    FaceSet set;
    bool detected;
    std::vector<TrainWindow> windows;
    int eyes = 0;
};

template <typename Visit>
void walk(const TrainWindow& w, int x, int y, Visit&& visit)
{
    ForEachEyeFeature(
        32, 32, w.full, w.half, w.quarter, [&](int o, int b, int i, int j) { return int(w.s1[b][o][j * 32 + i]); },
        [](int, int, int, int) { return 0; }, x, y, visit);
}

// Learnable part of a position's score (the walk skips the fixed entries).
float learnedScore(const TrainWindow& w, int x, int y, const std::vector<float>& table)
{
    float sum = 0.f;
    walk(w, x, y, [&](int index) {
        if (!IsFixedEyeWeight(index)) sum += table[index];
    });
    return sum;
}

void describe(TIppiImage& crop, bool mirror, float eyeX, float eyeY, float eyeDistance, FaceSet set,
              TEyeHMaxFeatures& prototype, const std::vector<float>& fixedTable, std::vector<TrainWindow>& out)
{
    TEyeWindow window;
    PrepareEyeWindow(&crop, mirror, prototype, window);
    auto w = std::make_unique<TrainWindow>();
    std::copy(window.Full, window.Full + 1024, w->full);
    std::copy(window.Half, window.Half + 256, w->half);
    std::copy(window.Quarter, window.Quarter + 64, w->quarter);
    const TEyeHMaxFeatures& f = *window.Features;
    for (int b = 0; b < 2; ++b)
        for (int o = 0; o < 8; ++o)
            for (int p = 0; p < 1024; ++p) w->s1[b][o][p] = (unsigned char)EyeLevel(f.Response(o, 2 * b)[p]);
    float scores[1024];
    ScoreEyeWindow(window, fixedTable.data(), scores);
    std::copy(scores, scores + 1024, w->fixedScore);
    w->eyeX = eyeX;
    w->eyeY = eyeY;
    w->eyeDistance = eyeDistance;
    w->set = set;
    out.push_back(*w);
}

// The windows of one face position: the left-hand eye, and the right-hand eye searched
// in the mirrored crop; returns how many eyes lay inside the searched part.
int windowsOfFace(const TIppiImage& picture, const TFacePosition& face, const TGrid& truth, FaceSet set,
                  TEyeHMaxFeatures& prototype, const std::vector<float>& fixedTable, std::vector<TrainWindow>& out)
{
    TIppiImage crop(timGray8u);
    crop.CopyFrom(const_cast<TIppiImage&>(picture));
    float s;
    int left, top;
    CropFaceAdjustFeatures(&crop, face, kEyeCropSize, nullptr, 0, &s, &left, &top);
    const float lx = (truth.Node(0).x - left) * s, ly = (truth.Node(0).y - top) * s;
    const float rx = (kEyeCropSize - 1) - (truth.Node(1).x - left) * s, ry = (truth.Node(1).y - top) * s;
    const float d = EyeDistance(truth) * s;
    auto inRange = [](float x, float y) {
        return x >= kEyeWindowLeft + 3 && x <= kEyeWindowLeft + 28 && y >= kEyeWindowTop && y <= kEyeWindowTop + 31;
    };
    int eyes = 0;
    if (inRange(lx, ly)) {
        describe(crop, false, lx - kEyeWindowLeft, ly - kEyeWindowTop, d, set, prototype, fixedTable, out);
        ++eyes;
    }
    if (inRange(rx, ry)) {
        describe(crop, true, rx - kEyeWindowLeft, ry - kEyeWindowTop, d, set, prototype, fixedTable, out);
        ++eyes;
    }
    return eyes;
}

std::vector<TrainWindow> trainingWindows(const Options& opt, const std::vector<AnnotatedFace>& faces,
                                         const std::vector<float>& fixedTable)
{
    const TrainingPictures pictures(TrainingFaces(faces, false, opt.minEyeDistance), true);
    std::vector<std::vector<TrainWindow>> perSlot(pictures.Slots());
    pictures.ForEach(opt.threads, [&](size_t slot, const TIppiImage& grey, const std::vector<TrainingView>& views,
                                      std::mt19937& random) {
        TEyeHMaxFeatures prototype;
        prototype.CreateS1Filters();
        for (const TrainingView& v : views)
            for (const TFacePosition& box : TrainingBoxes(v, opt.jitter[int(v.face->set)], random))
                windowsOfFace(grey, box, v.truth, v.face->set, prototype, fixedTable, perSlot[slot]);
    });
    std::vector<TrainWindow> windows;
    for (auto& list : perSlot) windows.insert(windows.end(), list.begin(), list.end());
    return windows;
}

// Validation faces as the library meets them: the picture itself, the detected box.
std::vector<ValidationFace> validationFaces(const Options& opt, const std::vector<AnnotatedFace>& faces,
                                            const std::vector<float>& fixedTable)
{
    const TrainingPictures pictures(TrainingFaces(faces, true, opt.minEyeDistance), false);
    std::vector<std::vector<ValidationFace>> perSlot(pictures.Slots());
    pictures.ForEach(opt.threads, [&](size_t slot, const TIppiImage& grey, const std::vector<TrainingView>& views,
                                      std::mt19937&) {
        TEyeHMaxFeatures prototype;
        prototype.CreateS1Filters();
        for (const TrainingView& v : views) {
            if (v.face->set == FaceSet::Caltech && EyeDistance(v.truth) < 20) continue;
            ValidationFace f{v.face->set, v.detected, {}, 0};
            f.eyes = windowsOfFace(grey, v.box, v.truth, v.face->set, prototype, fixedTable, f.windows);
            perSlot[slot].push_back(std::move(f));
        }
    });
    std::vector<ValidationFace> out;
    for (auto& list : perSlot)
        for (auto& f : list) out.push_back(std::move(f));
    return out;
}

struct Decision {
    int goodX = -1, goodY = -1, badX = -1, badY = -1;
    bool correct = false;  // the window's own argmin within 0.10 of the eye distance
    bool update = false;
};

// The best position near the truth, the best one far from it, and whether they
// violate the margin.
Decision decide(const TrainWindow& w, const std::vector<float>& table, float margin)
{
    float s[32][32];
    for (int x = 2; x <= 29; ++x)
        for (int y = 0; y < 32; ++y) s[x][y] = w.fixedScore[y * 32 + x] + learnedScore(w, x, y, table);
    Decision d;
    float bestGood = 1e30f, bestBad = 1e30f, best = 1e30f;
    int bx = 0, by = 0;
    for (int x = 3; x <= 28; ++x) {
        for (int y = 0; y < 32; ++y) {
            const float t = s[x][y] + s[x + 1][y] + s[x - 1][y];
            const float dist = std::hypot(x - w.eyeX, y - w.eyeY);
            if (t < best) {
                best = t;
                bx = x;
                by = y;
            }
            if (dist <= 1.5f && t < bestGood) {
                bestGood = t;
                d.goodX = x;
                d.goodY = y;
            }
            if (dist > 4.f && t < bestBad) {
                bestBad = t;
                d.badX = x;
                d.badY = y;
            }
        }
    }
    d.correct = std::hypot(bx - w.eyeX, by - w.eyeY) <= 0.1f * w.eyeDistance;
    d.update = d.goodX >= 0 && d.badX >= 0 && bestGood + margin > bestBad;
    return d;
}

class AveragedTable {
public:
    explicit AveragedTable(const std::vector<float>& start) : weights(start), sums(start.size(), 0.0) {}
    void Add(const TrainWindow& w, int x, int y, float amount)
    {
        for (int dx = -1; dx <= 1; ++dx)
            walk(w, x + dx, y, [&](int index) {
                if (IsFixedEyeWeight(index)) return;
                weights[index] += amount;
                sums[index] += double(steps) * amount;
            });
    }
    void Step() { ++steps; }
    std::vector<float> Average() const
    {
        std::vector<float> avg(weights);
        for (size_t i = 0; i < avg.size(); ++i)
            if (!IsFixedEyeWeight(int(i))) avg[i] = float(weights[i] - sums[i] / double(steps));
        return avg;
    }
    std::vector<float> weights;

private:
    std::vector<double> sums;
    long steps = 1;
};

// Both eyes within 0.10, per set: all validation faces and those the detection found.
void validate(const std::vector<ValidationFace>& faces, const std::vector<float>& table, int threads)
{
    std::vector<char> good(faces.size(), 0);
    ParallelFor(faces.size(), threads, [&](size_t i) {
        bool ok = faces[i].eyes == 2;
        for (const TrainWindow& w : faces[i].windows) ok = ok && decide(w, table, 0.f).correct;
        good[i] = ok;
    });
    std::printf("  validation, both eyes within 0.10:");
    for (int s = 0; s < kFaceSets; ++s) {
        int n = 0, g = 0, nd = 0, gd = 0;
        for (size_t i = 0; i < faces.size(); ++i) {
            if (int(faces[i].set) != s) continue;
            ++n, g += good[i];
            if (faces[i].detected) ++nd, gd += good[i];
        }
        if (nd)
            std::printf("  %s %.1f%% of %d detected (%.1f%% of %d)", FaceSetName(FaceSet(s)), 100.0 * gd / nd, nd,
                        100.0 * g / n, n);
    }
    std::printf("\n");
    std::fflush(stdout);
}

void train(const Options& opt, std::vector<TrainWindow>& windows, const std::vector<ValidationFace>& check,
           AveragedTable& table)
{
    std::mt19937 random(12345);
    std::vector<size_t> order(windows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    const size_t batch = 48;
    for (int epoch = 0; epoch < opt.epochs; ++epoch) {
        std::shuffle(order.begin(), order.end(), random);
        size_t correct = 0, updates = 0;
        for (size_t start = 0; start < order.size(); start += batch) {
            const size_t end = std::min(order.size(), start + batch);
            std::vector<Decision> decisions(end - start);
            // Decisions of one batch read the same table, so the result does not depend
            // on the thread count.
            ParallelFor(end - start, opt.threads, [&](size_t k) {
                decisions[k] = decide(windows[order[start + k]], table.weights, opt.margin);
            });
            for (size_t k = start; k < end; ++k) {
                const TrainWindow& w = windows[order[k]];
                const Decision& d = decisions[k - start];
                correct += d.correct;
                if (d.update) {
                    ++updates;
                    table.Add(w, d.goodX, d.goodY, -opt.rate);
                    table.Add(w, d.badX, d.badY, opt.rate);
                }
                table.Step();
            }
        }
        std::printf("epoch %d: training windows within 0.10 %.3f, updates %zu of %zu\n", epoch + 1,
                    double(correct) / windows.size(), updates, windows.size());
        validate(check, table.Average(), opt.threads);
    }
}

bool parse(int argc, char** argv, Options& opt)
{
    if (argc < 3) return false;
    opt.dataDir = argv[1];
    opt.output = argv[2];
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--epochs")
            opt.epochs = std::atoi(value);
        else if (key == "--threads")
            opt.threads = std::max(1, std::atoi(value));
        else if (key == "--imm-jitter")
            opt.jitter[int(FaceSet::Imm)] = std::max(1, std::atoi(value));
        else if (key == "--caltech-jitter")
            opt.jitter[int(FaceSet::Caltech)] = std::max(1, std::atoi(value));
        else if (key == "--helen-jitter")
            opt.jitter[int(FaceSet::Helen)] = std::max(1, std::atoi(value));
        else if (key == "--lfpw-jitter")
            opt.jitter[int(FaceSet::Lfpw)] = std::max(1, std::atoi(value));
        else if (key == "--300w-jitter")
            opt.jitter[int(FaceSet::W300)] = std::max(1, std::atoi(value));
        else if (key == "--min-eye-distance")
            opt.minEyeDistance = float(std::atof(value));
        else if (key == "--rate")
            opt.rate = float(std::atof(value));
        else if (key == "--margin")
            opt.margin = float(std::atof(value));
        else
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Options opt;
    if (!parse(argc, argv, opt)) {
        std::fprintf(stderr,
                     "usage: %s DATA_DIR OUTPUT.cpp [--epochs N] [--threads N] [--imm-jitter N]\n"
                     "       [--caltech-jitter N] [--helen-jitter N] [--lfpw-jitter N] [--300w-jitter N]\n"
                     "       [--min-eye-distance PX] [--rate R] [--margin M]\n",
                     argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    if (VZRK_Initialize(nullptr) != 0) return 1;
    std::vector<float> fixedTable(kEyeTableFloats, 0.f);
    ApplyFixedEyeWeights(fixedTable);
    const std::vector<AnnotatedFace> faces = LoadFaceSets(opt.dataDir);
    std::printf("%zu annotated faces; cutting training windows\n", faces.size());
    std::vector<TrainWindow> windows = trainingWindows(opt, faces, fixedTable);
    const std::vector<ValidationFace> check = validationFaces(opt, faces, fixedTable);
    std::printf("%zu training windows, %zu validation faces\n", windows.size(), check.size());
    AveragedTable table(fixedTable);
    train(opt, windows, check, table);
    std::vector<float> result = table.Average();
    ApplyFixedEyeWeights(result);
    char origin[256];
    std::snprintf(
        origin, sizeof origin,
        "trained on %zu windows, %d epochs, jitter %d/%d/%d/%d/%d, min eye distance %.0f, rate %g, margin %g",
        windows.size(), opt.epochs, opt.jitter[0], opt.jitter[1], opt.jitter[2], opt.jitter[3], opt.jitter[4],
        double(opt.minEyeDistance), double(opt.rate), double(opt.margin));
    if (!WriteResourceSource(opt.output, result, origin)) {
        std::fprintf(stderr, "cannot write %s\n", opt.output.c_str());
        return 1;
    }
    std::printf("trained in %.0f minutes\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 60);
    VZRK_Finalize();
    return 0;
}
