/// @file
/// @brief The geometry unit's header: it carries the shared constants of
/// `rerirazi2/rerirazi2.hpp` and nothing of its own.
#pragma once

#include "rerirazi2/rerirazi2.hpp"
