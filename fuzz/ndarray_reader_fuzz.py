#!/usr/bin/env python3
"""A bounded random-mutation fuzz loop for tools/ndarray.py's reader.

Each round builds a file of valid ndarray records, mutates it (cuts it,
overwrites, inserts or deletes bytes, plants extreme ndims and extents,
splices records) and reads it with read_ndarrays and with the command. An
independent parser of the record format says what the file holds. The reader
must give exactly those arrays, or raise NdarrayError: never a short array,
never another exception. The command must print one line per record and exit
0, or print its error and exit 1.

    python3 fuzz/ndarray_reader_fuzz.py [--rounds N] [--seed S]

The rounds are reproducible from the seed; a failing round prints its seed
and the file it read.
"""

import argparse
import contextlib
import io
import os
import random
import struct
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import ndarray  # noqa: E402

DTYPES = ["float32", "float64", "int16", "uint8", "int32"]
INT32_MAX = 2**31 - 1
INTP_MAX = 2**63 - 1


class Truncated(Exception):
    pass


def expected_records(data, itemsize):
    """The records of the format, as (shape, element bytes), parsed with
    struct alone; raises Truncated where a record runs past the end."""
    records = []
    offset = 0
    while offset < len(data):
        if len(data) - offset < 4:
            raise Truncated
        (ndims,) = struct.unpack_from("=i", data, offset)
        offset += 4
        if ndims <= 0:
            records.append(((0,), b""))
            continue
        if len(data) - offset < 4 * ndims:
            raise Truncated
        extents = struct.unpack_from(f"={ndims}i", data, offset)
        offset += 4 * ndims
        count = 0 if any(e <= 0 for e in extents) else 1
        for e in extents:
            count *= max(e, 0)
        nbytes = count * itemsize
        if len(data) - offset < nbytes:
            raise Truncated
        records.append((tuple(max(e, 0) for e in extents), data[offset:offset + nbytes]))
        offset += nbytes
    return records


def numpy_can_hold(shape, itemsize):
    """Whether numpy has an array of this shape: at most 32 dimensions (the
    limit of numpy 1; numpy 2 allows more) and a size whose product of non-zero
    extents times the item size fits its index type."""
    if len(shape) > 32:
        return False
    size = itemsize
    for e in shape:
        if e:
            size *= e
    return size <= INTP_MAX


def record(rng, itemsize):
    ndims = rng.choice([0, 0, -1, 1, 1, 2, 2, 3, 4])
    extents = [rng.choice([0, 1, 2, 3, 4, 5, -1, -7]) for _ in range(ndims)]
    count = 0 if any(e <= 0 for e in extents) else 1
    for e in extents:
        count *= max(e, 0)
    data = struct.pack(f"=i{len(extents)}i", ndims, *extents)
    return data + bytes(rng.randrange(256) for _ in range(count * itemsize))


def extreme_int(rng):
    return rng.choice([0, 1, -1, 2, 33, 65, 1 << 20, INT32_MAX, -INT32_MAX - 1, rng.randrange(-2**31, 2**31)])


def mutate(rng, data):
    data = bytearray(data)
    for _ in range(rng.randrange(1, 4)):
        kind = rng.randrange(7)
        if kind == 0 and data:
            del data[rng.randrange(len(data)):]
        elif kind == 1 and data:
            data[rng.randrange(len(data))] = rng.randrange(256)
        elif kind == 2:
            at = rng.randrange(len(data) + 1)
            data[at:at] = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 9)))
        elif kind == 3 and data:
            at = rng.randrange(len(data))
            del data[at:at + rng.randrange(1, 9)]
        elif kind == 4 and len(data) >= 4:
            at = rng.randrange(0, len(data) - 3, 4) if len(data) >= 8 else 0
            data[at:at + 4] = struct.pack("=i", extreme_int(rng))
        elif kind == 5:
            ndims = rng.choice([1, 2, 3, 33, 40])
            extents = [rng.choice([0, 1, -1, INT32_MAX, 3]) for _ in range(ndims)]
            data += struct.pack(f"=i{ndims}i", ndims, *extents)
        else:
            half = len(data) // 2
            data = data[half:] + data[:half]
    return bytes(data)


def check_round(seed, directory):
    rng = random.Random(seed)
    dtype = np.dtype(rng.choice(DTYPES))
    data = b"".join(record(rng, dtype.itemsize) for _ in range(rng.randrange(0, 5)))
    if rng.random() < 0.9:
        data = mutate(rng, data)
    path = os.path.join(directory, "round.bin")
    with open(path, "wb") as f:
        f.write(data)

    def fail(why):
        raise AssertionError(f"seed {seed}, dtype {dtype.name}, file {data.hex()}: {why}")

    try:
        expected = expected_records(data, dtype.itemsize)
    except Truncated:
        expected = None
    try:
        got = list(ndarray.read_ndarrays(path, dtype))
        error = None
    except ndarray.NdarrayError as err:
        got, error = None, err
    except Exception as err:  # noqa: BLE001 - any other exception is the finding
        fail(f"raised {type(err).__name__}: {err}")

    if expected is None:
        if error is None:
            fail(f"a truncated file read as {[a.shape for a in got]}")
    elif error is not None:
        if all(numpy_can_hold(shape, dtype.itemsize) for shape, _ in expected):
            fail(f"a whole file refused: {error}")
    else:
        if [a.shape for a in got] != [shape for shape, _ in expected]:
            fail(f"shapes {[a.shape for a in got]}, expected {[s for s, _ in expected]}")
        for a, (_, elements) in zip(got, expected):
            if a.dtype != dtype or a.tobytes() != elements:
                fail(f"the elements of shape {a.shape} differ")
    del got

    out, err_out = io.StringIO(), io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err_out):
        try:
            status = ndarray.main([path, "--dtype", dtype.name])
        except Exception as err:  # noqa: BLE001
            fail(f"the command raised {type(err).__name__}: {err}")
    if status == 0:
        if error is not None or expected is None or len(out.getvalue().splitlines()) != len(expected):
            fail(f"the command listed {out.getvalue()!r}")
    else:
        # numpy may warn first about NaNs in a listed record; the error comes last.
        lines = err_out.getvalue().splitlines()
        if status != 1 or not lines or not lines[-1].startswith("ndarray.py: "):
            fail(f"the command exited {status} with {err_out.getvalue()!r}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=20000)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as directory:
        for k in range(args.rounds):
            check_round(args.seed * 1_000_003 + k, directory)
    print(f"ndarray reader: {args.rounds} mutated files, every one read right or refused clearly")
    return 0


if __name__ == "__main__":
    sys.exit(main())
