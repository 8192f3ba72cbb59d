/*
 * Moves, scales, turns, stores and loads a list of points, and derives a square crop frame from
 * it. The transforms change the nodes in place, and the frame functions work on a copy. Frames and
 * centres come from one bounding box of truncated coordinates, which is widened, then squared, and
 * in one variant pushed back towards the picture.
 */
#include "features/grid.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

TGrid MeanGrid40;

// A digit's place is its value, so the order is fixed. Lower-case letters are not in the alphabet
// and read as 0.
const char hex_codes[17] = "0123456789ABCDEF";

namespace {

int digitValue(char c)
{
    // strchr also finds the terminating zero, at place 16, so c is tested as well.
    const char* p = std::strchr(hex_codes, c);
    return p && c ? int(p - hex_codes) : 0;  // outside the alphabet: 0
}

// Picture coordinates are truncated toward zero; values beyond int are clamped so a
// stray node cannot overflow the conversion.
int truncated(float v)
{
    // The negated comparison is also true for NaN, which v != v then tells apart and turns into 0.
    if (!(v > float(INT_MIN))) return v != v ? 0 : INT_MIN;
    if (!(v < float(INT_MAX))) return INT_MAX;
    return int(v);
}

int truncated(double v)
{
    if (!(v > double(INT_MIN))) return v != v ? 0 : INT_MIN;
    if (!(v < double(INT_MAX))) return INT_MAX;
    return int(v);
}

struct Box {
    int x1, y1, x2, y2;
};

// Minima start at the top of the int range so pictures of any size frame correctly;
// maxima start at 0 as the frame has always done.
Box nodeBox(const TGrid& g, int maxStart)
{
    // With maxStart 0, a grid wholly at negative coordinates gets a box that ends at 0; FindCenter
    // passes INT_MIN to get the true maxima. An empty grid leaves the minima at INT_MAX, so
    // FindCenter and the frame functions test for it first.
    Box b{INT_MAX, INT_MAX, maxStart, maxStart};
    for (int i = 0; i < g.NodeCount(); ++i) {
        const int x = truncated(g.Node(i).x);
        const int y = truncated(g.Node(i).y);
        b.x1 = std::min(b.x1, x);
        b.y1 = std::min(b.y1, y);
        b.x2 = std::max(b.x2, x);
        b.y2 = std::max(b.y2, y);
    }
    return b;
}

// Widens the shorter side of [lo, hi] by d, the odd pixel going up while it stays below
// bound - 1, else down.
void squareUp(int& lo, int& hi, int d, int bound)
{
    // Widening 10..20 by 5 with bound 100 gives 8..22, and the odd pixel makes it 8..23.
    lo -= d / 2;
    hi += d / 2;
    if (d % 2) {
        if (hi < bound - 1)
            ++hi;
        else
            --lo;
    }
}

// Steps 1 to 3 of the frame: the box widened 1.5 x and 1.2 x about its centre.
Box widenedBox(const Box& b)
{
    const int w = b.x2 - b.x1;
    const int h = b.y2 - b.y1;
    // The centre is cut to a whole pixel before widening. A box of 100..200 both ways has its
    // centre at 150 and becomes 75..225 across and 90..210 down.
    const double cx = truncated(b.x1 + 0.5 * w);
    const double cy = truncated(b.y1 + 0.5 * h);
    return Box{truncated(cx - 0.5 * (1.5 * w)), truncated(cy - 0.5 * (1.2 * h)), truncated(cx + 0.5 * (1.5 * w)),
               truncated(cy + 0.5 * (1.2 * h))};
}

}  // namespace

void TGrid::Assign(TGrid other)
{
    // The argument is a copy, so clearing first is harmless even when a grid is assigned to
    // itself.
    Clear();
    for (int i = 0; i < other.NodeCount(); ++i) AddNode(other.Node(i));
}

void TGrid::Scale(float s)
{
    for (TSPoint& p : Nodes) {
        p.x *= s;
        p.y *= s;
    }
}

void TGrid::Scale(float sx, float sy, float cx, float cy)
{
    for (TSPoint& p : Nodes) {
        p.x = (p.x - cx) * sx + cx;
        p.y = (p.y - cy) * sy + cy;
    }
}

void TGrid::Shift(float dx, float dy)
{
    for (TSPoint& p : Nodes) {
        p.x += dx;
        p.y += dy;
    }
}

namespace {

TSPoint turned(TSPoint p, int cx, int cy, double c, double s)
{
    const float dx = p.x - float(cx);
    const float dy = p.y - float(cy);
    // A quarter turn takes (1, 0) about the origin to (0, 1), downwards when rows count from the
    // top.
    return TSPoint{float(cx + dx * c - dy * s), float(cy + dx * s + dy * c)};
}

}  // namespace

void TGrid::RotateNB(int cx, int cy, float angle)
{
    const double c = std::cos(double(angle));
    const double s = std::sin(double(angle));
    for (TSPoint& p : Nodes) p = turned(p, cx, cy, c, s);
}

void TGrid::Rotate(int cx, int cy, int w, int h, float angle)
{
    const double c = std::cos(double(angle));
    const double s = std::sin(double(angle));
    for (TSPoint& p : Nodes) {
        const TSPoint q = turned(p, cx, cy, c, s);
        // A node that hits the border loses its true place, so this turn cannot always be undone;
        // RotateNB leaves nodes unclamped.
        p.x = q.x < 0 ? 0.0f : (q.x >= float(w - 1) ? float(w - 1) : q.x);
        p.y = q.y < 0 ? 0.0f : (q.y >= float(h - 1) ? float(h - 1) : q.y);
    }
}

void TGrid::Rotate(int w, int h, float angle)
{
    int cx = 0;
    int cy = 0;
    // The pivot is the centre of the nodes' box, not of the w x h picture, which only sets the
    // clamp.
    FindCenter(&cx, &cy);
    Rotate(cx, cy, w, h, angle);
}

void TGrid::FindCenter(int* cx, int* cy) const
{
    if (Nodes.empty()) {
        *cx = 0;
        *cy = 0;
        return;
    }
    const Box b = nodeBox(*this, INT_MIN);
    // Halving the difference in 64 bits keeps wide spans from overflowing.
    *cx = int(b.x1 + (int64_t(b.x2) - b.x1) / 2);
    *cy = int(b.y1 + (int64_t(b.y2) - b.y1) / 2);
}

unsigned char hex2byte(const char* s)
{
    return static_cast<unsigned char>(digitValue(s[0]) * 16 + digitValue(s[1]));
}

int hex2int(const char* s)
{
    const unsigned v = unsigned(hex2byte(s)) << 8 | hex2byte(s + 2);
    // The 16-bit cast brings back the sign: "FFFE" is 65534 and becomes -2.
    return int(static_cast<int16_t>(v));
}

char* byte2hex(unsigned char b)
{
    // The caller owns the three bytes and releases them with delete[].
    char* out = new char[3];
    out[0] = hex_codes[b >> 4];
    out[1] = hex_codes[b & 15];
    out[2] = 0;
    return out;
}

// The string holds a four-digit count, then four digits each for x and y of every node, so two
// nodes need 20 characters. Under 4 characters the grid stays as it was; a string too short for
// its count returns -1 with the grid already emptied.
int TGrid::LoadFromString(const char* s)
{
    const size_t length = std::strlen(s);
    if (length < 4) return -1;
    const int count = hex2int(s);
    Clear();
    if (count < 1) return 1;
    if (length < 4 + 8 * size_t(count)) return -1;
    for (int i = 0; i < count; ++i) {
        const char* node = s + 4 + 8 * i;
        AddNode(TSPoint{float(hex2int(node)), float(hex2int(node + 4))});
    }
    return 1;
}

int TGrid::SaveToFileInt(const char* path, int w, int h) const
{
    FILE* f = std::fopen(path, "w");
    if (!f) return -1;
    std::fprintf(f, "%d\n", NodeCount());
    for (const TSPoint& p : Nodes) std::fprintf(f, "%f %f\n", double(p.x), double(p.y));
    std::fprintf(f, "Size\n%d %d\n", w, h);
    std::fclose(f);
    return 0;
}

int TGrid::LoadFromFileInt(const char* path, int& w, int& h)
{
    FILE* f = std::fopen(path, "r");
    if (!f) return -1;
    Clear();
    int count = 0;
    if (std::fscanf(f, "%d", &count) != 1) count = 0;
    for (int i = 0; i < count; ++i) {
        TSPoint p{0, 0};  // a failed read appends the origin
        if (std::fscanf(f, "%f %f", &p.x, &p.y) != 2) p = TSPoint{0, 0};
        AddNode(p);
    }
    char word[1024];
    // The width limit leaves room for the terminator. The size line may be missing, and w and h
    // change only when both numbers are read.
    if (!std::feof(f) && std::fscanf(f, "%1023s", word) == 1) {
        for (char* c = word; *c; ++c) *c = char(std::toupper(static_cast<unsigned char>(*c)));
        int fw = 0;
        int fh = 0;
        if (std::strcmp(word, "SIZE") == 0 && std::fscanf(f, "%d %d", &fw, &fh) == 2) {
            w = fw;
            h = fh;
        }
    }
    std::fclose(f);
    return 0;
}

void CalcGridSize(TGrid g, int* w, int* h)
{
    const Box b = nodeBox(g, 0);
    *w = b.x2 - b.x1;
    *h = b.y2 - b.y1;
}

// The frame may reach outside the picture; w and h only decide where an odd pixel goes. The box
// 100..200 both ways widens to 75..225 by 90..210, and the 30 missing rows make it 75..225 both
// ways.
int CalculateFaceFramePositionNB(TGrid g, int* x1, int* y1, int* x2, int* y2, int w, int h)
{
    Box f{0, 0, 0, 0};
    if (g.NodeCount() > 0) f = widenedBox(nodeBox(g, 0));
    const int dw = f.x2 - f.x1;
    const int dh = f.y2 - f.y1;
    if (dh > dw)
        squareUp(f.x1, f.x2, dh - dw, w);
    else if (dw > dh)
        squareUp(f.y1, f.y2, dw - dh, h);
    *x1 = f.x1;
    *y1 = f.y1;
    *x2 = f.x2;
    *y2 = f.y2;
    return 0;
}

namespace {

// Moves the range without changing its length: -5..20 becomes 0..25. A range too long for the
// bound ends with lo below 0.
void slideInside(int& lo, int& hi, int bound)
{
    if (lo < 0) {
        hi += -lo;
        lo = 0;
    }
    if (hi >= bound) {
        lo -= hi - (bound - 1);
        hi = bound - 1;
    }
}

}  // namespace

int CalculateFaceFramePosition(TGrid g, int* x1, int* y1, int* x2, int* y2, int w, int h)
{
    Box b{0, 0, 0, 0};
    if (g.NodeCount() > 0) b = nodeBox(g, 0);
    b.x1 = std::max(b.x1, 0);
    b.y1 = std::max(b.y1, 0);
    if (b.x2 >= w) b.x2 = w;
    if (b.y2 >= h) b.y2 = h;
    // Clipping comes both before and after the widening, so the square is built from the part of
    // the frame inside the picture.
    Box f = widenedBox(b);
    f.y1 = std::max(f.y1, 0);
    f.x1 = std::max(f.x1, 0);
    f.x2 = std::min(f.x2, w - 1);
    f.y2 = std::min(f.y2, h - 1);
    const int dw = f.x2 - f.x1;
    const int dh = f.y2 - f.y1;
    if (dh > dw) {
        squareUp(f.x1, f.x2, dh - dw, w);
        slideInside(f.x1, f.x2, w);
    } else if (dw > dh) {
        squareUp(f.y1, f.y2, dw - dh, h);
        slideInside(f.y1, f.y2, h);
    }
    // Reached when the square is wider than the picture: with w = 90 a side of 100 arrives as
    // -11..89 and moves by 5 to -6..94, sharing the overhang between both sides.
    if (f.x1 < 0) {
        const int move = -f.x1 / 2;
        f.x1 += move;
        f.x2 += move;
    }
    *x1 = f.x1;
    *y1 = f.y1;
    *x2 = f.x2;
    *y2 = f.y2;
    return 0;
}
