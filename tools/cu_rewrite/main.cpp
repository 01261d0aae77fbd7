// rerirazi2-cu-rewrite: writes a CUDA source file as C++ for rerirazi2's
// host backend (see rewriter.hpp).
//
//   rerirazi2-cu-rewrite [-o OUT] IN.cu
//
// Without -o the C++ goes to standard output. On an error nothing is
// written, the reason goes to standard error as "IN.cu:LINE: error: ...",
// and the exit status is 1 (2 for a wrong command line).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "rewriter.hpp"

namespace {

constexpr const char* usage =
    "usage: rerirazi2-cu-rewrite [-o OUT.cpp] IN.cu\n"
    "Writes IN.cu as C++ for rerirazi2's host backend: each kernel<<<...>>>(...) becomes a\n"
    "launch of the host backend and each 'extern __shared__ T name[];' its dynamic shared\n"
    "memory. Without -o the result goes to standard output.\n";

bool read_file(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return !in.bad();
}

// Writes to a temporary beside the output and renames it, so that a failed
// or interrupted run never leaves a half-written file for a build to use.
bool write_file(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(text.data(), static_cast<std::streamsize>(text.size())) || !out.flush()) {
      std::remove(temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string input, output;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      std::cout << usage;
      return 0;
    }
    if (a == "-o" && i + 1 < argc && output.empty()) {
      output = argv[++i];
    } else if (!a.empty() && a[0] != '-' && input.empty()) {
      input = a;
    } else {
      std::cerr << "rerirazi2-cu-rewrite: unexpected argument '" << a << "'\n" << usage;
      return 2;
    }
  }
  if (input.empty()) {
    std::cerr << "rerirazi2-cu-rewrite: no input file\n" << usage;
    return 2;
  }
  std::string source;
  if (!read_file(input, source)) {
    std::cerr << "rerirazi2-cu-rewrite: cannot read '" << input << "'\n";
    return 1;
  }
  const vuzodar::cu_rewrite::result r = vuzodar::cu_rewrite::rewrite(source, input);
  if (!r.ok) {
    std::cerr << r.error << "\n";
    return 1;
  }
  if (output.empty()) {
    std::cout << r.text;
    std::cout.flush();
    return std::cout ? 0 : 1;
  }
  if (!write_file(output, r.text)) {
    std::cerr << "rerirazi2-cu-rewrite: cannot write '" << output << "'\n";
    return 1;
  }
  return 0;
}
