/*
 * Corrects a list of rubric ids and their ranks by rules of the form !IF conditions !THEN actions.
 * The constructor loads everything: the rule file becomes Blocks, each with a condition tree and a
 * list of actions, and an optional class file supplies the ids for class names. Apply then runs
 * the blocks in file order, testing each tree with EvalConds and changing the caller's lists in
 * place through ExecAction, so a later block sees what earlier ones did. The codes in the keyword
 * tables tie the two halves together, since parsing stores them and the switches of EvalConds and
 * ExecAction act on them.
 */
#include "thematic/post_rubr.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <set>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/file_util.h"

namespace thematic {

namespace {

// Lines of a text file, split at CR, LF or CR LF.
std::vector<std::string> ReadLines(const std::string& FileName) {
  std::string bytes;
  if (!core::ReadWholeFile(FileName, bytes)) throw core::Exception("Cannot read " + FileName);
  std::vector<std::string> lines;
  size_t p = 0;
  while (p < bytes.size()) {
    size_t e = bytes.find_first_of("\r\n", p);
    if (e == std::string::npos) e = bytes.size();
    lines.push_back(bytes.substr(p, e - p));
    p = e + 1;
    // CR LF counts as one break. Two LF in a row give an empty line, while a break at the very end
    // of the file adds none.
    if (e < bytes.size() && bytes[e] == '\r' && p < bytes.size() && bytes[p] == '\n') ++p;
  }
  return lines;
}

// A decimal int32 without sign; false for anything else, numbers beyond
// int32 included.
bool WholeNumber(std::string_view s, int32_t& out) {
  // Parsing into 64 bits lets 2147483648 be read and then refused by the range check. The whole
  // text must be digits, so "12A" fails, and out is left alone on failure.
  if (s.empty()) return false;
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size() || s[0] == '-' || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// Only ASCII capitals are word characters, which is why the line must be upper-cased first. Names
// with blanks or with other letters have to stand in quotes.
bool WordChar(unsigned char c) {
  return c == '!' || c == '*' || c == '.' || c == '_' || (c >= '0' && c <= '9') ||
         (c >= 'A' && c <= 'Z');
}

bool CompChar(char c) { return c == '<' || c == '=' || c == '>'; }

// Appends the tokens of one upper-cased line; false for an unclosed quote.
bool Tokenize(const std::string& line, std::vector<std::string>& out) {
  // For example, !CLASS_RANK('OIL')>=40 gives the six tokens !CLASS_RANK, (, OIL, ), >= and 40.
  // Characters of no class, such as blanks and commas, only separate tokens.
  size_t i = 0;
  const size_t n = line.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (WordChar(c)) {
      size_t e = i;
      while (e < n && WordChar(static_cast<unsigned char>(line[e]))) ++e;
      out.push_back(line.substr(i, e - i));
      i = e;
    } else if (CompChar(line[i])) {
      size_t e = i;
      while (e < n && CompChar(line[e])) ++e;
      std::string t = line.substr(i, e - i);
      // Both spellings of equality become "==", the only one kComparisons holds.
      out.push_back(t == "=" ? "==" : t);
      i = e;
    } else if (c == '(' || c == ')') {
      out.push_back(std::string(1, line[i]));
      ++i;
    } else if (c == '\'' || c == '"') {
      // The closing quote must be of the same sort as the opening one and on the same line. The
      // quotes themselves are not kept.
      const size_t e = line.find(line[i], i + 1);
      if (e == std::string::npos) return false;
      out.push_back(line.substr(i + 1, e - i - 1));
      i = e + 1;
    } else {
      ++i;
    }
  }
  return true;
}

struct Keyword {
  const char* name;
  int32_t code;
};

// The codes become CondType, on which the checks in Leaf and the cases of EvalConds depend. Codes
// 3 and 4 are known words that Leaf refuses with 27.
constexpr Keyword kConditions[] = {
    {"!CLASS", 1},       {"!CLASSID", 2},       {"!CLASS_CNT", 3},
    {"!MIN_RANK", 4},    {"!CLASS_RANK", 5},    {"!CLASSID_RANK", 6},
    {"!DOC_COMMAND", 7}, {"!BLOCK_COMMAND", 8}, {"!CALC_RANK", 9},
};

struct ActionKeyword {
  const char* name;
  int32_t code;
  // The least number of arguments; ParseBlock accepts more.
  int32_t args;
  // check_a asks for a number as the second argument, check_b as the first. !ADD takes class and
  // rank, so it has check_a; !SET_RANK takes rank and class, so it has check_b.
  bool check_a, check_b;
};

constexpr ActionKeyword kActions[] = {
    {"!ADD", 101, 2, true, false},
    {"!ADDID", 102, 2, true, true},
    {"!DELETE", 103, 1, false, false},
    {"!DELETEID", 104, 1, false, true},
    {"!REDUCE_CNT", 105, 1, false, true},
    {"!REDUCE_RANK", 106, 1, false, true},
    {"!REDUCE_RANK_CNT", 107, 2, true, true},
    {"!SET_RANK", 108, 2, false, true},
    {"!SETID_RANK", 109, 2, true, true},
    {"!FIX", 110, 1, false, false},
    {"!FIXID", 111, 1, false, true},
    {"!FREE", 112, 1, false, false},
    {"!FREEID", 113, 1, false, true},
    {"!COPYRANK", 114, 2, false, false},
    {"!COPYIDRANK", 115, 2, true, true},
};

// The position in this table is the operator code, so the order must agree with the cases of
// CompareValues.
constexpr const char* kComparisons[] = {"==", ">", ">=", "<", "<=", "<>"};

// "*" stands for the class a block is being run for, "**" for each class on the list.
bool Any(const std::string& s) { return s == "*" || s == "**"; }

struct ConditionParser {
  const std::vector<std::string>& t;
  bool& has_any;

  // Position of the ")" that closes the "(" at k, -1 when none up to hi.
  int Match(int k, int hi) const {
    int depth = 0;
    for (int j = k; j <= hi; ++j) {
      if (t[static_cast<size_t>(j)] == "(") ++depth;
      if (t[static_cast<size_t>(j)] == ")" && --depth == 0) return j;
    }
    return -1;
  }

  // Parses the tokens lo to hi, both included, into node and returns 0 or an error code. Brackets
  // are skipped while operators are collected, so only those of the outermost level split the
  // range.
  int32_t Parse(int lo, int hi, TConditions& node) {
    std::vector<int> ands, ors;
    for (int k = lo; k <= hi; ++k) {
      const std::string& s = t[static_cast<size_t>(k)];
      if (s == "(") {
        const int m = Match(k, hi);
        if (m < 0) return 21;
        k = m;
      } else if (s == "AND") {
        ands.push_back(k);
      } else if (s == "OR") {
        ors.push_back(k);
      }
    }
    // If an AND is present the range is split there and the ORs are left to the parts, so OR binds
    // tighter: A OR B AND C means (A OR B) AND C. NOT is looked at only when nothing splits, so
    // NOT A OR B negates A alone.
    const std::vector<int>& split = !ands.empty() ? ands : ors;
    if (!split.empty()) {
      node.Kind = !ands.empty() ? 2 : 3;
      int from = lo;
      for (size_t i = 0; i <= split.size(); ++i) {
        const int to = i < split.size() ? split[i] - 1 : hi;
        node.Children.push_back(std::make_unique<TConditions>());
        if (int32_t r = Parse(from, to, *node.Children.back()); r != 0) return r;
        // Steps over the operator, which is at to + 1. With lo = 1 and AND at 7 the parts are 1 to
        // 6 and 8 to hi. A missing operand gives an empty range, which Leaf refuses with 23.
        from = to + 2;
      }
      return 0;
    }
    if (lo <= hi && t[static_cast<size_t>(lo)] == "NOT") {
      node.Kind = 1;
      node.Children.push_back(std::make_unique<TConditions>());
      return Parse(lo + 1, hi, *node.Children.back());
    }
    if (lo <= hi && t[static_cast<size_t>(lo)] == "(") {
      // A pair of brackets around the whole range is peeled off without a node of its own. If the
      // bracket closes earlier, tokens are left over and the result is 22.
      if (Match(lo, hi) == hi) return Parse(lo + 1, hi - 1, node);
      return 22;
    }
    return Leaf(lo, hi, node);
  }

  int32_t Leaf(int lo, int hi, TConditions& node) {
    node.Kind = 0;
    node.Cond = std::make_unique<TCondition>();
    TCondition& c = *node.Cond;
    const int n = hi - lo + 1;
    auto tok = [&](int k) -> const std::string& { return t[static_cast<size_t>(lo + k)]; };
    auto is_cmp = [&](int k) { return !tok(k).empty() && CompChar(tok(k)[0]); };
    const bool keyword = n > 0 && !tok(0).empty() && tok(0)[0] == '!';
    // The accepted shapes are KEY ( arg ), the same with operator and value, and KEY operator
    // value. The length is tested first because tok does no range check.
    const bool form1 = n == 4 && tok(1) == "(" && tok(3) == ")";
    const bool form2 = n == 6 && tok(1) == "(" && tok(3) == ")" && is_cmp(4);
    const bool form3 = n == 3 && is_cmp(1);
    if (!keyword || !(form1 || form2 || form3)) return 23;
    for (const Keyword& k : kConditions)
      if (tok(0) == k.name) c.CondType = k.code;
    if (c.CondType < 0) return 24;
    // Must come before the argument is read: in the three-token form the third token is the value
    // and not an argument.
    if (c.CondType == 3 || c.CondType == 4 || form3) return 27;
    TValue arg{tok(2), 0};
    if (arg.Str == "*") {
      if (c.CondType == 7 || c.CondType == 8) return 25;
      // Tells Apply to run the block once for each class instead of once in all.
      has_any = true;
    } else if (c.CondType == 2 || c.CondType == 6 || c.CondType == 9) {
      if (!WholeNumber(arg.Str, arg.Num)) return 26;
    }
    c.Args.push_back(arg);
    if (form2) {
      for (int op = 0; op < 6; ++op)
        if (tok(4) == kComparisons[op]) c.Op = op;
      if (c.Op < 0) return 28;
      c.Value.Str = tok(5);
    }
    // Rank conditions compare numbers, so for them the operator and a whole number are required.
    if (c.CondType == 5 || c.CondType == 6 || c.CondType == 9) {
      if (!form2 || !WholeNumber(c.Value.Str, c.Value.Num)) return 29;
    }
    return 0;
  }
};

}  // namespace

// ---- TClassVoc.

TClassVoc::TClassVoc(const std::string& FileName) {
  std::vector<std::pair<std::string, int32_t>> pairs;
  for (const std::string& line : ReadLines(FileName)) {
    // A line such as "!CLASS 12 OIL" gives id 12 and name "OIL". Lines without digits after the
    // blanks are passed over, which also drops "!CLASSID 12".
    if (line.compare(0, 6, "!CLASS") != 0) continue;
    size_t p = 6;
    while (p < line.size() && line[p] == ' ') ++p;
    size_t e = p;
    while (e < line.size() && line[e] >= '0' && line[e] <= '9') ++e;
    int32_t id = 0;
    if (e == p || !WholeNumber(std::string_view(line).substr(p, e - p), id)) continue;
    pairs.push_back({core::Trim(line.substr(e)), id});
  }
  // GetIdByName does a binary search, so the names must be in the order its comparison uses. Names
  // and ids are split into two parallel lists only after sorting.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [name, id] : pairs) {
    NamesByName.push_back(std::move(name));
    IdsByName.push_back(id);
  }
}

// Returns -1 for an unknown name. The case must match, and rule text arrives upper-cased.
int32_t TClassVoc::GetIdByName(std::string_view Name) const {
  int lo = 0, hi = static_cast<int>(NamesByName.size()) - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const std::string& m = NamesByName[static_cast<size_t>(mid)];
    if (m == Name) return IdsByName[static_cast<size_t>(mid)];
    if (lo >= hi) break;
    if (std::string_view(m) < Name)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

// ---- Loading.

std::string TConditions::Describe() const {
  // The condition is shown by its code: !CLASS_RANK(OIL)>=40 reads "5(OIL)>=40". Kind is 0 for a
  // single condition, 1 for NOT, 2 for AND and 3 for OR.
  switch (Kind) {
    case 0: {
      std::string s = std::to_string(Cond->CondType) + "(";
      if (!Cond->Args.empty()) s += Cond->Args[0].Str;
      s += ")";
      if (Cond->Op >= 0) s += kComparisons[Cond->Op] + Cond->Value.Str;
      return s;
    }
    case 1:
      return "NOT " + Children[0]->Describe();
    default: {
      std::string s = "(";
      for (size_t i = 0; i < Children.size(); ++i) {
        if (i > 0) s += Kind == 2 ? " AND " : " OR ";
        s += Children[i]->Describe();
      }
      return s + ")";
    }
  }
}

TPostRubr::TPostRubr(std::string ARuleFile, std::string ADicFile)
    : RuleFile(std::move(ARuleFile)), DicFile(std::move(ADicFile)) {
  LoadCode = Load();
  LoadFailed = LoadCode != 0;
}

// Returns 0 on success, -100 when the rule file is no regular file, -1 when reading or parsing
// throws, else the code from Parse. Trouble with the class file does not change the result:
// ClassVoc is then null and names resolve to -2.
int32_t TPostRubr::Load() {
  int32_t result = -100;
  Blocks.clear();
  std::error_code ec;
  if (std::filesystem::is_regular_file(RuleFile, ec)) {
    try {
      std::vector<std::string> lines;
      for (std::string& l : ReadLines(RuleFile))
        if (!core::Trim(l).empty()) lines.push_back(std::move(l));
      result = Parse(lines);
    } catch (...) {
      result = -1;
    }
  }
  ClassVoc.reset();
  if (!DicFile.empty() && std::filesystem::is_regular_file(DicFile, ec)) {
    try {
      ClassVoc = std::make_unique<TClassVoc>(DicFile);
    } catch (...) {
      ClassVoc.reset();
    }
  }
  return result;
}

int32_t TPostRubr::Parse(const std::vector<std::string>& Lines) {
  auto starts_block = [](const std::string& l) {
    return core::Trim(core::AnsiUpperCaseN(l)).compare(0, 3, "!IF") == 0;
  };
  if (std::none_of(Lines.begin(), Lines.end(), starts_block)) return -2;
  std::vector<std::string> collected;
  // Runs one step past the last line so that the last block is parsed too. Text before the first
  // !IF is collected like a block and makes the load fail.
  for (size_t i = 0; i <= Lines.size(); ++i) {
    // Only a ";" in the very first column makes a comment line, as the line is not trimmed yet.
    if (i < Lines.size() && !Lines[i].empty() && Lines[i][0] == ';') continue;
    if (i == Lines.size() || starts_block(Lines[i])) {
      if (!collected.empty()) {
        if (int32_t r = ParseBlock(collected); r != 0) return r;
        collected.clear();
      }
    }
    if (i < Lines.size()) {
      std::string s = core::Trim(core::AnsiUpperCaseN(Lines[i]));
      const size_t cut = s.find("//");
      if (cut != std::string::npos) s.resize(cut);
      if (!s.empty()) collected.push_back(std::move(s));
    }
  }
  return 0;
}

int32_t TPostRubr::ParseBlock(const std::vector<std::string>& Lines) {
  std::vector<std::string> t;
  // The tokens of all lines go into one list, so a block may be broken between any two tokens, but
  // not inside quotes.
  for (const std::string& l : Lines)
    if (!Tokenize(l, t)) return 13;
  if (t.empty() || t[0] != "!IF") return 11;
  const auto then = std::find(t.begin(), t.end(), "!THEN");
  if (then == t.end()) return 12;
  const int then_at = static_cast<int>(then - t.begin());
  Blocks.emplace_back();
  TIfThenBlock& b = Blocks.back();
  b.Conds = std::make_unique<TConditions>();
  ConditionParser cp{t, b.HasAny};
  if (int32_t r = cp.Parse(1, then_at - 1, *b.Conds); r != 0) return r;
  const int end = static_cast<int>(t.size());
  int p = then_at + 1;
  while (p < end) {
    const ActionKeyword* kw = nullptr;
    for (const ActionKeyword& k : kActions)
      if (t[static_cast<size_t>(p)] == k.name) kw = &k;
    if (kw == nullptr) return 31;
    const int close_at = p + kw->args + 2;
    const bool open = p + 1 < end && t[static_cast<size_t>(p + 1)] == "(";
    if (!open && !(close_at < end && t[static_cast<size_t>(close_at)] == ")")) return 32;
    TAction a;
    a.Kind = kw->code;
    int q = p + 2;
    // The arguments run up to the next ")". Commas vanished in Tokenize, so !ADD(OIL,50) yields
    // OIL and 50.
    for (; q < end && t[static_cast<size_t>(q)] != ")"; ++q) {
      TValue v{t[static_cast<size_t>(q)], 0};
      // A name keeps 0 as its number; whether a number is required is decided by the checks below.
      if (!WholeNumber(v.Str, v.Num)) v.Num = 0;
      a.Args.push_back(std::move(v));
    }
    const bool first_any = !a.Args.empty() && Any(a.Args[0].Str);
    auto number = [&](size_t i) {
      int32_t v = 0;
      return i < a.Args.size() && WholeNumber(a.Args[i].Str, v);
    };
    if (kw->check_a) {
      // A wildcard as first argument is either refused or exempt from the number check, depending
      // on the action: !ADD(*,50) fails with 33, while !FIXID(*) passes.
      const bool any_refused = kw->code == 101 || kw->code == 102 || kw->code == 107;
      if (first_any ? any_refused : !number(1)) return 33;
    }
    if (kw->check_b) {
      const bool any_refused = kw->code >= 105 && kw->code <= 109;
      if (first_any ? any_refused : !number(0)) return 34;
    }
    // Comes after the number checks, so !ADD(OIL) reports 33, while !DELETE() gets this code.
    if (static_cast<int32_t>(a.Args.size()) < kw->args) return kPostRubrTooFewArgs;
    b.Actions.push_back(std::move(a));
    p = q + 1;
  }
  return 0;
}

// ---- Applying.

struct TPostRubr::State {
  // References to the caller's lists, so each change shows there at once. ids, ranks and fixed are
  // parallel and must change together, which is why Insert and Remove handle all three.
  core::TIntegerList& ids;
  core::TIntegerList& ranks;
  std::vector<int32_t> fixed;
  core::TStringList doc_commands, block_commands;

  int32_t Count() const { return ids.Count(); }
  int32_t First(int32_t cls) const { return ids.IndexOf(cls); }
  bool Deletable(int32_t i) const {
    // A rank above 95 protects a class even after !FREE has cleared its flag; 95 itself does not.
    return fixed[static_cast<size_t>(i)] == 0 && ranks.Get(i) <= 95;
  }
  void Remove(int32_t i) {
    ids.Delete(i);
    ranks.Delete(i);
    fixed.erase(fixed.begin() + i);
  }
  void Insert(int32_t i, int32_t cls, int32_t rank) {
    ids.Insert(i, cls);
    ranks.Insert(i, rank);
    fixed.insert(fixed.begin() + i, 0);
  }
  // The first position ranked below K: inserting there keeps the list
  // best first, after equal ranks.
  int32_t InsertionPoint(int32_t K) const {
    // Relies on descending ranks. For 90, 50, 50, 20 and K = 50 the result is 3.
    int32_t i = 0;
    while (i < Count() && ranks.Get(i) >= K) ++i;
    return i;
  }
  void RemoveDeletableFrom(int32_t from) {
    // The index stays put after a removal because the next class moves into that place. Protected
    // classes are stepped over and remain.
    for (int32_t i = std::max(from, 0); i < Count();) {
      if (Deletable(i))
        Remove(i);
      else
        ++i;
    }
  }
};

bool TPostRubr::CompareValues(int32_t A, int32_t Op, int32_t B) {
  switch (Op) {
    case 0:
      return A == B;
    case 1:
      return A > B;
    case 2:
      return A >= B;
    case 3:
      return A < B;
    case 4:
      return A <= B;
    case 5:
      return A != B;
    default:
      return false;
  }
}

int32_t TPostRubr::GetClassId(std::string_view Name) const {
  // -2 means there is no vocabulary, -1 an unknown name; callers treat both as no class.
  return ClassVoc ? ClassVoc->GetIdByName(Name) : -2;
}

bool TPostRubr::EvalConds(const TConditions& Node, State& S, int32_t CurrentClass) const {
  switch (Node.Kind) {
    case 1:
      return !EvalConds(*Node.Children.at(0), S, CurrentClass);
    case 2:
      for (const auto& c : Node.Children)
        if (!EvalConds(*c, S, CurrentClass)) return false;
      return true;
    case 3:
      for (const auto& c : Node.Children)
        if (EvalConds(*c, S, CurrentClass)) return true;
      return false;
    default:
      break;
  }
  const TCondition& c = *Node.Cond;
  const TValue& arg = c.Args.at(0);
  const bool by_name = c.CondType == 1 || c.CondType == 5;
  const int32_t x = arg.Str == "*" ? CurrentClass : by_name ? GetClassId(arg.Str) : arg.Num;
  // A class that is not on the list has rank 0, so !CLASS_RANK(OIL)<10 holds when OIL is absent.
  auto rank_at = [&](int32_t p) { return p >= 0 && p < S.Count() ? S.ranks.Get(p) : 0; };
  switch (c.CondType) {
    case 1:
    case 2:
      return S.First(x) >= 0;
    case 5:
    case 6:
      return CompareValues(rank_at(S.First(x)), c.Op, c.Value.Num);
    case 9: {
      // A number here is a position counted from 1, so 1 asks for the rank of the first class on
      // the list. "*" takes the position of the current class.
      const int32_t p = arg.Str == "*" ? S.First(CurrentClass) : arg.Num - 1;
      return CompareValues(rank_at(p), c.Op, c.Value.Num);
    }
    case 7:
    case 8: {
      const core::TStringList& l = c.CondType == 7 ? S.doc_commands : S.block_commands;
      const bool found = l.IndexOf(arg.Str + "=" + c.Value.Str) >= 0;
      return c.Op == 0 ? found : !found;
    }
    default:
      return false;
  }
}

bool TPostRubr::ExecAction(const TAction& A, State& S, int32_t CurrentClass) const {
  try {
    auto arg = [&](size_t i) -> const TValue& { return A.Args.at(i); };
    // A class argument: "*" the current class, else a name through the
    // class vocabulary or a number.
    auto cls = [&](size_t i, bool by_name) {
      const TValue& v = arg(i);
      if (v.Str == "*") return CurrentClass;
      return by_name ? GetClassId(v.Str) : v.Num;
    };
    auto for_class = [&](size_t i, bool by_name, auto&& fn) {
      if (arg(i).Str == "**") {
        // The loop goes by position, so fn may change ranks or flags but must not insert or
        // remove.
        for (int32_t k = 0; k < S.Count(); ++k) fn(k);
        return;
      }
      const int32_t p = S.First(cls(i, by_name));
      if (p >= 0) fn(p);
    };
    switch (A.Kind) {
      case 101:
      case 102: {
        const int32_t x = cls(0, A.Kind == 101);
        // A class the vocabulary does not know is no rubric: never added.
        if (x < 0 || S.First(x) >= 0) return true;
        // The new class goes behind those of equal rank, which keeps the list best first.
        S.Insert(S.InsertionPoint(arg(1).Num), x, arg(1).Num);
        return true;
      }
      case 103:
      case 104:
        if (arg(0).Str == "**") {
          S.RemoveDeletableFrom(0);
        } else {
          const int32_t p = S.First(cls(0, A.Kind == 103));
          if (p >= 0 && S.Deletable(p)) S.Remove(p);
        }
        return true;
      case 105:
        // Keeps the first N places; protected classes further down stay as well.
        if (arg(0).Num >= 0) S.RemoveDeletableFrom(arg(0).Num);
        return true;
      case 106:
        S.RemoveDeletableFrom(S.InsertionPoint(arg(0).Num));
        return true;
      case 107:
        // Keeps a number of places beyond those at or above the given rank. For ranks 80, 60, 40,
        // 30 and the arguments 50 and 1, deletion starts at place 3 and takes only the 30.
        S.RemoveDeletableFrom(S.InsertionPoint(arg(0).Num) + arg(1).Num);
        return true;
      case 108:
      case 109: {
        const int32_t k = arg(0).Num;
        // Only the rank changes; the class keeps its place even if the new rank belongs elsewhere.
        for_class(1, A.Kind == 108, [&](int32_t p) { S.ranks.Put(p, k); });
        return true;
      }
      case 110:
      case 111:
      case 112:
      case 113: {
        const int32_t flag = A.Kind <= 111 ? 1 : 0;
        for_class(0, A.Kind == 110 || A.Kind == 112,
                  [&](int32_t p) { S.fixed[static_cast<size_t>(p)] = flag; });
        return true;
      }
      case 114:
      case 115: {
        const bool by_name = A.Kind == 114;
        const int32_t c1 = by_name ? GetClassId(arg(0).Str) : arg(0).Num;
        const int32_t c2 = by_name ? GetClassId(arg(1).Str) : arg(1).Num;
        if (c1 < 0 || c2 < 0 || S.First(c1) >= 0) return true;
        const int32_t p = S.First(c2);
        // The first class enters right before the second with the same rank. Nothing happens when
        // the first is already listed or the second is not.
        if (p >= 0) S.Insert(p, c1, S.ranks.Get(p));
        return true;
      }
      default:
        return false;
    }
  } catch (...) {
    return false;
  }
}

int32_t TPostRubr::Apply(core::TIntegerList& RubricIds, core::TIntegerList& RubricRanks) const {
  // Lists of different length are refused before anything is changed.
  if (RubricIds.Count() != RubricRanks.Count()) return -1;
  State s{RubricIds, RubricRanks, {}, {}, {}};
  // Classes that come in with a rank above 95 start out fixed. This is done once, so a later rank
  // change does not alter the flag.
  for (int32_t i = 0; i < RubricRanks.Count(); ++i) s.fixed.push_back(RubricRanks.Get(i) > 95);
  try {
    for (const TIfThenBlock& b : Blocks) {
      if (!b.Conds) continue;
      // Without "*" in the conditions the block runs once, with -1 as the current class.
      if (!b.HasAny) {
        if (EvalConds(*b.Conds, s, -1))
          for (const TAction& a : b.Actions) ExecAction(a, s, -1);
        continue;
      }
      std::set<int32_t> handled;
      for (;;) {
        int32_t c = -1;
        bool found = false;
        // The search starts over after each class because the actions may have inserted or removed
        // some. A class added on the way gets its own turn, and handled sees to it that no id is
        // taken twice.
        for (int32_t i = 0; i < s.Count() && !found; ++i)
          if (handled.count(s.ids.Get(i)) == 0) {
            c = s.ids.Get(i);
            found = true;
          }
        if (!found) break;
        if (EvalConds(*b.Conds, s, c))
          for (const TAction& a : b.Actions) ExecAction(a, s, c);
        handled.insert(c);
      }
    }
  } catch (...) {
    // A failing condition ends the run; the lists keep what was done.
  }
  // Also reached when a condition threw, so 0 does not prove that all blocks were run.
  return 0;
}

}  // namespace thematic
