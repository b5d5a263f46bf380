/*
 * The permission window: a title and a description, one card each for accessibility and screen
 * recording, and a restart section. The cards' buttons ask the permission manager for a grant. The
 * manager's grant-changed signals drive showGrants(), which flips each card's look. A language
 * change rebuilds every text. Showing the window asks the manager to check the permissions again,
 * and the restart button relaunches the executable and quits this process only if the relaunch
 * started.
 */
#include "ui/recording/PermissionView.h"

#include "base/Log.h"
#include "project/LanguageManager.h"
#include "record/PermissionManager.h"
#include "shell/Relauncher.h"
#include "ui/common/Fonts.h"
#include "ui/common/KeyboardFocus.h"
#include "ui/common/SymbolImage.h"
#include "ui/common/SystemColors.h"
#include "ui/recording/PermissionCard.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace daderuz::ui {

namespace {

constexpr int kPadding = 16;
constexpr int kSpacing = 20;
constexpr int kRestartSpacing = 12;
constexpr int kLargeTitlePixelSize = 26;
constexpr int kSubheadlinePixelSize = 11;
constexpr int kHeadlinePixelSize = 13;

// The restart button: a symbol and a text on a light green rounded field
// with a green border, as wide as the window.
class RestartButton : public QAbstractButton {
public:
    static constexpr int kIconSide = 20;
    static constexpr int kVerticalPadding = 12;
    static constexpr int kCornerRadius = 8;
    static constexpr int kBorder = 2;
    static constexpr int kIconToText = 8;

    // Bold headline font, horizontal stretching and a fixed height. The keyboard focus frame uses
    // the same corner radius as the painted field.
    explicit RestartButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFont(pixelFont(kHeadlinePixelSize, QFont::Bold));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        keyboardFocus::setFrameRadius(this, kCornerRadius);
    }

    // Width is icon plus gap plus text plus twice the vertical padding used as side margins. For a
    // 100-pixel text with a 16-pixel line height: 20+8+100+24 = 152 wide and max(20,16)+24 = 44
    // high. The expanding policy still lets the layout stretch the width.
    [[nodiscard]] QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        return {kIconSide + kIconToText + fm.horizontalAdvance(text()) + 2 * kVerticalPadding,
                std::max(kIconSide, fm.height()) + 2 * kVerticalPadding};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // While the button is held down, everything is painted at 70 % opacity, which is the only
        // pressed look it has.
        if (isDown())
            p.setOpacity(0.7);
        QPainterPath field;
        // Insetting by half the 2-pixel border keeps the whole stroke inside the widget rectangle.
        const double half = kBorder / 2.0;
        field.addRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), kCornerRadius, kCornerRadius);
        QColor fill = colors::systemGreen();
        fill.setAlphaF(0.2f);
        p.fillPath(field, fill);
        p.setPen(QPen(colors::systemGreen(), kBorder));
        p.drawPath(field);

        const QFontMetrics fm(font());
        const int textWidth = fm.horizontalAdvance(text());
        // Centres the icon and text as one group. With width 300 and the 152-pixel example that is
        // (300 − 128) / 2 = 86.
        const int left = (width() - (kIconSide + kIconToText + textWidth)) / 2;
        const QColor label = palette().color(QPalette::WindowText);
        p.drawPixmap(left, (height() - kIconSide) / 2,
                     symbolImage(QString::fromLatin1(symbols::kArrowClockwiseCircleFill), kIconSide, label,
                                 devicePixelRatioF()));
        p.setPen(label);
        p.drawText(QRect(left + kIconSide + kIconToText, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   text());
    }
};

} // namespace

// Each card's callback captures this view. Accessibility is requested through a queued call, so it
// runs after the click has been fully handled. Screen recording is requested directly inside the
// click.
PermissionView::PermissionView(record::PermissionManager& permissionManager,
                               project::LanguageManager& languageManager, QWidget* parent)
    : QWidget(parent),
      m_permissionManager(permissionManager),
      m_languageManager(languageManager),
      m_title(new QLabel(this)),
      m_description(new QLabel(this)),
      m_accessibility(new PermissionCard(
          {"accessibility_permission", "accessibility_description", symbols::kMouseFill, "request_accessibility"},
          [this] {
              // As a task of its own on the main thread, after this click.
              QMetaObject::invokeMethod(
                  this, [this] { m_permissionManager.requestAccessibilityPermission(); }, Qt::QueuedConnection);
          },
          this)),
      m_screenRecording(new PermissionCard({"screen_recording_permission", "screen_recording_description",
                                            symbols::kDisplay, "grant_screen_recording"},
                                           [this] { m_permissionManager.requestScreenRecordingPermission(); }, this)),
      m_restartRequired(new QLabel(this)),
      m_restart(new RestartButton(this))
{
    setObjectName(QStringLiteral("PermissionView"));
    // The window cannot be resized; the layout below must fit inside this fixed size.
    setFixedSize(kIdealSize);
    keyboardFocus::showWithin(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);

    m_title->setFont(pixelFont(kLargeTitlePixelSize, QFont::Normal));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->addWidget(m_title);

    m_description->setFont(pixelFont(kSubheadlinePixelSize, QFont::Normal));
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    m_description->setContentsMargins(kPadding, 0, kPadding, 0);
    column->addWidget(m_description);

    column->addWidget(m_accessibility);
    column->addWidget(m_screenRecording);

    // The restart label and button sit in their own widget so they get their own padding and
    // tighter spacing than the main column.
    auto* restartSection = new QWidget(this);
    auto* restartColumn = new QVBoxLayout(restartSection);
    restartColumn->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    restartColumn->setSpacing(kRestartSpacing);
    m_restartRequired->setFont(pixelFont(kHeadlinePixelSize, QFont::Bold));
    m_restartRequired->setAlignment(Qt::AlignCenter);
    m_restartRequired->setWordWrap(true);
    QPalette green = m_restartRequired->palette();
    green.setColor(QPalette::WindowText, colors::systemGreen());
    m_restartRequired->setPalette(green);
    restartColumn->addWidget(m_restartRequired);
    restartColumn->addWidget(m_restart);
    column->addWidget(restartSection);
    // The stretch takes any spare height, which keeps the sections packed at the top.
    column->addStretch(1);

    m_restart->setObjectName(QStringLiteral("restart"));
    connect(m_restart, &QAbstractButton::clicked, this, [] { restartApplication(); });
    // Both grant signals refresh both cards; showGrants reads the current values instead of
    // relying on the signal's argument.
    connect(&m_permissionManager, &record::PermissionManager::accessibilityGrantedChanged, this,
            &PermissionView::showGrants);
    connect(&m_permissionManager, &record::PermissionManager::screenRecordingGrantedChanged, this,
            &PermissionView::showGrants);
    connect(&m_languageManager, &project::LanguageManager::selectedLanguageChanged, this,
            &PermissionView::rebuildTexts);
    // The constructor fills the texts and grant looks once itself, because the signals only cover
    // later changes.
    rebuildTexts();
    showGrants();
}

void PermissionView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs on every show, not just the first. A changed grant comes back through the manager's
    // signals to showGrants.
    m_permissionManager.checkPermissions();
}

void PermissionView::showGrants()
{
    m_accessibility->setGranted(m_permissionManager.accessibilityGranted());
    m_screenRecording->setGranted(m_permissionManager.screenRecordingGranted());
}

// Replaces every visible text in the current language, including both cards' texts.
void PermissionView::rebuildTexts()
{
    m_title->setText(m_languageManager.localized(QStringLiteral("permissions_required")));
    m_description->setText(m_languageManager.localized(QStringLiteral("permissions_description")));
    m_accessibility->rebuildTexts(m_languageManager);
    m_screenRecording->rebuildTexts(m_languageManager);
    m_restartRequired->setText(m_languageManager.localized(QStringLiteral("restart_required")));
    m_restart->setText(m_languageManager.localized(QStringLiteral("restart_app")));
    // The restart button's size hint depends on its text, so the layout is told to ask for it
    // again.
    m_restart->updateGeometry();
}

// Static, so the click handler captures nothing.
void PermissionView::restartApplication()
{
    // A new process only makes sense when one will start: otherwise the
    // user keeps this one (the helper has logged why).
    if (!shell::relaunch(shell::currentExecutable(), {}))
        return;
    QCoreApplication::quit();
}

} // namespace daderuz::ui
