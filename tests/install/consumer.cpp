#include <portrim.h>

int main()
{
    char path[] = "";
    unsigned int handle = 1;
    if (VZRK_Initialize(path) != 0 || VZRK_CreateEmptyImage(&handle) != 0 || handle != 0) return 1;
    return VZRK_Finalize();
}
