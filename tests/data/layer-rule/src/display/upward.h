// Reaches up: the display layer may not use the store.
#include "src/store/store.h"
