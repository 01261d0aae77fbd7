// fwrite_ndarray with arbitrary shapes and buffer lengths, into a memory
// stream: it writes exactly the record the rules give, or prints the
// mismatch line and writes nothing. The product of the extents is computed
// without overflow (UBSan would stop the run) and saturates in the line.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "rerirazi2/kivcuarray.hpp"

namespace {

using rerirazi2_fuzz::input;
using vuzodar::cuarray;

// Standard output goes to a memory file, so that each call's line can be read back.
class stdout_capture {
 public:
  stdout_capture() : fd_(memfd_create("stdout", 0)) {
    FUZZ_CHECK(fd_ >= 0);
    std::fflush(stdout);
    FUZZ_CHECK(dup2(fd_, STDOUT_FILENO) == STDOUT_FILENO);
  }
  std::string take() {
    std::fflush(stdout);
    std::string out;
    char chunk[512];
    FUZZ_CHECK(lseek(fd_, 0, SEEK_SET) == 0);
    for (ssize_t n; (n = read(fd_, chunk, sizeof chunk)) > 0;) out.append(chunk, static_cast<std::size_t>(n));
    FUZZ_CHECK(ftruncate(fd_, 0) == 0 && lseek(fd_, 0, SEEK_SET) == 0);
    return out;
  }

 private:
  int fd_;
};

stdout_capture& captured() {
  static stdout_capture capture;
  return capture;
}

// A host record holding `length` elements, or none (NULL data) when asked.
template <typename T>
struct record {
  cuarray<T> a;
  record(int length, bool with_data, input& in) {
    a.length = length;
    if (!with_data || length <= 0) return;
    a.data = new T[static_cast<std::size_t>(length)];
    for (int k = 0; k < length; ++k) a.data[k] = in.take<T>();
  }
};

// The product rule, saturated at the largest 64-bit value.
long long product_of(const std::vector<int>& extents) {
  constexpr unsigned __int128 most = INT64_MAX;
  unsigned __int128 p = 1;
  for (const int e : extents) {
    if (e <= 0) return 0;
    p = p * static_cast<unsigned>(e);
    if (p > most) p = most;
  }
  return static_cast<long long>(p);
}

template <typename T>
void append(std::string& out, const T* values, std::size_t count) {
  out.append(reinterpret_cast<const char*>(values), count * sizeof(T));
}

template <typename T>
void write_one(input& in) {
  constexpr int most_elements = 4096;
  const int ndims = static_cast<int>(in.pick(80)) - 8;  // -8 .. 71
  const bool shape_data = in.pick(16) != 0;
  std::vector<int> extents;
  for (int k = 0; k < ndims; ++k) extents.push_back(in.integer<int>());
  const long long P = product_of(ndims > 0 ? extents : std::vector<int>{});

  // The buffer's length: the product when it is small (so that writes
  // happen), otherwise anything.
  int length;
  if (in.coin() && P <= most_elements) {
    length = static_cast<int>(P);
  } else {
    length = static_cast<int>(in.pick(most_elements + 16)) - 8;
  }
  const bool buffer_data = in.pick(16) != 0;

  cuarray<int> shape;
  shape.length = ndims;
  if (shape_data && ndims > 0) {
    shape.data = new int[static_cast<std::size_t>(ndims)];
    for (int k = 0; k < ndims; ++k) shape.data[k] = extents[static_cast<std::size_t>(k)];
  }
  record<T> buffer(length, buffer_data, in);
  const unsigned which = in.pick(8);  // 0: NULL stream, 1: NULL shape, 2: NULL buffer

  char* bytes = nullptr;
  std::size_t written = 0;
  std::FILE* fp = which == 0 ? nullptr : open_memstream(&bytes, &written);
  FUZZ_CHECK(which == 0 || fp != nullptr);
  const int result =
      vuzodar::fwrite_ndarray<T>(fp, which == 1 ? nullptr : &shape, which == 2 ? nullptr : &buffer.a);
  if (fp != nullptr) std::fclose(fp);
  const std::string file(bytes != nullptr ? bytes : "", written);
  std::free(bytes);
  const std::string printed = captured().take();

  std::string expected_file, expected_line;
  int expected_result = 0;
  if (which == 0) {
    expected_result = -1;
    expected_line = "fwrite_ndarray: fp=NULL\n";
  } else if (which == 1 || which == 2 || (ndims > 0 && !shape_data) || (length > 0 && !buffer_data)) {
    expected_result = -4;
  } else if (P != length) {
    expected_result = -2;
    expected_line = "fwrite_ndarray: buffer is size " + std::to_string(length) + ", while shape is size " +
                    std::to_string(P) + "\n";
  } else {
    const std::int32_t n = ndims;
    append(expected_file, &n, 1);
    if (ndims > 0) {
      append(expected_file, extents.data(), extents.size());
      if (P != 0) append(expected_file, buffer.a.data, static_cast<std::size_t>(length));
    }
  }
  FUZZ_CHECK(result == expected_result);
  FUZZ_CHECK(printed == expected_line);
  FUZZ_CHECK(file == expected_file);
  // The record's own storage is the caller's and stays as it was.
  FUZZ_CHECK(shape.length == ndims && buffer.a.length == length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  input in(data, size);
  captured();
  while (!in.exhausted()) {
    switch (in.pick(3)) {
      case 0: write_one<float>(in); break;
      case 1: write_one<double>(in); break;
      default: write_one<int>(in); break;
    }
  }
  return 0;
}
