// Trains the feature locator's data from the annotated face sets: the 40 patch networks
// (written as the weight stream) and the shape modes. Every training picture and its
// mirror image go through the library's own face detection, and each face is normalised
// by the library's own pipeline from the detected box that holds it (or from a box made
// from its eyes like the detection's, when the detection missed it) and from a few boxes
// jittered about that one, so patches are cut exactly as a feature search cuts them.
// The validation part of the training side is kept out of training: it judges each
// network's reliability and chooses how strongly reliability weights the networks in
// the grid score, by searches of its faces through the detection.
//
// usage: train_locator DATA_DIR OUTPUT_DIR [threads [--shapes-only]]
//   The networks' searches use the shape modes built into the trainer, so tools/train-locator
//   writes the modes first and builds the trainer again before it trains the networks.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "face_pictures.h"
#include "features/feature_pipeline.h"
#include "features/neural_network.h"
#include "features/neuro_locator.h"
#include "locator_training.h"
#include "training_pictures.h"

namespace {

// Boxes per face and picture: IMM, Caltech, HELEN, LFPW, 300-W.
constexpr int kJitter[kFaceSets] = {6, 1, 3, 3, 3};
constexpr float kMinEyeDistance = 28.0f;
constexpr float kMinCheckedEyeDistance = 20.0f;  // as the benchmarks measure
constexpr int kEpochs = 24;
// Every network keeps at least this share of its output layer, however unreliable.
constexpr float kWeightFloor = 0.25f;
const float kReliabilityPowers[] = {0, 1, 2, 4, 8, 16};
// The eye networks' output layers may be sharpened by one of these gains: the search's mean
// score leans on the eyes, which portraits are framed by and which the other points follow.
const float kEyeGains[] = {1, 2, 4};

TrainingFace normalised(const TIppiImage& grey, const TrainingView& v, const TFacePosition& box, bool* ok)
{
    TrainingFace t;
    FaceNormalisation norm;
    *ok = NormaliseFace(const_cast<TIppiImage&>(grey), box, &norm);
    if (!*ok) return t;
    RowReversed(norm.Face, t.work);
    t.truth = v.truth;
    MapToFace(norm, t.truth);
    std::memcpy(t.marked, v.marked, sizeof t.marked);
    t.set = v.face->set;
    t.detected = v.detected;
    return t;
}

// The faces of the training side (and their mirror images) at their boxes and a few
// jittered ones, or those of the validation part at their boxes alone.
std::vector<TrainingFace> buildFaces(const std::vector<AnnotatedFace>& faces, bool validation, int threads)
{
    const TrainingPictures pictures(
        TrainingFaces(faces, validation, validation ? kMinCheckedEyeDistance : kMinEyeDistance), !validation);
    std::vector<std::vector<TrainingFace>> perSlot(pictures.Slots());
    pictures.ForEach(threads, [&](size_t slot, const TIppiImage& grey, const std::vector<TrainingView>& views,
                                  std::mt19937& random) {
        for (const TrainingView& v : views) {
            const int count = validation ? 1 : kJitter[int(v.face->set)];
            for (const TFacePosition& box : TrainingBoxes(v, count, random)) {
                bool ok;
                TrainingFace t = normalised(grey, v, box, &ok);
                if (ok) perSlot[slot].push_back(std::move(t));
            }
        }
    });
    std::vector<TrainingFace> out;
    for (auto& list : perSlot)
        for (auto& f : list) out.push_back(std::move(f));
    return out;
}

// Every training face's truth and its mirror image (the alignment ignores where it lies).
std::vector<ShapeSample> shapeSamples(const std::vector<AnnotatedFace>& faces)
{
    std::vector<ShapeSample> out;
    for (const AnnotatedFace* f : TrainingFaces(faces, false, kMinEyeDistance)) {
        ShapeSample s{f->truth, {}};
        std::copy(f->marked, f->marked + 40, s.marked);
        out.push_back(s);
        s.truth = MirrorGrid(f->truth, 0);
        MirrorMarks(f->marked, s.marked);
        out.push_back(s);
    }
    return out;
}

// A network's output layer scaled down by its reliability r, the share of validation faces
// on which its truth beats a position 6 pixels away, taken relative to the best network's
// share: by max(floor, r^power), so that no network's output layer falls below a quarter
// of what it learnt; the two eye networks' layers are then multiplied by eyeGain.
std::vector<Net> weighted(const std::vector<Net>& nets, const std::vector<float>& wins, float power, float eyeGain)
{
    const float best = *std::max_element(wins.begin(), wins.end());
    std::vector<Net> out = nets;
    for (size_t n = 0; n < out.size(); ++n) {
        const double r = std::max(0.0, std::min(1.0, (wins[n] - 0.5) / (best - 0.5)));
        const float s = std::max(kWeightFloor, float(std::pow(r, double(power)))) * (n < 2 ? eyeGain : 1.0f);
        for (float& v : out[n].v) v *= s;
        out[n].c *= s;
    }
    return out;
}

// Chooses the reliability power and eye gain whose weighting finds both eyes of the most
// validation faces that the detection found, each set counting alike; prints what every
// network's output layer keeps.
std::vector<Net> chooseWeighting(const std::vector<Net>& nets, const std::vector<float>& wins,
                                 const std::vector<TrainingFace>& check, int threads)
{
    std::vector<const TrainingFace*> detected;
    for (const TrainingFace& f : check)
        if (f.detected) detected.push_back(&f);
    float bestPower = 0, bestGain = 1;
    double bestShare = -1;
    for (float gain : kEyeGains)
        for (float power : kReliabilityPowers) {
            std::printf("eye gain %g, reliability power %g: ", double(gain), double(power));
            const double share = SearchFaces(weighted(nets, wins, power, gain), detected, threads);
            if (share > bestShare) bestShare = share, bestPower = power, bestGain = gain;
        }
    const std::vector<Net> chosen = weighted(nets, wins, bestPower, bestGain);
    std::vector<float> spread(nets.size());
    ParallelFor(nets.size(), threads,
                [&](size_t n) { spread[n] = OutputSpread(OutputSums(chosen[n], int(n), check), 1); });
    const float widest = *std::max_element(spread.begin(), spread.end());
    std::printf(
        "output layers scaled by max(%.2f, reliability^%g), the eyes' by %g more; per node the output's\n"
        "spread near the node (share of the widest) and the output weights' sum:\n",
        double(kWeightFloor), double(bestPower), double(bestGain));
    for (size_t n = 0; n < chosen.size(); ++n) {
        const float weights = std::fabs(chosen[n].v[0]) + std::fabs(chosen[n].v[1]) + std::fabs(chosen[n].v[2]);
        std::printf("  node %2zu: %.2f %5.2f%s", n, double(spread[n] / widest), double(weights),
                    n % 4 == 3 ? "\n" : "");
    }
    return chosen;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: train_locator DATA_DIR OUTPUT_DIR [threads [--shapes-only]]\n");
        return 2;
    }
    const std::string data = argv[1], output = argv[2];
    const int threads = argc > 3 ? std::max(1, std::atoi(argv[3])) : 4;
    const auto start = std::chrono::steady_clock::now();
    if (VZRK_Initialize(nullptr) != 0) return 1;
    const std::vector<AnnotatedFace> faces = LoadFaceSets(data);
    if (argc > 4 && std::string(argv[4]) == "--shapes-only") {
        WriteShapeModes(output + "/shape_modes.cpp", shapeSamples(faces));
        return 0;
    }
    const std::vector<TrainingFace> training = buildFaces(faces, false, threads);
    const std::vector<TrainingFace> check = buildFaces(faces, true, threads);
    std::printf("normalised: %zu training faces, %zu validation faces\n", training.size(), check.size());
    std::fflush(stdout);

    std::vector<Net> nets(40);
    std::vector<float> wins(40, 0.0f);
    TrainNetworks(nets, training, check, kEpochs, 2e-3f, threads, &wins);
    WriteWeights(output + "/locator_weights.cpp", chooseWeighting(nets, wins, check, threads));
    std::printf("trained in %.0f minutes\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 60);
    VZRK_Finalize();
    return 0;
}
