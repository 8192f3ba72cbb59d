#include "api/face_frame.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace {

// Truncation toward zero that never meets an out-of-range value: NaN gives 0 and
// anything beyond int is clamped.
int truncToInt(double v)
{
    if (std::isnan(v)) return 0;
    return int(std::clamp(v, double(INT_MIN), double(INT_MAX)));
}

// The frame centre along one axis: the face centre moved by the shift, kept so that the
// frame's inner part stays inside the picture.
int frameCentre(int imgSize, int half, int faceCentre, double shift)
{
    const double low = std::min(double(imgSize / 2), 0.83 * half);
    const double high = (imgSize - 1) - 0.83 * half;
    const int c = truncToInt(faceCentre + 2.0 * half * shift);
    return truncToInt(std::max(low, std::min(double(c), high)));
}

// How far the half-size may grow around the centre before the frame leaves the picture.
float fitFactor(int imgSize, int half, int centre)
{
    return float(std::min((centre + 0.9) / half, (imgSize - centre - 0.1) / half));
}

}  // namespace

FaceFrame ComputeFaceFrame(const TFacePosition& face, int imgW, int imgH, int width, int height, double scale,
                           double shiftX, double shiftY)
{
    const double aspect = double(width) / double(height);
    const double base = face.Width * 0.6;
    int halfW, halfH;
    if (aspect < 1.0) {
        const float k = float(1.0 / aspect);
        halfW = truncToInt(base);
        halfH = truncToInt(k * base);
    } else {
        const float k = float(aspect);
        halfW = truncToInt(k * base);
        halfH = truncToInt(base);
    }
    const int cx = frameCentre(imgW, halfW, face.CenterX, shiftX);
    const int cy = frameCentre(imgH, halfH, face.CenterY, shiftY);
    float s = std::min(fitFactor(imgW, halfW, cx), fitFactor(imgH, halfH, cy));
    if (1.0 / scale < s) s = float(1.0 / scale);
    const int dx = truncToInt(float(halfW) * s), dy = truncToInt(float(halfH) * s);
    return {cx - dx, cy - dy, cx + dx, cy + dy};
}

void PlaceFaceByEyeCentres(TFacePosition& face, TPoint a, TPoint b)
{
    face.CenterX = int((int64_t(a.x) + b.x) / 2);
    face.CenterY = int((int64_t(a.y) + b.y) / 2);
    // Horizontal difference squared in single precision, vertical in integers.
    const float fx = float(int64_t(b.x) - a.x);
    const int64_t dy = int64_t(b.y) - a.y;
    const float d = fx * fx + float(dy * dy);
    face.Width = truncToInt(std::sqrt(double(d)) * 2.4);
}
