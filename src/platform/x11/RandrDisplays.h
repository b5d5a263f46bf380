// The displays of an X server as RandR lists them: RandR 1.5 monitors, else
// the outputs that drive a CRTC (RandR 1.2 to 1.4), else the whole screen as
// one display with kFallbackDisplayId. The primary display comes first.
// Shared by the screens and the capture's shareable content, so both name a
// display by the same id. Blocking round trips on the given connection.
#pragma once

#include "platform/Screens.h"
#include "platform/x11/XcbConnection.h"

#include <QRect>
#include <QString>

#include <vector>

namespace daderuz::platform::x11 {

struct RandrDisplay {
    DisplayId id = 0; // the first output's id; a monitor without outputs: its name atom
    QString name;
    QRect rect; // device pixels, root-window coordinates
    bool primary = false;
};

std::vector<RandrDisplay> readRandrDisplays(XcbConnection& conn);

} // namespace daderuz::platform::x11
