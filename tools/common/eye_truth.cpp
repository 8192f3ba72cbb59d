/*
 * Gathers faces with known eye positions from two labelled picture sets, decodes their JPEGs to
 * 8-bit grey and derives a face box from a pair of eyes. Both loaders append to one list, the imm
 * faces first, and mark about a fifth of the pictures as held out. A label file that cannot be
 * opened adds no samples and reports nothing. Loading reads only the labels; pictures are decoded
 * one at a time by path.
 */
#include "eye_truth.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include <jpeglib.h>

namespace {

struct JpegFailure {
    // Must stay the first member: onJpegError casts the manager's address back to the whole
    // struct.
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// libjpeg requires error_exit not to return, and its default ends the process. The jump lands in
// decodeGrey's setjmp branch, which returns -1.
void onJpegError(j_common_ptr info)
{
    longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
}

// C-style so the jump leaves nothing to destroy: rows go straight into the picture.
int decodeGrey(FILE* file, TIppiImage* grey)
{
    jpeg_decompress_struct info;
    JpegFailure failure;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = onJpegError;
    failure.manager.output_message = [](j_common_ptr) {};
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        return -1;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // Set between reading the header, which chooses a default colour space, and starting
    // decompression, which fixes the output format and size.
    info.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&info);
    if (!grey->AllocNew(int(info.output_width), int(info.output_height))) {
        jpeg_destroy_decompress(&info);
        return -1;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = grey->RowFromTop(int(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return 0;
}

void loadImm(const std::string& dir, std::vector<FaceSample>& out)
{
    std::ifstream in(dir + "/eye_centres_px.csv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        // Commas become spaces so that >> can split the fields.
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream fields(line);
        FaceSample s;
        std::string name;
        fields >> name >> s.eyes.leftX >> s.eyes.leftY >> s.eyes.rightX >> s.eyes.rightY;
        if (!fields) continue;
        s.path = dir + "/images/" + name;
        s.set = "imm";
        // Splits by the number in the first two characters, so names sharing it stay on one side:
        // 10 is held out, 11 is not. std::stoi throws if the name does not start with a number.
        s.heldOut = std::stoi(name.substr(0, 2)) % 5 == 0;
        out.push_back(s);
    }
}

void loadCaltech(const std::string& dir, std::vector<FaceSample>& out)
{
    std::ifstream in(dir + "/eyes_nose_mouth.txt");
    std::string line;
    std::vector<FaceSample> faces;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        FaceSample s;
        std::string name;
        fields >> name >> s.eyes.leftX >> s.eyes.leftY >> s.eyes.rightX >> s.eyes.rightY;
        if (!fields) continue;
        s.path = dir + "/images/" + name;
        s.set = "caltech";
        faces.push_back(s);
    }
    // A picture may have several faces. Splitting over sorted, distinct paths keeps them together
    // and makes the result independent of line order: indices 4, 9, 14 are held out.
    std::vector<std::string> pictures;
    for (const FaceSample& s : faces) pictures.push_back(s.path);
    std::sort(pictures.begin(), pictures.end());
    pictures.erase(std::unique(pictures.begin(), pictures.end()), pictures.end());
    std::map<std::string, bool> heldOut;
    for (size_t i = 0; i < pictures.size(); ++i) heldOut[pictures[i]] = i % 5 == 4;
    for (FaceSample& s : faces) {
        s.heldOut = heldOut[s.path];
        out.push_back(s);
    }
}

}  // namespace

std::vector<FaceSample> LoadFaceSamples(const std::string& dataDir)
{
    std::vector<FaceSample> samples;
    loadImm(dataDir + "/faces/imm", samples);
    loadCaltech(dataDir + "/faces/caltech", samples);
    return samples;
}

// A file that cannot be opened leaves grey untouched; a failed decode may leave it partly filled.
bool ReadGreyJpeg(const std::string& path, TIppiImage& grey)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    grey.FreeImage();
    grey.Mode = timGray8u;
    const int result = decodeGrey(file, &grey);
    std::fclose(file);
    return result == 0;
}

float EyeDistance(const EyeTruth& e)
{
    return std::hypot(e.rightX - e.leftX, e.rightY - e.leftY);
}

// Eyes at (100, 120) and (160, 120) are 60 apart, giving width 138 and centre (130, 138). The
// angle stays 0 even for slanted eyes.
TFacePosition FaceFromEyes(const EyeTruth& e)
{
    const float d = EyeDistance(e);
    TFacePosition face;
    face.Width = int(std::lround(2.3f * d));
    face.CenterX = int(std::lround((e.leftX + e.rightX) / 2));
    face.CenterY = int(std::lround((e.leftY + e.rightY) / 2 + 0.13f * face.Width));
    face.Angle = 0;
    return face;
}
