// A user data conversion library for the tests: writes "CONV(<param>,<owner>,<comment>,<format>)"
// and then the input's bytes into the output. A parameter "fail" returns 5.
#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" __attribute__((visibility("default"))) int32_t QelUserDataConvert(
    const char* input, const char* output, const char* param, const char* owner,
    const char* comment, int32_t format) {
  if (std::strcmp(param, "fail") == 0) return 5;
  FILE* in = std::fopen(input, "rb");
  FILE* out = std::fopen(output, "wb");
  if (in == nullptr || out == nullptr) return 9;
  std::fprintf(out, "CONV(%s,%s,%s,%d)", param, owner, comment, static_cast<int>(format));
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) std::fwrite(buf, 1, n, out);
  std::fclose(in);
  return std::fclose(out) == 0 ? 0 : 8;
}
