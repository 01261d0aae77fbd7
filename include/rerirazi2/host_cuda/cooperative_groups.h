// CUDA's cooperative groups for rerirazi2's host backend, with the stand-in
// runtime and what CUDA's header brings into a CUDA source.
#pragma once

#include "rerirazi2/detail/cuda_compat.hpp"
#if __has_include("rerirazi2/cooperative_groups.hpp")
#include "rerirazi2/cooperative_groups.hpp"
#endif
