/*
 * Records and displays one named global shortcut. Clicking the button starts recording: the widget
 * takes focus and grabs the keyboard, keyPressEvent filters presses into a
 * platform::KeyCombination, and assign stores it through GlobalShortcuts, stops recording and
 * keeps any failure as a localisation key in m_noteKey. rebuildTexts redraws the button, clear
 * button and note from the facility's stored shortcut and the recording flag, so it runs after
 * every change. Losing focus ends recording.
 */
#include "ui/settings/ShortcutRecorder.h"

#include "project/LanguageManager.h"
#include "shell/GlobalShortcuts.h"
#include "ui/common/SymbolImage.h"
#include "ui/common/SystemColors.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace daderuz::ui {

namespace {

// X key symbols of the keys named below.
constexpr uint32_t kXkF1 = 0xFFBE;
// F1 to F20 are consecutive symbols, so F5 is kXkF1 + 4, that is 0xFFC2.
constexpr uint32_t kXkF20 = 0xFFD1;

// The unshifted X key symbol of a pressed key: from the event's native key
// symbol where the platform gives one, else from Qt's key for the keys a
// shortcut commonly uses.
uint32_t keySymbol(const QKeyEvent& event)
{
    // Uppercase letters are folded, so F pressed with Shift held gives 'f' (0x66), the same symbol
    // as without Shift.
    uint32_t sym = event.nativeVirtualKey();
    if (sym >= 'A' && sym <= 'Z')
        sym += 'a' - 'A';
    if (sym != 0)
        return sym;
    // With no native symbol, Qt's key code is mapped instead; any key not listed here yields 0,
    // which keyPressEvent refuses.
    const int key = event.key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<uint32_t>('a' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<uint32_t>('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F20)
        return kXkF1 + static_cast<uint32_t>(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Space: return 0x20;
    case Qt::Key_Return: return 0xFF0D;
    case Qt::Key_Tab: return 0xFF09;
    default: return 0;
    }
}

unsigned modifiers(Qt::KeyboardModifiers m)
{
    // Each Qt modifier flag maps to one platform bit: Ctrl with Shift gives kModControl |
    // kModShift.
    unsigned result = platform::kModNone;
    if (m & Qt::ShiftModifier)
        result |= platform::kModShift;
    if (m & Qt::ControlModifier)
        result |= platform::kModControl;
    if (m & Qt::AltModifier)
        result |= platform::kModAlt;
    if (m & Qt::MetaModifier)
        result |= platform::kModSuper;
    return result;
}

bool isModifierKey(int key)
{
    // While recording, a press of one of these keys alone is swallowed, so holding Ctrl waits for
    // the key that completes the combination.
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_Super_L || key == Qt::Key_Super_R || key == Qt::Key_AltGr || key == Qt::Key_CapsLock ||
           key == Qt::Key_NumLock;
}

} // namespace

ShortcutRecorder::ShortcutRecorder(shell::GlobalShortcuts& shortcuts, const QString& name, QWidget* parent)
    : QWidget(parent), m_shortcuts(shortcuts), m_name(name), m_button(new QPushButton(this)),
      m_clear(new QToolButton(this)), m_note(new QLabel(this))
{
    setFocusPolicy(Qt::ClickFocus);
    m_button->setMinimumWidth(150);
    // The buttons take no focus: clicking one leaves focus on the recorder, which otherwise would
    // lose it and end recording in focusOutEvent.
    m_button->setFocusPolicy(Qt::NoFocus);
    m_clear->setIcon(QIcon(symbolImage(QStringLiteral("xmark"), 12, colors::secondaryLabel(), devicePixelRatioF())));
    m_clear->setAutoRaise(true);
    m_clear->setFocusPolicy(Qt::NoFocus);
    m_note->setStyleSheet(QStringLiteral("color: rgb(255, 59, 48); font-size: 11px;"));
    m_note->setWordWrap(true);
    m_note->hide();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    row->addWidget(m_button);
    row->addWidget(m_clear);
    column->addLayout(row);
    column->addWidget(m_note, 0, Qt::AlignRight);

    // The same button toggles between starting and ending recording.
    connect(m_button, &QPushButton::clicked, this, [this] { m_recording ? stopRecording() : startRecording(); });
    connect(m_clear, &QToolButton::clicked, this, [this] { assign(std::nullopt); });
    project::LanguageManager::observeLanguage(this, [this] { rebuildTexts(); });
}

// Modifiers are written in the order Ctrl, Alt, Shift, Super whatever their bit order. Printable
// ASCII symbols are shown uppercased: {0x66, Control|Shift} gives "Ctrl+Shift+F", {0xFFC2, Alt}
// gives "Alt+F5", and a symbol outside the named cases is shown in lowercase hex, such as
// "0xff50".
QString ShortcutRecorder::describe(const platform::KeyCombination& combination)
{
    QString text;
    if (combination.modifiers & platform::kModControl)
        text += QStringLiteral("Ctrl+");
    if (combination.modifiers & platform::kModAlt)
        text += QStringLiteral("Alt+");
    if (combination.modifiers & platform::kModShift)
        text += QStringLiteral("Shift+");
    if (combination.modifiers & platform::kModSuper)
        text += QStringLiteral("Super+");
    const uint32_t sym = combination.keysym;
    if (sym > 0x20 && sym < 0x7F)
        text += QChar(static_cast<char16_t>(sym)).toUpper();
    else if (sym >= kXkF1 && sym <= kXkF20)
        text += QStringLiteral("F%1").arg(sym - kXkF1 + 1);
    else if (sym == 0x20)
        text += QStringLiteral("Space");
    else if (sym == 0xFF0D)
        text += QStringLiteral("Return");
    else if (sym == 0xFF09)
        text += QStringLiteral("Tab");
    else
        text += QStringLiteral("0x%1").arg(sym, 0, 16);
    return text;
}

void ShortcutRecorder::assign(const std::optional<platform::KeyCombination>& combination)
{
    // An empty combination means clearing: stored stays empty and is passed to setShortcut as
    // such.
    std::optional<shell::Shortcut> stored;
    if (combination) {
        stored = shell::Shortcut::fromKeyCombination(*combination);
        if (!stored)
            return; // a key the stored form cannot name: keep recording
    }
    // Recording stops before the facility is called, releasing the keyboard grab whether or not
    // the change succeeds.
    stopRecording();
    const auto result = m_shortcuts.setShortcut(m_name, stored);
    // A success empties the note; an error with domain HotKeys and code kAlreadyTaken picks the
    // "taken" text, and any other error picks the "unavailable" text.
    m_noteKey.clear();
    if (!result)
        m_noteKey = result.error().domain == "HotKeys" &&
                            result.error().code == platform::HotKeys::kAlreadyTaken
                        ? QStringLiteral("shortcut_taken")
                        : QStringLiteral("shortcut_unavailable");
    // Runs even when stopRecording has already rebuilt, because a clear from the clear button
    // happens while not recording and the note may have changed.
    rebuildTexts();
}

void ShortcutRecorder::startRecording()
{
    m_recording = true;
    // Focus is taken first so that focusOutEvent can later end the recording; meanwhile the grab
    // routes every key press to this widget.
    setFocus(Qt::MouseFocusReason);
    grabKeyboard();
    rebuildTexts();
}

void ShortcutRecorder::stopRecording()
{
    // When not recording there is nothing to release, so calls from assign or focusOutEvent while
    // idle change nothing.
    if (!m_recording)
        return;
    m_recording = false;
    releaseKeyboard();
    rebuildTexts();
}

void ShortcutRecorder::keyPressEvent(QKeyEvent* event)
{
    if (!m_recording) {
        QWidget::keyPressEvent(event);
        return;
    }
    // While recording, every press is accepted, including those ignored below, so none reaches
    // other widgets.
    event->accept();
    const int key = event->key();
    if (isModifierKey(key) || event->isAutoRepeat())
        return;
    // Escape and BackSpace/Delete act only with no modifier held; with a modifier they fall
    // through to the checks below.
    const unsigned mods = modifiers(event->modifiers());
    if (mods == platform::kModNone && key == Qt::Key_Escape) {
        stopRecording();
        return;
    }
    if (mods == platform::kModNone && (key == Qt::Key_Backspace || key == Qt::Key_Delete)) {
        assign(std::nullopt);
        return;
    }
    const uint32_t sym = keySymbol(*event);
    const bool functionKey = sym >= kXkF1 && sym <= kXkF20;
    // A plain key (or Shift with one) would take the key from every other
    // application: refused, as are keys without a symbol.
    if (sym == 0 || (!functionKey && (mods & ~unsigned(platform::kModShift)) == 0))
        return;
    // Accepted examples: Ctrl+A, Super+Space, F5 alone. Shift+A or A alone is refused, and
    // recording goes on.
    assign(platform::KeyCombination{sym, mods});
}

void ShortcutRecorder::focusOutEvent(QFocusEvent* event)
{
    // Clicking elsewhere or switching windows ends recording without changing the stored shortcut.
    stopRecording();
    QWidget::focusOutEvent(event);
}

void ShortcutRecorder::rebuildTexts()
{
    // Reads back from the facility instead of keeping a copy, so the button shows what was
    // actually stored.
    const auto stored = m_shortcuts.shortcut(m_name);
    const auto combination = stored ? stored->keyCombination() : std::nullopt;
    if (m_recording)
        m_button->setText(project::localized(QStringLiteral("press_shortcut")));
    else if (combination)
        m_button->setText(describe(*combination));
    else
        m_button->setText(project::localized(QStringLiteral("record_shortcut")));
    // The clear button shows only when a shortcut is stored and recording is off.
    m_clear->setVisible(combination.has_value() && !m_recording);
    // m_noteKey is localised here, so the note follows a language change.
    m_note->setText(m_noteKey.isEmpty() ? QString() : project::localized(m_noteKey));
    m_note->setVisible(!m_noteKey.isEmpty());
}

} // namespace daderuz::ui
