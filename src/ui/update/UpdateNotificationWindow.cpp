/*
 * Shows each update stage in a frameless, always-on-top tool window as a title, a message, an
 * optional progress bar and a column of buttons. Every state method goes through onMain, which
 * queues a lambda on the event loop and drops it when the window is gone. The lambda calls
 * updateContent, which also clears the buttons, stores the state's callback, builds new buttons
 * and calls bringToFront. Two callback slots exist: m_completionHandler, an Answer taking a choice
 * and a number, and m_completionBlock, a plain closure for cancel and restart. The click handlers
 * take each one out with std::exchange before calling it. Closing only hides the window, so later
 * states reuse the same widgets.
 */
#include "ui/update/UpdateNotificationWindow.h"

#include "platform/WindowSystem.h"
#include "project/LanguageManager.h"
#include "ui/common/KeyboardFocus.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace daderuz::ui {

using platform::UpdateChoice;
using platform::WindowSystem;

namespace {

constexpr int kContentWidth = 280;
constexpr QSize kButtonSize{280, 32};
constexpr QSize kIconSize{60, 60};

// The key is read as Latin-1 and looked up through project::localized.
QString text(const char* key) { return project::localized(QString::fromLatin1(key)); }

} // namespace

UpdateNotificationWindow::UpdateNotificationWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setupWindow();
    setupUI();
    keyboardFocus::showWithin(this);
}

UpdateNotificationWindow::~UpdateNotificationWindow() = default;

void UpdateNotificationWindow::setupWindow()
{
    // Closing hides the window instead of deleting it, so the QPointer in onMain stays valid and
    // the next state can show it again.
    setAttribute(Qt::WA_DeleteOnClose, false); // reused by the next state
    setWindowTitle(QStringLiteral("Daderuz"));
    resize(kSize);
    setMinimumSize(kSize);
    setAutoFillBackground(true);
    WindowSystem& ws = WindowSystem::shared();
    ws.setLevel(this, kLevel);
    ws.setCornerRadius(this, 12);
    ws.setMovableByBackground(this, true);
    // With false, centreOn ignores the display id and always uses the main screen.
    centreOn(platform::Screens::shared().mainDisplayId(), false);
}

void UpdateNotificationWindow::setupUI()
{
    auto* icon = new QLabel(this);
    QIcon appIcon = QApplication::windowIcon();
    // This falls back to the bundled icon when the application sets none.
    if (appIcon.isNull())
        appIcon = QIcon(QStringLiteral(":/icons/daderuz.svg"));
    icon->setPixmap(appIcon.pixmap(kIconSize));
    icon->setFixedSize(kIconSize);
    icon->setScaledContents(true);

    m_titleLabel = new QLabel(this);
    QFont titleFont = m_titleLabel->font();
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::DemiBold);
    m_titleLabel->setFont(titleFont);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setFixedWidth(kContentWidth);

    m_messageLabel = new QLabel(this);
    // An error's description and a version come from outside: never markup.
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_messageLabel->setTextFormat(Qt::PlainText);
    QFont messageFont = m_messageLabel->font();
    messageFont.setPixelSize(13);
    m_messageLabel->setFont(messageFont);
    m_messageLabel->setAlignment(Qt::AlignCenter);
    m_messageLabel->setWordWrap(true);
    // A fixed width lets a wrapped message take the height it needs.
    m_messageLabel->setFixedWidth(kContentWidth);
    QPalette secondary = m_messageLabel->palette();
    // The message is drawn in the palette's placeholder colour so it reads as secondary to the
    // title.
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    m_messageLabel->setPalette(secondary);

    m_progressBar = new QProgressBar(this);
    m_progressBar->setRange(0, 100);
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedWidth(kContentWidth);
    m_progressBar->setMaximumHeight(8);
    // The bar stays hidden until updateContent is asked for progress; only the downloading state
    // does so.
    m_progressBar->hide();

    m_buttonColumn = new QWidget(this);
    auto* column = new QVBoxLayout(m_buttonColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    m_stackView = new QVBoxLayout(this);
    m_stackView->setSpacing(12);
    m_stackView->setContentsMargins(20, 20, 20, 20);
    const QList<QWidget*> children{icon, m_titleLabel, m_messageLabel, m_progressBar, m_buttonColumn};
    for (QWidget* child : children)
        m_stackView->addWidget(child, 0, Qt::AlignHCenter);
    // The window's minimum follows the content; together with adjustSize in bringToFront, the
    // window grows to fit a wrapped message.
    m_stackView->setSizeConstraint(QLayout::SetMinimumSize);
}

// Scans the pattern one character at a time. Each recognised token advances i by its length minus
// one, because the loop adds the last one. For example, "%.0f%% done" with 42.6 gives "43% done".
// Any other % sequence, such as "%d", is copied unchanged.
QString UpdateNotificationWindow::format(const QString& pattern, double number, const QString& argument)
{
    QString out;
    out.reserve(pattern.size() + argument.size() + 8);
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QStringView rest = QStringView(pattern).mid(i);
        if (rest.startsWith(u"%.0f")) {
            out += QString::asprintf("%.0f", number);
            i += 3;
        } else if (rest.startsWith(u"%@")) {
            out += argument;
            i += 1;
        } else if (rest.startsWith(u"%%")) {
            out += QLatin1Char('%');
            i += 1;
        } else {
            out += pattern.at(i);
        }
    }
    return out;
}

void UpdateNotificationWindow::updateContent(const QString& title, const QString& message, bool showProgress)
{
    m_titleLabel->setText(title);
    m_messageLabel->setText(message);
    m_progressBar->setVisible(showProgress);
    // Every state starts with no buttons. A state that adds none, like downloading, ends up with
    // the column hidden.
    setButtons({});
}

QPushButton* UpdateNotificationWindow::makeButton(const QString& title, bool isPrimary)
{
    // The button has no parent here; it becomes a child of the column when setButtons adds it to
    // the layout.
    auto* button = new QPushButton(title);
    button->setFixedSize(kButtonSize);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    const QPalette p = palette();
    // Primary buttons use the palette's highlight colour with white text; the others use the base
    // colour with black text.
    const QString background = isPrimary ? p.color(QPalette::Highlight).name() : p.color(QPalette::Base).name();
    const QString foreground = isPrimary ? QStringLiteral("white") : QStringLiteral("black");
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px; }")
                              .arg(background, foreground));
    keyboardFocus::setFrameRadius(button, 6);
    return button;
}

void UpdateNotificationWindow::setButtons(const QList<QPushButton*>& buttons)
{
    for (QPushButton* old : std::as_const(m_buttons)) {
        old->hide();
        // deleteLater waits until control returns to the event loop, so a button is never
        // destroyed while one of its own signals is being delivered.
        old->deleteLater();
    }
    m_buttons = buttons;
    for (QPushButton* button : buttons)
        m_buttonColumn->layout()->addWidget(button);
    m_buttonColumn->setVisible(!buttons.isEmpty());
}

void UpdateNotificationWindow::bringToFront()
{
    // The window is resized to the new texts before it is shown, so a longer message is not
    // clipped.
    adjustSize();
    show();
    raise();
    activateWindow();
}

void UpdateNotificationWindow::onMain(std::function<void(UpdateNotificationWindow&)> work)
{
    QPointer<UpdateNotificationWindow> self(this);
    // A queued call posted to qApp runs on the main thread's event loop, and it is deferred even
    // when called from the main thread. The QPointer is null once the window is destroyed, so the
    // work is skipped.
    QMetaObject::invokeMethod(
        qApp,
        [self, work = std::move(work)] {
            if (self)
                work(*self);
        },
        Qt::QueuedConnection);
}

void UpdateNotificationWindow::showChecking(std::function<void()> onCancel)
{
    onMain([onCancel = std::move(onCancel)](UpdateNotificationWindow& w) mutable {
        w.updateContent(text("checking_updates"), text("checking_updates_message"), false);
        // This replaces any earlier m_completionBlock; one that was never run is dropped without
        // being called.
        w.m_completionBlock = std::move(onCancel);
        QPushButton* cancel = w.makeButton(text("cancel"), false);
        connect(cancel, &QPushButton::clicked, &w, &UpdateNotificationWindow::closeButtonClickedToBlock);
        w.setButtons({cancel});
        w.bringToFront();
    });
}

void UpdateNotificationWindow::showUpdateAvailable(bool installerReady, Answer completion)
{
    onMain([installerReady, completion = std::move(completion)](UpdateNotificationWindow& w) mutable {
        // installerReady picks both the message and the second button. Install Now answers
        // (install, 1), Install Later answers (install, 2), and Close answers (dismiss, 2).
        w.updateContent(text("update_available"), text(installerReady ? "installer_available" : "update_ready"), false);
        w.m_completionHandler = std::move(completion);
        QPushButton* install = w.makeButton(text("install_now"), true);
        connect(install, &QPushButton::clicked, &w, &UpdateNotificationWindow::installButtonClicked);
        QPushButton* second = nullptr;
        if (installerReady) {
            second = w.makeButton(text("close"), false);
            connect(second, &QPushButton::clicked, &w, &UpdateNotificationWindow::closeButtonClicked);
        } else {
            second = w.makeButton(text("install_later"), false);
            connect(second, &QPushButton::clicked, &w, &UpdateNotificationWindow::nextInstallButtonClicked);
        }
        w.setButtons({install, second});
        w.bringToFront();
    });
}

void UpdateNotificationWindow::showDownloading(double progressPercent)
{
    onMain([progressPercent](UpdateNotificationWindow& w) {
        w.updateContent(text("downloading_update"), format(text("download_complete"), progressPercent), true);
        // The text rounds while the bar truncates after clamping, so at 99.9 the message shows 100
        // while the bar sits at 99.
        w.m_progressBar->setValue(static_cast<int>(std::clamp(progressPercent, 0.0, 100.0)));
        w.bringToFront();
    });
}

void UpdateNotificationWindow::showReadyToInstall(std::function<void()> completion)
{
    onMain([completion = std::move(completion)](UpdateNotificationWindow& w) mutable {
        w.updateContent(text("update_ready_to_install"), text("update_downloaded"), false);
        w.m_completionBlock = std::move(completion);
        QPushButton* restart = w.makeButton(text("restart_now"), true);
        // Restart runs the stored closure once and then hides the window.
        connect(restart, &QPushButton::clicked, &w, &UpdateNotificationWindow::closeButtonClickedToBlock);
        w.setButtons({restart});
        w.bringToFront();
    });
}

void UpdateNotificationWindow::showUpToDate()
{
    onMain([](UpdateNotificationWindow& w) {
        w.updateContent(text("already_up_to_date"), text("running_latest_version"), false);
        QPushButton* ok = w.makeButton(text("ok"), true);
        connect(ok, &QPushButton::clicked, &w, &UpdateNotificationWindow::closeButtonClicked);
        w.setButtons({ok});
        w.bringToFront();
    });
}

void UpdateNotificationWindow::showError(const QString& description)
{
    onMain([description](UpdateNotificationWindow& w) {
        // The error description fills the "%@" slot. The 0 only matters if the pattern also holds
        // "%.0f", and plain-text labels show any markup literally.
        w.updateContent(text("update_error"), format(text("update_error_message"), 0, description), false);
        QPushButton* retry = w.makeButton(text("retry"), true);
        connect(retry, &QPushButton::clicked, &w, &UpdateNotificationWindow::closeButtonClicked);
        QPushButton* cancel = w.makeButton(text("cancel"), false);
        connect(cancel, &QPushButton::clicked, &w, &UpdateNotificationWindow::closeButtonClicked);
        w.setButtons({retry, cancel});
        w.bringToFront();
    });
}

void UpdateNotificationWindow::moveToCenter(platform::DisplayId displayID)
{
    onMain([displayID](UpdateNotificationWindow& w) {
        w.centreOn(displayID, true);
        if (!w.m_titleLabel->text().isEmpty()) // else placed for the first state, shown with it
            w.bringToFront();
    });
}

void UpdateNotificationWindow::centreOn(platform::DisplayId displayID, bool anyScreen)
{
    const platform::Screens& screens = platform::Screens::shared();
    // When anyScreen is true, the given display is tried first and the main screen is the
    // fallback. With no screen at all, nothing moves.
    auto screen = anyScreen ? screens.screenWithId(displayID) : std::nullopt;
    if (!screen)
        screen = screens.mainScreen();
    if (!screen)
        return;
    adjustSize();
    const QRectF vf = screen->visibleFrame;
    const QRectF f = WindowSystem::frame(this);
    // The frame is centred in the visible area; a 1440×900 area and a 320×240 window give an
    // origin of (560, 330).
    WindowSystem::setFrame(this, QRectF(vf.center().x() - f.width() / 2, vf.center().y() - f.height() / 2, f.width(),
                                        f.height()));
}

void UpdateNotificationWindow::closeWindow()
{
    // The window is only hidden; stored callbacks stay until a button takes them.
    onMain([](UpdateNotificationWindow& w) { w.hide(); });
}

void UpdateNotificationWindow::installButtonClicked()
{
    // The handler is cleared before it is called, so a second click finds it empty and answers
    // nothing.
    if (Answer answer = std::exchange(m_completionHandler, nullptr))
        answer(UpdateChoice::install, 1);
}

void UpdateNotificationWindow::nextInstallButtonClicked()
{
    if (Answer answer = std::exchange(m_completionHandler, nullptr))
        answer(UpdateChoice::install, 2);
}

void UpdateNotificationWindow::closeButtonClicked()
{
    // Other states never clear m_completionHandler. A later state's close or OK button therefore
    // answers a prompt still pending with dismiss.
    if (Answer answer = std::exchange(m_completionHandler, nullptr))
        answer(UpdateChoice::dismiss, 2);
    hide();
}

void UpdateNotificationWindow::closeButtonClickedToBlock()
{
    if (std::function<void()> block = std::exchange(m_completionBlock, nullptr))
        block();
    hide();
}

} // namespace daderuz::ui
