// The editor settings page: the preview interval ("throttleInterval",
// milliseconds) with a slider (0 to 40, whole steps) and a text field.
//
// The field is filled with the whole-number part of the stored interval when
// the page is made and whenever the slider or the field stores a new value.
// A text in the field is stored only when it is a decimal integer (an
// optional sign and ASCII digits, nothing else) from 1 to 40; anything else
// (also the empty text and 0) stores nothing and keeps the text as typed.
// Storing the value the setting already has leaves the text as typed ("020"
// while the setting is 20).
//
// Main thread only.
#pragma once

#include <QWidget>

#include <cstdint>
#include <optional>

class QLineEdit;
class QSlider;

namespace daderuz::ui {

class SettingsItem;

class EditorSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit EditorSettingsView(QWidget* parent = nullptr);

    [[nodiscard]] QSlider* slider() const { return m_slider; }
    [[nodiscard]] QLineEdit* field() const { return m_field; }

    // The field's rule for a new text.
    void applyInputValue(const QString& text);

    // An optional sign followed by ASCII digits only, within 64 bits.
    [[nodiscard]] static std::optional<int64_t> parseWholeNumber(const QString& text);

private:
    void store(double value);
    void showStored();

    SettingsItem* m_item;
    QSlider* m_slider;
    QLineEdit* m_field;
};

} // namespace daderuz::ui
