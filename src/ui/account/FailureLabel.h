// The line of the login window that says why a sign-in step failed: red,
// centred, plain text (the service's reason is outside text), of a fixed
// width and at most a given height, so that it never reaches what stands
// around it in the window's fixed size. Hidden while it has nothing to say.
//
// A text that takes more lines than fit shows as many whole lines as do,
// the last of them cut with "…", and the whole text is its tooltip (plain
// text there too); a text that fits has no tooltip. text() is always the
// whole text (what assistive tools read). Its size hint is the height of
// the lines it shows; a face that must keep room for it whether it speaks
// or not gives it a fixed height (the lines are centred in it) and keeps
// its size when hidden.
//
// Main thread only.
#pragma once

#include <QLabel>
#include <QStringList>

namespace daderuz::ui::login {

class FailureLabel : public QLabel {
public:
    FailureLabel(QWidget* parent, int width, int maxHeight);

    // Shows `text` (hides the line when it is empty).
    void setFailure(const QString& text);

    // The lines drawn, as laid out in the width and cut to the height.
    [[nodiscard]] const QStringList& shownLines() const { return m_lines; }
    // Whether the whole text is drawn.
    [[nodiscard]] bool showsWholeText() const { return !m_cut; }

    // The height of one line of `font`'s text, Latin or Chinese.
    [[nodiscard]] static int lineHeight(const QFont& font);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void layOut();

    int m_maxHeight;
    QStringList m_lines;
    int m_lineHeight = 0;
    bool m_cut = false;
};

} // namespace daderuz::ui::login
