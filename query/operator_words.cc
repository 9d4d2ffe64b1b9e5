// The operator-word language: operator words, bracket groups with weight and
// zone markers, comments, and the groups built at an operator change.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "collection/many_near_searcher.h"
#include "core/cp1251.h"
#include "core/string_list.h"
#include "core/typed_list.h"
#include "index/text/web_text.h"
#include "query/internal/cp_texts.h"
#include "query/internal/text_rope.h"
#include "query/query_parser.h"

namespace query {

using internal::TTextRope;

namespace {

bool IsBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// An opening bracket ends an operator word as a blank does, so "OR(" is read as the operator and a
// group.
bool IsWordDelim(char c) { return IsBlank(c) || c == '('; }

// Blanks out closed "/*...*/" comments, then closed "{...}" ones; an
// unclosed opening stops the removal of its kind.
void BlankComments(std::string& s) {
  for (size_t p = s.find("/*"); p != std::string::npos; p = s.find("/*", p)) {
    const size_t e = s.find("*/", p + 2);
    if (e == std::string::npos) break;
    for (size_t i = p; i < e + 2; ++i) s[i] = ' ';
    p = e + 2;
  }
  for (size_t p = s.find('{'); p != std::string::npos; p = s.find('{', p)) {
    const size_t e = s.find('}', p + 1);
    if (e == std::string::npos) break;
    for (size_t i = p; i <= e; ++i) s[i] = ' ';
    p = e + 1;
  }
}

// Number of a coefficient or rank word: a fraction with a point scales by
// scale, anything else is an integer (default 100) times int_mult.
int32_t OperNumber(const std::string& text, double scale, int32_t int_mult) {
  // With scale 100, "0.5" gives 50 and "0.125" gives 12. With scale 10000 and int_mult 100, both
  // "0.25" and "25" give 2500. "1.5" is neither a fraction up to 1 nor all digits, so it counts as
  // the default 100 times int_mult.
  const double v = idx::StrToFloatDef2(text, -1);
  if (v >= 0 && v <= 1 && text.find('.') != std::string::npos)
    return static_cast<int32_t>(std::nearbyint(v * scale));  // halves to even
  int32_t n = 100;
  // Nine digits always fit std::stoi; a longer number keeps the default.
  if (!text.empty() && text.size() <= 9) {
    bool ok = true;
    for (char c : text) ok = ok && IsDigit(c);
    if (ok) n = std::stoi(text);
  }
  // Nine digits times the multiplier can pass the integer's range.
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{n} * int_mult,
                                                  std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// What IsOperator found. An empty Oper stands for the end of the text, NewPos is where reading
// goes on, and Param holds the number of the operators that take one.
struct TOperMatch {
  std::string Oper;
  size_t NewPos = 0;
  int32_t Param = 0;
};

// The upper-case first bytes of the operator words.
constexpr std::array<bool, 256> MakeFirstBytes() {
  std::array<bool, 256> t{};
  for (unsigned char c :
       {'O', '!', 'A', 'N', 'C', 'K', 'M', '_', 'U', 'I', '\xC8', '\xCA', '\xCC', '\xC2'})
    t[c] = true;
  return t;
}
// A quick filter ahead of the word tables: an operator word whose first byte is not listed here
// would not be found, so a new word may need its byte added.
constexpr std::array<bool, 256> kFirstByte = MakeFirstBytes();

// Recognises operators at a position of one level's text. S is the text as written and U its
// upper-case form; positions are used in both, so they must have equal length. Neither is owned:
// both must outlive the reader.
class TOperReader {
 public:
  TOperReader(std::string_view s, const std::string& upper) : S(s), U(upper) {}

  // Whether an operator starts at i; see the table of operator words.
  bool IsOperator(size_t i, TOperMatch& m) const {
    size_t j = i;
    while (j < S.size() && IsBlank(S[j])) ++j;
    const bool skipped = j > i;
    // Trailing blanks count as the end too, and the answer is true so that the parser closes its
    // last group on the same path as at an operator.
    if (j == S.size()) {
      m.Oper.clear();
      m.NewPos = i;
      return true;
    }
    // A query or group that opens with "-(" negates the group, as a "-"
    // after a blank does.
    if (S[j] == '-' && j + 1 < S.size() && (skipped || (j == 0 && S[1] == '(')))
      return Set(m, "MINUS", j + 1);
    // The sign needs a blank on both sides, so "AT&T" stays one word.
    if (S[j] == '&' && skipped && j + 1 < S.size() && IsBlank(S[j + 1]))
      return Set(m, "PHRASE", j + 1);
    // Most positions start a plain word: no operator word begins with it.
    if (!kFirstByte[static_cast<unsigned char>(U[j])]) return skipped ? Set(m, "AND", j) : false;
    struct Word {
      const char* text;
      const char* oper;
    };
    // These words also count at the very end of the text. Those of kLong need a blank or "("
    // behind them, so a final "UNION" is read as a plain word.
    static const Word kShort[] = {{"OR", "OR"},     {internal::kOpNotAndRu, "!AND"},
                                  {"AND", "AND"},   {internal::kOpOrRu, "OR"},
                                  {"NOT", "MINUS"}, {"!AND", "!AND"}};
    for (const Word& w : kShort)
      if (WordAt(j, w.text, true)) return Set(m, w.oper, j + std::string_view(w.text).size());
    for (const char* w : {internal::kOpCoefRu, "COEF_", "KOEF_"})
      if (NumberedAt(j, w, true, m, 100.0, 1)) return Set(m, "COEF", m.NewPos, m.Param);
    static const Word kLong[] = {{internal::kOpMinusRu, "MINUS"},
                                 {"MINUS", "MINUS"},
                                 {"_NEAR", "PHRASE"},
                                 {"UNION", "OR"},
                                 {internal::kOpNearRu, "PHRASE"},
                                 {internal::kOpInEndRu, "INEND"},
                                 {internal::kOpInSentRu, "INSENTWIN"},
                                 {internal::kOpIncludeRu, "INCLUDE"},
                                 {internal::kOpInBegRu, "INBEG"},
                                 {internal::kOpNonIncludeRu, "NON_INCLUDE"}};
    for (const Word& w : kLong) {
      if (!WordAt(j, w.text, false)) continue;
      const std::string oper = w.oper;
      // Values for a word written without a number; with a number the same Russian words are found
      // further down in kDigits.
      const int32_t param = oper == "INSENTWIN" ? 1 : 100;
      return Set(m, w.oper, j + std::string_view(w.text).size(), param);
    }
    for (const char* w : {internal::kOpMinRankRu, "MIN_RANK_"})
      if (NumberedAt(j, w, true, m, 10000.0, 100)) return Set(m, "MINRANK", m.NewPos, m.Param);
    for (const char* w : {"MAX_RANK_", internal::kOpMaxRankRu})
      if (NumberedAt(j, w, true, m, 10000.0, 100)) return Set(m, "MAXRANK", m.NewPos, m.Param);
    static const Word kDigits[] = {
        {internal::kOpInBegRu, "INBEG"},      {internal::kOpInEndRu, "INEND"},
        {internal::kOpInSentRu, "INSENTWIN"}, {"INSENT", "INSENTWIN"},
        {internal::kOpInWinRu, "INPOSWIN"},   {"INWIN", "INPOSWIN"}};
    // "INWIN5(" gives INPOSWIN with Param 5; the "(" must follow the digits directly.
    for (const Word& w : kDigits)
      if (NumberedAt(j, w.text, false, m, 0, 1)) return Set(m, w.oper, m.NewPos, m.Param);
    // Blanks with no operator word behind them are the operator between plain words.
    if (skipped) return Set(m, "AND", j);
    return false;
  }

 private:
  static bool Set(TOperMatch& m, const char* oper, size_t pos, int32_t param = 0) {
    m.Oper = oper;
    m.NewPos = pos;
    m.Param = param;
    return true;
  }

  bool Starts(size_t j, std::string_view w) const { return U.compare(j, w.size(), w) == 0; }

  // The word at j, followed by a delimiter (or, when end_ok, the end).
  bool WordAt(size_t j, std::string_view w, bool end_ok) const {
    if (!Starts(j, w)) return false;
    const size_t e = j + w.size();
    // The delimiter test keeps a longer word that merely begins like an operator, such as "ORDER",
    // from being split.
    return e == S.size() ? end_ok : IsWordDelim(S[e]);
  }

  // The word at j, then a number up to "(": digits and points (the first a
  // digit) when fraction, else digits only. The number is read by OperNumber
  // with scale and int_mult; fraction false reads digits (default 100).
  bool NumberedAt(size_t j, std::string_view w, bool fraction, TOperMatch& m, double scale,
                  int32_t int_mult) const {
    if (!Starts(j, w)) return false;
    size_t k = j + w.size();
    if (k >= S.size() || !IsDigit(S[k])) return false;
    const size_t b = k;
    while (k < S.size() && (IsDigit(S[k]) || (fraction && S[k] == '.'))) ++k;
    if (k >= S.size() || S[k] != '(') return false;
    const std::string text(S.substr(b, k - b));
    // Without fraction the text holds digits only, so the scale is not used.
    m.Param = fraction ? OperNumber(text, scale, int_mult) : OperNumber(text, -1, 1);
    // NewPos stays on the "(", where the parser looks for the matching bracket.
    m.NewPos = k;
    return true;
  }

  std::string_view S;
  const std::string& U;
};

// Translation text of an operator: " " when blank, else padded by a blank.
std::string OperTransText(std::string_view t) {
  for (char c : t)
    if (!IsBlank(c)) return " " + std::string(t) + " ";
  return " ";
}

}  // namespace

TQueryParser::TQueryParser(collection::TManyNearSearcher& ns, const TQueryServices* services)
    : FNS(ns), FServices(services) {}

int64_t TQueryParser::FindEndPosSk(std::string_view in_str, size_t start_pos) {
  // Returns the index of the bracket that closes the one at start_pos, or -1 when there is no "("
  // there or it is not closed. For "(a(b)c)d" from 0 the answer is 6.
  if (start_pos >= in_str.size() || in_str[start_pos] != '(') return -1;
  int64_t depth = 0;
  for (size_t i = start_pos; i < in_str.size(); ++i) {
    if (in_str[i] == '(') {
      ++depth;
    } else if (in_str[i] == ')' && --depth == 0) {
      return static_cast<int64_t>(i);
    }
  }
  return -1;
}

std::string TQueryParser::ZoneName(int32_t zone) const {
  const int i = FNS.Zones.IndexOfObject(zone);
  return i >= 0 ? FNS.Zones[i] : std::string();
}

void TQueryParser::Warn(const TReqArgs& args, const std::string& text) const {
  if (args.Warnings != nullptr) args.Warnings->Add(text);
}

std::string TQueryParser::CreateReqNL(const std::string& Str, const TReqArgs& args,
                                      int32_t& ReqWordLen, std::string& TransReq) {
  // A copy, so that InformList can point to the local list without changing the caller's
  // arguments; that list lives until the parse is over.
  TReqArgs a = args;
  std::unique_ptr<core::TInt64List> inform;
  if ((args.ReqExtParams & kReqExtUseInformer) != 0 && args.InformList == nullptr &&
      FServices != nullptr && FServices->InformerKeys) {
    inform = std::make_unique<core::TInt64List>();
    FServices->InformerKeys(Str, args.SoftOrCoef, args.UseTrgm, *inform);
    inform->Sort();
    a.InformList = inform.get();
  }
  // The counter covers the whole query: only the outermost call starts it.
  if (FDepth == 0) {
    ReqWordLen = 0;
    FTopWarnings = args.Warnings;
  }
  std::string text = core::Trim(Str);
  // Done once for the whole text; nested groups are views into it and need no clean-up of their
  // own.
  BlankComments(text);
  TTextRope rope;
  int32_t trans = -1;
  const int32_t res = ParseNL(text, a, ReqWordLen, trans, rope);
  // No operand was left, for example in a blank query: the caller gets the empty request and an
  // empty translation.
  if (res < 0) {
    TransReq.clear();
    return kEmptyRequest;
  }
  TransReq = trans >= 0 ? rope.Text(trans) : std::string();
  return rope.Text(res);
}

// Parses one bracket level from left to right and returns the rope node of its request, or -1 when
// nothing is left. Plain words gather in pending until an operator or group hands them to
// CreateReq; the results collect in sl and their translations in trans_sl. When the operator
// changes, build_group folds the list into one operand. Operators thus have no precedence: "a OR b
// _NEAR c" becomes a PHRASE of the OR group and c.
int32_t TQueryParser::ParseNL(std::string_view str, const TReqArgs& args, int32_t& req_word_len,
                              int32_t& trans_out, TTextRope& rope) {
  // Lowers the depth on every way out, exceptions included; a missed step would shift the nesting
  // limit for later parses.
  struct DepthGuard {
    int& d;
    explicit DepthGuard(int& x) : d(x) { ++d; }
    ~DepthGuard() { --d; }
  } guard(FDepth);

  const std::string upper = core::AnsiUpperCaseN(str);
  const TOperReader reader(str, upper);
  const size_t n = str.size();
  std::vector<int32_t> sl, trans_sl;
  std::string pending;
  std::string cur_op = "AND", cur_op_trans = " ";
  int32_t l_cnt = 0;

  // Turns the gathered words into one operand. With drop_empty an empty request is left out of sl
  // but its translation is kept, so the two lists may differ in length.
  auto hand_over = [&](bool drop_empty) {
    std::string tr;
    const std::string r = CreateReq(pending, args, req_word_len, tr);
    pending.clear();
    if (!(drop_empty && r == kEmptyRequest)) sl.push_back(rope.Leaf(r));
    trans_sl.push_back(rope.Leaf(tr));
  };
  // Nested parse of a group's text; -1 when empty or too deep.
  auto nested = [&](std::string_view inner, int32_t zone, double coef, int32_t& tr) -> int32_t {
    tr = -1;
    // FDepth already counts the current level, so the check comes before the recursion that would
    // add another.
    if (FDepth >= kMaxNestDepth) {
      Warn(args, internal::kWarnDepth);
      return -1;
    }
    TReqArgs na = args;
    na.CurrZone = zone;
    na.SoftOrCoef = coef;
    na.OnlyLemReq = false;
    const int32_t r = ParseNL(inner, na, req_word_len, tr, rope);
    // A group that came to nothing but the empty request is reported like an empty one, so callers
    // add no operand for it.
    return r >= 0 && rope.IsLeaf(r, kEmptyRequest) ? -1 : r;
  };
  // Zone marker after the group end e (last character); moves e.
  auto read_zone = [&](int64_t& e, int32_t& zone) {
    if (static_cast<int64_t>(n) - 1 - e < 3 || str[e + 1] != '#') return;
    // The search goes on after a hit with e moved, so a further marker directly behind is read if
    // its zone comes later in the list.
    for (int z = 0; z < FNS.Zones.Count(); ++z) {
      if (e + 1 >= static_cast<int64_t>(n) || str[e + 1] != '#') break;
      const std::string& name = FNS.Zones[z];
      if (!name.empty()) {
        if (upper.compare(e + 2, name.size(), core::AnsiUpperCaseN(name)) == 0) {
          zone = static_cast<int32_t>(FNS.Zones.Objects(z));
          // Leaves e on the last character of the name: for a five-letter name it moves by 6, one
          // for the "#" and five for the name.
          e += 1 + static_cast<int64_t>(name.size());
        }
      } else if (e + 2 < static_cast<int64_t>(n) && str[e + 2] == '#') {
        zone = static_cast<int32_t>(FNS.Zones.Objects(z));
        e += 2;
      }
    }
  };
  // The translation names a zone only where it differs from that of the enclosing level.
  auto zone_suffix = [&](int32_t zone) {
    return zone != args.CurrZone ? "#" + ZoneName(zone) : std::string();
  };
  // A negated group that starts the level is taken from every document, as
  // a negated word is.
  auto add_operand = [&](int32_t r, int32_t tr) {
    if (cur_op == "MINUS" && sl.empty()) {
      sl.push_back(rope.Leaf(kAllDocs));
      trans_sl.push_back(rope.Leaf(""));
    }
    sl.push_back(r);
    trans_sl.push_back(tr);
  };
  // Folds all operands of the level into one node under cur_op, and their translations likewise,
  // so the next operator finds a single left operand. Requires at least one operand in sl.
  auto build_group = [&]() {
    std::vector<TTextRope::Piece> res, tr;
    const std::string& op = cur_op;
    if (op == "OR") {
      res.push_back({"OR(", sl[0]});
      for (size_t i = 1; i < sl.size(); ++i) res.push_back({", ", sl[i]});
      res.push_back({")", -1});
      for (size_t i = 0; i < trans_sl.size(); ++i)
        tr.push_back({i == 0 ? "(" : " " + cur_op_trans + " ", trans_sl[i]});
      tr.push_back({")", -1});
      l_cnt = -1;
    } else if (op == "PHRASE" || op == "INCLUDE" || op == "NON_INCLUDE" || op == "MINUS") {
      res.push_back({op + "(", sl[0]});
      for (size_t i = 1; i < sl.size(); ++i) res.push_back({", ", sl[i]});
      res.push_back({")", -1});
      // With three operands and the operator text " _NEAR " the translation reads "x _NEAR ( y
      // z)"; a lone operand gets an empty pair of brackets after the operator.
      for (size_t i = 0; i < trans_sl.size(); ++i)
        tr.push_back({i == 0 ? "" : (i == 1 ? cur_op_trans + "( " : " "), trans_sl[i]});
      tr.push_back({trans_sl.size() > 1 ? ")" : cur_op_trans + "()", -1});
      l_cnt = 0;
    } else {
      // AND and "!AND" build the same group and differ only in the coefficient, which "!AND" fixes
      // at 0.
      const double c = op == "!AND" ? 0.0 : args.SoftOrCoef;
      res.push_back({"SOFT_OR(" + idx::FloatToStrDot(c) + ", ", sl[0]});
      for (size_t i = 1; i < sl.size(); ++i) res.push_back({", ", sl[i]});
      res.push_back({")", -1});
      for (size_t i = 0; i < trans_sl.size(); ++i)
        tr.push_back({i == 0 ? "(" : cur_op_trans, trans_sl[i]});
      tr.push_back({")", -1});
      l_cnt = 0;
    }
    sl.assign(1, rope.Node(std::move(res)));
    trans_sl.assign(1, rope.Node(std::move(tr)));
  };

  size_t pos = 0;
  for (;;) {
    // MINUS takes exactly two operands and is folded as soon as both are there; then AND applies
    // again. "a NOT b c" becomes a SOFT_OR of MINUS(a,b) and c, so c is not negated.
    if (cur_op == "MINUS" && sl.size() == 2) {
      const int32_t r = rope.Node({{"MINUS(", sl[0]}, {",", sl[1]}, {")", -1}});
      int32_t t;
      // Translations of dropped empty requests may come earlier in the list, so the pair is taken
      // from its end.
      if (trans_sl.size() >= 2) {
        t = rope.Node({{"", trans_sl[trans_sl.size() - 2]}, {" NOT ", trans_sl.back()}});
        trans_sl.resize(trans_sl.size() - 2);
      } else {
        t = rope.Leaf("");
        trans_sl.clear();
      }
      sl.assign(1, r);
      trans_sl.push_back(t);
      cur_op = "AND";
    }
    // Closing brackets of groups are consumed with the group, so one met here has no partner and
    // is skipped, as are square brackets at the start of a word.
    if (pos < n && (str[pos] == ')' || str[pos] == '[' || str[pos] == ']')) {
      ++pos;
      continue;
    }
    if (pos < n && str[pos] == '(') {
      if (!pending.empty()) hand_over(false);
      int64_t close = FindEndPosSk(str, pos);
      int64_t end;
      std::string_view inner;
      // Stands for "no weight given"; real weights lie between -1 and 1.
      double coef = -2.0;
      int32_t zone = args.CurrZone;
      if (close < 0) {
        Warn(args, internal::kWarnBrackets);
        // An unclosed group runs to the end of the level, after a warning.
        inner = str.substr(pos + 1);
        end = static_cast<int64_t>(n) - 1;
      } else {
        inner = str.substr(pos + 1, close - pos - 1);
        end = close;
        if (static_cast<int64_t>(n) - 1 - close >= 2 &&
            (str[close + 1] == '*' || str[close + 1] == '=') && IsDigit(str[close + 2])) {
          size_t k = close + 2;
          while (k < n && (IsDigit(str[k]) || str[k] == ',' || str[k] == '.')) ++k;
          const double v = idx::StrToFloatDef2(str.substr(close + 2, k - close - 2), -1);
          // "(a b)*0.7" gives the weight 0.7 and "(a b)=0.7" gives -0.7. A number above 1 is no
          // weight: end stays on the bracket and the sign and digits are read as the next word.
          if (v >= 0 && v <= 1) {
            coef = str[close + 1] == '*' ? v : -v;
            end = static_cast<int64_t>(k) - 1;
          }
        }
        // Read after the weight, so the zone marker has to follow it, as in ")*0.7#" and the zone
        // name.
        read_zone(end, zone);
      }
      int32_t nested_tr;
      int32_t r = nested(inner, zone, args.SoftOrCoef, nested_tr);
      if (r >= 0) {
        // The translation repeats the group's own text, not the translation of its parts.
        std::string tr = "(" + std::string(inner) + ")";
        if (coef != -2.0) {
          r = rope.Node({{"MLT_RANK(" + idx::FloatToStrDot(coef) + ", ", r}, {")", -1}});
          tr += (coef >= 0 ? "*" : "**") + idx::FloatToStrDot(coef);
        }
        tr += zone_suffix(zone);
        add_operand(r, rope.Leaf(tr));
      }
      pos = static_cast<size_t>(end) + 1;
      continue;
    }
    TOperMatch m;
    if (reader.IsOperator(pos, m)) {
      // The operator is quoted as the user wrote it, in its own language and case, not by its
      // internal name.
      const std::string oper_trans =
          m.Oper.empty() ? " " : OperTransText(str.substr(pos, m.NewPos - pos));
      const std::string& op = m.Oper;
      // These operators govern the group behind them and do not join operands, so cur_op stays and
      // the result is added as an operand of the current level.
      if (op == "INBEG" || op == "INEND" || op == "INSENTWIN" || op == "INPOSWIN" ||
          op == "MINRANK" || op == "MAXRANK" || op == "COEF") {
        if (!pending.empty()) hand_over(false);
        const int64_t close = FindEndPosSk(str, m.NewPos);
        const size_t from = m.NewPos + (m.NewPos < n && str[m.NewPos] == '(' ? 1 : 0);
        std::string_view inner;
        int64_t end;
        int32_t zone = args.CurrZone;
        if (close < 0) {
          // Without a closed bracket the rest of the level is the operand; the min keeps the start
          // inside the text.
          inner = str.substr(std::min(from, n));
          end = static_cast<int64_t>(n) - 1;
        } else {
          inner = str.substr(from, close - from);
          end = close;
          read_zone(end, zone);
        }
        // "COEF_70(" gives 0.7 as the coefficient of the nested level. It has no entry in kPrefix
        // below, so nothing is wrapped around the result.
        const double coef = op == "COEF" ? m.Param / 100.0 : args.SoftOrCoef;
        int32_t nested_tr;
        int32_t r = nested(inner, zone, coef, nested_tr);
        if (r >= 0) {
          static const std::pair<const char*, const char*> kPrefix[] = {
              {"INBEG", "BEG_BLOCK("},     {"INEND", "END_BLOCK("}, {"INSENTWIN", "SENT_WINDOW("},
              {"INPOSWIN", "POS_WINDOW("}, {"MINRANK", "MINRANK("}, {"MAXRANK", "MAXRANK("}};
          // "INWIN5(a b)" gives "POS_WINDOW(5, " followed by the request of the group.
          for (const auto& [o, prefix] : kPrefix)
            if (op == o) r = rope.Node({{prefix + std::to_string(m.Param) + ", ", r}, {")", -1}});
          std::vector<TTextRope::Piece> tr{{oper_trans + "(", nested_tr}};
          tr.push_back({")" + zone_suffix(zone), -1});
          add_operand(r, rope.Node(std::move(tr)));
        }
        pos = static_cast<size_t>(end) + 1;
        continue;
      }
      // Between plain words AND only goes on gathering, so CreateReq gets the whole run at once:
      // "cat dog OR bird" hands over "cat dog" and then "bird".
      if (!pending.empty() &&
          !((op == "AND" && cur_op == "AND") || (op == "!AND" && cur_op == "!AND"))) {
        hand_over(true);
        l_cnt = 0;
      }
      // The end of the text has an empty operator, which differs from cur_op, so the last group is
      // built here as well. It must come before cur_op is replaced, since build_group uses the old
      // one.
      if ((op != cur_op || cur_op == "MINUS") && !sl.empty() && (sl.size() > 1 || l_cnt > 1))
        build_group();
      if (op.empty()) break;
      cur_op = op;
      cur_op_trans = oper_trans;
      pos = m.NewPos;
      while (pos < n && (str[pos] == '\n' || str[pos] == '\r' || str[pos] == ' ')) ++pos;
      continue;
    }
    // A word: up to "(", a blank or a line break outside quotes and outside
    // a bracket value "=[...]" (a sub-request, whose operators are its own).
    bool in_quote = false, in_guill = false;
    // Counts nested square brackets, so the value ends at the "]" that matches its "=[" and blanks
    // or quotes inside it do not cut the word.
    int in_bracket = 0;
    size_t e = pos;
    for (; e < n; ++e) {
      const char c = str[e];
      if (in_bracket > 0) {
        if (c == '[') ++in_bracket;
        if (c == ']') --in_bracket;
        continue;
      }
      if (!in_quote && !in_guill && (c == '(' || c == ' ' || c == '\r' || c == '\n')) break;
      if (c == '[' && !in_quote && !in_guill && e > pos && str[e - 1] == '=') {
        in_bracket = 1;
      } else if (c == '"' && !in_guill) {
        // Straight quotes and guillemets (0xAB and 0xBB) shield blanks and brackets, and either
        // kind is plain text inside the other.
        in_quote = !in_quote;
      } else if (c == '\xAB' && !in_quote) {
        in_guill = true;
      } else if (c == '\xBB' && in_guill) {
        in_guill = false;
      }
    }
    if (!pending.empty()) pending += ' ';
    pending.append(str.substr(pos, e - pos));
    ++l_cnt;
    pos = e;
    // A negated word is handed over at once and alone, so that the next turn of the loop can fold
    // the pair. "NOT spam" at the start of a level takes kAllDocs as its left operand.
    if (cur_op == "MINUS") {
      if (sl.empty()) {
        sl.push_back(rope.Leaf(kAllDocs));
        trans_sl.push_back(rope.Leaf(""));
      }
      hand_over(false);
    }
  }
  if (sl.empty()) {
    trans_out = -1;
    return -1;
  }
  // The closing build_group has left one operand at most, so the first entry stands for the whole
  // level.
  trans_out = trans_sl.empty() ? -1 : trans_sl[0];
  return sl[0];
}

}  // namespace query
