// A camera choice that opens its preview window itself.
#include "shell/WindowManager.h"
