// The simulation is for the Linux program and the tests alone.
#include "src/sim/simulated_displays.h"
