// One control of the recording control bar: an icon over a small white
// caption, drawn without bezel or background. While its operation runs the
// icon gives way to a spinner and the control takes no presses.
//
// Main thread only.
#pragma once

#include <QAbstractButton>
#include <QColor>

namespace daderuz::ui {

class LoadingIndicator;

class RecordingControlButton : public QAbstractButton {
    Q_OBJECT
public:
    // `iconSide`: the square the symbol (or the spinner) stands in.
    RecordingControlButton(const QString& symbol, int iconSide, const QColor& iconColour, QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    [[nodiscard]] const QString& symbol() const { return m_symbol; }
    void setCaption(const QString& caption);
    [[nodiscard]] QString caption() const { return text(); }

    // Spinner in place of the icon, and disabled, while true.
    void setLoading(bool loading);
    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] LoadingIndicator* loadingIndicator() const { return m_indicator; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

    // 10 px, regular: the captions of the bar.
    [[nodiscard]] static QFont captionFont();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    [[nodiscard]] QRect iconRect() const;

    QString m_symbol;
    int m_iconSide;
    QColor m_iconColour;
    bool m_loading = false;
    LoadingIndicator* m_indicator;
};

} // namespace daderuz::ui
