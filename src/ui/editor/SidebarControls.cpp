/*
 * Implements the sidebar's shared helpers and controls: number-text helpers built on C's snprintf,
 * labels and tooltips that follow the interface language, and the small widgets the panels are
 * made of. Localized texts are set through LanguageManager::observeLanguage, so each label,
 * tooltip or button gets its text again after a language switch. A SidebarSliderRow ties its
 * RangeSlider to a Binding: slider movements go out through write, the reset button runs reset,
 * and refresh() reads back into the slider with its signals blocked, so showing a value never
 * writes it again.
 */
#include "ui/editor/SidebarControls.h"

#include "project/LanguageManager.h"
#include "ui/common/Fonts.h"
#include "ui/common/SymbolImage.h"
#include "ui/common/SystemColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace daderuz::ui {

namespace sidebar {

QFont captionFont() { return pixelFont(10); }

QColor systemBlue() { return {0, 122, 255}; }

QColor windowBackground() { return QPalette().color(QPalette::Window); }

QString formatted(const char* format, double value)
{
    // Not QString::asprintf: its own rounding gives "2.3" for 2.25 in "%.1f".
    char text[400]; // room for any double in "%.0f"
    // snprintf returns the length it would have written, so the min keeps the copy inside the
    // buffer, leaving out the terminator; a negative return gives an empty string.
    const int length = std::snprintf(text, sizeof text, format, value);
    return length < 0 ? QString() : QString::fromLatin1(text, std::min<int>(length, sizeof text - 1));
}

QString wholeNumberText(double value)
{
    // NaN and the infinities skip the truncation and read as "%f" prints them.
    if (!std::isfinite(value))
        return formatted("%f", value);
    // Truncating first means "%.0f" never rounds: 10.9 gives 10 and prints "10", not "11"; -0.5
    // truncates to -0 and then prints "0".
    return formatted("%.0f", std::trunc(value) + 0.0); // + 0.0 turns -0 into 0
}

QLabel* localizedLabel(const char* key, const QFont& font)
{
    auto* label = new QLabel;
    label->setFont(font);
    // The key is converted into a QString held by the lambda, so the caller's char pointer need
    // not outlive this call.
    project::LanguageManager::observeLanguage(
        label, [label, key = QString::fromLatin1(key)] { label->setText(project::localized(key)); });
    return label;
}

void localizeToolTip(QWidget* widget, const QString& key)
{
    // The key is copied into the callback, which sets the tooltip again on each language switch.
    project::LanguageManager::observeLanguage(widget,
                                              [widget, key] { widget->setToolTip(project::localized(key)); });
}

QLabel* makeHeading(const char* key)
{
    QLabel* heading = localizedLabel(key, headlineFont());
    heading->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    heading->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return heading;
}

QLabel* secondary(QLabel* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colors::secondaryLabel());
    label->setPalette(palette);
    return label;
}

QHBoxLayout* switchRow(const char* titleKey, QAbstractButton* toggle)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(localizedLabel(titleKey, subheadlineFont()));
    row->addStretch(1);
    row->addWidget(toggle);
    return row;
}

} // namespace sidebar

// ---- SelectableButton

SelectableButton::SelectableButton(QWidget* parent) : QAbstractButton(parent) { setFocusPolicy(Qt::NoFocus); }

void SelectableButton::setSelected(bool selected)
{
    // An unchanged selection is not repainted.
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

void SelectableButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SelectableButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ---- RangeSlider

RangeSlider::RangeSlider(double minimum, double maximum, double step, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), m_minimum(minimum), m_maximum(maximum)
{
    // With a step, the count is the rounded number of steps and at least 1: 0..1 in steps of 0.25
    // gives positions 0 to 4. A step of 0 or less gives the continuous 1000.
    const int positions =
        step > 0 ? std::max(1, static_cast<int>(std::lround((maximum - minimum) / step))) : kContinuousPositions;
    setRange(0, positions);
    setSingleStep(1);
    // A page is a tenth of the positions and at least 1: 4 positions page by 1, 1000 by 100.
    setPageStep(std::max(1, positions / 10));
    setFocusPolicy(Qt::NoFocus);
    // Each position reached is turned into its value; setCurrentValue blocks this signal, so a
    // value shown from code emits nothing.
    connect(this, &QSlider::valueChanged, this, [this](int position) { emit valueMoved(valueAt(position)); });
}

double RangeSlider::valueAt(int position) const
{
    // The ends return the range's bounds exactly rather than computing them, avoiding rounding
    // error.
    if (position <= minimum())
        return m_minimum;
    if (position >= maximum())
        return m_maximum;
    // Linear between the ends: on 0..1 with 4 positions, position 1 gives 0.25.
    return m_minimum + (m_maximum - m_minimum) * (static_cast<double>(position) / maximum());
}

int RangeSlider::positionOf(double value) const
{
    // Written as a negated comparison so that NaN also lands at position 0.
    if (!(value > m_minimum)) // also NaN
        return 0;
    if (value >= m_maximum)
        return maximum();
    // Rounds to the nearest position: on 0..1 with 4 positions, 0.3 gives lround(1.2) = 1.
    return static_cast<int>(std::lround((value - m_minimum) / (m_maximum - m_minimum) * maximum()));
}

// Ignoring the event passes it on to the parent, which scrolls the panel instead.
void RangeSlider::wheelEvent(QWheelEvent* event) { event->ignore(); }

void RangeSlider::setCurrentValue(double value)
{
    // Blocked signals keep valueChanged, and so the binding's write, from firing; a value outside
    // the range only pins the knob to an end.
    const QSignalBlocker quiet(this);
    setValue(positionOf(value));
}

// ---- SidebarSwitch

SidebarSwitch::SidebarSwitch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SidebarSwitch::sizeHint() const { return {32, 18}; }

void SidebarSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the antialiased edge stays inside the widget.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = track.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? colors::accentGreen() : colors::withAlpha(colors::systemGray(), 0.35));
    p.drawRoundedRect(track, radius, radius);
    // The knob leaves 1.5 on each side of the track: with the 18-high hint the track is 17 and the
    // knob 14.
    const double knob = track.height() - 3;
    const double x = isChecked() ? track.right() - 1.5 - knob : track.left() + 1.5;
    // A faint dark disc drawn half a point below the white knob serves as its shadow.
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 1.5, knob, knob));
}

// ---- SidebarResetButton

namespace {
constexpr int kResetPadX = 10;
constexpr int kResetPadY = 5;
} // namespace

SidebarResetButton::SidebarResetButton(QWidget* parent) : QAbstractButton(parent)
{
    setFont(sidebar::captionFont());
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    project::LanguageManager::observeLanguage(this, [this] {
        setText(project::localized(QStringLiteral("reset")));
        // The size hint depends on the text's width, which changes with the language, so the
        // layout is asked to measure again.
        updateGeometry();
    });
}

QSize SidebarResetButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Text 30 wide in a font 12 high gives a 50 by 22 button.
    return {metrics.horizontalAdvance(text()) + 2 * kResetPadX, metrics.height() + 2 * kResetPadY};
}

void SidebarResetButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()), 4, 4);
    // The plate turns fully opaque while pressed.
    p.fillPath(plate, colors::withAlpha(sidebar::windowBackground(), isDown() ? 1.0 : 0.8));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignCenter, text());
}

// ---- SidebarSliderRow

SidebarSliderRow::SidebarSliderRow(const char* titleKey, double minimum, double maximum, Binding binding,
                                   QWidget* parent)
    : QWidget(parent), m_binding(std::move(binding)), m_title(sidebar::localizedLabel(titleKey, subheadlineFont())),
      m_value(new QLabel), m_slider(new RangeSlider(minimum, maximum)), m_reset(new SidebarResetButton)
{
    m_value->setFont(sidebar::captionFont());
    sidebar::secondary(m_value);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* labels = new QHBoxLayout;
    labels->addWidget(m_title);
    labels->addStretch(1);
    labels->addWidget(m_value);
    auto* controls = new QHBoxLayout;
    controls->addWidget(m_slider, 1);
    controls->addWidget(m_reset);
    column->addLayout(labels);
    column->addLayout(controls);

    connect(m_slider, &RangeSlider::valueMoved, this, [this](double value) { m_binding.write(value); });
    connect(m_reset, &QAbstractButton::clicked, this, [this] { m_binding.reset(); });
    // Runs after the connections; the silent setCurrentValue keeps this first read from writing
    // back.
    refresh();
}

void SidebarSliderRow::refresh()
{
    // Read once so the knob and the value text show the same value.
    const double value = m_binding.read();
    m_slider->setCurrentValue(value);
    m_value->setText(m_binding.text(value));
}

// ---- iconLabelContent

QLabel* iconLabelContent(QHBoxLayout* row, const char* systemName, const char* titleKey)
{
    auto* title = new QLabel;
    // The icon is as tall as a line of the title's font at creation.
    const int side = title->fontMetrics().height();
    auto* icon = new SymbolView(QString::fromLatin1(systemName), side, title->palette().color(QPalette::WindowText));
    project::LanguageManager::observeLanguage(
        title, [title, key = QString::fromLatin1(titleKey)] { title->setText(project::localized(key)); });
    row->addWidget(icon);
    row->addWidget(title);
    return title;
}

} // namespace daderuz::ui
