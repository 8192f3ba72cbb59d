// The pieces of the feature locator's trainer: normalised faces, the networks' training
// and reliability, searches with trained networks, and the generated sources.
#pragma once

#include <string>
#include <vector>

#include "face_sets.h"
#include "features/neural_network.h"
#include "image/TIppiImage.h"

// One normalised face: the work picture (row-reversed, as the locator keeps it) and the
// truth nodes in its coordinates.
struct TrainingFace {
    TIppiImage work{timGray8u};
    TGrid truth;
    bool marked[40] = {};
    FaceSet set = FaceSet::Imm;
    bool detected = false;  // normalised from the library's detection
};

// One annotated face's truth for the shape modes, in any picture's coordinates.
struct ShapeSample {
    TGrid truth;
    bool marked[40] = {};
};

// A patch network as it trains: hidden weights W and biases b, output weights v and bias c.
struct Net {
    float W[kHiddenNeurons][kPatchInputs];
    float b[kHiddenNeurons];
    float v[kHiddenNeurons];
    float c;
};

void RowReversed(const TIppiImage& picture, TIppiImage& work);

// Trains network n on the faces that mark node n (a node that no face marks learns from
// the fitted positions of the IMM and HELEN faces); wins[n] receives how often, on the
// check faces, its truth scores better than a position 6 pixels away.
void TrainNetworks(std::vector<Net>& nets, const std::vector<TrainingFace>& faces,
                   const std::vector<TrainingFace>& check, int epochs, float rate, int threads,
                   std::vector<float>* wins);

// The output neuron's input sum of network n at positions on a 4-pixel lattice within
// 20 pixels of node n on the check faces (those that teach n, as above).
std::vector<float> OutputSums(const Net& net, int n, const std::vector<TrainingFace>& check);
// The standard deviation of a network's output with its output layer scaled by s.
float OutputSpread(const std::vector<float>& sums, float s);

// Runs the library's search with these networks on each face; prints, per set, how
// often both eyes land within 0.10 of the eye distance and returns the mean of those
// shares over the sets.
double SearchFaces(const std::vector<Net>& nets, const std::vector<const TrainingFace*>& faces, int threads);

// library/data/locator_weights.cpp: the weight stream, one record per network.
void WriteWeights(const std::string& path, const std::vector<Net>& nets);
// library/data/shape_modes.cpp (shape_model.cpp).
void WriteShapeModes(const std::string& path, const std::vector<ShapeSample>& shapes);
