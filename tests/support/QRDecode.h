// Reads the QR code in a picture (ZXing), for checks of what a view shows.
#pragma once

#include <QImage>

#include <optional>
#include <string>

namespace daderuz::test {

struct DecodedQR {
    std::string text;
    std::string ecLevel; // "L", "M", "Q" or "H"
};

[[nodiscard]] std::optional<DecodedQR> decodeQRCode(const QImage& image);

} // namespace daderuz::test
