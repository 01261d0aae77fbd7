// The source rewriter of the host backend (rerirazi2-cu-rewrite): what it
// makes of tricky launches and dynamic shared-memory declarations, what it
// leaves alone, that every line keeps its number, and its errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "rewriter.hpp"

namespace {

const std::string head = "#include <cuda_runtime.h>\n#line 1 \"app.cu\"\n";

// The launch the rewriter writes for a kernel, its configuration and its
// argument text (starting with ", " when there are arguments).
std::string launch(const std::string& kernel, const std::string& config, const std::string& args) {
  std::string quoted;
  for (const char c : kernel) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return "::vuzodar::detail::launch_rewritten(\"" + quoted + "\", ::vuzodar::detail::launch_config_of(" +
         config + "), [=](auto&&... __vuzodar_args) { " + kernel + "(__vuzodar_args...); }" + args + ")";
}

struct rewrite_case {
  const char* what;
  std::string source;
  std::string expected;  // the output after the two header lines
};

const rewrite_case rewrite_cases[] = {
    {"plain launch", "k<<<n, 256>>>(x, n);", launch("k", "n, 256", ", x, n") + ";"},
    {"no arguments", "k<<<1, 1>>>();", launch("k", "1, 1", "") + ";"},
    {"shared bytes and stream", "k<<<g, b, 4 * sizeof(float), s>>>(p);",
     launch("k", "g, b, 4 * sizeof(float), s", ", p") + ";"},
    {"spaces around the brackets", "k <<< g , b >>> ( p ) ;", launch("k", " g , b ", " , p ") + " ;"},
    {"namespaced kernel", "ns::inner::k<<<1, 2>>>(x);", launch("ns::inner::k", "1, 2", ", x") + ";"},
    {"global scope", "::k<<<1, 2>>>(x);", launch("::k", "1, 2", ", x") + ";"},
    {"template instance", "ns::k<float, 4><<<1, 2>>>(x);", launch("ns::k<float, 4>", "1, 2", ", x") + ";"},
    {"nested template arguments", "k<pair<int, short>, (3 > 2)><<<1, 2>>>(x);",
     launch("k<pair<int, short>, (3 > 2)>", "1, 2", ", x") + ";"},
    {"dependent template", "ns::template k<T><<<1, 2>>>(x);",
     launch("ns::template k<T>", "1, 2", ", x") + ";"},
    {"kernel through a pointer", "(*fp)<<<1, 2>>>(x);", launch("(*fp)", "1, 2", ", x") + ";"},
    {"kernel from a table", "table[i + 1]<<<1, 2>>>(x);", launch("table[i + 1]", "1, 2", ", x") + ";"},
    {"configuration with calls, templates and shifts", "k<<<dim3(n >> 3, 2), std::min<int>(n, 4)>>>(x);",
     launch("k", "dim3(n >> 3, 2), std::min<int>(n, 4)", ", x") + ";"},
    {"arguments with lambdas and braces", "k<<<1, 1>>>(f([] { return 1; }), S{1, 2});",
     launch("k", "1, 1", ", f([] { return 1; }), S{1, 2}") + ";"},
    {"launch inside an if", "if (ok) k<<<1, 1>>>(x);", "if (ok) " + launch("k", "1, 1", ", x") + ";"},
    {"launch after return", "return k<<<1, 1>>>(x), 0;", "return " + launch("k", "1, 1", ", x") + ", 0;"},
    {"two launches on a line", "a<<<1, 1>>>(x); b<<<2, 2>>>(y);",
     launch("a", "1, 1", ", x") + "; " + launch("b", "2, 2", ", y") + ";"},
    {"launch spanning lines", "k<<<grid,\n  block>>>(a,\n  b);",
     launch("k", "grid,\n  block", ", a,\n  b") + ";"},
    {"kernel name spanning lines", "ns::\nk<<<1, 1>>>(x);", "\n" + launch("ns:: k", "1, 1", ", x") + ";"},
    {"comment between launch and arguments", "k<<<1, 1>>> /* why */ (x);",
     launch("k", "1, 1", " /* why */ , x") + ";"},
    {"strings, raw strings and characters are text",
     "const char* s = \"k<<<1, 1>>>()\"; auto r = R\"d(k<<<1,\n1>>>())d\"; char c = '<';",
     "const char* s = \"k<<<1, 1>>>()\"; auto r = R\"d(k<<<1,\n1>>>())d\"; char c = '<';"},
    {"prefixed literals are text", "auto a = u8\"k<<<\"; auto b = LR\"(k<<<)\"; auto c = U'<';",
     "auto a = u8\"k<<<\"; auto b = LR\"(k<<<)\"; auto c = U'<';"},
    {"comments are text", "// k<<<1, 1>>>()\n/* k<<<1,\n 1>>>() */ x;",
     "// k<<<1, 1>>>()\n/* k<<<1,\n 1>>>() */ x;"},
    {"directives are text", "#define L(k) k<<<1, 1>>>()\n#include \"a<<<b\"\n",
     "#define L(k) k<<<1, 1>>>()\n#include \"a<<<b\"\n"},
    {"code under #if 0 is text", "#if 0\nit's k<<<\n# if X\n#endif\n#else\nk<<<1, 1>>>();\n#endif",
     "#if 0\nit's k<<<\n# if X\n#endif\n#else\n" + launch("k", "1, 1", "") + ";\n#endif"},
    {"stream output chains", "std::cout << a << \"<<<\" << b;\nstd::cout<<x<<y;",
     "std::cout << a << \"<<<\" << b;\nstd::cout<<x<<y;"},
    {"a run of more than three '<' is no launch", "i<<<<<<n, 2>>>(x);", "i<<<<<<n, 2>>>(x);"},
    {"a template operator<<", "friend std::ostream& operator<<<>(std::ostream&, const V<T>&);",
     "friend std::ostream& operator<<<>(std::ostream&, const V<T>&);"},
    {"digit separators", "int n = 1'000'000; k<<<n / 1'000, 1'000>>>(n);",
     "int n = 1'000'000; " + launch("k", "n / 1'000, 1'000", ", n") + ";"},
    {"dynamic shared memory in a kernel", "{ extern __shared__ float s[]; }",
     "{ VUZODAR_DYNAMIC_SHARED(float, s); }"},
    {"dynamic shared memory with alignment", "extern __shared__ __align__(16) unsigned char raw[];",
     "VUZODAR_DYNAMIC_SHARED(unsigned char, raw);"},
    {"dynamic shared memory, attributes anywhere",
     "extern __shared__ alignas(8) double d[];\nextern __attribute__((aligned(16))) __shared__ int4 v[];\n"
     "extern __shared__ [[maybe_unused]] T t[];",
     "VUZODAR_DYNAMIC_SHARED(double, d);\nVUZODAR_DYNAMIC_SHARED(int4, v);\nVUZODAR_DYNAMIC_SHARED(T, t);"},
    {"dynamic shared memory spanning lines", "extern __shared__\n  float s[\n];",
     "VUZODAR_DYNAMIC_SHARED(float, s);\n\n"},
    {"other extern declarations stay",
     "extern int a[]; extern \"C\" { int f(); } extern __shared__ int b[4];",
     "extern int a[]; extern \"C\" { int f(); } extern __shared__ int b[4];"},
};

TEST(CuRewrite, RewritesEachCaseKeepingEveryLine) {
  for (const rewrite_case& c : rewrite_cases) {
    SCOPED_TRACE(c.what);
    const vuzodar::cu_rewrite::result r = vuzodar::cu_rewrite::rewrite(c.source, "app.cu");
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.text, head + c.expected);
    EXPECT_EQ(std::count(r.text.begin(), r.text.end(), '\n') - 2,
              std::count(c.source.begin(), c.source.end(), '\n'));
  }
}

struct error_case {
  const char* source;
  const char* message;  // the whole message, file and line first
};

const error_case error_cases[] = {
    {"int x;\nk<<<1, 1(x);\n", "app.cu:2: error: the launch of 'k' has '<<<' without a matching '>>>'"},
    {"\n\nk<<<1, 1>>>;", "app.cu:3: error: the launch of 'k' has no argument list after '>>>'"},
    {"k<<<1, 1>>>(x,\n y;\n", "app.cu:1: error: the argument list of the launch of 'k' is never closed"},
    {"x = <<<1, 1>>>(y);", "app.cu:1: error: '<<<' does not follow a kernel name"},
    {"k<<<>>>(y);", "app.cu:1: error: the launch of 'k' has no grid and block between '<<<' and '>>>'"},
    {"f(k<<<1, 1);\n", "app.cu:1: error: the launch of 'k' has '<<<' without a matching '>>>'"},
    {"int a;\n/* never closed\n", "app.cu:2: error: comment is never closed ('/*' without '*/')"},
    {"auto s = R\"x(never closed\n", "app.cu:1: error: raw string literal is never closed"},
    {"auto s = R\"a b(x)a b\";", "app.cu:1: error: raw string literal has an invalid delimiter"},
    {"x;\nauto s = \"k<<<1, 1>>>(\n);", "app.cu:2: error: missing terminating \" character"},
    {"char c = 'k<<<1, 1>>>();", "app.cu:1: error: missing terminating ' character"}};

TEST(CuRewrite, RefusesEachCaseNamingFileAndLine) {
  for (const error_case& c : error_cases) {
    SCOPED_TRACE(c.source);
    const vuzodar::cu_rewrite::result r = vuzodar::cu_rewrite::rewrite(c.source, "app.cu");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.message);
    EXPECT_TRUE(r.text.empty());
  }
}

TEST(CuRewrite, NamesThePathInTheLineDirectiveAsAStringLiteral) {
  const vuzodar::cu_rewrite::result r = vuzodar::cu_rewrite::rewrite("x;\n", "C:\\src\\my \"app\".cu");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.text, "#include <cuda_runtime.h>\n#line 1 \"C:\\\\src\\\\my \\\"app\\\".cu\"\nx;\n");
}

}  // namespace
