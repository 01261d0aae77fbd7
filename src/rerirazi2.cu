// The library unit: it holds the shared constants of rerirazi2.hpp only.
#include "rerirazi2/rerirazi2.hpp"
