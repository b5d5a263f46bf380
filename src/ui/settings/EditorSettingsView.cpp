/*
 * Edits the stored preview interval through a slider and a line edit that both write
 * base::Defaults and are both redrawn from it. The slider stores any value it reaches, while the
 * field's text first goes through parseWholeNumber and a 1 to 40 range check. After a store that
 * changes the setting, showStored rewrites both controls with their signals blocked, so the update
 * does not call back into store.
 */
#include "ui/settings/EditorSettingsView.h"

#include "base/SettingsKeys.h"
#include "project/LanguageManager.h"
#include "ui/settings/SettingsItem.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>

namespace daderuz::ui {

namespace {
constexpr int kMaxInterval = 40;
}

EditorSettingsView::EditorSettingsView(QWidget* parent)
    : QWidget(parent), m_slider(new QSlider(Qt::Horizontal)), m_field(new QLineEdit)
{
    m_slider->setRange(0, kMaxInterval);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(1);
    m_slider->setFixedWidth(100);
    m_field->setFixedWidth(50);
    m_field->setAlignment(Qt::AlignRight);

    auto* controls = new QWidget;
    auto* row = new QHBoxLayout(controls);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(m_slider);
    row->addWidget(m_field);
    row->addWidget(new QLabel(QStringLiteral("ms")));

    auto* group = new SettingsGroup(false, this);
    m_item = new SettingsItem(QString(), controls);
    group->addRow(m_item);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(group);

    showStored();
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) { store(value); });
    connect(m_field, &QLineEdit::textChanged, this, &EditorSettingsView::applyInputValue);
    project::LanguageManager::observeLanguage(
        this, [this] { m_item->setLabel(project::localized(QStringLiteral("preview_interval"))); });
}

std::optional<int64_t> EditorSettingsView::parseWholeNumber(const QString& text)
{
    const QByteArray latin = text.toLatin1();
    // The Latin-1 round trip rejects any character outside Latin-1; the empty check must come
    // first because front() below needs a character.
    if (text.isEmpty() || QString::fromLatin1(latin) != text)
        return std::nullopt;
    std::string_view digits(latin.constData(), static_cast<size_t>(latin.size()));
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // A lone sign such as "-" is rejected here.
    if (digits.empty())
        return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9')
            return std::nullopt;
    // Parsed with its sign so that the most negative 64-bit value fits.
    const std::string signedDigits = (negative ? "-" : "") + std::string(digits);
    int64_t value = 0;
    // from_chars reports result_out_of_range beyond 64 bits, so "99999999999999999999" gives no
    // value, while "+07" gives 7.
    const auto [end, error] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    if (error != std::errc() || end != signedDigits.data() + signedDigits.size())
        return std::nullopt;
    return value;
}

void EditorSettingsView::applyInputValue(const QString& text)
{
    const auto value = parseWholeNumber(text);
    // 0 is refused here although the slider can store it.
    if (!value || *value < 1 || *value > kMaxInterval)
        return;
    store(static_cast<double>(*value));
}

void EditorSettingsView::store(double value)
{
    const double before = base::Defaults::throttleInterval();
    base::Defaults::setThrottleInterval(value);
    // Only a real change redraws the controls; otherwise the field keeps its text as typed.
    if (value != before)
        showStored();
}

void EditorSettingsView::showStored()
{
    const double stored = base::Defaults::throttleInterval();
    // The setting may hold a fraction: 12.7 shows as 12 in both controls.
    const auto whole = static_cast<int>(std::trunc(stored));
    const QSignalBlocker blockSlider(m_slider);
    const QSignalBlocker blockField(m_field);
    m_slider->setValue(whole);
    m_field->setText(QString::number(whole));
}

} // namespace daderuz::ui
