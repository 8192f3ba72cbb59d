// The one face detector, created by VZRK_Initialize and shared read-only by every detection.
#pragma once

class TIppiFaceDetector;

extern TIppiFaceDetector* IppiFaceDetector;
