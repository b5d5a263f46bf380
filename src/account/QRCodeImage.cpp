/*
 * Encodes the text with libqrencode, paints the module matrix into an 8-bit grayscale image inside
 * a white border, and enlarges it by nearest-neighbour scaling.
 */
#include "account/QRCodeImage.h"

#include <qrencode.h>

#include <memory>

namespace daderuz::account {

std::optional<QImage> makeQRCodeImage(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    // Bytes as they are (8-bit mode): the text is UTF-8 and must not be recoded.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                          QR_ECLEVEL_H),
        &QRcode_free);
    if (!code)
        return std::nullopt;
    constexpr int kQuietModules = 1;
    // Worked: a version 1 code is 21 modules wide, so the canvas is 23 × 23 and the returned image
    // 230 × 230 pixels.
    const int modules = code->width + 2 * kQuietModules;
    QImage small(modules, modules, QImage::Format_Grayscale8);
    small.fill(255);
    for (int y = 0; y < code->width; ++y) {
        uchar* line = small.scanLine(y + kQuietModules);
        for (int x = 0; x < code->width; ++x) {
            // Bit 0 of each libqrencode byte marks a dark module; the other bits carry no colour
            // and are ignored.
            if (code->data[y * code->width + x] & 1)
                line[x + kQuietModules] = 0;
        }
    }
    return small.scaled(modules * kQRModulePixels, modules * kQRModulePixels, Qt::IgnoreAspectRatio,
                        Qt::FastTransformation);
}

} // namespace daderuz::account
