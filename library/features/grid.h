// Face grids: ordered 2-D nodes marking facial features (node i is feature point i;
// nodes 0 and 1 are the eye centres), in picture coordinates with y growing downward.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/face_grids.h"
#include "data/locator_tables.h"  // kGridNodes, the nodes of a grid and so the feature points of a face

struct TSPoint {
    float x;
    float y;
};

class TGrid {
public:
    int Reserved1 = 0;  // kept for the grid's owner
    int Reserved2 = 0;
    std::vector<TSPoint> Nodes;

    TGrid() = default;
    TGrid(const TGrid& other) : Reserved1(other.Reserved1), Reserved2(other.Reserved2)
    {
        Nodes.reserve(other.Nodes.size());
        Nodes = other.Nodes;
    }
    TGrid& operator=(const TGrid&) = default;
    virtual ~TGrid() = default;

    void Clear() { Nodes.clear(); }
    void AddNode(TSPoint p) { Nodes.push_back(p); }
    int NodeCount() const { return int(Nodes.size()); }
    // Bounds-checked node access (an index past the end throws std::out_of_range).
    TSPoint& Node(int i) { return Nodes.at(size_t(i)); }
    const TSPoint& Node(int i) const { return Nodes.at(size_t(i)); }

    void Assign(TGrid other);
    void Scale(float s);
    void Scale(float sx, float sy, float cx, float cy);
    void Shift(float dx, float dy);
    // Rotation about (cx, cy) by angle radians, clockwise on the picture for a positive angle.
    void RotateNB(int cx, int cy, float angle);
    // The same, each result clamped into a w x h picture.
    void Rotate(int cx, int cy, int w, int h, float angle);
    // The clamped rotation about the centre of the nodes' integer bounding box.
    void Rotate(int w, int h, float angle);
    void FindCenter(int* cx, int* cy) const;

    // Hex grid string: 1 on success, -1 when the string is too short.
    int LoadFromString(const char* s);
    int LoadFromFileInt(const char* path, int& w, int& h);
    int SaveToFileInt(const char* path, int w, int h) const;
    int LoadFromBinary() { return -1; }
};

extern const char hex_codes[17];
char* byte2hex(unsigned char b);
unsigned char hex2byte(const char* s);
int hex2int(const char* s);

void CalcGridSize(TGrid g, int* w, int* h);
// The square face frame of g (1.5 x the nodes' box width, 1.2 x its height, squared up);
// not clamped: w and h only decide on which side an odd pixel goes. Always 0.
int CalculateFaceFramePositionNB(TGrid g, int* x1, int* y1, int* x2, int* y2, int w, int h);
// The same frame kept inside a w x h picture. Always 0.
int CalculateFaceFramePosition(TGrid g, int* x1, int* y1, int* x2, int* y2, int w, int h);

// The average face in a 256 x 256 frame; filled when the locator prototype is built.
extern TGrid MeanGrid40;
