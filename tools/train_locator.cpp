// Trains the feature locator's data from the annotated face sets: the 40 patch networks
// (written as the weight stream) and the shape modes. Faces are normalised by the
// library's own pipeline, so patches are cut exactly as a feature search cuts them.
//
// usage: train_locator DATA_DIR OUTPUT_DIR [threads [--shapes-only]]
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "face_data.h"
#include "features/feature_pipeline.h"
#include "features/neural_network.h"
#include "features/neuro_locator.h"
#include "portrim.h"

namespace {

constexpr int kImmJitters = 6;
constexpr int kEpochs = 36;
// Rounds of retraining on positions where searches went wrong; on these data sets such
// rounds lowered the held-out accuracy (92.7% to 84.4% of faces with both eyes within
// 0.10), so none are run.
constexpr int kHardRounds = 0;
constexpr int kHardEpochs = 12;
constexpr double kReliabilityPower = 16.0;
constexpr int kSamplesPerFace = 24;
constexpr int kBatch = 64;
constexpr float kTargetSigma = 3.0f;

// One normalised face: the work picture (row-reversed, as the locator keeps it) and the
// truth nodes in its coordinates.
struct TrainingFace {
    TIppiImage work{timGray8u};
    TGrid truth;
    bool marked[40] = {};
    bool imm = true;
};

void rowReversed(const TIppiImage& picture, TIppiImage& work)
{
    work.Mode = timGray8u;
    work.AllocNew(picture.Width, picture.Height);
    for (int r = 0; r < picture.Height; ++r)
        std::memcpy(work.Data + ptrdiff_t(r) * work.Step, picture.Data + ptrdiff_t(picture.Height - 1 - r) * picture.Step,
                    size_t(picture.Width));
}

bool normalise(TIppiImage& grey, const TGrid& truth, const bool marked[40], const TFacePosition& face, bool imm,
               std::vector<TrainingFace>& out)
{
    FaceNormalisation norm;
    if (!NormaliseFace(grey, face, &norm)) return false;
    TrainingFace t;
    rowReversed(norm.Face, t.work);
    t.truth = truth;
    MapToFace(norm, t.truth);
    std::memcpy(t.marked, marked, sizeof t.marked);
    t.imm = imm;
    out.push_back(std::move(t));
    return true;
}

// Normalises every training face (and its mirror) at a few detector-like jitters.
std::vector<TrainingFace> buildFaces(const std::vector<AnnotatedFace>& faces, int jitters, bool imm, unsigned seed)
{
    std::vector<TrainingFace> out;
    std::mt19937 rng(seed);
    std::normal_distribution<double> unit(0.0, 1.0);
    for (const AnnotatedFace& f : faces) {
        if (f.heldOut) continue;
        TIppiImage grey(timGray8u);
        if (!LoadGreyJpeg(f.image, grey)) continue;
        TIppiImage mirrored(timGray8u);
        MirrorPicture(grey, mirrored);
        const TGrid mirroredTruth = MirrorGrid(f.truth, grey.Width);
        bool mirroredMarks[40];
        MirrorMarks(f.marked, mirroredMarks);
        for (int j = 0; j < jitters; ++j) {
            const double s = 0.07 * unit(rng), dx = 0.035 * unit(rng), dy = 0.035 * unit(rng), a = 3.0 * unit(rng);
            normalise(grey, f.truth, f.marked, FacePositionFor(f.truth, s, dx, dy, a), imm, out);
            normalise(mirrored, mirroredTruth, mirroredMarks, FacePositionFor(mirroredTruth, s, -dx, dy, -a), imm, out);
        }
    }
    return out;
}

struct Net {
    float W[3][kPatchInputs];
    float b[3];
    float v[3];
    float c;
};

struct Adam {
    std::vector<float> m, s;
    int t = 0;
    explicit Adam(size_t n) : m(n, 0.0f), s(n, 0.0f) {}
    void step(float* param, const float* grad, size_t n, float rate)
    {
        ++t;
        const float b1 = 0.9f, b2 = 0.999f;
        const float c1 = 1.0f - std::pow(b1, float(t)), c2 = 1.0f - std::pow(b2, float(t));
        for (size_t i = 0; i < n; ++i) {
            m[i] = b1 * m[i] + (1 - b1) * grad[i];
            s[i] = b2 * s[i] + (1 - b2) * grad[i] * grad[i];
            param[i] -= rate * (m[i] / c1) / (std::sqrt(s[i] / c2) + 1e-8f);
        }
    }
};

// A patch position near or away from the node, and the output it should give there
// (0: the feature, 1: elsewhere, graded with the distance).
struct Sample {
    int x, y;
    float target;
};

Sample drawSample(const TrainingFace& f, int node, std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    const TSPoint t = f.truth.Node(node);
    const float kind = u(rng);
    float x, y;
    if (kind < 0.85f) {
        const float r = kind < 0.3f ? 2.5f * std::sqrt(u(rng)) : 2.5f + 20.0f * u(rng);
        const float a = 6.2831853f * u(rng);
        x = t.x + r * std::cos(a);
        y = t.y + r * std::sin(a);
    } else {
        x = 16 + u(rng) * float(f.work.Width - 32);
        y = 16 + u(rng) * float(f.work.Height - 32);
    }
    Sample s{int(std::max(0.0f, std::min(x, float(f.work.Width - 1)))),
             int(std::max(0.0f, std::min(y, float(f.work.Height - 1)))), 0};
    const float d2 = (float(s.x) - t.x) * (float(s.x) - t.x) + (float(s.y) - t.y) * (float(s.y) - t.y);
    s.target = 1.0f - std::exp(-d2 / (2 * kTargetSigma * kTargetSigma));
    return s;
}

void patchInput(const TrainingFace& f, int x, int y, float* input)
{
    unsigned char patch[kPatchInputs];
    CutPatch(f.work, x - 16, y - 16, patch);
    int lo, hi;
    PatchLevels(patch, &lo, &hi);
    StretchPatch(patch, lo, hi, input);
}

// Forward pass; returns p = output + 0.5 and leaves the hidden outputs in h.
float forward(const Net& net, const float* x, float h[3])
{
    float z = net.c;
    for (int j = 0; j < 3; ++j) {
        float s = net.b[j];
        for (int k = 0; k < kPatchInputs; ++k) s += net.W[j][k] * x[k];
        h[j] = 0.5f * std::tanh(s);
        z += net.v[j] * h[j];
    }
    return 0.5f + 0.5f * std::tanh(z);
}

// The grid score is the mean of all node scores, so a network's output range is its
// weight in the search. Each network's output layer is scaled by its reliability on
// training faces (how often the truth beats a position 6 pixels away, relative to the
// best network), raised to a high power: the eyes, which the networks find best, lead
// the search, and the nodes no data set marks (the head outline) answer alike everywhere.
std::vector<Net> weightedByReliability(const std::vector<Net>& nets, const std::vector<float>& wins)
{
    const float best = *std::max_element(wins.begin(), wins.end());
    std::vector<Net> out = nets;
    for (size_t n = 0; n < out.size(); ++n) {
        const double r = std::max(0.0, std::min(1.0, (wins[n] - 0.5) / (best - 0.5)));
        const float s = float(std::pow(r, kReliabilityPower));
        for (float& v : out[n].v) v *= s;
        out[n].c *= s;
    }
    return out;
}

void initNetwork(Net& net, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> unit(0.0f, 1.0f);
    for (int j = 0; j < 3; ++j) {
        for (float& w : net.W[j]) w = 0.02f * unit(rng);
        net.b[j] = 0;
        net.v[j] = unit(rng);
    }
    net.c = 0;
}

// A position where an earlier search put the node although the feature is elsewhere.
struct HardNegative {
    const TrainingFace* face;
    int x, y;
};

Sample hardSample(const HardNegative& h, int node, std::mt19937& rng)
{
    std::uniform_int_distribution<int> step(-1, 1);
    const TSPoint t = h.face->truth.Node(node);
    Sample s{std::max(0, std::min(h.x + step(rng), h.face->work.Width - 1)),
             std::max(0, std::min(h.y + step(rng), h.face->work.Height - 1)), 0};
    const float d2 = (float(s.x) - t.x) * (float(s.x) - t.x) + (float(s.y) - t.y) * (float(s.y) - t.y);
    s.target = 1.0f - std::exp(-d2 / (2 * kTargetSigma * kTargetSigma));
    return s;
}

float checkNetwork(const Net& net, int node, const std::vector<const TrainingFace*>& check);

float trainNetwork(Net& net, int node, const std::vector<const TrainingFace*>& faces,
                   const std::vector<HardNegative>& hard, const std::vector<const TrainingFace*>& check, int epochs,
                   float baseRate, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    const size_t count = sizeof(Net) / sizeof(float);
    Adam adam(count);
    std::vector<float> grad(count);
    Net& g = *reinterpret_cast<Net*>(grad.data());
    alignas(32) float x[kPatchInputs];
    std::vector<size_t> order(faces.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    for (int epoch = 0; epoch < epochs; ++epoch) {
        const float rate = baseRate * (epoch < epochs * 2 / 3 ? 1.0f : 0.25f);
        std::shuffle(order.begin(), order.end(), rng);
        int inBatch = 0;
        std::fill(grad.begin(), grad.end(), 0.0f);
        for (size_t i : order)
            for (int k = 0; k < kSamplesPerFace; ++k) {
                const bool useHard = !hard.empty() && u(rng) < 0.3f;
                const HardNegative& pick = useHard ? hard[size_t(u(rng) * float(hard.size())) % hard.size()] : HardNegative{};
                const TrainingFace& f = useHard ? *pick.face : *faces[i];
                const Sample s = useHard ? hardSample(pick, node, rng) : drawSample(f, node, rng);
                patchInput(f, s.x, s.y, x);
                float h[3];
                const float p = forward(net, x, h);
                const float dz = 2.0f * (p - s.target);  // cross-entropy through p = sigmoid(2z)
                g.c += dz;
                for (int j = 0; j < 3; ++j) {
                    g.v[j] += dz * h[j];
                    const float ds = dz * net.v[j] * 0.5f * (1.0f - 4.0f * h[j] * h[j]);
                    g.b[j] += ds;
                    for (int q = 0; q < kPatchInputs; ++q) g.W[j][q] += ds * x[q];
                }
                if (++inBatch == kBatch) {
                    for (float& v : grad) v /= float(kBatch);
                    for (int j = 0; j < 3; ++j)
                        for (int q = 0; q < kPatchInputs; ++q) g.W[j][q] += 1e-4f * net.W[j][q];
                    adam.step(reinterpret_cast<float*>(&net), grad.data(), count, rate);
                    std::fill(grad.begin(), grad.end(), 0.0f);
                    inBatch = 0;
                }
            }
    }
    return checkNetwork(net, node, check);
}

// Held-out check: how often the truth scores better than a position 6 pixels away.
float checkNetwork(const Net& net, int node, const std::vector<const TrainingFace*>& check)
{
    alignas(32) float x[kPatchInputs];
    int wins = 0, trials = 0;
    for (const TrainingFace* f : check) {
        const TSPoint t = f->truth.Node(node);
        float h[3];
        patchInput(*f, int(t.x), int(t.y), x);
        const float here = forward(net, x, h);
        for (int a = 0; a < 8; ++a) {
            const int ox = int(t.x + 6 * std::cos(a * 0.785398f)), oy = int(t.y + 6 * std::sin(a * 0.785398f));
            if (ox < 0 || oy < 0 || ox >= f->work.Width || oy >= f->work.Height) continue;
            patchInput(*f, ox, oy, x);
            wins += here < forward(net, x, h);
            ++trials;
        }
    }
    return trials ? float(wins) / float(trials) : 0.0f;
}

void appendWord(std::vector<uint32_t>& out, float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    out.push_back(w);
}

// One record per network, no skipped words.
std::vector<uint32_t> weightStream(const std::vector<Net>& nets)
{
    std::vector<uint32_t> out;
    for (const Net& n : nets) {
        out.push_back(1);
        out.push_back(0);
        for (int j = 0; j < 3; ++j) {
            out.push_back(0);
            appendWord(out, n.b[j]);
            for (float w : n.W[j]) appendWord(out, w);
        }
        out.push_back(0);
        appendWord(out, n.c);
        for (int j = 0; j < 3; ++j) appendWord(out, n.v[j]);
    }
    return out;
}

void writeWeights(const std::string& path, const std::vector<uint32_t>& words)
{
    FILE* f = std::fopen(path.c_str(), "w");
    std::fprintf(f, "// Generated by tools/train-locator; do not edit.\n");
    std::fprintf(f, "// The patch networks' weight stream: scrambled little-endian words.\n");
    std::fprintf(f, "#include \"features/neuro_locator.h\"\n\nconst unsigned char neuro_dat[] = {\n");
    for (size_t i = 0; i < words.size(); ++i) {
        const uint32_t w = ScrambleWord(words[i]);
        std::fprintf(f, "%s0x%02x,0x%02x,0x%02x,0x%02x,%s", i % 6 == 0 ? "    " : "", w & 255, (w >> 8) & 255,
                     (w >> 16) & 255, w >> 24, i % 6 == 5 ? "\n" : "");
    }
    std::fprintf(f, "\n};\nconst size_t neuro_dat_size = sizeof neuro_dat;\n");
    std::fclose(f);
}

}  // namespace

void trainAll(std::vector<Net>& nets, const std::vector<TrainingFace>& immFaces,
              const std::vector<TrainingFace>& caltechFaces, const std::vector<TrainingFace>& checkFaces,
              const std::vector<std::vector<HardNegative>>& hard, int epochs, float rate, int threads,
              std::vector<float>* winRates)
{
    std::atomic<int> next{0};
    std::mutex printing;
    auto worker = [&]() {
        for (int n = next++; n < 40; n = next++) {
            std::vector<const TrainingFace*> faces, check;
            // IMM nodes that the landmarks do not mark come from the fitted mean grid;
            // Caltech faces teach only the nodes they mark.
            for (const TrainingFace& f : immFaces) faces.push_back(&f);
            for (const TrainingFace& f : caltechFaces)
                if (f.marked[n]) faces.push_back(&f);
            for (const TrainingFace& f : checkFaces) check.push_back(&f);
            const float wins = trainNetwork(nets[size_t(n)], n, faces, hard[size_t(n)], check, epochs, rate,
                                            1000u * unsigned(epochs) + unsigned(n));
            // Reliability is judged on training faces, so the held-out people stay unseen.
            std::vector<const TrainingFace*> judged;
            for (size_t i = 0; i < immFaces.size(); i += 12) judged.push_back(&immFaces[i]);
            (*winRates)[size_t(n)] = checkNetwork(nets[size_t(n)], n, judged);
            std::lock_guard<std::mutex> lock(printing);
            std::printf("node %2d: %zu faces, %zu hard, held-out truth beats 6 px away in %.1f%%\n", n,
                        faces.size(), hard[size_t(n)].size(), 100.0 * wins);
            std::fflush(stdout);
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(worker);
    for (std::thread& t : pool) t.join();
}

std::vector<const TrainingFace*> pointers(const std::vector<TrainingFace>& faces)
{
    std::vector<const TrainingFace*> out;
    for (const TrainingFace& f : faces) out.push_back(&f);
    return out;
}

// Runs the library's search with these networks on each face; reports how often both
// eyes land within 0.10 of the eye distance and, when asked, collects the positions
// where a node landed more than 3 pixels from its truth.
void searchFaces(const std::vector<Net>& nets, const std::vector<const TrainingFace*>& faces, int threads,
                 std::vector<std::vector<HardNegative>>* hard, const char* name)
{
    const std::vector<uint32_t> words = weightStream(nets);
    std::vector<unsigned char> stream(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i) {
        const uint32_t w = ScrambleWord(words[i]);
        for (int b = 0; b < 4; ++b) stream[4 * i + size_t(b)] = static_cast<unsigned char>(w >> (8 * b));
    }
    TNeuroLocator prototype;
    prototype.LoadNetworks(stream.data(), stream.size());
    std::atomic<size_t> next{0};
    std::atomic<int> good{0};
    std::mutex collecting;
    auto worker = [&]() {
        TNeuroLocator locator(prototype);
        for (size_t i = next++; i < faces.size(); i = next++) {
            const TrainingFace& f = *faces[i];
            TIppiImage picture(timGray8u);
            rowReversed(f.work, picture);
            TGrid g;
            locator.Grid = &g;
            locator.LocateGrid(picture);
            const float d = EyeDistance(f.truth);
            bool eyesGood = true;
            for (int k = 0; k < 2; ++k)
                eyesGood &= std::hypot(g.Node(k).x - f.truth.Node(k).x, g.Node(k).y - f.truth.Node(k).y) <= 0.1f * d;
            good += eyesGood;
            if (!hard) continue;
            std::lock_guard<std::mutex> lock(collecting);
            for (int n = 0; n < 40; ++n) {
                if (!f.imm && !f.marked[n]) continue;
                const TSPoint p = g.Node(n), t = f.truth.Node(n);
                if (std::hypot(p.x - t.x, p.y - t.y) > 3.0f) (*hard)[size_t(n)].push_back({&f, int(p.x), int(p.y)});
            }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(worker);
    for (std::thread& t : pool) t.join();
    std::printf("search on %zu %s: both eyes within 0.10 in %.1f%%\n", faces.size(), name,
                100.0 * good / std::max<size_t>(1, faces.size()));
    std::fflush(stdout);
}

void searchFaces(const std::vector<Net>& nets, const std::vector<TrainingFace>& faces, int threads,
                 std::vector<std::vector<HardNegative>>* hard, const char* name)
{
    searchFaces(nets, pointers(faces), threads, hard, name);
}

// Shape modes (shape_model.cpp).
void WriteShapeModes(const std::string& path, const std::vector<std::vector<float>>& grids);

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: train_locator DATA_DIR OUTPUT_DIR [threads]\n");
        return 2;
    }
    const std::string data = argv[1], output = argv[2];
    const int threads = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    MeanGrid40.LoadFromString(kMeanGridString);

    const std::vector<AnnotatedFace> imm = LoadImmFaces(data);
    const std::vector<TrainingFace> immFaces = buildFaces(imm, kImmJitters, true, 11);
    std::vector<std::vector<float>> grids;
    for (const TrainingFace& f : immFaces) {
        std::vector<float> g;
        for (int n = 0; n < 40; ++n) {
            g.push_back(f.truth.Node(n).x);
            g.push_back(f.truth.Node(n).y);
        }
        grids.push_back(g);
    }
    WriteShapeModes(output + "/shape_modes.cpp", grids);
    if (argc > 4 && std::string(argv[4]) == "--shapes-only") return 0;

    const std::vector<AnnotatedFace> caltech = LoadCaltechFaces(data, 28.0f);
    std::printf("IMM %zu faces, Caltech %zu faces\n", imm.size(), caltech.size());
    const std::vector<TrainingFace> caltechFaces = buildFaces(caltech, 1, false, 12);
    std::vector<AnnotatedFace> immCheckSet;
    for (const AnnotatedFace& f : imm)
        if (f.heldOut) {
            immCheckSet.push_back(f);
            immCheckSet.back().heldOut = false;
        }
    const std::vector<TrainingFace> checkFaces = buildFaces(immCheckSet, 1, true, 13);
    std::printf("normalised: %zu IMM, %zu Caltech, %zu held-out\n", immFaces.size(), caltechFaces.size(),
                checkFaces.size());
    std::fflush(stdout);

    std::vector<Net> nets(40);
    for (int n = 0; n < 40; ++n) initNetwork(nets[size_t(n)], 100u + unsigned(n));
    std::vector<std::vector<HardNegative>> hard(40);
    std::vector<float> wins(40, 0.0f);
    trainAll(nets, immFaces, caltechFaces, checkFaces, hard, kEpochs, 2e-3f, threads, &wins);
    std::vector<const TrainingFace*> searched;
    for (size_t i = 0; i < immFaces.size(); i += 2 * kImmJitters) {
        searched.push_back(&immFaces[i]);
        searched.push_back(&immFaces[i + 1]);
    }
    for (size_t i = 0; i < caltechFaces.size(); i += 6) searched.push_back(&caltechFaces[i]);
    for (int round = 0; round < kHardRounds; ++round) {
        searchFaces(weightedByReliability(nets, wins), checkFaces, threads, nullptr, "held-out IMM");
        searchFaces(weightedByReliability(nets, wins), searched, threads, &hard, "training faces");
        trainAll(nets, immFaces, caltechFaces, checkFaces, hard, kHardEpochs, 1e-3f, threads, &wins);
    }
    nets = weightedByReliability(nets, wins);
    searchFaces(nets, checkFaces, threads, nullptr, "held-out IMM");
    writeWeights(output + "/locator_weights.cpp", weightStream(nets));
    return 0;
}
