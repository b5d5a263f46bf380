// Where the user is typing, standing where the accessibility interface's
// focused element stood: the bounds of the text around the caret and the
// frame of the focused text field, read from the focused element of the
// active application through AT-SPI.
//
// caretBounds: the screen rectangle of the text range that begins two
// characters before the selection (or caret) and is one character longer
// than the selection, so a plain caret after character L asks for the
// character at L − 2 (the recording format's rule, kept as it is).
// fieldFrame: the focused element's frame, only when it is a text field, a
// text area or a password field. Both in root-window pixels, y down.
// isPassword: the focused element is a password field.
//
// Every call to the accessibility bus has a short time-out; when the bus,
// the active application or its focused element cannot be had, the answer
// is nothing. Never blocks longer than about kTimeoutMs per call.
//
// Threading: not thread-safe; use one locator from one thread (the keyboard
// handler's queue). The AT-SPI backend connects on the first call.
#pragma once

#include <QRectF>

#include <memory>
#include <optional>

namespace daderuz::platform {

struct FocusedText {
    std::optional<QRectF> caretBounds;
    std::optional<QRectF> fieldFrame;
    bool isPassword = false;
};

class CaretLocator {
public:
    static constexpr int kTimeoutMs = 200;

    virtual ~CaretLocator();

    // The focused element of the active application; none when there is no
    // accessible focus.
    [[nodiscard]] virtual std::optional<FocusedText> focusedText() = 0;
};

// The AT-SPI backend, or one that never finds a focus when
// DADERUZ_PLATFORM=null.
[[nodiscard]] std::unique_ptr<CaretLocator> makeCaretLocator();

} // namespace daderuz::platform
