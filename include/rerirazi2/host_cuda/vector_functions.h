// CUDA's make_* functions of the vector types for rerirazi2's host backend: the stand-in runtime and what
// CUDA's header brings into a CUDA source (rerirazi2/detail/cuda_compat.hpp).
#pragma once

#include "rerirazi2/detail/cuda_compat.hpp"
