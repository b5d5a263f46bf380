/*
 * The timeline band: a toolbar of a delete button, the playback controls, a zoom group (out
 * button, slider, in button, scale label) and the export button, over a scroll area that shows the
 * TimelineContent. A change of the band's width refits the model's scale, and each change of scale
 * or duration puts the slider and label in step with it. An export goes from render() to
 * startExport() one main-loop turn later, takes progress from notifications matched by the
 * renderer's identifier, and ends once in ExportJob::end. The clock and progress notifications are
 * followed from each show until a hide by the application or the band's destruction.
 */
#include "ui/timeline/TimelineView.h"

#include "base/Log.h"
#include "base/MainThread.h"
#include "base/NotificationNames.h"
#include "project/LanguageManager.h"
#include "project/VideoConfig.h"
#include "render/Renderer.h"
#include "ui/common/Dialogs.h"
#include "ui/common/Fonts.h"
#include "ui/common/SymbolImage.h"
#include "ui/common/SystemColors.h"
#include "ui/editor/EditorDocument.h"
#include "ui/timeline/CaptureVerticalScrollWheelModifier.h"
#include "ui/timeline/PlaybackControls.h"
#include "ui/timeline/TimelineContent.h"
#include "ui/timeline/TimelineGeometry.h"
#include "ui/timeline/TimelineViewModel.h"

#include <QBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace daderuz::ui::timeline {

namespace {

constexpr int kToolbarSpacing = 16;
constexpr int kToolbarMarginX = 12;
constexpr int kToolbarMarginY = 4;
constexpr int kButtonSide = 32;
constexpr int kSymbolSide = 20;
constexpr int kZoomSpacing = 8;
constexpr int kScaleLabelWidth = 64;
constexpr int kScaleFontSize = 14;

QColor toolbarGrey() { return QColor::fromRgbF(0.3f, 0.3f, 0.3f); }

} // namespace

// One export this band started: the request with its callbacks, the
// renderer once made, and whether its end was handed on (exactly once).
struct TimelineView::ExportJob {
    // The request is taken by value and moved in, so the job owns its own callbacks.
    explicit ExportJob(ExportRequest r) : request(std::move(r)) {}

    ExportRequest request;
    std::function<void(const std::filesystem::path&)> reveal;
    QPointer<TimelineView> view;
    std::string identifier;
    std::weak_ptr<render::Renderer> renderer;
    bool ended = false;

    // Every export of the application not yet ended (main thread), for the quit.
    static std::vector<std::weak_ptr<ExportJob>>& running()
    {
        // Weak entries: this list never keeps a job alive, and ExportJob::end drops expired ones
        // as it goes.
        static std::vector<std::weak_ptr<ExportJob>> jobs;
        return jobs;
    }

    // The export's one end: the band forgets it and its progress, a finished
    // movie is shown in the file browser, the request learns the outcome.
    static void end(const std::shared_ptr<ExportJob>& job, const base::VoidResult& outcome)
    {
        // The end can be reached from the renderer's finished callback, from startExport, from the
        // band's destructor and from endRunningExports; only the first call counts.
        if (job->ended)
            return;
        job->ended = true;
        std::erase_if(running(), [&](const std::weak_ptr<ExportJob>& j) { return j.expired() || j.lock() == job; });
        // A null view means the band is gone; only the request's callbacks and the reveal are left
        // to run.
        if (TimelineView* view = job->view) {
            std::erase(view->m_jobs, job);
            // Progress goes back to 0 at the end of each job.
            view->m_renderProgress = 0;
        }
        // On failure only `failed` runs: no `finished` and no reveal.
        if (!outcome) {
            if (job->request.failed)
                job->request.failed(QString::fromStdString(outcome.error().message));
            return;
        }
        if (job->request.finished)
            job->request.finished();
        if (job->reveal)
            job->reveal(job->request.settings.destination());
    }
};

TimelineView::TimelineView(TimelineViewModel& viewModel, TimelineViewServices services, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_services(std::move(services))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* toolbar = new QWidget(this);
    buildToolbar(toolbar);
    column->addWidget(toolbar);

    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent; the scroll area takes it over in setWidget. Its height is a first
    // guess until the viewport's first resize.
    m_content = new TimelineContent(viewModel, kIdealHeight - kToolbarAllowance);
    m_scrollArea->setWidget(m_content);
    CaptureVerticalScrollWheelModifier::install(*m_scrollArea);
    column->addWidget(m_scrollArea, 1);
    // The rows take the height the scroll area shows (never under 100).
    m_scrollArea->viewport()->installEventFilter(this);
    // The model gets the same scroll area, so both scroll the one view.
    attachScrollView(m_scrollArea);

    // After the content's own reaction, which gives it its new width.
    connect(&viewModel, &TimelineViewModel::scaleChanged, this, [this](double scale) {
        // The scroll position first, then the label and slider.
        keepPlayheadInPlace(scale);
        showScale();
    });
    connect(&viewModel, &TimelineViewModel::durationChanged, this, &TimelineView::showScale);
    connect(&project::LanguageManager::shared(), &project::LanguageManager::selectedLanguageChanged, this,
            &TimelineView::retranslate);
    // Both run once here so the tooltip, label and slider are filled before any signal arrives.
    retranslate();
    showScale();
}

TimelineView::~TimelineView()
{
    // Observing stops first, so no progress notification or clock callback reaches the band while
    // it is torn down.
    stopObserving();
    m_viewModel.pause();
    // An export asked for but not begun ends here; one that runs goes on and
    // still reaches its request at its end.
    for (const auto& job : std::vector(m_jobs)) {
        if (job->renderer.expired())
            ExportJob::end(job, std::unexpected(base::Error{"Timeline", 1, "The editor closed before the export began"}));
    }
}

void TimelineView::buildToolbar(QWidget* toolbar)
{
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(kToolbarMarginX, kToolbarMarginY, kToolbarMarginX, kToolbarMarginY);
    row->setSpacing(kToolbarSpacing);

    m_deleteButton = new SymbolButton(QString::fromLatin1(symbols::kTrash), kButtonSide, kSymbolSide,
                                      colors::systemRed(), toolbar);
    connect(m_deleteButton, &QAbstractButton::clicked, this, &TimelineView::showDeleteConfirmation);
    row->addWidget(m_deleteButton);
    row->addStretch(1);
    m_playbackControls = new PlaybackControls(m_viewModel, toolbar);
    row->addWidget(m_playbackControls);
    row->addStretch(1);

    auto* zoom = new QHBoxLayout;
    zoom->setSpacing(kZoomSpacing);
    auto* group = new QFrame(toolbar);
    group->setObjectName(QStringLiteral("zoomGroup"));
    // The selector names the group alone, so its buttons and slider keep their own look.
    group->setStyleSheet(QStringLiteral("#zoomGroup { background: rgba(242, 242, 242, 26); border-radius: 6px; }"));
    auto* groupRow = new QHBoxLayout(group);
    groupRow->setContentsMargins(0, 0, 0, 0);
    groupRow->setSpacing(kZoomSpacing);
    m_zoomOutButton = new SymbolButton(QString::fromLatin1(symbols::kMinusMagnifyingglass), kButtonSide, kSymbolSide,
                                       toolbarGrey(), group);
    m_zoomSlider = new QSlider(Qt::Horizontal, group);
    m_zoomSlider->setRange(0, kSliderSteps);
    m_zoomSlider->setFixedWidth(kSliderWidth);
    m_zoomInButton = new SymbolButton(QString::fromLatin1(symbols::kPlusMagnifyingglass), kButtonSide, kSymbolSide,
                                      toolbarGrey(), group);
    groupRow->addWidget(m_zoomOutButton);
    groupRow->addWidget(m_zoomSlider);
    groupRow->addWidget(m_zoomInButton);
    zoom->addWidget(group);
    m_scaleLabel = new QLabel(toolbar);
    m_scaleLabel->setFont(pixelFont(kScaleFontSize, QFont::Medium));
    m_scaleLabel->setFixedWidth(kScaleLabelWidth);
    QPalette palette = m_scaleLabel->palette();
    palette.setColor(QPalette::WindowText, toolbarGrey());
    m_scaleLabel->setPalette(palette);
    zoom->addWidget(m_scaleLabel);
    row->addLayout(zoom);
    connect(m_zoomOutButton, &QAbstractButton::clicked, this, &TimelineView::zoomOut);
    connect(m_zoomInButton, &QAbstractButton::clicked, this, &TimelineView::zoomIn);
    connect(m_zoomSlider, &QSlider::valueChanged, this, [this](int value) {
        // Set while showScale moves the slider itself; without it the rounded slider position
        // would be written back as a new scale.
        if (m_settingSlider)
            return;
        const double lower = zoomLowerBound();
        const double upper = zoomUpperBound();
        // Linear in the bounds, computed in double: lower 0.2, upper 4.1, the slider halfway → 0.2
        // + 3.9 × 0.5 = 2.15.
        m_viewModel.setScale(lower + (upper - lower) * value / kSliderSteps);
    });
    // Press and release mark the slider's drag, so the model's preview offset is updated at its
    // start and end.
    connect(m_zoomSlider, &QSlider::sliderPressed, this, [this] { setSliderEditing(true); });
    connect(m_zoomSlider, &QSlider::sliderReleased, this, [this] { setSliderEditing(false); });

    // The document must have a video config here; a non-positive width or height gives a 16:9
    // aspect.
    const auto& config = *m_viewModel.document().videoConfig();
    const double width = config.inputWidth();
    const double height = config.inputHeight();
    const double aspect = width > 0 && height > 0 ? width / height : 16.0 / 9.0;
    m_exportButton = new ExportButtonView(m_viewModel, *this, aspect, QSizeF(width, height), m_services.exportButton,
                                          toolbar);
    m_exportButton->setFixedSize(ExportButtonView::kIdealSize);
    connect(m_exportButton, &ExportButtonView::isRenderingChanged, this, [this](bool rendering) {
        // No delete while a movie is being written.
        m_deleteButton->setEnabled(!rendering);
        emit isRenderingChanged(rendering);
    });
    row->addWidget(m_exportButton);
}

void TimelineView::retranslate()
{
    m_deleteButton->setToolTip(project::localized(QStringLiteral("delete_and_record_again")));
}

bool TimelineView::isRendering() const { return m_exportButton->state().isRendering(); }

// ---- shown, resized, gone ----

void TimelineView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    widthChanged(width());
    startObserving();
}

void TimelineView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Taken away by its owner, not minimised with its window.
    if (!event->spontaneous()) {
        stopObserving();
        m_viewModel.pause();
    }
}

void TimelineView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Resizes before the first show are skipped; showEvent does the fit then.
    if (isVisible())
        widthChanged(width());
}

bool TimelineView::eventFilter(QObject* watched, QEvent* event)
{
    // The rows follow the height the viewport shows; TimelineContent lays out anything under 100
    // as 100.
    if (watched == m_scrollArea->viewport() && event->type() == QEvent::Resize)
        m_content->setTimelineHeight(m_scrollArea->viewport()->height());
    // Never consumes the event.
    return QWidget::eventFilter(watched, event);
}

void TimelineView::widthChanged(int width)
{
    m_viewModel.setContainerWidth(width);
    // Each width change refits, so a scale the user chose gives way to the fitted one on resize.
    m_viewModel.fitToWidth();
    showScale();
}

void TimelineView::startObserving()
{
    // Repeated shows add no second observer.
    if (m_observing)
        return;
    m_observing = true;
    m_viewModel.followClock();
    m_progressObserver = base::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(base::notifications::kVideoProcessingProgress),
        base::NotificationCenter::Delivery::MainThread,
        [this](const base::Notification& n) { handleProcessingProgress(n); });
}

void TimelineView::stopObserving()
{
    m_observing = false;
    m_progressObserver.reset();
    m_viewModel.stopFollowingClock();
}

// ---- zoom ----

double TimelineView::zoomLowerBound()
{
    // Width 820, duration 40 s → lower (820 − 20) ÷ 4000 = 0.2. While not measured the range is
    // 0.1 ... 1.0 and the model's minScale is left as it was.
    const ZoomBounds b = zoomBounds(m_viewModel.containerWidth(), m_viewModel.duration());
    if (b.measured)
        m_viewModel.minScale = b.lower;
    return b.lower;
}

double TimelineView::zoomUpperBound()
{
    const ZoomBounds b = zoomBounds(m_viewModel.containerWidth(), m_viewModel.duration());
    // Same width and duration → upper max(820 ÷ 200, 1.1 × 0.2) = 4.1, also stored as the model's
    // maxScale.
    if (b.measured)
        m_viewModel.maxScale = b.upper;
    return b.upper;
}

// One step down, never below the lower bound; zoomIn below is the mirror, never above the upper.
void TimelineView::zoomOut() { m_viewModel.setScale(std::max(m_viewModel.scale() - kZoomStep, zoomLowerBound())); }

void TimelineView::zoomIn() { m_viewModel.setScale(std::min(m_viewModel.scale() + kZoomStep, zoomUpperBound())); }

void TimelineView::setSliderEditing(bool editing)
{
    // Only a change of state updates the preview offset.
    if (editing == m_isEditing)
        return;
    m_viewModel.updatePreviewOffset();
    m_isEditing = editing;
}

void TimelineView::keepPlayheadInPlace(double newScale)
{
    if (!m_timelineScrollView) {
        // Without a scroll view the position is left as it is.
        std::printf("timelineScrollView is nil\n");
        std::fflush(stdout);
        return;
    }
    // The play head's x at the new scale less the stored offset becomes the scroll value, keeping
    // the head that far from the view's left edge: 12 s at scale 0.5 is 600 points, offset 200 →
    // 400, then clamped to the bar's range and rounded.
    const double x = xForTime(m_viewModel.currentTime(), newScale) - m_viewModel.lastPreviewOffset;
    QScrollBar* bar = m_timelineScrollView->horizontalScrollBar();
    bar->setValue(static_cast<int>(std::lround(std::clamp(x, double(bar->minimum()), double(bar->maximum())))));
}

void TimelineView::attachScrollView(QScrollArea* scrollView)
{
    m_timelineScrollView = scrollView;
    m_viewModel.timelineScrollView = scrollView;
}

void TimelineView::showScale()
{
    const double scale = m_viewModel.scale();
    m_scaleLabel->setText(QString::asprintf("%.2f", scale));
    const double lower = zoomLowerBound();
    const double upper = zoomUpperBound();
    // The scale's place between the bounds, 0 when they meet; clamped since a fitted scale may lie
    // outside them (0.1 with a lower bound of 0.2 → 0).
    const double at = upper > lower ? (scale - lower) / (upper - lower) : 0.0;
    m_settingSlider = true;
    m_zoomSlider->setValue(static_cast<int>(std::lround(std::clamp(at, 0.0, 1.0) * kSliderSteps)));
    m_settingSlider = false;
}

// ---- export ----

void TimelineView::render(const ExportRequest& request)
{
    // Shared by m_jobs, the queued start and the renderer's callbacks; running() holds it only
    // weakly.
    auto job = std::make_shared<ExportJob>(request);
    job->reveal = m_services.revealInFileBrowser;
    job->view = this;
    m_jobs.push_back(job);
    ExportJob::running().push_back(job);
    // As a task on the main queue: render() returns before anything of the export runs.
    QTimer::singleShot(0, this, [this, job] { startExport(job); });
}

void TimelineView::startExport(const std::shared_ptr<ExportJob>& job)
{
    if (job->ended)
        return;
    const ExportRequest& request = job->request;
    // Recorded even if making the renderer fails below.
    m_lastOutputURL = request.settings.destination();
    // The settings as edited now, not as last saved; the same VideoConfig.
    auto made = m_viewModel.document().makeExportRenderer(request.settings, m_viewModel.projectDirectory());
    if (!made) {
        ExportJob::end(job, std::unexpected(made.error()));
        return;
    }
    const std::shared_ptr<render::Renderer>& renderer = *made;
    job->identifier = renderer->identifier();
    job->renderer = renderer;
    // Set before processing starts, so the end has somewhere to go from the first moment of
    // processing.
    renderer->setFinished([job](const base::VoidResult& outcome) { ExportJob::end(job, outcome); });
    auto started = renderer->startProcessing([job] {
        // Skipped once the job has ended.
        if (!job->ended && job->request.started)
            job->request.started();
    });
    if (!started)
        ExportJob::end(job, started);
    // The renderer keeps itself alive until its end; the band holds it weakly.
}

void TimelineView::handleProcessingProgress(const base::Notification& notification)
{
    const std::string identifier =
        notification.userInfo.value(QString::fromLatin1(base::notifications::kIdentifierKey)).toString().toStdString();
    const QVariant progress = notification.userInfo.value(QStringLiteral("progress"));
    // Only a double is taken as progress; anything else is ignored.
    if (progress.typeId() != QMetaType::Double)
        return;
    for (const auto& job : m_jobs) {
        // A job with an empty identifier has no renderer yet and matches nothing; an ended job
        // gets no more progress.
        if (!job->identifier.empty() && job->identifier == identifier && !job->ended) {
            m_renderProgress = progress.toDouble();
            if (job->request.progress)
                job->request.progress(m_renderProgress);
        }
    }
}

void TimelineView::endRunningExports(std::chrono::milliseconds timeout)
{
    // Strong references, so every job outlives the wait even if its band is gone.
    std::vector<std::shared_ptr<ExportJob>> jobs;
    for (const auto& weak : ExportJob::running()) {
        if (auto job = weak.lock(); job && !job->ended)
            jobs.push_back(job);
    }
    if (jobs.empty())
        return;
    LOGI("Ending {} running export(s) before quitting", jobs.size());
    for (const auto& job : jobs) {
        // A running renderer is cancelled and left to end through its finished callback; one never
        // made ends here at once.
        if (auto renderer = job->renderer.lock())
            renderer->cancel();
        else
            ExportJob::end(job, std::unexpected(base::Error{"Timeline", 2, "The application quit"}));
    }
    // Waits up to `timeout` for every collected job to be ended; running out of time is only
    // logged.
    const bool ended = base::waitServingMain(
        [&] { return std::all_of(jobs.begin(), jobs.end(), [](const auto& job) { return job->ended; }); }, timeout);
    if (!ended)
        LOGW("An export did not end within {} ms of the quit", timeout.count());
}

// ---- delete and record again ----

void TimelineView::showDeleteConfirmation()
{
    // While a box from an earlier press is still held, a press does nothing.
    if (m_deleteConfirmation)
        return;
    // It throws the recording away for good: Return, Space and Escape
    // cancel; only the delete button itself deletes.
    QMessageBox* box = dialogs::message(
        this, {.icon = QMessageBox::Warning,
               .title = project::localized(QStringLiteral("confirm_delete")),
               .text = project::localized(QStringLiteral("delete_warning_message")),
               .buttons = {{project::localized(QStringLiteral("delete")), QMessageBox::DestructiveRole,
                            QStringLiteral("delete")},
                           {project::localized(QStringLiteral("cancel")), QMessageBox::RejectRole,
                            QStringLiteral("cancel")}},
               .defaultButton = 1});
    // Button 0 is the delete button given first above.
    QPushButton* remove = dialogs::button(box, 0);
    connect(box, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton* clicked) {
        if (clicked == remove)
            QTimer::singleShot(0, this, &TimelineView::deleteAndRecordAgain);
    });
    m_deleteConfirmation = box;
    dialogs::open(box);
}

void TimelineView::deleteAndRecordAgain()
{
    // Read first, since the services that follow can take the band and its model away.
    const std::filesystem::path folder = m_viewModel.projectDirectory();
    const QString identifier = m_viewModel.projectIdentifier();
    // Each service is optional; a missing one is skipped.
    if (m_services.openMainWindow)
        m_services.openMainWindow();
    // A discard: the folder is no longer kept for the user's choice.
    if (m_services.clearUnsavedMark)
        m_services.clearUnsavedMark(folder);
    if (m_services.cleanupOldRecordings)
        m_services.cleanupOldRecordings();
    if (m_services.removeVideoConfigCache)
        m_services.removeVideoConfigCache(folder);
    // Last: closing the editor takes this band away.
    if (m_services.closeWindow)
        m_services.closeWindow(identifier);
}

} // namespace daderuz::ui::timeline
