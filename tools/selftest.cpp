// rerirazi2-selftest: runs the library's self-tests as a caller would.
//
//   rerirazi2-selftest                 every self-test, family by family
//   rerirazi2-selftest NAME...         the named ones, in the order given
//   rerirazi2-selftest --list          the names
//   rerirazi2-selftest --dir DIR ...   write the random-fill file under DIR
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "rerirazi2/cuvect2.hpp"
#include "rerirazi2/cuvect2f.hpp"
#include "rerirazi2/cuvect3.hpp"
#include "rerirazi2/cuvect3f.hpp"
#include "rerirazi2/kivcu_comp128.hpp"
#include "rerirazi2/kivcu_comp64.hpp"
#include "rerirazi2/kivcu_random.hpp"
#include "rerirazi2/kivcuarray.hpp"
#include "rerirazi2/kivcuarray_dops.hpp"
#include "rerirazi2/kivcumath.hpp"
#include "rerirazi2/kivcurarray.hpp"

namespace {

struct selftest {
  const char* name;
  const char* family;
  void (*run)();
};

// In the order of the families: random, scalar math, complex, 3D, 2D,
// arrays, ragged array, random fill.
const selftest selftests[] = {
    {"test_dprg32", "random", vuzodar::test_dprg32},
    {"test_dprg64", "random", vuzodar::test_dprg64},
    {"test_kivcumath1", "scalar math", vuzodar::test_kivcumath1},
    {"test_cucomp128_1", "complex", vuzodar::cmp::test_cucomp128_1},
    {"test_cucomp64_1", "complex", vuzodar::cmp::test_cucomp64_1},
    {"test_cudavect_logic1", "3D vectors and matrices", vuzodar::test_cudavect_logic1},
    {"test_cudavectf_logic1", "3D vectors and matrices", vuzodar::test_cudavectf_logic1},
    {"test_cuvect2_1", "2D vectors and matrices", vuzodar::test_cuvect2_1},
    {"test_cuvect2f_1", "2D vectors and matrices", vuzodar::test_cuvect2f_1},
    {"test_cuarray", "device arrays", vuzodar::test_cuarray},
    {"test_kivcurarray1", "ragged array", vuzodar::test_kivcurarray1},
    {"test_dbuff_rand_dpr32", "random fill", vuzodar::test_dbuff_rand_dpr32},
};

const char* const randfill = "test_dbuff_rand_dpr32";
const char* const randfill_file = "test_scripts/test_dbuff_rand_dpr32.bin";

const selftest* find(const std::string& name) {
  for (const selftest& t : selftests)
    if (name == t.name) return &t;
  return nullptr;
}

void usage(std::FILE* out) {
  std::fprintf(out,
               "usage: rerirazi2-selftest [--dir DIR] [NAME...]\n"
               "       rerirazi2-selftest --list\n"
               "Runs the library's self-tests (all of them when no NAME is given).\n"
               "  --list     print the names of the self-tests\n"
               "  --dir DIR  run the random-fill self-test in DIR: it writes\n"
               "             DIR/%s (default: the working directory)\n"
               "  --help     print this help\n",
               randfill_file);
}

void list_names(std::FILE* out) {
  for (const selftest& t : selftests) std::fprintf(out, "%s\n", t.name);
}

bool make_directory(const std::string& path) {
  if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    errno = ENOTDIR;
  }
  std::fprintf(stderr, "rerirazi2-selftest: cannot create directory %s: %s\n", path.c_str(),
               std::strerror(errno));
  return false;
}

// The random-fill self-test writes under ./test_scripts, so it runs with
// `dir` as the working directory, which is restored afterwards.
int run_randfill(const selftest& t, const std::string& dir) {
  if (!make_directory(dir) || !make_directory(dir + "/test_scripts")) return 1;
  std::vector<char> cwd(4096);
  if (getcwd(cwd.data(), cwd.size()) == nullptr || chdir(dir.c_str()) != 0) {
    std::fprintf(stderr, "rerirazi2-selftest: cannot enter %s: %s\n", dir.c_str(),
                 std::strerror(errno));
    return 1;
  }
  t.run();
  std::fflush(stdout);
  struct stat st;
  const bool written = stat(randfill_file, &st) == 0;
  if (chdir(cwd.data()) != 0) {
    std::fprintf(stderr, "rerirazi2-selftest: cannot return to %s: %s\n", cwd.data(),
                 std::strerror(errno));
    return 1;
  }
  if (!written) {
    std::fprintf(stderr, "rerirazi2-selftest: %s did not write %s/%s\n", t.name, dir.c_str(),
                 randfill_file);
    return 1;
  }
  std::printf("%s wrote %s/%s (%lld bytes)\n", t.name, dir.c_str(), randfill_file,
              static_cast<long long>(st.st_size));
  return 0;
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
      std::fprintf(stderr, "rerirazi2-selftest: unknown self-test '%s'; the self-tests are:\n",
                   arg.c_str());
      list_names(stderr);
      return 2;
    }
    chosen.push_back(t);
  }
  if (chosen.empty())
    for (const selftest& t : selftests) chosen.push_back(&t);

  int status = 0;
  for (const selftest* t : chosen) {
    std::printf("=== %s (%s)\n", t->name, t->family);
    std::fflush(stdout);
    if (std::strcmp(t->name, randfill) == 0) {
      if (run_randfill(*t, dir) != 0) status = 1;
    } else {
      t->run();
    }
    std::fflush(stdout);
  }
  return status;
}
