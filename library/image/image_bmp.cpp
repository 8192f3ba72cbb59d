// BMP conversions of the picture.
#include "image/TIppiImage.h"

void TIppiImage::LoadFromBitmap(BMP&) {}
void TIppiImage::SaveToBitmap(BMP&) {}
