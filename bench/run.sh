#!/usr/bin/env bash
# Builds the benchmarks in Release, runs every suite and prints one table:
# operation, our time, the peer's, the ratio, the target and whether it is
# met, ending with "targets met: N/M", after the machine and its load average
# at the start and the end of the run.
#
#   bench/run.sh [--repetitions N] [--min-time SECONDS] [--quick]
#
# Every benchmark runs N times (default 15) in random order with the others of
# its suite, each run lasting at least SECONDS (default 0.05); its time is the
# fastest run. --quick runs every benchmark once on tiny sizes, as CI does:
# it shows that the suites work, its ratios mean nothing. Environment: BUILD
# (the build directory, default build-bench), JOBS (parallel build jobs).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BUILD:-$root/build-bench}
jobs=${JOBS:-$(nproc)}
repetitions=15
min_time=0.05
quick=()
while (($#)); do
  case "$1" in
    --repetitions) repetitions=$2; shift 2 ;;
    --min-time) min_time=$2; shift 2 ;;
    --quick) quick=(--quick); repetitions=1; min_time=0; shift ;;
    *) echo "usage: bench/run.sh [--repetitions N] [--min-time SECONDS] [--quick]" >&2; exit 2 ;;
  esac
done

# The peers: Google Benchmark, Eigen and GLM from the distribution; Thrust,
# cuda::std::complex and cuRAND from the CUDA toolkit.
packages=(cmake g++ python3 libbenchmark-dev libeigen3-dev libglm-dev)
missing=()
for p in "${packages[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
if ((${#missing[@]})); then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  else
    echo "missing packages (install them, or run as root): ${missing[*]}" >&2
    exit 1
  fi
fi
if ! command -v nvcc >/dev/null && [ -x /usr/local/cuda/bin/nvcc ]; then export PATH=/usr/local/cuda/bin:$PATH; fi
if ! command -v nvcc >/dev/null; then
  echo "the CUDA toolkit (Thrust, cuRAND) is needed: put its bin directory on PATH" >&2
  exit 1
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DRERIRAZI2_BACKEND=host \
  -DRERIRAZI2_BUILD_BENCH=ON -DRERIRAZI2_BUILD_TESTS=OFF -DRERIRAZI2_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs" --target rerirazi2_bench_vect rerirazi2_bench_complex \
  rerirazi2_bench_random rerirazi2_bench_dbuff >/dev/null

# The load average before and after the run: how quiet the machine was.
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
out=$build/results
mkdir -p "$out"
rm -f "$out"/*.json
for suite in vect complex random dbuff; do
  echo "running $suite ..." >&2
  "$build/bench/rerirazi2_bench_$suite" "${quick[@]}" \
    --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
    --benchmark_min_time="$min_time" \
    --benchmark_out="$out/$suite.json" --benchmark_out_format=json >"$out/$suite.log" 2>&1
done
echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) CPU threads; $(g++ --version | head -1)"
echo "load average (1, 5, 15 min): $load_start at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end"
echo
python3 "$root/bench/table.py" "$out"/*.json
