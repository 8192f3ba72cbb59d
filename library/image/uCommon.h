// Integer pictures and float lines: small helpers kept for callers of the library's
// wider set of operations.
#pragma once

// W lines of H ints each; value j of line i is Data[i][j]. W 0, H 0, Data null: empty.
struct TIntPic {
    int W = 0;
    int H = 0;
    int** Data = nullptr;
};

// Count floats owned by the caller.
struct TPicLine {
    int Count = 0;
    float* Values = nullptr;
};

// Allocates w lines of h zeros (earlier contents are not freed). Negative sizes or a
// failed allocation leave the picture empty.
void InitIntPic(TIntPic& pic, int w, int h);
void InitIntPic(TIntPic (&pics)[3], int w, int h);
// Frees the lines and the line array and empties the picture; repeatable.
void FreeIntPic(TIntPic& pic);
void FreeIntPic(TIntPic (&pics)[3]);
// Copies src into the same places of dst when dst is at least as large in both
// extents; otherwise copies nothing and complains on standard error.
void CopyInt(TIntPic& dst, TIntPic& src);
void CopyInt(TIntPic (&dst)[3], TIntPic (&src)[3]);
// Stretches the values (levels 0 to 255) so that the darkest and brightest 1/256 of
// the picture are clipped and the rest spans 0 to 255.
void NormalizeImage(TIntPic& pic);
// Sorts Values[lo .. hi] into descending order; lo and hi both 0 mean the whole line.
void qsort_TPicLine_desc(TPicLine& line, int lo, int hi);
