// The export's save dialog: a real QFileDialog, driven as a user would.
#include "base/EventPump.h"
#include "project/LanguageManager.h"
#include "ui/editor/FileSavePanel.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using namespace daderuz;
using File = std::optional<std::filesystem::path>;

// Returns the first visible QFileDialog among the top-level windows, or null; the visibility check
// skips a dialog that is hidden but not yet deleted.
QFileDialog* openFileDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// Tests start and end in English because the language setting is shared. TearDown rejects any
// dialog still open and drains events, so deferred deletions finish before the next test.
class SavePanel : public ::testing::Test {
protected:
    void SetUp() override { project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::english); }
    void TearDown() override
    {
        if (QFileDialog* d = openFileDialog())
            d->reject();
        test::drainEvents();
        project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::english);
    }

    // Opens the panel proposing `name` in `folder`; the dialog as shown.
    QFileDialog* show(const QString& name)
    {
        // Each answer is appended, so tests can check that the callback ran exactly once. The
        // dialog is found by pumping events until it is visible, not assumed to exist right after
        // this call.
        ui::FileSavePanel::showSavePanel(nullptr, name, [this](File file) { answers.push_back(std::move(file)); });
        QFileDialog* dialog = nullptr;
        EXPECT_TRUE(test::pumpUntil([&] { return (dialog = openFileDialog()) != nullptr; }));
        // Points the dialog at the temporary folder, so the confirmed path is known in advance.
        if (dialog)
            dialog->setDirectory(folder.path());
        return dialog;
    }

    // Returns the button the dialog's button box gives the accept role, or null when there is no
    // box or no such button.
    static QPushButton* acceptButton(QFileDialog* dialog)
    {
        auto* box = dialog->findChild<QDialogButtonBox*>();
        if (!box)
            return nullptr;
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
                return qobject_cast<QPushButton*>(b);
        return nullptr;
    }

    // Finds the file name editor of Qt's widget-based dialog by its object name; this is null if
    // the dialog has no such child.
    static QLineEdit* nameField(QFileDialog* dialog) { return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

    QTemporaryDir folder;
    std::vector<File> answers;
};

TEST_F(SavePanel, ConfirmingGivesTheFileAsEditedOnce)
{
    QFileDialog* dialog = show(QStringLiteral("recording_2025-03-07_14-05-09.mp4"));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Export Video"));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Save"));
    auto* message = dialog->findChild<QLabel*>(QStringLiteral("saveMessage"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(), QStringLiteral("Select Video Save Location"));
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(dialog->nameFilters().size(), 1) << "MPEG-4 movies only";
    EXPECT_TRUE(dialog->nameFilters().value(0).contains(QStringLiteral("*.mp4")));
    EXPECT_FALSE(dialog->testOption(QFileDialog::ReadOnly)) << "folders can be made";
    ASSERT_TRUE(nameField(dialog));
    EXPECT_EQ(nameField(dialog)->text(), QStringLiteral("recording_2025-03-07_14-05-09.mp4"));
    EXPECT_TRUE(answers.empty()) << "nothing before the dialog ends";

    // The user types another name without the extension: it is added.
    nameField(dialog)->setText(QStringLiteral("demo take 2"));
    QPushButton* save = acceptButton(dialog);
    ASSERT_TRUE(save);
    EXPECT_EQ(save->text(), QStringLiteral("Save"));
    // Clicks Save the way a user would, instead of calling accept().
    save->click();
    ASSERT_TRUE(test::pumpUntil([&] { return !answers.empty(); }));
    // Drains any remaining events, so a second callback would show up as a second answer.
    test::drainEvents();
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0]);
    // The typed name has ".mp4" added and is joined to the folder the dialog was showing.
    EXPECT_EQ(*answers[0], std::filesystem::path(folder.path().toStdString()) / "demo take 2.mp4");
}

TEST_F(SavePanel, CancellingGivesNoFileOnce)
{
    QFileDialog* dialog = show(QStringLiteral("recording.mp4"));
    ASSERT_TRUE(dialog);
    // A QPointer turns null once the dialog is deleted, which shows that the panel disposes of its
    // dialog after it ends.
    QPointer<QFileDialog> alive(dialog);
    dialog->reject();
    ASSERT_TRUE(test::pumpUntil([&] { return !answers.empty(); }));
    EXPECT_TRUE(test::pumpUntil([&] { return alive.isNull(); })) << "the dialog goes when it ends";
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0]);
}

TEST_F(SavePanel, ALanguageSwitchReachesTheNextDialogNotTheOpenOne)
{
    QFileDialog* first = show(QStringLiteral("a.mp4"));
    ASSERT_TRUE(first);
    // The language is switched while the first dialog is still open, and that dialog must keep its
    // English texts.
    project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::chinese);
    test::drainEvents();
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Export Video"));
    EXPECT_EQ(first->labelText(QFileDialog::Accept), QStringLiteral("Save"));
    first->reject();
    ASSERT_TRUE(test::pumpUntil([&] { return answers.size() == 1; }));
    // Waits until the first dialog is gone, so the next show() cannot find it instead of the new
    // one.
    ASSERT_TRUE(test::pumpUntil([&] { return openFileDialog() == nullptr; }));

    QFileDialog* second = show(QStringLiteral("a.mp4"));
    ASSERT_TRUE(second);
    // The second dialog is built after the switch, so it takes the Chinese texts.
    EXPECT_EQ(second->windowTitle(), QStringLiteral("导出视频"));
    EXPECT_EQ(second->labelText(QFileDialog::Accept), QStringLiteral("保存"));
    EXPECT_EQ(second->findChild<QLabel*>(QStringLiteral("saveMessage"))->text(), QStringLiteral("选择视频保存位置"));
}

} // namespace
