// One permission in the permission window: a green check or a red cross with
// the permission's name, a line on what it is needed for, and, only while
// the permission is missing, a button that asks for it.
//
// Main thread only.
#pragma once

#include <QAbstractButton>
#include <QPushButton>
#include <QWidget>

#include <functional>

class QLabel;

namespace daderuz::project {
class LanguageManager;
}

namespace daderuz::ui {

class SymbolView;

class PermissionCard : public QWidget {
    Q_OBJECT
public:
    // Localisation keys of the card's texts and the symbol of its button.
    struct Texts {
        const char* titleKey;
        const char* descriptionKey;
        const char* buttonSymbol;
        const char* buttonKey;
    };

    PermissionCard(const Texts& texts, std::function<void()> request, QWidget* parent = nullptr);

    void setGranted(bool granted);
    [[nodiscard]] bool isGranted() const { return m_granted; }
    // The grant button; hidden while the permission is granted.
    [[nodiscard]] QPushButton* grantButton() const { return m_button; }
    [[nodiscard]] const SymbolView* statusSymbol() const { return m_status; }
    void rebuildTexts(const project::LanguageManager& language);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Texts m_texts;
    bool m_granted = false;
    SymbolView* m_status;
    QLabel* m_title;
    QLabel* m_description;
    QPushButton* m_button;
};

} // namespace daderuz::ui
