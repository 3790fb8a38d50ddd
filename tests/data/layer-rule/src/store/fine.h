// Reaches down, as it may.
#include "src/base/status.h"
#include "src/display/platform.h"
