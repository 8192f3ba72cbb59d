// The annotated face sets used to train and measure the feature locator: IMM (58
// landmarks) and Caltech web faces (eyes, nose tip, mouth centre), turned into 40-node
// truth grids in the node order of the library's mean grid.
#pragma once

#include <string>
#include <vector>

#include "features/grid.h"
#include "image/TIppiImage.h"

struct AnnotatedFace {
    std::string image;  // path of the photo
    std::string person;  // IMM person number, or the Caltech picture name
    TGrid truth;         // 40 nodes; unmarked nodes placed by fitting the mean grid
    bool marked[40] = {};
    bool heldOut = false;
};

// The IMM faces; every fifth person (05, 10, ... 40, all six photos) is held out.
std::vector<AnnotatedFace> LoadImmFaces(const std::string& dataDir);
// Caltech faces with at least minEyeDistance pixels between the eyes; every fifth
// picture is held out.
std::vector<AnnotatedFace> LoadCaltechFaces(const std::string& dataDir, float minEyeDistance);

// Loads a JPEG as a grey picture (the library's grey conversion); false on failure.
bool LoadGreyJpeg(const std::string& path, TIppiImage& grey);
// Loads a JPEG as an RGB picture; false on failure.
bool LoadRgbJpeg(const std::string& path, TIppiImage& rgb);

// Mirrors a picture left to right, and a grid with it (left and right nodes swapped).
void MirrorPicture(const TIppiImage& src, TIppiImage& dst);
TGrid MirrorGrid(const TGrid& g, int width);
void MirrorMarks(const bool in[40], bool out[40]);

// Distance between the eye centres (nodes 0 and 1).
float EyeDistance(const TGrid& g);

// The face position a detector would report for these truth nodes: the box whose placed
// mean grid puts its eyes on the truth's eyes, then scaled by (1 + scaleJitter), moved by
// (dx, dy) face widths and turned by angleJitter degrees.
struct TFacePosition;
TFacePosition FacePositionFor(const TGrid& truth, double scaleJitter, double dx, double dy, double angleJitter);
