// Why the library could not decode a picture file, told from the file's own first bytes
// as image tools tell it. The library answers only "cannot be decoded"; the program
// reads the headers again itself to say which kind of file it met.
#pragma once

#include <string>

// The reason for a regular file whose load failed with -12 ("" when its header bytes
// show none, or the file cannot be read again, a pipe say).
std::string DecodeFailureReason(const char* path);
