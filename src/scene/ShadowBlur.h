// The Gaussian blur that softens the background's shadow, on one channel.
//
// The shadow is black with a varying alpha, so only its alpha is blurred:
// a float plane, values 0 to 1, zero outside the plane. The Gaussian of
// standard deviation sigma is approximated by three box filters each way
// whose widths are chosen so that their combined variance comes closest to
// sigma^2; each box is a running sum, so the cost per pixel does not depend
// on sigma. Against a true Gaussian of the same sigma the result differs by
// at most about 1 % of full scale (see the background tests).
//
// Stateless; any thread. Large planes are split over the available cores.
#pragma once

#include <array>
#include <vector>

namespace daderuz::scene {

class ShadowBlur {
public:
    // The radii (half widths) of the three boxes for `sigma`; all 0 for a
    // sigma below about 0.8, which leaves the plane as it is.
    [[nodiscard]] static std::array<int, 3> boxRadii(double sigma);

    // How far, in pixels, the blur spreads a value: the sum of the radii.
    [[nodiscard]] static int reach(double sigma);

    // Blurs `plane` (width x height, row after row) in place.
    static void blur(std::vector<float>& plane, int width, int height, double sigma);
};

} // namespace daderuz::scene
