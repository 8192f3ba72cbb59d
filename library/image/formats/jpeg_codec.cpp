// JPEG input and output on libjpeg (the 6b interface). libjpeg reports fatal errors by
// calling error_exit, which jumps back into the frame that armed the jump buffer; the
// frames below are plain functions holding nothing that needs a destructor.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "image/formats/codecs.h"
#include "image/formats/decode_limits.h"
#include "image/formats/jpeg_costs.h"
#include "image/formats/picture_bytes.h"

namespace {

// The error manager with the jump buffer right behind it, so error_exit finds it
// from the codec object alone.
struct JpegErrorRecord {
    jpeg_error_mgr manager;
    jmp_buf jump;
    long blankFromRow;  // the first iMCU row decoded after the data ended; -1: none yet
};

void jpeg_longjmp_error_exit(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<JpegErrorRecord*>(cinfo->err)->jump, 1);
}

// A library has no business on its host's stderr: warnings (corrupt data, for one) are
// dropped, and errors reach the caller as codes through error_exit.
void jpeg_silent_output(j_common_ptr) {}

// Whether the scan being decoded can read no more data: a single-scan decoder reads
// nothing past a marker it met unless a restart marker lets it go on, and markers from
// SOF0 up that are not restart markers stop even that.
bool scanDataEnded(const jpeg_decompress_struct* d)
{
    const int marker = d->unread_marker;
    if (marker == 0) return false;
    return d->restart_interval == 0 || (marker >= 0xC0 && !(marker >= 0xD0 && marker <= 0xD7));
}

// Counts warnings as libjpeg's own handler does, tells the decode's account of data
// libjpeg passed over unread, and notes where the data of a single-scan file ended for
// good (a cut file's source inserts the end marker): Huffman decoding met a marker it
// cannot pass, or arithmetic decoding gave up with no restart to resume at. Every block
// after the one being decoded is then empty.
void jpeg_note_warning(j_common_ptr cinfo, int level)
{
    if (level >= 0) return;  // trace messages
    auto* record = reinterpret_cast<JpegErrorRecord*>(cinfo->err);
    record->manager.num_warnings++;
    if (!cinfo->is_decompressor) return;
    const auto d = reinterpret_cast<j_decompress_ptr>(cinfo);
    const int code = record->manager.msg_code;
    if (code == JWRN_EXTRANEOUS_DATA && cinfo->progress)
        reinterpret_cast<DecodeAccount*>(cinfo->progress)->NoteSkipped(d, record->manager.msg_parm.i[0]);
    if (record->blankFromRow >= 0) return;
    const bool ended =
        (code == JWRN_HIT_MARKER && scanDataEnded(d)) || (code == JWRN_ARITH_BAD_CODE && d->restart_interval == 0);
    if (ended) record->blankFromRow = long(d->input_iMCU_row) + 1;
}

void armErrors(j_common_ptr cinfo, JpegErrorRecord& record)
{
    cinfo->err = jpeg_std_error(&record.manager);
    record.manager.error_exit = jpeg_longjmp_error_exit;
    record.manager.output_message = jpeg_silent_output;
    record.manager.emit_message = jpeg_note_warning;
    record.blankFromRow = -1;
}

// Memory source: stages the caller's data in pieces of 4096 bytes.
constexpr size_t kStaging = 4096;

struct jpeg_mysrc_mgr {
    jpeg_source_mgr pub;
    size_t remaining;  // bytes not yet staged
    const JOCTET* next;
    boolean start_of_file;
    JOCTET staging[kStaging];
};

void jpeg_mysrc_init_source(j_decompress_ptr cinfo)
{
    reinterpret_cast<jpeg_mysrc_mgr*>(cinfo->src)->start_of_file = TRUE;
}

boolean jpeg_mysrc_fill_input_buffer(j_decompress_ptr cinfo)
{
    auto* src = reinterpret_cast<jpeg_mysrc_mgr*>(cinfo->src);
    size_t count = src->remaining < kStaging ? src->remaining : kStaging;
    if (count > 0) {
        std::memcpy(src->staging, src->next, count);
        src->next += count;
        src->remaining -= count;
    } else if (src->start_of_file) {
        return FALSE;  // no data at all: the header read suspends and the load fails
    } else {
        // Truncated data ends in an inserted end-of-image marker, so it still decodes.
        src->staging[0] = 0xFF;
        src->staging[1] = JPEG_EOI;
        count = 2;
    }
    src->pub.next_input_byte = src->staging;
    src->pub.bytes_in_buffer = count;
    src->start_of_file = FALSE;
    return TRUE;
}

void jpeg_mysrc_skip_input_data(j_decompress_ptr cinfo, long count)
{
    if (count <= 0) return;
    auto* src = reinterpret_cast<jpeg_mysrc_mgr*>(cinfo->src);
    size_t skip = size_t(count);
    if (skip <= src->pub.bytes_in_buffer) {
        src->pub.next_input_byte += skip;
        src->pub.bytes_in_buffer -= skip;
        return;
    }
    skip -= src->pub.bytes_in_buffer;
    src->pub.bytes_in_buffer = 0;
    if (skip > src->remaining) skip = src->remaining;
    src->next += skip;
    src->remaining -= skip;
}

void jpeg_mysrc_term_source(j_decompress_ptr) {}

void jpeg_myreader_src(j_decompress_ptr cinfo, const unsigned char* data, size_t length)
{
    if (!cinfo->src)
        cinfo->src = static_cast<jpeg_source_mgr*>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(jpeg_mysrc_mgr)));
    auto* src = reinterpret_cast<jpeg_mysrc_mgr*>(cinfo->src);
    src->pub.next_input_byte = nullptr;
    src->pub.bytes_in_buffer = 0;
    src->pub.init_source = jpeg_mysrc_init_source;
    src->pub.fill_input_buffer = jpeg_mysrc_fill_input_buffer;
    src->pub.skip_input_data = jpeg_mysrc_skip_input_data;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = jpeg_mysrc_term_source;
    src->remaining = length;
    src->next = data;
    src->start_of_file = TRUE;
}

struct JpegDecodeJob {
    TIppiImage* image;
    FILE* file;  // the source when set, else data and length
    long fileStart;
    const unsigned char* data;
    size_t length;
    jpeg_decompress_struct cinfo;
    JpegErrorRecord errors;
    JpegScanPlan plan;  // read from the markers before decoding
    DecodeAccount account;
    volatile bool allocated;
};

// Where libjpeg reads in the job's file or data: what its source took, less what it holds.
int64_t sourcePosition(j_decompress_ptr cinfo, const void* source)
{
    const auto& job = *static_cast<const JpegDecodeJob*>(source);
    const int64_t held = int64_t(cinfo->src->bytes_in_buffer);
    if (!job.file)
        return int64_t(job.length - reinterpret_cast<const jpeg_mysrc_mgr*>(cinfo->src)->remaining) - held;
    const long at = std::ftell(job.file);
    return at < 0 ? INT64_MAX : int64_t(at - job.fileStart) - held;
}

int failDecode(JpegDecodeJob& job, int code, CodecStatus status)
{
    jpeg_destroy_decompress(&job.cinfo);
    if (job.allocated) job.image->Clear();
    return NoteCodecStatus(status, code);
}

// Why libjpeg gave up: the decode's account stopped it, the data ended (or never began),
// or the data is not what it should be.
CodecStatus libjpegFailure(const JpegDecodeJob& job)
{
    const int code = job.errors.manager.msg_code;
    if (job.account.Spent() || code == JERR_IMAGE_TOO_BIG || code == JERR_WIDTH_OVERFLOW)
        return CodecStatus::kTooLargeForItsBytes;
    if (code == JERR_INPUT_EMPTY || code == JERR_INPUT_EOF || code == JERR_NO_IMAGE) return CodecStatus::kTruncated;
    if (code == JERR_OUT_OF_MEMORY || code == JERR_VIRTUAL_BUG) return CodecStatus::kNoMemory;
    if (code == JERR_CCIR601_NOTIMPL || code == JERR_NOTIMPL || code == JERR_ARITH_NOTIMPL ||
        code == JERR_CONVERSION_NOTIMPL || code == JERR_BAD_PRECISION)
        return CodecStatus::kUnsupportedLayout;
    return CodecStatus::kCorrupt;
}

// Whether the header's picture fits, and the size and scans the decode will cost are
// justified by the scan data the markers declare; arms the account that keeps them so.
bool decodePriced(JpegDecodeJob& job)
{
    j_decompress_ptr cinfo = &job.cinfo;
    const int mode = job.image->Mode;
    const int64_t width = cinfo->image_width, height = cinfo->image_height;
    if (!DecodedImageFits(mode, width, height)) return false;
    const auto bytes = [&](int64_t w, int64_t h) { return JpegDecodeBytes(cinfo, mode, w, h); };
    const int64_t sizeCost =
        EverydayLoad(width, height, bytes) ? 0 : std::max(bytes(width, height), JpegDecodedSamples(cinfo));
    job.account.Arm(cinfo, job.plan, sizeCost, &job, sourcePosition);
    return job.account.Priced();
}

// Whether every row below the one just decoded would come out as it: once the data
// has ended, rows an iMCU row below the last with data come from empty blocks alone
// (upsampling reaches one row into each neighbour), all one flat grey. A file of
// several scans decodes its output from coefficients already read in full.
bool restIsLikeRow(const JpegDecodeJob& job, j_decompress_ptr cinfo, const uint8_t* row, int width, int pixelBytes)
{
    if (job.errors.blankFromRow < 0 || jpeg_has_multiple_scans(cinfo)) return false;
    const long rowsPerIMCU = long(cinfo->max_v_samp_factor) * cinfo->min_DCT_scaled_size;
    if (long(cinfo->output_scanline) <= (job.errors.blankFromRow + 1) * rowsPerIMCU) return false;
    for (int x = 1; x < width; ++x)
        if (std::memcmp(row + size_t(x) * pixelBytes, row, size_t(pixelBytes)) != 0) return false;
    return true;
}

// The data ended long ago: the rest of the picture is filled with the row just decoded.
// libjpeg then passes over the rows it would decode from empty blocks but the last
// (reading no pixels: skipping to the very end would take the end of the file as read),
// and decodes the last into `scratch`, so that it finishes as a full decode does,
// reading what follows the data.
void fillRest(JpegDecodeJob& job, const uint8_t* row, JSAMPROW scratch)
{
    j_decompress_ptr cinfo = &job.cinfo;
    TIppiImage& image = *job.image;
    job.account.DataEnded(cinfo);
    for (int y = int(cinfo->output_scanline); y < image.Height; ++y)
        std::memcpy(image.RowFromTop(y), row, size_t(image.Step));
    jpeg_skip_scanlines(cinfo, cinfo->output_height - cinfo->output_scanline - 1);
    jpeg_read_scanlines(cinfo, &scratch, 1);
}

int decodeJpeg(JpegDecodeJob& job)
{
    j_decompress_ptr cinfo = &job.cinfo;
    armErrors(reinterpret_cast<j_common_ptr>(cinfo), job.errors);
    if (setjmp(job.errors.jump)) return failDecode(job, -1, libjpegFailure(job));
    jpeg_create_decompress(cinfo);
    cinfo->mem->max_memory_to_use = kMaxJpegWorkingBytes;
    if (job.file)
        jpeg_stdio_src(cinfo, job.file);
    else
        jpeg_myreader_src(cinfo, job.data, job.length);
    // A header read that suspends has run out of data.
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) return failDecode(job, -1, CodecStatus::kTruncated);
    if (cinfo->jpeg_color_space == JCS_YCCK) cinfo->out_color_space = JCS_CMYK;  // converted below
    TIppiImage& image = *job.image;
    if (image.Mode > timRGBA8u) return failDecode(job, -1, CodecStatus::kUnsupportedLayout);
    if (!decodePriced(job)) return failDecode(job, -1, CodecStatus::kTooLargeForItsBytes);
    jpeg_start_decompress(cinfo);
    if (jpeg_has_multiple_scans(cinfo)) job.account.InputRead(cinfo);
    job.allocated = true;
    // Every row is written whole below (or the load fails and the picture is cleared):
    // pages are touched only as rows arrive.
    if (!image.AllocNewForRows(int(cinfo->output_width), int(cinfo->output_height)))
        return failDecode(job, -1, CodecStatus::kNoMemory);
    const int channels = cinfo->output_components;
    if (channels != 1 && channels != 3 && channels != 4) return failDecode(job, -2, CodecStatus::kUnsupportedLayout);
    JSAMPARRAY buffer = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                    cinfo->output_width * JDIMENSION(channels), 1);
    const bool direct = channels == 3 && image.Mode == timRGB8u;
    while (cinfo->output_scanline < cinfo->output_height) {
        // Rows land in their stored place (bottom row first), so no flip is needed.
        const int y = int(cinfo->output_scanline);
        uint8_t* row = image.RowFromTop(y);
        JSAMPROW target = direct ? row : buffer[0];
        if (jpeg_read_scanlines(cinfo, &target, 1) != 1) return failDecode(job, -1, CodecStatus::kTruncated);
        if (channels == 4) {
            // Four components are CMYK (YCCK comes out of libjpeg as CMYK too).
            CmykRowToRgb(buffer[0], image.Width);
            ConvertDecodedRow(buffer[0], 3, false, row, image.Mode, image.Width);
        } else if (!direct) {
            ConvertDecodedRow(buffer[0], channels, false, row, image.Mode, image.Width);
        }
        image.CompleteRow(y);
        if (cinfo->output_scanline < cinfo->output_height &&
            restIsLikeRow(job, cinfo, row, image.Width, BytesPerPixel(image.Mode)))
            fillRest(job, row, buffer[0]);
    }
    jpeg_finish_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
    return NoteCodecStatus(CodecStatus::kOk);
}

int decodeJpegFrom(TIppiImage& image, FILE* file, const unsigned char* data, size_t length)
{
    auto job = std::make_unique<JpegDecodeJob>();
    job->image = &image;
    job->file = file;
    job->data = data;
    job->length = length;
    if (file) {
        job->fileStart = std::ftell(file);
        ByteReader in(file);
        job->plan = ReadJpegScanPlan(in);
    } else {
        ByteReader in(data, length);
        job->plan = ReadJpegScanPlan(in);
    }
    return decodeJpeg(*job);
}

struct JpegEncodeJob {
    EncoderRows* rows;
    FILE* file;
    int quality;
    jpeg_compress_struct cinfo;
    JpegErrorRecord errors;
};

int encodeJpeg(JpegEncodeJob& job)
{
    j_compress_ptr cinfo = &job.cinfo;
    armErrors(reinterpret_cast<j_common_ptr>(cinfo), job.errors);
    if (setjmp(job.errors.jump)) {
        const int code = job.errors.manager.msg_code;
        jpeg_destroy_compress(cinfo);
        const bool picture = code == JERR_EMPTY_IMAGE || code == JERR_IMAGE_TOO_BIG;
        return NoteCodecStatus(picture ? CodecStatus::kUnsupportedLayout : CodecStatus::kIo, -1);
    }
    jpeg_create_compress(cinfo);
    jpeg_stdio_dest(cinfo, job.file);
    cinfo->image_width = JDIMENSION(job.rows->Width());
    cinfo->image_height = JDIMENSION(job.rows->Height());
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, job.quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row = job.rows->Row(int(cinfo->next_scanline));
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    jpeg_destroy_compress(cinfo);
    return NoteCodecStatus(CodecStatus::kOk);
}

}  // namespace

int LoadJpegStream(TIppiImage& image, FILE* file)
{
    if (!file) return NoteCodecStatus(CodecStatus::kIo, -1);
    if (StreamBytesLeft(file) >= 0) return decodeJpegFrom(image, file, nullptr, 0);
    // A pipe: read whole first, so that its scan data is known.
    std::vector<uint8_t> bytes;
    if (!ReadWholeStream(file, bytes, kMaxDecodedBytes))
        return NoteCodecStatus(std::ferror(file) ? CodecStatus::kIo : CodecStatus::kTooLargeForItsBytes, -1);
    return decodeJpegFrom(image, nullptr, bytes.data(), bytes.size());
}

int TIppiImage::LoadFromJpegBuffer(unsigned char* data, unsigned int length)
{
    if (!data && length > 0) return NoteCodecStatus(CodecStatus::kCorrupt, -1);
    return decodeJpegFrom(*this, nullptr, data, length);
}

int SaveJpegStream(TIppiImage& image, FILE* file, int quality)
{
    EncoderRows rows(image, false);
    if (!rows.Writable()) return NoteCodecStatus(CodecStatus::kUnsupportedLayout, -1);
    auto job = std::make_unique<JpegEncodeJob>();
    std::memset(static_cast<void*>(job.get()), 0, sizeof(JpegEncodeJob));
    job->rows = &rows;
    job->file = file;
    job->quality = quality;
    return encodeJpeg(*job);
}
