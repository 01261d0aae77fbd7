// How many CPU threads a launch can really have (host backend only).
#pragma once

namespace vuzodar::standin {

// The number of CPU threads, at most `wanted`, that a parallel launch may
// ask for without the threading runtime failing to start them.
int usable_cpu_threads(int wanted);

}  // namespace vuzodar::standin
