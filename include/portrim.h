/*
 * portrim: face detection and portrait cropping.
 *
 * Every function returns an int: 0 (PORTRIM_OK) on success or a negative code of
 * enum PortrimResult below; only VZRK_resInit (nothing), VZRK_resData and VZRK_resType
 * (pointers) do not.
 *
 * The interface is C++ (bool, enums with an int base, const results; Linux exports
 * mangled names): call it from C++ built with a GCC- or Clang-compatible ABI.
 *
 * Images live in the library's image table and are named by handles (unsigned int).
 * Settings live in contexts named by ids (int); 0 names the process-wide settings.
 * Functions ending in _C take a context id as their last argument; the form without
 * _C uses context 0. All functions may be called from several threads at once, except
 * initialisation and finalisation. A handle must not be freed or written while
 * another call is working on it.
 *
 * Coordinates count x from the left column and y from the top row of the picture.
 */
#ifndef PORTRIM_H
#define PORTRIM_H

/* The largest picture the JPEG, PNG and BMP decoders accept, in pixels (2^28, for
 * example 16384 x 16384). A file that declares a larger picture is refused right after
 * its header, before anything is allocated for it: PORTRIM_ERR_FILE_DECODE (-12) from a
 * file, PORTRIM_ERR_DECODE_OR_WRITE (-5) from memory. */
#define PORTRIM_MAX_IMAGE_PIXELS 268435456

#if defined(_WIN32)
/* portrim.dll has undecorated C names, and its .def file chooses what leaves it: the
 * face-cropping set (pt...) without its two handle functions, the bitmap functions and
 * DisplayHelloFromDLL. The other functions declared here are not exported there. */
#include <windows.h>
#if defined(PORTRIM_BUILDING)
#define PORTRIM_API extern "C"
#else
#define PORTRIM_API extern "C" __declspec(dllimport)
#endif
#else
#define PORTRIM_API __attribute__((visibility("default")))
#endif

/* Result codes. */
enum PortrimResult : int {
    PORTRIM_OK = 0,
    /* Windows build: the system cannot report a bitmap's format, deliver its pixels or
     * create the output bitmap */
    PORTRIM_ERR_BITMAP = -1,
    PORTRIM_ERR_NOT_INITIALISED = -2, /* call VZRK_Initialize or ptInitialize first */
    /* a null pointer, an image handle or context id that does not exist, a value out of
     * range, or a picture too large for the library */
    PORTRIM_ERR_INVALID_ARGUMENT = -4,
    PORTRIM_ERR_DECODE_OR_WRITE = -5, /* data in memory cannot be decoded, or a file cannot be written */
    PORTRIM_ERR_IMAGE_TOO_SMALL = -6, /* under 20 pixels in width or height */
    PORTRIM_ERR_NO_FACE = -7,
    PORTRIM_ERR_FACE_ARRAY_TOO_SMALL = -8, /* the caller's face array holds less than one face */
    PORTRIM_ERR_UNSUPPORTED_ENDING = -9,   /* the file name's ending names no known format */
    PORTRIM_ERR_CANNOT_OPEN = -10,         /* a file cannot be opened for reading */
    PORTRIM_ERR_CANNOT_CREATE = -11,       /* a file cannot be created */
    PORTRIM_ERR_FILE_DECODE = -12,         /* an image file cannot be decoded */
    PORTRIM_ERR_NO_SUCH_FILE = -13         /* Windows build: no file matches the name */
};

/* Pixel layout of caller buffers. Buffer functions treat any other value as 1. */
enum VZRK_IMAGEMODE : int {
    VZRK_IMAGEMODE_GRAY = 0, /* 8-bit grey, 1 byte a pixel */
    VZRK_IMAGEMODE_RGB = 1,  /* 24-bit colour, bytes R, G, B */
    VZRK_IMAGEMODE_RGBA = 2  /* 32-bit colour, bytes R, G, B, A */
};

/* A detected face: centre, side of the square face box, and the tilt in degrees by
 * which the picture must be turned clockwise for the face to stand upright. */
struct TFacePosition {
    int CenterX;
    int CenterY;
    int Width;
    double Angle;
};

/* A facial feature point. Points 0 and 1 are the eye centres. */
struct TPoint {
    int x;
    int y;
};

/* ---- Library lifecycle ---- */

/* Sets the library up. The path is not used. A second call without VZRK_Finalize
 * changes nothing. */
PORTRIM_API int VZRK_Initialize(char* dataFilesPath);
/* Frees every image and the detectors. Contexts and settings survive. */
PORTRIM_API int VZRK_Finalize();

/* ---- Contexts and detection parameters ---- */

/* Creates a context with default settings; ids start at 1, lowest free id first. */
PORTRIM_API int VZRK_CreateContext_ID(int* id);
/* Frees a context and releases its user field with free(). */
PORTRIM_API int VZRK_FreeContext_ID(int id);
/* Stores a caller pointer (from malloc) in the context; it is freed with the context. */
PORTRIM_API int VZRK_SetContextUserField(int id, void* field);
PORTRIM_API int VZRK_GetContextUserField(int id, void** field);
/* JPEG quality of saved files, 0 to 100 (default 90). */
PORTRIM_API int VZRK_SetJpegCompressionQuality_C(int quality, int ctx);
PORTRIM_API int VZRK_SetJpegCompressionQuality(int quality);
/* Detection threshold, at least 1 (default 3); higher finds fewer false faces. */
PORTRIM_API int VZRK_SetFaceDetectionThreshold_C(int threshold, int ctx);
PORTRIM_API int VZRK_SetFaceDetectionThreshold(int threshold);
/* Tilted-face search, fine angle search, and the size R (at least 20) of the copy that
 * detection searches: the picture is scaled, up or down, to fit R x 2R/3 pixels, or
 * 2R/3 x R when it is taller than wide, so its longer side is at most R and its shorter
 * at most two thirds of R (defaults true, true, 384). */
PORTRIM_API int VZRK_SetFaceDetectionParameters_C(bool handleArbitraryRotations, bool determineFaceRotationAngle,
                                                  int internalResizeWidth, int ctx);
PORTRIM_API int VZRK_SetFaceDetectionParameters(bool handleArbitraryRotations, bool determineFaceRotationAngle,
                                                int internalResizeWidth);

/* ---- Image handles ---- */

/* Creates a handle holding an empty picture. Freed handles are reused lowest first. */
PORTRIM_API int VZRK_CreateEmptyImage(unsigned int* handle);
/* Frees a handle; freeing an unknown or free handle does nothing and returns 0. */
PORTRIM_API int VZRK_FreeImage(unsigned int handle);

/* ---- Image files, buffers and geometry ---- */

/* Loads a BMP, JPEG or PNG file into a new handle, as 24-bit RGB. The format follows
 * the end of the name, in any case: "bmp"; "jpg", "jpe", "jfif" or "jpeg"; "png".
 * -10 when the file cannot be opened (no handle is made); -9 for any other ending and
 * -12 when the file cannot be decoded: the new handle is then still written to
 * *imageHandle, holding an empty picture, and the caller frees it. */
PORTRIM_API int VZRK_LoadImageFromFile(unsigned int* imageHandle, char* fileName);
/* The same as 32-bit RGBA: alpha from a PNG with alpha, else 255. */
PORTRIM_API int VZRK_LoadImageFromFileWithAlpha(unsigned int* imageHandle, char* fileName);
/* Loads JPEG or PNG data from memory into a new handle; -5 when it cannot be decoded
 * (the new handle is still written and holds an empty picture). */
PORTRIM_API int VZRK_LoadImageFromJpegBuffer(unsigned int* imageHandle, unsigned char* buffer,
                                             unsigned int bufferLength);
PORTRIM_API int VZRK_LoadImageFromPngBuffer(unsigned int* imageHandle, unsigned char* buffer,
                                            unsigned int bufferLength);
PORTRIM_API int VZRK_LoadImageFromPngBufferWithAlpha(unsigned int* imageHandle, unsigned char* buffer,
                                                     unsigned int bufferLength);
/* Imports a raw buffer, top row first, rows rowStep bytes apart (at least one row's
 * bytes, unless width or height is 0: that gives an empty picture). A grey buffer
 * becomes an RGB picture with R = G = B. */
PORTRIM_API int VZRK_LoadImageFromBuffer(unsigned int* imageHandle, unsigned char* buffer, int width, int height,
                                         int rowStep, VZRK_IMAGEMODE imageMode);
/* Replaces the picture of an existing handle; the buffer may be the handle's own data. */
PORTRIM_API int VZRK_AssignImageFromBuffer(unsigned int image, unsigned char* buffer, int width, int height,
                                           int rowStep, VZRK_IMAGEMODE imageMode);
/* Writes the picture, top row first, rows tightly packed, in the given layout; the
 * buffer must hold VZRK_GetImageBufferSize bytes. Grey is 0.299 R + 0.587 G + 0.114 B. */
PORTRIM_API int VZRK_SaveImageToBuffer(unsigned int image, unsigned char* buffer, VZRK_IMAGEMODE imageMode);
/* width x height x (1, 3 or 4); -4 when that does not fit in an int. */
PORTRIM_API int VZRK_GetImageBufferSize(unsigned int image, int* bufferSize, VZRK_IMAGEMODE imageMode);
/* Lends the picture's own pixels: rows stored bottom row first, rowStep bytes apart.
 * Valid until the handle's picture is replaced or freed. */
PORTRIM_API int VZRK_GetImageData(unsigned int image, unsigned char** data, int* width, int* height, int* rowStep,
                                  VZRK_IMAGEMODE* imageMode);
PORTRIM_API int VZRK_GetImageWidth(unsigned int image, int* width);
PORTRIM_API int VZRK_GetImageHeight(unsigned int image, int* height);
/* Geometry into a destination handle, which takes the source's layout. The source may
 * be the destination. -4 for an invalid handle or a result that cannot be made. */
/* The inclusive rectangle (x1, y1)-(x2, y2); parts outside the source are 0. */
PORTRIM_API int VZRK_CopyRect(unsigned int sourceImage, int x1, int y1, int x2, int y2, unsigned int destImage);
/* Turns the picture clockwise by angle degrees about a centre, keeping its size. */
PORTRIM_API int VZRK_RotateImageCenter(unsigned int sourceImage, double angle, double xCenter, double yCenter,
                                       unsigned int destImage);
PORTRIM_API int VZRK_RotateImage(unsigned int sourceImage, double angle, unsigned int destImage);
/* Scales both sides by ratio (> 0); whole-number results lose one pixel, so add 0.4
 * to the target size before dividing when an exact size is needed. */
PORTRIM_API int VZRK_ResizeImage(unsigned int sourceImage, double ratio, unsigned int destImage);
PORTRIM_API int VZRK_CopyImage(unsigned int sourceImage, unsigned int destImage);
/* Saves as BMP (24-bit) when the name ends in "bmp", PNG (RGBA) for "png", otherwise
 * JPEG at the context's quality. -11 when the file cannot be created, -5 when it
 * cannot be written. */
PORTRIM_API int VZRK_SaveImageToFile_C(unsigned int image, char* fileName, int ctx);
PORTRIM_API int VZRK_SaveImageToFile(unsigned int image, char* fileName);

/* ---- Face detection ---- */

/* Every face of the image, into faces, an array of maxSize bytes (24 bytes a face);
 * *count receives the number written. A full array is not an error: detection stops at
 * the last face that fits. -8 when maxSize is below 24, -6 for a picture below 20
 * pixels in width or height, -7 when no face is found (*count 0). */
PORTRIM_API int VZRK_DetectMultipleFaces_C(unsigned int image, int* count, struct TFacePosition* faces, int maxSize,
                                           int context);
PORTRIM_API int VZRK_DetectMultipleFaces(unsigned int image, int* count, struct TFacePosition* faces, int maxSize);
/* The most confident face; its confidence (the number of confirming hits) is recorded
 * for VZRK_GetDetectedFaceConfidence. -7 (width 0) when no face is found. */
PORTRIM_API int VZRK_DetectFace_C(unsigned int image, struct TFacePosition* face, int context);
PORTRIM_API int VZRK_DetectFace(unsigned int image, struct TFacePosition* face);
/* The confidence of the last single-face detection of any thread (0 before any). */
PORTRIM_API int VZRK_GetDetectedFaceConfidence(int* confidence);

/* ---- Face position and face crop ---- */

/* The portrait frame around the widest face of an image, for an output of width x
 * height pixels: inclusive corners (x1, y1)-(x2, y2), inside the picture. scale > 1
 * zooms in (the face fills more of the frame), below 1 lets the frame grow up to the
 * picture's edges; shiftX and shiftY move the frame by that fraction of its width and
 * height (positive: right, down); useEyes places the frame by the eyes. */
PORTRIM_API int VZRK_GetFacePosition_C(unsigned int image, int width, int height, double scale, double shiftX,
                                       double shiftY, bool useEyes, int* x1, int* y1, int* x2, int* y2, int ctx);
PORTRIM_API int VZRK_GetFacePosition(unsigned int image, int width, int height, double scale, double shiftX,
                                     double shiftY, bool useEyes, int* x1, int* y1, int* x2, int* y2);
/* Replaces the picture of destination by the width x height portrait cut from image. */
PORTRIM_API int VZRK_Portrim_C(unsigned int image, int width, int height, double scale, double shiftX, double shiftY,
                               bool useEyes, unsigned int destination, int ctx);
PORTRIM_API int VZRK_Portrim(unsigned int image, int width, int height, double scale, double shiftX, double shiftY,
                             bool useEyes, unsigned int destination);

/* ---- Facial features and face extraction ---- */

#if !defined(_WIN32) /* the Windows build exports no feature functions */

/* The 40 facial feature points of the widest-found face (points 0 and 1 are the eye
 * centres), optionally with one confidence per point (higher is better). -6 for a
 * picture under 20 pixels in width or height, -7 (all points 0) when no face is found. */
PORTRIM_API int VZRK_DetectFacialFeatures_C(unsigned int image, TPoint (*points)[40], int ctx);
PORTRIM_API int VZRK_DetectFacialFeatures(unsigned int image, TPoint (*points)[40]);
PORTRIM_API int VZRK_DetectFacialFeaturesEx_C(unsigned int image, TPoint (*points)[40], float (*confidences)[40],
                                              int ctx);
PORTRIM_API int VZRK_DetectFacialFeaturesEx(unsigned int image, TPoint (*points)[40], float (*confidences)[40]);
/* The same for a face the caller gives. -4 when its width is not positive or larger than
 * the picture allows, or its centre lies far outside the picture. */
PORTRIM_API int VZRK_DetectFacialFeaturesInRegion_C(unsigned int image, TFacePosition* face, TPoint (*points)[40],
                                                    int ctx);
PORTRIM_API int VZRK_DetectFacialFeaturesInRegion(unsigned int image, TFacePosition* face, TPoint (*points)[40]);
PORTRIM_API int VZRK_DetectFacialFeaturesInRegionEx_C(unsigned int image, TFacePosition* face, TPoint (*points)[40],
                                                      float (*confidences)[40], int ctx);
PORTRIM_API int VZRK_DetectFacialFeaturesInRegionEx(unsigned int image, TFacePosition* face, TPoint (*points)[40],
                                                    float (*confidences)[40]);
/* Cuts a square face picture around the 40 points into a new handle (the caller frees
 * it) about width pixels wide, and moves the points into it. -4 when width is not
 * positive or the points' frame has no width. */
PORTRIM_API int VZRK_ExtractFaceImage(unsigned int image, TPoint (*points)[40], int width, int height,
                                      unsigned int* faceImage, TPoint (*facePoints)[40]);

/* Set by the host (nonzero) to make every running feature search stop at its next
 * check with the best points found so far; the library never sets or clears it. */
extern PORTRIM_API bool NeedInterrupt;
#endif

/* ---- Eyes ---- */

#if !defined(_WIN32)
/* Finds the two eye centres inside the caller's face (as a face detection returns it:
 * centre and width; the angle is not used) and writes them into points[0] (the eye on
 * the picture's left) and points[1]; the other 38 points are left as they are.
 * -4: invalid handle, null pointer, or a face width that is not positive or more than
 * twice the picture's larger side, or a centre more than one face width outside the
 * picture. The context is not used. */
PORTRIM_API int VZRK_DetectEyesInRegion_C(unsigned int image, TFacePosition* face, TPoint (*points)[40], int ctx);
PORTRIM_API int VZRK_DetectEyesInRegion(unsigned int image, TFacePosition* face, TPoint (*points)[40]);
#endif

/* ---- Overlay with colour matching ---- */

#if !defined(_WIN32)
/* Pastes overlay onto picture with the overlay's top-left corner at (x, y) and stores
 * the outcome in result; overlay and picture are unchanged. Both must be 32-bit images
 * with alpha (-4 otherwise). The overlay's colours are first matched, channel by
 * channel, to the local brightness of the part of the picture it covers, and its alpha
 * is strengthened (76 and above become opaque). Parts of the overlay outside the
 * picture are dropped. result may be the same handle as overlay or picture. */
PORTRIM_API int VZRK_PutImageAdjustColors(unsigned int overlay, int x, int y, unsigned int picture,
                                          unsigned int result);
#endif

/* ---- Embedded resources ---- */

#if !defined(_WIN32)
/* Builds the table of the library's named data blocks ("CDATA", "EYESVM", "EYESVM2",
 * "MW"). VZRK_Initialize calls it; these three functions work without initialisation. */
PORTRIM_API void VZRK_resInit();
/* The block with exactly this name (case-sensitive), or null when none matches, when
 * name is null, or before VZRK_resInit. The block is read-only. */
PORTRIM_API const unsigned char* VZRK_resData(char* name);
/* The block's type string ("unknown <size in bytes>"), or null like VZRK_resData. */
PORTRIM_API const char* VZRK_resType(char* name);
#endif

/* ---- Face-cropping set ---- */

/* Detection effort of the face-cropping set, a plain int: 0 fast (no tilted faces, small
 * working picture), 1 tilted faces, 2 tilted faces with their angle and the frame
 * placed by the eyes. */
typedef int PtDetectionPerformance;
const PtDetectionPerformance ptDetectionFast = 0;
const PtDetectionPerformance ptDetectionBalanced = 1;
const PtDetectionPerformance ptDetectionPrecise = 2;

PORTRIM_API int ptInitialize();
PORTRIM_API int ptFinalize();
PORTRIM_API int ptCreateContextID(int* id);
PORTRIM_API int ptFreeContextID(int id);
PORTRIM_API int ptSetJpegQuality_C(int quality, int ctx);
PORTRIM_API int ptSetJpegQuality(int quality);
PORTRIM_API int ptSetDetectionThreshold_C(int threshold, int ctx);
PORTRIM_API int ptSetDetectionThreshold(int threshold);
/* Face scale, above 1e-5 (default 1.0); works before ptInitialize for context 0. */
PORTRIM_API int ptSetFaceScale_C(float scale, int ctx);
PORTRIM_API int ptSetFaceScale(float scale);
/* Frame shift as fractions of the frame's width and height (default 0, 0). */
PORTRIM_API int ptSetFaceShift_C(float shiftX, float shiftY, int ctx);
PORTRIM_API int ptSetFaceShift(float shiftX, float shiftY);
/* Performance 0, 1 or 2 sets the context's detection parameters as
 * VZRK_SetFaceDetectionParameters_C does with (false, false, 100), (true, false, 256) or
 * (true, true, 384); with 2 the frame is also placed by the eyes. Until it is called,
 * context 0 and a new context both detect with their detection parameters as they
 * stand, at first the defaults, which are those of 2 (tilted faces and their angle, on a
 * copy fitting 384 x 256 pixels either way round), and place the frame without the eyes,
 * as 0 and 1 do: call it to crop exactly as one of the three. Another value is kept (the
 * frame is then placed without the eyes) and answers -4, leaving the detection
 * parameters as they are. */
PORTRIM_API int ptSetDetectionPerformance_C(int performance, int ctx);
PORTRIM_API int ptSetDetectionPerformance(int performance);
/* Crops the picture of source into destination, width x height pixels. */
PORTRIM_API int ptPortrim_HImageToHImage_C(unsigned int source, unsigned int destination, int width, int height,
                                           int ctx);
/* Crops an image file (BMP, JPEG or PNG) into a width x height portrait file; the
 * output's format follows its name: "...bmp" BMP, "...png" PNG, anything else JPEG. */
PORTRIM_API int ptPortrim_C(char* inFile, char* outFile, int width, int height, int ctx);
PORTRIM_API int ptPortrim(char* inFile, char* outFile, int width, int height);
/* The frame ptPortrim would cut from the handle's picture; the handle is freed. */
PORTRIM_API int ptGetFacePositionInHImageAndFree_C(unsigned int image, int width, int height, int* x1, int* y1,
                                                   int* x2, int* y2, int ctx);
/* The frame ptPortrim would cut from the file's picture. */
PORTRIM_API int ptGetFacePosition_C(char* file, int width, int height, int* x1, int* y1, int* x2, int* y2, int ctx);
PORTRIM_API int ptGetFacePosition(char* file, int width, int height, int* x1, int* y1, int* x2, int* y2);

#if defined(_WIN32)
/* ---- Windows bitmaps ---- */

/* Crops a bitmap, or an image file, into a new width x height 24-bit bottom-up DIB
 * section written through destination; the caller releases it with DeleteObject. The
 * input bitmap is read once and stays the caller's. Bitmaps of 24 and 32 bits are read
 * as colour, 8-bit bitmaps as the grey levels of their palette indices; 1-, 4- and
 * 16-bit bitmaps read as black (and so find no face). */
PORTRIM_API int ptPortrim_HBITMAPToHBITMAP_C(HBITMAP* source, HBITMAP* destination, int width, int height, int ctx);
PORTRIM_API int ptPortrim_HBITMAPToHBITMAP(HBITMAP* source, HBITMAP* destination, int width, int height);
PORTRIM_API int ptPortrim_FileToHBITMAP_C(char* file, HBITMAP* destination, int width, int height, int ctx);
PORTRIM_API int ptPortrim_FileToHBITMAP(char* file, HBITMAP* destination, int width, int height);
/* The frame ptPortrim_HBITMAPToHBITMAP would cut from the bitmap. */
PORTRIM_API int ptGetFacePosition_HBITMAP_C(HBITMAP* bitmap, int width, int height, int* x1, int* y1, int* x2,
                                            int* y2, int ctx);
PORTRIM_API int ptGetFacePosition_HBITMAP(HBITMAP* bitmap, int width, int height, int* x1, int* y1, int* x2,
                                          int* y2);
/* Writes 1 to *a and 2 to *b when both are given; always 0. */
PORTRIM_API int DisplayHelloFromDLL(int* a, int* b);
#endif

#endif /* PORTRIM_H */
