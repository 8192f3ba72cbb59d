// Result codes of the exported functions.
#pragma once

enum PortrimResult : int {
    kOk = 0,
    kErrWindowsBitmap = -1,  // Windows build: a bitmap's format or pixels are unavailable
    kErrNotInitialised = -2,
    kErrInvalidArgument = -4,
    kErrDecodeOrWrite = -5,
    kErrImageTooSmall = -6,
    kErrNoFace = -7,
    kErrFaceArrayTooSmall = -8,
    kErrUnsupportedEnding = -9,
    kErrCannotOpen = -10,
    kErrCannotCreate = -11,
    kErrFileDecode = -12,
    kErrNoSuchFile = -13,  // Windows build
};
