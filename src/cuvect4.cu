// The 4D double-precision unit: everything it offers is inline in its header.
#include "rerirazi2/cuvect4.hpp"
