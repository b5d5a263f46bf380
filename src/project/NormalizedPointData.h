// A cursor sample of the scene together with its position in scene space:
// the resampled sample (NormalizedPointData) or the spring-smoothed one
// (NormalizedPointDataWithVelocity). Not stored. Plain values.
#pragma once

#include "base/Vector3.h"
#include "project/PointTS.h"

namespace daderuz::project {

struct NormalizedPointData {
    PointTS point;
    base::Vector3 normalized; // scene units

    friend bool operator==(const NormalizedPointData&, const NormalizedPointData&) = default;
};

struct NormalizedPointDataWithVelocity {
    PointTSWithVelocity point;
    base::Vector3 normalized; // scene units

    friend bool operator==(const NormalizedPointDataWithVelocity&, const NormalizedPointDataWithVelocity&) = default;
};

} // namespace daderuz::project
