// The opening shared by the exported functions on image handles, and making a new
// handle whose picture a loader then fills.
#pragma once

#include <initializer_list>

#include "api/errors.h"
#include "api/image_table.h"

// The opening every exported function on existing handles shares, in the order the
// interface fixes: -2 before initialisation, then -4 when a handle is not valid or the
// call's own pointers are missing (pointersGiven false). The handles are looked up
// together under the reader rule and entries[i] receives the entry of handles[i]; the
// lookup has ended when this returns.
int OpenImages(std::initializer_list<unsigned int> handles, bool pointersGiven, ippiImgStruct** entries);
int OpenImage(unsigned int handle, bool pointersGiven, ippiImgStruct** entry);

// The opening of the detection and feature functions, which work on the handle's grey
// copy: OpenImage, then the call's own refusal of its other arguments (its code, or 0
// to go on), then the grey copy, made on first use (-4 when it cannot be made).
int OpenGreyImage(unsigned int handle, bool pointersGiven, TIppiImage** grey, int refusal = kOk);

// Creates a handle holding an empty picture of the given mode and writes it to *handle;
// the picture through *picture. Returns 0 or -4.
int CreateHandleFor(unsigned int* handle, TIppiImageMode mode, TIppiImage** picture);
