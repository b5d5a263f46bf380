#include "ui/settings/AboutSettingsView.h"

#include "project/LanguageManager.h"
#include "shell/UpdateController.h"
#include "ui/common/AppIconImage.h"
#include "ui/common/Fonts.h"
#include "ui/settings/TestPanelView.h"

#include <QCoreApplication>
#include <QDate>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace daderuz::ui {

namespace {

constexpr int64_t kTapWindowNs = 3'000'000'000;
constexpr size_t kTapsToOpen = 5;

// Created on first use and kept for the process, so m_clock can refer to it safely; a clock passed
// in must outlive the view.
const base::Clock& processClock()
{
    static const base::MonotonicClock clock;
    return clock;
}

} // namespace

AboutSettingsView::AboutSettingsView(account::SettingsViewModel& viewModel, const base::Clock* clock, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_clock(clock ? *clock : processClock()), m_icon(new QLabel),
      m_name(new QLabel), m_version(new QLabel), m_copyright(new QLabel)
{
    auto* column = new QVBoxLayout(this);
    column->setSpacing(16);
    column->addStretch(1);
    m_icon->setPixmap(appIconImage(128, devicePixelRatioF()));
    m_icon->setFixedSize(128, 128);
    m_icon->setScaledContents(true);
    column->addWidget(m_icon, 0, Qt::AlignHCenter);
    m_name->setFont(pixelFont(22, QFont::Bold));
    column->addWidget(m_name, 0, Qt::AlignHCenter);
    m_version->setFont(pixelFont(13));
    m_version->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 128);"));
    column->addWidget(m_version, 0, Qt::AlignHCenter);
    m_copyright->setFont(pixelFont(11));
    m_copyright->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 128);"));
    m_copyright->installEventFilter(this);
    column->addWidget(m_copyright, 0, Qt::AlignHCenter);
    column->addStretch(1);
    setMinimumHeight(400);
    project::LanguageManager::observeLanguage(this, [this] { rebuildTexts(); });
}

QString AboutSettingsView::versionLine(const QString& version, const QString& build)
{
    // Empty parts fall back: version "2.3" with an empty build gives the localized version word
    // followed by "2.3 (1)".
    return QStringLiteral("%1 %2 (%3)")
        .arg(project::localized(QStringLiteral("version")), version.isEmpty() ? QStringLiteral("1.0.0") : version,
             build.isEmpty() ? QStringLiteral("1") : build);
}

void AboutSettingsView::rebuildTexts()
{
    m_name->setText(QCoreApplication::applicationName());
    // The build has no number of its own beside its version.
    m_version->setText(versionLine(shell::UpdateController::currentVersion(), QString()));
    m_copyright->setText(QStringLiteral("%1 %2 %3. %4")
                             .arg(project::localized(QStringLiteral("copyright")))
                             .arg(QDate::currentDate().year())
                             .arg(project::localized(QStringLiteral("app_name")),
                                  project::localized(QStringLiteral("all_rights_reserved"))));
}

bool AboutSettingsView::eventFilter(QObject* watched, QEvent* event)
{
    // Quick taps arrive every second one as a double click: each is a tap.
    if (watched == m_copyright &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        registerTap();
        // Returning true keeps the label from handling the click itself.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void AboutSettingsView::registerTap()
{
    const int64_t now = m_clock.nowNs();
    m_tapTimesNs.push_back(now);
    // Taps more than 3 s old are dropped; one exactly 3 s old is kept. Taps at 0, 0.5, 1, 1.5 and
    // 2 s reach five and open the panel. Taps at 0, 1, 2, 3.5 and 4 s drop the first and wait for
    // one more.
    std::erase_if(m_tapTimesNs, [now](int64_t at) { return now - at > kTapWindowNs; });
    if (m_tapTimesNs.size() < kTapsToOpen)
        return;
    m_tapTimesNs.clear();
    // The count is cleared even while a panel is open, so taps then open no second one; m_panel
    // becomes null once the panel is destroyed.
    if (m_panel)
        return;
    m_panel = new TestPanelView(m_viewModel, this);
    dialogs::open(m_panel);
}

} // namespace daderuz::ui
