#!/usr/bin/env python3
"""Read the ndarray files that rerirazi2's fwrite_ndarray writes.

A file is a sequence of records, back to back, with no header or trailer:

    int32 ndims
    int32 extents[ndims]                (only when ndims > 0)
    element data[product of extents]    (only when ndims > 0 and no extent is <= 0)

in the native byte order of the machine that wrote it. The element type is not
stored: the reader is told it (float32 by default).

The extents are in the order written and the elements in C order (row-major:
the last extent varies fastest), so each record is a numpy array as it stands.
Element types are fixed-size numbers only: bool, integers, floats, complex.

As a command: ``python3 tools/ndarray.py FILE [--dtype float32]`` prints one
line per record: its index, shape, minimum, maximum and mean. With
``--npy DIR`` it writes record k as DIR/k.npy (k = 0, 1, ...) for np.load;
each file is written under a temporary name and renamed when whole, so a
failed write (a full disk) leaves no short DIR/k.npy, and what was there
before stays.
"""

import argparse
import contextlib
import os
import sys

try:
    import numpy as np
except ImportError:
    if __name__ != "__main__":
        raise
    sys.exit("ndarray.py: needs numpy; install it (Debian: apt-get install python3-numpy; "
             "or: python3 -m pip install numpy)")

_INT32 = np.dtype("=i4")


class NdarrayError(ValueError):
    """A file that is not a whole sequence of ndarray records."""


class ElementTypeError(ValueError):
    """An element type that the files cannot hold: not a fixed-size number."""


# numpy's kinds of fixed-size numbers: bool, signed and unsigned integers,
# floats, complex.
_NUMBER_KINDS = "biufc"


def element_type(dtype):
    """The numpy dtype for ``dtype``, which must name a fixed-size number type.

    Objects (pointers: the file's bytes would be taken as addresses), strings,
    raw bytes, records, sub-arrays and date types are refused with
    ElementTypeError, as is anything numpy does not know.
    """
    try:
        result = np.dtype(dtype)
    except (TypeError, ValueError) as err:
        raise ElementTypeError(f"unknown element type {dtype!r}: {err}") from None
    if result.kind not in _NUMBER_KINDS or result.fields is not None or result.shape != ():
        raise ElementTypeError(
            f"element type {dtype!r} ({result.str}) is not a fixed-size number type: "
            f"use bool, an integer, a float or a complex type")
    return result


def _element_count(extents):
    count = 1
    for extent in extents:
        if extent <= 0:
            return 0
        count *= extent
    return count


def read_ndarrays(path, dtype="float32", copy=False):
    """Yield every record of the file at ``path`` as a numpy array.

    The arrays are memory-mapped views of the file, so a large file is not
    read into memory. They read the file as it is when touched: rewriting it
    in place while they live (truncating it, as fopen(path, "wb") does) makes
    the next touch of an array read earlier end the interpreter with SIGBUS.
    With ``copy=True`` each array is a copy in memory instead, which nothing
    done to the file afterwards affects. A record with ndims <= 0 holds no extents and no
    elements and comes back as an empty array of shape (0,); a zero or
    negative extent means no elements, and is reported as 0 in the shape.
    A truncated or malformed file raises NdarrayError naming the record and
    the byte offset; a short array is never returned. So does a record whose
    shape numpy cannot hold (more dimensions than it allows, or extents whose
    product overflows its index type). An element type that is not a
    fixed-size number raises ElementTypeError before the file is opened.
    """
    dtype = element_type(dtype)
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
        yield array.copy() if copy else array
        offset += element_bytes
        index += 1


def describe(index, array):
    """One line of the command's listing for one record."""
    if array.size == 0:
        return f"{index}: shape {array.shape}, no elements"
    return (f"{index}: shape {array.shape}, min {array.min():.6g}, max {array.max():.6g}, "
            f"mean {array.mean(dtype=np.float64):.6g}")


class OutputError(OSError):
    """A .npy file or its directory that could not be written; names it."""


def write_npy(index, array, directory):
    """Writes one record as DIRECTORY/INDEX.npy and returns the path.

    The file is written beside its path under a temporary name, flushed to
    the disk and renamed onto the path only when whole; on failure the
    temporary file is removed and OutputError names the path.
    """
    path = os.path.join(directory, f"{index}.npy")
    # Made as np.save would make the file (mode 0666 less the umask), and new.
    temporary = os.path.join(directory, f".{index}.npy.{os.getpid()}.tmp")
    try:
        handle = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_CLOEXEC", 0), 0o666)
    except OSError as err:
        raise OutputError(f"cannot write {path}: {err.strerror or err}") from None
    try:
        with os.fdopen(handle, "wb") as f:
            np.save(f, array, allow_pickle=False)
            f.flush()
            os.fsync(f.fileno())
            # np.save writes the elements through a stdio stream of its own
            # and does not see a write that fails when that stream is closed:
            # the size on disk is the check.
            written = os.fstat(f.fileno()).st_size
            if written != f.tell():
                raise OSError(f"short write: {written} of {f.tell()} bytes")
        os.replace(temporary, path)
    except OSError as err:
        with contextlib.suppress(OSError):
            os.unlink(temporary)
        raise OutputError(f"cannot write {path}: {err.strerror or err}") from None
    return path


def make_output_directory(directory):
    try:
        os.makedirs(directory, exist_ok=True)
    except OSError as err:
        raise OutputError(f"cannot create directory {directory}: {err.strerror or err}") from None


def main(argv=None):
    parser = argparse.ArgumentParser(
        description="List the ndarray records of a file: index, shape, min, max, mean; "
                    "or write each as a .npy file.")
    parser.add_argument("file", help="an ndarray file, as written by fwrite_ndarray")
    parser.add_argument("--dtype", default="float32",
                        help="element type of the records: a fixed-size number type "
                             "(numpy name; default float32)")
    parser.add_argument("--npy", metavar="DIR",
                        help="write record k as DIR/k.npy (k = 0, 1, ...); DIR is created if needed")
    args = parser.parse_args(argv)
    try:
        dtype = element_type(args.dtype)
    except ElementTypeError as err:
        parser.error(str(err))
    try:
        if args.npy is not None:
            make_output_directory(args.npy)
        for index, array in enumerate(read_ndarrays(args.file, dtype)):
            if args.npy is None:
                print(describe(index, array))
            else:
                print(f"wrote {write_npy(index, array, args.npy)}: shape {array.shape}, {array.dtype}")
    except OutputError as err:
        print(f"ndarray.py: {err}", file=sys.stderr)
        return 1
    except (OSError, NdarrayError) as err:
        print(f"ndarray.py: {args.file}: {err}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
