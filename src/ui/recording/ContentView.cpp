/*
 * Builds the fixed-size, white set-up view of the main window over a MainWindowViewModel that it
 * creates and that its child views share by reference. It reports its visibility to the model:
 * appear() on the first show, and disappear() on a hide that is not a minimise, or on destruction
 * while still on screen. An event filter on the top-level window catches Move events, and
 * checkScreen() passes a change of display to the model's handleScreenChange(). Every changed
 * signal from the model makes the toast re-read its text and whether it is showing.
 */
#include "ui/recording/ContentView.h"

#include "platform/WindowSystem.h"
#include "ui/common/Fonts.h"
#include "ui/common/SystemColors.h"
#include "ui/common/ViewModelOwner.h"
#include "ui/recording/AppHeaderView.h"
#include "ui/recording/MainWindowServices.h"
#include "ui/recording/MainWindowViewModel.h"
#include "ui/recording/RecordButton.h"
#include "ui/recording/RecordingModeView.h"
#include "ui/recording/RecordingSettings.h"
#include "ui/recording/ResolutionPickerView.h"
#include "ui/recording/ScreenSelectionView.h"
#include "ui/recording/ToastView.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace daderuz::ui {

// Delegates to the other constructor with the application's shared services.
ContentView::ContentView(QWidget* parent) : ContentView(MainWindowServices::shared(), parent) {}

// The model is created first, with this view as its QObject parent, because every child view below
// takes a reference to it.
ContentView::ContentView(MainWindowServices& services, QWidget* parent)
    : QWidget(parent), m_model(new MainWindowViewModel(services, this))
{
    setObjectName(QStringLiteral("ContentView"));
    // The size is fixed, and sizeHint() returns the same kIdealSize, so layouts around the view
    // cannot stretch it.
    setFixedSize(kIdealSize);
    // The light look whatever the desktop's theme: white, black text, the
    // accent as the controls' highlight.
    QPalette light = palette();
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::WindowText, Qt::black);
    light.setColor(QPalette::Text, Qt::black);
    light.setColor(QPalette::ButtonText, Qt::black);
    light.setColor(QPalette::Highlight, colors::accentGreen());
    setPalette(light);

    // The toast is created with this view as its parent but is never added to the layout, so the
    // column does not place it.
    m_header = new AppHeaderView(this);
    m_modeView = new RecordingModeView(*m_model, this);
    m_screenView = new ScreenSelectionView(*m_model, this);
    m_resolutionView = new ResolutionPickerView(*m_model, this);
    m_settingsView = new RecordingSettings(*m_model, this);
    m_startButton = new RecordButton(*m_model, this);
    m_toast = new ToastView(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, kDefaultPadding, 0, kDefaultPadding);
    column->setSpacing(kSpacing);
    // The order of addWidget() calls is the top-to-bottom order on screen.
    for (QWidget* w : {static_cast<QWidget*>(m_header), static_cast<QWidget*>(m_modeView),
                       static_cast<QWidget*>(m_screenView), static_cast<QWidget*>(m_resolutionView),
                       static_cast<QWidget*>(m_settingsView)})
        column->addWidget(w);
    // The column has no side margins, so only the start button gets kDefaultPadding on its left
    // and right, through its own row.
    auto* buttonRow = new QHBoxLayout();
    buttonRow->setContentsMargins(kDefaultPadding, 0, kDefaultPadding, 0);
    buttonRow->addWidget(m_startButton);
    column->addLayout(buttonRow);
    // The stretch takes up any spare height, which keeps the controls packed against the top.
    column->addStretch(1);

    // The toast listens to the model's general changed signal, so every model change re-applies
    // the message and the showing flag.
    connect(m_model, &MainWindowViewModel::changed, this, &ContentView::showToast);
}

ContentView::~ContentView()
{
    // This balances appear() only while the view still counts as on screen; an earlier real hide
    // has already called disappear().
    if (m_onScreen)
        m_model->disappear();
    destroyWithViewModel(this, m_model);
}

void ContentView::showToast()
{
    m_toast->setMessage(m_model->toastMessage());
    m_toast->setShowing(m_model->showScreenChangeToast());
}

void ContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A minimise leaves m_onScreen true, so restoring the window shows the view again without a
    // second appear().
    if (m_onScreen)
        return;
    m_onScreen = true;
    m_model->appear();
    // window() changes if the view is reparented, so the filter moves from the old top-level to
    // the new one.
    if (m_watchedWindow != window()) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    // Only the starting display is recorded here, so the first show is not counted as a screen
    // change. If the screen is unknown, m_display stays empty and the first Move onto a known
    // screen counts as a change.
    const auto screen = platform::WindowSystem::screenOf(window());
    m_display = screen ? std::optional(screen->displayId) : std::nullopt;
}

void ContentView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Minimising is no leaving.
    if (!m_onScreen || (window()->windowState() & Qt::WindowMinimized))
        return;
    m_onScreen = false;
    m_model->disappear();
}

bool ContentView::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed, never consumed: it always goes on to the base filter.
    if (watched == m_watchedWindow && m_onScreen && event->type() == QEvent::Move)
        checkScreen();
    return QWidget::eventFilter(watched, event);
}

// The window "did change screen" when the display holding most of it changes.
void ContentView::checkScreen()
{
    const auto screen = platform::WindowSystem::screenOf(window());
    // Nothing happens without a known screen or on the same display. For example, a move within
    // display 1 returns here; a move that puts most of the window on display 2 stores 2 and tells
    // the model.
    if (!screen || (m_display && *m_display == screen->displayId))
        return;
    m_display = screen->displayId;
    m_model->handleScreenChange(*screen);
}

void ContentView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The background is filled with white whatever the palette says.
    p.fillRect(rect(), Qt::white);
}

} // namespace daderuz::ui
