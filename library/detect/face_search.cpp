// From candidates to faces: the working size, the face box of a candidate, and the fine
// angle search that confirms a face on an 80-pixel crop turned through 15 angles.
#include <cmath>
#include <cstdlib>
#include <new>

#include "detect/TIppiFaceDetector.h"
#include "detect/TMultiFaceDetector.h"
#include "detect/rounding.h"

namespace {

constexpr double kSearchSize = 80.0;

// The single-face path truncates where the multi-face path rounds to nearest.
enum class BoxRounding { Truncate, Nearest };

struct FaceBox {
    int xc, yc, w;
    double angle;
};

struct Candidates {
    double scale = 0.0;
    std::vector<TRectangle> faces;
    std::vector<int> angleIndex;
    std::vector<int> confidence;
};

double workingScale(int W, int H, int R)
{
    const double r = R, r2 = 2.0 * R / 3.0;
    return W >= H ? std::min(r / W, r2 / H) : std::min(r / H, r2 / W);
}

// A large internal resize width can ask for a working picture, or a scan of it, beyond
// the library's picture limit; this finds it before anything is made.
DetectionStatus workingSizeStatus(const TIppiFaceDetector& detector, const TIppiImage& image, double scale)
{
    const int64_t w = ResizedLength(image.Width, scale), h = ResizedLength(image.Height, scale);
    if (!ImageFits(timGray8u, w, h)) return DetectionStatus::WorkingPictureTooLarge;
    // The turned pictures have the working picture's size: one check covers the three scans.
    if (!detector.ScanFits(int(w), int(h), 1.0f)) return DetectionStatus::ScanBuffersTooLarge;
    return DetectionStatus::Searched;
}

DetectionStatus findCandidates(const TIppiFaceDetector& detector, TIppiImage& image, const DetectionParams& params,
                               Candidates& result)
{
    result.scale = workingScale(image.Width, image.Height, params.internalResizeWidth);
    const DetectionStatus status = workingSizeStatus(detector, image, result.scale);
    if (status != DetectionStatus::Searched) return status;
    TIppiImage working(timGray8u);
    if (!image.ResizeToGrey(working, result.scale)) throw std::bad_alloc();  // the size fits: out of memory
    TMultiFaceDetector multi(&detector);
    multi.ResultDetectFaces(working, result.faces, result.angleIndex, result.confidence, params);
    return DetectionStatus::Searched;
}

int toPicture(double v, BoxRounding rounding)
{
    return rounding == BoxRounding::Truncate ? int(v) : RoundNearest(v);
}

FaceBox boxFromCorners(int l, int t, int r, int b, double angle)
{
    return {(r + l) / 2, (b + t) / 2, (std::abs(b - t) + std::abs(r - l)) / 2, angle};
}

FaceBox candidateBox(const TRectangle& c, int pass, double s, BoxRounding rounding)
{
    return boxFromCorners(toPicture(c.left / s, rounding), toPicture(c.top / s, rounding),
                          toPicture(c.right / s, rounding), toPicture(c.bottom / s, rounding), (1 - pass) * 15.0);
}

struct SearchResult {
    int count = 0;
    int l = 0, t = 0, r = 0, b = 0;
    double angle = 0.0;
};

// A box maps back to up to about three times the picture's shorter side, so the square
// crop of a face filling a very large picture can be beyond the picture limit.
bool searchCropFits(const TIppiImage& image, const FaceBox& box)
{
    const int64_t side = 2 * int64_t(box.w) + 1;
    return ImageFits(image.Mode, side, side);
}

// Crops the square around the box (zero outside the picture) and scales it to 80 grey
// pixels; a colour picture's crop turns grey as the whole picture's grey copy would. A
// square inside the picture is scaled where it lies, without the copy.
// searchCropFits has passed: only memory can fail.
void searchPicture(TIppiImage& image, const FaceBox& box, TIppiImage& search)
{
    const int x1 = box.xc - box.w, y1 = box.yc - box.w, x2 = box.xc + box.w, y2 = box.yc + box.w;
    const double factor = kSearchSize / (x2 - x1 + 1);
    if (image.ResizeRegionToGrey(search, factor, x1, y1, x2, y2)) return;
    TIppiImage crop(image.Mode);
    if (!image.CopyTo(crop, x1, y1, x2, y2)) throw std::bad_alloc();
    if (!crop.ResizeToGrey(search, factor)) throw std::bad_alloc();
}

SearchResult fineAngleSearch(const TIppiFaceDetector& detector, TIppiImage& image, const FaceBox& box, int firstStep,
                             int lastStep, const DetectionParams& params, ScanWorkspace& workspace)
{
    TIppiImage search(timGray8u), turned(timGray8u);
    searchPicture(image, box, search);
    SearchResult best;
    std::vector<TRectangle> hits;
    for (int j = firstStep; j <= lastStep; ++j) {
        const double a = box.angle + 1.5 * j;
        if (!search.Rotate(turned, a)) throw std::bad_alloc();
        detector.DetectFaceRaw(turned, hits, 0.7f, workspace);
        SearchResult found;
        detector.ClusterFace(hits, found.l, found.t, found.r, found.b, found.count, params);
        if (found.count > best.count) {
            found.angle = a;
            best = found;
        }
    }
    return best;
}

// The search box mapped back to the picture: 80 search pixels span 2w picture pixels.
FaceBox searchToPicture(const SearchResult& found, const FaceBox& box, BoxRounding rounding)
{
    const double w = box.w;
    auto map = [&](int v, int origin) {
        if (rounding == BoxRounding::Truncate) return int(2.0 * (v / kSearchSize) * w + origin);
        return RoundNearest(2.0 * (v / kSearchSize) * w) + origin;
    };
    const int x0 = box.xc - box.w, y0 = box.yc - box.w;
    return boxFromCorners(map(found.l, x0), map(found.t, y0), map(found.r, x0), map(found.b, y0), found.angle);
}

// The upright face picture: the crop at 384 pixels, turned, the best box cut out and
// scaled to 256 pixels wide. No caller of the library asks for it.
void makeFaceImage(TIppiImage& image, const FaceBox& box, const SearchResult& found, TIppiImage& faceImage)
{
    TIppiImage crop(image.Mode), turned(timGray8u), boxed(timGray8u);
    if (!image.CopyTo(crop, box.xc - box.w, box.yc - box.w, box.xc + box.w, box.yc + box.w)) return;
    if (!crop.ResizeToGrey(faceImage, 384.0 / crop.Width)) return;
    if (!faceImage.Rotate(turned, found.angle)) return;
    const double f = 384.0 / kSearchSize;
    const int l = RoundNearest(found.l * f), t = RoundNearest(found.t * f);
    const int r = RoundNearest(found.r * f), b = RoundNearest(found.b * f);
    if (!turned.CopyTo(boxed, l, t, r, b) || boxed.Width <= 0) return;
    boxed.Resize(faceImage, 256.0 / (r - l));
}

}  // namespace

DetectionStatus TIppiFaceDetector::DetectFace(TIppiImage& image, TIppiImage* faceImage, int& xc, int& yc, int& w,
                                              double& angle, int& confidence, const DetectionParams& params) const
{
    Candidates candidates;
    const DetectionStatus status = findCandidates(*this, image, params, candidates);
    if (status != DetectionStatus::Searched) return status;
    if (candidates.faces.empty()) {
        xc = yc = w = 0;
        angle = 0.0;
        return DetectionStatus::Searched;
    }
    size_t chosen = 0;
    for (size_t i = 1; i < candidates.faces.size(); ++i)
        if (candidates.confidence[i] > candidates.confidence[chosen]) chosen = i;
    const FaceBox box = candidateBox(candidates.faces[chosen], candidates.angleIndex[chosen], candidates.scale,
                                     BoxRounding::Truncate);
    xc = box.xc;
    yc = box.yc;
    w = box.w;
    if (!params.determineFaceRotationAngle) {
        angle = box.angle;
        confidence = candidates.confidence[chosen];
        return DetectionStatus::Searched;
    }
    if (!searchCropFits(image, box)) return DetectionStatus::SearchCropTooLarge;
    ScanWorkspace workspace;
    const SearchResult found = fineAngleSearch(*this, image, box, -7, 7, params, workspace);
    // With no confirmation the box is all zeros: the centre falls to the crop's corner.
    const FaceBox face = searchToPicture(found, box, BoxRounding::Truncate);
    xc = face.xc;
    yc = face.yc;
    w = face.w;
    angle = found.count > 0 ? face.angle : 0.0;
    confidence = found.count;
    if (found.count > 0 && faceImage) makeFaceImage(image, box, found, *faceImage);
    return DetectionStatus::Searched;
}

DetectionStatus TIppiFaceDetector::DetectMultipleFaces(TIppiImage& image, TIppiImage* faceImage, int& count,
                                                       TFacePosition* faces, int bufferBytes,
                                                       const DetectionParams& params) const
{
    count = 0;
    Candidates candidates;
    const DetectionStatus status = findCandidates(*this, image, params, candidates);
    if (status != DetectionStatus::Searched) return status;
    const bool fineSearch = params.determineFaceRotationAngle;
    ScanWorkspace workspace;
    for (size_t i = 0; i < candidates.faces.size(); ++i) {
        const FaceBox box =
            candidateBox(candidates.faces[i], candidates.angleIndex[i], candidates.scale, BoxRounding::Nearest);
        // The faces written before it stay written and counted.
        if (!searchCropFits(image, box)) return DetectionStatus::SearchCropTooLarge;
        const int steps = fineSearch ? 7 : 0;
        const SearchResult found = fineAngleSearch(*this, image, box, -steps, steps, params, workspace);
        if (found.count == 0) continue;
        if (bufferBytes < (count + 1) * int(sizeof(TFacePosition))) break;
        const FaceBox face = searchToPicture(found, box, BoxRounding::Nearest);
        faces[count].CenterX = face.xc;
        faces[count].CenterY = face.yc;
        faces[count].Width = face.w;
        faces[count].Angle = face.angle;
        ++count;
        if (faceImage) makeFaceImage(image, box, found, *faceImage);
    }
    return DetectionStatus::Searched;
}
