#!/usr/bin/env python3
"""Prints the table of our times against the peers' from Google Benchmark
JSON files of one run: operation, ours, peer, ratio, target, met or not, and
the line "targets met: N/M". Exits with status 1 when a benchmark that the
table needs is missing.

Benchmarks are named "<operation>/<side>[/<cpu threads>]". The time of a
benchmark is the fastest of its repetitions, which run interleaved at random
with the other benchmarks of their suite, so that our routine and its peer
meet the same background load; it is divided by the counter "batch" where
there is one (time per operation, per draw). A ratio is our time over the
peer's, both from the same run. The fastest repetition is the one that other
work on the machine disturbed least: interference only ever adds time, and on
a shared machine it moves the median of the same code by tens of per cent
from run to run.
"""
import json
import sys


def load(paths):
    samples = {}
    counters = {}
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        for b in data["benchmarks"]:
            if b.get("run_type") == "aggregate":
                continue
            name = b.get("run_name", b["name"])
            if name.endswith("/real_time"):
                name = name[: -len("/real_time")]
            scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
            samples.setdefault(name, []).append(b["real_time"] * scale / b.get("batch", 1.0))
            counters.setdefault(name, {}).update(b)
    return {name: min(ts) for name, ts in samples.items()}, counters


def fmt_time(ns):
    if ns is None:
        return "-"
    for unit, f in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= f:
            return "%.3g %s" % (ns / f, unit)
    return "%.3g ns" % ns


class Table:
    def __init__(self, times, counters):
        self.times = times
        self.counters = counters
        self.rows = []
        self.missing = []

    def time(self, name):
        if name not in self.times:
            self.missing.append(name)
            return None
        return self.times[name]

    def ratio(self, label, ours, peer, target=None):
        """ours / peer; met when at most target."""
        a, b = self.time(ours), self.time(peer)
        r = a / b if a is not None and b else None
        met = None if target is None or r is None else r <= target
        self.rows.append((label, fmt_time(a), fmt_time(b), r,
                          "-" if target is None else "<= %g" % target, met))

    def at_most(self, label, ours, target_ns):
        """A time of ours alone; met when at most target_ns."""
        a = self.time(ours)
        met = None if a is None or target_ns is None else a <= target_ns
        self.rows.append((label, fmt_time(a), "-", None, "-" if target_ns is None else "<= %g ns" % target_ns, met))

    def speedup(self, label, slow, fast, target):
        """slow / fast: how much faster; met when at least target."""
        a, b = self.time(fast), self.time(slow)
        r = b / a if a and b is not None else None
        met = None if r is None or target is None else r >= target
        self.rows.append((label, fmt_time(a), fmt_time(b), r, "-" if target is None else ">= %g x" % target, met))

    def same_bits(self, label, names, counter, target):
        """Whether a counter (the bits of a result) is equal in every named benchmark."""
        values = []
        for n in names:
            if n not in self.counters or counter not in self.counters[n]:
                self.missing.append(n)
                return
            values.append(self.counters[n][counter])
        same = len(set(values)) == 1
        text = "identical" if same else "differ"
        self.rows.append((label, text, "-", None, "identical" if target else "-",
                          same if target else None))

    def print(self):
        head = ("operation", "ours", "peer", "ratio", "target", "met")
        body = [(l, o, p, "-" if r is None else ("%.3f" % r), t,
                 "-" if m is None else ("yes" if m else "NO")) for l, o, p, r, t, m in self.rows]
        widths = [max(len(str(x[i])) for x in [head] + body) for i in range(6)]
        line = lambda x: "  ".join(str(v).ljust(w) if i == 0 else str(v).rjust(w)
                                   for i, (v, w) in enumerate(zip(x, widths)))
        print(line(head))
        print("  ".join("-" * w for w in widths))
        for x in body:
            print(line(x))
        judged = [m for *_, m in self.rows if m is not None]
        print()
        if self.missing:
            print("missing benchmarks: " + ", ".join(sorted(set(self.missing))))
        print("targets met: %d/%d" % (sum(judged), len(judged)))
        return not self.missing


def value_types(t):
    # The float 3x3 inverse divides nine times as written, where Eigen
    # multiplies by one reciprocal: shown without a target, as the 4x4 ones.
    eigen_inverse = {"cumat3": 1.5, "cumat3f": None, "cumat4": None, "cumat4f": None}
    for fam in ("cumat3", "cumat3f", "cumat4", "cumat4f"):
        if not any(n.startswith(fam + ".") for n in t.times):
            continue
        three = fam.startswith("cumat3")
        ops = ["det", "inverse", "matvec", "matmat"]
        raw_ops = ["raw_det", "raw_inverse", "raw_matvec", "raw_matmat"] if three else []
        extra = ["rotation", "raw_rotation"] if three else []
        # The same instructions on both sides: code placement and the
        # machine's scatter move such a ratio by up to a tenth.
        for op in ops + raw_ops + extra:
            t.ratio("%s %s vs hand" % (fam, op), "%s.%s/ours" % (fam, op), "%s.%s/hand" % (fam, op), 1.10)
        # The targets against Eigen hold the value types; the raw routines
        # are shown against the same Eigen operations for comparison (the
        # in-place inverse also copies its operand first). The 3x3
        # determinant (12 products and 6 additions in the required order,
        # where Eigen uses 9 and 5) and the 4x4 inverses (24 Leibniz terms
        # with the cofactors as written) cannot reach Eigen's time with the
        # same bits: their rows are shown without a target.
        for op in ops + raw_ops + (["rotation"] if three else []):
            base = op.replace("raw_", "")
            target = {"matvec": 1.0, "matmat": 1.0, "det": None,
                      "inverse": eigen_inverse[fam], "rotation": None}[base]
            t.ratio("%s %s vs Eigen" % (fam, op), "%s.%s/ours" % (fam, op), "%s.%s/eigen" % (fam, base),
                    None if op.startswith("raw_") else target)
        for op in ops + (["rotation"] if three else []):
            t.ratio("%s %s vs GLM" % (fam, op), "%s.%s/ours" % (fam, op), "%s.%s/glm" % (fam, op))


def complex_types(t):
    targets = {"mul": 0.5, "div": 0.5, "exp": 1.0, "log": 1.0, "pow": None, "sin": None}
    for fam in ("cucomp128", "cucomp64"):
        if not any(n.startswith(fam + ".") for n in t.times):
            continue
        for op, target in targets.items():
            t.ratio("%s %s vs std::complex" % (fam, op), "%s.%s/ours" % (fam, op), "%s.%s/std" % (fam, op), target)
        for op in targets:
            t.ratio("%s %s vs cuda::std::complex" % (fam, op), "%s.%s/ours" % (fam, op),
                    "%s.%s/cuda_std" % (fam, op))


def generators(t):
    if not any(n.startswith("dpr") for n in t.times):
        return
    t.ratio("dpr32_randf vs minstd_rand + uniform<float>", "dpr32_randf/ours", "dpr32_randf/minstd", 0.4)
    t.ratio("dpr32_randf vs mt19937 + uniform<float>", "dpr32_randf/ours", "dpr32_randf/mt19937")
    t.ratio("dpr32_randnf vs minstd_rand + normal<float>", "dpr32_randnf/ours", "dpr32_randnf/minstd")
    t.ratio("dpr32_randnf vs mt19937 + normal<float>", "dpr32_randnf/ours", "dpr32_randnf/mt19937")
    t.ratio("dpr64_randd vs minstd_rand + uniform<double>", "dpr64_randd/ours", "dpr64_randd/minstd")
    t.ratio("dpr64_randd vs mt19937 + uniform<double>", "dpr64_randd/ours", "dpr64_randd/mt19937")


def buffers(t):
    counts = sorted({int(n.rsplit("/", 1)[1]) for n in t.times
                     if n.startswith("dbuff_") and n.rsplit("/", 1)[1].isdigit()})
    if not counts:
        return
    top = counts[-1]
    for n in counts:
        t.ratio("dbuff_setall vs thrust::fill, %d threads" % n, "dbuff_setall/ours/%d" % n,
                "dbuff_setall/thrust/%d" % n, 1.10)
    for n in counts:
        t.ratio("dbuff_sum vs thrust::reduce, %d threads" % n, "dbuff_sum/ours/%d" % n,
                "dbuff_sum/thrust/%d" % n, 1.25)
    t.same_bits("dbuff_sum bits at %s threads" % ", ".join(map(str, counts)),
                ["dbuff_sum/ours/%d" % n for n in counts], "result_bits", True)
    t.same_bits("thrust::reduce bits at %s threads" % ", ".join(map(str, counts)),
                ["dbuff_sum/thrust/%d" % n for n in counts], "result_bits", False)
    for n in counts:
        t.ratio("dbuff_minmax vs thrust::minmax_element, %d threads" % n, "dbuff_minmax/ours/%d" % n,
                "dbuff_minmax/thrust/%d" % n, 0.7)
    t.ratio("dbuff_rand_dpr32 vs cuRAND host Philox uniform, %d threads" % top,
            "dbuff_rand_dpr32/ours/%d" % top, "dbuff_rand_dpr32/curand", 0.05)
    t.ratio("dbuff_rand_dpr32n vs cuRAND host Philox normal, %d threads" % top,
            "dbuff_rand_dpr32n/ours/%d" % top, "dbuff_rand_dpr32n/curand")
    # At one CPU thread the reductions read the buffer in the grid-stride
    # order of their fixed launch; from two CPU threads on, each thread reads
    # column blocks of the grid-stride rows, which is what keeps the bits the
    # same at every thread count: shown without a target there.
    single_read = {"dbuff_sum": 1.5, "dbuff_minmax": 1.7}
    for op in ("dbuff_sum", "dbuff_minmax"):
        for n in counts:
            t.ratio("%s vs the machine's parallel read, %d threads" % (op, n), "%s/ours/%d" % (op, n),
                    "dbuff_sum/machine/%d" % n, single_read[op] if n == 1 else None)
    for n in counts:
        t.ratio("dbuff_setall vs the machine's parallel fill, %d threads" % n, "dbuff_setall/ours/%d" % n,
                "dbuff_setall/machine/%d" % n, 1.15)
    if 1 in counts and 2 in counts:
        for op in ("dbuff_sum", "dbuff_rand_dpr32"):
            t.speedup("%s speed-up from 1 to 2 threads" % op, "%s/ours/1" % op, "%s/ours/2" % op, 1.5)
        t.speedup("the machine's parallel read, speed-up from 1 to 2 threads", "dbuff_sum/machine/1",
                  "dbuff_sum/machine/2", None)


def user_kernels(t):
    """y = a*x + y through launch, against the same OpenMP loop: targets at 1
    and all CPU threads for the forms that run at loop speed."""
    counts = sorted({int(n.rsplit("/", 1)[1]) for n in t.times
                     if n.startswith("saxpy_") and n.rsplit("/", 1)[1].isdigit()})
    if not counts:
        return
    both, top = {counts[0], counts[-1]}, {counts[-1]}
    rows = (("saxpy_one_per_thread", "ours", "openmp", "one element per thread, launch<kernel>", 2.0, both),
            ("saxpy_one_per_thread", "pointer", "openmp", "one element per thread, launch(kernel)", None, top),
            ("saxpy_grid_stride", "body", "openmp", "grid-stride, launch_grid_stride body", 2.0, both),
            ("saxpy_grid_stride", "ours", "openmp", "grid-stride kernel, launch<kernel>", None, both),
            ("saxpy_grid_stride", "pointer", "openmp", "grid-stride kernel, launch(kernel)", None, both),
            ("saxpy_grid_stride", "odd_grid", "openmp", "grid-stride kernel on 255 x 511, launch<kernel>", None,
             both))
    peers = {"openmp": "OpenMP loop"}
    for shape, side, peer, label, target, judged in rows:
        for n in counts:
            t.ratio("saxpy %s vs %s, %d threads" % (label, peers[peer], n), "%s/%s/%d" % (shape, side, n),
                    "%s/%s/%d" % (shape, peer, n), target if n in judged else None)


def block_kernels(t):
    """Kernels run as fibers: a barrier's cost per logical thread, with its
    target at 1 CPU thread, and the shared-memory reduction against the
    OpenMP reduction, for information."""
    counts = sorted({int(n.rsplit("/", 1)[1]) for n in t.times
                     if n.startswith("block_barrier/") and n.rsplit("/", 1)[1].isdigit()})
    if not counts:
        return
    for n in sorted({counts[0], counts[-1]}):
        t.at_most("__syncthreads() per logical thread, %d threads" % n, "block_barrier/ours/%d" % n,
                  20.0 if n == 1 else None)
    for n in counts:
        t.ratio("shared-memory reduction of 2^24 ints vs OpenMP reduction, %d threads" % n,
                "shared_reduction/ours/%d" % n, "shared_reduction/openmp/%d" % n)


def race_check(t):
    """The saxpy launch under the race check, against the unchecked launch
    and against one copy of its device memory: for information."""
    counts = sorted({int(n.rsplit("/", 1)[1]) for n in t.times if n.startswith("saxpy_race_check/checked/")})
    for n in counts:
        t.ratio("saxpy launch under the race check vs unchecked, %d threads" % n,
                "saxpy_race_check/checked/%d" % n, "saxpy_race_check/unchecked/%d" % n)
        t.ratio("saxpy launch under the race check vs one copy of x and y, %d threads" % n,
                "saxpy_race_check/checked/%d" % n, "saxpy_race_check/copy/%d" % n)


def main(paths):
    times, counters = load(paths)
    t = Table(times, counters)
    value_types(t)
    complex_types(t)
    generators(t)
    buffers(t)
    user_kernels(t)
    block_kernels(t)
    race_check(t)
    return 0 if t.print() else 1


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: table.py RESULTS.json...")
    sys.exit(main(sys.argv[1:]))
