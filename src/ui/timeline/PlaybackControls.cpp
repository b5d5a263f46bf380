/*
 * Builds the playback strip as one row: the current time, a rounded translucent group holding the
 * back, play/pause and forward symbol buttons, and the duration. Button clicks call the view
 * model's seek, play and pause methods. The view model's time, duration and playing signals call
 * showState, which rewrites both labels and swaps the play and pause symbols. timelineTimeText
 * formats seconds as minutes, two-digit seconds and hundredths.
 */
#include "ui/timeline/PlaybackControls.h"

#include "ui/common/Fonts.h"
#include "ui/common/SymbolImage.h"
#include "ui/timeline/TimelineViewModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdint>

namespace daderuz::ui::timeline {

namespace {

// The strip's text and symbols: sRGB white level 0.3.
QColor foreground() { return QColor::fromRgbF(0.3f, 0.3f, 0.3f); }

// Behind the buttons: sRGB white level 0.95 at opacity 0.1.
QColor groupBackground() { return QColor::fromRgbF(0.95f, 0.95f, 0.95f, 0.1f); }

// The button symbols stand for a 16-point semibold glyph at the large scale.
constexpr int kSymbolSide = 18;

// Only paints the rounded background behind the buttons; the three buttons themselves sit in its
// layout.
class ButtonGroup final : public QWidget {
public:
    explicit ButtonGroup(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), PlaybackControls::kGroupCornerRadius,
                            PlaybackControls::kGroupCornerRadius);
        p.fillPath(path, groupBackground());
    }
};

} // namespace

QString timelineTimeText(double seconds)
{
    // The largest double below 2^63 still fits; anything beyond does not.
    if (!std::isfinite(seconds) || std::fabs(seconds) >= 9.2e18)
        return QStringLiteral("0:00.00");
    // For a non-negative value the parts are truncated, not rounded: 125.678 gives whole 125, so 2
    // minutes and 5 seconds, and hundredths of 67, which reads "2:05.67".
    const auto whole = static_cast<int64_t>(seconds);
    const int64_t minutes = whole / 60;
    const int64_t secs = whole % 60;
    const auto hundredths = static_cast<int64_t>(std::fmod(seconds, 1.0) * 100);
    return QString::asprintf("%lld:%02lld.%02lld", static_cast<long long>(minutes), static_cast<long long>(secs),
                             static_cast<long long>(hundredths));
}

SymbolButton::SymbolButton(const QString& symbol, int side, int symbolSide, const QColor& colour, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_symbolSide(symbolSide), m_colour(colour)
{
    setFixedSize(side, side);
    // The buttons show an arrow pointer whatever the parent shows, and take no focus, so a click
    // leaves keyboard focus where it was.
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
}

void SymbolButton::setSymbol(const QString& symbol)
{
    // An unchanged symbol skips the repaint, which matters because showState sets the symbol on
    // every time change.
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

void SymbolButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPixmap image = symbolImage(m_symbol, m_symbolSide, m_colour, devicePixelRatioF());
    // The image is centred by integer halving, so when the gap is odd the extra point goes to the
    // right and bottom.
    p.drawPixmap((width() - m_symbolSide) / 2, (height() - m_symbolSide) / 2, image);
}

PlaybackControls::PlaybackControls(TimelineViewModel& viewModel, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel)
{
    // Monospaced digits: the buttons beside the labels stay put while the time runs.
    const QFont timeFont = monospacedDigitsFont(12, QFont::Medium);
    // Both time labels share the monospaced-digit font and a palette whose window text is the
    // strip's grey.
    auto timeLabel = [&] {
        auto* label = new QLabel(this);
        label->setFont(timeFont);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, foreground());
        label->setPalette(palette);
        return label;
    };

    m_currentTime = timeLabel();
    m_group = new ButtonGroup(this);
    auto* buttons = new QHBoxLayout(m_group);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(kSpacing);
    m_backward = new SymbolButton(QString::fromLatin1(symbols::kBackwardEnd), kButtonSide, kSymbolSide, foreground(),
                                  m_group);
    m_playPause = new SymbolButton(QString::fromLatin1(symbols::kPlay), kButtonSide, kSymbolSide, foreground(), m_group);
    m_forward = new SymbolButton(QString::fromLatin1(symbols::kForwardEnd), kButtonSide, kSymbolSide, foreground(),
                                 m_group);
    buttons->addWidget(m_backward, 0, Qt::AlignVCenter);
    buttons->addWidget(m_playPause, 0, Qt::AlignVCenter);
    buttons->addWidget(m_forward, 0, Qt::AlignVCenter);
    // The group is fixed to exactly three buttons and two gaps, so the rounded background hugs
    // them.
    m_group->setFixedSize(3 * kButtonSide + 2 * kSpacing, kButtonSide);
    m_duration = timeLabel();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    row->addWidget(m_currentTime, 0, Qt::AlignVCenter);
    row->addWidget(m_group, 0, Qt::AlignVCenter);
    row->addWidget(m_duration, 0, Qt::AlignVCenter);

    connect(m_backward, &QAbstractButton::clicked, this, [this] { m_viewModel.seekToStart(); });
    // The single button toggles by asking the view model for its playing state at the moment of
    // the click.
    connect(m_playPause, &QAbstractButton::clicked, this, [this] {
        if (m_viewModel.isPlaying())
            m_viewModel.pause();
        else
            m_viewModel.play();
    });
    connect(m_forward, &QAbstractButton::clicked, this, [this] { m_viewModel.seekToEnd(); });
    connect(&viewModel, &TimelineViewModel::currentTimeChanged, this, &PlaybackControls::showState);
    connect(&viewModel, &TimelineViewModel::durationChanged, this, &PlaybackControls::showState);
    connect(&viewModel, &TimelineViewModel::isPlayingChanged, this, &PlaybackControls::showState);
    // Called once here so the labels and the symbol are right before any signal arrives.
    showState();
}

void PlaybackControls::showState()
{
    // Both labels are rewritten on each of the three signals, whichever value actually changed.
    m_currentTime->setText(timelineTimeText(m_viewModel.currentTime()));
    m_duration->setText(timelineTimeText(m_viewModel.duration()));
    m_playPause->setSymbol(QString::fromLatin1(m_viewModel.isPlaying() ? symbols::kPause : symbols::kPlay));
}

} // namespace daderuz::ui::timeline
