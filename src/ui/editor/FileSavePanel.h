// Asks the user where an exported movie is to be written.
//
// FileSavePanel::showSavePanel() returns at once; the completion runs once,
// on the main thread, when the dialog ends: with the chosen file (as edited
// in the dialog), or with none when the user cancelled. The texts are looked
// up in the interface language when the dialog opens and stay as they are
// while it is open.
//
// The dialog itself is a SaveFileDialog: in the application a file panel of
// the window the user asked from (ui/common/Dialogs.h), opened with open();
// tests hand in a double.
//
// Main thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <optional>

namespace daderuz::ui {

class SaveFileDialog {
public:
    using Completion = std::function<void(std::optional<std::filesystem::path> file)>;

    // What the dialog shows and allows.
    struct Request {
        QString title;
        QString message; // a line above the file list
        QString prompt;  // the confirm button
        QString defaultName;
        QStringList mimeTypes;    // the only file types offered
        QString defaultSuffix;    // added to a typed name without one
        bool canCreateDirectories = true;
        QPointer<QWidget> owner;  // the window it is opened for
    };

    virtual ~SaveFileDialog() = default;
    // Opens the dialog and returns at once; `done` runs once when it ends.
    virtual void open(const Request& request, Completion done) = 0;

    // A QFileDialog (the application's; a new dialog each time).
    static SaveFileDialog& platform();
};

class FileSavePanel {
public:
    // The dialog for an MPEG-4 movie proposed as `defaultName` (with its
    // extension), in the interface language.
    [[nodiscard]] static SaveFileDialog::Request request(const QString& defaultName);

    // Opened for `owner`'s window.
    static void showSavePanel(QWidget* owner, const QString& defaultName, SaveFileDialog::Completion completion,
                              SaveFileDialog& dialog = SaveFileDialog::platform());
};

} // namespace daderuz::ui
