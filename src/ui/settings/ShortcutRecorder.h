// The recorder of one global shortcut: shows the combination stored for its
// name (or an invitation to record one), records a new one when clicked
// (the next key pressed with Ctrl, Alt or Super, or a function key alone;
// Escape gives up, BackSpace or Delete alone clears), and offers a clear
// button. Every change is stored and registered at once through the global
// shortcut facility; a combination that cannot be registered (another
// application holds it) is reported in the note beside the recorder, which
// the next successful change empties.
//
// Main thread only.
#pragma once

#include "platform/HotKeys.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace daderuz::shell {
class GlobalShortcuts;
}

namespace daderuz::ui {

class ShortcutRecorder : public QWidget {
    Q_OBJECT
public:
    ShortcutRecorder(shell::GlobalShortcuts& shortcuts, const QString& name, QWidget* parent = nullptr);

    [[nodiscard]] bool isRecording() const { return m_recording; }
    [[nodiscard]] QPushButton* button() const { return m_button; }
    [[nodiscard]] QToolButton* clearButton() const { return m_clear; }
    [[nodiscard]] QLabel* note() const { return m_note; }

    // Stores (none: clears) the combination and reports the outcome.
    void assign(const std::optional<platform::KeyCombination>& combination);

    // How a combination is shown ("Ctrl+Shift+F").
    [[nodiscard]] static QString describe(const platform::KeyCombination& combination);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void startRecording();
    void stopRecording();
    void rebuildTexts();

    shell::GlobalShortcuts& m_shortcuts;
    QString m_name;
    QPushButton* m_button;
    QToolButton* m_clear;
    QLabel* m_note;
    QString m_noteKey;
    bool m_recording = false;
};

} // namespace daderuz::ui
