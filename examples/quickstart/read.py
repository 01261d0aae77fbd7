"""Reads the ndarray file that buffer.cu writes with numpy alone: int32
ndims, int32 extents, then the elements in C order."""
import sys

import numpy as np

with open(sys.argv[1] if len(sys.argv) > 1 else "uniform.bin", "rb") as f:
    ndims = int(np.fromfile(f, np.int32, 1)[0])
    shape = tuple(int(e) for e in np.fromfile(f, np.int32, ndims))
    values = np.fromfile(f, np.float32, int(np.prod(shape))).reshape(shape)
print("shape %s, mean %.4f" % (values.shape, values.mean()))
sys.exit(0 if values.shape == (1024, 1024) and abs(values.mean() - 0.5) < 0.01 else 1)
