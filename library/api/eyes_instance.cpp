// The eye finder's feature prototype and scoring table.
#include "api/lifecycle.h"

bool InitEyes()
{
    return true;
}

void FinalizeEyes() {}
