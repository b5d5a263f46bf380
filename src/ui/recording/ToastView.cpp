/*
 * Slides a message bubble in and out with one QVariantAnimation whose value runs from 0 (hidden)
 * to 1 (shown) and drives place() for both position and opacity. setShowing only flips the
 * direction and starts the animation if it is idle. When a run ends with the bubble not meant to
 * show, the widget hides itself. setMessage resizes the bubble to its text and re-places it at the
 * current progress.
 */
#include "ui/recording/ToastView.h"

#include "ui/common/Fonts.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace daderuz::ui {

namespace {
constexpr int kSidePadding = 16;
constexpr int kVerticalPadding = 10;
constexpr int kMaxWidth = 300;
} // namespace

ToastView::ToastView(QWidget* parent)
    : QWidget(parent), m_text(new QLabel(this)), m_opacity(new QGraphicsOpacityEffect(this))
{
    setObjectName(QStringLiteral("ToastView"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_text->setFont(subheadlineFont());
    m_text->setStyleSheet(QStringLiteral("color: white;"));
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kSidePadding, kVerticalPadding, kSidePadding, kVerticalPadding);
    layout->addWidget(m_text);
    setGraphicsEffect(m_opacity);
    m_animation.setDuration(kAnimationMs);
    m_animation.setEasingCurve(QEasingCurve::InOutQuad);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { place(v.toDouble()); });
    // A finished forward run leaves the widget visible; only a run ending while m_showing is false
    // hides it.
    connect(&m_animation, &QVariantAnimation::finished, this, [this] {
        if (!m_showing)
            hide();
    });
    hide();
}

void ToastView::setMessage(const QString& message)
{
    m_text->setText(message);
    // One line when it fits, wrapped at the widest bubble otherwise.
    const int lineWidth = m_text->fontMetrics().horizontalAdvance(message) + 1;
    // A 400 px message gives min(401, 268) = 268, so the label wraps inside the 300 px bubble; a
    // 100 px message keeps 101.
    m_text->setFixedWidth(std::min(lineWidth, kMaxWidth - 2 * kSidePadding));
    adjustSize();
    // Re-placed at the current progress so a new message mid-slide keeps its place; the new height
    // moves the hidden position.
    place(m_animation.state() == QAbstractAnimation::Running ? m_animation.currentValue().toDouble()
                                                              : (m_showing ? 1.0 : 0.0));
}

QString ToastView::message() const { return m_text->text(); }

void ToastView::setShowing(bool showing)
{
    if (showing == m_showing)
        return;
    m_showing = showing;
    if (showing) {
        adjustSize();
        show();
        raise();
    }
    m_animation.setDirection(showing ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
    // A running animation just turns around from where it is, so showing then quickly hiding
    // retracts from the partial position.
    if (m_animation.state() != QAbstractAnimation::Running)
        m_animation.start();
}

// Centred at the top, moved up by its height and transparent at 0.
void ToastView::place(double progress)
{
    if (!parentWidget())
        return;
    const int x = (parentWidget()->width() - width()) / 2;
    const int shown = kTopPadding;
    const int hidden = -height();
    // With a 40 px bubble, hidden is -40 and shown is 20, so progress 0.5 puts the top edge at
    // -10.
    move(x, static_cast<int>(hidden + (shown - hidden) * progress));
    m_opacity->setOpacity(progress);
}

void ToastView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    p.fillPath(bubble, QColor::fromRgbF(0, 0, 0, 0.7f));
}

} // namespace daderuz::ui
