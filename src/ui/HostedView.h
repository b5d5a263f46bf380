// Base of the views that windows host while their own screens are still to
// be built: a plain widget of the window's size, showing its name.
//
// Main thread only.
#pragma once

#include <QSize>
#include <QWidget>

namespace daderuz::ui {

class HostedView : public QWidget {
    Q_OBJECT
public:
    HostedView(const QString& name, QSize idealSize, QWidget* parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override { return m_idealSize; }

private:
    QSize m_idealSize;
};

} // namespace daderuz::ui
