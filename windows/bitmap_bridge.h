// Conversions between GDI bitmaps and image handles. Internal: the bitmap exports are
// built on them. Both follow the image table's lookup and creation rules.
#pragma once

#include <windows.h>

// Makes a new image handle holding the bitmap's pixels as an R,G,B picture. Rows keep
// their stored order (bottom row first, top-down bitmaps are read bottom-up); 24- and
// 32-bit pixels lose their order B,G,R and a fourth byte, 8-bit indices become grey
// levels, and 1-, 4- and 16-bit bitmaps become black pictures of their size.
// 0; -2 not initialised; -4 null handle, or a bitmap too large for the library; -1 GDI
// cannot report the bitmap's format or deliver its pixels. No handle is made on failure.
int VZRK_LoadImageFromHBitmap(unsigned int* handle, HBITMAP bitmap);

// Makes a new bottom-up DIB section holding the handle's picture (24-bit B,G,R for
// colour, 32-bit B,G,R,A for colour with alpha, 8-bit with a grey ramp for grey) and
// writes it through bitmap; the caller releases it with DeleteObject.
// 0; -2; -4 handle not valid or bitmap null; -1 GDI cannot create the section (null is
// then written through bitmap).
int VZRK_SaveImageToHBitmap(unsigned int handle, HBITMAP* bitmap);
