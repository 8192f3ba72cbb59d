// Rotation-tolerant candidate search: the working picture is scanned as it is and turned
// by 15 degrees either way; each turn's hits are filtered, grouped and mapped back, and
// the three lists are merged into one list of candidate faces.
#pragma once

#include <vector>

#include "detect/TIppiFaceDetector.h"

class TMultiFaceDetector {
public:
    explicit TMultiFaceDetector(const TIppiFaceDetector* detector) : detector_(detector) {}
    virtual ~TMultiFaceDetector() = default;

    // Raw hits of image turned by angle (radians), in the turned picture's coordinates.
    void RunFaceDetectionRotated(TIppiImage& image, float angle, std::vector<TRectangle>& hits) const;
    // Appends to kept every hit with enough similar widths and neighbours.
    void DetectFace(const std::vector<TRectangle>& hits, std::vector<TRectangle>& kept,
                    const DetectionParams& params) const;
    // Group numbers (each rectangle joins the first ungrouped rectangle it lies near);
    // tolerance is two thirds of the mean width.
    void GroupFace(const std::vector<TRectangle>& rects, std::vector<int>& group, int& lastGroup,
                   float& tolerance) const;
    // Per group, its mean rectangle and member count (lastGroup + 1 entries).
    void SelectFace(const std::vector<TRectangle>& rects, const std::vector<int>& group, int lastGroup,
                    std::vector<int>& left, std::vector<int>& top, std::vector<int>& right, std::vector<int>& bottom,
                    std::vector<int>& count) const;
    // Candidate faces of image, each with its pass (0: turned -15 degrees, 1: upright,
    // 2: +15) and confidence (the number of turned hits in its group).
    void ResultDetectFaces(TIppiImage& image, std::vector<TRectangle>& faces, std::vector<int>& angleIndex,
                           std::vector<int>& confidence, const DetectionParams& params) const;

    // One pass's faces (group means in group order) and their member counts.
    struct PassResult {
        std::vector<TRectangle> faces;
        std::vector<int> confidence;
    };
    // The candidate list: the first pass's faces, then the other two passes' faces merged
    // into it (a face within tolerance of a listed one replaces it when more confident).
    static void MergePasses(const PassResult passes[3], bool allTurns, float tolerance,
                            std::vector<TRectangle>& faces, std::vector<int>& angleIndex,
                            std::vector<int>& confidence);

private:
    PassResult RunPass(TIppiImage& image, int pass, const DetectionParams& params, float& tolerance) const;

    const TIppiFaceDetector* detector_;
    mutable ScanWorkspace workspace_;  // shared by the three turned scans of one detection
};
