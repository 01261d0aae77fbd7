// A small C++ tokenizer and the two rewrites on top of it. The tokenizer
// knows what may hide `<<<` or `extern __shared__` from a text search:
// comments, string, raw string and character literals, numbers with digit
// separators, and preprocessor directives, which are copied untouched. The
// rewrites then work on tokens: a launch is three adjacent `<` not following
// `operator`, its configuration runs to three adjacent `>` outside brackets,
// and its kernel is the postfix expression just before the `<<<`.
#include "rewriter.hpp"

#include <algorithm>
#include <iterator>
#include <utility>
#include <cstddef>
#include <vector>

namespace vuzodar::cu_rewrite {
namespace {

enum class kind { space, newline, comment, directive, string, character, number, identifier, punct };

struct token {
  kind k;
  std::size_t begin, end;  // byte offsets into the source
  int line;                // the line the token starts on
};

constexpr std::size_t none = static_cast<std::size_t>(-1);

bool is_ident_start(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == '$' || u >= 0x80;
}
bool is_ident_char(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

class lexer {
 public:
  explicit lexer(std::string_view s) : s_(s) {}

  // Tokenizes the whole source; false (with the line in error_line) when a
  // block comment or a raw string is never closed.
  bool run() {
    while (i_ < s_.size()) {
      const std::size_t b = i_;
      const int line = line_;
      const kind k = next();
      if (failed_) return false;
      tokens_.push_back({k, b, i_, line});
      if (k == kind::newline) {
        at_line_start_ = true;
      } else if (k != kind::space && k != kind::comment) {
        at_line_start_ = false;
      }
    }
    return true;
  }

  std::vector<token>& tokens() { return tokens_; }
  int error_line() const { return error_line_; }
  const char* error_text() const { return error_text_; }

 private:
  char at(std::size_t k) const { return k < s_.size() ? s_[k] : '\0'; }
  bool starts(const char* p) const { return s_.compare(i_, std::char_traits<char>::length(p), p) == 0; }

  void fail(int line, const char* text) {
    failed_ = true;
    error_line_ = line;
    error_text_ = text;
  }

  // Steps over one character, counting lines.
  void step() {
    if (s_[i_] == '\n') ++line_;
    ++i_;
  }

  kind next() {
    const char c = s_[i_];
    if (c == '\n') {
      step();
      return kind::newline;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      while (i_ < s_.size() &&
             (at(i_) == ' ' || at(i_) == '\t' || at(i_) == '\r' || at(i_) == '\f' || at(i_) == '\v'))
        ++i_;
      return kind::space;
    }
    if (starts("//")) {
      line_comment();
      return kind::comment;
    }
    if (starts("/*")) {
      block_comment();
      return kind::comment;
    }
    if (c == '#' && at_line_start_) {
      directive();
      return kind::directive;
    }
    if (is_ident_start(c)) return identifier_or_prefixed_literal();
    if (is_digit(c) || (c == '.' && is_digit(at(i_ + 1)))) {
      number();
      return kind::number;
    }
    if (c == '"' || c == '\'') return quoted(c);
    ++i_;
    return kind::punct;
  }

  // A // comment runs to the end of the line, and on past a backslash that ends it.
  void line_comment() {
    while (i_ < s_.size() && s_[i_] != '\n') {
      if (s_[i_] == '\\' && at(i_ + 1) == '\n') step();
      step();
    }
  }

  void block_comment() {
    const int line = line_;
    i_ += 2;
    while (i_ < s_.size() && !starts("*/")) step();
    if (i_ >= s_.size()) return fail(line, "comment is never closed ('/*' without '*/')");
    i_ += 2;
  }

  // A directive runs to the end of its line, continued past backslashes;
  // its comments and strings cannot end it early.
  void directive() {
    while (i_ < s_.size() && s_[i_] != '\n') {
      if (s_[i_] == '\\' && at(i_ + 1) == '\n') {
        step();
        step();
      } else if (starts("//")) {
        line_comment();
      } else if (starts("/*")) {
        block_comment();
        if (failed_) return;
      } else if (s_[i_] == '"') {
        for (++i_; i_ < s_.size() && s_[i_] != '"' && s_[i_] != '\n'; ++i_)
          if (s_[i_] == '\\' && i_ + 1 < s_.size() && s_[i_ + 1] != '\n') ++i_;
        if (i_ < s_.size() && s_[i_] == '"') ++i_;
      } else {
        ++i_;
      }
    }
  }

  kind identifier_or_prefixed_literal() {
    const std::size_t b = i_;
    while (i_ < s_.size() && is_ident_char(s_[i_])) ++i_;
    const std::string_view word = s_.substr(b, i_ - b);
    const char q = at(i_);
    if (q == '"' && (word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR")) {
      raw_string();
      return kind::string;
    }
    if ((q == '"' || q == '\'') && (word == "u8" || word == "u" || word == "U" || word == "L")) {
      const std::size_t save = i_;
      if (quoted(q) != kind::punct) return q == '"' ? kind::string : kind::character;
      i_ = save;  // an unclosed quote after a prefix: the prefix is a word of its own
    }
    return kind::identifier;
  }

  // R"delim( ... )delim": nothing inside is an escape or a line of code.
  void raw_string() {
    const int line = line_;
    ++i_;  // the opening quote
    const std::size_t d = i_;
    while (i_ < s_.size() && s_[i_] != '(' && i_ - d <= 16) {
      const char c = s_[i_];
      if (c == ' ' || c == ')' || c == '\\' || c == '\t' || c == '\n' || c == '"')
        return fail(line, "raw string literal has an invalid delimiter");
      ++i_;
    }
    if (at(i_) != '(') return fail(line, "raw string literal has an invalid delimiter");
    const std::string close = ")" + std::string(s_.substr(d, i_ - d)) + "\"";
    const std::size_t e = s_.find(close, i_);
    if (e == std::string_view::npos) return fail(line, "raw string literal is never closed");
    while (i_ < e + close.size()) step();
  }

  // A pp-number, as the preprocessor reads one: digits, letters, dots,
  // digit separators and signed exponents.
  void number() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if ((c == 'e' || c == 'E' || c == 'p' || c == 'P') && (at(i_ + 1) == '+' || at(i_ + 1) == '-')) {
        i_ += 2;
      } else if (c == '\'' && is_ident_char(at(i_ + 1))) {
        i_ += 2;
      } else if (is_ident_char(c) || c == '.') {
        ++i_;
      } else {
        break;
      }
    }
  }

  // A string or character literal. One that the line ends before closing
  // is a lone punctuator: harmless in text under #if 0, an error elsewhere.
  kind quoted(char q) {
    std::size_t k = i_ + 1;
    for (; k < s_.size() && s_[k] != q && s_[k] != '\n'; ++k)
      if (s_[k] == '\\' && k + 1 < s_.size()) ++k;
    if (k >= s_.size() || s_[k] != q) {
      ++i_;
      return kind::punct;
    }
    while (i_ <= k) step();
    return q == '"' ? kind::string : kind::character;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  int line_ = 1;
  bool at_line_start_ = true;
  bool failed_ = false;
  int error_line_ = 0;
  const char* error_text_ = "";
  std::vector<token> tokens_;
};

bool is_keyword(std::string_view w) {
  static constexpr std::string_view words[] = {
      "if",     "while",   "for",      "switch",   "return",        "else",     "do",       "case",
      "sizeof", "new",     "delete",   "throw",    "goto",          "co_await", "co_yield", "co_return",
      "typeid", "alignof", "decltype", "noexcept", "static_assert", "operator", "default",  "try"};
  return std::find(std::begin(words), std::end(words), w) != std::end(words);
}

class rewriter {
 public:
  rewriter(std::string_view src, std::string_view path, const std::vector<token>& t)
      : src_(src), path_(path), t_(t), out_at_(t.size(), 0) {}

  bool run() {
    emit_range(0, t_.size());
    return error_.empty();
  }
  std::string& text() { return out_; }
  const std::string& error() const { return error_; }

 private:
  std::string_view text_of(std::size_t k) const { return src_.substr(t_[k].begin, t_[k].end - t_[k].begin); }
  bool significant(std::size_t k) const {
    return t_[k].k != kind::space && t_[k].k != kind::newline && t_[k].k != kind::comment;
  }
  bool punct(std::size_t k, char c) const { return t_[k].k == kind::punct && src_[t_[k].begin] == c; }
  bool word(std::size_t k, std::string_view w) const {
    return t_[k].k == kind::identifier && text_of(k) == w;
  }
  bool adjacent(std::size_t a, std::size_t b) const { return t_[a].end == t_[b].begin; }

  std::size_t next_significant(std::size_t k, std::size_t end) const {
    while (k < end && !significant(k)) ++k;
    return k;
  }
  std::size_t prev_significant(std::size_t k, std::size_t floor) const {
    while (k > floor) {
      --k;
      if (significant(k)) return k;
    }
    return none;
  }

  void fail(std::size_t k, const std::string& what) {
    if (!error_.empty()) return;
    const int line = k < t_.size() ? t_[k].line : (t_.empty() ? 1 : t_.back().line);
    error_ = std::string(path_) + ":" + std::to_string(line) + ": error: " + what;
  }

  // Three adjacent `<` that open a launch: not part of a longer run, and not
  // the `operator<<` of a template specialisation (`operator<<<T>`).
  bool launch_opens(std::size_t k, std::size_t end, std::size_t floor) const {
    if (k + 2 >= end || !punct(k, '<') || !punct(k + 1, '<') || !punct(k + 2, '<')) return false;
    if (!adjacent(k, k + 1) || !adjacent(k + 1, k + 2)) return false;
    if (k > 0 && punct(k - 1, '<') && adjacent(k - 1, k)) return false;
    if (k + 3 < end && punct(k + 3, '<') && adjacent(k + 2, k + 3)) return false;
    const std::size_t p = prev_significant(k, floor);
    return p == none || !word(p, "operator");
  }
  bool launch_closes(std::size_t k, std::size_t end) const {
    return k + 2 < end && punct(k, '>') && punct(k + 1, '>') && punct(k + 2, '>') && adjacent(k, k + 1) &&
           adjacent(k + 1, k + 2);
  }
  bool arrow_at(std::size_t k) const {
    return punct(k, '>') && k > 0 && punct(k - 1, '-') && adjacent(k - 1, k);
  }
  bool scope_at(std::size_t k) const {
    return punct(k, ':') && k > 0 && punct(k - 1, ':') && adjacent(k - 1, k);
  }

  // The `(` or `[` that the closer at k matches, looking back no further
  // than floor; none when the brackets do not pair up inside one expression
  // (a brace, a semicolon, a literal or a directive on the way).
  std::size_t opener_of(std::size_t k, std::size_t floor) const {
    std::string closers;
    for (std::size_t m = k + 1; m-- > floor;) {
      if (t_[m].k == kind::string || t_[m].k == kind::character || t_[m].k == kind::directive) return none;
      if (punct(m, ';') || punct(m, '{') || punct(m, '}')) return none;
      if (punct(m, ')') || punct(m, ']')) closers += src_[t_[m].begin];
      if (punct(m, '(') || punct(m, '[')) {
        if (closers.empty() || closers.back() != (punct(m, '(') ? ')' : ']')) return none;
        closers.pop_back();
        if (closers.empty()) return m;
      }
    }
    return none;
  }

  // The `<` that opens the template arguments closed by the `>` at k.
  std::size_t template_opener_of(std::size_t k, std::size_t floor) const {
    int depth = 0;
    for (std::size_t m = k + 1; m-- > floor;) {
      if (!significant(m)) continue;
      if (t_[m].k == kind::string || t_[m].k == kind::character || t_[m].k == kind::directive) return none;
      if (punct(m, ')') || punct(m, ']')) {
        m = opener_of(m, floor);
        if (m == none) return none;
      } else if (punct(m, '>') && !arrow_at(m)) {
        ++depth;
      } else if (punct(m, '<') && --depth == 0) {
        return m;
      } else if (punct(m, ';') || punct(m, '{') || punct(m, '}') || punct(m, '(') || punct(m, '[')) {
        return none;
      }
    }
    return none;
  }

  // The first token of the kernel expression that ends just before the
  // launch at k: a name, qualified (`ns::k`, `::k`, `a.b`, `p->k`), with
  // template arguments (`k<float, 4>`), or a bracketed group (`(*fp)`,
  // `table[i]`); none when there is none.
  std::size_t kernel_start(std::size_t k, std::size_t floor) const {
    std::size_t j = prev_significant(k, floor);
    std::size_t start = none;
    while (j != none) {
      bool group = false;
      if (t_[j].k == kind::identifier) {
        if (is_keyword(text_of(j))) break;
        start = j;
      } else if (punct(j, '>') && !arrow_at(j)) {
        const std::size_t open = template_opener_of(j, floor);
        const std::size_t name = open == none ? none : prev_significant(open, floor);
        if (name == none || t_[name].k != kind::identifier || is_keyword(text_of(name))) break;
        start = name;
      } else if (punct(j, ')') || punct(j, ']')) {
        const std::size_t open = opener_of(j, floor);
        if (open == none) break;
        start = open;
        group = true;
      } else {
        break;
      }
      // What joins this part to the one before it.
      std::size_t p = prev_significant(start, floor);
      if (p != none && word(p, "template")) p = prev_significant(p, floor);  // `ns::template k<T>`
      if (p == none) break;
      if (scope_at(p)) {
        const std::size_t q = prev_significant(p - 1, floor);
        if (q != none &&
            ((t_[q].k == kind::identifier && !is_keyword(text_of(q))) || (punct(q, '>') && !arrow_at(q)))) {
          j = q;
        } else {
          start = p - 1;  // `::k`: the global scope
          break;
        }
      } else if (punct(p, '.') || arrow_at(p)) {
        j = prev_significant(punct(p, '.') ? p : p - 1, floor);
      } else if (group && ((t_[p].k == kind::identifier && !is_keyword(text_of(p))) || punct(p, ']'))) {
        j = p;  // `get()` or `table[i]`: the callee or array before the group
      } else {
        break;
      }
    }
    return start;
  }

  // The significant tokens of [a, b) as one line: a single space where the
  // source has space, comments or line breaks between two tokens.
  std::string flat(std::size_t a, std::size_t b) const {
    std::string s;
    bool gap = false;
    for (std::size_t k = a; k < b; ++k) {
      if (!significant(k)) {
        gap = !s.empty();
        continue;
      }
      if (gap) s += ' ';
      gap = false;
      s += text_of(k);
    }
    return s;
  }

  std::size_t newlines(std::size_t a, std::size_t b) const {
    if (a >= b) return 0;
    const std::size_t from = t_[a].begin, to = t_[b - 1].end;
    return static_cast<std::size_t>(std::count(src_.begin() + static_cast<std::ptrdiff_t>(from),
                                               src_.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
  }

  static std::string quoted(const std::string& s) {
    std::string q = "\"";
    for (const char c : s) {
      if (c == '"' || c == '\\') q += '\\';
      q += c;
    }
    return q + "\"";
  }

  void emit_range(std::size_t a, std::size_t b) {
    std::size_t floor = a;
    for (std::size_t k = a; k < b && error_.empty();) {
      if (launch_opens(k, b, floor)) {
        k = emit_launch(k, b, floor);
        floor = k;
      } else if (t_[k].k == kind::directive && disabled_block(k)) {
        const std::size_t e = end_of_disabled_block(k, b);
        for (; k < e; ++k) out_ += text_of(k);
        floor = k;
      } else if (word(k, "extern") && dynamic_shared(k, b)) {
        k = emit_dynamic_shared(k, b);
        floor = k;
      } else if (punct(k, '"') || punct(k, '\'')) {
        // A quote the line ends before closing: the compiler refuses it too,
        // and what follows it on the line is no code to rewrite.
        fail(k, std::string("missing terminating ") + src_[t_[k].begin] + " character");
      } else {
        out_at_[k] = out_.size();
        out_ += text_of(k);
        ++k;
      }
    }
  }

  // The directive's name and first word after it: "#  if 0" gives "if", "0".
  std::pair<std::string_view, std::string_view> directive_words(std::size_t k) const {
    std::string_view d = text_of(k).substr(1);
    const auto word_at = [&d]() {
      std::size_t b = 0;
      while (b < d.size() && (d[b] == ' ' || d[b] == '\t')) ++b;
      std::size_t e = b;
      while (e < d.size() && is_ident_char(d[e])) ++e;
      const std::string_view w = d.substr(b, e - b);
      d = d.substr(e);
      return w;
    };
    const std::string_view name = word_at();
    return {name, word_at()};
  }

  // `#if 0`: what follows up to its #else, #elif or #endif is never
  // compiled, and may hold anything (half-written code, prose with
  // apostrophes); it is copied as it is.
  bool disabled_block(std::size_t k) const {
    const auto w = directive_words(k);
    return w.first == "if" && w.second == "0";
  }
  std::size_t end_of_disabled_block(std::size_t k, std::size_t end) const {
    int depth = 0;
    for (std::size_t m = k + 1; m < end; ++m) {
      if (t_[m].k != kind::directive) continue;
      const std::string_view name = directive_words(m).first;
      if (name == "if" || name == "ifdef" || name == "ifndef") {
        ++depth;
      } else if (depth == 0 && (name == "else" || name == "elif" || name == "endif")) {
        return m;
      } else if (name == "endif") {
        --depth;
      }
    }
    return end;
  }

  // The launch whose `<<<` is at k; returns the token after it.
  std::size_t emit_launch(std::size_t k, std::size_t end, std::size_t floor) {
    const std::size_t ks = kernel_start(k, floor);
    if (ks == none) {
      fail(k, "'<<<' does not follow a kernel name");
      return end;
    }
    const std::string kernel = flat(ks, k);
    std::size_t close = none;
    int depth = 0;
    for (std::size_t m = k + 3; m < end; ++m) {
      if (punct(m, '(') || punct(m, '[') || punct(m, '{')) ++depth;
      if (punct(m, ')') || punct(m, ']') || punct(m, '}')) --depth;
      if (depth < 0 || (depth == 0 && punct(m, ';'))) break;
      if (depth == 0 && launch_closes(m, end)) {
        close = m;
        break;
      }
    }
    if (close == none) {
      fail(k, "the launch of '" + kernel + "' has '<<<' without a matching '>>>'");
      return end;
    }
    const std::size_t open = next_significant(close + 3, end);
    if (open == end || !punct(open, '(')) {
      fail(close, "the launch of '" + kernel + "' has no argument list after '>>>'");
      return end;
    }
    const std::size_t args_end = closer_of(open, end);
    if (args_end == none) {
      fail(open, "the argument list of the launch of '" + kernel + "' is never closed");
      return end;
    }
    if (next_significant(k + 3, close) == close) {
      fail(k, "the launch of '" + kernel + "' has no grid and block between '<<<' and '>>>'");
      return end;
    }
    out_.resize(out_at_[ks]);
    out_.append(newlines(ks, k), '\n');
    out_ +=
        "::vuzodar::detail::launch_rewritten(" + quoted(kernel) + ", ::vuzodar::detail::launch_config_of(";
    emit_range(k + 3, close);
    // The kernel is captured by value: a kernel named by a pointer or an
    // array element keeps the one it had at the launch.
    out_ += "), [=](auto&&... __vuzodar_args) { " + kernel + "(__vuzodar_args...); }";
    for (std::size_t m = close + 3; m < open; ++m) out_ += text_of(m);
    if (next_significant(open + 1, args_end) != args_end)
      out_ += t_[open + 1].k == kind::space || t_[open + 1].k == kind::newline ? "," : ", ";
    emit_range(open + 1, args_end);
    out_ += ")";
    return args_end + 1;
  }

  // The `)` that closes the `(` at k.
  std::size_t closer_of(std::size_t k, std::size_t end) const {
    int depth = 0;
    for (std::size_t m = k; m < end; ++m) {
      if (punct(m, '(') || punct(m, '[') || punct(m, '{')) ++depth;
      if ((punct(m, ')') || punct(m, ']') || punct(m, '}')) && --depth == 0) return punct(m, ')') ? m : none;
    }
    return none;
  }

  struct shared_decl {
    std::size_t semicolon;
    std::string type, name;
  };

  // Reads `extern [attributes] __shared__ [attributes] T name[];` from the
  // `extern` at k; false when it is any other declaration.
  bool read_dynamic_shared(std::size_t k, std::size_t end, shared_decl& d) const {
    std::vector<std::size_t> kept;
    bool shared = false;
    std::size_t m = next_significant(k + 1, end);
    for (; m < end && !punct(m, ';'); m = next_significant(m + 1, end)) {
      if (t_[m].k == kind::string || t_[m].k == kind::directive || punct(m, '{') || punct(m, '}'))
        return false;
      if (word(m, "__shared__")) {
        shared = true;
      } else if (word(m, "__align__") || word(m, "alignas") || word(m, "__attribute__") ||
                 word(m, "__declspec")) {
        const std::size_t open = next_significant(m + 1, end);
        if (open == end || !punct(open, '(')) return false;
        m = closer_of(open, end);
        if (m == none) return false;
      } else if (punct(m, '[') && m + 1 < end && punct(m + 1, '[')) {
        const std::size_t close = opener_closer(m, end);
        if (close == none) return false;
        m = close;
      } else if (word(m, "extern") || (t_[m].k == kind::punct && !type_punct(m))) {
        return false;  // not a declaration of one array of a type the macro can name
      } else {
        kept.push_back(m);
      }
    }
    if (m >= end || !shared || kept.size() < 4) return false;
    const std::size_t n = kept.size();
    if (t_[kept[n - 3]].k != kind::identifier || !punct(kept[n - 2], '[') || !punct(kept[n - 1], ']'))
      return false;
    d.semicolon = m;
    d.name = std::string(text_of(kept[n - 3]));
    for (std::size_t i = 0; i + 3 < n; ++i) {
      if (i > 0 && t_[kept[i - 1]].end != t_[kept[i]].begin) d.type += ' ';
      d.type += text_of(kept[i]);
    }
    return true;
  }

  // Punctuation that a type, its declarator's `[]` included, may hold:
  // scopes, template brackets, pointers and references. Commas are not
  // among them (the macro would take them for its own), nor is a launch.
  bool type_punct(std::size_t m) const {
    if (punct(m, '<') && launch_opens(m, t_.size(), 0)) return false;
    return punct(m, ':') || punct(m, '<') || punct(m, '>') || punct(m, '*') || punct(m, '&') ||
           punct(m, '[') || punct(m, ']');
  }

  // The second `]` of the attribute `[[ ... ]]` opened at k.
  std::size_t opener_closer(std::size_t k, std::size_t end) const {
    int depth = 0;
    for (std::size_t m = k; m < end; ++m) {
      if (punct(m, '[')) ++depth;
      if (punct(m, ']') && --depth == 0) return m;
    }
    return none;
  }

  bool dynamic_shared(std::size_t k, std::size_t end) const {
    shared_decl d;
    return read_dynamic_shared(k, end, d);
  }

  std::size_t emit_dynamic_shared(std::size_t k, std::size_t end) {
    shared_decl d;
    read_dynamic_shared(k, end, d);
    out_ += "VUZODAR_DYNAMIC_SHARED(" + d.type + ", " + d.name + ");";
    out_.append(newlines(k, d.semicolon + 1), '\n');
    return d.semicolon + 1;
  }

  std::string_view src_, path_;
  const std::vector<token>& t_;
  std::vector<std::size_t> out_at_;  // where each token copied as it is starts in out_
  std::string out_, error_;
};

std::string line_directive_path(std::string_view path) {
  std::string s;
  for (const char c : path) {
    if (c == '"' || c == '\\') s += '\\';
    s += c;
  }
  return s;
}

}  // namespace

result rewrite(std::string_view source, std::string_view path) {
  result r;
  lexer lex(source);
  if (!lex.run()) {
    r.error = std::string(path) + ":" + std::to_string(lex.error_line()) + ": error: " + lex.error_text();
    return r;
  }
  rewriter w(source, path, lex.tokens());
  if (!w.run()) {
    r.error = w.error();
    return r;
  }
  // nvcc includes the runtime header before every CUDA source; so does the
  // rewritten file, ahead of the source's first line.
  r.text = "#include <cuda_runtime.h>\n#line 1 \"" + line_directive_path(path) + "\"\n" + w.text();
  r.ok = true;
  return r;
}

}  // namespace vuzodar::cu_rewrite
