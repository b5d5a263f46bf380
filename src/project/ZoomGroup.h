// A run of frames that share one camera focus, as the scene's camera-motion
// computation sees a zoom block: frame indices startGroupIndex to
// endGroupIndex (both included), the focus in pixels of the recorded area,
// and the zoom factor. Not stored. Plain value.
#pragma once

#include "base/Point.h"

namespace daderuz::project {

struct ZoomGroup {
    int startGroupIndex = 0;
    int endGroupIndex = 0;
    base::Point scalePoint;
    float zoom = 1;

    friend bool operator==(const ZoomGroup&, const ZoomGroup&) = default;
};

} // namespace daderuz::project
