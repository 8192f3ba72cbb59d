// portrim-crop: crops a photo to an exact-size portrait around its face.
//
//   portrim-crop INPUT OUTPUT WIDTH HEIGHT [--scale S] [--shift X Y]
//                [--performance 0|1|2] [--quality Q]
//
// Exit status: 0 done, 1 no portrait was made, 2 bad arguments. --help tells the rest.
//
// It reads the picture once into an image handle and finds its face once, then cuts
// the frame it prints, so it needs the general set (the Linux build's).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <portrim.h>

#include "decode_reason.h"

namespace {

const char kUsage[] =
    "usage: portrim-crop INPUT OUTPUT WIDTH HEIGHT [--scale S] [--shift X Y]\n"
    "                    [--performance 0|1|2] [--quality Q]\n";

const char kHelp[] =
    "\n"
    "Finds the face in INPUT (.jpg, .jpeg, .jpe, .jfif, .png or .bmp) and writes a portrait of\n"
    "exactly WIDTH x HEIGHT pixels around it to OUTPUT. When the picture holds several faces,\n"
    "the widest one is taken.\n"
    "\n"
    "The output's format follows its ending: .bmp a 24-bit BMP, .png an RGBA PNG, .jpg, .jpeg,\n"
    ".jpe or .jfif a JPEG. WIDTH and HEIGHT are 1 to 65535 pixels, at most 65500 for a JPEG.\n"
    "An existing OUTPUT is replaced atomically where it can be, else in place (a hard-linked one).\n"
    "\n"
    "Options:\n"
    "  --scale S        face scale, 0.01 to 100 (default 1). Above 1 zooms in on the face;\n"
    "                   below 1 widens the frame, as far as the picture's edges allow.\n"
    "  --shift X Y      moves the frame by X times its width and Y times its height at scale\n"
    "                   1, each -10 to 10 (default 0 0). Positive X moves the frame right\n"
    "                   (the face ends up further left), positive Y moves it down (the face\n"
    "                   ends up higher in the portrait).\n"
    "  --performance P  how hard to look for the face (default 1); the search runs on a copy\n"
    "                   scaled to fit 100, 256 or 384 pixels on its longer side and two thirds\n"
    "                   of that on its shorter:\n"
    "                     0  fast, upright faces only; finds faces from about 27% of the\n"
    "                        picture's shorter side\n"
    "                     1  also faces tilted by about 15 degrees; from about 10.5%\n"
    "                     2  also measures the tilt and places the frame by the eyes; from\n"
    "                        about 7%; slowest\n"
    "  --quality Q      JPEG quality, 0 to 100 (default 90)\n"
    "  -h, --help       this help\n"
    "Options also take their first value after '=': --scale=0.6, --shift=0 0.1.\n"
    "\n"
    "The default frame is a close-up: its shorter side is 1.2 face widths, which often cuts\n"
    "the top of the head. Where the picture lacks room the frame shrinks around its centre\n"
    "and never leaves the picture. For head and shoulders (a frame twice the face's width,\n"
    "never smaller than the close-up):\n"
    "  portrim-crop photo.jpg portrait.jpg 300 400 --scale 0.6\n"
    "and to set the face higher when the photo has room below it (with little room there\n"
    "the frame shrinks around the lowered centre, and can come out smaller than the close-up):\n"
    "  portrim-crop photo.jpg portrait.jpg 300 400 --scale 0.6 --shift 0 0.1\n"
    "\n"
    "The output is enlarged from the frame as needed; beyond 4 times a warning says so.\n"
    "\n"
    "Exit status: 0 done, 1 no portrait was made (the message says why), 2 bad arguments.\n";

// The sides of a portrait: what the arguments take, and libjpeg's own limit.
constexpr int kLongestSide = 65535, kLongestJpegSide = 65500;

struct Options {
    const char* input = nullptr;
    const char* output = nullptr;
    int width = 0, height = 0;
    double scale = 1.0, shiftX = 0.0, shiftY = 0.0;
    int performance = 1;
    int quality = 90;
};

// Whatever the program has said so far comes out before the error, also when stdout and
// stderr go to one log.
int badArguments(const std::string& message)
{
    std::fflush(stdout);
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

// Checked before any work: a JPEG larger than this could only fail once it is written.
bool jpegSideFits(const char* name, int side, std::string& message)
{
    if (side <= kLongestJpegSide) return true;
    message = std::string(name) + " " + std::to_string(side) + " is too large for a JPEG, whose sides are at most " +
              std::to_string(kLongestJpegSide) + " pixels (a .png or .bmp OUTPUT takes up to " +
              std::to_string(kLongestSide) + ")";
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

// Reads one option and its values at args[i]; advances i past them. "--opt=value"
// carries the option's first value in the same argument.
bool readOption(const std::vector<const char*>& args, size_t& i, Options& o, std::string& message)
{
    const std::string argument = args[i];
    const size_t equals = argument.find('=');
    const std::string option = argument.substr(0, equals);
    const bool attached = equals != std::string::npos;
    const size_t values = option == "--shift" ? 2 : 1;
    if (option != "--scale" && option != "--shift" && option != "--performance" && option != "--quality") {
        message = "unknown option '" + option + "'";
        return false;
    }
    const size_t following = values - (attached ? 1 : 0);
    if (i + following >= args.size() || (attached && equals + 1 == argument.size())) {
        message = option + (values == 2 ? " needs two values" : " needs a value");
        return false;
    }
    const char* a = attached ? args[i] + equals + 1 : args[i + 1];
    i += following;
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
    if (positional.size() > 4)
        return badArguments(std::string("unexpected argument '") + positional[4] +
                            "' after INPUT OUTPUT WIDTH HEIGHT");
    if (positional.size() < 4) return badArguments("expected INPUT OUTPUT WIDTH HEIGHT");
    o.input = positional[0];
    o.output = positional[1];
    const bool jpeg = endsWithAny(o.output, {".jpg", ".jpeg", ".jpe", ".jfif"});
    if (!jpeg && !endsWithAny(o.output, {".bmp", ".png"}))
        return badArguments(std::string("OUTPUT must end in .jpg, .jpeg, .jpe, .jfif, .png or .bmp, not '") +
                            o.output + "'");
    if (!readWhole("WIDTH", positional[2], 1, kLongestSide, o.width, message) ||
        !readWhole("HEIGHT", positional[3], 1, kLongestSide, o.height, message))
        return badArguments(message);
    if (jpeg && (!jpegSideFits("WIDTH", o.width, message) || !jpegSideFits("HEIGHT", o.height, message)))
        return badArguments(message);
    return -1;
}

enum class Step { Setup, Input, Crop, Output };

const char* describe(int code, Step step)
{
    switch (code) {
    case PORTRIM_ERR_NOT_INITIALISED: return "the library is not initialised";
    case PORTRIM_ERR_INVALID_ARGUMENT:
        return step == Step::Crop ? "the portrait is too large for the library"
                                  : "invalid argument (a value out of range, or a picture too large)";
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

// Why the input cannot be opened, asked of the system by opening it again (0: no
// reason found). Non-blocking, so a pipe without a writer cannot hold the program.
int openError(const char* path)
{
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    close(fd);
    return 0;
}

// Why the output cannot be created (0: no reason found). Only looked at: the probe
// creates, opens and changes nothing, so an existing file stays exactly as it was.
int createError(const char* path)
{
    struct stat st;
    if (stat(path, &st) == 0) {
        if (S_ISDIR(st.st_mode)) return EISDIR;
        return faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0 ? 0 : errno;
    }
    if (errno != ENOENT) return errno;
    // A dangling link: the save makes its target, whose folder is not the link's.
    if (lstat(path, &st) == 0) return 0;
    // No such file: can its folder take one?
    std::string folder(path);
    const size_t slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    return faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

std::string systemText(int error)
{
    return error != 0 ? std::strerror(error) : "";
}

// What the file itself tells of the failure, as other tools give it: the system's reason
// for a file that cannot be opened or created, what a picture's first bytes show for one
// that cannot be decoded ("" when nothing is found).
std::string reasonFor(int code, const char* what)
{
    if (code == PORTRIM_ERR_CANNOT_OPEN) return systemText(openError(what));
    if (code == PORTRIM_ERR_CANNOT_CREATE) return systemText(createError(what));
    if (code == PORTRIM_ERR_FILE_DECODE) return DecodeFailureReason(what);
    return "";
}

// `what` names the file the failing step worked on; the library's code ends the line.
int fail(const char* what, int code, Step step)
{
    const std::string reason = reasonFor(code, what);
    std::fflush(stdout);
    std::fprintf(stderr, "portrim-crop: %s: %s%s%s (%d)\n", what, describe(code, step), reason.empty() ? "" : ": ",
                 reason.c_str(), code);
    return 1;
}

// An output the save would refuse, named before the picture is read and searched. The
// library was not asked, so no code of its own ends the line.
bool outputRefused(const char* output)
{
    const int error = createError(output);
    if (error == 0) return false;
    std::fprintf(stderr, "portrim-crop: %s: %s: %s\n", output, describe(PORTRIM_ERR_CANNOT_CREATE, Step::Output),
                 std::strerror(error));
    return true;
}

// The library, one context and the program's image handles, released on every way out.
struct Session {
    static constexpr unsigned int kNoHandle = ~0u;
    int started = -1;
    int ctx = 0;
    unsigned int source = kNoHandle, portrait = kNoHandle, resized = kNoHandle;
    Session() : started(ptInitialize()) {}
    ~Session()
    {
        // A failed load may leave its handle behind; an unknown handle is no error.
        for (unsigned int handle : {source, portrait, resized})
            if (handle != kNoHandle) VZRK_FreeImage(handle);
        if (ctx != 0) ptFreeContextID(ctx);
        if (started == PORTRIM_OK) ptFinalize();
    }
};

int configure(Session& s, const Options& o)
{
    int code = s.started;
    if (code == PORTRIM_OK) code = ptCreateContextID(&s.ctx);
    if (code == PORTRIM_OK) code = ptSetDetectionPerformance_C(o.performance, s.ctx);
    if (code == PORTRIM_OK) code = ptSetJpegQuality_C(o.quality, s.ctx);
    return code;
}

bool isDirectory(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Beyond this enlargement a portrait shows little more than blur.
constexpr double kSoftEnlargement = 4.0;

// The frame, resized and cut to exactly width x height from its middle, into s.portrait;
// the same steps as ptPortrim_C takes after its detection.
int cutPortrait(Session& s, const Options& o, int x1, int y1, int x2, int y2)
{
    int code = VZRK_CreateEmptyImage(&s.portrait);
    if (code == PORTRIM_OK) code = VZRK_CreateEmptyImage(&s.resized);
    if (code == PORTRIM_OK) code = VZRK_CopyRect(s.source, x1, y1, x2, y2, s.portrait);
    if (code != PORTRIM_OK) return code;
    // The 0.4 keeps the resized frame at least width x height: the resize rounds
    // whole-number sizes down by one. It is no part of the enlargement the eye sees.
    const int frameW = x2 + 1 - x1, frameH = y2 + 1 - y1;
    const double factor = std::max((o.width + 0.4) / frameW, (o.height + 0.4) / frameH);
    code = VZRK_ResizeImage(s.portrait, factor, s.resized);
    int tw = 0, th = 0;
    if (code == PORTRIM_OK) code = VZRK_GetImageWidth(s.resized, &tw);
    if (code == PORTRIM_OK) code = VZRK_GetImageHeight(s.resized, &th);
    if (code == PORTRIM_OK)
        code = VZRK_CopyRect(s.resized, tw / 2 - o.width / 2, th / 2 - o.height / 2, tw / 2 + (o.width - 1) / 2,
                             th / 2 + (o.height - 1) / 2, s.portrait);
    // Only a portrait that was made is worth a warning: a refusal says enough.
    const double enlargement = std::max(double(o.width) / frameW, double(o.height) / frameH);
    if (code == PORTRIM_OK && enlargement > kSoftEnlargement) {
        std::fflush(stdout);
        std::fprintf(stderr,
                     "portrim-crop: warning: the %d x %d frame is enlarged %.2f times; the portrait will look "
                     "soft\n",
                     frameW, frameH, std::ceil(enlargement * 100) / 100);
    }
    return code;
}

int crop(const Options& o)
{
    if (isDirectory(o.input)) {
        std::fprintf(stderr, "portrim-crop: %s: is a directory, not a picture\n", o.input);
        return 1;
    }
    if (outputRefused(o.output)) return 1;
    Session session;
    int code = configure(session, o);
    if (code != PORTRIM_OK) return fail("set up", code, Step::Setup);
    code = VZRK_LoadImageFromFile(&session.source, const_cast<char*>(o.input));
    // The face-crop set keeps scale and shift as floats: the same values frame the same.
    const double scale = float(o.scale), shiftX = float(o.shiftX), shiftY = float(o.shiftY);
    int x1, y1, x2, y2;
    if (code == PORTRIM_OK)
        code = VZRK_GetFacePosition_C(session.source, o.width, o.height, scale, shiftX, shiftY, o.performance == 2,
                                      &x1, &y1, &x2, &y2, session.ctx);
    if (code != PORTRIM_OK) return fail(o.input, code, Step::Input);
    std::printf("face frame in %s: (%d, %d) to (%d, %d), %d x %d pixels\n", o.input, x1, y1, x2, y2, x2 - x1 + 1,
                y2 - y1 + 1);
    code = cutPortrait(session, o, x1, y1, x2, y2);
    if (code != PORTRIM_OK) return fail(o.output, code, Step::Crop);
    code = VZRK_SaveImageToFile_C(session.portrait, const_cast<char*>(o.output), session.ctx);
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
