// The training side of the annotated sets as the trainers see it: every picture (and its
// mirror image) loaded and searched by the library's own detection, each annotated face
// with the detected box that holds it, or a truth-made box when the detection missed it.
#pragma once

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "face_sets.h"
#include "image/TIppiImage.h"

// One annotated face in one picture (the mirror image's faces are mirrored with it).
struct TrainingView {
    const AnnotatedFace* face = nullptr;
    bool mirrored = false;
    TGrid truth;
    bool marked[40] = {};
    bool detected = false;  // box is the detection's; otherwise TruthBox
    TFacePosition box{};
};

// The faces a trainer learns from: the training side, without the validation part when
// asked, with at least minEyeDistance pixels between the eyes.
std::vector<const AnnotatedFace*> TrainingFaces(const std::vector<AnnotatedFace>& faces, bool validation,
                                                float minEyeDistance);

class TrainingPictures {
public:
    using Visit = std::function<void(size_t slot, const TIppiImage& grey, const std::vector<TrainingView>& views,
                                     std::mt19937& random)>;

    TrainingPictures(const std::vector<const AnnotatedFace*>& faces, bool mirrors);
    // Slots: one per picture, or two with mirror images (the picture, then its mirror).
    size_t Slots() const { return (mirrors_ ? 2 : 1) * pictures_.size(); }
    // Calls visit for every slot on the given number of threads (the library must be
    // initialised). Each slot's random generator has its own fixed seed, so what a visit
    // makes does not depend on the thread count. Prints how many faces the detection found.
    void ForEach(int threads, const Visit& visit) const;

private:
    std::vector<std::pair<std::string, std::vector<const AnnotatedFace*>>> pictures_;
    bool mirrors_;
};

// The view's box and count - 1 boxes jittered about it: a little for a detected box, by
// the detection's own spread for a truth-made one.
std::vector<TFacePosition> TrainingBoxes(const TrainingView& view, int count, std::mt19937& random);
