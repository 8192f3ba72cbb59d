// The embedded-resource lookups, for the library's own use (the Linux build also
// exports them, see portrim.h).
#pragma once

void VZRK_resInit();
const unsigned char* VZRK_resData(char* name);
const char* VZRK_resType(char* name);
