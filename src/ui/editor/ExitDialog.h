// What the editor window asks its user while it closes: whether to save
// ("Confirm Exit", three buttons), where to save a new recording's archive,
// and, when saving failed, why.
//
// The editor reaches them through ExitDialogs, so tests answer them without
// a nested event loop. StandardExitDialogs shows them as window-modal Qt
// dialogs opened with open() on the editor's window; each answer arrives
// once, on the main thread, after the dialog has closed. A dialog still open
// when the object goes is closed without an answer.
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

class ExitDialogs {
public:
    virtual ~ExitDialogs() = default;

    virtual void askExit(QWidget* window, std::function<void(ExitAction)> answer) = 0;
    // The archive's location, proposing `proposedName` (without extension).
    // None: the user cancelled; an empty path: confirmed without a location.
    virtual void askArchiveLocation(QWidget* window, const QString& proposedName,
                                    std::function<void(std::optional<std::filesystem::path>)> answer) = 0;
    // Tells that saving failed and why; `dismissed` once the user closed it.
    virtual void showSaveFailure(QWidget* window, const QString& reason, std::function<void()> dismissed) = 0;
};

class StandardExitDialogs : public QObject, public ExitDialogs {
    Q_OBJECT
public:
    // The archives' file-name extension; the save dialog filters on it, as
    // the desktop's MIME type of our archives does.
    static constexpr const char* kArchiveExtension = "vorx";

    using QObject::QObject;
    ~StandardExitDialogs() override;

    void askExit(QWidget* window, std::function<void(ExitAction)> answer) override;
    void askArchiveLocation(QWidget* window, const QString& proposedName,
                            std::function<void(std::optional<std::filesystem::path>)> answer) override;
    void showSaveFailure(QWidget* window, const QString& reason, std::function<void()> dismissed) override;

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
