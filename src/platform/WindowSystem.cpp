#include "platform/WindowSystem.h"

#include "platform/Backend.h"
#include "platform/Screens.h"
#include "platform/null/QtWindowSystem.h"
#include "platform/x11/X11WindowSystem.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace daderuz::platform {

namespace {

constexpr const char* kLevelProperty = "daderuzWindowLevel";
constexpr const char* kAllWorkspacesProperty = "daderuzAllWorkspaces";
constexpr const char* kCornerRadiusProperty = "daderuzCornerRadius";
constexpr const char* kMovableProperty = "daderuzMovableByBackground";
constexpr const char* kAsksUserProperty = "daderuzAsksUser";

// Menus, tool tips and the like open over a dialog without pushing it down.
bool passesUnnoticed(const QWidget* window)
{
    const Qt::WindowType type = window->windowType();
    return type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop;
}

bool takesFocus(const QWidget* window)
{
    return !window->testAttribute(Qt::WA_ShowWithoutActivating) &&
           !window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus);
}

// Changes a window flag without hiding a shown window (QWidget::setWindowFlag
// would hide it): the widget's copy and the native window's are set apart.
void setFlagQuietly(QWidget* window, Qt::WindowType flag, bool on)
{
    const Qt::WindowFlags flags = on ? window->windowFlags() | flag : window->windowFlags() & ~flag;
    if (flags == window->windowFlags())
        return;
    if (!window->windowHandle()) {
        window->setWindowFlags(flags);
        return;
    }
    window->overrideWindowFlags(flags);
    window->windowHandle()->setFlags(flags);
}

// The close, miniaturise and zoom buttons drawn over a window whose title bar
// gives its room to the content.
class TitleButtonsWidget : public QWidget {
public:
    static constexpr int kDiameter = 12;
    static constexpr int kSpacing = 8;
    static constexpr int kMargin = 13;

    TitleButtonsWidget(QWidget* window, TitleButtons buttons) : QWidget(window), m_buttons(buttons)
    {
        setObjectName(QStringLiteral("daderuzTitleButtons"));
        setAttribute(Qt::WA_NoSystemBackground);
        setFixedSize(kMargin * 2 + 3 * kDiameter + 2 * kSpacing, kMargin * 2 + kDiameter);
        move(0, 0);
    }

    [[nodiscard]] QRect buttonRect(int index) const
    {
        return {kMargin + index * (kDiameter + kSpacing), kMargin, kDiameter, kDiameter};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const std::array<std::pair<TitleButton, QColor>, 3> kinds{{
            {TitleButton::close, QColor(0xff, 0x5f, 0x57)},
            {TitleButton::miniaturize, QColor(0xfe, 0xbc, 0x2e)},
            {TitleButton::zoom, QColor(0x28, 0xc8, 0x40)},
        }};
        for (int i = 0; i < 3; ++i) {
            const bool enabled = m_buttons.testFlag(kinds[i].first);
            p.setPen(Qt::NoPen);
            p.setBrush(enabled ? kinds[i].second : QColor(0xdd, 0xdd, 0xdd));
            p.drawEllipse(buttonRect(i));
        }
    }

    void mousePressEvent(QMouseEvent* e) override
    {
        // A press between the buttons moves the window like the background.
        if (hitButton(e->position().toPoint()) < 0)
            e->ignore();
    }

    void mouseReleaseEvent(QMouseEvent* e) override
    {
        QWidget* w = window();
        switch (hitButton(e->position().toPoint())) {
        case 0:
            w->close();
            break;
        case 1:
            w->showMinimized();
            break;
        case 2:
            w->isMaximized() ? w->showNormal() : w->showMaximized();
            break;
        default:
            e->ignore();
        }
    }

private:
    [[nodiscard]] int hitButton(QPoint pos) const
    {
        const std::array<TitleButton, 3> order{TitleButton::close, TitleButton::miniaturize, TitleButton::zoom};
        for (int i = 0; i < 3; ++i)
            if (m_buttons.testFlag(order[i]) && buttonRect(i).adjusted(-2, -2, 2, 2).contains(pos))
                return i;
        return -1;
    }

    TitleButtons m_buttons;
};

std::vector<QPointer<QWidget>>& trackedWindows()
{
    static std::vector<QPointer<QWidget>> windows;
    return windows;
}

// Runs `step` on the main queue once `window` is on the screen (at once when
// it is already), as long as the window lives.
void onceOnScreen(QWidget* window, std::function<void()> step)
{
    class Watch final : public QObject {
    public:
        Watch(QWindow* handle, QWidget* window, std::function<void()> step)
            : QObject(handle), m_window(window), m_step(std::move(step))
        {
            handle->installEventFilter(this);
        }

        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed() && m_step) {
                watched->removeEventFilter(this);
                QMetaObject::invokeMethod(m_window, std::exchange(m_step, nullptr), Qt::QueuedConnection);
                deleteLater();
            }
            return false;
        }

    private:
        QPointer<QWidget> m_window;
        std::function<void()> m_step;
    };

    QWindow* handle = window->windowHandle();
    if (!handle || handle->isExposed())
        QMetaObject::invokeMethod(window, std::move(step), Qt::QueuedConnection);
    else
        new Watch(handle, window, std::move(step));
}

// Names the window a window that asks was opened for.
class OwnerMark final : public QObject {
public:
    OwnerMark(QWidget* window, QWidget* owner) : QObject(window), m_owner(owner)
    {
        setObjectName(QString::fromLatin1(kName));
    }
    [[nodiscard]] QWidget* owner() const { return m_owner; }
    // The window's mark, if any (a class without a meta-object of its own:
    // found by its name).
    static OwnerMark* of(const QWidget* window)
    {
        return static_cast<OwnerMark*>(
            window->findChild<QObject*>(QString::fromLatin1(kName), Qt::FindDirectChildrenOnly));
    }

private:
    static constexpr const char* kName = "daderuzDialogOwner";
    QPointer<QWidget> m_owner;
};

} // namespace

// The rule for windows that ask or tell the user something (WindowSystem.h):
// sees every window of the application being shown.
class DialogRule final : public QObject {
public:
    explicit DialogRule(WindowSystem* system) : QObject(qApp), m_system(system)
    {
        setObjectName(QStringLiteral("daderuzDialogRule"));
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if ((type != QEvent::Show && type != QEvent::Hide && type != QEvent::WindowActivate) ||
            !watched->isWidgetType())
            return false;
        auto* window = static_cast<QWidget*>(watched);
        if (!window->isWindow() || passesUnnoticed(window))
            return false;
        if (type == QEvent::WindowActivate) {
            // A window a modal dialog is open for passes the keyboard on to it.
            QWidget* dialog = WindowSystem::asksUser(window) ? nullptr : WindowSystem::topmostDialogOf(window);
            if (dialog && dialog->windowModality() != Qt::NonModal)
                QTimer::singleShot(0, dialog, [dialog] {
                    if (dialog->isVisible())
                        dialog->activateWindow();
                });
            return false;
        }
        if (type == QEvent::Hide) {
            m_system->focusNextAfter(window);
            return false;
        }
        if (WindowSystem::asksUser(window))
            m_system->bringAbove(window);
        if (WindowSystem::asksUser(window) || WindowSystem::topmostDialog())
            m_system->keepDialogsAbove(window);
        return false;
    }

private:
    WindowSystem* m_system;
};

// Follows one window: applies the native settings before each map, restacks
// after it, keeps the corner mask and the title buttons in step, and drags the
// window by its background.
class WindowTracker : public QObject {
public:
    WindowTracker(WindowSystem* system, QWidget* window) : QObject(window), m_system(system), m_window(window)
    {
        setObjectName(QStringLiteral("daderuzWindowTracker"));
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window->windowHandle()) {
            if (event->type() == QEvent::Expose && m_awaitingMap && m_window->windowHandle()->isExposed()) {
                m_awaitingMap = false;
                m_system->applyAfterMap(m_window);
            }
            return false;
        }
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            m_system->shownLast(m_window);
            m_system->applyBeforeMap(m_window);
            m_system->applyShapeMask(m_window);
            watchExposure();
            raiseTitleButtons();
            QTimer::singleShot(0, m_window, [system = m_system] { system->restack(); });
            break;
        case QEvent::Resize:
            m_system->applyShapeMask(m_window);
            break;
        case QEvent::ChildAdded:
            QTimer::singleShot(0, this, [this] { raiseTitleButtons(); });
            break;
        case QEvent::MouseButtonPress:
            return dragStart(static_cast<QMouseEvent*>(event));
        case QEvent::MouseMove:
            return dragMove(static_cast<QMouseEvent*>(event));
        case QEvent::MouseButtonRelease:
            if (m_dragging) {
                m_dragging = false;
                return true;
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    void watchExposure()
    {
        m_awaitingMap = true;
        if (QWindow* handle = m_window->windowHandle(); handle && handle != m_watchedHandle) {
            handle->installEventFilter(this);
            m_watchedHandle = handle;
        }
    }

    void raiseTitleButtons()
    {
        if (auto* buttons = m_window->findChild<QWidget*>(QStringLiteral("daderuzTitleButtons"),
                                                          Qt::FindDirectChildrenOnly))
            buttons->raise();
    }

    bool dragStart(QMouseEvent* e)
    {
        if (e->button() != Qt::LeftButton || !m_window->property(kMovableProperty).toBool())
            return false;
        // The window manager moves the window when there is one; without
        // one, the window follows the pointer itself.
        if (m_window->windowHandle() && m_window->windowHandle()->startSystemMove())
            return true;
        m_dragging = true;
        m_dragOffset = e->globalPosition().toPoint() - m_window->pos();
        return true;
    }

    bool dragMove(QMouseEvent* e)
    {
        if (!m_dragging)
            return false;
        m_window->move(e->globalPosition().toPoint() - m_dragOffset);
        return true;
    }

    WindowSystem* m_system;
    QWidget* m_window;
    bool m_dragging = false;
    QPoint m_dragOffset;
    bool m_awaitingMap = false;
    QPointer<QWindow> m_watchedHandle;
};

WindowSystem::~WindowSystem() = default;

WindowSystem& WindowSystem::shared()
{
    static std::unique_ptr<WindowSystem> instance = []() -> std::unique_ptr<WindowSystem> {
        if (selectedBackend() == Backend::x11 && QGuiApplication::platformName() == QLatin1String("xcb"))
            if (auto x11 = X11WindowSystem::create())
                return x11;
        return std::make_unique<QtWindowSystem>();
    }();
    instance->followDialogs();
    return *instance;
}

void WindowSystem::track(QWidget* window)
{
    if (window->findChild<WindowTracker*>(QStringLiteral("daderuzWindowTracker"), Qt::FindDirectChildrenOnly))
        return;
    new WindowTracker(this, window);
    auto& all = trackedWindows();
    std::erase_if(all, [](const QPointer<QWidget>& w) { return w.isNull(); });
    all.emplace_back(window);
}

void WindowSystem::shownLast(QWidget* window)
{
    auto& all = trackedWindows();
    const auto found = std::find(all.begin(), all.end(), window);
    if (found != all.end())
        std::rotate(found, found + 1, all.end());
}

void WindowSystem::followDialogs()
{
    static QPointer<DialogRule> rule;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (rule || !app)
        return;
    rule = new DialogRule(this);
    // Those shown before the rule was in place.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && asksUser(window) && !passesUnnoticed(window)) {
            bringAbove(window);
            keepDialogsAbove(window);
        }
    }
}

void WindowSystem::setAsksUser(QWidget* window, QWidget* owner)
{
    track(window);
    window->setProperty(kAsksUserProperty, true);
    delete OwnerMark::of(window);
    if (owner)
        new OwnerMark(window, owner->window());
    if (window->isVisible()) {
        bringAbove(window);
        keepDialogsAbove(window);
    }
}

bool WindowSystem::asksUser(const QWidget* window)
{
    return qobject_cast<const QDialog*>(window) || window->property(kAsksUserProperty).toBool();
}

QWidget* WindowSystem::ownerOf(const QWidget* window)
{
    if (const OwnerMark* mark = OwnerMark::of(window))
        return mark->owner();
    return window->parentWidget() ? window->parentWidget()->window() : nullptr;
}

void WindowSystem::bringAbove(QWidget* dialog)
{
    if (level(dialog) < kDialogWindowLevel)
        setLevel(dialog, kDialogWindowLevel);
    else
        track(dialog);
}

void WindowSystem::keepDialogsAbove(QWidget* shown)
{
    // A window shown without activation (a notice while the user works)
    // takes the keyboard from no one, not even for a dialog.
    const bool focus = takesFocus(shown);
    onceOnScreen(shown, [this, focus] {
        restack();
        if (QWidget* top = topmostDialog(true); top && focus)
            top->activateWindow();
    });
}

QWidget* WindowSystem::topmostDialog(bool takingFocus)
{
    QWidget* top = nullptr;
    for (const QPointer<QWidget>& w : trackedWindows())
        if (w && w->isVisible() && asksUser(w) && (!takingFocus || takesFocus(w)) && (!top || level(w) >= level(top)))
            top = w;
    return top;
}

QWidget* WindowSystem::highestTakingFocus() const
{
    const auto candidate = [](const QWidget* w) { return w->isVisible() && !passesUnnoticed(w) && takesFocus(w); };
    const std::vector<QWidget*> stacked = stackedWindows();
    if (!stacked.empty()) {
        const auto found = std::find_if(stacked.rbegin(), stacked.rend(), candidate);
        return found != stacked.rend() ? *found : nullptr;
    }
    // Without the server's order: windows of ours no level was set for (the
    // editor's) stand at the normal level, beneath those shown last among
    // the tracked ones.
    QWidget* top = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isWindow() && candidate(w) && w->property(kLevelProperty).isNull() && !top)
            top = w;
    for (const QPointer<QWidget>& w : trackedWindows())
        if (w && candidate(w) && (!top || level(w) >= level(top)))
            top = w;
    return top;
}

QWidget* WindowSystem::topmostDialogOf(const QWidget* owner)
{
    // Opened for it, or for a window that asks and was opened for it.
    const auto opensFor = [owner](const QWidget* w) {
        for (const QWidget* o = ownerOf(w); o; o = asksUser(o) ? ownerOf(o) : nullptr)
            if (o == owner)
                return true;
        return false;
    };
    QWidget* top = nullptr;
    for (const QPointer<QWidget>& w : trackedWindows())
        if (w && w->isVisible() && asksUser(w) && opensFor(w) && (!top || level(w) >= level(top)))
            top = w;
    return top;
}

void WindowSystem::focusNextAfter(QWidget* gone)
{
    // The keyboard goes back to the window the one that hid was opened for,
    // whoever else would take it: a window manager may choose by its own
    // order (the window of the highest level would be the main window, over
    // the editor whose dialog closed). Where it was opened for none, or a
    // window that held the keyboard hid, and nothing gave the keyboard to
    // another window, it would stay nowhere (on the root), and no key would
    // reach the window the user sees next.
    const bool asking = asksUser(gone);
    QPointer<QWidget> owner = asking ? ownerOf(gone) : nullptr;
    // One that never took the keyboard (a notice during a recording) and was
    // opened for none hands none on: the user's window keeps it.
    if (!owner && !takesFocus(gone))
        return;
    QTimer::singleShot(0, qApp, [this, asking, gone = QPointer<QWidget>(gone), owner] {
        if (gone && gone->isVisible())
            return; // shown again meanwhile
        // A window that asked nothing hands the keyboard on only when it
        // held it: none has it now (another application's window may).
        const bool nowhere = keyboardNowhere();
        if (!asking && !nowhere)
            return;
        // Opened for a dialog that has gone too: the one that was opened for.
        QWidget* back = owner;
        while (back && !back->isVisible() && asksUser(back))
            back = ownerOf(back);
        QWidget* next = nullptr;
        if (back && back->isVisible() && takesFocus(back)) {
            next = topmostDialogOf(back);
            if (!next)
                next = back;
        } else if (nowhere || !windowManagerRunning()) {
            // Where a window manager runs, it may have given the keyboard to
            // a window of its choice: that stays.
            next = topmostDialog(true);
            if (!next)
                next = highestTakingFocus();
        }
        if (next)
            next->activateWindow();
    });
}

void WindowSystem::windowRose(QWidget* window)
{
    if (!window->isWindow() || level(window) > kNormalWindowLevel || passesUnnoticed(window) ||
        std::exchange(m_restackQueued, true))
        return;
    QTimer::singleShot(0, qApp, [this] {
        m_restackQueued = false;
        if (!windowManagerRunning())
            restack();
    });
}

void WindowSystem::setLevel(QWidget* window, int level)
{
    track(window);
    window->setProperty(kLevelProperty, level);
    const bool above = level > kNormalWindowLevel;
    if (window->windowHandle() && window->windowHandle()->handle()) {
        // Qt makes a new native window at the next show when this flag of an
        // existing one changes, and the widget keeps the old one's id (a
        // dialog takes its level while it is shown): the state goes to the
        // native window here, the flag to the widget's copy only.
        window->overrideWindowFlags(above ? window->windowFlags() | Qt::WindowStaysOnTopHint
                                          : window->windowFlags() & ~Qt::WindowStaysOnTopHint);
        applyLevel(window);
    } else {
        setFlagQuietly(window, Qt::WindowStaysOnTopHint, above);
    }
    if (window->isVisible())
        restack();
}

int WindowSystem::level(const QWidget* window) { return window->property(kLevelProperty).toInt(); }

void WindowSystem::restack()
{
    std::vector<QWidget*> shown;
    for (const QPointer<QWidget>& w : trackedWindows())
        if (w && w->isVisible() && level(w) > kNormalWindowLevel)
            shown.push_back(w);
    std::stable_sort(shown.begin(), shown.end(), [](QWidget* a, QWidget* b) { return level(a) < level(b); });
    for (QWidget* w : shown)
        w->raise();
}

void WindowSystem::setShownOnAllWorkspaces(QWidget* window, bool onAll)
{
    track(window);
    window->setProperty(kAllWorkspacesProperty, onAll);
    if (window->isVisible())
        applyWhileMapped(window);
}

std::optional<bool> WindowSystem::requestedOnAllWorkspaces(const QWidget* window)
{
    const QVariant value = window->property(kAllWorkspacesProperty);
    return value.isValid() ? std::optional<bool>(value.toBool()) : std::nullopt;
}

void WindowSystem::setIgnoresMouseEvents(QWidget* window, bool ignores)
{
    setFlagQuietly(window, Qt::WindowTransparentForInput, ignores);
}

bool WindowSystem::ignoresMouseEvents(const QWidget* window)
{
    return window->windowFlags().testFlag(Qt::WindowTransparentForInput);
}

void WindowSystem::setCornerRadius(QWidget* window, double radius)
{
    track(window);
    window->setProperty(kCornerRadiusProperty, radius);
    applyShapeMask(window);
}

void WindowSystem::applyShapeMask(QWidget* window)
{
    const double radius = window->property(kCornerRadiusProperty).toDouble();
    if (radius <= 0) {
        if (!window->mask().isEmpty())
            window->clearMask();
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(window->rect()), radius, radius);
    window->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void WindowSystem::setTitlebarTransparent(QWidget* window, TitleButtons buttons)
{
    track(window);
    setFlagQuietly(window, Qt::FramelessWindowHint, true);
    delete window->findChild<QWidget*>(QStringLiteral("daderuzTitleButtons"), Qt::FindDirectChildrenOnly);
    auto* overlay = new TitleButtonsWidget(window, buttons);
    overlay->raise();
    overlay->show();
}

void WindowSystem::setMovableByBackground(QWidget* window, bool movable)
{
    track(window);
    window->setProperty(kMovableProperty, movable);
}

uint64_t WindowSystem::windowNumber(QWidget* window) { return window ? window->winId() : 0; }

QRectF WindowSystem::frame(const QWidget* window)
{
    return Screens::shared().fromGlobal(QRectF(window->frameGeometry()));
}

void WindowSystem::setFrame(QWidget* window, const QRectF& frame)
{
    const QRectF global = Screens::shared().toGlobal(frame);
    // The frame includes the window manager's decoration, if any.
    const QSize decoration = window->frameGeometry().size() - window->geometry().size();
    window->resize(std::max(0, qRound(global.width()) - decoration.width()),
                   std::max(0, qRound(global.height()) - decoration.height()));
    window->move(qRound(global.x()), qRound(global.y()));
}

std::optional<ScreenInfo> WindowSystem::screenOf(const QWidget* window)
{
    return Screens::shared().screenForFrame(frame(window));
}

} // namespace daderuz::platform
