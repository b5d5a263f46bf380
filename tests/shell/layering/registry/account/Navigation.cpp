// A login that leaves its window itself.
#include "shell/WindowIdentifiers.h"
