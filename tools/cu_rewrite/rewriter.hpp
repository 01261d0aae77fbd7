// The source rewriter behind rerirazi2-cu-rewrite: turns a CUDA source file
// into C++ for the host backend. Each launch `kernel<<<grid, block[, shared[,
// stream]]>>>(args...)` becomes a call of vuzodar::detail::launch_rewritten,
// and each `extern __shared__ T name[];` becomes VUZODAR_DYNAMIC_SHARED(T,
// name);. Everything else is copied as it is, and every line of the source
// stays on a line of its own number, so that the compiler's messages point at
// the source.
#pragma once

#include <string>
#include <string_view>

namespace vuzodar::cu_rewrite {

/// What a rewrite gives: the C++ text, or a message "path:line: error: ...".
struct result {
  bool ok = false;
  std::string text;   ///< the rewritten source when ok
  std::string error;  ///< the reason when not ok
};

/// Rewrites `source`, whose path `path` the output names in its #line
/// directive and the error in its message.
result rewrite(std::string_view source, std::string_view path);

}  // namespace vuzodar::cu_rewrite
