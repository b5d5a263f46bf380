/*
 * A rounded card for one permission: a status symbol with a title, a wrapped caption and a
 * full-width grant button. The constructor builds the layout and the button and starts in the
 * not-granted look. setGranted() switches the symbol and hides or shows the button. rebuildTexts()
 * fills all three texts from the language manager, so the card shows no text until it is first
 * called.
 */
#include "ui/recording/PermissionCard.h"

#include "project/LanguageManager.h"
#include "ui/common/Fonts.h"
#include "ui/common/KeyboardFocus.h"
#include "ui/common/SymbolImage.h"
#include "ui/common/SystemColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace daderuz::ui {

namespace {
constexpr int kPadding = 16;
constexpr int kSpacing = 10;
constexpr int kCornerRadius = 10;
constexpr int kHeadlinePixelSize = 13;
constexpr int kCaptionPixelSize = 10;
constexpr int kBodyPixelSize = 13;
constexpr int kStatusSide = 16;
constexpr int kButtonIconSide = 14;
constexpr int kButtonVerticalPadding = 8;

} // namespace

// The texts struct is copied, but only its pointers, so the key and symbol strings must outlive
// the card. The request callback is moved into the button's click handler.
PermissionCard::PermissionCard(const Texts& texts, std::function<void()> request, QWidget* parent)
    : QWidget(parent),
      m_texts(texts),
      m_status(new SymbolView(QString::fromLatin1(symbols::kXmarkCircleFill), kStatusSide, colors::systemRed(), this)),
      m_title(new QLabel(this)),
      m_description(new QLabel(this)),
      m_button(new QPushButton(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);

    auto* statusRow = new QHBoxLayout();
    statusRow->setSpacing(8);
    m_title->setFont(pixelFont(kHeadlinePixelSize, QFont::Bold));
    statusRow->addWidget(m_status, 0, Qt::AlignVCenter);
    statusRow->addWidget(m_title, 1, Qt::AlignVCenter);
    column->addLayout(statusRow);

    m_description->setFont(pixelFont(kCaptionPixelSize, QFont::Normal));
    m_description->setWordWrap(true);
    QPalette secondary = m_description->palette();
    secondary.setColor(QPalette::WindowText, colors::secondaryLabel());
    m_description->setPalette(secondary);
    column->addWidget(m_description);

    // A prominent button in the accent colour, as wide as the card.
    m_button->setFont(pixelFont(kBodyPixelSize, QFont::Normal));
    // The icon is drawn white at the widget's device pixel ratio so it stays sharp on high-density
    // screens. It does not follow later ratio changes.
    m_button->setIcon(QIcon(symbolImage(QString::fromLatin1(texts.buttonSymbol), kButtonIconSide, Qt::white,
                                        devicePixelRatioF())));
    m_button->setIconSize(QSize(kButtonIconSide, kButtonIconSide));
    m_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_button->setCursor(Qt::PointingHandCursor);
    const QColor accent = colors::accentGreen();
    // The pressed colour is the accent darkened by factor 120, so each brightness value is divided
    // by 1.2 (for example 180 becomes 150).
    m_button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; border: none;"
                                           " border-radius: 6px; padding: %2px 8px; }"
                                           "QPushButton:pressed { background-color: %3; }")
                                .arg(accent.name())
                                .arg(kButtonVerticalPadding)
                                .arg(accent.darker(120).name()));
    keyboardFocus::setFrameRadius(m_button, 6);
    // An empty std::function is tolerated: clicking then does nothing instead of throwing
    // std::bad_function_call.
    connect(m_button, &QPushButton::clicked, this, [request = std::move(request)] {
        if (request)
            request();
    });
    column->addWidget(m_button);

    // Runs after the button exists because setGranted() touches both the status symbol and the
    // button. The card therefore starts with the red cross and a visible button.
    setGranted(false);
}

// Only the look changes here; no signal is emitted. Once granted, the button is hidden and takes
// no space in the column.
void PermissionCard::setGranted(bool granted)
{
    m_granted = granted;
    m_status->setSymbol(QString::fromLatin1(granted ? symbols::kCheckmarkCircleFill : symbols::kXmarkCircleFill),
                        granted ? colors::systemGreen() : colors::systemRed());
    m_button->setVisible(!granted);
}

// Safe to call again whenever the language changes, because each call replaces all three texts.
void PermissionCard::rebuildTexts(const project::LanguageManager& language)
{
    m_title->setText(language.localized(QString::fromLatin1(m_texts.titleKey)));
    m_description->setText(language.localized(QString::fromLatin1(m_texts.descriptionKey)));
    m_button->setText(language.localized(QString::fromLatin1(m_texts.buttonKey)));
}

// Fills the card with the palette's window colour and draws a 1-pixel gray outline at 30 %
// opacity.
void PermissionCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The rectangle is inset by half a pixel on each side so the 1-pixel stroke falls on whole
    // pixels inside the widget and is not clipped at its edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    p.fillPath(shape, palette().color(QPalette::Window));
    QColor stroke = colors::systemGray();
    stroke.setAlphaF(0.3f);
    p.setPen(QPen(stroke, 1));
    p.drawPath(shape);
}

} // namespace daderuz::ui
