// The object a main-window header hands to its user menu, which observes it.
// It holds no state and offers nothing besides construction, so one instance
// can serve every header. Main thread only, like every QObject of the views.
#pragma once

#include <QObject>

namespace daderuz::project {

class IconMenuManager : public QObject {
    Q_OBJECT
public:
    explicit IconMenuManager(QObject* parent = nullptr) : QObject(parent) {}
};

} // namespace daderuz::project
