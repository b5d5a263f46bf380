/*
 * Builds the floating recording control bar: a black rounded panel with stop, pause, a captioned
 * time block and delete in one column. Each press goes through the RecordingControls functions.
 * shared() binds those functions to the record engine and the recording state manager, while the
 * second constructor accepts any set of controls plus a pause state. A precise one-second timer
 * runs only while the bar is shown and copies the formatted elapsed time into the time view. The
 * pause control's icon and caption are redrawn from the pause state's isPausedChanged signal and
 * on each language change, not from the press itself.
 */
#include "ui/recording/RecordingControlBar.h"

#include "base/Log.h"
#include "platform/WindowSystem.h"
#include "project/LanguageManager.h"
#include "record/RecordEngine.h"
#include "record/RecordingPauseState.h"
#include "record/RecordingStateManager.h"
#include "ui/common/SymbolImage.h"
#include "ui/common/SystemColors.h"
#include "ui/recording/FormatTimeView.h"
#include "ui/recording/RecordingControlButton.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace daderuz::ui {

namespace {

constexpr int kTopInset = 16;
constexpr int kSideInset = 10;
constexpr int kSpacing = 16;
constexpr int kTimeBlockInset = 5;
constexpr int kTimeBlockSpacing = 2;
constexpr int kLargeIcon = 32;
constexpr int kSmallIcon = 24;

// The bar's column, inset on both sides. An item wider than the room between
// the insets (the English "Continue", a one-line "Unknown") is not cut at
// them: it stays whole, centred on the bar, over the insets.
class InsetColumn final : public QVBoxLayout {
public:
    using QVBoxLayout::QVBoxLayout;

    // After the normal layout pass, widens each widget whose size hint exceeds the width it was
    // given and recentres it on the whole bar. Example: in a bar 50 wide with insets of 10, a
    // caption wanting 44 gets 30 from the layout; it is widened to 44 and moved to x = (50 - 44) /
    // 2 = 3.
    void setGeometry(const QRect& rect) override
    {
        QVBoxLayout::setGeometry(rect);
        const QWidget* bar = parentWidget();
        if (!bar)
            return;
        for (int i = 0; i < count(); ++i) {
            QWidget* item = itemAt(i)->widget();
            if (!item)
                continue;
            // Capped at the bar's width, so a wide item can reach both edges but never past them.
            const int wanted = std::min(item->sizeHint().width(), bar->width());
            QRect g = item->geometry();
            // Items that already fit keep the place the layout gave them.
            if (wanted <= g.width())
                continue;
            g.setWidth(wanted);
            g.moveLeft((bar->width() - wanted) / 2);
            item->setGeometry(g);
        }
    }
};

} // namespace

RecordingControls RecordingControls::shared()
{
    RecordingControls c;
    // Each lambda looks up the shared engine or state manager at the time of the call, not when
    // the set is built.
    c.stopRecording = [](Completion done) { record::RecordEngine::shared().stopRecordingAsync(std::move(done)); };
    c.cancelRecording = [](Completion done) { record::RecordEngine::shared().cancelRecordingAsync(std::move(done)); };
    c.togglePause = [] { record::RecordEngine::shared().togglePause(); };
    c.formattedElapsedTime = [] { return record::RecordingStateManager::shared().formattedElapsedTime(); };
    return c;
}

// Delegates to the full constructor with the shared controls and pause state.
RecordingControlBar::RecordingControlBar(const QString& recordingTime, QWidget* parent)
    : RecordingControlBar(recordingTime, RecordingControls::shared(), record::RecordingPauseState::shared(), parent)
{
}

RecordingControlBar::RecordingControlBar(const QString& recordingTime, RecordingControls controls,
                                         record::RecordingPauseState& pauseState, QWidget* parent)
    : QWidget(parent),
      m_controls(std::move(controls)),
      m_pauseState(pauseState),
      m_recordingTime(recordingTime),
      m_stop(new RecordingControlButton(QString::fromLatin1(symbols::kStopCircleFill), kLargeIcon,
                                        colors::systemRed(), this)),
      m_pause(new RecordingControlButton(QString::fromLatin1(symbols::kPauseCircleFill), kLargeIcon, Qt::white, this)),
      m_delete(new RecordingControlButton(QString::fromLatin1(symbols::kTrashFill), kSmallIcon,
                                          QColor(255, 255, 255, 230), this)),
      m_timeCaption(new QLabel(this)),
      m_timeView(new FormatTimeView(recordingTime, this))
{
    setObjectName(QStringLiteral("RecordingControlBar"));
    setFixedSize(kIdealSize);
    // The panel draws only its rounded path, so the corners outside it stay clear.
    setAttribute(Qt::WA_TranslucentBackground);
    m_stop->setObjectName(QStringLiteral("stop"));
    m_pause->setObjectName(QStringLiteral("pause"));
    m_delete->setObjectName(QStringLiteral("delete"));

    // The time block: its caption over the three rows.
    auto* timeBlock = new QWidget(this);
    auto* timeColumn = new QVBoxLayout(timeBlock);
    timeColumn->setContentsMargins(0, kTimeBlockInset, 0, kTimeBlockInset);
    timeColumn->setSpacing(kTimeBlockSpacing);
    m_timeCaption->setFont(RecordingControlButton::captionFont());
    m_timeCaption->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 204);"));
    m_timeCaption->setAlignment(Qt::AlignCenter);
    timeColumn->addWidget(m_timeCaption, 0, Qt::AlignHCenter);
    timeColumn->addWidget(m_timeView, 0, Qt::AlignHCenter);

    // The controls sit at the top, centred.
    auto* column = new InsetColumn(this);
    column->setContentsMargins(kSideInset, kTopInset, kSideInset, 0);
    column->setSpacing(kSpacing);
    // The order from top to bottom is stop, pause, time block, delete; all are horizontally
    // centred.
    for (QWidget* item : {static_cast<QWidget*>(m_stop), static_cast<QWidget*>(m_pause), timeBlock,
                          static_cast<QWidget*>(m_delete)})
        column->addWidget(item, 0, Qt::AlignHCenter);
    // The trailing stretch takes the spare height, which keeps the controls packed at the top.
    column->addStretch(1);

    connect(m_stop, &QAbstractButton::clicked, this, &RecordingControlBar::stop);
    connect(m_pause, &QAbstractButton::clicked, this, &RecordingControlBar::togglePause);
    connect(m_delete, &QAbstractButton::clicked, this, &RecordingControlBar::cancel);
    // The pause icon follows the shared pause state whoever changed it, not this bar's own clicks.
    connect(&m_pauseState, &record::RecordingPauseState::isPausedChanged, this, &RecordingControlBar::showPauseState);

    m_timer.setInterval(kTickIntervalMs);
    // A precise timer keeps the one-second ticks from drifting, so the seconds shown do not skip
    // or repeat.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &RecordingControlBar::tick);

    // rebuildTexts also calls showPauseState, so the pause caption is retranslated together with
    // the others.
    project::LanguageManager::observeLanguage(this, [this] { rebuildTexts(); });
}

void RecordingControlBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The timer runs only while shown; hideEvent stops it, so a hidden bar does not poll the
    // elapsed time.
    m_timer.start();
    // Without a compositor the window cannot be clear: its corners are cut
    // away instead.
    QWidget* w = window();
    // Applies only when the bar sits inside another window that is not translucent; a top-level
    // bar or a translucent host is left alone.
    if (w != this && !w->testAttribute(Qt::WA_TranslucentBackground))
        platform::WindowSystem::shared().setCornerRadius(w, kCornerRadius);
}

void RecordingControlBar::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

void RecordingControlBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    p.fillPath(background, Qt::black);
}

void RecordingControlBar::tick()
{
    // A set of controls without formattedElapsedTime leaves the shown time unchanged.
    if (!m_controls.formattedElapsedTime)
        return;
    m_recordingTime = m_controls.formattedElapsedTime();
    m_timeView->setTimeString(m_recordingTime);
}

void RecordingControlBar::stop()
{
    // The spinner shows and the control is disabled before the request goes out, so a second press
    // cannot send another stop.
    setStopLoading(true);
    // The bar may be gone when the engine answers; the control keeps its
    // spinner either way.
    m_controls.stopRecording([](const base::VoidResult& outcome) {
        // On success the engine has closed this bar's window and opened the
        // editor.
        if (!outcome)
            LOGE("Failed to stop recording: {}", outcome.error().message);
    });
}

void RecordingControlBar::togglePause()
{
    // Both within one turn of the event loop: the icon follows the pause
    // state, which the engine changes on a later turn.
    m_isPauseLoading = true;
    m_pause->setEnabled(false);
    // With no togglePause function the pause state never changes, so the icon stays as it is.
    if (m_controls.togglePause)
        m_controls.togglePause();
    m_isPauseLoading = false;
    m_pause->setEnabled(true);
}

void RecordingControlBar::cancel()
{
    setCancelLoading(true);
    // The completion captures nothing from the bar, so it can still run after the bar has been
    // destroyed.
    m_controls.cancelRecording([](const base::VoidResult& outcome) {
        // On success the engine has closed this bar's window, opened the
        // main window and removed the recording.
        if (!outcome)
            LOGE("Failed to cancel recording: {}", outcome.error().message);
    });
}

void RecordingControlBar::setStopLoading(bool loading)
{
    m_isStopLoading = loading;
    m_stop->setLoading(loading);
}

void RecordingControlBar::setCancelLoading(bool loading)
{
    m_isCancelLoading = loading;
    m_delete->setLoading(loading);
}

void RecordingControlBar::showPauseState()
{
    const bool paused = m_pauseState.isPaused();
    // Paused shows the play symbol with the caption "continue"; running shows the pause symbol
    // with "pause".
    m_pause->setSymbol(QString::fromLatin1(paused ? symbols::kPlayCircleFill : symbols::kPauseCircleFill));
    m_pause->setCaption(project::localized(paused ? QStringLiteral("continue") : QStringLiteral("pause")));
}

void RecordingControlBar::rebuildTexts()
{
    m_stop->setCaption(project::localized(QStringLiteral("stop")));
    m_delete->setCaption(project::localized(QStringLiteral("delete")));
    m_timeCaption->setText(project::localized(QStringLiteral("time")));
    showPauseState();
}

} // namespace daderuz::ui
