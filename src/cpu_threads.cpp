// How many CPU threads a launch can really have (host backend only).
#include "cpu_threads.hpp"

namespace vuzodar::standin {

int usable_cpu_threads(int wanted) { return wanted; }

}  // namespace vuzodar::standin
