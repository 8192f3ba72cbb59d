// Result codes of the exported functions, under the library's own short names; the
// values are the public ones of portrim.h.
#pragma once

#include "portrim.h"

constexpr int kOk = PORTRIM_OK;
constexpr int kErrWindowsBitmap = PORTRIM_ERR_BITMAP;
constexpr int kErrNotInitialised = PORTRIM_ERR_NOT_INITIALISED;
constexpr int kErrInvalidArgument = PORTRIM_ERR_INVALID_ARGUMENT;
constexpr int kErrDecodeOrWrite = PORTRIM_ERR_DECODE_OR_WRITE;
constexpr int kErrImageTooSmall = PORTRIM_ERR_IMAGE_TOO_SMALL;
constexpr int kErrNoFace = PORTRIM_ERR_NO_FACE;
constexpr int kErrFaceArrayTooSmall = PORTRIM_ERR_FACE_ARRAY_TOO_SMALL;
constexpr int kErrUnsupportedEnding = PORTRIM_ERR_UNSUPPORTED_ENDING;
constexpr int kErrCannotOpen = PORTRIM_ERR_CANNOT_OPEN;
constexpr int kErrCannotCreate = PORTRIM_ERR_CANNOT_CREATE;
constexpr int kErrFileDecode = PORTRIM_ERR_FILE_DECODE;
constexpr int kErrNoSuchFile = PORTRIM_ERR_NO_SUCH_FILE;
