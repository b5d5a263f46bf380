// The export options dialog over settings of its own: the chips follow what
// is stored (with its fallbacks), a chip stores its raw value, the export
// button hands on the stored choices, and what is shown below the options
// follows the export's state.
#include "base/EventPump.h"
#include "support/TestEnv.h"
#include "base/SettingsKeys.h"
#include "base/UserDefaults.h"
#include "project/LanguageManager.h"
#include "ui/editor/ExportDialogState.h"
#include "ui/editor/ResolutionModalView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <tuple>

namespace {

using namespace daderuz;
using ui::FrameRateOption;
using ui::ResolutionOption;
using ui::VideoQuality;
namespace keys = base::settings;

using Chosen = std::tuple<ResolutionOption, FrameRateOption, VideoQuality>;

// The index of the one highlighted chip of a row, -1 for none or several.
int highlighted(const QList<QAbstractButton*>& chips)
{
    // Starts at -1. A second checked chip returns -1 at once, so checks {off, on, off} give 1 and
    // {on, on, off} give -1.
    int found = -1;
    for (int i = 0; i < chips.size(); ++i) {
        if (!chips[i]->isChecked())
            continue;
        if (found >= 0)
            return -1;
        found = i;
    }
    return found;
}

// Chip captions in chip order, for comparison as one list.
QStringList texts(const QList<QAbstractButton*>& chips)
{
    QStringList out;
    for (const QAbstractButton* chip : chips)
        out << chip->text();
    return out;
}

// Each test gets a fresh temporary settings file, an export state and at most one dialog at a
// time.
class ResolutionModal : public ::testing::Test {
protected:
    // The language manager is shared by the whole test program, so every test starts in English.
    void SetUp() override { project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::english); }

    // A dialog for a 16:9 recording of 3456 × 1944.
    ui::ResolutionModalView* open()
    {
        // The dialog reads and writes the temporary defaults, never the user's settings. The
        // callback only records each export's three choices, so tests can count and compare them.
        dialog = new ui::ResolutionModalView(
            state, 16.0 / 9.0, QSizeF(3456, 1944),
            [this](ResolutionOption r, FrameRateOption f, VideoQuality q) { exported.emplace_back(r, f, q); },
            defaults);
        dialog->show();
        test::drainEvents();
        return dialog;
    }

    void store(const char* key, const QVariant& value) { defaults.setValue(QString::fromLatin1(key), value); }

    static void shoot(QWidget* widget, const char* name)
    {
        // Nothing is saved unless shotPath gives a path.
        if (const QString shot = test::shotPath(QStringLiteral("exportdialog-%1.png").arg(QLatin1String(name)));
            !shot.isEmpty())
            widget->grab().save(shot);
    }

    // Declared before the defaults, whose file lives inside it, so the folder exists first and is
    // removed last.
    QTemporaryDir dir;
    base::UserDefaults defaults{dir.filePath(QStringLiteral("Daderuz.conf"))};
    ui::ExportDialogState state;
    // A QPointer becomes null when the dialog is destroyed, including when it deletes itself on
    // cancel; deleting a null pointer in TearDown is then harmless.
    QPointer<ui::ResolutionModalView> dialog;
    std::vector<Chosen> exported;

    // Deletes the dialog before the state and defaults it was built with are destroyed.
    void TearDown() override { delete dialog.data(); }
};

TEST_F(ResolutionModal, TheHighlightAndTheExportFollowTheStoredChoicesWithTheirFallbacks)
{
    struct Case {
        // An empty optional removes the key, so the dialog's fallback applies.
        std::optional<QVariant> resolution, frameRate, quality;
        int chips[3]; // highlighted index per row
        Chosen sent;
        const char* sizeLine;
    } cases[] = {
        {{}, {}, {}, {1, 2, 1}, {ResolutionOption::p1080, FrameRateOption::fps60, VideoQuality::medium},
         "1080p (1920×1080)"},
        {QStringLiteral("4K"), 24, 0.5, {1, 2, 1},
         {ResolutionOption::p1080, FrameRateOption::fps60, VideoQuality::medium}, "1080p (1920×1080)"},
        {QStringLiteral("720p"), 15, 0.3, {0, 0, 0}, {ResolutionOption::p720, FrameRateOption::fps15, VideoQuality::low},
         "720p (1280×720)"},
        {QStringLiteral("原始"), 30, 1.0, {3, 1, 2},
         {ResolutionOption::original, FrameRateOption::fps30, VideoQuality::high}, "原始 (3456×1944)"},
    };
    for (const Case& c : cases) {
        for (auto [key, value] : {std::pair{keys::kSelectedResolution, c.resolution},
                                  std::pair{keys::kSelectedFrameRate, c.frameRate},
                                  std::pair{keys::kSelectedQuality, c.quality}}) {
            // Every key is either written or removed, so no case sees a setting left over by the
            // one before it.
            if (value)
                store(key, *value);
            else
                defaults.remove(QString::fromLatin1(key));
        }
        exported.clear();
        // A new dialog per case, so each reads the settings as it opens.
        open();
        const std::string label = c.sizeLine;
        EXPECT_EQ(highlighted(dialog->resolutionChips()), c.chips[0]) << label;
        EXPECT_EQ(highlighted(dialog->frameRateChips()), c.chips[1]) << label;
        EXPECT_EQ(highlighted(dialog->qualityChips()), c.chips[2]) << label;
        EXPECT_EQ(dialog->sizeLine()->text(), QString::fromUtf8(c.sizeLine));
        dialog->exportButton()->click();
        ASSERT_EQ(exported.size(), 1u) << label;
        EXPECT_EQ(exported[0], c.sent) << label;
        // The QPointer check fails if the export closed and destroyed the dialog.
        EXPECT_TRUE(dialog && dialog->isVisible()) << "exporting leaves the dialog open";
        // Deleted before the next case opens its own, so focus and checks never involve two
        // dialogs.
        delete dialog.data();
    }
}

TEST_F(ResolutionModal, AChipStoresItsRawValueAndEveryWriterMovesTheHighlight)
{
    open();
    // The chip stores its caption text as is, not an enum value.
    dialog->resolutionChips()[3]->click();
    EXPECT_EQ(defaults.value(QString::fromLatin1(keys::kSelectedResolution)).toString(), QStringLiteral("原始"));
    EXPECT_EQ(highlighted(dialog->resolutionChips()), 3);
    EXPECT_EQ(dialog->sizeLine()->text(), QStringLiteral("原始 (3456×1944)"));
    // Clicking the checked chip leaves it checked rather than clearing the row.
    dialog->resolutionChips()[3]->click(); // the current one stays current
    EXPECT_EQ(highlighted(dialog->resolutionChips()), 3);
    dialog->frameRateChips()[0]->click();
    EXPECT_EQ(defaults.value(QString::fromLatin1(keys::kSelectedFrameRate)).toInt(), 15);
    EXPECT_EQ(highlighted(dialog->frameRateChips()), 0);
    dialog->qualityChips()[2]->click();
    EXPECT_EQ(defaults.value(QString::fromLatin1(keys::kSelectedQuality)).toDouble(), 1.0);
    EXPECT_EQ(highlighted(dialog->qualityChips()), 2);

    // Another view writing the setting (the export button shares it).
    ui::storeOption(ResolutionOption::p2K, defaults);
    // The dialog follows the stored setting, so a write from elsewhere moves the highlight to 2K
    // (index 2) and updates the size line.
    EXPECT_EQ(highlighted(dialog->resolutionChips()), 2);
    EXPECT_EQ(dialog->sizeLine()->text(), QStringLiteral("2K (2560×1440)"));

    dialog->exportButton()->click();
    ASSERT_EQ(exported.size(), 1u);
    // Export sends the latest value of each row: 2K from the outside write, 15 fps and high from
    // the clicks.
    EXPECT_EQ(exported[0], (Chosen{ResolutionOption::p2K, FrameRateOption::fps15, VideoQuality::high}));
}

// While an export is prepared, its options and the cancel stay free, but
// the export button waits for its end: one export at a time.
TEST_F(ResolutionModal, BelowTheOptionsItShowsTheExportsStateAndLocksWhileAnExportIsUnderWay)
{
    open();
    shoot(dialog, "idle");
    struct Case {
        const char* name;
        bool preparing, rendering;
        // Without a start time the elapsed clock stays hidden even while rendering.
        std::optional<double> start;
        double progress, elapsed;
        QString failure;
        // shown
        bool preparingLine, progressSection, clock, failureLine, enabled, exportEnabled;
        const char* progressText;
        const char* elapsedText;
    } cases[] = {
        {"idle", false, false, {}, 0, 0, {}, false, false, false, false, true, true, nullptr, nullptr},
        {"preparing", true, false, {}, 0, 0, {}, true, false, false, false, true, false, nullptr, nullptr},
        {"rendering", false, true, 12.0, 0.29, 75.4, {}, false, true, true, false, false, false, "Exporting - 28%",
         "01:15"},
        {"rendering without a start", false, true, {}, 0.57, 3725, {}, false, true, false, false, false, false,
         "Exporting - 56%", nullptr},
        {"failed", false, false, {}, 0, 0, QStringLiteral("No space left on device"), false, false, false, true, true,
         true, nullptr, nullptr},
        {"ended", false, false, {}, 0, 0, {}, false, false, false, false, true, true, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // All six setters run in every case, so each case overwrites the whole state left by the
        // one before. Draining events then lets the dialog's updates arrive before the checks.
        state.setPreparing(c.preparing);
        state.setRendering(c.rendering);
        state.setExportStartTime(c.start);
        state.setRenderProgress(c.progress);
        state.setElapsedTime(c.elapsed);
        state.setFailureReason(c.failure);
        test::drainEvents();
        EXPECT_EQ(dialog->preparingLine()->isVisible(), c.preparingLine) << c.name;
        // The preparing text is checked even while the line is hidden.
        EXPECT_EQ(dialog->preparingLine()->text(), QStringLiteral("Preparing...")) << c.name;
        EXPECT_EQ(dialog->progressSection()->isVisible(), c.progressSection) << c.name;
        EXPECT_EQ(dialog->elapsedLine()->isVisible(), c.clock) << c.name;
        EXPECT_EQ(dialog->failureLine()->isVisible(), c.failureLine) << c.name;
        if (c.failureLine) {
            EXPECT_EQ(dialog->failureLine()->text(), QStringLiteral("The export failed: No space left on device"));
        }
        if (c.progressText) {
            EXPECT_EQ(dialog->progressLine()->text(), QString::fromLatin1(c.progressText)) << c.name;
        }
        if (c.elapsedText) {
            EXPECT_EQ(dialog->elapsedLine()->text(), QString::fromLatin1(c.elapsedText)) << c.name;
        }
        // Chips and cancel lock only while rendering; while preparing they stay free, and only
        // export waits.
        for (const auto* row : {&dialog->resolutionChips(), &dialog->frameRateChips(), &dialog->qualityChips()})
            for (const QAbstractButton* chip : *row)
                EXPECT_EQ(chip->isEnabled(), c.enabled) << c.name << " " << chip->text().toStdString();
        EXPECT_EQ(dialog->cancelButton()->isEnabled(), c.enabled) << c.name;
        EXPECT_EQ(dialog->exportButton()->isEnabled(), c.exportEnabled) << c.name;
        // Lines appearing or hiding never change the dialog's width.
        EXPECT_EQ(dialog->width(), ui::ResolutionModalView::kWidth) << c.name;
        if (std::string_view(c.name) == "preparing" || std::string_view(c.name) == "rendering" ||
            std::string_view(c.name) == "failed")
            shoot(dialog, c.name);
    }
    // The last case left progress at 0.
    EXPECT_EQ(dialog->progressBar()->value(), 0);
    state.setRendering(true);
    state.setRenderProgress(0.42);
    // The bar's value over its maximum must equal 0.42 exactly, e.g. 42 of 100.
    EXPECT_EQ(dialog->progressBar()->value() * 1.0 / dialog->progressBar()->maximum(), 0.42);
}

// The pixels of `widget` (grabbed as the dialog is painted) in the colour
// that marks the keyboard focus.
int focusPixels(QWidget* widget)
{
    const QImage picture = widget->grab().toImage();
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            // Each channel must be within 40 of (0, 122, 255): (10, 130, 250) counts, while (60,
            // 122, 255) does not. The comparison adds 1 or 0.
            count += std::abs(c.red() - 0) < 40 && std::abs(c.green() - 122) < 40 && std::abs(c.blue() - 255) < 40;
        }
    return count;
}

// The keyboard starts on the chosen resolution, and the control that has it
// is marked: Space on the dialog as it opens (with real keys) chooses
// nothing new, whatever was chosen, and Tab moves the mark.
TEST_F(ResolutionModal, SpaceAsItOpensKeepsTheStoredChoiceAndTheFocusShows)
{
    // xdotool sends real keys through X, so without an xcb X server the test is skipped.
    if (!test::haveXServer() || QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "real keys need an X server";
    const QString key = QString::fromLatin1(keys::kSelectedResolution);
    for (const char* stored : {"1080p", "2K", "原始", "720p"}) {
        SCOPED_TRACE(stored);
        // Stored before opening, so the dialog opens on that choice.
        store(keys::kSelectedResolution, QString::fromUtf8(stored));
        open();
        dialog->activateWindow();
        // Real keys go to the active window, so the test waits up to 10 s for the dialog to become
        // active.
        ASSERT_TRUE(test::pumpUntil([&] { return QApplication::activeWindow() == dialog; }, 10000));
        test::drainEvents();
        const int chosen = highlighted(dialog->resolutionChips());
        QAbstractButton* focused = dialog->resolutionChips()[chosen];
        EXPECT_EQ(QApplication::focusWidget(), focused) << "the keyboard is on the chosen resolution";
        // More than 40 focus-coloured pixels on the focused chip, and none on the other chips.
        EXPECT_GT(focusPixels(focused), 40) << "and it shows";
        for (QAbstractButton* chip : dialog->resolutionChips()) {
            if (chip != focused) {
                EXPECT_EQ(focusPixels(chip), 0) << chip->text().toStdString();
            }
        }
        // Only one screenshot is taken, for the 1080p run (index 1).
        if (chosen == 1)
            shoot(dialog, "keyboard-focus");
        // Pumping 300 ms with a never-true condition gives the key time to arrive and be handled.
        ASSERT_EQ(test::run("xdotool key space"), 0);
        test::pumpUntil([] { return false; }, 300);
        // Space must neither store a new value nor move the highlight.
        EXPECT_EQ(defaults.value(key).toString().toStdString(), stored) << "the stored choice stays";
        EXPECT_EQ(highlighted(dialog->resolutionChips()), chosen);

        // Tab to the buttons: the one that has the keyboard is marked.
        for (int tab = 0; tab < 20 && QApplication::focusWidget() != dialog->cancelButton(); ++tab) {
            // Tabs at most 20 times until cancel has the focus; the ASSERT below fails if it never
            // gets there.
            ASSERT_EQ(test::run("xdotool key Tab"), 0);
            test::pumpUntil([] { return false; }, 50);
        }
        ASSERT_EQ(QApplication::focusWidget(), dialog->cancelButton());
        // The mark follows the focus: it is on cancel, and neither export nor the chip that first
        // had the focus still shows it.
        EXPECT_GT(focusPixels(dialog->cancelButton()), 40);
        EXPECT_EQ(focusPixels(dialog->exportButton()), 0);
        EXPECT_EQ(focusPixels(focused), 0);
        delete dialog.data();
    }
}

TEST_F(ResolutionModal, CancelClosesTheDialog)
{
    open();
    dialog->cancelButton()->click();
    // Cancel must destroy the dialog, which the QPointer turning null shows, without any export.
    EXPECT_TRUE(test::pumpUntil([&] { return dialog.isNull(); }));
    EXPECT_TRUE(exported.empty());
}

TEST_F(ResolutionModal, TextsFollowTheInterfaceLanguageWhileTheChipsOfSizesAndRatesStayAsWritten)
{
    auto& languages = project::LanguageManager::shared();
    // One dialog for all languages, so its texts must change while it is open.
    open();
    const struct {
        project::AppLanguage language;
        QStringList qualities;
        QStringList titles;
        QString exportText;
    } cases[] = {
        {project::AppLanguage::english, {"low", "medium", "high"}, {"Output Resolution", "Output Frame Rate", "Bitrate"},
         "Export Video"},
        {project::AppLanguage::chinese, {"低", "中", "高"}, {"输出分辨率", "输出帧率", "码率"}, "导出视频"},
        {project::AppLanguage::traditionalChinese, {"低", "中", "高"}, {"輸出解析度", "輸出幀率", "位元率"}, "匯出影片"},
    };
    for (const auto& c : cases) {
        languages.setSelectedLanguage(c.language);
        test::drainEvents();
        // Size and rate chips keep the same captions in every language; only the quality captions
        // are translated.
        EXPECT_EQ(texts(dialog->resolutionChips()), (QStringList{"720p", "1080p", "2K", "原始"}));
        EXPECT_EQ(texts(dialog->frameRateChips()), (QStringList{"15fps", "30fps", "60fps"}));
        EXPECT_EQ(texts(dialog->qualityChips()), c.qualities);
        QStringList titles;
        // Only labels whose text is an expected title are kept, so the list equals the cases'
        // titles only if all three appear, in that order.
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            if (c.titles.contains(label->text()))
                titles << label->text();
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(dialog->exportButton()->text(), c.exportText);
        if (c.language == project::AppLanguage::chinese)
            shoot(dialog, "idle-zh-Hans");
    }
    // Restores English for the tests that follow, since the language is shared by the whole
    // program.
    languages.setSelectedLanguage(project::AppLanguage::english);
}

} // namespace
