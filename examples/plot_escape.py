#!/usr/bin/env python3
"""Plot the escape-time image that example_escape_time writes.

    python3 examples/plot_escape.py escape_time.bin -o escape_time.png

Record 0 of the file holds the escape counts as float32 of shape (rows,
columns), in C order: row j is the imaginary part y0 + j * step, so the first
row is the bottom of the picture. Record 1 holds the region (x0, x1, y0, y1).
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))

import matplotlib  # noqa: E402

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from ndarray import read_ndarrays  # noqa: E402


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("file", help="ndarray file written by example_escape_time")
    parser.add_argument("-o", "--output", default="escape_time.png", help="PNG to write")
    args = parser.parse_args(argv)

    records = list(read_ndarrays(args.file, dtype="float32"))
    if len(records) != 2 or records[0].ndim != 2 or records[1].shape != (4,):
        sys.exit(f"{args.file}: expected an image record and a region record")
    counts, (x0, x1, y0, y1) = records[0], records[1]

    fig, ax = plt.subplots(figsize=(7, 5))
    image = ax.imshow(np.log1p(counts), origin="lower", extent=(x0, x1, y0, y1),
                      cmap="magma", interpolation="nearest")
    ax.set_xlabel("Re c")
    ax.set_ylabel("Im c")
    ax.set_title("escape time of z <- z^2 + c (log(1 + steps))")
    fig.colorbar(image, ax=ax)
    fig.savefig(args.output, dpi=120, bbox_inches="tight")
    print(f"wrote {args.output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
