// The export options dialog: resolution, frame rate and quality as rows of
// chips, the size the chosen resolution gives, and, while an export is
// prepared or runs, its progress and clock. The export button opens it
// window-modal over the editor (open(), 400 points wide) and keeps it open
// through the export until the user closes it.
//
// A chip stores its option's raw value in the settings; the highlight
// follows the stored value, whoever wrote it, read with the fallbacks of
// ExportOptions. The dialog starts nothing itself: its export button calls
// `onExport` with the stored choices and leaves the dialog as it is. Cancel
// closes the dialog (it does not stop an export). While the export renders,
// every chip and both buttons are disabled; while it is only prepared the
// chips and cancel stay enabled and the export button is disabled, so that
// one export runs at a time. A failed export shows its reason under the
// options; a finished one, where its movie is.
//
// Everything it shows follows the ExportDialogState it is given, which must
// outlive it. Deletes itself when closed. Main thread only.
#pragma once

#include "base/UserDefaults.h"
#include "ui/editor/ExportOptions.h"

#include "ui/common/Dialogs.h"

#include <QDialog>
#include <QList>
#include <QSizeF>

#include <functional>
#include <vector>

class QAbstractButton;
class QLabel;
class QProgressBar;
class QPushButton;

namespace daderuz::ui {

class ExportDialogState;

class ResolutionModalView : public Dialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 400;
    using OnExport = std::function<void(ResolutionOption, FrameRateOption, VideoQuality)>;

    ResolutionModalView(ExportDialogState& state, double aspectRatio, QSizeF originalSize, OnExport onExport,
                        base::UserDefaults& defaults = base::UserDefaults::standard(), QWidget* parent = nullptr);
    ~ResolutionModalView() override;

    // The chips in the order of their rows' cases.
    [[nodiscard]] const QList<QAbstractButton*>& resolutionChips() const { return m_resolutionChips; }
    [[nodiscard]] const QList<QAbstractButton*>& frameRateChips() const { return m_frameRateChips; }
    [[nodiscard]] const QList<QAbstractButton*>& qualityChips() const { return m_qualityChips; }
    [[nodiscard]] QLabel* sizeLine() const { return m_sizeLine; }
    [[nodiscard]] QLabel* preparingLine() const { return m_preparingLine; }
    [[nodiscard]] QWidget* progressSection() const { return m_progressSection; }
    [[nodiscard]] QProgressBar* progressBar() const { return m_progressBar; }
    [[nodiscard]] QLabel* progressLine() const { return m_progressLine; }
    [[nodiscard]] QLabel* elapsedLine() const { return m_elapsedLine; }
    [[nodiscard]] QLabel* failureLine() const { return m_failureLine; }
    [[nodiscard]] QLabel* finishedLine() const { return m_finishedLine; }
    [[nodiscard]] QPushButton* cancelButton() const { return m_cancelButton; }
    [[nodiscard]] QPushButton* exportButton() const { return m_exportButton; }

private:
    void showStoredOptions();
    void showState();
    void rebuildTexts();
    void exportPressed();

    ExportDialogState& m_state;
    base::UserDefaults& m_defaults;
    const double m_aspectRatio;
    const QSizeF m_originalSize;
    OnExport m_onExport;
    std::vector<base::UserDefaults::ObserverToken> m_settingsObservers;

    QLabel* m_resolutionTitle;
    QLabel* m_frameRateTitle;
    QLabel* m_qualityTitle;
    QList<QAbstractButton*> m_resolutionChips;
    QList<QAbstractButton*> m_frameRateChips;
    QList<QAbstractButton*> m_qualityChips;
    QLabel* m_sizeLine;
    QLabel* m_preparingLine;
    QWidget* m_progressSection;
    QProgressBar* m_progressBar;
    QLabel* m_progressLine;
    QLabel* m_elapsedLine;
    QLabel* m_failureLine;
    QLabel* m_finishedLine;
    QPushButton* m_cancelButton;
    QPushButton* m_exportButton;
};

} // namespace daderuz::ui
