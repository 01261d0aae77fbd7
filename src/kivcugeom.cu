// The geometry unit: it holds the shared constants only.
#include "rerirazi2/kivcugeom.hpp"
