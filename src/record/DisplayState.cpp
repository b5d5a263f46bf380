/*
 * Keeps the list of capturable displays and proposes which one to record. refreshDisplays() reads
 * the backend's shareable content on m_queue, turns each display into a DisplayInfo there, and
 * hands the result to publish() on the main thread. publish() replaces the list only when it
 * differs, then selects the display showing the registered main window, or a display flagged main
 * when no such window exists. The last chosen display ID is stored in the settings separately from
 * the current selection.
 */
#include "record/DisplayState.h"

#include "base/MainThread.h"
#include "base/SettingsKeys.h"
#include "base/UserDefaults.h"
#include "platform/CaptureBackend.h"
#include "record/CaptureEnvironment.h"

#include <QPointer>

#include <algorithm>

namespace daderuz::record {

namespace {

// The registry identifier of the window whose display is proposed.
constexpr const char* kMainWindow = "main";

// Made off the main thread from the content and the displays' geometry.
std::vector<DisplayInfo> makeDisplayInfos(const platform::ShareableContent& content)
{
    const CaptureEnvironment& environment = CaptureEnvironment::shared();
    const std::optional<DisplayGeometry> main = environment.mainDisplay();
    std::vector<DisplayInfo> displays;
    for (const platform::ShareableDisplay& d : content.displays) {
        const auto geometry = environment.display(d.displayID);
        const double ownScale = geometry && geometry->scaleFactor > 0 ? geometry->scaleFactor : 1.0;
        DisplayInfo info;
        info.id = d.displayID;
        info.name = QStringLiteral("Display %1").arg(d.displayID);
        // Frames are divided by the display's own scale, so 2880x1800 at scale 2 gives 1440x900. A
        // missing display or a scale of zero or less divides by 1.
        info.resolution = QSizeF(d.frame.width() / ownScale, d.frame.height() / ownScale);
        info.isMain = main.has_value();
        info.scale = main ? main->scaleFactor : 1.0;
        displays.push_back(std::move(info));
    }
    return displays;
}

} // namespace

DisplayState& DisplayState::shared()
{
    // Never deleted; it uses the shared backend and the standard settings.
    static DisplayState* instance = new DisplayState();
    return *instance;
}

// A null backend makes every refresh take the process's shared backend at that moment; a null
// defaults falls back to the standard settings.
DisplayState::DisplayState(platform::CaptureBackend* backend, base::UserDefaults* defaults, QObject* parent)
    : QObject(parent)
    , m_backend(backend), m_followsSharedBackend(backend == nullptr)
    , m_defaults(defaults ? defaults : &base::UserDefaults::standard())
{
}

// Stops the queue. A result already sent to the main thread is dropped by the QPointer check in
// refreshDisplays().
DisplayState::~DisplayState() { m_queue.stop(); }

void DisplayState::setSelectedDisplay(std::optional<DisplayInfo> display)
{
    // The signal is emitted only when the selection really changes.
    if (display == m_selectedDisplay)
        return;
    m_selectedDisplay = std::move(display);
    emit selectedDisplayChanged();
}

std::optional<QString> DisplayState::lastSelectedDisplayID() const
{
    const QVariant v = m_defaults->value(QString::fromLatin1(base::settings::kLastSelectedDisplayID));
    if (!v.isValid())
        return std::nullopt;
    // An absent key reads as none; setLastSelectedDisplayID(none) removes the key, so the two
    // round-trip.
    return v.toString();
}

void DisplayState::setLastSelectedDisplayID(const std::optional<QString>& id)
{
    const QString key = QString::fromLatin1(base::settings::kLastSelectedDisplayID);
    if (id)
        m_defaults->setValue(key, *id);
    else
        m_defaults->remove(key);
}

void DisplayState::refreshDisplays(std::function<void()> done)
{
    QPointer<DisplayState> self(this);
    // The process's backend as it is now, held while the list is read (it
    // may be replaced meanwhile); a backend given at construction is the
    // caller's to keep.
    std::shared_ptr<platform::CaptureBackend> held =
        m_followsSharedBackend ? platform::CaptureBackend::sharedPtr() : nullptr;
    platform::CaptureBackend* backend = held ? held.get() : m_backend;
    // The job keeps the backend alive through `held`. publish() and `done` run on the main thread,
    // and neither runs if this object was destroyed first.
    m_queue.async([self, backend, held = std::move(held), done = std::move(done)]() mutable {
        const auto content = backend->shareableContent();
        base::Result<std::vector<DisplayInfo>> result =
            content ? base::Result<std::vector<DisplayInfo>>(makeDisplayInfos(*content))
                    : std::unexpected(content.error());
        base::runOnMain([self, result = std::move(result), done = std::move(done)] {
            if (!self)
                return;
            self->publish(result);
            if (done)
                done();
        });
    });
}

void DisplayState::publish(const base::Result<std::vector<DisplayInfo>>& result)
{
    if (!result) {
        // On failure, the displays and the selection are left as they were and only the error is
        // updated.
        m_error = DisplayError::unknown(result.error());
        emit errorChanged();
        return;
    }
    if (*result != m_availableDisplays) {
        m_availableDisplays = *result;
        emit availableDisplaysChanged();
    }
    const CaptureEnvironment& environment = CaptureEnvironment::shared();
    std::optional<DisplayInfo> proposal;
    const auto matching = [&](auto predicate) -> std::optional<DisplayInfo> {
        const auto it = std::find_if(m_availableDisplays.begin(), m_availableDisplays.end(), predicate);
        return it == m_availableDisplays.end() ? std::nullopt : std::optional<DisplayInfo>(*it);
    };
    // When the main window is registered but on no display, or on one not in the list, the
    // proposal is none.
    if (environment.hasWindow(QString::fromLatin1(kMainWindow))) {
        if (const auto id = environment.displayIDOfWindow(QString::fromLatin1(kMainWindow)))
            proposal = matching([&](const DisplayInfo& d) { return d.id == *id; });
    } else {
        proposal = matching([](const DisplayInfo& d) { return d.isMain; });
    }
    // The proposal replaces the selection even when it is none, so each successful refresh can
    // clear a previous choice.
    setSelectedDisplay(std::move(proposal));
}

} // namespace daderuz::record
