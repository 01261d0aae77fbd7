// The stand-in's explanations of what it refuses (host backend only).
#pragma once

namespace vuzodar::standin {

// Prints one line on standard error, "rerirazi2: " and the formatted text,
// saying which call refused what and why; RERIRAZI2_QUIET=1 in the
// environment turns these lines off.
void explain(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vuzodar::standin
