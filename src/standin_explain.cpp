// The stand-in's explanations of what it refuses (host backend only).
#include "standin_explain.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vuzodar::standin {

namespace {
bool quiet() {
  static const bool q = [] {
    const char* v = std::getenv("RERIRAZI2_QUIET");
    return v != nullptr && std::strcmp(v, "1") == 0;
  }();
  return q;
}
}  // namespace

void explain(const char* format, ...) {
  if (quiet()) return;
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::fprintf(stderr, "rerirazi2: %s\n", line);
}

}  // namespace vuzodar::standin
