/*
 * Implements the save dialog on Qt's own QFileDialog. QtSaveFileDialog configures the dialog from
 * a Request, opens it in the Movies folder (or home when that folder is missing), and places the
 * message as a label row above the dialog's grid. When the dialog finishes, the accepted name is
 * turned into a filesystem path. platform() hands out one shared instance. FileSavePanel::request
 * fills in the localised texts and the MP4 type, and showSavePanel adds the owner and opens the
 * dialog.
 */
#include "ui/editor/FileSavePanel.h"

#include "project/LanguageManager.h"
#include "ui/common/Dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QStandardPaths>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace daderuz::ui {

namespace {

// Puts `message` above everything else of Qt's own file dialog (a grid).
void addMessageLine(QFileDialog& dialog, const QString& message)
{
    // A dialog whose layout is not a grid, or an empty message, leaves the dialog as it is.
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (!grid || message.isEmpty())
        return;
    struct Placed {
        QLayoutItem* item;
        int row, column, rowSpan, columnSpan;
    };
    std::vector<Placed> placed;
    // Each item's cell is read before takeAt(0), because taking an item renumbers the rest; index
    // 0 therefore always names the next remaining item.
    while (grid->count() > 0) {
        Placed p{nullptr, 0, 0, 0, 0};
        grid->getItemPosition(0, &p.row, &p.column, &p.rowSpan, &p.columnSpan);
        p.item = grid->takeAt(0);
        placed.push_back(p);
    }
    int columns = 1;
    for (const Placed& p : placed) {
        // Every item moves down one row to free row 0. `columns` becomes the widest extent: an
        // item at column 1 spanning 2 gives 3.
        grid->addItem(p.item, p.row + 1, p.column, p.rowSpan, p.columnSpan, p.item->alignment());
        columns = std::max(columns, p.column + p.columnSpan);
    }
    auto* label = new QLabel(message, &dialog);
    label->setObjectName(QStringLiteral("saveMessage"));
    label->setWordWrap(true);
    // The label spans every column found, so it stretches across the whole dialog.
    grid->addWidget(label, 0, 0, 1, columns);
}

class QtSaveFileDialog final : public SaveFileDialog {
public:
    void open(const Request& request, Completion done) override
    {
        // Qt's own dialog, so that the message line can be shown.
        QFileDialog* dialog = dialogs::filePanel(request.owner, request.title, QFileDialog::AcceptSave);
        // Qt's ReadOnly option removes folder creation, so it is set exactly when creating
        // directories is not allowed.
        dialog->setOption(QFileDialog::ReadOnly, !request.canCreateDirectories);
        dialog->setMimeTypeFilters(request.mimeTypes);
        dialog->setDefaultSuffix(request.defaultSuffix);
        dialog->setLabelText(QFileDialog::Accept, request.prompt);
        QString folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
        if (folder.isEmpty() || !QDir(folder).exists())
            folder = QDir::homePath();
        dialog->setDirectory(folder);
        dialog->selectFile(request.defaultName);
        addMessageLine(*dialog, request.message);

        // A shared_ptr holds the completion so the lambda stays copyable. std::exchange empties it
        // on the first run, so a second finished signal returns early instead of calling `done`
        // again.
        auto pending = std::make_shared<Completion>(std::move(done));
        QObject::connect(dialog, &QDialog::finished, dialog, [dialog, pending](int result) {
            Completion completion = std::exchange(*pending, nullptr);
            if (!completion)
                return;
            std::optional<std::filesystem::path> file;
            if (result == QDialog::Accepted) {
                const QStringList files = dialog->selectedFiles();
                // Hands std::filesystem::path the file system's byte form of the name; an empty
                // first entry leaves `file` empty, as a cancel does.
                if (!files.isEmpty() && !files.first().isEmpty())
                    file = std::filesystem::path(QFile::encodeName(files.first()).toStdString());
            }
            completion(std::move(file));
        });
        dialogs::open(dialog);
    }
};

} // namespace

SaveFileDialog& SaveFileDialog::platform()
{
    // Built on first use. The dialog keeps no state between calls to open, so one instance serves
    // every caller.
    static QtSaveFileDialog dialog;
    return dialog;
}

SaveFileDialog::Request FileSavePanel::request(const QString& defaultName)
{
    SaveFileDialog::Request r;
    r.title = project::localized(QStringLiteral("export_video"));
    r.message = project::localized(QStringLiteral("select_video_save_location"));
    r.prompt = project::localized(QStringLiteral("save"));
    r.defaultName = defaultName;
    r.mimeTypes = {QStringLiteral("video/mp4")};
    r.defaultSuffix = QStringLiteral("mp4");
    r.canCreateDirectories = true;
    return r;
}

void FileSavePanel::showSavePanel(QWidget* owner, const QString& defaultName, SaveFileDialog::Completion completion,
                                  SaveFileDialog& dialog)
{
    SaveFileDialog::Request r = request(defaultName);
    r.owner = owner;
    dialog.open(r, std::move(completion));
}

} // namespace daderuz::ui
