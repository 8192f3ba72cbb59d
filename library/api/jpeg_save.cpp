// The picture's JPEG writer takes its quality from a context, which lives here in the
// API layer; the image layer only knows the number.
#include "api/params.h"
#include "image/TIppiImage.h"
#include "image/formats/codecs.h"

int TIppiImage::SaveToJpegFile(char* path, int paramsId)
{
    return SaveJpegFile(*this, path, GetJpegQuality(paramsId));
}
