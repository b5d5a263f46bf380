// The displays that can be recorded, and the one proposed for recording, for
// the main window's display picker.
//
// refreshDisplays() reads the shareable content of the capture backend off
// the main thread and publishes on the main thread: the list in the content's
// order, and as proposal the display showing the window "main" (none when
// that window is on no listed display), or without a "main" window the first
// display marked main. A user's pick (setSelectedDisplay) lasts until the next
// refresh. A failed refresh keeps the list and the proposal and publishes
// DisplayError::unknown with the failure; a later successful refresh leaves
// that error in place. Nothing is logged.
//
// Main thread only, except that the content is read on the state's own queue
// "DisplayState". The ...Changed() signals are emitted on the main thread when
// a value changes.
#pragma once

#include "base/DispatchQueue.h"
#include "base/Result.h"

#include <QObject>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace daderuz::platform {
class CaptureBackend;
}
namespace daderuz::base {
class UserDefaults;
}

namespace daderuz::record {

struct DisplayInfo {
    uint32_t id = 0;
    QString name;             // "Display <id>"
    QSizeF resolution;        // points
    double refreshRate = 60;  // the same for every display
    bool isMain = false;      // a main screen exists; the same for every display of one refresh
    double scale = 1.0;       // the main screen's scale factor; the same for every display of one refresh
    std::optional<QString> uuid; // none: X11 gives displays no UUID

    friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

struct DisplayError {
    enum class Case { unknown, noDisplaysAvailable, displayNotFound, permissionDenied };
    Case kind = Case::unknown;
    std::optional<base::Error> underlying; // for `unknown`

    static DisplayError unknown(base::Error error) { return {Case::unknown, std::move(error)}; }
};

class DisplayState : public QObject {
    Q_OBJECT

public:
    // Created on first use on the main thread over the shared backend and
    // settings; kept for the life of the process.
    static DisplayState& shared();

    explicit DisplayState(platform::CaptureBackend* backend = nullptr, base::UserDefaults* defaults = nullptr,
                          QObject* parent = nullptr);
    ~DisplayState() override;

    [[nodiscard]] const std::vector<DisplayInfo>& availableDisplays() const { return m_availableDisplays; }
    [[nodiscard]] const std::optional<DisplayInfo>& selectedDisplay() const { return m_selectedDisplay; }
    void setSelectedDisplay(std::optional<DisplayInfo> display);
    [[nodiscard]] const std::optional<DisplayError>& error() const { return m_error; }

    // The stored choice under "lastSelectedDisplayID"; it plays no part in
    // the proposal.
    [[nodiscard]] std::optional<QString> lastSelectedDisplayID() const;
    void setLastSelectedDisplayID(const std::optional<QString>& id);

    // Returns at once; `done` runs on the main thread after publishing.
    void refreshDisplays(std::function<void()> done = {});

signals:
    void availableDisplaysChanged();
    void selectedDisplayChanged();
    void errorChanged();

private:
    void publish(const base::Result<std::vector<DisplayInfo>>& result);

    platform::CaptureBackend* m_backend; // given at construction; else null
    bool m_followsSharedBackend = false;  // reads the process's current backend
    base::UserDefaults* m_defaults;
    std::vector<DisplayInfo> m_availableDisplays;
    std::optional<DisplayInfo> m_selectedDisplay;
    std::optional<DisplayError> m_error;
    base::DispatchQueue m_queue{"DisplayState"}; // last member: stopped first
};

} // namespace daderuz::record
