// rerirazi2-selftest: runs the library's self-tests as a caller would, and
// says of each whether it passed.
//
//   rerirazi2-selftest                 every self-test, family by family
//   rerirazi2-selftest NAME...         the named ones, in the order given
//   rerirazi2-selftest --list          the names
//   rerirazi2-selftest --dir DIR ...   write the random-fill file under DIR
//
// Each self-test prints under a "=== NAME (family)" line and ends with "ok"
// or "FAILED: <why>"; the run closes with "N self-tests: M ok, K failed" and
// exits 0 only when none failed.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "rerirazi2/cuvect2.hpp"
#include "rerirazi2/cuvect2f.hpp"
#include "rerirazi2/cuvect3.hpp"
#include "rerirazi2/cuvect3f.hpp"
#include "rerirazi2/kivcu_comp128.hpp"
#include "rerirazi2/kivcu_comp64.hpp"
#include "rerirazi2/kivcu_cudafunctions.hpp"
#include "rerirazi2/kivcu_random.hpp"
#include "rerirazi2/kivcuarray.hpp"
#include "rerirazi2/kivcuarray_dops.hpp"
#include "rerirazi2/kivcumath.hpp"
#include "rerirazi2/kivcurarray.hpp"

namespace {

namespace fs = std::filesystem;

struct selftest {
  const char* name;
  const char* family;
  void (*run)();
  bool needs_device;
};

// In the order of the families: random, scalar math, complex, 3D, 2D,
// arrays, ragged array, random fill.
const selftest selftests[] = {
    {"test_dprg32", "random", vuzodar::test_dprg32, false},
    {"test_dprg64", "random", vuzodar::test_dprg64, false},
    {"test_kivcumath1", "scalar math", vuzodar::test_kivcumath1, false},
    {"test_cucomp128_1", "complex", vuzodar::cmp::test_cucomp128_1, false},
    {"test_cucomp64_1", "complex", vuzodar::cmp::test_cucomp64_1, false},
    {"test_cudavect_logic1", "3D vectors and matrices", vuzodar::test_cudavect_logic1, false},
    {"test_cudavectf_logic1", "3D vectors and matrices", vuzodar::test_cudavectf_logic1, false},
    {"test_cuvect2_1", "2D vectors and matrices", vuzodar::test_cuvect2_1, false},
    {"test_cuvect2f_1", "2D vectors and matrices", vuzodar::test_cuvect2f_1, false},
    {"test_cuarray", "device arrays", vuzodar::test_cuarray, true},
    {"test_kivcurarray1", "ragged array", vuzodar::test_kivcurarray1, true},
    {"test_dbuff_rand_dpr32", "random fill", vuzodar::test_dbuff_rand_dpr32, true},
};

const char* const randfill = "test_dbuff_rand_dpr32";
const char* const randfill_file = "test_scripts/test_dbuff_rand_dpr32.bin";
// Two records of ndims 2, extents 5000 and 5000 and 25,000,000 floats.
constexpr std::uintmax_t randfill_bytes = 2 * (4 + 2 * 4 + 25000000ull * 4);

const selftest* find(const std::string& name) {
  for (const selftest& t : selftests)
    if (name == t.name) return &t;
  return nullptr;
}

void usage(std::FILE* out) {
  std::fprintf(out,
               "usage: rerirazi2-selftest [--dir DIR] [NAME...]\n"
               "       rerirazi2-selftest --list\n"
               "Runs the library's self-tests (all of them when no NAME is given); each\n"
               "ends with 'ok' or 'FAILED: <why>', and the exit status is 0 only when\n"
               "none failed.\n"
               "  --list     print the names of the self-tests\n"
               "  --dir DIR  run the random-fill self-test in DIR: it writes\n"
               "             DIR/%s (default: the working directory)\n"
               "  --help     print this help\n",
               randfill_file);
}

void list_names(std::FILE* out) {
  for (const selftest& t : selftests) std::fprintf(out, "%s\n", t.name);
}

// Why no kernel can run here, or empty when a device is usable: the runtime
// must count one and set up a context on it.
std::string missing_device() {
  int count = 0;
  cudaError_t err = cudaGetDeviceCount(&count);
  if (err == cudaSuccess && count < 1) err = cudaErrorNoDevice;
  if (err == cudaSuccess) err = cudaFree(nullptr);
  cudaGetLastError();
  return err == cudaSuccess ? std::string() : cudaGetErrorString(err);
}

// Returns to the working directory it was made in, by descriptor, so that a
// working directory whose name is too long to pass to chdir still works.
class working_directory_return {
 public:
  working_directory_return() : fd_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~working_directory_return() {
    if (fd_ < 0) return;
    if (fchdir(fd_) != 0)
      std::fprintf(stderr, "rerirazi2-selftest: cannot return to the working directory: %s\n",
                   std::strerror(errno));
    close(fd_);
  }
  working_directory_return(const working_directory_return&) = delete;
  working_directory_return& operator=(const working_directory_return&) = delete;

  bool holds() const { return fd_ >= 0; }

 private:
  int fd_;
};

// What a self-test came to: empty for a pass, else why it failed.
using verdict = std::string;

// Checks that the random-fill file under the working directory is whole.
verdict check_randfill_file(const std::string& shown) {
  std::error_code ec;
  const fs::file_status status = fs::status(randfill_file, ec);
  if (ec) return "did not write " + shown + ": " + ec.message();
  if (!fs::is_regular_file(status)) return shown + " is not a regular file";
  const std::uintmax_t size = fs::file_size(randfill_file, ec);
  if (ec) return "cannot read the size of " + shown + ": " + ec.message();
  if (size != randfill_bytes)
    return shown + " holds " + std::to_string(size) + " bytes, not " + std::to_string(randfill_bytes);
  return {};
}

// The random-fill self-test writes under ./test_scripts, so it runs with
// `dir` as the working directory, which is restored afterwards.
verdict run_randfill(const selftest& t, const std::string& dir) {
  std::error_code ec;
  const fs::path scripts = fs::path(dir) / "test_scripts";
  fs::create_directories(scripts, ec);
  if (ec || !fs::is_directory(scripts)) {
    const std::string why = ec ? ec.message() : "not a directory";
    return "cannot create directory " + scripts.string() + ": " + why;
  }
  const std::string shown = (fs::path(dir) / randfill_file).string();
  verdict found;
  {
    const working_directory_return back;
    if (!back.holds()) return std::string("cannot open the working directory: ") + std::strerror(errno);
    fs::current_path(dir, ec);
    if (ec) return "cannot enter " + dir + ": " + ec.message();
    t.run();
    std::fflush(stdout);
    vuzodar::detail::note_pending_failure();
    if (vuzodar::detail::first_failure() == nullptr) found = check_randfill_file(shown);
  }
  if (found.empty() && vuzodar::detail::first_failure() == nullptr)
    std::printf("%s wrote %s (%ju bytes)\n", t.name, shown.c_str(), randfill_bytes);
  return found;
}

verdict run_one(const selftest& t, const std::string& dir, const std::string& no_device) {
  if (t.needs_device && !no_device.empty()) return "not run: no usable device";
  vuzodar::detail::clear_failure();
  verdict found;
  if (std::strcmp(t.name, randfill) == 0)
    found = run_randfill(t, dir);
  else
    t.run();
  std::fflush(stdout);
  // Only the device self-tests call the runtime; without a device it may
  // report its error to every call, theirs or not.
  if (t.needs_device) vuzodar::detail::note_pending_failure();
  if (const char* failure = vuzodar::detail::first_failure()) found = failure;
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = ".";
  std::vector<const selftest*> chosen;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      usage(stdout);
      return 0;
    }
    if (arg == "--list") {
      list_names(stdout);
      return 0;
    }
    if (arg == "--dir") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "rerirazi2-selftest: --dir needs a directory\n");
        usage(stderr);
        return 2;
      }
      dir = argv[++i];
      continue;
    }
    if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "rerirazi2-selftest: unknown option '%s'\n", arg.c_str());
      usage(stderr);
      return 2;
    }
    const selftest* t = find(arg);
    if (t == nullptr) {
      std::fprintf(stderr, "rerirazi2-selftest: unknown self-test '%s'; the self-tests are:\n", arg.c_str());
      list_names(stderr);
      return 2;
    }
    chosen.push_back(t);
  }
  if (chosen.empty())
    for (const selftest& t : selftests) chosen.push_back(&t);

  std::string no_device;
  for (const selftest* t : chosen)
    if (t->needs_device) {
      no_device = missing_device();
      break;
    }
  if (!no_device.empty())
    std::printf("rerirazi2-selftest: no usable device (%s): the self-tests that need one are not run\n",
                no_device.c_str());

  int failed = 0;
  for (const selftest* t : chosen) {
    std::printf("=== %s (%s)\n", t->name, t->family);
    std::fflush(stdout);
    const verdict found = run_one(*t, dir, no_device);
    if (found.empty()) {
      std::printf("ok\n");
    } else {
      std::printf("FAILED: %s\n", found.c_str());
      ++failed;
    }
  }
  const int total = static_cast<int>(chosen.size());
  std::printf("%d self-tests: %d ok, %d failed\n", total, total - failed, failed);
  return failed == 0 ? 0 : 1;
}
