// The JPEG, PNG and BMP readers and writers on open streams, for callers that hold a FILE*
// of their own (the TIppiImage file methods in picture_files.cpp open the named file, or
// its replacement, and call these). Codes as the methods: 0 on success, negative on
// failure; the stream stays open.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "image/TIppiImage.h"

// Why the calling thread's last load or save ended. The codes above stay as the callers
// know them; this keeps the reason, for tests and benchmarks.
enum class CodecStatus {
    kOk,
    kTruncated,            // the data ends before the picture does
    kTooLargeForItsBytes,  // beyond the size or cost limits (decode_limits.h)
    kUnsupportedLayout,    // a valid file of a kind or layout the codec does not read
    kCorrupt,              // not a file of the format, or data the decoder rejects
    kIo,                   // a stream or file that cannot be opened, read or written
    kNoMemory,             // an allocation within the limits failed
};
CodecStatus LastCodecStatus();
// Records the reason, and returns code (the call's public result) for convenience.
int NoteCodecStatus(CodecStatus status, int code = 0);

int LoadJpegStream(TIppiImage& image, FILE* file);
// Writes a three-component JPEG at the given quality (0 to 100); -1 on any failure.
// The file form replaces an existing file only when the whole new one is written.
int SaveJpegStream(TIppiImage& image, FILE* file, int quality);
int SaveJpegFile(TIppiImage& image, const char* path, int quality);
// Reads the PNG signature itself (-2 when it is missing).
int LoadPngStream(TIppiImage& image, FILE* file);
// Writes an 8-bit RGBA PNG; the codes of TIppiImage::SaveToPngFile.
int SavePngStream(TIppiImage& image, FILE* file);

// A BMP file into the picture, in the picture's mode; -1 when it is refused (the
// picture is then unchanged).
int LoadBitmapStream(TIppiImage& image, FILE* file);
// Writes a 24-bit BMP; -1 on failure.
int SaveBitmapStream(TIppiImage& image, FILE* file);

// One decoded row of 1, 3 or 4 samples a pixel into a picture row of mode 0, 1 or 2.
// keepFourth: a fourth sample is alpha (PNG); otherwise it is dropped and alpha is 255.
void ConvertDecodedRow(const uint8_t* samples, int channels, bool keepFourth, uint8_t* row, int mode, int width);
// A decoded row of C, M, Y, K (Adobe's inverted samples) into R, G, B in place: the
// first 3 x width bytes hold the result.
void CmykRowToRgb(uint8_t* samples, int width);
// The rows a writer hands its encoder, top row first, as R, G, B samples (R, G, B, A
// withAlpha): rows already in that layout are lent as stored, others are converted into
// one row of samples (float pictures give zeros).
class EncoderRows {
public:
    EncoderRows(const TIppiImage& image, bool withAlpha);
    // False for a picture that has a size but no pixels: the writers refuse it.
    bool Writable() const;
    int Width() const { return image_.Width; }
    int Height() const { return image_.Height; }
    // Picture row y, counted from the top.
    uint8_t* Row(int y);

private:
    const TIppiImage& image_;
    bool withAlpha_;
    bool lent_;  // the picture's own rows are already in the encoder's layout
    std::vector<uint8_t> samples_;
};
