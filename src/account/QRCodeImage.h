// The QR code of a login attempt as a picture: error correction level H,
// each module a square of 10 × 10 pixels, a quiet zone of one module, black
// on white. Views draw it without smoothing so the modules stay sharp.
//
// Stateless; thread-safe.
#pragma once

#include <QImage>

#include <optional>
#include <string>

namespace daderuz::account {

inline constexpr int kQRModulePixels = 10;

// None when the text cannot be encoded (empty, or too long for a QR code).
[[nodiscard]] std::optional<QImage> makeQRCodeImage(const std::string& text);

} // namespace daderuz::account
