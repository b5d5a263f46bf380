/*
 * Shows an export dialog with three rows of option chips: resolution, frame rate and quality. Each
 * chip's checked state mirrors the stored settings. Clicking a chip only writes its option to
 * UserDefaults, and the observers of the three keys then call showStoredOptions, which re-checks
 * the chips and updates the size line. ExportDialogState's changed signal drives showState, which
 * enables or disables the controls and toggles the preparing, progress, failure and finished
 * lines. The language observer refreshes the texts, and the export button passes the stored
 * options to the onExport callback.
 */
#include "ui/editor/ResolutionModalView.h"

#include "base/MainThread.h"
#include "base/SettingsKeys.h"
#include "project/LanguageManager.h"
#include "ui/common/Fonts.h"
#include "ui/common/KeyboardFocus.h"
#include "ui/common/SystemColors.h"
#include "ui/editor/ExportDialogState.h"
#include "ui/editor/ExportPushButtons.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace daderuz::ui {

namespace {

constexpr int kRowSpacing = 16;
constexpr int kChipSpacing = 8;
constexpr int kChipTextSize = 13;
constexpr int kChipPadding = 6;
constexpr int kChipCornerRadius = 6;
constexpr int kTitleExtraTop = 8;
// The bar runs from 0 to 1000; a progress of 0.4567 becomes lround(456.7) = 457.
constexpr int kProgressSteps = 1000;
constexpr int kSecondaryTextSize = 13;

// One option of a row: its text on a rounded rectangle, filled with the
// accent and in white while it is the current option. Checked = current; a
// click never toggles it (the stored setting decides).
class OptionChip final : public QAbstractButton {
public:
    OptionChip(const QString& text, QWidget* parent) : QAbstractButton(parent)
    {
        setCheckable(true);
        setText(text);
        setFont(pixelFont(kChipTextSize));
        // Each chip is added with stretch 1, so the chips in a row share its width equally.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Space acts on the chip that has the keyboard: the dialog shows it.
        keyboardFocus::setFrameRadius(this, kChipCornerRadius);
    }

    [[nodiscard]] QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        // The hint is the text's width plus padding on both sides. For example, text 40 pixels
        // wide gives a hint 52 pixels wide.
        return {fm.horizontalAdvance(text()) + 2 * kChipPadding, fm.height() + 2 * kChipPadding};
    }
    // A minimum width of 0 lets chips shrink below their text; paintEvent then elides the text.
    [[nodiscard]] QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    // Left empty so a click never changes the check. Only markCurrent sets it, from the stored
    // setting.
    void nextCheckState() override {}

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled())
            p.setOpacity(0.5);
        // Inset by half a pixel so that the 1-pixel border falls on whole pixels inside the
        // widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(box, kChipCornerRadius, kChipCornerRadius);
        p.fillPath(shape, isChecked() ? colors::accentGreen() : palette().color(QPalette::Window));
        p.setPen(QPen(colors::withAlpha(colors::systemGray(), 0.3), 1));
        p.drawPath(shape);
        p.setPen(isChecked() ? QColor(Qt::white) : palette().color(QPalette::WindowText));
        p.setFont(font());
        // The text is elided to the width minus padding, clamped at 0 so that a very narrow chip
        // gets no negative width.
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, width() - 2 * kChipPadding));
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, shown);
    }
};

QLabel* secondaryLabel(QWidget* parent, const QFont& font = pixelFont(kSecondaryTextSize))
{
    auto* label = new QLabel(parent);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colors::secondaryLabel());
    label->setPalette(p);
    return label;
}

// Chips are made in the order of `options`, so index i of the returned list matches options[i].
// markCurrent and rebuildTexts rely on this order.
template <class Option, std::size_t N, class Text, class Store>
QList<QAbstractButton*> addChipRow(QBoxLayout& column, QWidget* parent, const std::array<Option, N>& options,
                                   const QString& name, Text text, Store store)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(kChipSpacing);
    QList<QAbstractButton*> chips;
    for (Option option : options) {
        auto* chip = new OptionChip(text(option), parent);
        chip->setObjectName(name);
        // The click stores the option, captured by value, and nothing else. The chip changes only
        // when the settings observer calls back.
        QObject::connect(chip, &QAbstractButton::clicked, parent, [store, option] { store(option); });
        row->addWidget(chip, 1);
        chips.append(chip);
    }
    column.addLayout(row);
    return chips;
}

QLabel* addTitle(QBoxLayout& column, QWidget* parent, int extraTop)
{
    auto* title = new QLabel(parent);
    title->setFont(headlineFont());
    title->setContentsMargins(0, extraTop, 0, 0);
    column.addWidget(title);
    return title;
}

// `chips` must hold N entries, as addChipRow returns. A chip is checked only if its option equals
// `current`, so no chip is checked when `current` matches none of them.
template <class Option, std::size_t N>
void markCurrent(const QList<QAbstractButton*>& chips, const std::array<Option, N>& options, Option current)
{
    for (std::size_t i = 0; i < N; ++i)
        chips[static_cast<qsizetype>(i)]->setChecked(options[i] == current);
}

} // namespace

ResolutionModalView::ResolutionModalView(ExportDialogState& state, double aspectRatio, QSizeF originalSize,
                                         OnExport onExport, base::UserDefaults& defaults, QWidget* parent)
    : Dialog(parent),
      m_state(state),
      m_defaults(defaults),
      m_aspectRatio(aspectRatio),
      m_originalSize(originalSize),
      m_onExport(std::move(onExport))
{
    setObjectName(QStringLiteral("ResolutionModalView"));

    // The dialog's own padding and the one the export button adds around it.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(2 * kDefaultPadding, 2 * kDefaultPadding, 2 * kDefaultPadding, 2 * kDefaultPadding);
    // With a fixed-size constraint, the dialog takes its layout's size hint and cannot be resized.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto* content = new QWidget(this);
    content->setFixedWidth(kWidth - 4 * kDefaultPadding);
    outer->addWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kRowSpacing);

    // The chip lambdas capture this pointer to the dialog's defaults rather than the dialog
    // itself.
    base::UserDefaults* store = &m_defaults;
    m_resolutionTitle = addTitle(*column, content, 0);
    m_resolutionChips = addChipRow(*column, content, kAllResolutionOptions, QStringLiteral("resolutionChip"),
                                   [](ResolutionOption o) { return rawValue(o); },
                                   [store](ResolutionOption o) { storeOption(o, *store); });
    m_sizeLine = secondaryLabel(content);
    column->addWidget(m_sizeLine);

    m_frameRateTitle = addTitle(*column, content, kTitleExtraTop);
    m_frameRateChips = addChipRow(*column, content, kAllFrameRateOptions, QStringLiteral("frameRateChip"),
                                  [](FrameRateOption o) { return chipText(o); },
                                  [store](FrameRateOption o) { storeOption(o, *store); });

    m_qualityTitle = addTitle(*column, content, kTitleExtraTop);
    m_qualityChips = addChipRow(*column, content, kAllVideoQualities, QStringLiteral("qualityChip"),
                                [](VideoQuality q) { return chipText(q); },
                                [store](VideoQuality q) { storeOption(q, *store); });

    column->addStretch(1);

    m_preparingLine = secondaryLabel(content);
    column->addWidget(m_preparingLine);

    m_progressSection = new QWidget(content);
    auto* progress = new QVBoxLayout(m_progressSection);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(8);
    m_progressBar = new QProgressBar(m_progressSection);
    m_progressBar->setRange(0, kProgressSteps);
    m_progressBar->setTextVisible(false);
    m_progressBar->setMaximumHeight(8);
    progress->addWidget(m_progressBar);
    auto* progressRow = new QHBoxLayout;
    m_progressLine = secondaryLabel(m_progressSection);
    // Monospaced digits keep the elapsed-time text at a steady width as its digits change.
    m_elapsedLine = secondaryLabel(m_progressSection, monospacedDigitsFont(kSecondaryTextSize));
    progressRow->addWidget(m_progressLine);
    progressRow->addStretch(1);
    progressRow->addWidget(m_elapsedLine);
    progress->addLayout(progressRow);
    column->addWidget(m_progressSection);

    m_failureLine = new QLabel(content);
    m_failureLine->setFont(pixelFont(kSecondaryTextSize));
    m_failureLine->setWordWrap(true);
    m_failureLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette red = m_failureLine->palette();
    red.setColor(QPalette::WindowText, colors::systemRed());
    m_failureLine->setPalette(red);
    column->addWidget(m_failureLine);

    m_finishedLine = secondaryLabel(content);
    m_finishedLine->setObjectName(QStringLiteral("finishedLine"));
    m_finishedLine->setTextFormat(Qt::PlainText); // a file name is outside text
    m_finishedLine->setWordWrap(true);
    m_finishedLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_finishedLine);

    auto* buttons = new QHBoxLayout;
    m_cancelButton = makeBorderedButton(content);
    m_exportButton = makeProminentButton(content);
    buttons->addWidget(m_cancelButton);
    buttons->addStretch(1);
    buttons->addWidget(m_exportButton);
    column->addLayout(buttons);
    // Cancel closes the dialog through reject, and showState disables it while rendering.
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_exportButton, &QPushButton::clicked, this, &ResolutionModalView::exportPressed);

    for (const char* key : {base::settings::kSelectedResolution, base::settings::kSelectedFrameRate,
                            base::settings::kSelectedQuality}) {
        // Observers run on the thread that wrote: a write made elsewhere
        // comes back to the main thread first.
        m_settingsObservers.push_back(
            m_defaults.observe(QString::fromLatin1(key), [self = QPointer(this)](const QVariant&) {
                auto show = [self] {
                    if (self)
                        self->showStoredOptions();
                };
                // A write made on the main thread refreshes at once. Otherwise the refresh is
                // posted, and the QPointer skips it if the dialog was destroyed in between.
                if (base::isMainThread())
                    show();
                else
                    base::runOnMain(show);
            }));
    }
    connect(&m_state, &ExportDialogState::changed, this, &ResolutionModalView::showState);
    project::LanguageManager::observeLanguage(this, [this] { rebuildTexts(); });
    // Check the stored options first so that the focus loop below finds a checked resolution chip.
    showStoredOptions();
    showState();
    // The keyboard starts on the chosen resolution, not on the first chip:
    // Space or Return on the dialog as it opens chooses nothing new.
    for (QAbstractButton* chip : m_resolutionChips)
        if (chip->isChecked())
            chip->setFocus();
}

ResolutionModalView::~ResolutionModalView() = default;

// All three options are re-read on every call, so a change to any one key refreshes every row and
// the size line.
void ResolutionModalView::showStoredOptions()
{
    const ExportOptions current = ExportOptions::stored(m_defaults);
    markCurrent(m_resolutionChips, kAllResolutionOptions, current.resolution);
    markCurrent(m_frameRateChips, kAllFrameRateOptions, current.frameRate);
    markCurrent(m_qualityChips, kAllVideoQualities, current.quality);
    m_sizeLine->setText(sizeDescription(current.resolution, m_aspectRatio, m_originalSize));
}

void ResolutionModalView::showState()
{
    const bool rendering = m_state.isRendering();
    // No option can change while an export renders.
    for (const auto* row : {&m_resolutionChips, &m_frameRateChips, &m_qualityChips})
        for (QAbstractButton* chip : *row)
            chip->setEnabled(!rendering);
    m_cancelButton->setEnabled(!rendering);
    // One export at a time: from the file's choice until that export ends.
    m_exportButton->setEnabled(!rendering && !m_state.preparing());

    m_preparingLine->setVisible(m_state.preparing());
    m_progressSection->setVisible(rendering);
    // A non-finite progress counts as 0, and values outside 0..1 are clamped; 1.2 becomes 1, which
    // is 1000 steps. The text below gets the raw value.
    const double progress = std::clamp(std::isfinite(m_state.renderProgress()) ? m_state.renderProgress() : 0.0, 0.0, 1.0);
    m_progressBar->setValue(static_cast<int>(std::lround(progress * kProgressSteps)));
    m_progressLine->setText(progressText(m_state.renderProgress()));
    m_elapsedLine->setVisible(m_state.exportStartTime().has_value());
    m_elapsedLine->setText(minutesSeconds(m_state.elapsedTime()));
    // The texts are set even while the lines are hidden; only a non-empty reason or movie shows
    // them.
    m_failureLine->setVisible(!m_state.failureReason().isEmpty());
    m_failureLine->setText(project::localized(QStringLiteral("export_failed")).arg(m_state.failureReason()));
    m_finishedLine->setVisible(!m_state.finishedMovie().isEmpty());
    m_finishedLine->setText(project::localized(QStringLiteral("export_finished_at")).arg(m_state.finishedMovie()));
}

// Only the quality chips get new texts here; the resolution and frame-rate chips keep the texts
// made in the constructor. showState runs last to re-set its localized failure and finished lines.
void ResolutionModalView::rebuildTexts()
{
    setWindowTitle(project::localized(QStringLiteral("export_video")));
    m_resolutionTitle->setText(project::localized(QStringLiteral("output_resolution")));
    m_frameRateTitle->setText(project::localized(QStringLiteral("output_frame_rate")));
    m_qualityTitle->setText(project::localized(QStringLiteral("bitrate")));
    for (std::size_t i = 0; i < kAllVideoQualities.size(); ++i)
        m_qualityChips[static_cast<qsizetype>(i)]->setText(chipText(kAllVideoQualities[i]));
    m_preparingLine->setText(project::localized(QStringLiteral("preparing")));
    m_cancelButton->setText(project::localized(QStringLiteral("cancel")));
    m_exportButton->setText(project::localized(QStringLiteral("export_video")));
    showState();
}

// The options are read from the stored settings, not from the chips. Nothing happens without a
// callback, and the dialog stays open.
void ResolutionModalView::exportPressed()
{
    const ExportOptions chosen = ExportOptions::stored(m_defaults);
    if (m_onExport)
        m_onExport(chosen.resolution, chosen.frameRate, chosen.quality);
}

} // namespace daderuz::ui
