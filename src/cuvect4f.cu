// The 4D single-precision unit: everything it offers is inline in its header.
#include "rerirazi2/cuvect4f.hpp"
