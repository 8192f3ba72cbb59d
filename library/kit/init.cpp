/*
 * Returns kitOk at once and touches no state, so repeating the call changes nothing.
 */
#include "kit/init.h"

KitStatus ippStaticInit()
{
    return kitOk;
}
