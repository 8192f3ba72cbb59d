// portrim.dll's bitmap exports as an application sees them: through the import library
// and the public header, under Wine.
//   bitmap_exports_test PHOTO [CASE]   (PHOTO: an image file with one face)
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bitmap_support.h"
#include "check.h"
#include "portrim.h"

using namespace bitmaps;

namespace {

// Set by main before any check runs, because the cases and checkNotInitialised read it.
std::string photo;

// A path the Linux side gave (/work/...) as the Windows path of the same file.
std::string windowsPath(const char* path)
{
    // Wine shows the Linux root as drive Z:, so /work/a.jpg becomes Z:\work\a.jpg. A path that
    // does not start with a slash keeps its form apart from the slashes.
    std::string p = path[0] == '/' ? std::string("Z:") + path : std::string(path);
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

// The exports take char pointers that are not const. The pointer is good only while the string
// lives unchanged, so the cases pass named strings and no temporaries.
char* text(std::string& s)
{
    return &s[0];
}

// A 24-bit BMP file written by the library, as a DIB section with the same rows.
HBITMAP loadBmp(const std::string& path, std::vector<uint8_t>* rows)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The two headers take 14 + 40 = 54 bytes. A shorter file must be turned away before they are
    // copied out below.
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return nullptr;
    BITMAPFILEHEADER fh;
    BITMAPINFOHEADER ih;
    std::memcpy(&fh, file.data(), sizeof fh);
    std::memcpy(&ih, file.data() + sizeof fh, sizeof ih);
    // Only bottom-up 24-bit files pass, because the rows are copied unchanged into a section of
    // that layout.
    if (ih.biBitCount != 24 || ih.biHeight <= 0) return nullptr;
    const size_t bytes = Stride(ih.biWidth, 24) * size_t(ih.biHeight);
    // The pixel offset comes from the file, so the end of the rows is checked before they are
    // read.
    if (fh.bfOffBits + bytes > file.size()) return nullptr;
    rows->assign(file.begin() + fh.bfOffBits, file.begin() + fh.bfOffBits + bytes);
    void* bits = nullptr;
    HBITMAP section = MakeSection(ih.biWidth, ih.biHeight, 24, &bits);
    if (section) std::memcpy(bits, rows->data(), bytes);
    return section;
}

// The section's own rows.
std::vector<uint8_t> bitsOf(HBITMAP section)
{
    DIBSECTION d{};
    // Anything but a DIB section gives an empty vector, which then fails the comparison with the
    // expected rows.
    if (GetObject(section, sizeof d, &d) != int(sizeof d)) return {};
    const uint8_t* bits = static_cast<const uint8_t*>(d.dsBm.bmBits);
    return std::vector<uint8_t>(bits, bits + Stride(d.dsBm.bmWidth, d.dsBm.bmBitsPixel) * d.dsBm.bmHeight);
}

// With one null pointer the call still returns 0 but writes nothing, not even through the valid
// pointer, so both values stay 7.
CHECK_CASE(DisplayHelloWritesOnlyWithBothPointers)
{
    int a = 0, b = 0;
    CHECK_EQ(DisplayHelloFromDLL(&a, &b), 0);
    CHECK(a == 1 && b == 2);
    a = b = 7;
    CHECK_EQ(DisplayHelloFromDLL(&a, nullptr), 0);
    CHECK_EQ(DisplayHelloFromDLL(nullptr, &b), 0);
    CHECK(a == 7 && b == 7);
}

CHECK_CASE(NullPointersAreRefused)
{
    void* bits = nullptr;
    HBITMAP input = MakeSection(32, 32, 24, &bits);
    HBITMAP output = nullptr;
    int x1, y1, x2, y2;
    std::string file = photo;
    // Each call here has one null pointer and otherwise usable arguments, so each -4 can be traced
    // to that pointer. The forms with and without the last argument are both covered.
    CHECK_EQ(ptPortrim_HBITMAPToHBITMAP_C(nullptr, &output, 30, 40, 0), -4);
    CHECK_EQ(ptPortrim_HBITMAPToHBITMAP(&input, nullptr, 30, 40), -4);
    CHECK_EQ(ptPortrim_FileToHBITMAP_C(text(file), nullptr, 30, 40, 0), -4);
    CHECK_EQ(ptPortrim_FileToHBITMAP(nullptr, &output, 30, 40), -4);
    CHECK_EQ(ptGetFacePosition_HBITMAP_C(nullptr, 30, 40, &x1, &y1, &x2, &y2, 0), -4);
    CHECK_EQ(ptGetFacePosition_HBITMAP(&input, 30, 40, nullptr, &y1, &x2, &y2), -4);
    CHECK(output == nullptr);
    DeleteObject(input);
}

CHECK_CASE(MissingFileIsMinusThirteen)
{
    std::string missing = TempPath("portrim-no-such-photo.jpg");
    std::string out = TempPath("portrim-never-written.bmp");
    HBITMAP output = nullptr;
    int x1, y1, x2, y2;
    // All three ways to read a photo must give the same code, and the bitmap form must leave its
    // output null.
    CHECK_EQ(ptPortrim_FileToHBITMAP_C(text(missing), &output, 30, 40, 0), -13);
    CHECK_EQ(ptPortrim_C(text(missing), text(out), 30, 40, 0), -13);
    CHECK_EQ(ptGetFacePosition_C(text(missing), 30, 40, &x1, &y1, &x2, &y2, 0), -13);
    CHECK(output == nullptr);
}

// The same crop is made twice, once through a BMP file and once straight into a bitmap. Rows of
// 300 * 3 = 900 bytes need no padding, so comparing whole buffers compares pixels only.
CHECK_CASE(FileToBitmapMatchesTheBmpOfTheFileCrop)
{
    std::string written = TempPath("portrim-crop-300x400.bmp");
    CHECK_EQ(ptPortrim_C(text(photo), text(written), 300, 400, 0), 0);
    std::vector<uint8_t> fileRows;
    HBITMAP fromFile = loadBmp(written, &fileRows);
    CHECK(fromFile != nullptr);

    HBITMAP output = nullptr;
    CHECK_EQ(ptPortrim_FileToHBITMAP_C(text(photo), &output, 300, 400, 0), 0);
    DIBSECTION d{};
    CHECK_EQ(GetObject(output, sizeof d, &d), int(sizeof d));
    CHECK(d.dsBmih.biWidth == 300 && d.dsBmih.biHeight == 400 && d.dsBmih.biBitCount == 24);
    CHECK(bitsOf(output) == fileRows);
    DeleteObject(output);
    DeleteObject(fromFile);
    DeleteFileA(written.c_str());
}

// A file that can't be opened gives an empty vector, so callers must check that their expected
// bytes are not empty.
std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the next library call opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Saving over a file that a rename would not keep: one with a second name, and one held
// open by a reader that does not let it be replaced. Both are written in place.
CHECK_CASE(SavesOverLinkedAndHeldFilesWriteThemInPlace)
{
    std::string fresh = TempPath("portrim-save-fresh.png");
    CHECK_EQ(ptPortrim_C(text(photo), text(fresh), 30, 40, 0), 0);
    const std::vector<uint8_t> expected = fileBytes(fresh);
    // A PNG file starts with an eight-byte signature. Without this check, two files that both
    // failed to be read would compare equal.
    CHECK(expected.size() > 8);
    // The old content is far longer than the new: 30 x 40 pixels are just 3600 bytes even before
    // compression. A save that wrote in place without cutting the file would leave a tail of
    // sevens.
    const std::vector<uint8_t> old(20000, 7);

    std::string one = TempPath("portrim-save-one.png"), two = TempPath("portrim-save-two.png");
    // CreateHardLinkA fails when the new name exists, so a file left by an earlier run must go
    // first.
    DeleteFileA(two.c_str());
    writeBytes(one, old);
    CHECK(CreateHardLinkA(two.c_str(), one.c_str(), nullptr));
    CHECK_EQ(ptPortrim_C(text(photo), text(one), 30, 40, 0), 0);
    CHECK(fileBytes(one) == expected);
    // The second name shows the new bytes only if the shared file itself was written. A rename
    // would have given the first name a new file and left the old bytes here.
    CHECK(fileBytes(two) == expected);

    std::string held = TempPath("portrim-save-held.png");
    writeBytes(held, old);
    // Leaving out FILE_SHARE_DELETE stops the file from being replaced while this handle is open,
    // and FILE_SHARE_WRITE still lets others write to it.
    const HANDLE reader = CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(reader != INVALID_HANDLE_VALUE);
    CHECK_EQ(ptPortrim_C(text(photo), text(held), 30, 40, 0), 0);
    CloseHandle(reader);
    CHECK(fileBytes(held) == expected);

    // No temporary file stays beside them.
    WIN32_FIND_DATAA found;
    std::string pattern = TempPath(".portrim-save-*");
    const HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    // FindFirstFileA gives an invalid handle when no name matches, which is the wanted result
    // here.
    CHECK_MSG(search == INVALID_HANDLE_VALUE, "left behind: %s", found.cFileName);
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
    for (const std::string& name : {fresh, one, two, held}) DeleteFileA(name.c_str());
}

// A portrait of the photo as a bitmap and as the BMP file it came from.
struct Portrait {
    std::string file = TempPath("portrim-portrait.bmp");
    std::vector<uint8_t> rows;
    HBITMAP bitmap = nullptr;
    Portrait()
    {
        // The result is not checked here; when no usable BMP file can be read, bitmap is null.
        ptPortrim_C(text(photo), text(file), 360, 480, 0);
        bitmap = loadBmp(file, &rows);
    }
    // The bitmap and the file go together, so a case must finish with both before its Portrait
    // leaves scope.
    ~Portrait()
    {
        DeleteObject(bitmap);
        DeleteFileA(file.c_str());
    }
};

CHECK_CASE(BitmapFaceFrameMatchesTheFileFaceFrame)
{
    Portrait p;
    CHECK(p.bitmap != nullptr);
    // The two arrays start with different values, so calls that returned 0 without writing any
    // coordinates would fail the comparison.
    int fromFile[4] = {}, fromBitmap[4] = {-1, -1, -1, -1};
    CHECK_EQ(ptGetFacePosition_C(text(p.file), 200, 300, &fromFile[0], &fromFile[1], &fromFile[2], &fromFile[3], 0),
             0);
    CHECK_EQ(ptGetFacePosition_HBITMAP_C(&p.bitmap, 200, 300, &fromBitmap[0], &fromBitmap[1], &fromBitmap[2],
                                         &fromBitmap[3], 0),
             0);
    for (int i = 0; i < 4; ++i) CHECK_EQ(fromBitmap[i], fromFile[i]);
}

CHECK_CASE(BitmapCropIsANewSectionAndLeavesTheInput)
{
    Portrait p;
    std::string again = TempPath("portrim-portrait-again.bmp");
    // The reference is cropped from the BMP file and the output from the bitmap with the same
    // rows, so both crops must be identical.
    CHECK_EQ(ptPortrim_C(text(p.file), text(again), 300, 400, 0), 0);
    std::vector<uint8_t> expected;
    HBITMAP reference = loadBmp(again, &expected);

    HBITMAP output = nullptr;
    CHECK_EQ(ptPortrim_HBITMAPToHBITMAP(&p.bitmap, &output, 300, 400), 0);
    CHECK(output != nullptr && output != p.bitmap);
    const BITMAP b = Describe(output);
    CHECK(b.bmWidth == 300 && b.bmHeight == 400 && b.bmBitsPixel == 24);
    CHECK(bitsOf(output) == expected);
    // The input is compared with the rows read from its file, which shows that the crop did not
    // change the caller's pixels.
    CHECK(bitsOf(p.bitmap) == p.rows);
    DeleteObject(output);
    DeleteObject(reference);
    DeleteFileA(again.c_str());
}

CHECK_CASE(SixteenBitBitmapFindsNoFace)
{
    void* bits = nullptr;
    HBITMAP input = MakeSection(64, 64, 16, &bits);
    FillPattern(bits, Stride(64, 16) * 64);
    HBITMAP output = nullptr;
    // Bitmaps of 16 bits load as black pictures, so the load succeeds and it is the face search
    // that fails, with -7 instead of -1.
    CHECK_EQ(ptPortrim_HBITMAPToHBITMAP_C(&input, &output, 30, 40, 0), -7);
    CHECK(output == nullptr);
    DeleteObject(input);
}

CHECK_CASE(InvalidBitmapIsMinusOneAndLeaksNothing)
{
    Portrait p;  // one successful crop first, so GDI has made what it keeps
    HBITMAP warm = nullptr;
    CHECK_EQ(ptPortrim_HBITMAPToHBITMAP_C(&p.bitmap, &warm, 30, 40, 0), 0);
    DeleteObject(warm);

    // The probe starts once the portrait exists and the first output is deleted, so only what the
    // calls below leave behind can change the count.
    GdiProbe probe;
    HBITMAP invalid = reinterpret_cast<HBITMAP>(0x7fff4321);
    HBITMAP output = nullptr;
    int x1, y1, x2, y2;
    CHECK_EQ(ptPortrim_HBITMAPToHBITMAP_C(&invalid, &output, 30, 40, 0), -1);
    CHECK_EQ(ptGetFacePosition_HBITMAP_C(&invalid, 30, 40, &x1, &y1, &x2, &y2, 0), -1);
    CHECK(output == nullptr);
    CHECK(probe.Unchanged());

    // The same for complete crops: only the caller's bitmap stays.
    for (int i = 0; i < 3; ++i) {
        CHECK_EQ(ptPortrim_HBITMAPToHBITMAP_C(&p.bitmap, &output, 30, 40, 0), 0);
        // Each crop hands the caller a new bitmap; without this delete the probe would count three
        // of them.
        DeleteObject(output);
    }
    CHECK(probe.Unchanged());
}

// Before ptInitialize and after ptFinalize every bitmap export answers -2.
void checkNotInitialised()
{
    void* bits = nullptr;
    // The arguments are all usable, so -2 shows the missing initialisation and not a null pointer
    // or a bad bitmap.
    HBITMAP input = MakeSection(32, 32, 24, &bits);
    HBITMAP output = nullptr;
    int x1, y1, x2, y2;
    std::string file = photo;
    CHECK_EQ(ptPortrim_HBITMAPToHBITMAP_C(&input, &output, 30, 40, 0), -2);
    CHECK_EQ(ptPortrim_HBITMAPToHBITMAP(&input, &output, 30, 40), -2);
    CHECK_EQ(ptPortrim_FileToHBITMAP_C(text(file), &output, 30, 40, 0), -2);
    CHECK_EQ(ptPortrim_FileToHBITMAP(text(file), &output, 30, 40), -2);
    CHECK_EQ(ptGetFacePosition_HBITMAP_C(&input, 30, 40, &x1, &y1, &x2, &y2, 0), -2);
    CHECK_EQ(ptGetFacePosition_HBITMAP(&input, 30, 40, &x1, &y1, &x2, &y2), -2);
    CHECK(output == nullptr);
    DeleteObject(input);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::printf("usage: bitmap_exports_test PHOTO [CASE]\n");
        return 2;
    }
    // This comes before checkNotInitialised, which copies the path for its file calls.
    photo = windowsPath(argv[1]);
    checkNotInitialised();
    CHECK_EQ(ptInitialize(), 0);
    check::RunCases(argc > 2 ? argv[2] : nullptr);
    CHECK_EQ(ptFinalize(), 0);
    // Runs the same checks again, because after ptFinalize the exports must refuse work just as
    // they did before ptInitialize.
    checkNotInitialised();
    return check::Finish(check::Tally::Cases);
}
