/*
 * Builds both button looks from one style-sheet template. makeButton takes the face, text and
 * border colours. It derives a pressed face darker(115), about 1/1.15 of the brightness, and uses
 * half-alpha copies of all three colours for the disabled state. It also gives the keyboard focus
 * frame the same 6 px radius as the corners.
 */
#include "ui/editor/ExportPushButtons.h"

#include "ui/common/Fonts.h"
#include "ui/common/KeyboardFocus.h"
#include "ui/common/SystemColors.h"

#include <QPushButton>

namespace daderuz::ui {

namespace {

QString rgba(const QColor& c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

QPushButton* makeButton(QWidget* parent, const QColor& face, const QColor& text, const QColor& border)
{
    auto* button = new QPushButton(parent);
    button->setFont(bodyFont());
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
                       " padding: 3px 12px; }"
                       "QPushButton:pressed { background: %4; }"
                       "QPushButton:disabled { background: %5; color: %6; border-color: %7; }")
            .arg(rgba(face), rgba(text), rgba(border), rgba(face.darker(115)), rgba(colors::withAlpha(face, 0.5)),
                 rgba(colors::withAlpha(text, 0.5)), rgba(colors::withAlpha(border, 0.5))));
    // Matches the style sheet's border-radius, so the focus ring follows the rounded outline.
    keyboardFocus::setFrameRadius(button, 6);
    return button;
}

} // namespace

QPushButton* makeBorderedButton(QWidget* parent)
{
    return makeButton(parent, QColor(Qt::white), QColor(Qt::black), colors::withAlpha(QColor(Qt::black), 0.15));
}

QPushButton* makeProminentButton(QWidget* parent)
{
    return makeButton(parent, colors::accentGreen(), QColor(Qt::white), colors::accentGreen());
}

} // namespace daderuz::ui
