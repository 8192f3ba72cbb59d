// The bytes that carry a picture, found before decoding: the scans libjpeg will decode,
// and the image data up to the end of a PNG's zlib stream, which is where zlib stops.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec_samples.h"
#include "image/formats/picture_bytes.h"
#include "test_support.h"

namespace {

using samples::Bytes;

// A zlib stream of `data` made with the given level and strategy.
Bytes deflated(const Bytes& data, int level, int strategy)
{
    // The zeroed struct leaves zalloc, zfree and opaque null, which zlib requires before
    // initialisation and takes as a request for its default allocator.
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy);
    // deflateBound is an upper limit for this level and strategy, so one Z_FINISH call completes
    // the stream. avail_out is then the unused tail, and cutting it off leaves exactly the
    // stream's bytes.
    Bytes out(deflateBound(&z, uLong(data.size())));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

// Where zlib's inflater ends the stream at the start of `data`; -1 if it never does.
int64_t inflatedLength(const Bytes& data)
{
    z_stream z{};
    inflateInit(&z);
    // The inflated bytes are discarded, so each round overwrites the same 64 KB. The loop ends on
    // Z_STREAM_END or on an error; input that runs out early gives Z_BUF_ERROR once no progress is
    // possible, so it cannot spin.
    Bytes out(1 << 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    int result = Z_OK;
    while (result == Z_OK) {
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        result = inflate(&z, Z_NO_FLUSH);
    }
    // total_in counts only the bytes the inflater consumed, so whatever follows the stream in the
    // buffer is left out.
    const int64_t length = result == Z_STREAM_END ? int64_t(z.total_in) : -1;
    inflateEnd(&z);
    return length;
}

// The chunks after a PNG's signature: the stream (then `after`) split into IDAT chunks
// of `piece` bytes (an empty one first), and an IDAT chunk after another chunk, which
// ends the image data.
Bytes pngChunks(const Bytes& stream, const Bytes& after, size_t piece)
{
    Bytes data = stream;
    data.insert(data.end(), after.begin(), after.end());
    Bytes chunks = samples::pngChunk("IHDR", Bytes(13, 1));
    auto add = [&](const char* type, const Bytes& bytes) {
        const Bytes chunk = samples::pngChunk(type, bytes);
        chunks.insert(chunks.end(), chunk.begin(), chunk.end());
    };
    add("IDAT", {});
    // The last chunk is clipped to what remains: 20 bytes in pieces of 7 become chunks of 7, 7 and
    // 6. A piece of 0 would never advance.
    for (size_t at = 0; at < data.size(); at += piece)
        add("IDAT", Bytes(data.begin() + long(at), data.begin() + long(std::min(data.size(), at + piece))));
    add("tEXt", Bytes(20, 'x'));
    // These 1000 bytes come after the tEXt chunk, so a count that includes them is too long.
    add("IDAT", Bytes(1000, 0x55));
    add("IEND", {});
    return chunks;
}

TEST(PngImageData, EndsWhereTheInflaterEndsTheStream)
{
    Bytes text, noise(300000);
    for (int i = 0; text.size() < 300000; ++i) text.push_back(uint8_t("portrait crop "[i % 14]));
    uint32_t state = 1;
    // The top byte of the generator's state is taken because the low bits of such a generator
    // repeat after short periods. The fixed seed gives the same noise on each run.
    for (uint8_t& b : noise) b = uint8_t((state = state * 1103515245u + 12345u) >> 24);
    Bytes zeros(500000, 0);
    const Bytes junk(4000, 0x55);
    struct Kind {
        const char* what;
        int level, strategy;
    };
    const Kind kinds[] = {{"stored", 0, Z_DEFAULT_STRATEGY}, {"fast", 1, Z_DEFAULT_STRATEGY},
                          {"best", 9, Z_DEFAULT_STRATEGY},   {"fixed codes", 6, Z_FIXED},
                          {"codes only", 6, Z_HUFFMAN_ONLY}, {"runs", 6, Z_RLE}};
    for (const Kind& kind : kinds)
        for (const Bytes* data : {&text, &noise, &zeros}) {
            const Bytes stream = deflated(*data, kind.level, kind.strategy);
            Bytes followed = stream;
            followed.insert(followed.end(), junk.begin(), junk.end());
            const int64_t length = inflatedLength(followed);
            // Confirms the reference itself: zlib stops at the end of its own stream although junk
            // follows directly.
            ASSERT_EQ(length, int64_t(stream.size()));
            // The first size holds stream and junk in one chunk, even for the stored 500000 zeros.
            // Pieces of 7 spread the stream over many chunks, so codes and block headers run
            // across chunk borders.
            for (size_t piece : {size_t(1) << 20, size_t(8192), size_t(7)}) {
                SCOPED_TRACE(std::string(kind.what) + ", pieces of " + std::to_string(piece));
                const Bytes chunks = pngChunks(stream, junk, piece);
                ByteReader all(chunks.data(), chunks.size());
                EXPECT_EQ(PngImageDataBytes(all, INT64_MAX), length);
                ByteReader half(chunks.data(), chunks.size());
                // With a limit below the stream's length the result is the limit itself, not the
                // stream's end.
                EXPECT_EQ(PngImageDataBytes(half, length / 2), length / 2);  // found enough
            }
        }
}

TEST(PngImageData, DataThatBreaksOffCountsWhatThereIs)
{
    const Bytes stream = deflated(Bytes(100000, 7), 9, Z_DEFAULT_STRATEGY);
    // Half a stream has no end to find and no chunk follows it, so all of the bytes present are
    // expected as the count.
    const Bytes cut(stream.begin(), stream.begin() + long(stream.size() / 2));
    Bytes chunks = samples::pngChunk("IDAT", cut);
    ByteReader in(chunks.data(), chunks.size());
    EXPECT_EQ(PngImageDataBytes(in, INT64_MAX), int64_t(cut.size()));

    Bytes bad = stream;
    // Bytes 0 and 1 are the zlib header, so byte 2 opens the first block: bit 0 marks a last block
    // and bits 1 and 2 hold its type. Setting both gives type 3, and the count may not go past
    // this byte.
    bad[2] |= 6;  // the first block's type: 3, which no inflater reads
    chunks = samples::pngChunk("IDAT", bad);
    ByteReader broken(chunks.data(), chunks.size());
    EXPECT_LE(PngImageDataBytes(broken, INT64_MAX), 3);
}

TEST(PngImageData, ReadFromAFileThatIsPutBack)
{
    const Bytes stream = deflated(Bytes(200000, 9), 9, Z_DEFAULT_STRATEGY);
    // Three bytes precede the chunks, so the reader is given offset 3, while the file itself is
    // left at position 1. The two differ so that a reader which leaves the position moved is
    // noticed.
    Bytes file = {1, 2, 3};
    const Bytes chunks = pngChunks(stream, Bytes(100, 0x55), 4096);
    file.insert(file.end(), chunks.begin(), chunks.end());
    const std::string path = test_support::scratchDir() + "picture_bytes_" + test_support::ownFileName(".png");
    samples::writeFile(path, file);
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fseek(f, 1, SEEK_SET), 0);
    {
        ByteReader in(f, 3);
        EXPECT_EQ(PngImageDataBytes(in, INT64_MAX), int64_t(stream.size()));
    }
    // Checked after the reader's scope has closed, so its destructor has already run.
    EXPECT_EQ(std::ftell(f), 1);
    std::fclose(f);
    std::remove(path.c_str());
}

// A scan as libjpeg starts it: its components' ids and its band.
struct ScanSeen {
    std::vector<int> ids;
    int ss, se, ah;
    bool operator==(const ScanSeen& o) const { return ids == o.ids && ss == o.ss && se == o.se && ah == o.ah; }
};

struct Watch {
    // Must stay the first member: libjpeg hands back only a pointer to the manager, and noteScan
    // casts that to the whole Watch.
    jpeg_progress_mgr manager;
    std::vector<ScanSeen>* scans;
};

void noteScan(j_common_ptr common)
{
    auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
    auto& seen = *reinterpret_cast<Watch*>(common->progress)->scans;
    // Runs many times per scan but records it once. With one scan noted and input_scan_number at 2
    // it adds the second; the next call finds two and returns.
    if (int(seen.size()) >= cinfo->input_scan_number) return;
    ScanSeen scan{{}, cinfo->Ss, cinfo->Se, cinfo->Ah};
    for (int i = 0; i < cinfo->comps_in_scan; ++i) scan.ids.push_back(cinfo->cur_comp_info[i]->component_id);
    seen.push_back(scan);
}

// The scans libjpeg decodes, as it starts each.
std::vector<ScanSeen> scansLibjpegDecodes(const Bytes& jpeg)
{
    std::vector<ScanSeen> seen;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    Watch watch{{}, &seen};
    watch.manager.progress_monitor = noteScan;
    cinfo.progress = &watch.manager;
    jpeg_mem_src(&cinfo, jpeg.data(), (unsigned long)jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    // For a file with several scans libjpeg reads them all in here, calling the progress monitor
    // as it goes, so the monitor has to be in place before.
    jpeg_start_decompress(&cinfo);
    Bytes row(size_t(cinfo.output_width) * size_t(cinfo.output_components));
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows = row.data();
        jpeg_read_scanlines(&cinfo, &rows, 1);
        // Also noted by hand after each row; noteScan ignores a scan it already has. Reading every
        // row matters too, as jpeg_finish_decompress raises an error if some are left.
        noteScan(reinterpret_cast<j_common_ptr>(&cinfo));
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return seen;
}

TEST(JpegScanPlan, ListsTheScansLibjpegDecodes)
{
    using samples::jpegScan;
    struct Case {
        const char* what;
        int channels;
        bool progressive, arithmetic;
        int restartRows;
        std::vector<jpeg_scan_info> scans;
    };
    // The last case splits component 0 into bands 1 to 9 and 10 to 63, and sends component 2 ahead
    // of component 1, so neither band nor order can be assumed.
    const Case cases[] = {
        {"baseline", 3, false, false, 0, {}},
        {"baseline, a scan a component, restarts",
         3,
         false,
         false,
         1,
         {jpegScan({0}, 0, 63, 0, 0), jpegScan({1}, 0, 63, 0, 0), jpegScan({2}, 0, 63, 0, 0)}},
        {"progressive grey", 1, true, false, 0, {}},
        {"progressive colour, restarts", 3, true, false, 2, {}},
        {"progressive CMYK, arithmetic", 4, true, true, 0, {}},
        {"bands",
         3,
         true,
         false,
         0,
         {jpegScan({0, 1, 2}, 0, 0, 0, 1), jpegScan({0}, 1, 9, 0, 0), jpegScan({0}, 10, 63, 0, 0),
          jpegScan({1, 2}, 0, 0, 1, 0), jpegScan({2}, 1, 63, 0, 0), jpegScan({1}, 1, 63, 0, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        samples::JpegOptions options;
        options.progressive = c.progressive;
        options.arithmetic = c.arithmetic;
        options.restartRows = c.restartRows;
        options.scans = c.scans;
        const Bytes jpeg = samples::encodeJpeg(samples::gradient(120, 72, c.channels), options);
        ByteReader in(jpeg.data(), jpeg.size());
        const JpegScanPlan plan = ReadJpegScanPlan(in);
        std::vector<ScanSeen> listed;
        int64_t bytes = 0;
        for (const JpegScan& scan : plan.scans) {
            listed.push_back({std::vector<int>(scan.componentIds, scan.componentIds + scan.components), scan.ss,
                              scan.se, scan.ah});
            EXPECT_GT(scan.dataBytes, 0);
            bytes += scan.dataBytes;
        }
        // Vector equality compares order as well as content, so the same scans listed in another
        // order fail.
        EXPECT_TRUE(listed == scansLibjpegDecodes(jpeg));
        EXPECT_EQ(plan.scanCount, int(plan.scans.size()));
        EXPECT_EQ(plan.scanBytes, bytes);
    }
}

}  // namespace
