/*
 * Shows the capture resolution as one picker row under a title. Rebuild lists every entry of
 * kAllResolutions, with its localised name and its raw value as item data, and selects the model's
 * current resolution. A user choice reads the raw value back and hands it to the model only when
 * resolutionFromRawValue accepts it. Model and language changes both rebuild.
 */
#include "ui/recording/ResolutionPickerView.h"

#include "project/LanguageManager.h"
#include "ui/common/Fonts.h"
#include "ui/common/SymbolImage.h"
#include "ui/common/SystemColors.h"
#include "ui/recording/MainWindowViewModel.h"
#include "ui/recording/PickerRow.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace daderuz::ui {

ResolutionPickerView::ResolutionPickerView(MainWindowViewModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_title(new QLabel(this)), m_row(new PickerRow(this))
{
    setObjectName(QStringLiteral("ResolutionPickerView"));
    m_title->setFont(headlineFont());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kDefaultPadding, 0, kDefaultPadding, 0);
    column->setSpacing(10);
    column->addWidget(m_title);
    column->addWidget(m_row);
    m_row->setSymbol(QString::fromLatin1(symbols::kFilm), colors::accentGreen());
    connect(m_row->picker(), &QComboBox::activated, this, [this](int index) {
        const QVariant raw = m_row->picker()->itemData(index);
        // If the stored integer converts to no resolution, the choice is dropped and the model is
        // left unchanged.
        if (const auto r = project::resolutionFromRawValue(raw.toInt()))
            m_model.setSelectedResolution(*r);
    });
    connect(&m_model, &MainWindowViewModel::changed, this, &ResolutionPickerView::rebuild);
    project::LanguageManager::observeLanguage(this, [this] { rebuild(); });
}

void ResolutionPickerView::rebuild()
{
    m_title->setText(project::localized(QStringLiteral("resolution_selection")));
    QComboBox* picker = m_row->picker();
    // The blocker keeps the clear and refill silent, so the picker emits nothing while its entries
    // are replaced.
    const QSignalBlocker block(picker);
    picker->clear();
    for (project::Resolution r : project::kAllResolutions)
        picker->addItem(project::localized(QString::fromLatin1(project::localizationKey(r))), project::rawValue(r));
    // The model's resolution is found by its raw value, the same value each entry stores above.
    picker->setCurrentIndex(picker->findData(project::rawValue(m_model.selectedResolution())));
}

} // namespace daderuz::ui
