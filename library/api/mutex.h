// The library's locks: plain non-recursive mutexes (POSIX mutexes, or critical sections
// in the Windows build) and a scoped lock that releases exactly once.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

class LibMutex {
public:
    LibMutex();
    ~LibMutex();
    LibMutex(const LibMutex&) = delete;
    LibMutex& operator=(const LibMutex&) = delete;
    void lock();
    void unlock();

private:
#ifdef _WIN32
    CRITICAL_SECTION section_;
#else
    pthread_mutex_t mutex_;
#endif
};

class TMutexLock {
public:
    explicit TMutexLock(LibMutex& mutex) : mutex_(&mutex) { mutex_->lock(); }
    ~TMutexLock() { Release(); }
    TMutexLock(const TMutexLock&) = delete;
    TMutexLock& operator=(const TMutexLock&) = delete;
    // Unlocks if still held, then forgets the mutex.
    void Release();

private:
    LibMutex* mutex_;
};

#ifndef _WIN32
// Waits the given number of milliseconds (the Windows build has the system's Sleep).
void Sleep(unsigned int milliseconds);
#endif

// The nine library mutexes. They live as long as the library is loaded, so a lock taken
// around initialisation or finalisation never meets a destroyed mutex.
extern LibMutex mutex_params;
extern LibMutex mutex_images;
extern LibMutex mutex_detectedfaceconfidence;
extern LibMutex mutex_paramHandleArbitraryRotations;
extern LibMutex mutex_paramDetermineFaceRotationAngle;
extern LibMutex mutex_paramInternalResizeWidth;
extern LibMutex mutex_paramThreshold1;
extern LibMutex mutex_paramThreshold2;
extern LibMutex mutex_JpegQuality;
