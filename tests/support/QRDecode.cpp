/*
 * Decodes a QR code from a Qt image with ZXing. The image is converted to 8-bit grayscale and
 * wrapped, with its row stride, as a luminance view. Only QR codes are searched, with try-harder
 * on. The result gives the text and error-correction level, or nullopt when no valid code is
 * found.
 */
#include "support/QRDecode.h"

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace daderuz::test {

std::optional<DecodedQR> decodeQRCode(const QImage& image)
{
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                static_cast<int>(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid())
        return std::nullopt;
    return DecodedQR{result.text(), result.ecLevel()};
}

} // namespace daderuz::test
