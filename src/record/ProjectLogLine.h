// A line for a recording's project log, written only while there is one:
// the capture sources log nothing once their recording has let go of its log.
#pragma once

#include "base/Log.h"

#define DZ_PROJECT_LOG(SINK, PLOG, ...)                                                                        \
    do {                                                                                                       \
        if (const auto projectLogSink = (SINK))                                                                \
            PLOG(projectLogSink, __VA_ARGS__);                                                                 \
    } while (false)
