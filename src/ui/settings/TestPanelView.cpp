/*
 * Shows a small frameless sheet with a developer-mode switch, a note and a restart button. The
 * switch starts from the stored flag; toggling it stores the new value, recolours the restart
 * button and signs the user out silently. The restart button signs out, then relaunches the
 * executable and quits this process once the sign-out's callback runs.
 */
#include "ui/settings/TestPanelView.h"

#include "account/SettingsViewModel.h"
#include "base/SettingsKeys.h"
#include "shell/Relauncher.h"
#include "ui/common/Fonts.h"
#include "ui/common/KeyboardFocus.h"
#include "ui/common/SymbolImage.h"
#include "ui/common/SystemColors.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace daderuz::ui {

namespace {
const QColor kOrange(255, 149, 0);
const QColor kBlue(0, 122, 255);
} // namespace

TestPanelView::TestPanelView(account::SettingsViewModel& viewModel, QWidget* parent)
    : Dialog(parent, Qt::Sheet | Qt::FramelessWindowHint, Made::anywhere), m_viewModel(viewModel),
      m_switch(new QCheckBox(QStringLiteral("开发者模式"))), m_restart(new QPushButton), m_close(new QToolButton)
{
    setFixedSize(280, 160);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 12, 8);
    auto* hammer = new SymbolView(QStringLiteral("hammer.fill"), 14, kOrange);
    header->addWidget(hammer);
    auto* title = new QLabel(QStringLiteral("开发者选项"));
    title->setFont(pixelFont(13, QFont::Medium));
    header->addWidget(title);
    header->addStretch(1);
    m_close->setAutoRaise(true);
    m_close->setIcon(QIcon(symbolImage(QStringLiteral("xmark"), 12, colors::secondaryLabel(), devicePixelRatioF())));
    // The close button dismisses the sheet by rejecting the dialog.
    connect(m_close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(m_close);
    column->addLayout(header);

    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 12, 12, 12);
    body->setSpacing(16);
    auto* options = new QVBoxLayout;
    options->setSpacing(8);
    // The switch reflects the stored flag as it is when the panel is built.
    m_switch->setChecked(base::Defaults::isDev());
    options->addWidget(m_switch);
    auto* noteRow = new QHBoxLayout;
    noteRow->setSpacing(4);
    noteRow->addWidget(new SymbolView(QStringLiteral("info.circle"), 12, kBlue));
    auto* note = new QLabel(QStringLiteral("切换后需要重启应用生效"));
    note->setFont(pixelFont(11));
    note->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 128);"));
    noteRow->addWidget(note);
    noteRow->addStretch(1);
    options->addLayout(noteRow);
    body->addLayout(options);
    m_restart->setText(QStringLiteral("立即重启"));
    m_restart->setFont(pixelFont(12));
    m_restart->setFlat(true);
    m_restart->setIcon(
        QIcon(symbolImage(QStringLiteral("arrow.triangle.2.circlepath"), 12, Qt::white, devicePixelRatioF())));
    body->addWidget(m_restart);
    column->addLayout(body);
    // Called once here so the button's colour matches the switch before any toggle.
    paintRestartButton(m_switch->isChecked());

    connect(m_switch, &QCheckBox::toggled, this, [this](bool on) {
        base::Defaults::setIsDev(on);
        paintRestartButton(on);
        // The silent sign-out runs on every toggle, in either direction.
        m_viewModel.logoutSilently();
    });
    connect(m_restart, &QPushButton::clicked, this, &TestPanelView::restart);
    keyboardFocus::setFrameRadius(m_restart, 4);
}

void TestPanelView::paintRestartButton(bool isDev)
{
    // Orange while developer mode is on, blue otherwise; the whole style sheet is replaced each
    // time.
    m_restart->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 4px; "
                                            "padding: 6px 12px; }")
                                 .arg((isDev ? kOrange : kBlue).name()));
}

void TestPanelView::restart()
{
    // m_restarting ignores further clicks while a sign-out and relaunch are pending.
    if (m_restarting)
        return;
    m_restarting = true;
    // The callback may run after the panel is gone, so it holds a QPointer and touches the panel
    // only while the panel exists.
    QPointer<TestPanelView> self(this);
    m_viewModel.logoutSilently([self] {
        // A new process only makes sense when one will start: otherwise the
        // user keeps this one (the helper has logged why).
        if (!shell::relaunch(shell::currentExecutable(), {})) {
            if (self)
                self->m_restarting = false;
            return;
        }
        // Quitting happens only once a new process has been started.
        QCoreApplication::quit();
    });
}

} // namespace daderuz::ui
