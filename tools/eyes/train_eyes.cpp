// Trains the eye scorer's table ("EYESVM") on the annotated faces: every training
// face (and its mirror image), at its eye-based face position and a few jittered
// ones, is cropped and described exactly as the library's search does; the table is
// then learned so that the lowest three-neighbour score of each search window falls on
// the true eye (an averaged structured perceptron with a margin, hardest wrong
// position per window). Only the learnable entries change; the fixed ones keep their
// values. Writes the resource source of library/data.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "eye_table.h"
#include "eye_truth.h"
#include "features/eye_detector.h"
#include "resource_writer.h"

namespace {

struct Options {
    std::string dataDir, output;
    int epochs = 6;
    int threads = 3;
    int immJitter = 6;
    int caltechJitter = 2;
    float minEyeDistance = 8.f;
    float rate = 0.0005f;
    float margin = 1.f;
};

// One search window as the scorer sees it, with the true eye in window coordinates.
struct TrainWindow {
    unsigned char full[32 * 32], half[16 * 16], quarter[8 * 8];
    unsigned char s1[2][8][32 * 32];
    float fixedScore[32 * 32];  // the fixed entries' part of each position's score
    float eyeX, eyeY;           // true eye, window coordinates
    float eyeDistance;          // in window (face-crop) pixels
    bool imm;
};

// A face position as some detector might place it for these eyes: detectors differ in
// how wide they draw the box (eye distance 0.33 to 0.47 of the width here) and how far
// below the eyes its centre lies (0.02 to 0.16 of the width; the library's own puts it
// about 0.05 below, OpenCV's frontal-face cascade about 0.1), and they wobble.
template <typename Unit, typename Random>
TFacePosition detectorLike(const EyeTruth& eyes, Unit& unit, Random& random)
{
    const float d = EyeDistance(eyes);
    const float width = d / (0.40f + 0.07f * unit(random));
    TFacePosition face;
    face.Width = std::max(8, int(std::lround(width)));
    face.CenterX = int(std::lround((eyes.leftX + eyes.rightX) / 2 + 0.06f * width * unit(random)));
    face.CenterY = int(std::lround((eyes.leftY + eyes.rightY) / 2 + (0.09f + 0.07f * unit(random)) * width));
    face.Angle = 0;
    return face;
}

void mirrorPicture(TIppiImage& image)
{
    for (int y = 0; y < image.Height; ++y) std::reverse(image.RowFromTop(y), image.RowFromTop(y) + image.Width);
}

template <typename Visit>
void walk(const TrainWindow& w, int x, int y, Visit&& visit)
{
    int full[1024], half[256], quarter[64];
    std::copy(w.full, w.full + 1024, full);
    std::copy(w.half, w.half + 256, half);
    std::copy(w.quarter, w.quarter + 64, quarter);
    ForEachEyeFeature(
        32, 32, full, half, quarter, [&](int o, int b, int i, int j) { return int(w.s1[b][o][j * 32 + i]); },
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

void describe(TIppiImage& crop, bool mirror, float eyeX, float eyeY, float eyeDistance, bool imm,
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
    w->imm = imm;
    out.push_back(*w);
}

// The windows of one face position: the left-hand eye, and the right-hand eye searched
// in the mirrored crop.
void windowsOfFace(const TIppiImage& picture, const TFacePosition& face, const EyeTruth& eyes, bool imm,
                   TEyeHMaxFeatures& prototype, const std::vector<float>& fixedTable, std::vector<TrainWindow>& out)
{
    TIppiImage crop(timGray8u);
    crop.CopyFrom(const_cast<TIppiImage&>(picture));
    float s;
    int left, top;
    CropFaceAdjustFeatures(&crop, face, kEyeCropSize, nullptr, 0, &s, &left, &top);
    const float lx = (eyes.leftX - left) * s, ly = (eyes.leftY - top) * s;
    const float rx = (kEyeCropSize - 1) - (eyes.rightX - left) * s, ry = (eyes.rightY - top) * s;
    const float d = EyeDistance(eyes) * s;
    auto inRange = [](float x, float y) {
        return x >= kEyeWindowLeft + 3 && x <= kEyeWindowLeft + 28 && y >= kEyeWindowTop && y <= kEyeWindowTop + 31;
    };
    if (inRange(lx, ly))
        describe(crop, false, lx - kEyeWindowLeft, ly - kEyeWindowTop, d, imm, prototype, fixedTable, out);
    if (inRange(rx, ry))
        describe(crop, true, rx - kEyeWindowLeft, ry - kEyeWindowTop, d, imm, prototype, fixedTable, out);
}

std::vector<TrainWindow> extract(const Options& opt, const std::vector<FaceSample>& samples,
                                 const std::vector<float>& fixedTable)
{
    std::map<std::string, std::vector<const FaceSample*>> byPicture;
    for (const FaceSample& s : samples)
        if (!s.heldOut && EyeDistance(s.eyes) >= opt.minEyeDistance) byPicture[s.path].push_back(&s);
    std::vector<std::pair<std::string, std::vector<const FaceSample*>>> pictures(byPicture.begin(), byPicture.end());
    std::vector<std::vector<TrainWindow>> perPicture(pictures.size());
    std::atomic<size_t> next{0};
    auto worker = [&]() {
        TEyeHMaxFeatures prototype;
        prototype.CreateS1Filters();
        for (size_t i; (i = next++) < pictures.size();) {
            TIppiImage picture(timGray8u);
            if (!ReadGreyJpeg(pictures[i].first, picture)) continue;
            std::mt19937 random(unsigned(i) * 7919u + 17u);
            std::uniform_real_distribution<float> unit(-1.f, 1.f);
            for (int mirrored = 0; mirrored < 2; ++mirrored) {
                if (mirrored) mirrorPicture(picture);
                for (const FaceSample* s : pictures[i].second) {
                    EyeTruth eyes = s->eyes;
                    if (mirrored) {
                        const float w1 = float(picture.Width - 1);
                        eyes = {w1 - s->eyes.rightX, s->eyes.rightY, w1 - s->eyes.leftX, s->eyes.leftY};
                    }
                    const bool imm = s->set == "imm";
                    const int jitters = imm ? opt.immJitter : opt.caltechJitter;
                    const TFacePosition truth = FaceFromEyes(eyes);
                    for (int j = 0; j < jitters; ++j) {
                        TFacePosition face = truth;
                        if (j > 0) face = detectorLike(eyes, unit, random);
                        windowsOfFace(picture, face, eyes, imm, prototype, fixedTable, perPicture[i]);
                    }
                }
            }
            if (i % 500 == 0) std::fprintf(stderr, "  picture %zu of %zu\n", i, pictures.size());
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < opt.threads; ++t) pool.emplace_back(worker);
    for (auto& t : pool) t.join();
    std::vector<TrainWindow> windows;
    for (auto& list : perPicture)
        for (auto& w : list) windows.push_back(w);
    return windows;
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

void train(const Options& opt, std::vector<TrainWindow>& windows, AveragedTable& table)
{
    std::mt19937 random(12345);
    std::vector<size_t> order(windows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    const size_t batch = 48;
    for (int epoch = 0; epoch < opt.epochs; ++epoch) {
        std::shuffle(order.begin(), order.end(), random);
        size_t correct = 0, correctImm = 0, imm = 0, updates = 0;
        for (size_t start = 0; start < order.size(); start += batch) {
            const size_t end = std::min(order.size(), start + batch);
            std::vector<Decision> decisions(end - start);
            std::atomic<size_t> next{start};
            auto worker = [&]() {
                for (size_t k; (k = next++) < end;)
                    decisions[k - start] = decide(windows[order[k]], table.weights, opt.margin);
            };
            std::vector<std::thread> pool;
            for (int t = 0; t < opt.threads; ++t) pool.emplace_back(worker);
            for (auto& t : pool) t.join();
            for (size_t k = start; k < end; ++k) {
                const TrainWindow& w = windows[order[k]];
                const Decision& d = decisions[k - start];
                correct += d.correct;
                imm += w.imm;
                correctImm += w.imm && d.correct;
                if (d.update) {
                    ++updates;
                    table.Add(w, d.goodX, d.goodY, -opt.rate);
                    table.Add(w, d.badX, d.badY, opt.rate);
                }
                table.Step();
            }
        }
        std::fprintf(stderr, "epoch %d: within 0.10 %.3f (IMM %.3f), updates %zu of %zu\n", epoch + 1,
                     double(correct) / windows.size(), imm ? double(correctImm) / imm : 0.0, updates, windows.size());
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
        if (key == "--epochs") opt.epochs = std::atoi(value);
        else if (key == "--threads") opt.threads = std::max(1, std::atoi(value));
        else if (key == "--imm-jitter") opt.immJitter = std::max(1, std::atoi(value));
        else if (key == "--caltech-jitter") opt.caltechJitter = std::max(1, std::atoi(value));
        else if (key == "--min-eye-distance") opt.minEyeDistance = float(std::atof(value));
        else if (key == "--rate") opt.rate = float(std::atof(value));
        else if (key == "--margin") opt.margin = float(std::atof(value));
        else return false;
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
                     "       [--caltech-jitter N] [--min-eye-distance PX] [--rate R] [--margin M]\n",
                     argv[0]);
        return 2;
    }
    std::vector<float> fixedTable(kEyeTableFloats, 0.f);
    ApplyFixedEyeWeights(fixedTable);
    const std::vector<FaceSample> samples = LoadFaceSamples(opt.dataDir);
    std::fprintf(stderr, "%zu annotated faces; cutting training windows\n", samples.size());
    std::vector<TrainWindow> windows = extract(opt, samples, fixedTable);
    std::fprintf(stderr, "%zu training windows\n", windows.size());
    AveragedTable table(fixedTable);
    train(opt, windows, table);
    std::vector<float> result = table.Average();
    ApplyFixedEyeWeights(result);
    char origin[256];
    std::snprintf(origin, sizeof origin,
                  "trained on %zu windows, %d epochs, jitter %d/%d, min eye distance %.0f, rate %g, margin %g",
                  windows.size(), opt.epochs, opt.immJitter, opt.caltechJitter, double(opt.minEyeDistance),
                  double(opt.rate), double(opt.margin));
    if (!WriteResourceSource(opt.output, result, origin)) {
        std::fprintf(stderr, "cannot write %s\n", opt.output.c_str());
        return 1;
    }
    return 0;
}
