/*
 * Turns the embedded cascade into one kit classifier per stage, and merges raw hits into a single
 * face. The constructor reads the stream into flat per-stage, per-classifier and per-rectangle
 * arrays, adjusts weights, rows and thresholds, then builds the kit objects from slices of those
 * arrays, found through offsets saved per stage. ClusterFace uses none of this state: it works on
 * the hit list and the settings alone.
 */
#include "detect/TIppiFaceDetector.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "data/class_dat.h"
#include "detect/clustering.h"
#include "kit/haar.h"

namespace {

// Reads the cascade's little-endian words whatever the host's byte order.
class WordReader {
public:
    explicit WordReader(const unsigned char* data, int size) : data_(data), size_(size) {}
    uint32_t word()
    {
        if (pos_ + 4 > size_) throw std::bad_alloc();  // a truncated stream cannot load
        const unsigned char* p = data_ + pos_;
        pos_ += 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    int integer() { return int32_t(word()); }
    float real()
    {
        const uint32_t bits = word();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

private:
    const unsigned char* data_;
    int size_;
    int pos_ = 0;
};

}  // namespace

TIppiFaceDetector::TIppiFaceDetector()
{
    // The trailing parentheses zero the array, so the cleanup below finds null, not garbage, in
    // the slots of stages never built.
    StageClassifiers = new IppiHaarClassifier_32f*[kMaxStages]();
    try {
        LoadHaarClassifierStream();
    } catch (...) {
        // The destructor does not run when the constructor throws, so whatever was built is freed
        // here. The loop walks all kMaxStages slots because StageCount may hold a refused value,
        // such as 40, at this point.
        for (int s = 0; s < kMaxStages; ++s) ippiHaarClassifierFree_32f(StageClassifiers[s]);
        delete[] StageClassifiers;
        throw;
    }
}

TIppiFaceDetector::~TIppiFaceDetector()
{
    for (int s = 0; s < StageCount; ++s) ippiHaarClassifierFree_32f(StageClassifiers[s]);
    delete[] StageClassifiers;
}

void TIppiFaceDetector::LoadHaarClassifierStream()
{
    WordReader in(class_dat, kClassDatBytes);
    WindowWidth = in.integer();
    WindowHeight = in.integer();
    StageCount = in.integer();
    ClassifierTotal = in.integer();
    RectTotal = in.integer();
    // The capacities are those of the one embedded cascade; a stream beyond them is refused.
    if (StageCount < 0 || StageCount > kMaxStages) throw std::bad_alloc();
    StageThreshold.assign(size_t(StageCount), 0.0f);
    StageClassifierCount.assign(size_t(StageCount), 0);
    StageRectCount.assign(size_t(StageCount), 0);
    StageFirstClassifier.assign(size_t(StageCount), 0);
    StageFirstRect.assign(size_t(StageCount), 0);
    ClassifierRectCount.assign(kMaxClassifiers, 0);
    ClassifierThreshold.assign(kMaxClassifiers, 0.0f);
    ClassifierLeft.assign(kMaxClassifiers, 0.0f);
    ClassifierRight.assign(kMaxClassifiers, 0.0f);
    Rects.assign(kMaxRects, KitRect{0, 0, 0, 0});
    RectWeight.assign(kMaxRects, 0.0f);

    // c and r run on across the stages and are not reset: if stage 0 has 3 classifiers with 2
    // rectangles each, stage 1 starts at classifier 3 and rectangle 6.
    int c = 0, r = 0;
    for (int s = 0; s < StageCount; ++s) {
        StageClassifierCount[s] = in.integer();
        StageThreshold[s] = in.real();
        StageFirstClassifier[s] = c;
        StageFirstRect[s] = r;
        for (int k = 0; k < StageClassifierCount[s]; ++k) {
            const int rects = in.integer();
            if (c >= kMaxClassifiers || rects < 0 || r + rects > kMaxRects) throw std::bad_alloc();
            ClassifierRectCount[c] = rects;
            StageRectCount[s] += rects;
            for (int i = 0; i < rects; ++i, ++r) {
                Rects[r].x = in.integer();
                Rects[r].y = in.integer();
                Rects[r].width = in.integer();
                Rects[r].height = in.integer();
                RectWeight[r] = in.real();
            }
            ClassifierThreshold[c] = in.real();
            ClassifierLeft[c] = in.real();
            ClassifierRight[c] = in.real();
            ++c;
        }
    }
    // Weights are divided by the window area left after the inset on each side: a 20 x 20 window
    // with inset 1 gives 1 / (18 * 18).
    const float weightScale = 1.0f / ((float(WindowWidth) - 2.0f * NormalisationInset) *
                                      (float(WindowHeight) - 2.0f * NormalisationInset));
    for (int i = 0; i < r; ++i) {
        RectWeight[i] *= weightScale;
        // The kit addresses rows bottom first; the cascade counts from the window's top.
        Rects[i].y = WindowHeight - Rects[i].y - Rects[i].height;
    }
    for (int s = 0; s < StageCount; ++s) StageThreshold[s] -= StageThresholdBias;
    // Has to come after the loops above: the kit classifiers are made from the scaled weights and
    // flipped rows.
    BuildStageClassifiers();
}

void TIppiFaceDetector::BuildStageClassifiers()
{
    ExtentWidth = ExtentHeight = 0;
    for (int s = 0; s < StageCount; ++s) {
        const int c = StageFirstClassifier[s], r = StageFirstRect[s];
        if (ippiHaarClassifierInitAlloc_32f(&StageClassifiers[s], &Rects[r], &RectWeight[r], &ClassifierThreshold[c],
                                            &ClassifierLeft[c], &ClassifierRight[c], &ClassifierRectCount[c],
                                            StageClassifierCount[s]) != kitOk)
            throw std::bad_alloc();
        KitSize extent{0, 0};
        ippiGetHaarClassifierSize_32f(StageClassifiers[s], &extent);
        // Width and height are maximised separately, so the two extents may come from different
        // stages.
        if (extent.width > ExtentWidth) ExtentWidth = extent.width;
        if (extent.height > ExtentHeight) ExtentHeight = extent.height;
    }
}

// Averages every qualifying hit into one rectangle without separating groups; GroupFace does that
// on the multi-face path. The outputs are zeroed first, so both early returns leave a zero
// rectangle and count 0.
void TIppiFaceDetector::ClusterFace(const std::vector<TRectangle>& hits, int& left, int& top, int& right,
                                    int& bottom, int& count, const DetectionParams& params) const
{
    left = top = right = bottom = count = 0;
    long long tolerance = 0;
    if (!SimilarWidthTolerance(hits, params.threshold1, tolerance)) return;
    long long sums[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < hits.size(); ++i) {
        if (CountNeighbours(hits, i, tolerance) < params.threshold2) continue;
        sums[0] += hits[i].left;
        sums[1] += hits[i].top;
        sums[2] += hits[i].right;
        sums[3] += hits[i].bottom;
        ++count;
    }
    if (count == 0) return;
    left = int(sums[0] / count);
    top = int(sums[1] / count);
    right = int(sums[2] / count);
    bottom = int(sums[3] / count);
}
