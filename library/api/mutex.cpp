#include "api/mutex.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#ifdef _WIN32
LibMutex::LibMutex()
{
    InitializeCriticalSection(&section_);
}
LibMutex::~LibMutex()
{
    DeleteCriticalSection(&section_);
}
void LibMutex::lock()
{
    EnterCriticalSection(&section_);
}
void LibMutex::unlock()
{
    LeaveCriticalSection(&section_);
}
#else
LibMutex::LibMutex()
{
    pthread_mutex_init(&mutex_, nullptr);
}
LibMutex::~LibMutex()
{
    pthread_mutex_destroy(&mutex_);
}
void LibMutex::lock()
{
    pthread_mutex_lock(&mutex_);
}
void LibMutex::unlock()
{
    pthread_mutex_unlock(&mutex_);
}

void Sleep(unsigned int milliseconds)
{
    usleep(useconds_t(milliseconds) * 1000);
}
#endif

// Out of line so that every exit path shares one release.
void TMutexLock::Release()
{
    if (mutex_) {
        mutex_->unlock();
        mutex_ = nullptr;
    }
}

// Defined in one translation unit, in the order the library creates them.
LibMutex mutex_params;
LibMutex mutex_images;
LibMutex mutex_detectedfaceconfidence;
LibMutex mutex_paramHandleArbitraryRotations;
LibMutex mutex_paramDetermineFaceRotationAngle;
LibMutex mutex_paramInternalResizeWidth;
LibMutex mutex_paramThreshold1;
LibMutex mutex_paramThreshold2;
LibMutex mutex_JpegQuality;
