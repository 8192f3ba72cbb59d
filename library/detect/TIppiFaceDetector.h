// The Haar cascade face detector: the embedded cascade loaded into one kit classifier
// per stage, the multi-scale raw scan and the merging of raw hits into one face. Read-only
// after construction, so any number of threads may scan with one instance.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "detect/TRectangle.h"
#include "detect/detection_params.h"
#include "image/TIppiImage.h"
#include "portrim.h"

struct IppiHaarClassifier_32f;

// Working memory of raw scans: the integral, squared integral and normalisation buffers,
// the window mask and the scanned pictures. Sized from the pictures scanned (no fixed
// row width limits a scan), it grows when a scan needs more and can serve several scans
// of one caller in turn, which spares the allocations. One per thread.
class ScanWorkspace {
public:
    TIppiImage Mask{timGray8u};
    TIppiImage Scanned{timGray8u};
    TIppiImage Scaled{timGray8u};

    // Makes room for a scanned picture and its region of window positions.
    void Fit(int scannedWidth, int scannedHeight, KitSize region);
    float* Integral() { return integral_; }
    double* SquaredIntegral() { return squared_; }
    float* Norm() { return norm_; }
    int FloatStep() const { return int(values_ * int64_t(sizeof(float))); }
    int DoubleStep() const { return int(values_ * int64_t(sizeof(double))); }

private:
    int64_t values_ = 0;  // values a row
    int64_t rows_ = 0;
    std::unique_ptr<double[]> block_;  // the squared integral, then the integral and the norms
    double* squared_ = nullptr;
    float* integral_ = nullptr;
    float* norm_ = nullptr;
};

// How a detection ended. A refusal is foreseen from the sizes before anything is
// allocated; running out of memory is not foreseeable and stays std::bad_alloc.
enum class DetectionStatus {
    Searched,                // the picture was searched; finding no face is a result, not a refusal
    WorkingPictureTooLarge,  // the picture scaled to its working size is beyond kMaxImageBytes
    ScanBuffersTooLarge,     // the working picture fits, but the integral buffers of its scan do not
    SearchCropTooLarge,      // a candidate's square crop for the fine search is beyond kMaxImageBytes
};

class TIppiFaceDetector {
public:
    static constexpr int kMaxStages = 31;
    static constexpr int kMaxClassifiers = 2301;
    static constexpr int kMaxRects = 5001;

    int StageCount = 0;
    int ClassifierTotal = 0;
    int RectTotal = 0;
    // Per stage.
    std::vector<float> StageThreshold;  // stored threshold less the bias
    std::vector<int> StageClassifierCount;
    std::vector<int> StageRectCount;
    std::vector<int> StageFirstClassifier;
    std::vector<int> StageFirstRect;
    // Per classifier (running number over all stages).
    std::vector<int> ClassifierRectCount;
    std::vector<float> ClassifierThreshold;
    std::vector<float> ClassifierLeft;
    std::vector<float> ClassifierRight;
    // Per rectangle (running number over all classifiers): y in stored order, weight scaled.
    std::vector<KitRect> Rects;
    std::vector<float> RectWeight;
    IppiHaarClassifier_32f** StageClassifiers = nullptr;
    float StageThresholdBias = 0.0001f;
    float NormalisationInset = 1.0f;
    int WindowWidth = 0;
    int WindowHeight = 0;
    int ExtentWidth = 0;
    int ExtentHeight = 0;

    // Loads the embedded cascade; throws std::bad_alloc when memory runs out.
    TIppiFaceDetector();
    virtual ~TIppiFaceDetector();
    TIppiFaceDetector(const TIppiFaceDetector&) = delete;
    TIppiFaceDetector& operator=(const TIppiFaceDetector&) = delete;

    void LoadHaarClassifierStream();

    // Every window of the mode-0 picture that passes all stages, at the scales
    // startScale, startScale / 1.18, ... while the scaled picture exceeds 0.7 windows,
    // in image coordinates. For a picture that ScanFits refuses, and when memory runs
    // out, throws std::bad_alloc.
    void DetectFaceRaw(TIppiImage& image, std::vector<TRectangle>& hits, float startScale) const;
    // The same, in the caller's working memory.
    void DetectFaceRaw(TIppiImage& image, std::vector<TRectangle>& hits, float startScale,
                       ScanWorkspace& workspace) const;

    // Merges hits into their mean rectangle; count 0 (and a zero rectangle) when no hit
    // qualifies under the two thresholds of params.
    void ClusterFace(const std::vector<TRectangle>& hits, int& left, int& top, int& right, int& bottom, int& count,
                     const DetectionParams& params) const;

    // Both take a grey picture, or an 8-bit colour one, which is searched as its grey copy
    // (TIppiImage::CopyFrom) would be, with the same results. A refusal keeps the outputs
    // written so far: none when the working picture or its scan is too large.
    // The most confident face of image (w 0 when none); see detect/face_search.cpp.
    DetectionStatus DetectFace(TIppiImage& image, TIppiImage* faceImage, int& xc, int& yc, int& w, double& angle,
                               int& confidence, const DetectionParams& params) const;
    // Every confirmed face, written while bufferBytes holds another 24-byte record.
    DetectionStatus DetectMultipleFaces(TIppiImage& image, TIppiImage* faceImage, int& count, TFacePosition* faces,
                                        int bufferBytes, const DetectionParams& params) const;

    // The scales a raw scan of a width x height picture visits, largest first.
    std::vector<float> ScanScales(int width, int height, float startScale) const;
    // True when every picture and buffer a raw scan of a width x height picture makes, in
    // a new workspace, stays within kMaxImageBytes.
    bool ScanFits(int width, int height, float startScale) const;
    // True when the picture scaled to this width is padded before it is scanned.
    static bool IsPaddedScale(int width, float scale);

    // The raw scan with plain scaling and the plain reference stage evaluation (for tests
    // and benchmarks).
    void DetectFaceRawReference(TIppiImage& image, std::vector<TRectangle>& hits, float startScale) const;

private:
    void BuildStageClassifiers();
    void AppendHits(const TIppiImage& mask, KitSize region, float s, int px, int py, int H,
                    std::vector<TRectangle>& hits) const;
    void Scan(TIppiImage& image, std::vector<TRectangle>& hits, float startScale, ScanWorkspace& work,
              bool reference) const;
};
