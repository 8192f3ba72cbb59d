// PNG input and output on libpng 1.6. libpng reports errors by jumping to the buffer
// that png_jmpbuf arms; the frames below hold nothing that needs a destructor, and
// what they allocate is kept in the job so the landing code can free it.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <png.h>

#include "image/formats/codecs.h"
#include "image/formats/decode_limits.h"
#include "image/formats/picture_bytes.h"

namespace {

constexpr int kSignatureBytes = 8;
// libpng's own default caps, kept unless the byte bound is tighter.
constexpr int64_t kMaxPngSide = 1000000;
// No chunk this decoder keeps needs more than this.
constexpr png_alloc_size_t kMaxPngChunkBytes = 8 << 20;

// A library has no business on its host's stderr: warnings (an incorrect colour
// profile, for one) are dropped, and errors jump back to the armed frame, which turns
// them into the stage's code.
void png_quiet_warning(png_structp, png_const_charp) {}

[[noreturn]] void png_quiet_error(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

struct my_png_buffer_ {
    const unsigned char* data;
    uint64_t size;
    uint64_t position;
};

// Owns a read or write structure pair; the frames only borrow them.
struct PngHandles {
    png_structp png = nullptr;
    png_infop info = nullptr;
    bool writing = false;
    ~PngHandles()
    {
        if (!png) return;
        if (writing)
            png_destroy_write_struct(&png, info ? &info : nullptr);
        else
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

struct PngDecodeJob {
    TIppiImage* image;
    png_structp png;
    png_infop info;
    FILE* file;     // the source when set (signature already read), else memory
    long chunksAt;  // where the file's chunks start
    my_png_buffer_* memory;
    volatile int stage;           // the code a libpng error returns
    volatile CodecStatus status;  // why: kCorrupt for libpng's own errors
    volatile bool allocated;
    volatile bool started;  // the picture is allocated and rows are on their way
    bool interlaced;        // its passes come as libpng reads them, and are placed here
    bool narrow;            // 16-bit samples (of an interlaced file), narrowed here
    bool direct;            // samples already in the picture's layout
    int channels;
    size_t rowBytes;
    unsigned char* volatile passRow;  // a pass row's samples on their way to the picture
    unsigned char* volatile piece;    // file bytes on their way to libpng
};

int endDecode(PngDecodeJob& job, int code, CodecStatus status)
{
    std::free(job.passRow);
    std::free(job.piece);
    job.passRow = nullptr;
    job.piece = nullptr;
    if (code != 0 && job.allocated) job.image->Clear();
    return NoteCodecStatus(code == 0 ? CodecStatus::kOk : status, code);
}

// A read's messages: libpng's own limits (sides, chunk sizes) are the decoder's, so what
// they refuse is too large (libpng warns of a side over its limit, then fails on the
// header); any other error is data libpng rejects.
void notePngLimit(png_structp png, png_const_charp message)
{
    auto* job = static_cast<PngDecodeJob*>(png_get_error_ptr(png));
    if (job && message && (std::strstr(message, "exceeds user limit") || std::strstr(message, "too large")))
        job->status = CodecStatus::kTooLargeForItsBytes;
}

void png_read_warning(png_structp png, png_const_charp message)
{
    notePngLimit(png, message);
}

[[noreturn]] void png_read_error(png_structp png, png_const_charp message)
{
    notePngLimit(png, message);
    png_longjmp(png, 1);
}

[[noreturn]] void refuse(PngDecodeJob& job, int code, CodecStatus status)
{
    job.stage = code;
    job.status = status;
    png_error(job.png, "refused");
}

void limitSizes(png_structp png, int mode)
{
    const int64_t bytes = BytesPerPixel(mode);
    const int64_t byBytes = kMaxDecodedBytes / (bytes > 0 ? bytes : 1);
    const int64_t side = byBytes < kMaxPngSide ? byBytes : kMaxPngSide;
    png_set_user_limits(png, png_uint_32(side), png_uint_32(side));
    png_set_chunk_malloc_max(png, kMaxPngChunkBytes);
    // libpng only warns when an ancillary chunk passes the limit above, and then
    // allocates and clears its declared length all the same. No ancillary chunk changes
    // the pixels this decoder asks for, so all of them are skipped (tRNS and PLTE are
    // not among them): the push reader gathers what the file holds of one and drops it.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    // The image data's checksum follows its last row, where the read ends anyway: what
    // it would say changes nothing, so the inflater is spared computing it.
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);  // let mutations reach the decoder
#endif
}

// Asks libpng for 8-bit samples, 1-, 2- and 4-bit grey scaled to 0..255, and 16-bit
// samples narrowed to their high byte (an interlaced file's are narrowed as its passes
// are placed). Colour types stay as they are.
void requestSamples(PngDecodeJob& job)
{
    const int depth = png_get_bit_depth(job.png, job.info);
    job.narrow = depth == 16 && job.interlaced;
    if (depth == 16 && !job.narrow) png_set_strip_16(job.png);
    if (depth < 8) png_set_expand_gray_1_2_4_to_8(job.png);
}

// Bytes a load allocates for a picture of width x height: the picture, libpng's two rows
// (the row and the one before it, for its filters) and a pass row on its way.
int64_t loadBytes(const PngDecodeJob& job, int64_t width, int64_t height)
{
    const int64_t sampleBytes = job.channels * (job.narrow ? 2 : 1);
    const int64_t passRow = job.interlaced ? job.channels + BytesPerPixel(job.image->Mode) : 0;
    return RowStep(job.image->Mode, width) * height + width * (2 * sampleBytes + passRow);
}

// Bytes of image data the inflater reads, found up to `enough`.
int64_t imageDataBytes(const PngDecodeJob& job, int64_t enough)
{
    if (job.file) {
        ByteReader in(job.file, job.chunksAt);
        return PngImageDataBytes(in, enough);
    }
    ByteReader in(job.memory->data + kSignatureBytes, size_t(job.memory->size - kSignatureBytes));
    return PngImageDataBytes(in, enough);
}

// Whether the image data the inflater reads justifies what the load allocates, and what
// the data inflates to (a file of flat colour deflates a thousand to one).
bool costJustified(const PngDecodeJob& job, int64_t inflatedRowBytes, int64_t width, int64_t height)
{
    const auto bytes = [&](int64_t w, int64_t h) { return loadBytes(job, w, h); };
    if (EverydayLoad(width, height, bytes)) return true;
    const int64_t enough =
        BytesToJustify(std::max(bytes(width, height), inflatedRowBytes * height), kPngBytesPerFileByte);
    return imageDataBytes(job, enough) >= enough;
}

// libpng has read the header chunks: the picture is checked and allocated here.
void headerRead(png_structp png, png_infop info)
{
    PngDecodeJob& job = *static_cast<PngDecodeJob*>(png_get_progressive_ptr(png));
    TIppiImage& image = *job.image;
    const int colourType = png_get_color_type(png, info);
    if (colourType != PNG_COLOR_TYPE_GRAY && colourType != PNG_COLOR_TYPE_RGB && colourType != PNG_COLOR_TYPE_RGBA) {
        job.allocated = true;  // refused files leave the picture empty
        refuse(job, -7, CodecStatus::kUnsupportedLayout);
    }
    const int64_t inflatedRowBytes = int64_t(png_get_rowbytes(png, info)) + 1;  // and its filter byte
    job.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    requestSamples(job);
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    job.channels = png_get_channels(png, info);
    job.rowBytes = png_get_rowbytes(png, info);
    job.direct = job.channels == BytesPerPixel(image.Mode);
    const int sampleBits = job.narrow ? 16 : 8;
    // A row that is shorter than the conversion expects would be read past its end.
    if (png_get_bit_depth(png, info) != sampleBits ||
        job.rowBytes < size_t(width) * size_t(job.channels) * size_t(sampleBits / 8) || image.Mode > timRGBA8u)
        refuse(job, -5, CodecStatus::kUnsupportedLayout);
    if (!DecodedImageFits(image.Mode, width, height) || !costJustified(job, inflatedRowBytes, width, height))
        refuse(job, -5, CodecStatus::kTooLargeForItsBytes);
    job.stage = -6;
    job.allocated = true;
    if (!image.AllocNew(int(width), int(height))) refuse(job, -6, CodecStatus::kNoMemory);
    if (job.interlaced && !job.direct) {
        // Narrowed samples, then pixels; alpha that a conversion leaves stays 255.
        const size_t bytes = size_t(width) * size_t(job.channels + BytesPerPixel(image.Mode));
        job.passRow = static_cast<unsigned char*>(std::malloc(bytes));
        if (!job.passRow) refuse(job, -6, CodecStatus::kNoMemory);
        std::memset(job.passRow, 255, bytes);
    }
    job.started = true;
}

// Pixels of Bpp bytes, their samples SampleBytes apart (the first kept), to every `step`
// bytes from `to`.
template <int Bpp, int SampleBytes>
void spreadPixels(const uint8_t* from, uint8_t* to, size_t step, int count)
{
    for (int k = 0; k < count; ++k, from += Bpp * SampleBytes, to += step)
        for (int c = 0; c < Bpp; ++c) to[c] = from[c * SampleBytes];
}

void spreadPixels(const uint8_t* from, int bpp, bool narrow, uint8_t* to, size_t step, int count)
{
    switch (bpp * 2 + (narrow ? 1 : 0)) {
    case 2: spreadPixels<1, 1>(from, to, step, count); break;
    case 3: spreadPixels<1, 2>(from, to, step, count); break;
    case 6: spreadPixels<3, 1>(from, to, step, count); break;
    case 7: spreadPixels<3, 2>(from, to, step, count); break;
    case 8: spreadPixels<4, 1>(from, to, step, count); break;
    default: spreadPixels<4, 2>(from, to, step, count); break;
    }
}

// A row of one of an interlaced file's seven passes: its pixels go to every few columns
// of their picture row, narrowed and converted on the way, so that the picture is
// written once and no pass is widened to the full row first.
void placePassRow(PngDecodeJob& job, const uint8_t* samples, png_uint_32 passRow, int pass)
{
    TIppiImage& image = *job.image;
    const int64_t y = PNG_PASS_START_ROW(pass) + int64_t(passRow) * PNG_PASS_ROW_OFFSET(pass);
    if (pass > 6 || y >= image.Height) return;
    const int count = int(PNG_PASS_COLS(png_uint_32(image.Width), pass));
    bool narrow = job.narrow;
    if (!job.direct) {
        uint8_t* narrowed = job.passRow;
        uint8_t* pixels = job.passRow + size_t(image.Width) * size_t(job.channels);
        if (narrow)
            for (size_t i = 0; i < size_t(count) * size_t(job.channels); ++i) narrowed[i] = samples[2 * i];
        ConvertDecodedRow(narrow ? narrowed : samples, job.channels, true, pixels, image.Mode, count);
        samples = pixels;
        narrow = false;
    }
    const int bpp = BytesPerPixel(image.Mode);
    spreadPixels(samples, bpp, narrow, image.RowFromTop(int(y)) + PNG_PASS_START_COL(pass) * bpp,
                 size_t(PNG_PASS_COL_OFFSET(pass)) * size_t(bpp), count);
}

void rowRead(png_structp png, png_bytep row, png_uint_32 y, int pass)
{
    PngDecodeJob& job = *static_cast<PngDecodeJob*>(png_get_progressive_ptr(png));
    TIppiImage& image = *job.image;
    if (!row) return;
    if (job.interlaced) {
        placePassRow(job, row, y, pass);
    } else if (y >= png_uint_32(image.Height)) {
        return;
    } else if (job.direct) {
        std::memcpy(image.RowFromTop(int(y)), row, size_t(image.Width) * size_t(job.channels));
    } else {
        ConvertDecodedRow(row, job.channels, true, image.RowFromTop(int(y)), image.Mode, image.Width);
    }
}

// Every row is decoded once the last pass has ended (libpng's pass counter runs on
// past the last of the seven); nothing after that is needed.
bool rowsComplete(const PngDecodeJob& job)
{
    if (!job.started) return false;
    if (job.interlaced) return png_get_current_pass_number(job.png) > 6;
    return png_get_current_row_number(job.png) >= png_uint_32(job.image->Height);
}

// The next piece of the file, at most `wanted` bytes: read into job.piece from the
// stream, or lent from memory. 0 at the end.
size_t nextPiece(PngDecodeJob& job, size_t wanted, png_bytep& bytes)
{
    if (!job.file) {
        my_png_buffer_& memory = *job.memory;
        const uint64_t left = memory.size - memory.position;
        const size_t count = left < wanted ? size_t(left) : wanted;
        bytes = const_cast<png_bytep>(memory.data + memory.position);
        memory.position += count;
        return count;
    }
    std::free(job.piece);
    job.piece = static_cast<unsigned char*>(std::malloc(wanted));
    if (!job.piece) refuse(job, job.stage, CodecStatus::kNoMemory);
    bytes = job.piece;
    return std::fread(job.piece, 1, wanted, job.file);
}

// Hands libpng the file in pieces until every row is decoded: nothing after the last
// row is read. Pieces grow with what has been read, so a long chunk that libpng must
// gather whole is copied a few times, not once a piece.
void pushPieces(PngDecodeJob& job)
{
    constexpr size_t kFirstPiece = 64 << 10;
    size_t pushed = 0;
    while (!rowsComplete(job)) {
        png_bytep bytes = nullptr;
        const size_t count = nextPiece(job, pushed / 2 > kFirstPiece ? pushed / 2 : kFirstPiece, bytes);
        if (count == 0) return;
        png_process_data(job.png, job.info, bytes, count);
        pushed += count;
    }
}

int decodePng(PngDecodeJob& job)
{
    job.stage = -5;
    job.status = CodecStatus::kCorrupt;
    // What follows the last row does not matter: an error there still leaves a picture.
    if (setjmp(png_jmpbuf(job.png)))
        return rowsComplete(job) ? endDecode(job, 0, CodecStatus::kOk) : endDecode(job, job.stage, job.status);
    limitSizes(job.png, job.image->Mode);
    png_set_progressive_read_fn(job.png, &job, headerRead, rowRead, nullptr);
    if (job.file) {
        // The caller has read and checked the signature; libpng's push reader checks it
        // again from its own copy.
        png_byte signature[kSignatureBytes] = {137, 'P', 'N', 'G', '\r', '\n', 26, '\n'};
        png_process_data(job.png, job.info, signature, kSignatureBytes);
    }
    pushPieces(job);
    // The data ended early: in the header (-5) or in the rows (-6).
    return rowsComplete(job) ? endDecode(job, 0, CodecStatus::kOk)
                             : endDecode(job, job.stage, CodecStatus::kTruncated);
}

int decodePngWith(TIppiImage& image, FILE* file, my_png_buffer_* memory, int noRead, int noInfo)
{
    PngHandles handles;
    handles.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_quiet_error, png_quiet_warning);
    if (!handles.png) return NoteCodecStatus(CodecStatus::kNoMemory, noRead);
    handles.info = png_create_info_struct(handles.png);
    if (!handles.info) return NoteCodecStatus(CodecStatus::kNoMemory, noInfo);
    PngDecodeJob job{};
    job.image = &image;
    job.png = handles.png;
    job.info = handles.info;
    job.file = file;
    job.memory = memory;
    png_set_error_fn(job.png, &job, png_read_error, png_read_warning);
    if (file) job.chunksAt = std::ftell(file);
    return decodePng(job);
}

struct PngEncodeJob {
    EncoderRows* rows;
    png_structp png;
    png_infop info;
    FILE* file;
    volatile int stage;
};

int encodePng(PngEncodeJob& job)
{
    job.stage = -4;
    // The header's fields (-5) are the picture's; the rest is writing.
    if (setjmp(png_jmpbuf(job.png)))
        return NoteCodecStatus(job.stage == -5 ? CodecStatus::kUnsupportedLayout : CodecStatus::kIo, job.stage);
    png_init_io(job.png, job.file);
    job.stage = -5;
    const int height = job.rows->Height();
    png_set_IHDR(job.png, job.info, png_uint_32(job.rows->Width()), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(job.png, job.info);
    job.stage = -6;
    for (int y = 0; y < height; ++y) png_write_row(job.png, job.rows->Row(y));
    job.stage = -7;
    png_write_end(job.png, nullptr);
    return NoteCodecStatus(CodecStatus::kOk);
}

}  // namespace

int LoadPngStream(TIppiImage& image, FILE* file)
{
    if (!file) return NoteCodecStatus(CodecStatus::kIo, -1);
    unsigned char signature[kSignatureBytes];
    const size_t got = std::fread(signature, 1, kSignatureBytes, file);
    if (got > 0 && png_sig_cmp(signature, 0, got) != 0) return NoteCodecStatus(CodecStatus::kCorrupt, -2);
    if (got != size_t(kSignatureBytes))
        return NoteCodecStatus(std::ferror(file) ? CodecStatus::kIo : CodecStatus::kTruncated, -2);
    if (StreamBytesLeft(file) >= 0) return decodePngWith(image, file, nullptr, -3, -4);
    // A pipe: read whole first, so that its image data is known.
    std::vector<uint8_t> bytes(signature, signature + kSignatureBytes);
    if (!ReadWholeStream(file, bytes, kMaxDecodedBytes))
        return NoteCodecStatus(std::ferror(file) ? CodecStatus::kIo : CodecStatus::kTooLargeForItsBytes, -5);
    my_png_buffer_ source{bytes.data(), bytes.size(), 0};
    return decodePngWith(image, nullptr, &source, -3, -4);
}

int TIppiImage::LoadFromPngBuffer(unsigned char* data, unsigned int length)
{
    if (!data || (length > 0 && png_sig_cmp(data, 0, length) != 0))
        return NoteCodecStatus(CodecStatus::kCorrupt, -1);
    if (length < unsigned(kSignatureBytes)) return NoteCodecStatus(CodecStatus::kTruncated, -1);
    my_png_buffer_ source{data, length, 0};
    return decodePngWith(*this, nullptr, &source, -2, -3);
}

int SavePngStream(TIppiImage& image, FILE* file)
{
    EncoderRows rows(image, true);
    PngHandles handles;
    handles.writing = true;
    handles.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_quiet_error, png_quiet_warning);
    handles.info = handles.png ? png_create_info_struct(handles.png) : nullptr;
    if (!handles.png) return NoteCodecStatus(CodecStatus::kNoMemory, -2);
    if (!handles.info) return NoteCodecStatus(CodecStatus::kNoMemory, -3);
    if (!rows.Writable()) return NoteCodecStatus(CodecStatus::kUnsupportedLayout, -6);
    PngEncodeJob job{};
    job.rows = &rows;
    job.png = handles.png;
    job.info = handles.info;
    job.file = file;
    return encodePng(job);
}
