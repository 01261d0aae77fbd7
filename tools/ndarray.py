#!/usr/bin/env python3
"""Read the ndarray files that rerirazi2's fwrite_ndarray writes.

A file is a sequence of records, back to back, with no header or trailer:

    int32 ndims
    int32 extents[ndims]                (only when ndims > 0)
    element data[product of extents]    (only when ndims > 0 and no extent is <= 0)

in the native byte order of the machine that wrote it. The element type is not
stored: the reader is told it (float32 by default).

As a command: ``python3 tools/ndarray.py FILE [--dtype float32]`` prints one
line per record: its index, shape, minimum, maximum and mean.
"""

import argparse
import os
import sys

import numpy as np

_INT32 = np.dtype("=i4")


class NdarrayError(ValueError):
    """A file that is not a whole sequence of ndarray records."""


def _element_count(extents):
    count = 1
    for extent in extents:
        if extent <= 0:
            return 0
        count *= extent
    return count


def read_ndarrays(path, dtype="float32"):
    """Yield every record of the file at ``path`` as a numpy array.

    The arrays are memory-mapped views of the file, so a large file is not
    read into memory. A record with ndims <= 0 holds no extents and no
    elements and comes back as an empty array of shape (0,); a zero or
    negative extent means no elements, and is reported as 0 in the shape.
    A truncated or malformed file raises NdarrayError naming the record and
    the byte offset; a short array is never returned. So does a record whose
    shape numpy cannot hold (more dimensions than it allows, or extents whose
    product overflows its index type).
    """
    dtype = np.dtype(dtype)
    size = os.path.getsize(path)
    if size == 0:
        return
    data = np.memmap(path, dtype=np.uint8, mode="r")
    offset = 0
    index = 0
    while offset < size:
        start = offset
        if size - offset < _INT32.itemsize:
            raise NdarrayError(
                f"record {index} at byte {start}: truncated: {size - offset} bytes "
                f"left where a 4-byte ndims is expected")
        ndims = int(np.frombuffer(data, _INT32, 1, offset)[0])
        offset += _INT32.itemsize
        if ndims <= 0:
            yield np.empty((0,), dtype=dtype)
            index += 1
            continue
        extent_bytes = ndims * _INT32.itemsize
        if size - offset < extent_bytes:
            raise NdarrayError(
                f"record {index} at byte {start}: truncated: ndims is {ndims} but only "
                f"{size - offset} bytes are left for its {extent_bytes} bytes of extents")
        extents = [int(e) for e in np.frombuffer(data, _INT32, ndims, offset)]
        offset += extent_bytes
        count = _element_count(extents)
        element_bytes = count * dtype.itemsize
        if size - offset < element_bytes:
            raise NdarrayError(
                f"record {index} at byte {start}: truncated: shape {tuple(extents)} needs "
                f"{element_bytes} bytes of {dtype.name} elements at byte {offset}, "
                f"but only {size - offset} are left")
        shape = tuple(max(e, 0) for e in extents)
        try:
            array = np.ndarray(shape, dtype=dtype, buffer=data, offset=offset)
        except ValueError as err:
            # More dimensions than numpy allows, or extents whose product
            # (zeros left out) overflows its index type.
            raise NdarrayError(
                f"record {index} at byte {start}: shape {tuple(extents)} cannot be held "
                f"by a numpy array: {err}") from None
        yield array
        offset += element_bytes
        index += 1


def describe(index, array):
    """One line of the command's listing for one record."""
    if array.size == 0:
        return f"{index}: shape {array.shape}, no elements"
    return (f"{index}: shape {array.shape}, min {array.min():.6g}, max {array.max():.6g}, "
            f"mean {array.mean(dtype=np.float64):.6g}")


def main(argv=None):
    parser = argparse.ArgumentParser(
        description="List the ndarray records of a file: index, shape, min, max, mean.")
    parser.add_argument("file", help="an ndarray file, as written by fwrite_ndarray")
    parser.add_argument("--dtype", default="float32",
                        help="element type of the records (numpy name; default float32)")
    args = parser.parse_args(argv)
    try:
        dtype = np.dtype(args.dtype)
    except TypeError:
        parser.error(f"unknown element type {args.dtype!r}")
    try:
        for index, array in enumerate(read_ndarrays(args.file, dtype)):
            print(describe(index, array))
    except (OSError, NdarrayError) as err:
        print(f"ndarray.py: {args.file}: {err}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
