// Helpers shared by the exported image functions: looking a picture up, and making a
// new handle whose picture a loader then fills.
#pragma once

#include "api/image_table.h"

// The entry of a valid handle, looked up under the reader rule; null when invalid.
ippiImgStruct* FindImageEntry(unsigned int handle);

// Creates a handle holding an empty picture of the given mode and writes it to *handle;
// the picture through *picture. Returns 0 or -4.
int CreateHandleFor(unsigned int* handle, TIppiImageMode mode, TIppiImage** picture);
