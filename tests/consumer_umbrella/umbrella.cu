// Built from the umbrella header alone: the whole library compiles in one
// translation unit (by nvcc in the cuda backend), and the generated version
// and backend are this build's.
#include <cstdio>
#include <cstring>

#include "rerirazi2/all.hpp"

#define RERIRAZI2_STRINGIFY(x) #x
#define RERIRAZI2_TEXT(x) RERIRAZI2_STRINGIFY(x)

int main() {
  const char* parts = RERIRAZI2_TEXT(RERIRAZI2_VERSION_MAJOR) "." RERIRAZI2_TEXT(
      RERIRAZI2_VERSION_MINOR) "." RERIRAZI2_TEXT(RERIRAZI2_VERSION_PATCH);
#if defined(RERIRAZI2_BACKEND_CUDA)
  const char* backend = "cuda";
#else
  const char* backend = "host";
#endif
  std::printf("rerirazi2 %s (%s backend)\n", RERIRAZI2_VERSION, RERIRAZI2_BACKEND_NAME);
  const bool ok = std::strcmp(RERIRAZI2_VERSION, EXPECTED_VERSION) == 0 &&
                  std::strcmp(parts, EXPECTED_VERSION) == 0 &&
                  std::strcmp(RERIRAZI2_BACKEND_NAME, EXPECTED_BACKEND) == 0 &&
                  std::strcmp(backend, EXPECTED_BACKEND) == 0;
  if (!ok) std::printf("expected rerirazi2 %s (%s backend)\n", EXPECTED_VERSION, EXPECTED_BACKEND);
  return ok ? 0 : 1;
}
