/*
 * Finds candidate faces in up to three scans of one picture, turned by -15, 0 and 15 degrees.
 * ResultDetectFaces calls RunPass for each turn; a pass scans, filters the hits by neighbours,
 * moves the survivors back into the unturned picture, groups them and averages each group. Because
 * each pass ends in the same coordinates, MergePasses can compare their faces directly. The
 * tolerances found while grouping are blended and reused for that comparison.
 */
#include "detect/TMultiFaceDetector.h"

#include <cmath>
#include <cstdlib>

#include "detect/clustering.h"
#include "detect/rounding.h"
#include "kit/pi.h"

namespace {

bool withinTolerance(const TRectangle& a, const TRectangle& b, float tolerance)
{
    // Strictly less, so a tolerance of 0 matches nothing, not even two equal rectangles.
    return std::fabs(float(a.left - b.left)) < tolerance && std::fabs(float(a.top - b.top)) < tolerance &&
           std::fabs(float(a.right - b.right)) < tolerance && std::fabs(float(a.bottom - b.bottom)) < tolerance;
}

// Moves a rectangle found in the picture turned by theta about (hw, hh) back into the
// unturned picture; only its centre moves.
TRectangle mapBack(const TRectangle& r, float theta, int hw, int hh)
{
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    const float c = std::cos(theta), sn = std::sin(theta);
    const float dx = float(cx - hw), dy = float(cy - hh);
    const int ncx = RoundNearest(float(hw) + (dx * c - dy * sn));
    const int ncy = RoundNearest(float(hh) + (dx * sn + dy * c));
    // Both corners get the same shift, which keeps the size. With theta at 15 degrees about (100,
    // 100), the rectangle 180, 80, 220, 120 has its centre (200, 100) moved to (197, 126); the
    // shift of -3 and 26 gives 177, 106, 217, 146.
    return {r.left + (ncx - cx), r.top + (ncy - cy), r.right + (ncx - cx), r.bottom + (ncy - cy)};
}

}  // namespace

void TMultiFaceDetector::RunFaceDetectionRotated(TIppiImage& image, float angle, std::vector<TRectangle>& hits) const
{
    if (std::fabs(angle) < 0.00001f) {
        // Although const, this method hands out the mutable workspace_, so two threads must not
        // scan through one instance at the same time.
        detector_->DetectFaceRaw(image, hits, 1.0f, workspace_);
        return;
    }
    // Rotate gets degrees with the sign reversed: an angle of +15 degrees, given in radians, is
    // passed as -15.
    TIppiImage turned(timGray8u);
    // The turned picture has the size of the working picture, found to fit before the
    // detection began: only memory can fail.
    if (!image.Rotate(turned, double(angle / -kPiSingle * 180.0f))) throw std::bad_alloc();
    detector_->DetectFaceRaw(turned, hits, 1.0f, workspace_);
}

void TMultiFaceDetector::DetectFace(const std::vector<TRectangle>& hits, std::vector<TRectangle>& kept,
                                    const DetectionParams& params) const
{
    long long tolerance = 0;
    if (!SimilarWidthTolerance(hits, params.threshold1, tolerance)) return;
    // Neighbours are counted among all hits, including those that are themselves dropped.
    for (size_t i = 0; i < hits.size(); ++i)
        if (CountNeighbours(hits, i, tolerance) >= params.threshold2) kept.push_back(hits[i]);
}

void TMultiFaceDetector::GroupFace(const std::vector<TRectangle>& rects, std::vector<int>& group, int& lastGroup,
                                   float& tolerance) const
{
    lastGroup = -1;
    tolerance = 0.0f;
    const size_t n = rects.size();
    group.assign(n, -1);
    if (n == 0) return;
    float widthSum = 0.0f;
    for (const TRectangle& r : rects) widthSum += float(RectWidth(r));
    tolerance = float(double(widthSum) / (double(n) * 1.5));
    for (size_t i = 0; i < n; ++i) {
        // Greedy, so the order of rects matters. Three 30-wide rectangles on the same rows with
        // lefts 0, 15 and 30 have tolerance 90 / 4.5 = 20: the first takes the second, but the
        // third is 30 away from the first and starts group 1, though it lies only 15 from the
        // second.
        if (group[i] != -1) continue;
        group[i] = ++lastGroup;
        // Members are compared with the group's first rectangle only.
        for (size_t j = 0; j < n; ++j)
            if (group[j] == -1 && withinTolerance(rects[j], rects[i], tolerance)) group[j] = lastGroup;
    }
}

void TMultiFaceDetector::SelectFace(const std::vector<TRectangle>& rects, const std::vector<int>& group,
                                    int lastGroup, std::vector<int>& left, std::vector<int>& top,
                                    std::vector<int>& right, std::vector<int>& bottom, std::vector<int>& count) const
{
    // lastGroup is -1 when there were no rectangles, which gives 0 groups and empty outputs.
    const size_t groups = size_t(lastGroup + 1);
    std::vector<long long> sums[4];
    for (auto& s : sums) s.assign(groups, 0);
    count.assign(groups, 0);
    for (size_t i = 0; i < rects.size(); ++i) {
        const size_t g = size_t(group[i]);
        sums[0][g] += rects[i].left;
        sums[1][g] += rects[i].top;
        sums[2][g] += rects[i].right;
        sums[3][g] += rects[i].bottom;
        ++count[g];
    }
    left.assign(groups, 0);
    top.assign(groups, 0);
    right.assign(groups, 0);
    bottom.assign(groups, 0);
    for (size_t g = 0; g < groups; ++g) {
        if (count[g] == 0) continue;
        left[g] = int(sums[0][g] / count[g]);
        top[g] = int(sums[1][g] / count[g]);
        right[g] = int(sums[2][g] / count[g]);
        bottom[g] = int(sums[3][g] / count[g]);
    }
}

TMultiFaceDetector::PassResult TMultiFaceDetector::RunPass(TIppiImage& image, int pass,
                                                           const DetectionParams& params, float& tolerance) const
{
    // Pass 1 gives exactly 0, so the upright picture is scanned without a turned copy and mapBack
    // leaves its hits in place.
    const float theta = float(-15 + 15 * pass) * kPiSingle / 180.0f;
    std::vector<TRectangle> hits, kept;
    RunFaceDetectionRotated(image, theta, hits);
    DetectFace(hits, kept, params);
    for (TRectangle& r : kept) r = mapBack(r, theta, image.Width / 2, image.Height / 2);
    std::vector<int> group;
    int lastGroup = -1;
    GroupFace(kept, group, lastGroup, tolerance);
    std::vector<int> left, top, right, bottom;
    PassResult result;
    SelectFace(kept, group, lastGroup, left, top, right, bottom, result.confidence);
    for (int g = 0; g <= lastGroup; ++g) result.faces.push_back({left[g], top[g], right[g], bottom[g]});
    return result;
}

void TMultiFaceDetector::ResultDetectFaces(TIppiImage& image, std::vector<TRectangle>& faces,
                                           std::vector<int>& angleIndex, std::vector<int>& confidence,
                                           const DetectionParams& params) const
{
    const bool allTurns = params.handleArbitraryRotations;
    float accumulator = 0.0f;
    PassResult passes[3];
    for (int k = 0; k < 3; ++k) {
        if (!allTurns && k != 1) continue;
        float tolerance = 0.0f;
        passes[k] = RunPass(image, k, params, tolerance);
        // A running half-sum, so later passes weigh more: the three tolerances count 1/8, 1/4 and
        // 1/2. Three tolerances of 24 give 12, 18, then 21.
        accumulator = (accumulator + tolerance) * 0.5f;
    }
    MergePasses(passes, allTurns, accumulator, faces, angleIndex, confidence);
}

void TMultiFaceDetector::MergePasses(const PassResult passes[3], bool allTurns, float tolerance,
                                     std::vector<TRectangle>& faces, std::vector<int>& angleIndex,
                                     std::vector<int>& confidence)
{
    const int first = allTurns ? 0 : 1;
    // faces must come in empty: the other two lists are cleared here, while faces is only appended
    // to, and entry i of all three has to describe the same face.
    angleIndex.clear();
    confidence.clear();
    for (size_t i = 0; i < passes[first].faces.size(); ++i) {
        faces.push_back(passes[first].faces[i]);
        angleIndex.push_back(first);
        confidence.push_back(passes[first].confidence[i]);
    }
    if (!allTurns) return;
    for (int k = 1; k <= 2; ++k) {
        for (size_t i = 0; i < passes[k].faces.size(); ++i) {
            const TRectangle& candidate = passes[k].faces[i];
            const int candidateConfidence = passes[k].confidence[i];
            // Faces appended before this candidate, from any list, take part; a candidate
            // may replace several of them.
            const size_t n = faces.size();
            bool matched = false;
            for (size_t j = 0; j < n; ++j) {
                if (!withinTolerance(candidate, faces[j], tolerance)) continue;
                // Set before the confidences are compared, so a weaker candidate near a listed
                // face is dropped, not added. Against a listed confidence of 6, a candidate with 4
                // or 6 is dropped, and one with 9 takes the place with its own pass number.
                matched = true;
                if (candidateConfidence > confidence[j]) {
                    faces[j] = candidate;
                    confidence[j] = candidateConfidence;
                    angleIndex[j] = k;
                }
            }
            if (!matched) {
                faces.push_back(candidate);
                angleIndex.push_back(k);
                confidence.push_back(candidateConfidence);
            }
        }
    }
}
