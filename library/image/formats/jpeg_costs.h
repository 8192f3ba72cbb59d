// What a JPEG decode costs, and what the bytes its decoder reads justify: the memory it
// allocates, and the work of its scans, priced from the markers before anything is
// decoded and checked again as libjpeg reads scans and rows (decode_limits.h has the
// rules). libjpeg hands the progress monitor to DecodeAccount, which stops a decode
// that outruns its bytes by failing it through the error exit.
#pragma once

#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "image/formats/picture_bytes.h"

// Bytes a decode into a picture of mode allocates for a frame of width x height with
// the sampling libjpeg has read: the picture, a file of several scans' coefficients
// (kept whole until its last scan), and libjpeg's few rows of every component.
int64_t JpegDecodeBytes(j_decompress_ptr cinfo, int mode, int64_t width, int64_t height);

// Samples libjpeg reconstructs for the frame it has read: every block of every component
// goes through an inverse transform, upsampling and colour conversion, and a CMYK
// picture reconstructs four samples for each pixel of three bytes it leaves.
int64_t JpegDecodedSamples(j_decompress_ptr cinfo);

// Work of one scan over `blocks` blocks, in units of a few nanoseconds a block: a scan
// that decodes DC coefficients (or a sequential scan's whole blocks) costs 4 a block, a
// first pass over an AC band 2, and a refinement pass, which walks every coefficient of
// its band whatever the data says, 1 more for every 8 coefficients of the band.
int64_t JpegScanWork(int64_t blocks, int ss, int se, int ah);

// The work of every scan the plan lists (blocks as libjpeg counts them for the frame it
// has read; a scan naming a component the frame lacks is taken to cover them all).
int64_t JpegPlanWork(j_decompress_ptr cinfo, const JpegScanPlan& plan);

// Where libjpeg's source stands in the stream the plan was read from.
using JpegSourcePosition = int64_t (*)(j_decompress_ptr cinfo, const void* source);

// The running account of a decode. Before it starts, Priced says whether its size (the
// larger of the bytes it allocates and the samples it reconstructs) and its scan plan
// are justified by the scan data the markers declare; while libjpeg reads, the
// part of the work done so far (by the scans' work, or the rows of a file of one scan)
// must stay justified by the scan data read so far, so that data counted but never read
// (filler after a scan's data) stops the decode about where its bytes run out. Spent
// tells afterwards whether the account stopped it.
class DecodeAccount {
public:
    // Arms the account as the decode's progress monitor, after the header is read
    // (sizeCost 0: within the everyday floor). source and position tell where
    // libjpeg reads.
    void Arm(j_decompress_ptr cinfo, const JpegScanPlan& plan, int64_t sizeCost, const void* source,
             JpegSourcePosition position);
    // Whether the costs priced before decoding are justified by the plan's scan data.
    bool Priced() const;
    // The scans of a file of several are all read: the bytes read must justify all of
    // its costs. Fails the decode otherwise.
    void InputRead(j_decompress_ptr cinfo) { checkAll(cinfo); }
    // libjpeg passed over `bytes` before the marker it has just read.
    void NoteSkipped(j_decompress_ptr cinfo, int64_t bytes);
    // The data of a file of one scan has ended for good: the rest of the picture is
    // filled, not decoded, and the bytes read so far must justify all of its costs, as
    // they would at the end of a full decode. Fails the decode otherwise.
    void DataEnded(j_decompress_ptr cinfo) { checkAll(cinfo); }
    bool Spent() const { return spent_; }

private:
    static void monitor(j_common_ptr cinfo);
    void scanStarted(j_decompress_ptr cinfo);
    void check(j_decompress_ptr cinfo, double done);
    void checkAll(j_decompress_ptr cinfo);
    bool justified(double done, int64_t bytes) const;
    int64_t position(j_decompress_ptr cinfo) const { return position_(cinfo, source_); }
    void refuse(j_decompress_ptr cinfo);

    jpeg_progress_mgr manager_{};  // first: libjpeg hands the monitor this
    const JpegScanPlan* plan_ = nullptr;
    const void* source_ = nullptr;
    JpegSourcePosition position_ = nullptr;
    bool severalScans_ = false;
    int64_t sizeCost_ = 0, planWork_ = 0;
    int64_t workBefore_ = 0, scanWork_ = 0;  // finished scans' work, and the current one's
    int scans_ = 0;
    int64_t skipped_ = 0;                    // scan data passed over unread
    int64_t readKnown_ = 0;                  // scan data behind libjpeg's source when last asked
    bool finished_ = false, spent_ = false;  // finished: no further check
};
