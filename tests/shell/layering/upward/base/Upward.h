// A lower library reaching a higher one: the layering check must refuse it.
#pragma once
#include "record/RecordEngine.h"
