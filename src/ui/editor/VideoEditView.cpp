#include "ui/editor/VideoEditView.h"

#include "account/AuthService.h"
#include "account/AuthViewModel.h"
#include "base/NotificationNames.h"
#include "base/ProjectLogger.h"
#include "base/SettingsKeys.h"
#include "project/LanguageManager.h"
#include "project/ProjectManager.h"
#include "project/SceneConfig.h"
#include "scene/Scene3D.h"
#include "shell/ProjectIdentifier.h"
#include "shell/TimeUpdater.h"
#include "shell/WindowManager.h"
#include "ui/common/Dialogs.h"
#include "ui/common/SystemColors.h"
#include "ui/editor/ArchiveSave.h"
#include "ui/editor/EditorDocument.h"
#include "ui/editor/MetalView.h"
#include "ui/editor/SidebarView.h"
#include "ui/editor/VideoEditWindowDelegate.h"
#include "ui/timeline/FileBrowserReveal.h"
#include "ui/timeline/TimelineView.h"
#include "ui/timeline/TimelineViewModel.h"
#include "ui/timeline/ZoomConfigView.h"

#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>

#include <vector>

namespace daderuz::ui {

namespace {

// Extra preview refreshes after the first show: five in all, the last at one second.
constexpr int kRefreshDelaysMs[] = {100, 200, 500, 700, 1000};
constexpr double kPanelCornerRadius = 8;
constexpr double kPanelSidePadding = 16;

// The side panel's frame: the window's colour in a rounded rectangle. The
// zoom panel sits 16 points in from its left and right edges; the sidebar,
// 320 points wide whatever it is offered, spans the whole frame.
class SidePanelFrame : public QWidget {
public:
    explicit SidePanelFrame(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("sidePanel")); }

    // QPointers, so a deleted sidebar or zoom panel reads as null and place() skips it.
    QPointer<QWidget> fullWidth; // the sidebar
    QPointer<QWidget> inset;     // the zoom panel

    void place()
    {
        // With a 320-point frame, the inset gets x = 16 and a width of 320 - 2 x 16 = 288, at full
        // height.
        const int margin = static_cast<int>(kPanelSidePadding);
        if (fullWidth)
            fullWidth->setGeometry(rect());
        if (inset)
            inset->setGeometry(rect().adjusted(margin, 0, -margin, 0));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The corners outside the 8-point radius are not painted, so whatever lies behind the
        // frame shows there.
        path.addRoundedRect(QRectF(rect()), kPanelCornerRadius, kPanelCornerRadius);
        painter.fillPath(path, palette().color(QPalette::Window));
    }
    // Keeps the children fitted after every resize. showSidePanelContent also calls place()
    // directly, because adding a child does not resize the frame.
    void resizeEvent(QResizeEvent*) override { place(); }
};

// On Qt's offscreen platform (the tests that need no display) the editor
// shows a stand-in where the preview would be; the preview's own tests run
// on an X server.
bool drawsPreview() { return QGuiApplication::platformName() != QStringLiteral("offscreen"); }

// The editors alive now (main thread only).
std::vector<const VideoEditView*>& liveEditors()
{
    // A function-local static, created on first use, shared by every editor on the main thread.
    static std::vector<const VideoEditView*> editors;
    return editors;
}

// For example, 30 gives "30 FPS".
QString rateText(int rate) { return QStringLiteral("%1 FPS").arg(rate); }

// Why a description over the reader's cap was not read, in the user's
// words: the archive it came from (the file refused is its unpacked copy in
// a temporary folder, which means nothing to the user) and the cap.
QString oversizedDescriptionText(const QString& archive)
{
    const QLocale locale = project::LanguageManager::shared().locale();
    // The cap appears twice in the message: as an SI data size with one decimal, and as a plain
    // byte count in the user's locale.
    constexpr auto cap = static_cast<qint64>(project::ProjectInfo::kMaxFileBytes);
    return project::localized(QStringLiteral("description_too_large"))
        .arg(archive, locale.formattedDataSize(cap, 1, QLocale::DataSizeSIFormat), locale.toString(cap));
}

std::string fileUrl(const std::filesystem::path& file)
{
    // Used only in log lines. The percent-encoded path becomes a file URL.
    return "file://" + project::ProjectManager::percentEncodedPath(file);
}

} // namespace

// Reads the description once and hands the same result to the main constructor, so the identifier,
// logger and scene all see one read.
VideoEditView::VideoEditView(std::filesystem::path projectDirectory, std::optional<std::filesystem::path> originalFile,
                             EditorServices services, QWidget* parent)
    : VideoEditView(projectDirectory, std::move(originalFile), project::ProjectInfo::read(projectDirectory),
                    std::move(services), parent)
{
}

// The initialisers after the first moves read the members, not the parameters, because the
// parameters are moved from. The preview's loaders start only when a preview will be drawn, and
// the scene is built from the original file when there is one.
VideoEditView::VideoEditView(std::filesystem::path projectDirectory, std::optional<std::filesystem::path> originalFile,
                             const base::Result<project::ProjectInfo>& description, EditorServices services,
                             QWidget* parent)
    : QWidget(parent),
      m_projectDirectory(std::move(projectDirectory)),
      m_originalFile(std::move(originalFile)),
      m_services(std::move(services)),
      m_identifier(shell::projectIdentifier(description, m_projectDirectory, m_originalFile)),
      m_videoConfig(project::ProjectManager::shared().videoConfig(m_projectDirectory)),
      m_logger(project::ProjectManager::shared().projectLogger(m_projectDirectory, description)),
      m_previewLoaders(drawsPreview() ? MetalViewCoordinator::startLoaders(m_videoConfig)
                                      : MetalViewCoordinator::Loaders{}),
      m_scene(m_originalFile ? std::make_unique<scene::Scene3D>(m_projectDirectory, m_originalFile, description)
                             : std::make_unique<scene::Scene3D>(m_projectDirectory, description)),
      m_document(std::make_unique<EditorDocument>(*m_scene)),
      m_timelineViewModel(std::make_unique<timeline::TimelineViewModel>(m_identifier, m_projectDirectory, *m_document,
                                                                        m_videoConfig->duration())),
      m_dialogs(std::make_unique<StandardExitDialogs>())
{
    setObjectName(QStringLiteral("VideoEditView"));
    // Registers this editor for releaseProjectLog. The destructor removes it again.
    liveEditors().push_back(this);
    // The log name is known only when the description was read. A failed read is kept only for a
    // project opened from a file, to be reported once the window is up.
    if (description)
        m_logName = project::ProjectManager::projectDisplayName(*description);
    else if (m_originalFile)
        m_unreadDescription = description.error();
    m_inputAspectRatio = m_videoConfig->inputWidth() / m_videoConfig->inputHeight();
    // Seeds the current rate from the stored setting, so storedPreviewRateChanged reacts only to
    // real changes.
    m_previewFPS = base::Defaults::pfps();
    m_delegate = new VideoEditWindowDelegate(m_identifier, this);

    setMinimumSize(EditorLayout::kMinimumSize);
    QPalette tinted = palette();
    tinted.setColor(QPalette::Highlight, colors::accentGreen());
    setPalette(tinted);

    // The preview column and the side panel come before the band, and applyLayout comes last
    // because it positions all of them.
    buildPreviewColumn();
    buildSidePanel();
    auto* band = new timeline::TimelineView(*m_timelineViewModel, timelineServices(), this);
    band->setObjectName(QStringLiteral("timelineBand"));
    connect(band, &timeline::TimelineView::isRenderingChanged, this, &VideoEditView::setRendering);
    m_timelineBand = band;

    m_savingNote = new QLabel(project::localized(QStringLiteral("saving_project")), this);
    m_savingNote->setObjectName(QStringLiteral("savingNote"));
    m_savingNote->setAlignment(Qt::AlignCenter);
    m_savingNote->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 190); font-size: 18px;"));
    // Hidden until a save starts; setSavingShown shows it and raises it over the rest.
    m_savingNote->hide();

    m_previewRateObservation =
        base::UserDefaults::standard().observe(QString::fromLatin1(base::settings::kPfps), [this](const QVariant&) {
            // Told on the thread that stored it: the view reacts on its own.
            QMetaObject::invokeMethod(this, [this] { storedPreviewRateChanged(); });
        });
    applyLayout();
}

VideoEditView::~VideoEditView()
{
    // Stops the scene's change callback first, since it reaches into the side panel that is about
    // to go.
    m_scene->scenes.removeObserver(m_scenesObserver);
    m_previewRateObservation.reset();
    // Any open exit dialogs are dropped before the view's children are deleted.
    m_dialogs.reset();
    // The children (preview, panels, timeline, their timers) hold the scene
    // and the timeline model: they go before them, not after, as QObject's
    // own clean-up would have it.
    const QObjectList children = this->children();
    // Iterates over a copy, because deleting a child removes it from the live children list.
    for (QObject* child : children)
        delete child;
    std::erase(liveEditors(), this);
    releaseProjectLog();
}

void VideoEditView::buildPreviewColumn()
{
    m_rateRow = new QWidget(this);
    m_rateRow->setObjectName(QStringLiteral("previewRateRow"));
    m_rateLabel = new QLabel(project::localized(QStringLiteral("pfps")), m_rateRow);
    QPalette secondary = m_rateLabel->palette();
    secondary.setColor(QPalette::WindowText, colors::secondaryLabel());
    m_rateLabel->setPalette(secondary);
    m_rateMenu = new QToolButton(m_rateRow);
    m_rateMenu->setObjectName(QStringLiteral("previewRateMenu"));
    m_rateMenu->setPopupMode(QToolButton::InstantPopup);
    m_rateMenu->setFixedSize(static_cast<int>(EditorLayout::kMenuWidth), static_cast<int>(EditorLayout::kDropdownHeight));
    auto* menu = new QMenu(m_rateMenu);
    // Only the 60 FPS entry carries an extra localised note. Every other rate reads plainly, for
    // example "24 FPS".
    for (const int rate : kPreviewRates) {
        const QString label = rate == 60 ? QStringLiteral("60 FPS (") + project::localized(QStringLiteral("cpu_h")) +
                                               QLatin1Char(')')
                                         : rateText(rate);
        // Choosing only stores the rate. The view then updates through the settings observation,
        // like any other stored change.
        menu->addAction(label, this, [this, rate] { choosePreviewRate(rate); });
    }
    m_rateMenu->setMenu(menu);
    showPreviewRate();

    // Offscreen there is no MetalView, and m_previewLoaders stays the empty set the constructor
    // made.
    if (!drawsPreview()) {
        auto* note = new QLabel(project::localized(QStringLiteral("preview_unavailable")), this);
        note->setAlignment(Qt::AlignCenter);
        m_previewStandIn = note;
    } else {
        // The loaders move into the preview, leaving m_previewLoaders empty.
        m_metalView = new MetalView(*m_scene, std::move(m_previewLoaders), this);
        // The preview follows the timeline's playhead time.
        connect(m_timelineViewModel.get(), &timeline::TimelineViewModel::currentTimeChanged, m_metalView,
                &MetalView::setCurrentTime);
    }
}

void VideoEditView::buildSidePanel()
{
    auto* frame = new SidePanelFrame(this);
    m_sidePanel = frame;
    // The sidebar spans the whole frame; the zoom panel, when it exists, is the inset.
    m_sidebar = new EditSidebarView(*m_document, frame);
    frame->fullWidth = m_sidebar;
    connect(m_timelineViewModel.get(), &timeline::TimelineViewModel::selectedZoomGroupIdChanged, this,
            &VideoEditView::showSidePanelContent);
    // The side panel is re-evaluated both when the zoom selection changes and when the scenes
    // change.
    m_scenesObserver = m_scene->scenes.onChange([this] { showSidePanelContent(); });
    showSidePanelContent();
}

timeline::ZoomConfigView* VideoEditView::zoomConfigView() const
{
    // The ZoomConfigView is the scroll area's widget, so it is found among its descendants. The
    // result is null while no zoom panel exists.
    return m_zoomPanel ? m_zoomPanel->findChild<timeline::ZoomConfigView*>() : nullptr;
}

void VideoEditView::showSidePanelContent()
{
    // A selected zoom group shows the zoom panel in place of the sidebar. The panel is built once
    // per selection and kept while a group stays selected.
    const bool zooming = m_timelineViewModel->selectedZoomGroupIndex().has_value();
    if (zooming && !m_zoomPanel) {
        auto* scroll = new QScrollArea(m_sidePanel);
        scroll->setObjectName(QStringLiteral("zoomConfigScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The vertical bar is always shown, so its width does not come and go with the content's
        // height.
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // Leaves the viewport unfilled, so the frame's rounded colour shows through.
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setWidget(new timeline::ZoomConfigView(*m_timelineViewModel));
        m_zoomPanel = scroll;
        static_cast<SidePanelFrame*>(m_sidePanel)->inset = scroll;
    } else if (!zooming && m_zoomPanel) {
        // The zoom panel may be the one clearing the selection, from inside
        // its own handler: it goes once that handler has returned.
        m_zoomPanel->hide();
        m_zoomPanel->deleteLater();
        // Cleared at once, so a new selection builds a fresh panel while the old one awaits
        // deletion.
        m_zoomPanel = nullptr;
    }
    // The sidebar is hidden, not deleted, so its selected tab survives a zoom selection.
    m_sidebar->setVisible(!zooming);
    static_cast<SidePanelFrame*>(m_sidePanel)->place();
    // Shown after place(), because a child added to a visible parent stays hidden until shown.
    if (m_zoomPanel)
        m_zoomPanel->show();
}

EditorLayout VideoEditView::currentLayout() const { return EditorLayout::compute(QSizeF(size()), m_inputAspectRatio); }

void VideoEditView::applyLayout()
{
    const EditorLayout l = currentLayout();
    // toAlignedRect rounds outwards to the smallest integer rectangle containing r.
    const auto snap = [](const QRectF& r) { return r.toAlignedRect(); };
    m_rateRow->setGeometry(snap(l.rateRow));
    const int labelWidth = m_rateLabel->sizeHint().width();
    const int spacing = 8;
    const int rowWidth = labelWidth + spacing + m_rateMenu->width();
    // Centres the label and menu as one group. For instance, a 400-point row with a 60-point label
    // and a 100-point menu gives rowWidth 168, the label at x 116 and the menu at x 184.
    const int left = (m_rateRow->width() - rowWidth) / 2;
    m_rateLabel->setGeometry(left, 0, labelWidth, m_rateRow->height());
    m_rateMenu->move(left + labelWidth + spacing, (m_rateRow->height() - m_rateMenu->height()) / 2);
    if (m_metalView)
        m_metalView->setGeometry(snap(l.preview));
    if (m_previewStandIn)
        m_previewStandIn->setGeometry(snap(l.previewFrame));
    m_sidePanel->setGeometry(snap(l.sidePanel));
    m_timelineBand->setGeometry(snap(l.timeline));
    // The saving note covers the whole view, over the disabled parts.
    m_savingNote->setGeometry(rect());
}

void VideoEditView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyLayout();
}

bool VideoEditView::event(QEvent* event)
{
    // Installed on every show and reparenting, since either can put the view into a different
    // top-level window.
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)
        installDelegate();
    // m_shown limits the show actions to the first show.
    if (event->type() == QEvent::Show && !m_shown) {
        m_shown = true;
        runShowActions();
    }
    return QWidget::event(event);
}

void VideoEditView::runShowActions()
{
    // The token check's answer is stored in both the auth service and its view model.
    account::AuthService::shared().validateToken([](bool valid) {
        account::AuthService::shared().setValid(valid);
        account::AuthViewModel::shared().setValid(valid);
    });
    base::NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(base::notifications::kShowExitConfirmation),
        base::NotificationCenter::Delivery::MainThread,
        [this](const base::Notification& notification) { onShowExitConfirmation(notification); });
    // Installs the delegate once more from the event loop, after this show event's handling has
    // finished.
    QTimer::singleShot(0, this, &VideoEditView::installDelegate);
    // The first pictures may arrive after the first draws: a few more draws
    // in the first second show them without waiting for an edit.
    m_scene->refreshMetalView();
    if (m_metalView)
        m_metalView->drawAhead();
    // The refreshes run at 100, 200, 500, 700 and 1000 ms after the first show.
    for (const int delay : kRefreshDelaysMs)
        QTimer::singleShot(delay, this, [this] { m_scene->refreshMetalView(); });
    // Once the window is up, so that the message stands above it.
    if (m_unreadDescription)
        QTimer::singleShot(0, this, &VideoEditView::showDescriptionUnread);
}

void VideoEditView::showDescriptionUnread()
{
    // The archive's name and the reason come from outside: plain text.
    const QString archive = QFile::decodeName(QByteArray::fromStdString(m_originalFile->filename().string()));
    // For an oversized description the details give the archive and the cap. Otherwise they give
    // the archive's name, a blank line and the reader's error message.
    QMessageBox* message = dialogs::message(
        window(), {.icon = QMessageBox::Warning,
                   .title = project::localized(QStringLiteral("open_file")),
                   .text = project::localized(QStringLiteral("description_unreadable")),
                   .details = project::ProjectInfo::isOversized(*m_unreadDescription)
                                  ? oversizedDescriptionText(archive)
                                  : archive + QStringLiteral("\n\n") +
                                        QString::fromStdString(m_unreadDescription->message),
                   .objectName = QStringLiteral("descriptionUnreadMessage")});
    dialogs::open(message);
    // Keeps the box so it can be reached while it is open.
    m_descriptionMessage = message;
}

void VideoEditView::installDelegate()
{
    QWidget* host = window();
    // Sets the delegate only when the view sits inside another window and that window does not
    // have this delegate yet.
    if (host != this && shell::WindowDelegate::delegate(host) != m_delegate)
        shell::WindowDelegate::setDelegate(host, m_delegate);
}

// ---- preview rate ----

void VideoEditView::choosePreviewRate(int rate) { base::Defaults::setPfps(rate); }

void VideoEditView::storedPreviewRateChanged()
{
    const int rate = base::Defaults::pfps();
    // Ignores repeats of the stored value.
    if (rate == m_previewFPS)
        return;
    m_previewFPS = rate;
    showPreviewRate();
    // Before the first show, only the menu's text follows the setting.
    if (!m_shown)
        return;
    // Sets the time updater's interval to the frame period, for example 1 / 30 ≈ 0.033 s.
    shell::TimeUpdater::shared().setInterval(1.0 / rate);
    base::Defaults::setPfps(rate);
    if (m_logger)
        PLOGI(m_logger, "Preview FPS changed to: {}", rate);
}

void VideoEditView::showPreviewRate() { m_rateMenu->setText(rateText(m_previewFPS)); }

// ---- exit ----

void VideoEditView::setExitDialogs(std::unique_ptr<ExitDialogs> dialogs)
{
    // A null argument is ignored, so m_dialogs is never left empty.
    if (dialogs)
        m_dialogs = std::move(dialogs);
}

void VideoEditView::onShowExitConfirmation(const base::Notification& notification)
{
    // Ignored while rendering or while any exit step is under way, so only one exit flow runs at a
    // time.
    if (m_isRendering || m_exitStep != ExitStep::none)
        return;
    const QVariant identifier = notification.userInfo.value(QString::fromLatin1(base::notifications::kIdentifierKey));
    // Only a string identifier equal to this editor's reacts. Other editors' notifications pass
    // by.
    if (identifier.typeId() != QMetaType::QString || identifier.toString() != m_identifier)
        return;
    openExitDialog();
}

void VideoEditView::openExitDialog()
{
    m_exitStep = ExitStep::question;
    // When the description could not be read, the question warns that saving writes the settings
    // shown.
    const QString note =
        m_unreadDescription ? project::localized(QStringLiteral("save_writes_shown_settings")) : QString();
    m_dialogs->askExit(window(), note, [this](ExitAction action) { handleExit(action); });
}

QString VideoEditView::projectName() const
{
    // Reads the description from disk on each call; a failed read gives the localised "untitled".
    const auto info = project::ProjectInfo::read(m_projectDirectory);
    return info ? QString::fromStdString(info->name) : project::localized(QStringLiteral("untitled"));
}

void VideoEditView::handleExit(ExitAction action)
{
    const QString name = projectName();
    // The question is answered, so the step returns to none before any branch starts a new one.
    m_exitStep = ExitStep::none;
    switch (action) {
    case ExitAction::cancel:
        return;
    case ExitAction::discard:
        closeEditor();
        return;
    case ExitAction::save:
        // A project opened from a file is saved back to it; otherwise the user picks a place.
        if (m_originalFile)
            save(*m_originalFile);
        else
            askArchiveLocation(name);
        return;
    }
}

void VideoEditView::askArchiveLocation(const QString& proposedName)
{
    m_exitStep = ExitStep::archiveLocation;
    m_dialogs->askArchiveLocation(window(), proposedName, [this](std::optional<std::filesystem::path> chosen) {
        m_exitStep = ExitStep::none;
        // No answer returns to the exit question. An empty path closes without saving, and any
        // other path is saved to.
        if (!chosen)
            openExitDialog();
        else if (chosen->empty())
            closeEditor();
        else
            save(*chosen);
    });
}

void VideoEditView::save(const std::filesystem::path& archive)
{
    // The settings as they stand now; the worker never touches the scene.
    project::SceneConfig settings = m_document->snapshot();
    m_exitStep = ExitStep::saving;
    setSavingShown(true);
    m_services.archiveSave->start({m_projectDirectory, std::move(settings), archive}, this,
                                  [this, archive](const ArchiveSave::Outcome& result) { saveEnded(archive, result); });
}

void VideoEditView::saveEnded(const std::filesystem::path& archive, const ArchiveSave::Outcome& result)
{
    setSavingShown(false);
    m_exitStep = ExitStep::none;
    // A failure leaves the editor open and offers the choices in saveFailed.
    if (!result) {
        saveFailed(archive, result.error());
        return;
    }
    if (m_logger)
        PLOGI(m_logger, "Project saved successfully to: {}", fileUrl(archive));
    // Closes only after the archive has been written.
    closeEditor();
}

void VideoEditView::saveFailed(const std::filesystem::path& archive, const ArchiveSave::Failure& failure)
{
    const QString reason = ArchiveSave::reasonInWords(failure);
    PLOGE(m_logger, "Failed to save the project to {}: {} ({})", fileUrl(archive), failure.error.describe(),
          reason.toStdString());
    m_exitStep = ExitStep::failure;
    // The same place may work once space is freed; another place always may.
    m_dialogs->showSaveFailure(window(), reason, [this, archive](SaveFailureChoice choice) {
        m_exitStep = ExitStep::none;
        switch (choice) {
        case SaveFailureChoice::retry:
            save(archive);
            return;
        case SaveFailureChoice::saveElsewhere:
            askArchiveLocation(projectName());
            return;
        case SaveFailureChoice::discard:
            closeEditor();
            return;
        case SaveFailureChoice::cancel:
            return;
        }
    });
}

void VideoEditView::setSavingShown(bool saving)
{
    for (QWidget* part : {m_rateRow, static_cast<QWidget*>(m_metalView), m_previewStandIn, m_sidePanel,
                          static_cast<QWidget*>(m_timelineBand)})
        if (part)
            part->setEnabled(!saving);
    m_savingNote->setVisible(saving);
    if (saving)
        m_savingNote->raise();
}

timeline::TimelineViewServices VideoEditView::timelineServices() const
{
    // Delete and record again ends this editor the way closeEditor does,
    // after opening the main window.
    timeline::TimelineViewServices s;
    // Each service forwards to a shared manager, so the timeline band needs no direct access to
    // them.
    s.openMainWindow = [] { shell::WindowManager::shared().openMainWindow(); };
    s.clearUnsavedMark = [](const std::filesystem::path& folder) {
        project::ProjectManager::shared().clearUnsavedMark(folder);
    };
    s.cleanupOldRecordings = [] { project::ProjectManager::shared().cleanupOldRecordings(); };
    s.removeVideoConfigCache = [](const std::filesystem::path& folder) {
        project::ProjectManager::shared().removeVideoConfigCache(folder);
    };
    s.closeWindow = [](const QString& identifier) { shell::WindowManager::shared().closeWindow(identifier); };
    s.revealInFileBrowser = [](const std::filesystem::path& movie) { timeline::revealInFileBrowser(movie); };
    s.exportButton = m_services.exportButton;
    return s;
}

void VideoEditView::closeEditor()
{
    auto& projects = project::ProjectManager::shared();
    // The user has chosen: the recording no longer waits for them.
    projects.clearUnsavedMark(m_projectDirectory);
    projects.cleanupOldRecordings();
    projects.removeVideoConfigCache(m_projectDirectory);
    // Closing goes through the window manager by identifier, not through this widget.
    shell::WindowManager::shared().closeWindow(m_identifier);
}

// The project's log closes with the last editor writing into it, however
// that editor closes.
void VideoEditView::releaseProjectLog()
{
    // Without a log name there is no log to release.
    if (!m_logName)
        return;
    // Another live editor sharing the same logger keeps the log open; only the last one releases
    // it.
    for (const VideoEditView* other : liveEditors())
        if (other != this && other->m_logger == m_logger)
            return;
    base::ProjectLogger::shared().release(*m_logName);
}

} // namespace daderuz::ui
