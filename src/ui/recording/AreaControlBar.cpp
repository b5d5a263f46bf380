/*
 * Runs the area-recording strip: camera, microphone and system-audio toggles, width and height
 * fields, an aspect-ratio popup, a start button and a close button, hosted in a frameless window
 * shown on all workspaces. Confirmed sizes and ratio choices update the bar's stored width and
 * height, derive the other side from the selected ratio, and are reported through the resize
 * handler. The device buttons redraw on camera and audio change notifications. Starting shows the
 * recording control bar and hands a config to the starter. A refusal closes the selection windows
 * and brings back the start window, which Escape and the close button also do.
 */
#include "ui/recording/AreaControlBar.h"

#include "base/NotificationNames.h"
#include "platform/Screens.h"
#include "platform/WindowSystem.h"
#include "project/LanguageManager.h"
#include "record/RecordEngine.h"
#include "record/RecordingStateManager.h"
#include "shell/WindowIdentifiers.h"
#include "shell/WindowManager.h"
#include "ui/common/Fonts.h"
#include "ui/common/SymbolImage.h"
#include "ui/common/SystemColors.h"
#include "ui/recording/AreaSelectorGeometry.h"

#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>

#include <cstdio>

namespace daderuz::ui {

namespace {

namespace ids = shell::windows;
using platform::WindowSystem;

constexpr int kCornerRadius = 6;
constexpr int kDeviceButtonSide = 24;
constexpr int kDeviceIconSide = 18;
const QColor kBarBackground(0xec, 0xec, 0xec); // the light window background
// The multiplication sign, used both between the size fields and as the close button's label.
const QString kTimes = QStringLiteral("\u00d7");

QString id(const char* identifier) { return QString::fromLatin1(identifier); }

void setArrowCursorOnOverlay()
{
    // Direct children of the area-selection overlay get the arrow cursor, so that whatever cursor
    // they showed while selecting does not stay; nothing happens when the overlay is not open.
    if (QWidget* overlay = shell::WindowManager::shared().window(id(ids::kAreaSelection)))
        for (QWidget* w : overlay->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            w->setCursor(Qt::ArrowCursor);
}

QLabel* label(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(pixelFont(12));
    return l;
}

} // namespace

AreaRecordingStarter engineAreaRecordingStarter()
{
    // The default starter adapts the shared record engine; the bar only sees an
    // AreaRecordingStarter, so any function of that shape can stand in its place.
    return [](const record::RecordingConfig& config, std::function<void(const base::VoidResult&)> done) {
        record::RecordEngine::shared().startRecordingAsync(config, std::move(done));
    };
}

void abandonAreaSelection()
{
    shell::WindowManager& wm = shell::WindowManager::shared();
    // The selector panel closes first, the cursors are reset while the overlay still exists, then
    // the overlay closes and the start window is shown.
    wm.closeWindow(id(ids::kAreaSelectorPanel));
    setArrowCursorOnOverlay();
    wm.closeWindow(id(ids::kAreaSelection));
    wm.showStartWindow();
}

// ---------------------------------------------------------------- EscapeMonitor

EscapeMonitor::EscapeMonitor(std::function<void()> action, QObject* parent)
    : QObject(parent), m_action(std::move(action))
{
    // A filter on the application sees key presses for every widget, so Escape acts whichever
    // window has focus; Qt drops the filter when this monitor is destroyed.
    qApp->installEventFilter(this);
}

bool EscapeMonitor::eventFilter(QObject*, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Auto-repeats are ignored, so holding Escape runs the action once.
    if (key->key() != Qt::Key_Escape || key->isAutoRepeat())
        return false;
    // An open menu or pop-up list of the strip closes first.
    if (QApplication::activePopupWidget())
        return false;
    // The action may close this monitor's window: run it after the event.
    QMetaObject::invokeMethod(qApp, m_action, Qt::QueuedConnection);
    // Consuming the key press keeps Escape from also reaching the focused widget.
    return true;
}

// ---------------------------------------------------------------- AreaControlBar

AreaControlBar::AreaControlBar(int64_t width, int64_t height, ResizeHandler onResize, AreaDevices devices,
                               AreaRecordingStarter starter, QWidget* parent)
    : QWidget(parent),
      m_width(width),
      m_height(height),
      m_onResize(std::move(onResize)),
      m_devices(std::move(devices)),
      m_starter(std::move(starter))
{
    setObjectName(QStringLiteral("AreaControlBar"));
    setFixedSize(kSize);
    setupUI();
    // The observers are added after setupUI because their handlers use the device buttons it
    // creates; they are delivered on the main thread because they touch widgets.
    auto& centre = base::NotificationCenter::defaultCenter();
    centre.addObserver(this, id(base::notifications::kCameraDidChange), base::NotificationCenter::Delivery::MainThread,
                       [this](const base::Notification&) { updateCameraButton(); });
    centre.addObserver(this, id(base::notifications::kAudioDidChange), base::NotificationCenter::Delivery::MainThread,
                       [this](const base::Notification&) {
                           // One audio notification refreshes both the microphone and the
                           // system-audio buttons.
                           updateMicrophoneButton();
                           updateSystemAudioButton();
                       });
}

void AreaControlBar::setupUI()
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 8, 0);
    row->setSpacing(0);

    const auto deviceButton = [this](const char* name) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoRaise(true);
        b->setFixedSize(kDeviceButtonSide, kDeviceButtonSide);
        b->setIconSize(QSize(kDeviceIconSide, kDeviceIconSide));
        b->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        // Device buttons take no focus, so clicking one does not pull focus from a size field,
        // which would discard its typed text through the FocusOut filter.
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    m_cameraButton = deviceButton("camera");
    m_microphoneButton = deviceButton("microphone");
    m_systemAudioButton = deviceButton("systemAudio");
    auto* devices = new QHBoxLayout();
    devices->setSpacing(8);
    devices->addWidget(m_cameraButton);
    devices->addWidget(m_microphoneButton);
    devices->addWidget(m_systemAudioButton);
    row->addLayout(devices);
    // The buttons get their first icons from the current device state, before any notification
    // arrives.
    updateCameraButton();
    updateMicrophoneButton();
    updateSystemAudioButton();
    // Menus are built anew on each click, so they list the devices and the selection of that
    // moment.
    connect(m_cameraButton, &QToolButton::clicked, this, [this] { popUp(buildCameraMenu(), m_cameraButton); });
    connect(m_microphoneButton, &QToolButton::clicked, this,
            [this] { popUp(buildMicrophoneMenu(), m_microphoneButton); });
    // System audio toggles directly, without a menu.
    connect(m_systemAudioButton, &QToolButton::clicked, this, &AreaControlBar::toggleSystemAudio);

    const auto sizeField = [this](const char* name, int64_t value) {
        auto* f = new QLineEdit(QString::number(value), this);
        f->setObjectName(QString::fromLatin1(name));
        f->setFont(pixelFont(12));
        f->setAlignment(Qt::AlignCenter);
        f->setFixedSize(50, 22);
        // The bar watches the field so that eventFilter can catch FocusOut.
        f->installEventFilter(this);
        return f;
    };
    row->addSpacing(16);
    row->addWidget(label(project::localized(QStringLiteral("size")), this));
    row->addSpacing(8);
    m_widthField = sizeField("width", m_width);
    row->addWidget(m_widthField);
    row->addSpacing(8);
    row->addWidget(label(kTimes, this));
    row->addSpacing(8);
    m_heightField = sizeField("height", m_height);
    row->addWidget(m_heightField);
    // Return confirms the typed value; leaving the field any other way discards it.
    connect(m_widthField, &QLineEdit::returnPressed, this, [this] { endEditing(m_widthField, true); });
    connect(m_heightField, &QLineEdit::returnPressed, this, [this] { endEditing(m_heightField, true); });

    row->addSpacing(20);
    row->addWidget(label(project::localized(QStringLiteral("ratio")), this));
    row->addSpacing(8);
    m_ratioPopup = new QComboBox(this);
    m_ratioPopup->setObjectName(QStringLiteral("ratio"));
    m_ratioPopup->setFont(pixelFont(12));
    // Items follow kAllAspectRatios in order, so a popup index maps straight into that array in
    // ratioChanged.
    for (AspectRatio r : kAllAspectRatios)
        m_ratioPopup->addItem(rawValue(r));
    m_ratioPopup->setCurrentIndex(0);
    m_ratioPopup->setFixedWidth(80);
    m_ratioPopup->setFocusPolicy(Qt::NoFocus);
    // activated fires only for the user's choice, not for setCurrentIndex, so setting the index
    // inside ratioChanged does not loop.
    connect(m_ratioPopup, &QComboBox::activated, this, &AreaControlBar::ratioChanged);
    row->addWidget(m_ratioPopup);

    row->addSpacing(20);
    row->addStretch(1);
    m_recordButton = new QPushButton(project::localized(QStringLiteral("start_recording")), this);
    m_recordButton->setObjectName(QStringLiteral("record"));
    m_recordButton->setFont(pixelFont(12));
    m_recordButton->setFixedHeight(24);
    m_recordButton->setFocusPolicy(Qt::NoFocus);
    connect(m_recordButton, &QPushButton::clicked, this, &AreaControlBar::startRecording);
    row->addWidget(m_recordButton);
    row->addSpacing(8);
    m_closeButton = new QPushButton(kTimes, this);
    m_closeButton->setObjectName(QStringLiteral("close"));
    m_closeButton->setFont(pixelFont(16, QFont::Medium));
    m_closeButton->setFixedSize(20, 20);
    m_closeButton->setFlat(true);
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    m_closeButton->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    // Closing abandons the whole selection, as Escape does.
    connect(m_closeButton, &QPushButton::clicked, this, &AreaControlBar::closeWindows);
    row->addWidget(m_closeButton);
}

void AreaControlBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    // With WA_TranslucentBackground set, only this rounded rectangle is painted, and the corners
    // outside it stay transparent.
    p.fillPath(path, kBarBackground);
}

bool AreaControlBar::eventFilter(QObject* watched, QEvent* event)
{
    // Leaving a field (a click elsewhere, Tab) discards what was typed.
    if (event->type() == QEvent::FocusOut && (watched == m_widthField || watched == m_heightField))
        endEditing(static_cast<QLineEdit*>(watched), false);
    // Nothing is filtered out: the event still reaches the field.
    return QWidget::eventFilter(watched, event);
}

void AreaControlBar::endEditing(QLineEdit* field, bool confirmed)
{
    QString description;
    QDebug(&description).nospace() << field;
    std::printf("textField: %s\n", qPrintable(description));
    std::fflush(stdout);
    // Only a confirmed edit (Return) is applied, through widthChanged or heightChanged.
    if (confirmed)
        field == m_widthField ? widthChanged() : heightChanged();
    // Whatever happened, the field shows the stored value again.
    field->setText(QString::number(field == m_widthField ? m_width : m_height));
}

void AreaControlBar::updateSize(int64_t width, int64_t height)
{
    // An unchanged size returns early, so the fields are not rewritten while they already hold
    // these values.
    if (width == m_width && height == m_height)
        return;
    m_width = width;
    m_height = height;
    m_widthField->setText(QString::number(width));
    m_heightField->setText(QString::number(height));
}

void AreaControlBar::widthChanged()
{
    const auto value = parseTypedInteger(m_widthField->text());
    // A value that does not parse, or one that is zero or negative, leaves everything unchanged.
    if (!value || *value <= 0)
        return;
    const auto ratio = aspectRatioValue(m_selectedRatio);
    std::optional<int64_t> height = m_height;
    // Without a ratio, the current height is kept. With one, the height is derived from the
    // inverse ratio; if aspectRatioValue gives 2.0, a typed width of 800 asks derivedSide(800,
    // 0.5).
    if (ratio)
        height = derivedSide(*value, 1.0 / *ratio);
    // A width whose height would not fit a whole number is turned away.
    if (!height)
        return;
    // m_width changes only once the other side is known, so a value that is turned away leaves
    // both sides as they were.
    m_width = *value;
    if (ratio) {
        m_height = *height;
        m_heightField->setText(QString::number(m_height));
    }
    // The handler also receives the ratio, which is empty when aspectRatioValue gives none.
    if (m_onResize)
        m_onResize(m_width, m_height, ratio);
}

void AreaControlBar::heightChanged()
{
    const auto value = parseTypedInteger(m_heightField->text());
    if (!value || *value <= 0)
        return;
    const auto ratio = aspectRatioValue(m_selectedRatio);
    std::optional<int64_t> width = m_width;
    // This mirrors widthChanged, but the width is derived with the ratio itself; with 2.0, a typed
    // height of 400 asks derivedSide(400, 2.0).
    if (ratio)
        width = derivedSide(*value, *ratio);
    if (!width)
        return;
    m_height = *value;
    if (ratio) {
        m_width = *width;
        m_widthField->setText(QString::number(m_width));
    }
    if (m_onResize)
        m_onResize(m_width, m_height, ratio);
}

void AreaControlBar::ratioChanged(int index)
{
    // An out-of-range index, such as -1 from an empty popup, is ignored.
    if (index < 0 || index >= static_cast<int>(kAllAspectRatios.size()))
        return;
    m_selectedRatio = kAllAspectRatios[static_cast<size_t>(index)];
    // The popup is set only when it differs from the index.
    if (m_ratioPopup->currentIndex() != index)
        m_ratioPopup->setCurrentIndex(index);
    applyAspectRatio(m_selectedRatio);
}

void AreaControlBar::applyAspectRatio(AspectRatio ratio)
{
    // The width is kept and the height derived. A ratio with no value, or one that gives no
    // height, leaves the size as it was.
    const auto value = aspectRatioValue(ratio);
    if (!value)
        return;
    const auto h = derivedSide(m_width, 1.0 / *value);
    if (!h)
        return;
    // updateSize rewrites both fields, then the handler is told the new size and ratio.
    updateSize(m_width, *h);
    if (m_onResize)
        m_onResize(m_width, *h, value);
}

void AreaControlBar::popUp(QMenu* menu, QToolButton* button)
{
    // Each menu deletes itself once closed, so the menus built on every click do not pile up under
    // the bar.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The menu opens 4 px below the button's bottom-left corner, in screen coordinates.
    menu->popup(button->mapToGlobal(QPoint(0, button->height() + 4)));
}

QMenu* AreaControlBar::buildCameraMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("cameraMenu"));
    const auto selected = m_devices.selectedCamera();
    QAction* none = menu->addAction(project::localized(QStringLiteral("camera_disabled")));
    none->setCheckable(true);
    none->setChecked(!selected);
    // The disabled entry selects no camera.
    connect(none, &QAction::triggered, this, [this] { m_devices.selectCamera(std::nullopt); });
    menu->addSeparator();
    for (const platform::CameraDevice& camera : m_devices.availableCameras()) {
        QAction* item = menu->addAction(camera.localizedName);
        item->setCheckable(true);
        // Cameras are matched by uniqueID, not by name, so two cameras with the same name are
        // checked correctly.
        item->setChecked(selected && selected->uniqueID == camera.uniqueID);
        // The camera is captured by value; the list from availableCameras is not kept.
        connect(item, &QAction::triggered, this, [this, camera] { m_devices.selectCamera(camera); });
    }
    return menu;
}

QMenu* AreaControlBar::buildMicrophoneMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("microphoneMenu"));
    const auto selected = m_devices.selectedMicrophone();
    const auto choose = [this](const std::optional<record::AudioDevice>& mic) {
        QPointer<AreaControlBar> self(this);
        // selectMicrophone completes through a callback, and the QPointer skips the refresh if the
        // bar was destroyed meanwhile.
        m_devices.selectMicrophone(mic, [self] {
            if (self)
                self->updateMicrophoneButton();
        });
    };
    QAction* none = menu->addAction(project::localized(QStringLiteral("mic_disabled")));
    none->setCheckable(true);
    none->setChecked(!selected);
    connect(none, &QAction::triggered, this, [choose] { choose(std::nullopt); });
    menu->addSeparator();
    for (const record::AudioDevice& mic : m_devices.availableMicrophones()) {
        QAction* item = menu->addAction(mic.name);
        item->setCheckable(true);
        // Microphones are matched by id.
        item->setChecked(selected && selected->id == mic.id);
        connect(item, &QAction::triggered, this, [choose, mic] { choose(mic); });
    }
    return menu;
}

void AreaControlBar::toggleSystemAudio()
{
    // The button follows through the resulting "AudioDidChange".
    m_devices.toggleSystemAudio();
}

void AreaControlBar::setDeviceButton(QToolButton* button, const char* symbol, bool on)
{
    const QColor tint = on ? colors::accentGreen() : colors::secondaryLabel();
    // The symbol is drawn at the button's own device pixel ratio, green when on and
    // secondary-label grey when off.
    button->setIcon(QIcon(symbolImage(QString::fromLatin1(symbol), kDeviceIconSide, tint, button->devicePixelRatioF())));
    // The symbol name and the tint are also stored as properties, so the button's current state
    // can be read back without looking at its pixmap.
    button->setProperty("symbol", QString::fromLatin1(symbol));
    button->setProperty("tint", tint);
}

void AreaControlBar::updateCameraButton()
{
    const bool on = m_devices.isCameraEnabled();
    setDeviceButton(m_cameraButton, on ? symbols::kVideoFill : symbols::kVideoSlashFill, on);
}

void AreaControlBar::updateMicrophoneButton()
{
    const bool on = m_devices.isMicrophoneEnabled();
    setDeviceButton(m_microphoneButton, on ? symbols::kMicFill : symbols::kMicSlashFill, on);
}

void AreaControlBar::updateSystemAudioButton()
{
    const bool on = m_devices.isSystemAudioEnabled();
    setDeviceButton(m_systemAudioButton, on ? symbols::kSpeakerWave3Fill : symbols::kSpeakerSlashFill, on);
}

void AreaControlBar::startRecording()
{
    // A bar with no window, or whose window is on no known screen, does nothing.
    const auto screen = window() ? WindowSystem::screenOf(window()) : std::nullopt;
    if (!screen)
        return;
    // The area is read here only to refuse the start when there is none; the queued step reads it
    // again for the config.
    const auto area = selectedScreenArea();
    if (!area)
        return;
    const platform::DisplayId display = screen->displayId;
    // startRequested is emitted before the queued work runs, so direct listeners react before the
    // control bar appears.
    emit startRequested();
    // The rest runs after this click's event. It captures copies of the starter, the devices and
    // the display rather than this, so it does not rely on the bar still existing.
    QMetaObject::invokeMethod(
        qApp,
        [starter = m_starter, devices = m_devices, display] {
            shell::WindowManager& wm = shell::WindowManager::shared();
            (void)wm.showRecordingControlBar(record::RecordingStateManager::shared().formattedElapsedTime(), display);
            record::RecordingConfig config;
            config.streamType = project::StreamType::area;
            config.area = selectedScreenArea();
            config.microphone = devices.recordingMicrophone();
            config.camera = devices.selectedCamera();
            config.recordSystemAudio = devices.isSystemAudioEnabled();
            starter(config, [](const base::VoidResult& outcome) {
                shell::WindowManager& windows = shell::WindowManager::shared();
                // An alreadyRecording error counts as a start: the selection windows are put away
                // as for a success. Any other error closes the control bar and abandons the
                // selection.
                const bool refused = !outcome && outcome.error().code !=
                                                     static_cast<int>(record::RecordEngineError::alreadyRecording);
                if (refused) {
                    windows.closeWindow(id(ids::kRecordingControlBar));
                    abandonAreaSelection();
                    return;
                }
                // After a start, the selector panel closes and the overlay stays open but lets
                // mouse events through, then repaints.
                setArrowCursorOnOverlay();
                windows.closeWindow(id(ids::kAreaSelectorPanel));
                windows.setAreaSelectorIgnoresMouseEvents(true);
                if (QWidget* overlay = windows.window(id(ids::kAreaSelection)))
                    overlay->update();
            });
        },
        Qt::QueuedConnection);
}

void AreaControlBar::closeWindows() { abandonAreaSelection(); }

// ---------------------------------------------------------------- AreaControlBarWindow

AreaControlBarWindow::AreaControlBarWindow(int64_t width, int64_t height, AreaControlBar::ResizeHandler onResize,
                                           const QRectF& contentRect, AreaDevices devices,
                                           AreaRecordingStarter starter)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      m_controlBar(new AreaControlBar(width, height, std::move(onResize), std::move(devices), std::move(starter), this)),
      m_keyboardMonitor(new EscapeMonitor(abandonAreaSelection, this))
{
    setObjectName(QStringLiteral("AreaControlBarWindow"));
    // Closing only hides this window; it is not deleted.
    setAttribute(Qt::WA_DeleteOnClose, false);
    WindowSystem& ws = WindowSystem::shared();
    // With a compositor, the window is translucent and the strip carries its own shadow. Without
    // one, the window system rounds the window's corners instead.
    if (ws.compositorRunning()) {
        setAttribute(Qt::WA_TranslucentBackground);
        // The strip's own shadow, drawn inside the panel's margin.
        auto* shadow = new QGraphicsDropShadowEffect(m_controlBar);
        // An alpha of 77 out of 255 makes the shadow about 30% black.
        shadow->setColor(QColor(0, 0, 0, 77));
        shadow->setOffset(0, 1);
        shadow->setBlurRadius(4);
        m_controlBar->setGraphicsEffect(shadow);
    } else {
        ws.setCornerRadius(this, kCornerRadius);
    }
    // The window takes contentRect's size, and the bar sits at its origin.
    resize(contentRect.size().toSize());
    m_controlBar->move(0, 0);
    ws.setLevel(this, kLevel);
    ws.setShownOnAllWorkspaces(this, true);
    ws.setMovableByBackground(this, false);
}

void AreaControlBarWindow::closeEvent(QCloseEvent* event)
{
    // Since a close only hides the window, the Escape monitor is deleted here so that a hidden
    // strip no longer answers Escape; the null keeps the pointer from dangling.
    delete m_keyboardMonitor;
    m_keyboardMonitor = nullptr;
    QWidget::closeEvent(event);
}

void AreaControlBarWindow::updatePosition(const QRectF& selection)
{
    const platform::Screens& screens = platform::Screens::shared();
    std::optional<platform::ScreenInfo> screen;
    // The screen is the active window's, else the main screen; with neither, the window is not
    // moved.
    if (QWidget* key = QApplication::activeWindow())
        screen = WindowSystem::screenOf(key);
    if (!screen)
        screen = screens.mainScreen();
    if (!screen)
        return;
    const QRectF frame = WindowSystem::frame(this);
    // areaControlBarOrigin places the bar against the selection within the screen's visible frame;
    // only the origin changes, and the window keeps its size.
    const QPointF origin = areaControlBarOrigin(selection, frame.size(), screen->visibleFrame);
    WindowSystem::setFrame(this, QRectF(origin, frame.size()));
}

} // namespace daderuz::ui
