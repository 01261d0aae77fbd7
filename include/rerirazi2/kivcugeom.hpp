// The geometry unit carries the shared constants only.
#pragma once

#include "rerirazi2/rerirazi2.hpp"
