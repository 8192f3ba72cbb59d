// The embedded-resource table.
#include "api/lifecycle.h"

void InitResources() {}
