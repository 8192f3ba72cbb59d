/*
 * Brings a face into a level frame of about 256 pixels, runs the node search there and carries the
 * nodes back to the picture. NormaliseFace crops, scales, turns, crops and scales again, and
 * records each step's numbers in FaceNormalisation. MapToFace replays those numbers on points and
 * MapToPicture undoes them in reverse order, so a change to one step has to be made in all three.
 */
#include "features/feature_pipeline.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "features/locator_prototype.h"
#include "features/neuro_locator.h"
#include "kit/pi.h"

namespace {

// The centre about which TIppiImage::Rotate turns a w x h picture, in top-based rows.
TSPoint turnCentre(int w, int h)
{
    // Integer halves matter here: a 256 x 256 picture turns about (128, 127).
    return TSPoint{float(w / 2), float(h - 1 - h / 2)};
}

// Unlike TGrid::Rotate this does not clamp, so turning by the opposite angle brings the points
// back.
void turnAbout(TGrid& g, TSPoint c, double angle)
{
    const double co = std::cos(angle);
    const double si = std::sin(angle);
    for (TSPoint& p : g.Nodes) {
        const double dx = double(p.x) - c.x;
        const double dy = double(p.y) - c.y;
        p = TSPoint{float(c.x + dx * co - dy * si), float(c.y + dx * si + dy * co)};
    }
}

// Where a scaling by f of a picture h rows high into h2 rows puts a point: pixel
// centres scale about the first column and the bottom row.
TSPoint scaled(TSPoint p, double f, int h, int h2)
{
    // With f = 2, h = 100 and h2 = 200, the point (0, 99) goes to (0.5, 198.5), the middle of the
    // two pixels it became.
    return TSPoint{float(p.x * f + 0.5 * (f - 1)), float(p.y * f + (h2 - 0.5 - (h - 0.5) * f))};
}

// The exact inverse of scaled, up to rounding; it needs the same f, h and h2.
TSPoint unscaled(TSPoint p, double f, int h, int h2)
{
    return TSPoint{float((p.x - 0.5 * (f - 1)) / f), float((p.y - (h2 - 0.5 - (h - 0.5) * f)) / f)};
}

struct Frame {
    int x1, y1, x2, y2;
};

Frame faceFrame(const TGrid& g, int w, int h)
{
    Frame f{};
    CalculateFaceFramePositionNB(g, &f.x1, &f.y1, &f.x2, &f.y2, w, h);
    return f;
}

}  // namespace

bool FacePositionUsable(const TFacePosition& face, int width, int height)
{
    // 64 bits keep the doubled sizes from overflowing. A 640 x 480 picture accepts widths 1 to
    // 1280 and centres from (-640, -480) to (1280, 960).
    const int64_t side = std::max(width, height);
    if (face.Width <= 0 || face.Width > 2 * side) return false;
    if (face.CenterX < -int64_t(width) || face.CenterX > 2 * int64_t(width)) return false;
    if (face.CenterY < -int64_t(height) || face.CenterY > 2 * int64_t(height)) return false;
    return std::isfinite(face.Angle) && std::fabs(face.Angle) <= 360.0;
}

// Places the mean grid on the face: centred, scaled by width / 150, lifted by a tenth of
// the width and turned by the face's angle.
static TGrid placedMeanGrid(const TFacePosition& face)
{
    TGrid g(MeanGrid40);
    int cx = 0;
    int cy = 0;
    g.FindCenter(&cx, &cy);
    // Scale multiplies about the origin, so the grid's centre has to be there first.
    g.Shift(-float(cx), -float(cy));
    const double w = face.Width;
    g.Scale(float(w / 150.0));
    const double lift = std::floor(0.1 * w + 0.5);
    g.Shift(float(face.CenterX), float(face.CenterY - lift));
    // The pivot is the lifted centre, where the grid's own centre now lies. The angle is in
    // degrees and changes sign on the way to radians.
    g.RotateNB(face.CenterX, int(face.CenterY - lift), float((face.Angle / -180.0) * double(kPiSingle)));
    return g;
}

bool NormaliseFace(TIppiImage& grey, const TFacePosition& face, FaceNormalisation* out)
{
    TGrid g = placedMeanGrid(face);
    const Frame f1 = faceFrame(g, grey.Width, grey.Height);
    // The margin is the side divided by twice the square root of 2. For a side of 200 it is 70, so
    // the crop reaches 170 from the centre while the square's corners lie 141 away, which leaves
    // room for the turn.
    const int mx = int((f1.x2 - f1.x1) / 2.8284271247461903);
    const int my = int((f1.y2 - f1.y1) / 2.8284271247461903);
    TIppiImage first(timGray8u);
    if (!grey.CopyTo(first, f1.x1 - mx, f1.y1 - my, f1.x2 + mx, f1.y2 + my)) return false;
    out->Frame1X = f1.x1 - mx;
    out->Frame1Y = f1.y1 - my;
    out->Frame1Height = first.Height;
    g.Shift(float(mx - f1.x1), float(my - f1.y1));

    // The longer side becomes 256: a crop of 400 gets the factor 0.64.
    const float s1 = float(256.0 / std::max(first.Width, first.Height));
    TIppiImage scaled(timGray8u);
    if (!first.Resize(scaled, s1)) return false;
    first.FreeImage();
    g.Scale(s1);
    out->Scale1 = s1;

    const float a = float(std::atan2(g.Node(1).y - g.Node(0).y, g.Node(1).x - g.Node(0).x));
    TIppiImage turned(timGray8u);
    if (!scaled.Rotate(turned, (a / -kPiSingle) * 180.0f)) return false;
    g.Rotate(scaled.Width, scaled.Height, -a);
    out->EyeAngle = a;
    // Recorded now because the second crop below overwrites scaled, and the mappings need the size
    // it had when it was turned.
    out->TurnWidth = scaled.Width;
    out->TurnHeight = scaled.Height;

    const Frame f2 = faceFrame(g, scaled.Width, scaled.Height);
    if (!turned.CopyTo(scaled, f2.x1, f2.y1, f2.x2, f2.y2)) return false;
    g.Shift(-float(f2.x1), -float(f2.y1));
    // The frame's corners are inclusive, hence the + 1.
    const float s2 = float(256.0 / std::max(f2.x2 + 1 - f2.x1, f2.y2 + 1 - f2.y1));
    if (!scaled.Resize(out->Face, s2)) return false;
    g.Scale(s2);
    out->Frame2X = f2.x1;
    out->Frame2Y = f2.y1;
    out->Frame2Height = f2.y2 + 1 - f2.y1;
    out->Scale2 = s2;
    out->StartGrid = g;
    return true;
}

void MapToFace(const FaceNormalisation& norm, TGrid& g)
{
    const TSPoint centre = turnCentre(norm.TurnWidth, norm.TurnHeight);
    g.Shift(-float(norm.Frame1X), -float(norm.Frame1Y));
    // TurnHeight is also the height after the first scaling, since the scaled picture is the one
    // that gets turned.
    for (TSPoint& p : g.Nodes) p = scaled(p, norm.Scale1, norm.Frame1Height, norm.TurnHeight);
    turnAbout(g, centre, -double(norm.EyeAngle));
    g.Shift(-float(norm.Frame2X), -float(norm.Frame2Y));
    for (TSPoint& p : g.Nodes) p = scaled(p, norm.Scale2, norm.Frame2Height, norm.Face.Height);
}

void MapToPicture(const FaceNormalisation& norm, TGrid& g, int width, int height)
{
    const TSPoint centre = turnCentre(norm.TurnWidth, norm.TurnHeight);
    for (TSPoint& p : g.Nodes) p = unscaled(p, norm.Scale2, norm.Frame2Height, norm.Face.Height);
    g.Shift(float(norm.Frame2X), float(norm.Frame2Y));
    turnAbout(g, centre, double(norm.EyeAngle));
    for (TSPoint& p : g.Nodes) p = unscaled(p, norm.Scale1, norm.Frame1Height, norm.TurnHeight);
    g.Shift(float(norm.Frame1X), float(norm.Frame1Y));
    // Clamping waits until the last step: done earlier it would move nodes by amounts the
    // remaining steps then distort.
    for (TSPoint& p : g.Nodes) {
        p.x = std::min(std::max(p.x, 0.0f), float(width - 1));
        p.y = std::min(std::max(p.y, 0.0f), float(height - 1));
    }
}

int DetectFacialFeaturesInRegion(TIppiImage* image, TFacePosition* face, TPoint (*points)[kGridNodes],
                                 float (*confidences)[kGridNodes], int)
{
    if (!image || !face || !points) return PORTRIM_ERR_INVALID_ARGUMENT;
    if (!FacePositionUsable(*face, image->Width, image->Height)) return PORTRIM_ERR_INVALID_ARGUMENT;
    std::unique_ptr<TNeuroLocator> locator = CopyFeatureLocator();
    if (!locator) return PORTRIM_ERR_INVALID_ARGUMENT;  // no prototype: not initialised
    FaceNormalisation norm;
    if (!NormaliseFace(*image, *face, &norm)) throw std::bad_alloc();
    TGrid g(norm.StartGrid);
    // The search works on g through this pointer, so g has to stay alive until LocateGrid returns.
    locator->Grid = &g;
    locator->LocateGrid(norm.Face);
    MapToPicture(norm, g, image->Width, image->Height);
    if (confidences)
        for (int i = 0; i < kGridNodes; ++i) (*confidences)[i] = locator->Confidence[i];
    // The nodes are already clamped, so truncation yields pixels from 0 to width - 1 and height -
    // 1.
    for (int i = 0; i < kGridNodes; ++i) (*points)[i] = TPoint{int(g.Node(i).x), int(g.Node(i).y)};
    return 0;
}
