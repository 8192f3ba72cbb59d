/*
 * Turns annotated faces into per-picture work for the trainers. TrainingFaces selects the faces,
 * TrainingPictures groups them by photo, and ForEach loads each photo or its mirror image, runs
 * the detection and pairs every annotated face with a box before calling the visitor. A visitor
 * can then pass a view and its slot's generator to TrainingBoxes for jittered boxes. The faces are
 * held by pointer throughout, so the caller's vector must stay alive and unchanged.
 */
#include "training_pictures.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

#include "face_pictures.h"

namespace {

// Box jitter, as standard deviations: relative width, centre shift in widths, degrees.
struct Spread {
    double scale, shift, angle;
};
constexpr Spread kAroundDetection = {0.04, 0.02, 2.0};
// The library's detection about the eyes on the training faces: 9% in width, 3% of the
// width in place, 4 degrees in tilt.
constexpr Spread kAroundTruth = {0.09, 0.03, 4.0};

double draw(std::mt19937& random, double sd)
{
    // A new distribution for each call carries no spare value over, so the result depends on the
    // generator alone. The clamp limits a draw to 2.5 deviations.
    std::normal_distribution<double> unit(0.0, 1.0);
    return sd * std::max(-2.5, std::min(2.5, unit(random)));
}

std::vector<TrainingView> viewsOf(const std::vector<const AnnotatedFace*>& faces, const LibraryPicture& picture,
                                  bool mirrored, int width)
{
    // Detection runs once per picture, on the mirrored pixels for a mirror image, so the truth has
    // to be mirrored too before the two are compared.
    const std::vector<TFacePosition> found = picture.DetectFaces();
    std::vector<TrainingView> views;
    for (const AnnotatedFace* f : faces) {
        TrainingView v;
        v.face = f;
        v.mirrored = mirrored;
        v.truth = mirrored ? MirrorGrid(f->truth, width) : f->truth;
        if (mirrored)
            MirrorMarks(f->marked, v.marked);
        else
            std::copy(f->marked, f->marked + 40, v.marked);
        v.detected = MatchDetection(found, v.truth, &v.box);
        if (!v.detected) v.box = TruthBox(v.truth);
        views.push_back(v);
    }
    return views;
}

}  // namespace

std::vector<const AnnotatedFace*> TrainingFaces(const std::vector<AnnotatedFace>& faces, bool validation,
                                                float minEyeDistance)
{
    std::vector<const AnnotatedFace*> out;
    for (const AnnotatedFace& f : faces)
        if (!f.heldOut && f.validation == validation && EyeDistance(f.truth) >= minEyeDistance) out.push_back(&f);
    return out;
}

TrainingPictures::TrainingPictures(const std::vector<const AnnotatedFace*>& faces, bool mirrors) : mirrors_(mirrors)
{
    // The map sorts by path, so slot numbers, and the seeds made from them, do not depend on the
    // order of the photos in the input.
    std::map<std::string, std::vector<const AnnotatedFace*>> byPicture;
    for (const AnnotatedFace* f : faces) byPicture[f->image].push_back(f);
    pictures_.assign(byPicture.begin(), byPicture.end());
}

void TrainingPictures::ForEach(int threads, const Visit& visit) const
{
    std::atomic<int> found[kFaceSets] = {}, total[kFaceSets] = {};
    ParallelFor(Slots(), threads, [&](size_t slot) {
        // With mirrors, slots 6 and 7 are picture 3 and its mirror image.
        const auto& [path, faces] = pictures_[mirrors_ ? slot / 2 : slot];
        const bool mirrored = mirrors_ && slot % 2 == 1;
        LibraryPicture original(path);
        // An unreadable picture gets no visit and its faces are missing from the totals; results
        // kept per slot must allow for an empty slot.
        if (!original.Loaded()) return;
        std::unique_ptr<LibraryPicture> mirror;
        if (mirrored) mirror = std::make_unique<LibraryPicture>(original, true);
        const LibraryPicture& picture = mirrored ? *mirror : original;
        const TIppiImage* grey = picture.Grey();
        if (!grey) return;
        const std::vector<TrainingView> views = viewsOf(faces, picture, mirrored, grey->Width);
        for (const TrainingView& v : views) {
            found[int(v.face->set)] += v.detected;
            ++total[int(v.face->set)];
        }
        std::mt19937 random(unsigned(slot) * 7919u + 17u);
        // Visits overlap on several threads, but a slot is visited at most once, so writing to an
        // element of its own needs no lock. views and random end with the slot.
        visit(slot, *grey, views, random);
    });
    std::printf("the library's detection found");
    for (int s = 0; s < kFaceSets; ++s)
        std::printf("%s %s %d of %d", s ? "," : "", FaceSetName(FaceSet(s)), found[s].load(), total[s].load());
    std::printf("%s\n", mirrors_ ? " (pictures and mirror images)" : "");
    std::fflush(stdout);
}

std::vector<TFacePosition> TrainingBoxes(const TrainingView& view, int count, std::mt19937& random)
{
    const Spread spread = view.detected ? kAroundDetection : kAroundTruth;
    std::vector<TFacePosition> boxes = {view.box};
    for (int j = 1; j < count; ++j) {
        TFacePosition b = view.box;
        const double w = view.box.Width;
        // For a detected box 100 wide, the width stays within 90 to 110, each centre shift within
        // 5 pixels and the tilt within 5 degrees. Reordering the draws would change the boxes.
        b.Width = std::max(8, int(std::lround(w * (1.0 + draw(random, spread.scale)))));
        b.CenterX += int(std::lround(w * draw(random, spread.shift)));
        b.CenterY += int(std::lround(w * draw(random, spread.shift)));
        b.Angle += draw(random, spread.angle);
        boxes.push_back(b);
    }
    return boxes;
}
