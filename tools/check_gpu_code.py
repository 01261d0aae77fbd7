#!/usr/bin/env python3
"""Checks the device code of a cuda build without running it.

    check_gpu_code.py BUILD_DIR

The cuda build keeps, next to every object file OBJ, ptxas's resource report
(OBJ.ptxas) and the PTX (OBJ.ptx); see cmake/cuda_report_launcher.sh. The
build compiles each object's device code whole, without relocatable device
code or a device link step: device code that several units use is inline in
the headers, so every kernel is complete in the object that launches it and
its report is final. This script prints the registers of every kernel and
fails (exit status 1) when

  * any function, kernel or not, spills registers (spill stores or loads);
  * any function has a stack frame, except the one the CUDA math library's
    trigonometric argument reduction needs: sin, cos and sincos keep the
    bits of 2/pi they select for a huge argument (Payne-Hanek) in a small
    local array. A kernel whose PTX (or a function it calls) uses that
    reduction (it reads the table __cudart_i2opi_f or __cudart_i2opi_d) may
    have at most the frame that the reduction of each precision it uses has
    on its own, measured by compiling reference kernels with the same nvcc
    for the same architecture; the math library's own functions may have
    the frame they have in the reference compilation;
  * a kernel that inverts one 4x4 matrix per thread (invert_each_kf of the
    4D family's test, in both precisions) needs more than 80 registers on
    an architecture built, or is not found. 80 registers a thread still let
    25 of a Turing SM's 32 warps reside (64K registers an SM); the inverse's
    grouping of products (include/rerirazi2/detail/mat4_formulas.hpp) is
    what keeps it there;
  * the hash kernels (the harness kernel for fhash1d_cases, fhash3d_cases,
    fhash4d_cases of the random family's kernel test) do not show every product and sum of the hash
    arithmetic as a separately rounded mul.rn.f32 or add.rn.f32, or any
    fused multiply-add takes a hash constant.
"""
import glob
import os
import re
import subprocess
import sys
import tempfile

PROPS = re.compile(r"ptxas info\s*: Function properties for (\S+)")
ENTRY = re.compile(r"ptxas info\s*: Compiling entry function '([^']+)' for '(\w+)'")
USED = re.compile(r"ptxas info\s*: Used (\d+) registers")
FRAME = re.compile(r"\s*(\d+) bytes stack frame, (\d+) bytes spill stores, (\d+) bytes spill loads")
HEADER = re.compile(r"^(?:\.visible\s+|\.weak\s+|\.extern\s+)*\.(entry|func)\s+(?:\([^)]*\)\s*)?([A-Za-z_$][\w$]*)")
TRIG = {"f": "__cudart_i2opi_f", "d": "__cudart_i2opi_d"}

# The kernels of the 4D family's test that invert one cumat4 or cumat4f per
# thread, and the registers each may use.
INVERSE_KERNEL, INVERSE_OBJECT, INVERSE_BUDGET = "invert_each_kf", "test_vect4", 80

# Separately rounded products and sums of each hash, by its formula:
# fhash1d_su has 5 of each; each fold (1000 h) h + c has 2 products, 1 sum.
HASHES = {"fhash1d_cases": (5, 5), "fhash3d_cases": (3 * 5 + 2 * 2, 3 * 5 + 2), "fhash4d_cases": (4 * 5 + 3 * 2, 4 * 5 + 3)}
# The stirring constants 3678.453, 7890.453, 8927.214, 3656.234 and the
# fold's 1000, as PTX writes single-precision immediates.
HASH_CONSTANTS = ("0f4565E73F", "0f45F693A0", "0f460B7CDB", "0f456483BE", "0f447A0000")


def read_report(path):
    """(entry names, {function: (stack, spill stores, spill loads)}, {(entry, architecture): registers}).
    A function compiled for several architectures keeps its largest figures."""
    entries, frames, registers, current, entry = set(), {}, {}, None, None
    with open(path) as f:
        for line in f:
            m = ENTRY.match(line)
            if m:
                entries.add(m.group(1))
                entry = (m.group(1), m.group(2))
            m = USED.match(line)
            if m and entry:
                registers[entry] = int(m.group(1))
                entry = None
            m = PROPS.match(line)
            if m:
                current = m.group(1)
                continue
            m = FRAME.match(line)
            if m and current:
                figures = tuple(int(x) for x in m.groups())
                frames[current] = tuple(map(max, zip(frames.get(current, figures), figures)))
                current = None
    return entries, frames, registers


def read_ptx(path):
    """{function name: body text} for every entry and function defined in the PTX."""
    bodies, name, lines, depth = {}, None, [], 0
    with open(path) as f:
        for line in f:
            if name is None:
                m = HEADER.match(line)
                if m:
                    name, lines, depth = m.group(2), [], 0
                continue
            lines.append(line)
            depth += line.count("{") - line.count("}")
            if depth == 0 and "{" not in "".join(lines) and line.rstrip().endswith(";"):
                name = None  # a declaration
            elif depth == 0 and "}" in line:
                bodies[name] = "".join(lines)
                name = None
    return bodies


def trig_kinds(name, bodies, seen=None):
    """The precisions ('f', 'd') whose trigonometric reduction name uses, directly or in what it calls."""
    seen = set() if seen is None else seen
    if name in seen or name not in bodies:
        return set()
    seen.add(name)
    body = bodies[name]
    kinds = {k for k, table in TRIG.items() if table in body}
    for other in bodies:
        if other != name and re.search(r"\b%s\b" % re.escape(other), body):
            kinds |= trig_kinds(other, bodies, seen)
    return kinds


def cache_value(build, key):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(key + ":") or line.startswith(key + "="):
                return line.split("=", 1)[1].strip()
    return None


REFERENCE = r"""
#include <math.h>
__global__ void reference_f(const float* x, float* y) {
  float s, c;
  sincosf(x[threadIdx.x], &s, &c);
  y[threadIdx.x] = sinf(x[threadIdx.x + 1]) + cosf(x[threadIdx.x + 2]) + s + c;
}
__global__ void reference_d(const double* x, double* y) {
  double s, c;
  sincos(x[threadIdx.x], &s, &c);
  y[threadIdx.x] = sin(x[threadIdx.x + 1]) + cos(x[threadIdx.x + 2]) + s + c;
}
"""


def reference_frames(build):
    """The stack frames of the math library's trigonometric reductions, from
    reference kernels compiled with the build's nvcc for its architecture:
    ({'f': bytes, 'd': bytes}, {math library function: bytes}).

    The build compiles whole, but the reference is compiled as relocatable
    device code (-rdc=true): compiled whole, a kernel as small as the
    reference may keep the single-precision reduction's table in registers,
    leaving no frame to measure, where the library's larger kernels have one."""
    nvcc = cache_value(build, "CMAKE_CUDA_COMPILER")
    archs = cache_value(build, "CMAKE_CUDA_ARCHITECTURES") or ""
    arch = re.sub(r"-(real|virtual)$", "", archs.split(";")[0]) if archs else ""
    if not nvcc or not arch.isdigit():
        sys.exit("check_gpu_code: %s is not a configured cuda build (no nvcc or architecture)" % build)
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "reference.cu")
        with open(src, "w") as f:
            f.write(REFERENCE)
        run = subprocess.run([nvcc, "-arch=sm_%s" % arch, "-rdc=true", "-c", "-Xptxas=-v", src,
                              "-o", os.path.join(tmp, "reference.o")], capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit("check_gpu_code: the reference compilation failed:\n" + run.stderr)
        report = os.path.join(tmp, "reference.ptxas")
        with open(report, "w") as f:
            f.write(run.stderr)
        entries, frames, _ = read_report(report)
    kinds = {"f": 0, "d": 0}
    library = {}
    for name, (stack, _, _) in frames.items():
        if name in entries:
            kind = "f" if "reference_f" in name else "d"
            kinds[kind] = max(kinds[kind], stack)
        else:
            library[name] = stack
    # The double-precision reduction is a function of its own, which ptxas
    # may or may not expand into the kernel that calls it.
    kinds["d"] = max([kinds["d"]] + [s for n, s in library.items() if "trig_reduction" in n])
    return kinds, library


def check_hashes(bodies, where, errors):
    found = 0
    for name, body in bodies.items():
        for kernel, (products, sums) in HASHES.items():
            if kernel not in name:
                continue
            found += 1
            got = (len(re.findall(r"\bmul\.rn\.f32\b", body)), len(re.findall(r"\badd\.rn\.f32\b", body)))
            if got != (products, sums):
                errors.append("%s: %s has %d separately rounded products and %d sums, the hash has %d and %d "
                              "(a fused multiply-add took some)" % (where, kernel, got[0], got[1], products, sums))
            # The constants reach their operations directly or through the
            # registers they are moved into; every such use must be rounded
            # on its own.
            lines = [l.strip() for l in body.splitlines()]
            holders = set()
            for line in lines:
                m = re.match(r"mov\.f32\s+(%f\d+),\s*(0f[0-9A-F]{8});", line)
                if m and m.group(2) in HASH_CONSTANTS:
                    holders.add(m.group(1))
            for line in lines:
                if line.startswith("mov.f32"):
                    continue
                parts = line.split(None, 1)
                sources = parts[1].split(",")[1:] if len(parts) == 2 else []
                uses = any(c in line for c in HASH_CONSTANTS) or any(
                    re.search(r"(?<![\w%])" + re.escape(h) + r"\b", src) for h in holders for src in sources)
                if uses and not re.match(r"(mul|add)\.rn\.f32\b", line):
                    errors.append("%s: %s uses a hash constant outside a separately rounded operation: %s"
                                  % (where, kernel, line))
    return found


def demangled(names):
    """{name: readable name}, through c++filt where it is installed."""
    names = sorted(set(names))
    try:
        run = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True)
        readable = run.stdout.splitlines() if run.returncode == 0 else []
    except OSError:
        readable = []
    return dict(zip(names, readable)) if len(readable) == len(names) else {n: n for n in names}


def check_inverse_registers(registers, readable, errors):
    """The one-inverse-per-thread kernels of both precisions, within the budget
    on every architecture built."""
    found = {}
    for (where, name, arch), count in registers.items():
        if INVERSE_KERNEL not in name or INVERSE_OBJECT not in where:
            continue
        precision = "cumat4f" if "cumat4f" in name else "cumat4"
        found.setdefault(precision, set()).add(arch)
        if count > INVERSE_BUDGET:
            errors.append("%s: %s (one %s inverse per thread) needs %d registers on %s, the budget is %d"
                          % (where, readable[name], precision, count, arch, INVERSE_BUDGET))
    archs = set().union(*found.values()) if found else set()
    for precision in ("cumat4", "cumat4f"):
        if precision not in found or found[precision] != archs:
            errors.append("the %s kernel of %s, one %s inverse per thread, was not found for every architecture"
                          % (INVERSE_KERNEL, INVERSE_OBJECT, precision))


def main(build):
    reports = sorted(glob.glob(os.path.join(build, "**", "*.o.ptxas"), recursive=True))
    reports = [r for r in reports if os.path.exists(r[: -len(".ptxas")])]
    if not reports:
        sys.exit("check_gpu_code: no ptxas reports under %s: build the cuda preset first" % build)
    kinds, library = reference_frames(build)
    errors, allowed, kernels, hash_kernels, registers = [], [], 0, 0, {}
    for report in reports:
        obj = report[: -len(".ptxas")]
        where = os.path.relpath(obj, build)
        entries, frames, used_registers = read_report(report)
        registers.update({(where, name, arch): count for (name, arch), count in used_registers.items()})
        bodies = read_ptx(obj + ".ptx") if os.path.exists(obj + ".ptx") else {}
        kernels += len(entries)
        for name, (stack, stores, loads) in sorted(frames.items()):
            if stores or loads:
                errors.append("%s: %s spills (%d bytes stored, %d loaded)" % (where, name, stores, loads))
            if stack == 0:
                continue
            if name in library:
                if stack > library[name]:
                    errors.append("%s: math library function %s has a %d-byte stack frame, %d in the reference"
                                  % (where, name, stack, library[name]))
                continue
            used = trig_kinds(name, bodies)
            budget = sum(kinds[k] for k in used)
            if used and stack <= budget:
                allowed.append("%s: %s: %d bytes, the math library's %s-precision trigonometric reduction"
                               % (where, name, stack, " and ".join({"f": "single", "d": "double"}[k] for k in sorted(used))))
            else:
                errors.append("%s: %s has a %d-byte stack frame%s" % (
                    where, name, stack, " (its trigonometric reductions account for %d)" % budget if used else ""))
        if "test_random" in where:
            hash_kernels += check_hashes(bodies, where, errors)
    if hash_kernels != len(HASHES):
        errors.append("the hash kernels %s were not all found in the random family's kernel test"
                      % ", ".join(sorted(HASHES)))
    readable = demangled(name for _, name, _ in registers)
    check_inverse_registers(registers, readable, errors)
    print("check_gpu_code: %d objects, %d kernels; math library trigonometric reduction frames: "
          "single %d bytes, double %d bytes" % (len(reports), kernels, kinds["f"], kinds["d"]))
    print("registers per thread of every kernel (budget %d for %s):" % (INVERSE_BUDGET, INVERSE_KERNEL))
    last = None
    for (where, name, arch), count in sorted(registers.items()):
        if where != last:
            print("  " + where)
            last = where
        print("    %4d  %s  %s" % (count, arch, readable[name]))
    for a in allowed:
        print("  allowed: " + a)
    for e in errors:
        print("  FAILED: " + e)
    print("check_gpu_code: %s" % ("failed" if errors else "no spills, no stack frames of our own, hashes unfused, "
                                  "one 4x4 inverse per thread within %d registers" % INVERSE_BUDGET))
    return 1 if errors else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: check_gpu_code.py BUILD_DIR")
    sys.exit(main(sys.argv[1]))
