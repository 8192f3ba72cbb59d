// Small JPEG, PNG and BMP pictures made in memory for tests and fuzz seeds, written
// with libjpeg and libpng directly so that they do not depend on the library's codecs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace samples {

using Bytes = std::vector<uint8_t>;

// Interleaved 8-bit samples, top row first.
struct Pixels {
    int width = 0, height = 0, channels = 0;
    Bytes data;
    const uint8_t* at(int x, int y) const { return data.data() + (size_t(y) * width + x) * channels; }
};

// A picture with distinct values in every channel, so swapped channels or rows show.
inline Pixels gradient(int width, int height, int channels)
{
    Pixels p{width, height, channels, Bytes(size_t(width) * height * channels)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                p.data[(size_t(y) * width + x) * channels + c] = uint8_t((x * 37 + y * 91 + c * 60 + x * y) & 255);
    return p;
}

struct JpegOptions {
    int quality = 90;
    bool progressive = false;
    bool arithmetic = false;             // arithmetic coding instead of Huffman
    J_COLOR_SPACE stored = JCS_UNKNOWN;  // the file's colour space (JCS_YCCK, say); JCS_UNKNOWN: libjpeg's default
    int restartRows = 0;                 // a restart marker every so many MCU rows; 0: none
    bool fullChroma = false;             // colour at full resolution (4:4:4), not libjpeg's 4:2:0
    std::vector<jpeg_scan_info> scans;   // a progressive file's scans, when not libjpeg's
};

// A JPEG of width x height pixels of `channels` samples whose rows, top row first,
// row(y) gives.
inline Bytes encodeJpegRows(int width, int height, int channels, const JpegOptions& options,
                            const std::function<const uint8_t*(int)>& row)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = channels;
    cinfo.in_color_space = channels == 1   ? JCS_GRAYSCALE
                           : channels == 3 ? JCS_RGB
                           : channels == 4 ? JCS_CMYK
                                           : JCS_UNKNOWN;
    jpeg_set_defaults(&cinfo);
    if (options.stored != JCS_UNKNOWN) jpeg_set_colorspace(&cinfo, options.stored);
    if (options.fullChroma)
        for (int c = 0; c < cinfo.num_components; ++c)
            cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    jpeg_set_quality(&cinfo, options.quality, TRUE);
    if (options.progressive) jpeg_simple_progression(&cinfo);
    if (!options.scans.empty()) {
        cinfo.scan_info = options.scans.data();
        cinfo.num_scans = int(options.scans.size());
    }
    cinfo.arith_code = options.arithmetic ? TRUE : FALSE;
    cinfo.restart_in_rows = options.restartRows;
    jpeg_start_compress(&cinfo, TRUE);
    for (int y = 0; y < height; ++y) {
        JSAMPROW samples = const_cast<uint8_t*>(row(y));
        jpeg_write_scanlines(&cinfo, &samples, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes bytes(out, out + size);
    free(out);
    return bytes;
}

inline Bytes encodeJpeg(const Pixels& p, const JpegOptions& options)
{
    return encodeJpegRows(p.width, p.height, p.channels, options, [&](int y) { return p.at(0, y); });
}

// A picture of one colour, made without holding its pixels.
inline Bytes encodeFlatJpeg(int width, int height, int channels, const JpegOptions& options)
{
    Bytes row(size_t(width) * size_t(channels));
    for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(100 + 40 * (i % size_t(channels)));
    return encodeJpegRows(width, height, channels, options, [&](int) { return row.data(); });
}

// One scan of a progressive script: the components, the band and the bits.
inline jpeg_scan_info jpegScan(std::vector<int> components, int ss, int se, int ah, int al)
{
    jpeg_scan_info scan{};
    scan.comps_in_scan = int(components.size());
    for (size_t i = 0; i < components.size(); ++i) scan.component_index[i] = components[i];
    scan.Ss = ss, scan.Se = se, scan.Ah = ah, scan.Al = al;
    return scan;
}

inline Bytes encodeJpeg(const Pixels& p, int quality = 90, bool progressive = false)
{
    JpegOptions options;
    options.quality = quality;
    options.progressive = progressive;
    return encodeJpeg(p, options);
}

// Offset of the frame header (SOFn marker) of a JPEG stream, or 0 when there is none.
// Its height follows at offset + 5 and its width at offset + 7, both big-endian.
inline size_t jpegFrameHeader(const Bytes& jpeg)
{
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const uint8_t marker = jpeg[at + 1];
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) return at;
        at += 2 + (size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
    }
    return 0;
}

// The same stream with another declared size; the data still describes the old one.
inline Bytes withJpegSize(Bytes jpeg, int width, int height)
{
    const size_t at = jpegFrameHeader(jpeg);
    if (at == 0) return {};
    jpeg[at + 5] = uint8_t(height >> 8), jpeg[at + 6] = uint8_t(height);
    jpeg[at + 7] = uint8_t(width >> 8), jpeg[at + 8] = uint8_t(width);
    return jpeg;
}

// A progressive stream whose last scan is repeated until it has `scans` scans.
inline Bytes withJpegScans(Bytes jpeg, int scans)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) starts.push_back(i);
    if (starts.empty() || jpeg.size() < 2) return {};
    const Bytes last(jpeg.begin() + long(starts.back()), jpeg.end() - 2);  // up to the end marker
    for (size_t n = starts.size(); n < size_t(scans); ++n) jpeg.insert(jpeg.end() - 2, last.begin(), last.end());
    return jpeg;
}

// The stream with `count` bytes of `value` right after the entropy-coded data of scan
// `scan` (from 0): filler before the marker that ends it, counted as scan data by a
// reader that takes every byte up to a marker.
inline Bytes withFillerAfterScan(Bytes jpeg, size_t scan, size_t count, uint8_t value = 0x55)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) starts.push_back(i);
    if (scan >= starts.size() || starts[scan] + 4 > jpeg.size()) return {};
    size_t at = starts[scan] + 2 + (size_t(jpeg[starts[scan] + 2]) << 8 | jpeg[starts[scan] + 3]);
    while (at + 1 < jpeg.size() &&
           !(jpeg[at] == 0xFF && jpeg[at + 1] != 0 && !(jpeg[at + 1] >= 0xD0 && jpeg[at + 1] <= 0xD7)))
        ++at;
    jpeg.insert(jpeg.begin() + long(at), count, value);
    return jpeg;
}

// Comment segments (COM) holding `bytes` bytes of text in all: padding that carries no
// pixels.
inline Bytes jpegComments(size_t bytes)
{
    Bytes out;
    while (bytes > 0) {
        const size_t n = std::min<size_t>(bytes, 65533);
        out.insert(out.end(), {0xFF, 0xFE, uint8_t((n + 2) >> 8), uint8_t(n + 2)});
        out.insert(out.end(), n, 'c');
        bytes -= n;
    }
    return out;
}

// The stream cut inside its (last) scan's data, keeping `kept` of its parts, then
// `ending` (a marker, segments, or nothing for a file that simply stops).
inline Bytes jpegCut(const Bytes& jpeg, double kept, const Bytes& ending)
{
    size_t sos = 0;
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) sos = i;
    if (sos == 0 || sos + 4 > jpeg.size()) return {};
    const size_t data = sos + 2 + (size_t(jpeg[sos + 2]) << 8 | jpeg[sos + 3]);
    size_t end = data + size_t(double(jpeg.size() - 2 - data) * kept);
    while (end > data && jpeg[end - 1] == 0xFF) --end;  // not inside a marker or stuffed byte
    Bytes out(jpeg.begin(), jpeg.begin() + long(end));
    out.insert(out.end(), ending.begin(), ending.end());
    return out;
}

// Decodes with libjpeg's defaults: the reference the library's decoder must match.
inline Pixels decodeJpeg(const Bytes& data)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data.data(), (unsigned long)data.size());
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    Pixels p{int(cinfo.output_width), int(cinfo.output_height), cinfo.output_components, {}};
    p.data.resize(size_t(p.width) * p.height * p.channels);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = p.data.data() + size_t(cinfo.output_scanline) * p.width * p.channels;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return p;
}

inline void appendPng(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// A PNG whose rows, top row first, row(y, buffer) fills in the file's sample layout.
template <typename Row>
Bytes encodePngRows(int width, int height, int colourType, int bitDepth, bool interlaced, int level, Row row)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, appendPng, nullptr);
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), bitDepth, colourType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
        png_set_PLTE(png, info, palette, 4);
    }
    png_write_info(png, info);
    if (bitDepth < 8) png_set_packing(png);
    const size_t rowValues = size_t(width) * png_get_channels(png, info);
    std::vector<uint8_t> buffer(rowValues * (bitDepth == 16 ? 2 : 1));
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y) png_write_row(png, row(y, buffer));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// samples: one value per channel and pixel, already at the bit depth, top row first.
inline Bytes encodePng(int width, int height, int colourType, int bitDepth, bool interlaced,
                       const std::vector<uint16_t>& values)
{
    return encodePngRows(width, height, colourType, bitDepth, interlaced, Z_DEFAULT_COMPRESSION,
                         [&](int y, std::vector<uint8_t>& row) {
                             const size_t rowValues = row.size() / (bitDepth == 16 ? 2 : 1);
                             for (size_t i = 0; i < rowValues; ++i) {
                                 const uint16_t v = values[size_t(y) * rowValues + i];
                                 if (bitDepth == 16) {
                                     row[2 * i] = uint8_t(v >> 8);
                                     row[2 * i + 1] = uint8_t(v & 255);
                                 } else {
                                     row[i] = uint8_t(v);
                                 }
                             }
                             return row.data();
                         });
}

inline Bytes encodePng(const Pixels& p, bool interlaced = false, int level = Z_DEFAULT_COMPRESSION)
{
    const int type = p.channels == 1   ? PNG_COLOR_TYPE_GRAY
                     : p.channels == 3 ? PNG_COLOR_TYPE_RGB
                                       : PNG_COLOR_TYPE_RGBA;
    return encodePngRows(p.width, p.height, type, 8, interlaced, level,
                         [&](int y, std::vector<uint8_t>&) { return const_cast<uint8_t*>(p.at(0, y)); });
}

// One PNG chunk: length, type, data, CRC. declaredLength, when not 0, replaces the
// length field, so the chunk may claim far more data than it carries.
inline Bytes pngChunk(const char* type, const Bytes& data, uint32_t declaredLength = 0)
{
    const uint32_t length = declaredLength ? declaredLength : uint32_t(data.size());
    Bytes c(8 + data.size() + 4);
    std::memcpy(&c[4], type, 4);
    std::copy(data.begin(), data.end(), c.begin() + 8);
    const uLong crc = crc32(0, c.data() + 4, uInt(4 + data.size()));
    for (int i = 0; i < 4; ++i) {
        c[size_t(i)] = uint8_t(length >> (24 - 8 * i));
        c[c.size() - 4 + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
    }
    return c;
}

// A 1 x 1 grey PNG up to its header, then a chunk of the given type that declares 2 GB
// and carries 8 bytes, as libpng's own huge_*_chunk crashers do.
inline Bytes pngWithHugeChunk(const char* type)
{
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const Bytes header = pngChunk("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0});
    png.insert(png.end(), header.begin(), header.end());
    const Bytes huge = pngChunk(type, {'C', 'o', 'm', 'm', 'e', 'n', 't', 0}, 0x7FFFFFFF);
    png.insert(png.end(), huge.begin(), huge.end() - 4);  // no CRC: the data never ends
    return png;
}

// A zlib stream of `count` zero bytes, made without deflating them all: after a full
// flush the compressor starts afresh, so every further mebibyte of zeros deflates to
// the same bytes. It ends in an empty final block and the zeros' checksum.
inline Bytes zlibZeros(uint64_t count)
{
    constexpr uInt kPiece = 1 << 20;
    const Bytes zeros(kPiece, 0);
    z_stream z{};
    deflateInit(&z, 9);
    Bytes out, again;
    auto flush = [&](uInt n, Bytes& into) {
        Bytes buffer(deflateBound(&z, n) + 64);
        z.next_in = const_cast<Bytef*>(zeros.data());
        z.avail_in = n;
        z.next_out = buffer.data();
        z.avail_out = uInt(buffer.size());
        deflate(&z, Z_FULL_FLUSH);
        into.assign(buffer.begin(), buffer.end() - long(z.avail_out));
    };
    flush(uInt(std::min<uint64_t>(count, kPiece)), out);
    if (count > kPiece) flush(kPiece, again);
    for (uint64_t done = kPiece; done < count; done += kPiece) {
        if (count - done >= kPiece) {
            out.insert(out.end(), again.begin(), again.end());
        } else {
            Bytes rest;
            flush(uInt(count - done), rest);
            out.insert(out.end(), rest.begin(), rest.end());
        }
    }
    deflateEnd(&z);
    const uint32_t adler = uint32_t(count % 65521) << 16 | 1;  // a = 1, b = count
    const Bytes end = {0x03, 0x00, uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8), uint8_t(adler)};
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

// A zlib stream of runs of one row repeated, made without deflating every copy: after a
// full flush the compressor starts afresh, so a group of rows deflates to the same bytes
// every time. It ends in an empty final block and the rows' checksum.
inline Bytes zlibRows(const std::vector<std::pair<Bytes, uint64_t>>& runs)
{
    z_stream z{};
    deflateInit(&z, 9);
    auto flush = [&](const Bytes& in) {
        Bytes out(deflateBound(&z, uLong(in.size())) + 64);
        z.next_in = const_cast<Bytef*>(in.data());
        z.avail_in = uInt(in.size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        deflate(&z, Z_FULL_FLUSH);
        out.resize(out.size() - z.avail_out);
        return out;
    };
    Bytes stream = flush({});  // the stream's header
    uLong adler = adler32(0, nullptr, 0);
    for (const auto& run : runs) {
        const Bytes& row = run.first;
        const uint64_t group = std::max<uint64_t>(1, (uint64_t(1) << 20) / row.size());
        Bytes input;
        for (uint64_t i = 0; i < std::min(group, run.second); ++i) input.insert(input.end(), row.begin(), row.end());
        const Bytes groupBytes = flush(input);
        uint64_t done = 0;
        for (; done + group <= run.second; done += group)
            stream.insert(stream.end(), groupBytes.begin(), groupBytes.end());
        if (done < run.second) {
            input.resize(size_t(run.second - done) * row.size());
            const Bytes rest = flush(input);
            stream.insert(stream.end(), rest.begin(), rest.end());
        }
        const uLong rowAdler = adler32(adler32(0, nullptr, 0), row.data(), uInt(row.size()));
        for (uint64_t i = 0; i < run.second; ++i) adler = adler32_combine(adler, rowAdler, z_off_t(row.size()));
    }
    deflateEnd(&z);
    const Bytes end = {0x03, 0x00, uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8), uint8_t(adler)};
    stream.insert(stream.end(), end.begin(), end.end());
    return stream;
}

// The signature and header of a PNG.
inline Bytes pngHeader(uint32_t width, uint32_t height, int depth, int colourType, bool interlaced)
{
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr(13, 0);
    for (int i = 0; i < 4; ++i) {
        ihdr[size_t(i)] = uint8_t(width >> (24 - 8 * i));
        ihdr[size_t(4 + i)] = uint8_t(height >> (24 - 8 * i));
    }
    ihdr[8] = uint8_t(depth), ihdr[9] = uint8_t(colourType), ihdr[12] = interlaced ? 1 : 0;
    const Bytes chunk = pngChunk("IHDR", ihdr);
    png.insert(png.end(), chunk.begin(), chunk.end());
    return png;
}

// A black PNG (grey, RGB or RGBA) whose every row has the given filter type, then
// `after` bytes of image data past the end of its zlib stream, in an IDAT chunk of
// their own.
inline Bytes pngOfFilteredZeros(uint32_t width, uint32_t height, int depth, int colourType, bool interlaced,
                                int filter, size_t after = 0)
{
    const uint64_t bits = uint64_t(depth) * (colourType == 0 ? 1 : colourType == 2 ? 3 : 4);
    std::vector<std::pair<Bytes, uint64_t>> runs;
    for (int pass = 0; pass < (interlaced ? 7 : 1); ++pass) {
        const uint64_t w = interlaced ? PNG_PASS_COLS(width, pass) : width;
        const uint64_t h = interlaced ? PNG_PASS_ROWS(height, pass) : height;
        if (w == 0 || h == 0) continue;
        Bytes row(size_t(1 + (w * bits + 7) / 8), 0);
        row[0] = uint8_t(filter);
        runs.push_back({row, h});
    }
    Bytes png = pngHeader(width, height, depth, colourType, interlaced);
    std::vector<Bytes> chunks = {pngChunk("IDAT", zlibRows(runs))};
    if (after > 0) chunks.push_back(pngChunk("IDAT", Bytes(after, 0x55)));
    chunks.push_back(pngChunk("IEND", {}));
    for (const Bytes& chunk : chunks) png.insert(png.end(), chunk.begin(), chunk.end());
    return png;
}

// A PNG whose image data is `zeros` zero bytes in one IDAT chunk: all rows black (filter
// 0) when zeros is their size, and more zeros after the last row when it is larger.
inline Bytes pngOfZeros(uint32_t width, uint32_t height, int depth, int colourType, bool interlaced, uint64_t zeros)
{
    Bytes png = pngHeader(width, height, depth, colourType, interlaced);
    for (const Bytes& chunk : {pngChunk("IDAT", zlibZeros(zeros)), pngChunk("IEND", {})})
        png.insert(png.end(), chunk.begin(), chunk.end());
    return png;
}

// The same PNG with a chunk inserted right after its header: padding that carries no
// pixels (a tEXt chunk of `bytes` spaces, say).
inline Bytes pngPaddedAfterHeader(Bytes png, const char* type, size_t bytes)
{
    Bytes data(bytes, ' ');
    data[0] = 'P', data[1] = 0;  // keyword "P"
    const Bytes chunk = pngChunk(type, data);
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());  // signature and IHDR
    return png;
}

// Bytes of a PNG's filtered rows, interlaced or not: what its image data inflates to.
inline uint64_t pngRowBytes(uint64_t width, uint64_t height, int bitsPerPixel, bool interlaced)
{
    auto rows = [&](uint64_t w, uint64_t h) { return w == 0 || h == 0 ? 0 : h * (1 + (w * bitsPerPixel + 7) / 8); };
    if (!interlaced) return rows(width, height);
    const int start[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
    const int step[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
    uint64_t total = 0;
    for (int p = 0; p < 7; ++p) {
        const uint64_t w = width > uint64_t(start[p][0]) ? (width - start[p][0] + step[p][0] - 1) / step[p][0] : 0;
        const uint64_t h = height > uint64_t(start[p][1]) ? (height - start[p][1] + step[p][1] - 1) / step[p][1] : 0;
        total += rows(w, h);
    }
    return total;
}

// A BMP file: the 14-byte file header, an info header of infoSize bytes (40, or 108 and
// 124 for the longer versions, zero past the first 40), the table (or masks) and rows.
inline Bytes encodeBmp(int width, int height, int depth, uint32_t compression, const Bytes& table, const Bytes& rows,
                       uint32_t infoSize = 40)
{
    Bytes b(14 + infoSize, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put32(2, uint32_t(b.size() + table.size() + rows.size()));
    put32(10, uint32_t(b.size() + table.size()));
    put32(14, infoSize);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    b[26] = 1, b[28] = uint8_t(depth);
    put32(30, compression);
    b.insert(b.end(), table.begin(), table.end());
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

// A 24-bit BMP file, bottom row first, from an RGB picture.
inline Bytes encodeBmp24(const Pixels& p)
{
    const size_t row = (size_t(p.width) * 3 + 3) / 4 * 4;
    Bytes out(54 + row * p.height, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
    };
    out[0] = 'B', out[1] = 'M';
    put32(2, uint32_t(out.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(p.width));
    put32(22, uint32_t(p.height));
    out[26] = 1, out[28] = 24;
    put32(34, uint32_t(row * p.height));
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            uint8_t* d = &out[54 + row * size_t(p.height - 1 - y) + 3 * size_t(x)];
            d[0] = p.at(x, y)[2], d[1] = p.at(x, y)[1], d[2] = p.at(x, y)[0];
        }
    return out;
}

inline void writeFile(const std::string& path, const Bytes& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

inline Bytes readFile(const std::string& path)
{
    Bytes bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    unsigned char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return bytes;
}

}  // namespace samples
