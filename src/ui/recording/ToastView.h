// A short message bubble that slides in from the top edge of its parent and
// fades, white text on a dark rounded plate. It only shows and hides; how
// long it stays is its owner's business.
//
// Main thread only.
#pragma once

#include <QPropertyAnimation>
#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;

namespace daderuz::ui {

class ToastView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTopPadding = 20;
    static constexpr int kCornerRadius = 8;
    static constexpr int kAnimationMs = 300;

    explicit ToastView(QWidget* parent);

    void setMessage(const QString& message);
    [[nodiscard]] QString message() const;
    // Slides in (when hidden) or out (when shown); nothing when already so.
    void setShowing(bool showing);
    [[nodiscard]] bool isShowing() const { return m_showing; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void place(double progress);

    QLabel* m_text;
    QGraphicsOpacityEffect* m_opacity;
    QVariantAnimation m_animation;
    bool m_showing = false;
};

} // namespace daderuz::ui
