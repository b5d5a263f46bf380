// A 4×4 transform of the scene graph, column-major like GL, in double
// precision so that node positions land on the intended pixel. Plain value.
#pragma once

#include "base/Vector3.h"

#include <array>
#include <cmath>

namespace daderuz::scene {

struct Matrix4 {
    std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; // m[column * 4 + row]

    [[nodiscard]] double at(int row, int column) const { return m[std::size_t(column * 4 + row)]; }
    double& at(int row, int column) { return m[std::size_t(column * 4 + row)]; }

    [[nodiscard]] static Matrix4 translation(const base::Vector3& t)
    {
        Matrix4 r;
        r.at(0, 3) = t.x;
        r.at(1, 3) = t.y;
        r.at(2, 3) = t.z;
        return r;
    }
    [[nodiscard]] static Matrix4 scaling(const base::Vector3& s)
    {
        Matrix4 r;
        r.at(0, 0) = s.x;
        r.at(1, 1) = s.y;
        r.at(2, 2) = s.z;
        return r;
    }
    // Counter-clockwise by `radians` seen from +z (towards the camera).
    [[nodiscard]] static Matrix4 rotationZ(double radians)
    {
        Matrix4 r;
        const double c = std::cos(radians);
        const double s = std::sin(radians);
        r.at(0, 0) = c;
        r.at(0, 1) = -s;
        r.at(1, 0) = s;
        r.at(1, 1) = c;
        return r;
    }
    // Maps the box [left, right] × [bottom, top] × [-near, -far] of view
    // space to GL's clip cube.
    [[nodiscard]] static Matrix4 orthographic(double left, double right, double bottom, double top, double near,
                                              double far)
    {
        Matrix4 r;
        r.at(0, 0) = 2 / (right - left);
        r.at(1, 1) = 2 / (top - bottom);
        r.at(2, 2) = -2 / (far - near);
        r.at(0, 3) = -(right + left) / (right - left);
        r.at(1, 3) = -(top + bottom) / (top - bottom);
        r.at(2, 3) = -(far + near) / (far - near);
        return r;
    }

    friend Matrix4 operator*(const Matrix4& a, const Matrix4& b)
    {
        Matrix4 r;
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column) {
                double sum = 0;
                for (int k = 0; k < 4; ++k)
                    sum += a.at(row, k) * b.at(k, column);
                r.at(row, column) = sum;
            }
        return r;
    }

    [[nodiscard]] base::Vector3 transformPoint(const base::Vector3& p) const
    {
        return {at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3),
                at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3),
                at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3)};
    }

    // The inverse of an affine transform (last row 0, 0, 0, 1); a singular
    // one (a zero scale) gives the identity.
    [[nodiscard]] Matrix4 affineInverse() const
    {
        const double a = at(0, 0), b = at(0, 1), c = at(0, 2);
        const double d = at(1, 0), e = at(1, 1), f = at(1, 2);
        const double g = at(2, 0), h = at(2, 1), i = at(2, 2);
        const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
        Matrix4 r;
        if (det == 0 || !std::isfinite(det))
            return r;
        const double k = 1 / det;
        r.at(0, 0) = (e * i - f * h) * k;
        r.at(0, 1) = (c * h - b * i) * k;
        r.at(0, 2) = (b * f - c * e) * k;
        r.at(1, 0) = (f * g - d * i) * k;
        r.at(1, 1) = (a * i - c * g) * k;
        r.at(1, 2) = (c * d - a * f) * k;
        r.at(2, 0) = (d * h - e * g) * k;
        r.at(2, 1) = (b * g - a * h) * k;
        r.at(2, 2) = (a * e - b * d) * k;
        const base::Vector3 t{at(0, 3), at(1, 3), at(2, 3)};
        for (int row = 0; row < 3; ++row)
            r.at(row, 3) = -(r.at(row, 0) * t.x + r.at(row, 1) * t.y + r.at(row, 2) * t.z);
        return r;
    }
};

} // namespace daderuz::scene
