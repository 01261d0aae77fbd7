#!/usr/bin/env python3
"""Plot the file written by the random-fill self-test (test_dbuff_rand_dpr32).

The file holds two float32 ndarray records: uniform deviates on [0, 1], then
standard normal deviates. The figure shows the histogram of each against the
density it should follow, with the sample mean and variance in the legend.

    python3 tools/plot_randfill.py FILE [-o IMAGE]

The image format follows IMAGE's extension (png, pdf, svg, ...); without one
the figure is written as IMAGE.png. The script prints the file it wrote.
"""

import argparse
import math
import os
import sys

try:
    import numpy as np
    import matplotlib
except ImportError as missing:
    sys.exit(f"plot_randfill.py: needs numpy and matplotlib ({missing.name} is missing); install them "
             "(Debian: apt-get install python3-numpy python3-matplotlib; "
             "or: python3 -m pip install numpy matplotlib)")

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ndarray  # noqa: E402  (the reader next to this script)

_BINS = 200


def _histogram(axis, values, edges, density_x, density_y, title, density_label, legend_at):
    counts, _ = np.histogram(values, bins=edges, density=True)
    mean = float(values.mean(dtype=np.float64))
    variance = float(values.var(dtype=np.float64))
    axis.stairs(counts, edges, fill=True, alpha=0.6,
                label=f"{values.size:,} samples\nmean {mean:.5f}, variance {variance:.5f}")
    axis.plot(density_x, density_y, color="black", linewidth=1.2, label=density_label)
    axis.set_title(title)
    axis.set_xlabel("value")
    axis.set_ylabel("density")
    axis.legend(loc=legend_at, fontsize="small")


def plot(path, output):
    records = list(ndarray.read_ndarrays(path, "float32"))
    if len(records) < 2:
        raise ndarray.NdarrayError(
            f"expected two records (uniform, then normal), found {len(records)}")
    uniform = records[0].ravel()
    normal = records[1].ravel()
    normal = normal[np.isfinite(normal)]
    if uniform.size == 0 or normal.size == 0:
        raise ndarray.NdarrayError("a record holds no elements to plot")

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    figure, (left, right) = plt.subplots(1, 2, figsize=(12, 4.5))
    _histogram(left, uniform, np.linspace(0.0, 1.0, _BINS + 1),
               [0.0, 1.0], [1.0, 1.0], "uniform record", "flat density on [0, 1]", "lower center")
    x = np.linspace(-5.0, 5.0, 501)
    _histogram(right, normal, np.linspace(-5.0, 5.0, _BINS + 1),
               x, np.exp(-0.5 * x * x) / math.sqrt(2.0 * math.pi),
               "normal record", "standard normal density", "upper right")
    figure.suptitle(os.path.basename(path))
    figure.tight_layout()
    figure.savefig(output, dpi=100)
    plt.close(figure)


def _image_formats():
    """The file extensions that matplotlib can write."""
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure
    return set(FigureCanvasAgg(Figure()).get_supported_filetypes())


def main(argv=None):
    parser = argparse.ArgumentParser(
        description="Histograms of the random-fill self-test's file against their densities.")
    parser.add_argument("file", help="the file, e.g. test_scripts/test_dbuff_rand_dpr32.bin")
    parser.add_argument("-o", "--output",
                        help="image to write, its format from its extension (default: FILE with "
                             ".png; without an extension .png is added)")
    args = parser.parse_args(argv)
    output = args.output or os.path.splitext(args.file)[0] + ".png"
    extension = os.path.splitext(output)[1][1:].lower()
    if not extension:
        output += ".png"
    elif extension not in _image_formats():
        parser.error(f"unknown image format {extension!r} for {output}: use one of "
                     + ", ".join(sorted(_image_formats())))
    try:
        plot(args.file, output)
    except (OSError, ndarray.NdarrayError) as err:
        print(f"plot_randfill.py: {args.file}: {err}", file=sys.stderr)
        return 1
    print(f"wrote {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
