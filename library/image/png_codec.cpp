// PNG input and output on libpng 1.6. libpng reports errors by jumping to the buffer
// that png_jmpbuf arms; the frames below hold nothing that needs a destructor, and
// what they allocate is kept in the job so the landing code can free it.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <png.h>

#include "image/codecs.h"
#include "image/decode_limits.h"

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

void png_memread_func(png_structp png, png_bytep out, png_size_t length)
{
    auto* source = static_cast<my_png_buffer_*>(png_get_io_ptr(png));
    if (length > source->size - source->position) png_error(png, "png_mem_read_func failed");
    std::memcpy(out, source->data + source->position, length);
    source->position += length;
}

void png_data_read(png_structp png, my_png_buffer_* source)
{
    png_set_read_fn(png, source, png_memread_func);
}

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
    FILE* file;  // the source when set (signature already read), else memory
    my_png_buffer_* memory;
    volatile int stage;  // the code a libpng error returns
    volatile bool allocated;
    unsigned char* volatile rows;  // decoded rows when they cannot go straight to the picture
    png_bytepp volatile table;
};

int endDecode(PngDecodeJob& job, int code)
{
    std::free(job.table);
    std::free(job.rows);
    job.table = nullptr;
    job.rows = nullptr;
    if (code != 0 && job.allocated) job.image->Clear();
    return code;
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
    // the pixels this decoder asks for, so all of them are skipped unread (tRNS and
    // PLTE are not among them).
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);  // let mutations reach the decoder
#endif
}

// Asks libpng for 8-bit samples: 16-bit samples keep their high byte, 1-, 2- and
// 4-bit grey is scaled to 0..255. Colour types stay as they are.
void requestEightBits(png_structp png, png_infop info)
{
    const int depth = png_get_bit_depth(png, info);
    if (depth == 16) png_set_strip_16(png);
    if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
}

int readRows(PngDecodeJob& job, int channels, size_t rowBytes, int passes)
{
    TIppiImage& image = *job.image;
    const int height = image.Height;
    const bool direct = channels == BytesPerPixel(image.Mode);
    if (passes > 1) {
        // Interlaced rows are revisited by every pass: the whole picture must be at hand.
        job.table = static_cast<png_bytepp>(std::malloc(sizeof(png_bytep) * size_t(height > 0 ? height : 1)));
        if (!direct) job.rows = static_cast<unsigned char*>(std::malloc(rowBytes * size_t(height > 0 ? height : 1)));
        if (!job.table || (!direct && !job.rows)) return endDecode(job, -6);
        for (int y = 0; y < height; ++y)
            job.table[y] = direct ? image.RowFromTop(y) : job.rows + rowBytes * size_t(y);
        png_read_image(job.png, job.table);
        if (!direct)
            for (int y = 0; y < height; ++y)
                ConvertDecodedRow(job.table[y], channels, true, image.RowFromTop(y), image.Mode, image.Width);
        return endDecode(job, 0);
    }
    if (!direct && !(job.rows = static_cast<unsigned char*>(std::malloc(rowBytes)))) return endDecode(job, -6);
    for (int y = 0; y < height; ++y) {
        unsigned char* row = direct ? image.RowFromTop(y) : job.rows;
        png_read_row(job.png, row, nullptr);
        if (!direct) ConvertDecodedRow(row, channels, true, image.RowFromTop(y), image.Mode, image.Width);
    }
    return endDecode(job, 0);
}

int decodePng(PngDecodeJob& job)
{
    job.stage = -5;
    if (setjmp(png_jmpbuf(job.png))) return endDecode(job, job.stage);
    TIppiImage& image = *job.image;
    limitSizes(job.png, image.Mode);
    if (job.file) {
        png_init_io(job.png, job.file);
        png_set_sig_bytes(job.png, kSignatureBytes);
    } else {
        png_data_read(job.png, job.memory);
    }
    png_read_info(job.png, job.info);
    const int colourType = png_get_color_type(job.png, job.info);
    if (colourType != PNG_COLOR_TYPE_GRAY && colourType != PNG_COLOR_TYPE_RGB && colourType != PNG_COLOR_TYPE_RGBA) {
        job.allocated = true;  // refused files leave the picture empty
        return endDecode(job, -7);
    }
    requestEightBits(job.png, job.info);
    const int passes = png_set_interlace_handling(job.png);
    png_read_update_info(job.png, job.info);
    const png_uint_32 width = png_get_image_width(job.png, job.info);
    const png_uint_32 height = png_get_image_height(job.png, job.info);
    const int channels = png_get_channels(job.png, job.info);
    const size_t rowBytes = png_get_rowbytes(job.png, job.info);
    // A row that is shorter than the conversion expects would be read past its end.
    if (png_get_bit_depth(job.png, job.info) != 8 || rowBytes < size_t(width) * size_t(channels) ||
        image.Mode > timRGBA8u || !DecodedImageFits(image.Mode, width, height, passes > 1 ? int64_t(rowBytes) : 0))
        return endDecode(job, -5);
    job.stage = -6;
    job.allocated = true;
    if (!image.AllocNew(int(width), int(height))) return endDecode(job, -6);
    return readRows(job, channels, rowBytes, passes);
}

int decodePngWith(TIppiImage& image, FILE* file, my_png_buffer_* memory, int noRead, int noInfo)
{
    PngHandles handles;
    handles.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_quiet_error, png_quiet_warning);
    if (!handles.png) return noRead;
    handles.info = png_create_info_struct(handles.png);
    if (!handles.info) return noInfo;
    PngDecodeJob job{};
    job.image = &image;
    job.png = handles.png;
    job.info = handles.info;
    job.file = file;
    job.memory = memory;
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
    if (setjmp(png_jmpbuf(job.png))) return job.stage;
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
    return 0;
}

}  // namespace

int LoadPngStream(TIppiImage& image, FILE* file)
{
    if (!file) return -1;
    unsigned char signature[kSignatureBytes];
    if (std::fread(signature, 1, kSignatureBytes, file) != size_t(kSignatureBytes) ||
        png_sig_cmp(signature, 0, kSignatureBytes) != 0)
        return -2;
    return decodePngWith(image, file, nullptr, -3, -4);
}

int TIppiImage::LoadFromPngBuffer(unsigned char* data, unsigned int length)
{
    if (!data || length < unsigned(kSignatureBytes) || png_sig_cmp(data, 0, kSignatureBytes) != 0) return -1;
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
    if (!handles.png) return -2;
    if (!handles.info) return -3;
    if (!rows.Writable()) return -6;
    PngEncodeJob job{};
    job.rows = &rows;
    job.png = handles.png;
    job.info = handles.info;
    job.file = file;
    return encodePng(job);
}
