// portrim-crop: crops a photo to an exact-size portrait around its face.
//
//   portrim-crop INPUT OUTPUT WIDTH HEIGHT [--scale S] [--shift X Y] [--performance 0|1|2]
//
// The output's format follows its name: .bmp, .png, anything else JPEG.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <portrim.h>

namespace {

const char* describe(int code)
{
    switch (code) {
    case 0: return "success";
    case -2: return "the library is not initialised";
    case -4: return "invalid argument (a value out of range, or a picture too large)";
    case -5: return "the image cannot be decoded or the output cannot be written";
    case -6: return "the image is smaller than 20 pixels in width or height";
    case -7: return "no face was found";
    case -9: return "unsupported file name ending (use .jpg, .jpeg, .jpe, .jfif, .png or .bmp)";
    case -10: return "the input file cannot be opened";
    case -11: return "the output file cannot be created";
    case -12: return "the input file cannot be decoded";
    default: return "unexpected error";
    }
}

int usage()
{
    std::fprintf(stderr,
                 "usage: portrim-crop INPUT OUTPUT WIDTH HEIGHT [--scale S] [--shift X Y] [--performance 0|1|2]\n");
    return 2;
}

bool parseNumber(const char* text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0';
}

int fail(const char* what, int code)
{
    std::fprintf(stderr, "portrim-crop: %s: %s (%d)\n", what, describe(code), code);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) return usage();
    double width, height, scale = 1.0, shiftX = 0.0, shiftY = 0.0, performance = 1;
    if (!parseNumber(argv[3], width) || !parseNumber(argv[4], height)) return usage();
    for (int i = 5; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--scale" && i + 1 < argc) {
            if (!parseNumber(argv[++i], scale)) return usage();
        } else if (option == "--shift" && i + 2 < argc) {
            if (!parseNumber(argv[i + 1], shiftX) || !parseNumber(argv[i + 2], shiftY)) return usage();
            i += 2;
        } else if (option == "--performance" && i + 1 < argc) {
            if (!parseNumber(argv[++i], performance)) return usage();
        } else {
            return usage();
        }
    }

    int code = ptInitialize();
    if (code != 0) return fail("initialise", code);
    int ctx = 0;
    if ((code = ptCreateContextID(&ctx)) != 0) return fail("create context", code);
    if ((code = ptSetFaceScale_C(float(scale), ctx)) != 0) return fail("set scale", code);
    if ((code = ptSetFaceShift_C(float(shiftX), float(shiftY), ctx)) != 0) return fail("set shift", code);
    if ((code = ptSetDetectionPerformance_C(PtDetectionPerformance(int(performance)), ctx)) != 0)
        return fail("set performance", code);

    int x1, y1, x2, y2;
    code = ptGetFacePosition_C(argv[1], int(width), int(height), &x1, &y1, &x2, &y2, ctx);
    if (code != 0) return fail(argv[1], code);
    std::printf("face frame in %s: (%d, %d) to (%d, %d), %d x %d pixels\n", argv[1], x1, y1, x2, y2, x2 - x1 + 1,
                y2 - y1 + 1);
    code = ptPortrim_C(argv[1], argv[2], int(width), int(height), ctx);
    if (code != 0) return fail(argv[2], code);
    std::printf("wrote %s: %d x %d portrait\n", argv[2], int(width), int(height));
    ptFreeContextID(ctx);
    ptFinalize();
    return 0;
}
