// The detector's rectangle: x from the left column, y from the top row; right and
// bottom are one past the last column and row.
#pragma once

struct TRectangle {
    int left;
    int top;
    int right;
    int bottom;
};

inline int RectWidth(const TRectangle& r)
{
    return r.right - r.left;
}
