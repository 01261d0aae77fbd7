/// @file
/// @brief Every public header of rerirazi2 in one include.
///
/// `#include <rerirazi2/all.hpp>` gives the whole library: the shared
/// constants, the build's backend and version, the platform layer (the CUDA
/// runtime or the host stand-in, and `vuzodar::launch`), the value types, the
/// scalar helpers, the random generators and hashes, the containers and the
/// buffer routines, and cooperative groups. Each header also stands alone, for
/// a program that wants only part of it. The stand-in runtime's own header and
/// the host backend's device built-ins come through `rerirazi2/platform.hpp`
/// in the host backend.
#pragma once

#include "rerirazi2/config.hpp"
#include "rerirazi2/cooperative_groups.hpp"
#include "rerirazi2/launch_config.hpp"
#include "rerirazi2/platform.hpp"
#include "rerirazi2/qualifiers.hpp"
#include "rerirazi2/rerirazi2.hpp"

#include "rerirazi2/kivcu_cudafunctions.hpp"
#include "rerirazi2/kivcugeom.hpp"
#include "rerirazi2/kivcumath.hpp"
#include "rerirazi2/kivcu_random.hpp"

#include "rerirazi2/kivcu_comp128.hpp"
#include "rerirazi2/kivcu_comp64.hpp"

#include "rerirazi2/cuvect2.hpp"
#include "rerirazi2/cuvect2f.hpp"
#include "rerirazi2/cuvect3.hpp"
#include "rerirazi2/cuvect3f.hpp"
#include "rerirazi2/cuvect4.hpp"
#include "rerirazi2/cuvect4f.hpp"

#include "rerirazi2/kivcuarray.hpp"
#include "rerirazi2/kivcuarray_dops.hpp"
#include "rerirazi2/kivcurarray.hpp"
