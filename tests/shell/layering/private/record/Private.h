// A library above the platform reaching past an interface into a backend.
#pragma once
#include "platform/x11/XcbConnection.h"
