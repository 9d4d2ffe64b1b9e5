// Thematic pre-index lines: the thematic library's result list (CIF) turned
// into TERM, TERMTREE, TERMTREELOW, THEME_MAIN, THEME_LOCAL, KEYWORD,
// TEXTENTRY, RUBRCONJ and RUBR lines, and its annotation into one escaped
// line.
//
// The list is read line by line, as the library writes it: a section by its
// opening line, an element by the exact start of its line (two blanks per
// level), an attribute N by the first " N=\"" of the line. Values are not
// unescaped. Document-level features (a rubric without concepts) stand at
// "1|1|1"; the others are written at every occurrence of one of their terms
// in the LemEntries section.
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <vector>

#include "core/console.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/string_list.h"
#include "pipeline/gostrin.h"
#include "pipeline/pre_index_format.h"

namespace pipeline {
namespace {

constexpr int32_t kOwnTreeWeight = 10;  // a term in its own tree; TERMTREELOW weight

using Lines = std::vector<std::string_view>;

bool Starts(std::string_view line, std::string_view prefix) {
  return line.compare(0, prefix.size(), prefix) == 0;
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Where the value of attribute name begins (after its opening quote); npos
// when the line has no such attribute.
size_t ValueAt(std::string_view line, std::string_view name) {
  // The key is built on the stack: this runs for every attribute read.
  char buf[64];
  if (name.size() + 3 > sizeof(buf)) return std::string::npos;
  buf[0] = ' ';
  name.copy(buf + 1, name.size());
  buf[name.size() + 1] = '=';
  buf[name.size() + 2] = '"';
  const std::string_view key(buf, name.size() + 3);
  const size_t p = line.find(key);
  return p == std::string::npos ? p : p + key.size();
}

// The run of digits at from as a number; empty when there is none. A run
// too long for 32 bits is a broken list, not a value to wrap around.
std::optional<int32_t> DigitsAt(std::string_view line, size_t from, size_t* end = nullptr) {
  size_t p = from;
  int64_t v = 0;
  while (p < line.size() && IsDigit(line[p])) {
    v = v * 10 + (line[p] - '0');
    if (v > std::numeric_limits<int32_t>::max())
      throw core::ConvertError("Number too large in line: " + std::string(line));
    ++p;
  }
  if (end != nullptr) *end = p;
  if (p == from) return std::nullopt;
  return static_cast<int32_t>(v);
}

// Attribute name as a number: def when it is missing or holds no digits.
int32_t Num(std::string_view line, std::string_view name, int32_t def = -1) {
  const size_t at = ValueAt(line, name);
  if (at == std::string::npos) return def;
  return DigitsAt(line, at).value_or(def);
}

// Attribute name as text, up to the next quote; absent is empty.
std::string Text(std::string_view line, std::string_view name, bool* present = nullptr) {
  const size_t at = ValueAt(line, name);
  if (present != nullptr) *present = at != std::string::npos;
  if (at == std::string::npos) return "";
  const size_t q = line.find('"', at);
  return std::string(line.substr(at, q == std::string::npos ? std::string::npos : q - at));
}

std::string NoTabs(std::string s) {
  for (char& c : s)
    if (c == '\t') c = ' ';
  return s;
}

// [begin, end) of the lines inside a section whose opening line is searched
// from `from`; end is the index of the closing line or the list's size.
// A missing section is empty and ends at `from`.
struct Section {
  int begin = 0, end = 0;
};
Section FindSection(const Lines& SL, int from, std::string_view open, std::string_view close) {
  // Section lines stand at the first level ("  <"): deeper lines, the bulk
  // of a list, are passed over without a comparison.
  const auto at = [&](int i, std::string_view what) {
    const std::string_view l = SL[i];
    return l.size() > 2 && l[2] == '<' && Starts(l, what);
  };
  const int count = static_cast<int>(SL.size());
  for (int i = from; i < count; ++i) {
    if (!at(i, open)) continue;
    int e = i + 1;
    while (e < count && !at(e, close)) ++e;
    return {i + 1, e};
  }
  return {from, from};
}

// A RUBR line waiting for the position of an occurrence.
struct Prepared {
  std::string key;
  std::string id;
  int32_t rank = 0;
};

struct Term {
  std::string name;
  int32_t rank = 0;
  std::map<int32_t, int32_t> trees;  // tree concept id -> relation weight
  std::vector<Prepared> rubrics;
  std::vector<std::string> conj;  // RUBRCONJ values
  std::vector<int> keywords;      // indexes into the key-word names
  bool mainTopic = false, localTopic = false;
  int32_t topicWeight = 0;
  bool built = false;
  std::vector<std::string> heads;  // occurrence lines without their position
};

struct TreeConcept {
  std::string name;
  int32_t rank = 0;
};

std::string EscapeAnnotationLine(std::string_view line) {
  std::string out;
  out.reserve(line.size() + 8);
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '/':
        out += "\\/";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\r':
        if (i + 1 < line.size() && line[i + 1] == '\n') {
          out += "\\r\\n";
          ++i;
        } else {
          out += "\\r";
        }
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out;
}

class TCifReader {
 public:
  TCifReader(const std::string& zone, const Lines& sl, core::TStringList& res, std::ostream& out)
      : zone_(zone), sl_(sl), res_(res), out_(out) {}

  void Run() {
    const Section terms = FindSection(sl_, 0, "  <Terms>", "  </Terms>");
    ReadTerms(terms);
    ReadTrees(FindSection(sl_, terms.end, "  <UpTrees>", "  </UpTrees>"));
    const Section main = FindSection(sl_, 0, "  <MainTopic>", "  </MainTopic>");
    ReadTopics(main, true);
    ReadTopics(FindSection(sl_, main.end, "  <LocalTopic>", "  </LocalTopic>"), false);
    ReadKeyWords(FindSection(sl_, 0, "  <KeyWords>", "  </KeyWords>"));
    ReadRubrics(FindSection(sl_, 0, "  <Rubricators>", "  </Rubricators>"));
    ReadOccurrences(FindSection(sl_, 0, "  <LemEntries>", "  </LemEntries>"));
  }

 private:
  Term* FindTerm(int32_t id) {
    auto it = terms_.find(id);
    return it == terms_.end() ? nullptr : &it->second;
  }

  void ReadTerms(Section s) {
    for (int i = s.begin; i < s.end; ++i) {
      const std::string_view l = sl_[i];
      if (!Starts(l, "    <Concept ")) continue;
      const int32_t id = Num(l, "Id");
      const int32_t rank = Num(l, "Rank", 0);
      const std::string name = Text(l, "Name");
      if (id < 0 || name.empty() || terms_.count(id) != 0) continue;
      Term& t = terms_[id];
      t.name = NoTabs(name);
      t.rank = rank;
    }
  }

  void ReadTrees(Section s) {
    int32_t current = -1;
    for (int i = s.begin; i < s.end; ++i) {
      const std::string_view l = sl_[i];
      if (Starts(l, "    <Concept ")) {
        const int32_t id = Num(l, "Id");
        const int32_t rank = Num(l, "Rank");
        std::string name = Text(l, "Name");
        current = -1;
        if (id < 0 || rank < 0) continue;
        if (name.empty()) name = std::to_string(id);
        trees_[id] = {NoTabs(name), rank};
        current = id;
      } else if (Starts(l, "      <FromConc ")) {
        const int32_t id = Num(l, "Id");
        const size_t rel = ValueAt(l, "WithRel");
        const int32_t weight =
            rel != std::string::npos && rel < l.size() && IsDigit(l[rel]) ? 10 * (l[rel] - '0') : 0;
        if (id < 0 || current < 0) continue;
        if (Term* t = FindTerm(id)) {
          t->trees[current] = weight;
        } else if (core::IsConsoleProgram()) {
          out_ << "Error ParentTermId! : " << id << "\n" << std::flush;
        }
      }
    }
    for (auto& [id, t] : terms_) {
      t.trees[id] = kOwnTreeWeight;
      trees_.try_emplace(id, TreeConcept{t.name, t.rank});
    }
  }

  void ReadTopics(Section s, bool main) {
    for (int i = s.begin; i < s.end; ++i) {
      const std::string_view l = sl_[i];
      if (!Starts(l, "    <Concept ")) continue;
      const int32_t id = Num(l, "Id");
      const int32_t ft = Num(l, "Ft");
      Term* t = id >= 0 && ft >= 0 ? FindTerm(id) : nullptr;
      if (t == nullptr) continue;
      (main ? t->mainTopic : t->localTopic) = true;
      t->topicWeight = ft;
    }
  }

  void ReadKeyWords(Section s) {
    for (int i = s.begin; i < s.end; ++i) {
      const std::string_view l = sl_[i];
      if (!Starts(l, "    <KeyWord ")) continue;
      const std::string name = Text(l, "Name");
      Term* t = FindTerm(Num(l, "ConceptId"));
      if (name.empty() || t == nullptr) continue;
      keywords_.push_back(name);
      t->keywords.push_back(static_cast<int>(keywords_.size()) - 1);
    }
  }

  void ReadRubrics(Section s) {
    std::string prefix, rubricator;
    std::optional<Prepared> prepared;
    constexpr std::string_view kConj = "        <ConjConc Id=\"";
    for (int i = s.begin; i < s.end; ++i) {
      const std::string_view l = sl_[i];
      if (Starts(l, "    <Rubricator ")) {
        bool hasName = false, hasId = false;
        const std::string name = Text(l, "Name", &hasName);
        prefix = hasName ? name + "/" : "";
        rubricator = Text(l, "Id", &hasId);
        if (!hasId) rubricator = "-1";
      } else if (Starts(l, "      <Rubric ")) {
        prepared.reset();
        const int32_t id = Num(l, "Id");
        const int32_t rank = Num(l, "Rank");
        const std::string name = Text(l, "Name");
        if (id < 0 || rank <= 0) continue;
        Prepared p{PreIndexKey(zone_, "RUBR", prefix + name), std::to_string(id), rank};
        const bool closesItself = l.size() >= 2 && l[l.size() - 2] == '/';
        const bool noConcepts =
            i + 1 < static_cast<int>(sl_.size()) && Starts(sl_[i + 1], "      </Rubric>");
        if (closesItself || noConcepts) {
          res_.Add(PreIndexLine(p.key, p.id, p.rank, "1|1|1"));
        }
        if (!closesItself) prepared = std::move(p);
      } else if (Starts(l, kConj)) {
        size_t pos = kConj.size();
        const std::optional<int32_t> id = DigitsAt(l, pos, &pos);
        Term* t = id ? FindTerm(*id) : nullptr;
        if (t == nullptr || !prepared) continue;
        t->rubrics.push_back(*prepared);
        const size_t conj = l.find(" ConjIds=\"", pos);
        if (conj == std::string::npos) continue;
        pos = conj + 10;
        while (true) {
          size_t end = pos;
          const std::optional<int32_t> n = DigitsAt(l, pos, &end);
          if (n) t->conj.push_back(rubricator + "_" + std::to_string(*n));
          pos = end + 1;
          if (pos >= l.size() || !IsDigit(l[pos])) break;
        }
      }
    }
  }

  void ReadOccurrences(Section s) {
    int32_t pos = -1, words = 1, sent = 0, beg = -1;
    for (int i = s.begin; i < s.end; ++i) {
      const std::string_view l = sl_[i];
      if (Starts(l, "    <LemEntry ")) {
        pos = Num(l, "PosInDoc");
        sent = Num(l, "SentNum", 0);
        beg = Num(l, "BegPos");
        words = 1;
        continue;
      }
      const bool te = Starts(l, "      <TextEntry ");
      const bool entryConcept = !te && Starts(l, "        <Concept ");
      if (!(te || entryConcept) || pos < 1 || sent < 0 || beg < 0) continue;
      if (te) {
        const int32_t id = Num(l, "Id");
        const std::string name = core::Trim(Text(l, "Name"));
        words = 1;
        for (size_t k = 1; k + 1 < name.size(); ++k)
          if (name[k] == ' ' && name[k - 1] != ' ') ++words;
        if (id >= 0 && !name.empty())
          res_.Add(
              PreIndexLine(zone_, "TEXTENTRY", name, std::to_string(id), 99, pos, words, sent));
        continue;
      }
      const int32_t id = Num(l, "Id");
      Term* t = id >= 0 ? FindTerm(id) : nullptr;
      if (t == nullptr) continue;
      WriteOccurrence(id, *t, PreIndexPosition(pos, words, sent));
    }
  }

  // The lines of a term's occurrence; everything but the position field is
  // the same at every occurrence, so it is built once per term.
  void WriteOccurrence(int32_t id, Term& t, const std::string& where) {
    if (!t.built) BuildHeads(id, t);
    for (const std::string& head : t.heads) {
      std::string line;
      line.reserve(head.size() + where.size());
      line += head;
      line += where;
      res_.Add(std::move(line));
    }
  }

  void BuildHeads(int32_t id, Term& t) {
    t.built = true;
    const auto add = [&](std::string_view tag, std::string_view value, std::string_view lineId,
                         int32_t rank) {
      t.heads.push_back(PreIndexLine(PreIndexKey(zone_, tag, value), lineId, rank, ""));
    };
    const std::string ids = std::to_string(id);
    add("TERM", t.name, ids, t.rank);
    for (const auto& [tree, weight] : t.trees) {
      auto it = trees_.find(tree);
      if (it == trees_.end()) continue;
      const std::string tid = std::to_string(tree);
      add("TERMTREE", it->second.name, tid, it->second.rank);
      if (weight == kOwnTreeWeight) add("TERMTREELOW", it->second.name, tid, it->second.rank);
    }
    if (!t.rubrics.empty()) {
      for (const std::string& c : t.conj) add("RUBRCONJ", c, "-1", t.rank);
      for (const Prepared& p : t.rubrics) t.heads.push_back(PreIndexLine(p.key, p.id, p.rank, ""));
    }
    for (int k : t.keywords) add("KEYWORD", keywords_[k], "-1", 99);
    if (t.mainTopic) add("THEME_MAIN", t.name, ids, t.topicWeight);
    if (t.localTopic) add("THEME_LOCAL", t.name, ids, t.topicWeight);
  }

  const std::string& zone_;
  const Lines& sl_;
  core::TStringList& res_;
  std::ostream& out_;
  std::map<int32_t, Term> terms_;
  std::map<int32_t, TreeConcept> trees_;
  std::vector<std::string> keywords_;
};

}  // namespace

int32_t TGostrin::CIF2PreIndex(const std::string& ZoneName, std::string_view Str,
                               core::TStringList& Res, std::string& QuorvyAnno,
                               const std::string& Where) const {
  // The lines as views into the text, split as a string list splits them
  // (CR, LF or CR LF), without copying each line.
  Lines lines;
  size_t i = 0;
  while (i < Str.size()) {
    size_t j = i;
    while (j < Str.size() && Str[j] != '\r' && Str[j] != '\n') ++j;
    lines.push_back(Str.substr(i, j - i));
    if (j < Str.size() && Str[j] == '\r') ++j;
    if (j < Str.size() && Str[j] == '\n') ++j;
    i = j;
  }
  return CifLinesToPreIndex(ZoneName, lines, Res, QuorvyAnno, Where);
}

int32_t TGostrin::CIF2PreIndex(const std::string& ZoneName, const core::TStringList& SL,
                               core::TStringList& Res, std::string& QuorvyAnno,
                               const std::string& Where) const {
  Lines lines;
  lines.reserve(static_cast<size_t>(SL.Count()));
  for (int i = 0; i < SL.Count(); ++i) lines.push_back(SL[i]);
  return CifLinesToPreIndex(ZoneName, lines, Res, QuorvyAnno, Where);
}

int32_t TGostrin::CifLinesToPreIndex(const std::string& ZoneName,
                                     const std::vector<std::string_view>& SL,
                                     core::TStringList& Res, std::string& QuorvyAnno,
                                     const std::string& Where) const {
  QuorvyAnno.clear();
  try {
    TCifReader(ZoneName, SL, Res, Out()).Run();
    const Section anno = FindSection(SL, 0, "  <Annotation>", "  </Annotation>");
    for (int i = anno.begin; i < anno.end; ++i) {
      if (i > anno.begin) QuorvyAnno += "\\n";
      QuorvyAnno += EscapeAnnotationLine(SL[i]);
    }
  } catch (const std::exception& e) {
    // The lines written so far stay; the document goes on without the rest.
    Out() << "Quorvy Error: " << Where << ": " << e.what() << "\n" << std::flush;
  }
  return 0;
}

}  // namespace pipeline
