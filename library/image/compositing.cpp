// Alpha channel import and compositing of pictures with transparency.
#include <algorithm>
#include <cstdint>

#include "image/colour_match.h"
#include "kit/alpha_comp.h"
#include "kit/channels.h"

void TIppiImage::AddAlpha(TIppiImage& alpha)
{
    if (Mode != timRGBA8u || !Data || Width <= 0 || Height <= 0) return;
    // The mask is read over this picture's full size: a smaller or non-grey one would
    // be read past its rows.
    if (alpha.Mode != timGray8u || !alpha.Data || alpha.Width < Width || alpha.Height < Height) return;
    ippiCopy_8u_C1C4R(alpha.Data, alpha.Step, Data + 3, Step, Size);
}

void TIppiImage::PutOver(TIppiImage& under, TIppiImage& dst, int x, int y)
{
    if (Mode != timRGBA8u || under.Mode != timRGBA8u || dst.Mode != timRGBA8u) return;
    if (!Data || !under.Data || !dst.Data || dst.Width != under.Width || dst.Height != under.Height) return;
    if (&dst == this) {  // the overlay would be overwritten while it is read
        TIppiImage copy(timRGBA8u);
        if (copy.Assign(*this)) copy.PutOver(under, dst, x, y);
        return;
    }
    // The overlay's rectangle clipped to under, in top-based picture coordinates.
    const int64_t left = std::max<int64_t>(x, 0), right = std::min<int64_t>(int64_t(x) + Width, under.Width);
    const int64_t top = std::max<int64_t>(y, 0), bottom = std::min<int64_t>(int64_t(y) + Height, under.Height);
    if (right <= left || bottom <= top) return;
    const KitSize part{int(right - left), int(bottom - top)};
    // The kit walks stored rows upward from the block's bottom picture row.
    const uint8_t* fore = Data + ptrdiff_t(Height - (bottom - y)) * Step + (left - x) * 4;
    const uint8_t* back = under.Data + ptrdiff_t(under.Height - bottom) * under.Step + left * 4;
    uint8_t* out = dst.Data + ptrdiff_t(dst.Height - bottom) * dst.Step + left * 4;
    ippiAlphaComp_8u_AC4R(fore, Step, back, under.Step, out, dst.Step, part, kitAlphaOver);
}

namespace {

bool overlaps(const TIppiImage& overlay, int x, int y, const TIppiImage& picture)
{
    return int64_t(x) < picture.Width && int64_t(x) + overlay.Width > 0 && int64_t(y) < picture.Height &&
           int64_t(y) + overlay.Height > 0;
}

}  // namespace

bool PutOverMatchingColours(TIppiImage& overlay, int x, int y, TIppiImage& picture, TIppiImage& out)
{
    // Everything that can fail comes before out changes. Without overlap nothing is
    // composited, so the colour matching is skipped; this also keeps x + width in int.
    const bool covers = overlaps(overlay, x, y, picture);
    TIppiImage adjusted(timRGBA8u);
    if (covers) {
        TIppiImage covered(timRGBA8u);
        if (!picture.CopyTo(covered, x, y, x + overlay.Width - 1, y + overlay.Height - 1)) return false;
        if (!adjusted.Assign(overlay) || adjusted.AdjustLevelsWithAlpha(covered) != 0) return false;
    }
    // A result of the picture's size is written in place (callers repeat the call with
    // one result); otherwise, or when it is one of the inputs, a new picture replaces it.
    const bool inPlace = &out != &picture && &out != &overlay && out.Data && out.Mode == picture.Mode &&
                         out.Width == picture.Width && out.Height == picture.Height;
    if (inPlace) {
        if (!picture.CopyTo(out, 0, 0, picture.Width - 1, picture.Height - 1, true)) return false;
        if (covers) adjusted.PutOver(picture, out, x, y);
        return true;
    }
    TIppiImage composed(timRGBA8u);
    if (!composed.Assign(picture)) return false;
    if (covers) adjusted.PutOver(picture, composed, x, y);
    out.Swap(composed);
    return true;
}
