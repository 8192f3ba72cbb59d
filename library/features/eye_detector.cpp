/*
 * Finds two eye points inside a given face position. DetectEyesInRegion works on a copy of the
 * picture, which CropFaceAdjustFeatures turns into a fixed-size crop, and runs FindRightEye twice,
 * the second time on mirrored columns, so one table serves both eyes. A run cuts and describes a
 * window, scores its positions and picks one, and the result is mapped back through the crop's
 * scale and corner. EyeHMaxPrototype and EyeSVMTable are shared by the runs and must be filled
 * before the first search.
 */
#include "features/eye_detector.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "features/eye_lbp.h"
#include "features/illumination.h"

// FindRightEye dereferences this without a test, so it must point to an object whose filters are
// built before a search starts.
TEyeHMaxFeatures* EyeHMaxPrototype = nullptr;
eyeFeature EyeSVMTable[kEyeTableFloats];

namespace {

void require(bool ok)
{
    if (!ok) throw std::bad_alloc();
}

// A picture's rows into a byte buffer, top row first.
void readTopFirst(const TIppiImage& image, unsigned char* buffer)
{
    // The buffer is packed at Width bytes a row, without the picture's row step, so it needs Width
    // * Height bytes.
    for (int y = 0; y < image.Height; ++y)
        std::memcpy(buffer + size_t(y) * image.Width, image.RowFromTop(y), image.Width);
}

void writeTopFirst(TIppiImage& image, const unsigned char* buffer)
{
    for (int y = 0; y < image.Height; ++y)
        std::memcpy(image.RowFromTop(y), buffer + size_t(y) * image.Width, image.Width);
}

void mirrorColumns(TIppiImage& image)
{
    for (int y = 0; y < image.Height; ++y) {
        unsigned char* row = image.RowFromTop(y);
        std::reverse(row, row + image.Width);
    }
}

// LBP labels of the window scaled by factor, which must give exactly side x side.
void scaledLabels(TIppiImage& window, double factor, int side, int* labels)
{
    TIppiImage scaled(timGray8u);
    // The size test comes before the read because buffer holds 32 x 32 bytes at most.
    require(window.Resize(scaled, factor) && scaled.Width == side && scaled.Height == side);
    unsigned char buffer[32 * 32];
    readTopFirst(scaled, buffer);
    Calc_LBP(buffer, labels, side, side, 8, 2);
}

int clampTo(int v, int size)
{
    return v < 0 ? 0 : (v > size - 1 ? size - 1 : v);
}

}  // namespace

bool EyeFaceRegionValid(const TIppiImage& image, const TFacePosition& face)
{
    // 64-bit arithmetic keeps 2 * largest and the sums with w from overflowing int. For a 100 x 80
    // picture w may be 200 at most, and with w = 50 the centre's x may run from -50 to 149.
    const int64_t w = face.Width;
    const int64_t largest = std::max(image.Width, image.Height);
    if (w <= 0 || largest <= 0 || w > 2 * largest) return false;
    const int64_t cx = face.CenterX, cy = face.CenterY;
    return cx >= -w && cx <= image.Width - 1 + w && cy >= -w && cy <= image.Height - 1 + w;
}

int CropFaceAdjustFeatures(TIppiImage* image, TFacePosition face, int size, TPoint* points, int count, float* scale,
                           int* left, int* top)
{
    const double cx = face.CenterX, cy = face.CenterY, w = face.Width;
    const int x1 = int(cx - 0.55 * w), y1 = int(cy - 0.4 * w);
    int y2 = int(cy + 0.7 * w), x2 = int(cx + 0.55 * w);
    // Truncation can leave the sides a pixel apart, so the longer one is cut at its right or
    // bottom end. With centre (100, 100) and width 11, x runs from 93 to 106 and y from 95 to 107;
    // x2 becomes 105 and the crop is 13 x 13, ends included.
    if (x2 - x1 > y2 - y1)
        x2 = x1 + (y2 - y1);
    else
        y2 = y1 + (x2 - x1);
    TIppiImage crop(timGray8u);
    require(image->CopyTo(crop, x1, y1, x2, y2));
    // The extra 0.4 keeps the scaled length just above size, so rounding down still yields size:
    // 13 pixels times 128.4 / 13 is 128.4.
    const float s = float((size + 0.4) / double(x2 - x1 + 1));
    require(crop.Resize(*image, double(s)));
    if (points && count > 0) {
        for (int i = 0; i < count; ++i) {
            points[i].x = int(float(points[i].x - x1) * s);
            points[i].y = int(float(points[i].y - y1) * s);
        }
    }
    if (scale) *scale = s;
    if (left) *left = x1;
    if (top) *top = y1;
    return 0;
}

void PrepareEyeWindow(TIppiImage* faceCrop, bool mirror, TEyeHMaxFeatures& prototype, TEyeWindow& window)
{
    TIppiImage face(timGray8u);
    // Mirroring happens on a copy, so the caller can use the same crop again for the other eye.
    require(face.CopyFrom(*faceCrop));
    if (mirror) mirrorColumns(face);
    TIppiImage working(timGray8u);
    require(face.CopyTo(working, kEyeWindowLeft, kEyeWindowTop, kEyeWindowLeft + kEyeWindowSide - 1,
                        kEyeWindowTop + kEyeWindowSide - 1));
    unsigned char buffer[32 * 32];
    readTopFirst(working, buffer);
    IlluminationReflactanceDecomposition(buffer, 32, 32);
    // The normalised pixels go back into working because the half and quarter pictures are scaled
    // from it.
    writeTopFirst(working, buffer);
    Calc_LBP(buffer, window.Full, 32, 32, 8, 2);
    // The factors keep the 0.4-pixel margin of the resize rule: 16 x 16 and 8 x 8.
    scaledLabels(working, 0.5125, 16, window.Half);
    // 32 * 0.2625 = 8.4, just as 32 * 0.5125 = 16.4 above.
    scaledLabels(working, 0.2625, 8, window.Quarter);
    readTopFirst(working, buffer);
    // Responses are written per picture, so each window gets its own copy and the prototype's
    // filters stay untouched. The three calls below must keep their order, as each reads what the
    // one before it wrote.
    window.Features.reset(new TEyeHMaxFeatures(prototype));
    window.Features->SetPic(buffer, 32, 32);
    window.Features->ApplyS1Filters();
    window.Features->ComputeC1Features();
}

void ScoreEyeWindow(TEyeWindow& window, const eyeFeature* table, float* scores)
{
    // Levels once per window; the walk then only adds table entries.
    unsigned char s1[2][8][32 * 32], c1[2][8][32 * 32];
    const TEyeHMaxFeatures& f = *window.Features;
    for (int b = 0; b < 2; ++b)
        for (int o = 0; o < 8; ++o)
            for (int i = 0; i < 32; ++i)
                for (int j = 0; j < 32; ++j) {
                    // Response is stored row by row but C1Band column by column with a stride of
                    // 128, so the indices swap; both level arrays end up row by row. Scales 0 and
                    // 2 are read because ComputeC1Features normalises just those.
                    s1[b][o][j * 32 + i] = (unsigned char)EyeLevel(f.Response(o, 2 * b)[j * 32 + i]);
                    c1[b][o][j * 32 + i] = (unsigned char)EyeLevel(f.C1Band(o, b)[i * 128 + j]);
                }
    std::fill(scores, scores + 32 * 32, 0.f);
    for (int x = 2; x <= 29; ++x) {
        for (int y = 0; y < 32; ++y) {
            float sum = 0.f;
            ForEachEyeFeature(
                32, 32, window.Full, window.Half, window.Quarter,
                [&](int o, int b, int i, int j) { return s1[b][o][j * 32 + i]; },
                [&](int o, int b, int i, int j) { return c1[b][o][j * 32 + i]; }, x, y,
                [&](int index) { sum += table[index]; });
            scores[y * 32 + x] = sum;
        }
    }
}

bool SelectEyePosition(const float* scores, int* x, int* y)
{
    float best = 1e10f;
    bool found = false;
    *x = *y = 0;
    // Scores exist for columns 2 to 29, so a centre with both neighbours lies in 3 to 28. The
    // strict comparison keeps the first of equal sums, and a NaN sum is never chosen.
    for (int cx = 3; cx <= 28; ++cx) {
        for (int cy = 0; cy < 32; ++cy) {
            float t = scores[cy * 32 + cx];
            t += scores[cy * 32 + cx + 1];
            t += scores[cy * 32 + cx - 1];
            if (t < best) {
                best = t;
                *x = cx;
                *y = cy;
                found = true;
            }
        }
    }
    return found;
}

// The position is in crop coordinates, and with mirror in those of the mirrored crop, so the
// caller must flip x back. When no position wins, it is (0, 0) and the return value is still 0.
int FindRightEye(TIppiImage* faceCrop, int* x, int* y, bool mirror)
{
    TEyeWindow window;
    PrepareEyeWindow(faceCrop, mirror, *EyeHMaxPrototype, window);
    float scores[32 * 32];
    ScoreEyeWindow(window, EyeSVMTable, scores);
    int wx = 0, wy = 0;
    if (SelectEyePosition(scores, &wx, &wy)) {
        *x = wx + kEyeWindowLeft;
        *y = wy + kEyeWindowTop;
    } else {
        *x = *y = 0;
    }
    window.Features->FreeC1Features();
    return 0;
}

float eyeCalcValue(int width, int height, TEyeHMaxFeatures* features, int* full, int* half, int* quarter, int x,
                   int y, eyeFeature* table)
{
    float sum = 0.f;
    ForEachEyeFeature(width, height, *features, full, half, quarter, x, y, [&](int index) { sum += table[index]; });
    return sum;
}

int DetectEyesInRegion(TIppiImage* image, TFacePosition* face, TPoint* points)
{
    if (!image || !face || !points || !EyeFaceRegionValid(*image, *face)) return PORTRIM_ERR_INVALID_ARGUMENT;
    TIppiImage crop(timGray8u);
    require(crop.CopyFrom(*image));
    float s = 1.f;
    int left = 0, top = 0;
    CropFaceAdjustFeatures(&crop, *face, kEyeCropSize, nullptr, 0, &s, &left, &top);
    int ax = 0, ay = 0, bx = 0, by = 0;
    FindRightEye(&crop, &ax, &ay, false);
    FindRightEye(&crop, &bx, &by, true);
    // Undoes the crop by dividing by the scale and adding the corner. The corner can lie outside
    // the picture when the face hangs over an edge, hence the clamp.
    points[0].x = clampTo(int(float(ax) / s + float(left)), image->Width);
    points[0].y = clampTo(int(float(ay) / s + float(top)), image->Height);
    // Column bx of the mirrored crop is column 127 - bx of the plain one, so 40 becomes 87.
    points[1].x = clampTo(int(float(kEyeCropSize - 1 - bx) / s + float(left)), image->Width);
    points[1].y = clampTo(int(float(by) / s + float(top)), image->Height);
    return 0;
}

char* ChangeFileExt(char* name, char* extension)
{
    // The extension must be a dot and three characters, since the replacements below count on that
    // length.
    if (!name || !extension || !*name || std::strlen(extension) != 4 || extension[0] != '.') return nullptr;
    const size_t length = std::strlen(name);
    std::string result(name);
    if (length >= 4 && std::strcmp(name + length - 4, extension) == 0) {
        // already carries the extension
    } else if (length >= 4 && name[length - 4] == '.') {
        result.replace(length - 3, 3, extension + 1);
    } else if (length >= 5 && name[length - 5] == '.') {
        // A four-letter extension shrinks to three: "a.jpeg" with ".png" becomes "a.png".
        result.replace(length - 4, 4, extension + 1);
    } else {
        result += extension;
    }
    char* copy = new char[result.size() + 1];
    std::memcpy(copy, result.c_str(), result.size() + 1);
    return copy;
}
