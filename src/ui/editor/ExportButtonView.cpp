/*
 * The editor's export button: a painted rounded button whose label follows the signed-in state and
 * any token check in progress. A click validates the token, then opens the resolution dialog. The
 * dialog's choice opens the save panel, and the chosen file becomes an ExportRequest handed to
 * ExportRenderRequest. The request's callbacks write progress, failure and the finished movie into
 * the ExportDialogState shared with the dialog, and a timer keeps the elapsed time up to date. A
 * generation counter makes callbacks from a superseded export do nothing, and a completion notice
 * is posted a short delay after the export ends.
 */
#include "ui/editor/ExportButtonView.h"

#include "account/AuthService.h"
#include "account/AuthViewModel.h"
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "project/LanguageManager.h"
#include "ui/account/Spinner.h"
#include "ui/common/Dialogs.h"
#include "ui/common/Fonts.h"
#include "ui/common/SymbolImage.h"
#include "ui/common/SystemColors.h"
#include "ui/editor/ExportRenderRequest.h"
#include "ui/editor/FileSavePanel.h"
#include "ui/editor/ResolutionModalView.h"
#include "ui/timeline/TimelineViewModel.h"

#include <QEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>

namespace daderuz::ui {

namespace {

constexpr int kCornerRadius = 5;
constexpr int kTextSize = 12;
constexpr int kSymbolSide = 12;
constexpr int kSpacing = 4;
// The platform's spinner (32) scaled to 0.3.
constexpr int kSpinnerDiameter = 10;
constexpr const char* kMessageKey = "message";

} // namespace

// The spinner is a child of this button, so it goes with it.
ExportButtonView::ExportButtonView(timeline::TimelineViewModel& viewModel, ExportRenderRequest& onRender,
                                   double aspectRatio, QSizeF originalSize, ExportButtonServices services,
                                   QWidget* parent)
    : QAbstractButton(parent),
      m_viewModel(viewModel),
      m_onRender(onRender),
      m_aspectRatio(aspectRatio),
      m_originalSize(originalSize),
      m_services(std::move(services)),
      m_spinner(new Spinner(kSpinnerDiameter, this))
{
    setObjectName(QStringLiteral("ExportButtonView"));
    setFont(pixelFont(kTextSize));
    setCursor(Qt::PointingHandCursor);
    m_spinner->setColor(Qt::white);
    m_spinner->hide();

    // The timer runs only from exportBegan to stopClock, refreshing the elapsed time on each tick.
    m_timer.setInterval(kTickIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &ExportButtonView::tick);
    // It fires once, kNoticeDelayMs after an export finishes, to post the completion notice.
    m_noticeTimer.setInterval(kNoticeDelayMs);
    m_noticeTimer.setSingleShot(true);
    connect(&m_noticeTimer, &QTimer::timeout, this, &ExportButtonView::postNotice);

    connect(this, &QAbstractButton::clicked, this, &ExportButtonView::checkTokenAndOpen);
    connect(m_services.authViewModel, &account::AuthViewModel::isValidChanged, this, &ExportButtonView::showLabel);
    // The button is enabled only when no render is running and no token check is pending;
    // setLoading applies the same rule.
    connect(&m_state, &ExportDialogState::isRenderingChanged, this, [this](bool rendering) {
        setEnabled(!rendering && !m_isLoading);
        emit isRenderingChanged(rendering);
    });
    project::LanguageManager::observeLanguage(this, [this] { showLabel(); });
}

ExportButtonView::~ExportButtonView()
{
    // The dialog shows this button's state: it goes with it.
    delete m_resolutionModal.data();
}

ResolutionModalView* ExportButtonView::resolutionModal() const
{
    // A dialog that is hidden or already deleted counts as none.
    return m_resolutionModal && m_resolutionModal->isVisible() ? m_resolutionModal.data() : nullptr;
}

ExportButtonView::Label ExportButtonView::label() const
{
    // Being signed out takes precedence over a pending check, so the label then asks for login.
    if (!m_services.authViewModel->isValid())
        return Label::loginToExport;
    return m_isLoading ? Label::verifying : Label::exportVideo;
}

void ExportButtonView::checkTokenAndOpen()
{
    // Ignores clicks while a check is pending.
    if (m_isLoading)
        return;
    setLoading(true);
    account::AuthService* service = m_services.authService;
    // The service is captured raw because it outlives every button. The verdict is recorded in the
    // service even if the button has gone meanwhile.
    service->validateToken([service, self = QPointer(this)](bool valid) {
        service->setValid(valid);
        if (self)
            self->tokenChecked(valid);
    });
}

void ExportButtonView::tokenChecked(bool valid)
{
    if (valid) {
        showResolutionModal();
        // Playback pauses once the dialog is up.
        m_viewModel.pause();
    } else if (m_services.openLoginWindow) {
        m_services.openLoginWindow();
    }
    // Loading ends whatever the verdict, which restores the label and the enabled state.
    setLoading(false);
}

void ExportButtonView::setLoading(bool loading)
{
    m_isLoading = loading;
    setEnabled(!m_isLoading && !m_state.isRendering());
    showLabel();
}

void ExportButtonView::showResolutionModal()
{
    // An open dialog is brought forward rather than doubled.
    if (ResolutionModalView* open = resolutionModal()) {
        open->raise();
        open->activateWindow();
        return;
    }
    // A failure belongs to the dialog that saw it; a new one starts clean.
    if (!m_state.preparing() && !m_state.isRendering()) {
        m_state.setFailureReason({});
        m_state.setFinishedMovie({});
    }
    // The dialog reads the same m_state that this button writes.
    m_resolutionModal = new ResolutionModalView(
        m_state, m_aspectRatio, m_originalSize,
        [this](ResolutionOption resolution, FrameRateOption frameRate, VideoQuality quality) {
            requestExport({resolution, frameRate, quality});
        },
        *m_services.defaults, window());
    dialogs::open(m_resolutionModal);
}

void ExportButtonView::requestExport(ExportOptions options)
{
    // For the export dialog the user chose in, else the editor.
    QWidget* owner = resolutionModal() ? static_cast<QWidget*>(resolutionModal()) : window();
    FileSavePanel::showSavePanel(
        owner, exportFileName(m_services.wallClock()),
        [self = QPointer(this), options](const std::optional<std::filesystem::path>& file) {
            if (self)
                self->destinationChosen(options, file);
        },
        *m_services.saveDialog);
}

void ExportButtonView::destinationChosen(ExportOptions options, const std::optional<std::filesystem::path>& file)
{
    // One export at a time: the first keeps the state (and the user's eye).
    if (!file || m_state.preparing() || m_state.isRendering())
        return;
    m_state.setFailureReason({});
    m_state.setFinishedMovie({});
    m_state.setPreparing(true);
    // The dialog is raised, or reopened if the user closed it, and now shows the preparing state
    // set just above.
    showResolutionModal();

    // The options' size is made the movie's (even, in the recording's
    // aspect ratio) and every choice checked here, once, for the whole export.
    const QSizeF size = outputSize(options.resolution, m_aspectRatio, m_originalSize);
    auto settings = render::ExportSettings::make(*file, {size.width(), size.height()},
                                                 {m_originalSize.width(), m_originalSize.height()},
                                                 rawValue(options.frameRate), rawValue(options.quality));
    // Settings that fail their checks end the export here through exportFailed, which clears
    // preparing, before any render request is made.
    if (!settings) {
        exportFailed(QString::fromStdString(settings.error().message));
        return;
    }
    // Raising the generation makes every callback of an earlier export compare unequal and do
    // nothing.
    const int generation = ++m_exportGeneration;
    // Each callback reaches the button only while it exists and this is
    // still the export it follows.
    auto current = [self = QPointer(this), generation](auto step) {
        return [self, generation, step](auto&&... args) {
            if (self && self->m_exportGeneration == generation)
                (self->*step)(std::forward<decltype(args)>(args)...);
        };
    };
    ExportRequest request{.settings = std::move(*settings)};
    request.started = current(&ExportButtonView::exportBegan);
    request.progress = [self = QPointer(this), generation](double fraction) {
        if (self && self->m_exportGeneration == generation)
            self->m_state.setRenderProgress(fraction);
    };
    // The movie's path is captured now, from the chosen file, for the finished callback to report.
    request.finished = [self = QPointer(this), generation, movie = QString::fromStdString(file->string())] {
        if (self && self->m_exportGeneration == generation)
            self->exportFinished(movie);
    };
    request.failed = current(&ExportButtonView::exportFailed);
    m_onRender.render(request);
}

void ExportButtonView::exportBegan()
{
    m_state.setRendering(true);
    // The start comes from the injected clock; tick subtracts it from the clock's current time.
    m_state.setExportStartTime(m_services.clock->now());
    m_state.setElapsedTime(0);
    // Clears the total time left over from the previous export.
    m_totalExportTime.reset();
    m_state.setPreparing(false);
    m_timer.start();
}

void ExportButtonView::tick()
{
    // After stopClock the start is empty, so a late tick changes nothing.
    if (const auto start = m_state.exportStartTime())
        m_state.setElapsedTime(m_services.clock->now() - *start);
}

void ExportButtonView::exportFinished(const QString& movie)
{
    m_state.setRendering(false);
    m_state.setRenderProgress(0);
    // An export whose start was never reported (its first picture stayed
    // black) still ends here.
    m_state.setPreparing(false);
    tellWhereTheMovieIs(movie);
    const auto start = m_state.exportStartTime();
    // Without a recorded start there is no total time, so no notice is posted.
    if (!start)
        return;
    m_totalExportTime = m_services.clock->now() - *start;
    stopClock();
    // The notice text is fixed now and posted by postNotice when the single-shot timer fires.
    m_pendingNotice = exportCompleteMessage(*m_totalExportTime);
    m_noticeTimer.start();
}

void ExportButtonView::tellWhereTheMovieIs(const QString& movie)
{
    // The dialog, while open, says it whatever else shows the movie.
    m_state.setFinishedMovie(movie);
    if (resolutionModal())
        return;
    // An empty function counts as no file manager, so the message box says where the movie is
    // instead.
    if (m_services.fileBrowserAvailable && m_services.fileBrowserAvailable())
        return; // the file manager shows it selected
    showMessage(QMessageBox::Information, project::localized(QStringLiteral("export_finished_at")).arg(movie),
                QStringLiteral("exportFinishedMessage"));
}

void ExportButtonView::showMessage(QMessageBox::Icon icon, const QString& text, const QString& name)
{
    // It may quote a file name: plain text.
    QMessageBox* message = dialogs::message(
        this, {.icon = icon, .title = project::localized(QStringLiteral("export_video")), .text = text, .objectName = name});
    // The text is selectable so the user can copy the path.
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    dialogs::open(message);
}

void ExportButtonView::exportFailed(const QString& reason)
{
    m_state.setRendering(false);
    m_state.setPreparing(false);
    m_state.setRenderProgress(0);
    stopClock();
    // An empty reason is replaced by a generic localized error, so the dialog and the message
    // always have something to show.
    m_state.setFailureReason(reason.isEmpty() ? project::localized(QStringLiteral("error")) : reason);
    if (resolutionModal())
        return;
    showMessage(QMessageBox::Warning, project::localized(QStringLiteral("export_failed")).arg(m_state.failureReason()),
                QStringLiteral("exportFailedMessage"));
}

void ExportButtonView::stopClock()
{
    // Clearing the start also makes any pending tick a no-op.
    m_state.setExportStartTime(std::nullopt);
    m_timer.stop();
}

void ExportButtonView::postNotice()
{
    m_services.notifications->post(QString::fromLatin1(base::notifications::kShowExportCompleteNotification),
                                   {{QString::fromLatin1(kMessageKey), m_pendingNotice}});
}

void ExportButtonView::showLabel()
{
    const Label form = label();
    switch (form) {
    case Label::exportVideo:
        setText(project::localized(QStringLiteral("export_video")));
        m_symbol = QString::fromLatin1(symbols::kSquareAndArrowUp);
        break;
    case Label::verifying:
        setText(project::localized(QStringLiteral("verifying")));
        m_symbol.clear();
        break;
    case Label::loginToExport:
        setText(project::localized(QStringLiteral("login_to_export")));
        m_symbol = QString::fromLatin1(symbols::kFilm);
        break;
    }
    // The spinner shows only while verifying, and the symbol is cleared then, so only one of them
    // fills the leading slot.
    m_spinner->setVisible(form == Label::verifying);
    placeSpinner();
    update();
}

void ExportButtonView::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    placeSpinner();
}

int ExportButtonView::contentLeft(int leadSide) const
{
    // A leading item takes its side plus kSpacing. With nothing leading, the text alone is
    // centred.
    const int lead = leadSide > 0 ? leadSide + kSpacing : 0;
    const int textWidth = std::min(fontMetrics().horizontalAdvance(text()), std::max(0, width() - lead));
    // This centres the leading item and the text together. For example, a width of 120, lead of 12
    // (which becomes 16) and text of 60 give (120 − 16 − 60) / 2 = 22.
    return std::max(0, (width() - lead - textWidth) / 2);
}

void ExportButtonView::placeSpinner()
{
    // The spinner sits where the symbol would be, centred vertically.
    m_spinner->move(contentLeft(kSpinnerDiameter), (height() - kSpinnerDiameter) / 2);
}

void ExportButtonView::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    // Repaints on enable changes so the half opacity appears or goes away.
    if (event->type() == QEvent::EnabledChange)
        update();
}

void ExportButtonView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.5);
    QPainterPath face;
    face.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    // The face is drawn darker while it is pressed.
    p.fillPath(face, isDown() ? colors::accentGreen().darker(115) : colors::accentGreen());

    const bool spinning = m_spinner->isVisible();
    // The spinner, when visible, takes the leading slot in place of the symbol.
    const int leadSide = spinning ? kSpinnerDiameter : (m_symbol.isEmpty() ? 0 : kSymbolSide);
    int x = contentLeft(leadSide);
    if (!spinning && !m_symbol.isEmpty()) {
        const QPixmap symbol = symbolImage(m_symbol, kSymbolSide, Qt::white, devicePixelRatioF());
        p.drawPixmap(QPointF(x, (height() - kSymbolSide) / 2.0), symbol);
    }
    if (leadSide > 0)
        x += leadSide + kSpacing;
    p.setPen(Qt::white);
    p.setFont(font());
    // The text is elided on the right to fit whatever width is left after the leading item.
    p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               fontMetrics().elidedText(text(), Qt::ElideRight, width() - x));
}

} // namespace daderuz::ui
