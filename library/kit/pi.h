// Pi, defined once for the whole library.
#pragma once

constexpr double kPi = 3.14159265358979323846;

// Pi rounded to single precision (3.1415927f; widened, 3.1415927410125732). The detector
// and the feature search turn their angles with this value, so their results depend on it
// and not on kPi.
constexpr float kPiSingle = float(kPi);
