#include "locator_training.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

#include "face_pictures.h"
#include "features/neuro_locator.h"

namespace {

constexpr int kSamplesPerFace = 24;
constexpr int kBatch = 64;
constexpr float kTargetSigma = 3.0f;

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

// Adds one sample's gradient of the cross-entropy (through p = sigmoid(2z)) to g.
void accumulate(const Net& net, const float* x, float target, Net& g)
{
    float h[3];
    const float p = forward(net, x, h);
    const float dz = 2.0f * (p - target);
    g.c += dz;
    for (int j = 0; j < 3; ++j) {
        g.v[j] += dz * h[j];
        const float ds = dz * net.v[j] * 0.5f * (1.0f - 4.0f * h[j] * h[j]);
        g.b[j] += ds;
        for (int q = 0; q < kPatchInputs; ++q) g.W[j][q] += ds * x[q];
    }
}

void trainNetwork(Net& net, int node, const std::vector<const TrainingFace*>& faces, int epochs, float baseRate,
                  unsigned seed)
{
    std::mt19937 rng(seed);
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
                const Sample s = drawSample(*faces[i], node, rng);
                patchInput(*faces[i], s.x, s.y, x);
                accumulate(net, x, s.target, g);
                if (++inBatch < kBatch) continue;
                for (float& v : grad) v /= float(kBatch);
                for (int j = 0; j < 3; ++j)
                    for (int q = 0; q < kPatchInputs; ++q) g.W[j][q] += 1e-4f * net.W[j][q];
                adam.step(reinterpret_cast<float*>(&net), grad.data(), count, rate);
                std::fill(grad.begin(), grad.end(), 0.0f);
                inBatch = 0;
            }
    }
}

// How often the truth scores better than a position 6 pixels away.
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

// The faces that teach node n: those that mark it, or, for a node no face marks, the
// faces of every set but Caltech at its fitted place (fitted to many points there, to three on Caltech).
std::vector<const TrainingFace*> facesFor(const std::vector<TrainingFace>& faces, int n, bool markedAnywhere)
{
    std::vector<const TrainingFace*> out;
    for (const TrainingFace& f : faces)
        if (markedAnywhere ? f.marked[n] : f.set != FaceSet::Caltech) out.push_back(&f);
    return out;
}

bool markedAnywhere(const std::vector<TrainingFace>& faces, int n)
{
    for (const TrainingFace& f : faces)
        if (f.marked[n]) return true;
    return false;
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

}  // namespace

void RowReversed(const TIppiImage& picture, TIppiImage& work)
{
    work.Mode = timGray8u;
    work.AllocNew(picture.Width, picture.Height);
    for (int r = 0; r < picture.Height; ++r)
        std::memcpy(work.Data + ptrdiff_t(r) * work.Step,
                    picture.Data + ptrdiff_t(picture.Height - 1 - r) * picture.Step, size_t(picture.Width));
}

void TrainNetworks(std::vector<Net>& nets, const std::vector<TrainingFace>& faces,
                   const std::vector<TrainingFace>& check, int epochs, float rate, int threads,
                   std::vector<float>* wins)
{
    std::mutex printing;
    ParallelFor(40, threads, [&](size_t index) {
        const int n = int(index);
        const bool marked = markedAnywhere(faces, n);
        const std::vector<const TrainingFace*> taught = facesFor(faces, n, marked);
        const std::vector<const TrainingFace*> judged = facesFor(check, n, marked);
        initNetwork(nets[index], 100u + unsigned(n));
        trainNetwork(nets[index], n, taught, epochs, rate, 1000u * unsigned(epochs) + unsigned(n));
        (*wins)[index] = checkNetwork(nets[index], n, judged);
        std::lock_guard<std::mutex> lock(printing);
        std::printf("node %2d: %zu faces%s, validation truth beats 6 px away in %.1f%%\n", n, taught.size(),
                    marked ? "" : " (fitted places)", 100.0 * (*wins)[index]);
        std::fflush(stdout);
    });
}

std::vector<float> OutputSums(const Net& net, int n, const std::vector<TrainingFace>& check)
{
    std::vector<float> sums;
    alignas(32) float x[kPatchInputs];
    for (const TrainingFace* f : facesFor(check, n, markedAnywhere(check, n)))
        for (int dx = -20; dx <= 20; dx += 4)
            for (int dy = -20; dy <= 20; dy += 4) {
                const int px = int(f->truth.Node(n).x) + dx, py = int(f->truth.Node(n).y) + dy;
                if (px < 0 || py < 0 || px >= f->work.Width || py >= f->work.Height) continue;
                patchInput(*f, px, py, x);
                float h[3];
                forward(net, x, h);
                sums.push_back(net.c + net.v[0] * h[0] + net.v[1] * h[1] + net.v[2] * h[2]);
            }
    return sums;
}

float OutputSpread(const std::vector<float>& sums, float s)
{
    double sum = 0, squares = 0;
    for (float z : sums) {
        const double o = 0.5 * std::tanh(double(s) * z);
        sum += o;
        squares += o * o;
    }
    const double n = double(std::max<size_t>(1, sums.size()));
    return float(std::sqrt(std::max(0.0, squares / n - (sum / n) * (sum / n))));
}

double SearchFaces(const std::vector<Net>& nets, const std::vector<const TrainingFace*>& faces, int threads)
{
    const std::vector<uint32_t> words = weightStream(nets);
    std::vector<unsigned char> stream(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i) {
        const uint32_t w = ScrambleWord(words[i]);
        for (int b = 0; b < 4; ++b) stream[4 * i + size_t(b)] = static_cast<unsigned char>(w >> (8 * b));
    }
    TNeuroLocator prototype;
    prototype.LoadNetworks(stream.data(), stream.size());
    std::vector<char> good(faces.size(), 0);
    ParallelFor(faces.size(), threads, [&](size_t i) {
        TNeuroLocator locator(prototype);
        const TrainingFace& f = *faces[i];
        TIppiImage picture(timGray8u);
        RowReversed(f.work, picture);
        TGrid g;
        locator.Grid = &g;
        locator.LocateGrid(picture);
        const float d = EyeDistance(f.truth);
        bool eyesGood = true;
        for (int k = 0; k < 2; ++k)
            eyesGood &= std::hypot(g.Node(k).x - f.truth.Node(k).x, g.Node(k).y - f.truth.Node(k).y) <= 0.1f * d;
        good[i] = eyesGood;
    });
    double sum = 0;
    int sets = 0;
    for (int s = 0; s < kFaceSets; ++s) {
        int n = 0, g = 0;
        for (size_t i = 0; i < faces.size(); ++i)
            if (int(faces[i]->set) == s) ++n, g += good[i];
        if (!n) continue;
        std::printf(" %s %.1f%% of %d", FaceSetName(FaceSet(s)), 100.0 * g / n, n);
        sum += double(g) / n;
        ++sets;
    }
    const double share = sets ? sum / sets : 0.0;
    std::printf("; both eyes within 0.10, mean over the sets %.1f%%\n", 100.0 * share);
    std::fflush(stdout);
    return share;
}

void WriteWeights(const std::string& path, const std::vector<Net>& nets)
{
    const std::vector<uint32_t> words = weightStream(nets);
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::fprintf(f, "// Generated by tools/train-locator; do not edit.\n");
    std::fprintf(f, "// The patch networks' weight stream: scrambled little-endian words.\n");
    std::fprintf(f, "#include \"data/locator_tables.h\"\n\nconst unsigned char neuro_dat[] = {\n");
    for (size_t i = 0; i < words.size(); ++i) {
        const uint32_t w = ScrambleWord(words[i]);
        std::fprintf(f, "%s0x%02x,0x%02x,0x%02x,0x%02x,%s", i % 6 == 0 ? "    " : "", w & 255, (w >> 8) & 255,
                     (w >> 16) & 255, w >> 24, i % 6 == 5 ? "\n" : "");
    }
    std::fprintf(f, "\n};\nconst size_t neuro_dat_size = sizeof neuro_dat;\n");
    std::fclose(f);
}
