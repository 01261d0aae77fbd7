// The source rewriter on arbitrary text: it never crashes, and either
// rewrites with every line kept on its own number, or refuses with a message
// that names the file and a line; a rewritten text has nothing left to
// rewrite.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.hpp"
#include "rewriter.hpp"

namespace {

constexpr std::string_view head = "#include <cuda_runtime.h>\n#line 1 \"fuzz.cu\"\n";

long lines(std::string_view s) { return static_cast<long>(std::count(s.begin(), s.end(), '\n')); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const vuzodar::cu_rewrite::result r = vuzodar::cu_rewrite::rewrite(source, "fuzz.cu");
  if (!r.ok) {
    FUZZ_CHECK(r.text.empty());
    FUZZ_CHECK(r.error.rfind("fuzz.cu:", 0) == 0 && r.error.find(": error: ") != std::string::npos);
    return 0;
  }
  FUZZ_CHECK(r.text.compare(0, head.size(), head) == 0);
  const std::string_view body = std::string_view(r.text).substr(head.size());
  FUZZ_CHECK(lines(body) == lines(source));
  const vuzodar::cu_rewrite::result again = vuzodar::cu_rewrite::rewrite(body, "fuzz.cu");
  FUZZ_CHECK(again.ok && again.text.substr(head.size()) == body);
  return 0;
}
