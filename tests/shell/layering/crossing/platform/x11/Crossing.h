// One platform backend reaching another: the layering check must refuse it.
#pragma once
#include "platform/pulse/PulseRecordStream.h"
