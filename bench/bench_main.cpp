// The entry point of every suite: strips --quick, which turns on tiny sizes
// and makes every benchmark stop after one iteration, then runs the suites
// with Google Benchmark's own flags.
#include "bench_main.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace bench {
namespace {
bool quick_mode = false;
}

bool quick() { return quick_mode; }

std::size_t batch() { return quick_mode ? 16 : 4096; }

}  // namespace bench

int main(int argc, char** argv) {
  static char min_time[] = "--benchmark_min_time=0";
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      bench::quick_mode = true;
      continue;
    }
    args.push_back(argv[i]);
  }
  if (bench::quick_mode) args.insert(args.begin() + 1, min_time);
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
