"""The ndarray reader and the plot script, on files written by fwrite_ndarray.

The fixture program named by RERIRAZI2_NDARRAY_WRITER writes, with the
library's own writer, into the directory it is given:
  examples.bin  shape {3, 0} (no elements), {-2} (no elements), a shape of
                length 0 with one element, {2, 3} holding 0..5, {4} holding
                10, 11, 12, 13;
  mismatch.bin  the attempt to write shape {4, 4} with 15 elements (empty);
  randfill.bin  {40, 50} uniform deviates, then {40, 50} normal deviates.
"""

import io
import os
import resource
import signal
import struct
import subprocess
import sys
import tempfile
import unittest

import numpy as np

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
sys.path.insert(0, TOOLS)
import ndarray  # noqa: E402

EXAMPLES_BYTES = 12 + 8 + 4 + (12 + 24) + (8 + 16)


class Fixtures:
    directory = None

    @classmethod
    def path(cls, name):
        if cls.directory is None:
            cls.directory = tempfile.mkdtemp(prefix="ndarray-fixtures-")
            subprocess.run([os.environ["RERIRAZI2_NDARRAY_WRITER"], cls.directory],
                           check=True, stdout=subprocess.DEVNULL)
        return os.path.join(cls.directory, name)


def truncated_copy(source, length, directory):
    with open(source, "rb") as f:
        data = f.read()[:length]
    path = os.path.join(directory, f"cut{length}.bin")
    with open(path, "wb") as f:
        f.write(data)
    return path


def numpy_holds(shape):
    try:
        np.empty(shape, dtype=np.uint8)
        return True
    except ValueError:
        return False


class ReaderTest(unittest.TestCase):
    def test_the_writers_examples_read_back(self):
        path = Fixtures.path("examples.bin")
        self.assertEqual(os.path.getsize(path), EXAMPLES_BYTES)
        records = list(ndarray.read_ndarrays(path))
        self.assertEqual([r.shape for r in records], [(3, 0), (0,), (0,), (2, 3), (4,)])
        self.assertEqual([r.size for r in records], [0, 0, 0, 6, 4])
        np.testing.assert_array_equal(records[3], np.arange(6, dtype=np.float32).reshape(2, 3))
        np.testing.assert_array_equal(records[4], np.array([10, 11, 12, 13], dtype=np.float32))
        self.assertTrue(all(r.dtype == np.float32 for r in records))

    def test_a_refused_record_leaves_an_empty_file(self):
        path = Fixtures.path("mismatch.bin")
        self.assertEqual(os.path.getsize(path), 0)
        self.assertEqual(list(ndarray.read_ndarrays(path)), [])

    def test_the_element_type_is_the_callers(self):
        records = list(ndarray.read_ndarrays(Fixtures.path("examples.bin"), dtype="int32"))
        self.assertEqual(records[4].view(np.float32).tolist(), [10.0, 11.0, 12.0, 13.0])

    def test_every_truncation_is_reported_with_its_record_and_offset(self):
        path = Fixtures.path("examples.bin")
        record_starts = [0, 12, 20, 24, 60]
        with tempfile.TemporaryDirectory() as scratch:
            for length in range(1, EXAMPLES_BYTES):
                if length in record_starts:
                    continue  # a cut between records is a shorter valid file
                cut = truncated_copy(path, length, scratch)
                index = max(i for i, s in enumerate(record_starts) if s < length)
                with self.assertRaises(ndarray.NdarrayError, msg=str(length)) as caught:
                    list(ndarray.read_ndarrays(cut))
                message = str(caught.exception)
                self.assertIn(f"record {index} at byte {record_starts[index]}", message)
                self.assertIn("truncated", message)
            for length in record_starts[1:]:
                cut = truncated_copy(path, length, scratch)
                self.assertEqual(len(list(ndarray.read_ndarrays(cut))), record_starts.index(length))

    def test_a_shape_numpy_cannot_hold_is_a_clear_error(self):
        # 40 dimensions of 1 (numpy 1 allows 32), and a record without
        # elements whose other extents overflow numpy's index type; each
        # follows a readable record.
        shapes = {"dims": [1] * 40, "extents": [0, 2**31 - 1, 2**31 - 1, 2**31 - 1]}
        first = struct.pack("=ii", 1, 1) + struct.pack("=f", 7.0)
        with tempfile.TemporaryDirectory() as scratch:
            for name, extents in shapes.items():
                path = os.path.join(scratch, name + ".bin")
                count = 1 if all(e > 0 for e in extents) else 0
                with open(path, "wb") as f:
                    f.write(first + struct.pack(f"=i{len(extents)}i", len(extents), *extents) + bytes(4 * count))
                records = ndarray.read_ndarrays(path)
                self.assertEqual(next(records).tolist(), [7.0])
                if name == "dims" and numpy_holds((1,) * 40):
                    continue  # numpy 2 holds 64 dimensions
                with self.assertRaises(ndarray.NdarrayError, msg=name) as caught:
                    next(records)
                self.assertIn("record 1 at byte 12", str(caught.exception))
                self.assertIn("cannot be held by a numpy array", str(caught.exception))

    def test_the_arrays_are_memory_mapped(self):
        record = next(ndarray.read_ndarrays(Fixtures.path("randfill.bin")))
        self.assertIsInstance(record.base, np.memmap)

    def test_copies_outlive_the_file_rewritten_in_place(self):
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, "examples.bin")
            with open(Fixtures.path("examples.bin"), "rb") as f, open(path, "wb") as out:
                out.write(f.read())
            mapped = [r.copy() for r in ndarray.read_ndarrays(path)]
            copies = list(ndarray.read_ndarrays(path, copy=True))
            self.assertTrue(all(r.base is None for r in copies))
            # Truncated as fopen(path, "wb") would: a mapped array touched now
            # would end the interpreter.
            with open(path, "wb"):
                pass
            self.assertEqual([r.shape for r in copies], [r.shape for r in mapped])
            for copy, expected in zip(copies, mapped):
                self.assertEqual(copy.dtype, expected.dtype)
                self.assertEqual(copy.tobytes(), expected.tobytes())


class CommandTest(unittest.TestCase):
    def run_tool(self, *args):
        return subprocess.run([sys.executable, os.path.join(TOOLS, "ndarray.py"), *args],
                              capture_output=True, text=True)

    def test_lists_one_line_per_record(self):
        done = self.run_tool(Fixtures.path("examples.bin"))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.splitlines(), [
            "0: shape (3, 0), no elements",
            "1: shape (0,), no elements",
            "2: shape (0,), no elements",
            "3: shape (2, 3), min 0, max 5, mean 2.5",
            "4: shape (4,), min 10, max 13, mean 11.5",
        ])

    def test_a_malformed_file_fails_on_stderr(self):
        with tempfile.TemporaryDirectory() as scratch:
            cut = truncated_copy(Fixtures.path("examples.bin"), 50, scratch)
            done = self.run_tool(cut)
        self.assertEqual(done.returncode, 1)
        self.assertIn("record 3 at byte 24", done.stderr)

    def test_a_missing_file_and_a_bad_type(self):
        self.assertEqual(self.run_tool("/nonexistent/file.bin").returncode, 1)
        self.assertEqual(self.run_tool(Fixtures.path("examples.bin"), "--dtype", "nonsense").returncode, 2)
        self.assertEqual(self.run_tool("--help").returncode, 0)


class PlotTest(unittest.TestCase):
    def test_writes_a_png(self):
        with tempfile.TemporaryDirectory() as scratch:
            output = os.path.join(scratch, "randfill.png")
            done = subprocess.run([sys.executable, os.path.join(TOOLS, "plot_randfill.py"),
                                   Fixtures.path("randfill.bin"), "-o", output],
                                  capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(output, "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

    def test_refuses_a_file_without_two_records(self):
        done = subprocess.run([sys.executable, os.path.join(TOOLS, "plot_randfill.py"),
                               Fixtures.path("mismatch.bin"), "-o", os.devnull],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 1)
        self.assertIn("expected two records", done.stderr)


def run_script(name, *args, env=None):
    return subprocess.run([sys.executable, os.path.join(TOOLS, name), *args],
                          capture_output=True, text=True, env=env)


def write_record(path, array):
    with open(path, "ab") as f:
        f.write(struct.pack(f"=i{array.ndim}i", array.ndim, *array.shape) + array.tobytes())


# Fixed-size numbers, each with values that use its whole width.
NUMBER_TYPES = ["bool", "int8", "uint8", "int16", "uint16", "int32", "uint32", "int64",
                "uint64", "float16", "float32", "float64", "complex64", "complex128", ">f8"]
# Objects would take the file's bytes as addresses; the rest are not numbers.
REFUSED_TYPES = ["object", "V4", "S4", "U", "U4", "S0", "datetime64[s]", "timedelta64",
                 "i4,f4", "(2,)f4", "nonsense"]


class ElementTypeTest(unittest.TestCase):
    def test_fixed_size_numbers_read_back(self):
        with tempfile.TemporaryDirectory() as scratch:
            for name in NUMBER_TYPES:
                dtype = np.dtype(name)
                array = (np.arange(12) * 7 - 30).astype(dtype).reshape(3, 4)
                path = os.path.join(scratch, dtype.str.replace("<", "l").replace(">", "b") + ".bin")
                write_record(path, array)
                records = list(ndarray.read_ndarrays(path, name))
                self.assertEqual(len(records), 1, name)
                self.assertEqual(records[0].dtype, dtype, name)
                self.assertEqual(records[0].tobytes(), array.tobytes(), name)

    def test_other_types_are_refused_clearly(self):
        path = Fixtures.path("examples.bin")
        for name in REFUSED_TYPES:
            with self.assertRaises(ndarray.ElementTypeError, msg=name):
                list(ndarray.read_ndarrays(path, name))
            done = run_script("ndarray.py", path, "--dtype", name)
            self.assertEqual(done.returncode, 2, name)
            self.assertNotIn("Traceback", done.stderr, name)
            last = done.stderr.splitlines()[-1]
            self.assertTrue("is not a fixed-size number type" in last
                            or "unknown element type" in last, done.stderr)


class NpyExportTest(unittest.TestCase):
    def check_round_trip(self, path, dtype):
        with tempfile.TemporaryDirectory() as scratch:
            out = os.path.join(scratch, "records")  # made by the tool
            done = run_script("ndarray.py", path, "--dtype", dtype, "--npy", out)
            self.assertEqual(done.returncode, 0, done.stderr)
            records = list(ndarray.read_ndarrays(path, dtype))
            self.assertEqual(sorted(os.listdir(out)), sorted(f"{k}.npy" for k in range(len(records))))
            self.assertEqual(len(done.stdout.splitlines()), len(records))
            for k, record in enumerate(records):
                loaded = np.load(os.path.join(out, f"{k}.npy"), allow_pickle=False)
                self.assertEqual(loaded.shape, record.shape, k)
                self.assertEqual(loaded.dtype, record.dtype, k)
                self.assertEqual(loaded.tobytes(), record.tobytes(), k)
            return [np.load(os.path.join(out, f"{k}.npy")) for k in range(len(records))]

    def test_every_record_of_the_writers_files(self):
        loaded = self.check_round_trip(Fixtures.path("examples.bin"), "float32")
        # Extents in the order written, elements in C order: {2, 3} holds 0..5
        # row after row.
        self.assertEqual(loaded[3][1, 0], 3.0)
        self.check_round_trip(Fixtures.path("randfill.bin"), "float32")
        self.check_round_trip(Fixtures.path("mismatch.bin"), "float32")

    def test_every_number_type_and_a_nan(self):
        with tempfile.TemporaryDirectory() as scratch:
            for name in ["int16", "uint64", "float64", "complex64", "bool"]:
                path = os.path.join(scratch, name + ".bin")
                write_record(path, (np.arange(6) % 3).astype(name).reshape(2, 1, 3))
                write_record(path, np.array([np.nan]).astype(name) if np.dtype(name).kind in "fc"
                             else np.zeros(1, name))
                self.check_round_trip(path, name)

    def test_a_malformed_file_fails(self):
        with tempfile.TemporaryDirectory() as scratch:
            cut = truncated_copy(Fixtures.path("examples.bin"), 50, scratch)
            done = run_script("ndarray.py", cut, "--npy", os.path.join(scratch, "out"))
        self.assertEqual(done.returncode, 1)
        self.assertIn("record 3 at byte 24", done.stderr)

    def test_a_failed_write_leaves_no_short_file_and_keeps_the_old_one(self):
        # The file-size limit stands in for a full disk: every write past it
        # fails (SIGXFSZ ignored, so the write reports EFBIG), up to the last
        # byte of the first record's .npy file.
        def limit_file_size(limit):
            def apply():
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
            return apply

        first = io.BytesIO()
        np.save(first, next(ndarray.read_ndarrays(Fixtures.path("randfill.bin"))), allow_pickle=False)
        size = len(first.getvalue())
        for limit in [0, 100, size // 2, size - 1]:
            with tempfile.TemporaryDirectory() as scratch:
                out = os.path.join(scratch, "out")
                os.mkdir(out)
                old = os.path.join(out, "0.npy")
                with open(old, "wb") as f:
                    f.write(b"an earlier export")
                done = subprocess.run(
                    [sys.executable, os.path.join(TOOLS, "ndarray.py"), Fixtures.path("randfill.bin"), "--npy", out],
                    capture_output=True, text=True, preexec_fn=limit_file_size(limit))
                self.assertEqual(done.returncode, 1, limit)
                self.assertNotIn("Traceback", done.stderr, limit)
                self.assertTrue(done.stderr.startswith(f"ndarray.py: cannot write {old}: "), done.stderr)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertEqual(os.listdir(out), ["0.npy"], limit)
                with open(old, "rb") as f:
                    self.assertEqual(f.read(), b"an earlier export", limit)

    def test_errors_about_the_output_name_the_output(self):
        with tempfile.TemporaryDirectory() as scratch:
            taken = os.path.join(scratch, "taken")
            with open(taken, "w"):
                pass
            cases = [("/proc/no/such/place", "cannot create directory /proc/no/such/place: "),
                     (taken, f"cannot create directory {taken}: "),
                     ("/proc/self", "cannot write /proc/self/0.npy: ")]
            source = Fixtures.path("examples.bin")
            for out, expected in cases:
                done = run_script("ndarray.py", source, "--npy", out)
                self.assertEqual(done.returncode, 1, out)
                self.assertTrue(done.stderr.startswith("ndarray.py: " + expected), done.stderr)
                self.assertNotIn(source, done.stderr, out)


class PlotOutputTest(unittest.TestCase):
    def plot(self, output):
        return run_script("plot_randfill.py", Fixtures.path("randfill.bin"), "-o", output)

    def test_prints_the_file_it_wrote(self):
        with tempfile.TemporaryDirectory() as scratch:
            for given, written in [("out", "out.png"), ("fig.svg", "fig.svg"), ("fig.PDF", "fig.PDF")]:
                done = self.plot(os.path.join(scratch, given))
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout, f"wrote {os.path.join(scratch, written)}\n")
                self.assertTrue(os.path.isfile(os.path.join(scratch, written)), given)

    def test_refuses_an_unknown_format(self):
        with tempfile.TemporaryDirectory() as scratch:
            done = self.plot(os.path.join(scratch, "x.xyz"))
            self.assertEqual(done.returncode, 2)
            self.assertNotIn("Traceback", done.stderr)
            self.assertIn("unknown image format 'xyz'", done.stderr)
            self.assertEqual(os.listdir(scratch), [])


class WithoutNumpyTest(unittest.TestCase):
    """A python3 without numpy (here: one whose numpy fails to import)."""

    def test_each_tool_says_what_to_install_in_one_line(self):
        with tempfile.TemporaryDirectory() as scratch:
            os.mkdir(os.path.join(scratch, "numpy"))
            with open(os.path.join(scratch, "numpy", "__init__.py"), "w") as f:
                f.write("raise ModuleNotFoundError(\"No module named 'numpy'\", name='numpy')\n")
            env = dict(os.environ, PYTHONPATH=scratch)
            for name in ["ndarray.py", "plot_randfill.py"]:
                done = run_script(name, Fixtures.path("examples.bin"), env=env)
                self.assertEqual(done.returncode, 1, name)
                self.assertEqual(done.stdout, "", name)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertIn("numpy", done.stderr)
                self.assertIn("install", done.stderr)


if __name__ == "__main__":
    unittest.main()
