// What the editor window asks its user while it closes: whether to save
// ("Confirm Exit", three buttons), where to save a new recording's archive,
// and, when saving failed, why and what now: try again, save elsewhere,
// discard, or go back to the editor.
//
// The editor reaches them through ExitDialogs, so tests answer them without
// a nested event loop. StandardExitDialogs shows them as window-modal Qt
// dialogs opened with open() on the editor's window, above every window of
// ours (the main window keeps itself above the others: a dialog beneath it
// would look as if the close did nothing); each answer arrives once, on the
// main thread, after the dialog has closed. A dialog still open when the
// object goes is closed without an answer.
//
// Main thread only.
#pragma once

#include <QFileDialog>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>

class QWidget;

namespace daderuz::ui {

// The exit dialog's choice.
enum class ExitAction { discard = 0, save = 1, cancel = 2 };
// What to do after a failed save.
enum class SaveFailureChoice { retry, saveElsewhere, discard, cancel };

class ExitDialogs {
public:
    virtual ~ExitDialogs() = default;

    // `note`, when not empty, is said below the question.
    virtual void askExit(QWidget* window, const QString& note, std::function<void(ExitAction)> answer) = 0;
    // The archive's location, proposing `proposedName` (without extension).
    // None: the user cancelled; an empty path: confirmed without a location.
    virtual void askArchiveLocation(QWidget* window, const QString& proposedName,
                                    std::function<void(std::optional<std::filesystem::path>)> answer) = 0;
    // Tells that saving failed and why (`reason`, in words), and asks what now.
    virtual void showSaveFailure(QWidget* window, const QString& reason,
                                 std::function<void(SaveFailureChoice)> answer) = 0;
};

class StandardExitDialogs : public QObject, public ExitDialogs {
    Q_OBJECT
public:
    // The archives' file-name extension; the save dialog filters on it, as
    // the desktop's MIME type of our archives does.
    static constexpr const char* kArchiveExtension = "vorx";

    using QObject::QObject;
    ~StandardExitDialogs() override;

    void askExit(QWidget* window, const QString& note, std::function<void(ExitAction)> answer) override;
    void askArchiveLocation(QWidget* window, const QString& proposedName,
                            std::function<void(std::optional<std::filesystem::path>)> answer) override;
    void showSaveFailure(QWidget* window, const QString& reason,
                         std::function<void(SaveFailureChoice)> answer) override;

    // The dialog shown now, or null.
    [[nodiscard]] QMessageBox* exitDialog() const { return m_exit; }
    [[nodiscard]] QFileDialog* savePanel() const { return m_savePanel; }
    [[nodiscard]] QMessageBox* failureMessage() const { return m_failure; }

private:
    QPointer<QMessageBox> m_exit;
    QPointer<QFileDialog> m_savePanel;
    QPointer<QMessageBox> m_failure;
};

} // namespace daderuz::ui
