// portrim-crop: crops a photo to an exact-size portrait around its face.
//
//   portrim-crop INPUT OUTPUT WIDTH HEIGHT [--scale S] [--shift X Y] [--performance 0|1|2]
//                [--quality Q]
//
// Exit status: 0 done, 1 the library failed, 2 bad arguments. --help tells the rest.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <portrim.h>

namespace {

const char kUsage[] =
    "usage: portrim-crop INPUT OUTPUT WIDTH HEIGHT [--scale S] [--shift X Y] [--performance 0|1|2]\n"
    "                    [--quality Q]\n";

const char kHelp[] =
    "\n"
    "Finds the face in INPUT (.jpg, .jpeg, .jpe, .jfif, .png or .bmp) and writes a portrait of\n"
    "exactly WIDTH x HEIGHT pixels (1 to 65535) around it to OUTPUT. When the picture holds\n"
    "several faces, the widest one is taken.\n"
    "\n"
    "The output's format follows its ending: .bmp a 24-bit BMP, .png an RGBA PNG, .jpg, .jpeg,\n"
    ".jpe or .jfif a JPEG. An existing OUTPUT is replaced only once the new file is complete.\n"
    "\n"
    "Options:\n"
    "  --scale S        face scale, 0.01 to 100 (default 1). Above 1 zooms in on the face;\n"
    "                   below 1 widens the frame, as far as the picture's edges allow.\n"
    "  --shift X Y      moves the frame by X times its width and Y times its height at scale\n"
    "                   1, each -10 to 10 (default 0 0). Positive X moves the frame right\n"
    "                   (the face ends up further left), positive Y moves it down (the face\n"
    "                   ends up higher in the portrait).\n"
    "  --performance P  how hard to look for the face (default 1); the search runs on a copy\n"
    "                   of the picture whose longer side is 100, 256 or 384 pixels:\n"
    "                     0  fast, upright faces only; finds faces from about a fifth of\n"
    "                        the picture's shorter side\n"
    "                     1  also faces tilted by about 15 degrees; from about 8%\n"
    "                     2  also measures the tilt and places the frame by the eyes; from\n"
    "                        about 5.5%; slowest\n"
    "  --quality Q      JPEG quality, 0 to 100 (default 90)\n"
    "  -h, --help       this help\n"
    "\n"
    "The default frame is a close-up: its shorter side is 1.2 face widths, which often cuts\n"
    "the top of the head. For head and shoulders, when the picture has room around the face:\n"
    "  portrim-crop photo.jpg portrait.jpg 300 400 --scale 0.6 --shift 0 0.1\n"
    "\n"
    "Exit status: 0 done, 1 the library failed (the message says why), 2 bad arguments.\n";

struct Options {
    const char* input = nullptr;
    const char* output = nullptr;
    int width = 0, height = 0;
    double scale = 1.0, shiftX = 0.0, shiftY = 0.0;
    int performance = 1;
    int quality = 90;
};

int badArguments(const std::string& message)
{
    std::fprintf(stderr, "portrim-crop: %s\n%s", message.c_str(), kUsage);
    return 2;
}

// Digits with an optional sign and fraction only: no exponents, hex, inf or nan, so
// every accepted value is a plain number within the bounds checked next.
bool plainNumber(const char* text, bool fraction)
{
    const char* p = text;
    if (*p == '-' || *p == '+') ++p;
    const char* digits = p;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    bool any = p > digits;
    if (fraction && *p == '.') {
        const char* decimals = ++p;
        while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
        any = any || p > decimals;
    }
    return any && *p == '\0';
}

bool readNumber(const char* text, bool fraction, double low, double high, double& value)
{
    if (!plainNumber(text, fraction)) return false;
    value = std::strtod(text, nullptr);
    return value >= low && value <= high;
}

// Sets message and returns false when text is not a number of the named range.
bool readWhole(const char* name, const char* text, int low, int high, int& out, std::string& message)
{
    double value = 0;
    if (readNumber(text, false, low, high, value)) {
        out = int(value);
        return true;
    }
    message = std::string(name) + " must be a whole number from " + std::to_string(low) + " to " +
              std::to_string(high) + ", not '" + text + "'";
    return false;
}

bool readDecimal(const char* name, const char* text, double low, double high, double& out, std::string& message)
{
    if (readNumber(text, true, low, high, out)) return true;
    char range[64];
    std::snprintf(range, sizeof range, " must be a number from %g to %g", low, high);
    message = std::string(name) + range + " (like 0.6), not '" + text + "'";
    return false;
}

bool endsWithAny(const char* name, std::initializer_list<const char*> endings)
{
    std::string lower(name);
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* ending : endings) {
        const size_t n = std::strlen(ending);
        if (lower.size() > n && lower.compare(lower.size() - n, n, ending) == 0) return true;
    }
    return false;
}

// Reads one option and its values at args[i]; advances i past them.
bool readOption(const std::vector<const char*>& args, size_t& i, Options& o, std::string& message)
{
    const std::string option = args[i];
    const size_t values = option == "--shift" ? 2 : 1;
    if (option != "--scale" && option != "--shift" && option != "--performance" && option != "--quality") {
        message = "unknown option '" + option + "'";
        return false;
    }
    if (i + values >= args.size()) {
        message = option + (values == 2 ? " needs two values" : " needs a value");
        return false;
    }
    const char* a = args[i + 1];
    i += values;
    if (option == "--scale") return readDecimal("--scale", a, 0.01, 100, o.scale, message);
    if (option == "--performance") return readWhole("--performance", a, 0, 2, o.performance, message);
    if (option == "--quality") return readWhole("--quality", a, 0, 100, o.quality, message);
    return readDecimal("--shift X", a, -10, 10, o.shiftX, message) &&
           readDecimal("--shift Y", args[i], -10, 10, o.shiftY, message);
}

// Returns -1 when the arguments are good, else the exit status.
int parse(int argc, char** argv, Options& o)
{
    const std::vector<const char*> args(argv + 1, argv + argc);
    std::vector<const char*> positional;
    std::string message;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string a = args[i];
        if (a == "-h" || a == "--help") {
            std::printf("%s%s", kUsage, kHelp);
            return 0;
        }
        if (a.size() > 1 && a[0] == '-' && !std::isdigit(static_cast<unsigned char>(a[1]))) {
            if (!readOption(args, i, o, message)) return badArguments(message);
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 4) return badArguments("expected INPUT OUTPUT WIDTH HEIGHT");
    o.input = positional[0];
    o.output = positional[1];
    if (!endsWithAny(o.output, {".bmp", ".png", ".jpg", ".jpeg", ".jpe", ".jfif"}))
        return badArguments(std::string("OUTPUT must end in .jpg, .jpeg, .jpe, .jfif, .png or .bmp, not '") +
                            o.output + "'");
    if (!readWhole("WIDTH", positional[2], 1, 65535, o.width, message) ||
        !readWhole("HEIGHT", positional[3], 1, 65535, o.height, message))
        return badArguments(message);
    return -1;
}

enum class Step { Setup, Input, Output };

const char* describe(int code, Step step)
{
    switch (code) {
    case PORTRIM_ERR_NOT_INITIALISED: return "the library is not initialised";
    case PORTRIM_ERR_INVALID_ARGUMENT: return "invalid argument (a value out of range, or a picture too large)";
    case PORTRIM_ERR_DECODE_OR_WRITE:
        return step == Step::Output ? "the output cannot be written" : "the input cannot be decoded";
    case PORTRIM_ERR_IMAGE_TOO_SMALL: return "the image is smaller than 20 pixels in width or height";
    case PORTRIM_ERR_NO_FACE: return "no face was found";
    case PORTRIM_ERR_UNSUPPORTED_ENDING:
        return "unsupported file name ending (use .jpg, .jpeg, .jpe, .jfif, .png or .bmp)";
    case PORTRIM_ERR_CANNOT_OPEN: return "the input file cannot be opened";
    case PORTRIM_ERR_CANNOT_CREATE: return "the output file cannot be created";
    case PORTRIM_ERR_FILE_DECODE: return "the input file cannot be decoded";
    default: return "unexpected error";
    }
}

int fail(const char* what, int code, Step step)
{
    std::fprintf(stderr, "portrim-crop: %s: %s (%d)\n", what, describe(code, step), code);
    return 1;
}

// The library and one context, released on every way out.
struct Session {
    int started = -1;
    int ctx = 0;
    Session() : started(ptInitialize()) {}
    ~Session()
    {
        if (ctx != 0) ptFreeContextID(ctx);
        if (started == PORTRIM_OK) ptFinalize();
    }
};

int configure(Session& s, const Options& o)
{
    int code = s.started;
    if (code == PORTRIM_OK) code = ptCreateContextID(&s.ctx);
    if (code == PORTRIM_OK) code = ptSetFaceScale_C(float(o.scale), s.ctx);
    if (code == PORTRIM_OK) code = ptSetFaceShift_C(float(o.shiftX), float(o.shiftY), s.ctx);
    if (code == PORTRIM_OK) code = ptSetDetectionPerformance_C(o.performance, s.ctx);
    if (code == PORTRIM_OK) code = ptSetJpegQuality_C(o.quality, s.ctx);
    return code;
}

int crop(const Options& o)
{
    Session session;
    int code = configure(session, o);
    if (code != PORTRIM_OK) return fail("set up", code, Step::Setup);
    char* input = const_cast<char*>(o.input);
    char* output = const_cast<char*>(o.output);
    int x1, y1, x2, y2;
    code = ptGetFacePosition_C(input, o.width, o.height, &x1, &y1, &x2, &y2, session.ctx);
    if (code != PORTRIM_OK) return fail(o.input, code, Step::Input);
    std::printf("face frame in %s: (%d, %d) to (%d, %d), %d x %d pixels\n", o.input, x1, y1, x2, y2, x2 - x1 + 1,
                y2 - y1 + 1);
    // The input was read once already, so a failure now is the output's.
    code = ptPortrim_C(input, output, o.width, o.height, session.ctx);
    if (code != PORTRIM_OK) return fail(o.output, code, Step::Output);
    std::printf("wrote %s: %d x %d portrait\n", o.output, o.width, o.height);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    const int status = parse(argc, argv, options);
    return status >= 0 ? status : crop(options);
}
