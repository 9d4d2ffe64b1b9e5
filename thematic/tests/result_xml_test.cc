// The result XML: its pieces byte for byte, the whole document of an empty
// text through the library, and real documents checked by xmllint and by a
// line reader written to what the index builder and the pipeline expect.
#include "thematic/result_xml.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "core/com_stream.h"
#include "core/console.h"
#include "core/quorvy_api.h"
#include "core/testing/temp_dir.h"
#include "thematic/lem_entrys.h"
#include "thematic/quorvy.h"
#include "thematic/tests/real_morph.h"
#include "thematic/tests/test_util.h"
#include "thematic/theme_info.h"

namespace thematic {
namespace {

using testing::Fixture;
using testing::Stream;
using testing::W;

// A code holds the tag's two characters in reverse: the first is code % 10, the second the
// character whose value is code / 10. 481 is 48 * 10 + 1, and 48 is '0', so the tag is 10; '1' *
// 10 + 6 gives 61. Zero and negative codes yield 00.
TEST(ResultXml, RelationTags) {
  const std::pair<int32_t, const char*> cases[] = {{481, "10"},          {492, "21"}, {485, "50"},
                                                   {'1' * 10 + 6, "61"}, {0, "00"},   {-481, "00"}};
  for (const auto& [code, tag] : cases) {
    SCOPED_TRACE(code);
    EXPECT_EQ(RelationTag(code), tag);
  }
}

TEST(ResultXml, EscapeOnceAndDropControlBytes) {
  // Of the control bytes here the tab survives; line feeds go, which keeps an element on one line
  // as ReadCif below requires. The literal is split after \x01 because a hex escape would take the
  // b that follows as one more digit.
  const std::pair<std::string, std::string> cases[] = {
      {"A & B", "A &amp; B"},
      {"<a href='x'>\"q\"</a>", "&lt;a href=&apos;x&apos;&gt;&quot;q&quot;&lt;/a&gt;"},
      {"&lt;", "&amp;lt;"},  // an entity already there is escaped once more
      {"a\x01"
       "b\tc\r\nd\x1F",
       "ab\tcd"},
      {W("Банк «Ы»"), W("Банк «Ы»")},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(TQuorvy::XmlEscape(in), want);
  }
}

// Each pair of blanks becomes one in a single pass and the result is not scanned again, so four
// become two. Opening quotes are removed while closing ones stay, and the byte 0x81 is dropped.
// The doubled word is mended with a capital as well as a small first letter.
TEST(ResultXml, AnnotationSentenceCleaning) {
  const std::pair<std::string, std::string> cases[] = {
      {"a    b", "a  b"},  // one pass: four blanks become two
      {"a  b", "a b"},    {W("«Ы» и «Ю»"), W("Ы» и Ю»")},
      {"x\x81y", "xy"},   {W("Они былибыли там. БылиБыли"), W("Они были там. Были")},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(CleanAnnotationSentence(in), want);
  }
}

// Position and id differ by one: position 0 has id 1. The summary rows refer to concepts by
// position, so a mix-up of the two would show as a wrong name. FIds is kept parallel to FItems.
TConcepts Named(int n) {
  TConcepts cs;
  for (int i = 0; i < n; ++i) {
    TTextConcept c;
    c.Id = i + 1;
    c.Name = "N" + std::to_string(i);
    c.EngName = "E" + std::to_string(i);
    cs.FIds.push_back(c.Id);
    cs.FItems.push_back(c);
  }
  return cs;
}

std::vector<std::string> Lines(const core::TStringList& l) {
  std::vector<std::string> v;
  for (int i = 0; i < l.Count(); ++i) v.push_back(l[i]);
  return v;
}

TEST(ResultXml, SummaryTableGolden) {
  TConcepts cs = Named(3);
  cs.FItems[2].Name = "A&B";
  TThematicAnnotation ta;
  // A row is its level, its links to earlier rows and its concepts by position. Level 4 gives four
  // asterisks. The second row has one link of level 3, which becomes an X in the colour of the row
  // it points to, while its own names take the second colour.
  ta.Items.push_back({4, {}, {0, 1}});
  ta.Items.push_back({2, {3}, {2}});
  // Count is set beside Items here, since adding to the vector does not change it.
  ta.Count = 2;
  core::TStringList colors, list;
  colors.Add("red");
  colors.Add("green");
  WriteThematicSummary(ta, cs, colors, false, "&nbsp;", list);
  const std::vector<std::string> want = {
      R"(   <table width="100%" border="0">)",
      R"(    <tr><td>)",
      R"(      <table width="98%" border="2" cellpadding="5">)",
      R"(        <tr>)",
      R"(          <td width="7%" valign="center" align="center"><FONT SIZE="+2" COLOR="RED"><B>****</B></FONT></td>)",
      R"(          <td width="93%" valign="center" align="left"><font color="red"><b>N0;   N1;   </b></font></td>)",
      R"(        </tr>)",
      R"(      </table>)",
      R"(      <table width="98%" border="2" cellpadding="5">)",
      R"(        <tr>)",
      R"(          <td width="7%" valign="center" align="center"><FONT SIZE="+2" COLOR="RED"><B>**</B></FONT></td>)",
      R"(          <td width="7%" valign="center" align="center"><font color="red"><b>X</b></font></td>)",
      R"(          <td width="93%" valign="center" align="left"><font color="green"><b>A&amp;B;   </b></font></td>)",
      R"(        </tr>)",
      R"(      </table>)",
      R"(    </td></tr>)",
      R"(   </table>)",
  };
  EXPECT_EQ(Lines(list), want);
  core::TStringList eng;
  WriteThematicSummary(ta, cs, colors, true, "&nbsp;", eng);
  EXPECT_NE(eng[5].find("<b>E0;   E1;   </b>"), std::string::npos) << eng[5];
}

TEST(ResultXml, SummaryWidthsMarksAndColours) {
  TConcepts cs = Named(20);
  TThematicAnnotation ta;
  // Row r gets r links, so widths can be tested from no link to thirteen. The link levels run 3,
  // 1, 2, 3 and repeat, which brings out each mark, and row 0 gets 20 concepts to reach the limit
  // on names shown.
  for (int r = 0; r < 14; ++r) {
    TAnnotLevels row;
    row.Level = 1;
    for (int u = 0; u < r; ++u) row.LinkLevels.push_back(u % 4 == 0 ? 3 : u % 4);
    for (int k = 0; k < (r == 0 ? 20 : 1); ++k) row.Concepts.push_back(k);
    ta.Items.push_back(row);
  }
  ta.Count = 14;
  core::TStringList colors, list;
  for (const char* c : {"c1", "c2", "c3"}) colors.Add(c);
  WriteThematicSummary(ta, cs, colors, false, "&nbsp;", list);
  // The concept cell of each row: width and colour.
  std::vector<std::string> cells;
  for (int i = 0; i < list.Count(); ++i)
    if (list[i].find("align=\"left\"") != std::string::npos) cells.push_back(list[i]);
  ASSERT_EQ(cells.size(), 14u);
  // The expected widths fit 100 less 7 for each link, held between 10 and 93: row 6 gives 100 - 42
  // = 58, row 13 would give 9 and gets 10, and row 0 gets 93 although it has no link.
  const std::pair<int, const char*> widths[] = {{0, "93"}, {1, "93"},  {2, "86"},
                                                {6, "58"}, {12, "16"}, {13, "10"}};
  for (const auto& [row, width] : widths) {
    SCOPED_TRACE(row);
    EXPECT_NE(cells[static_cast<size_t>(row)].find(std::string("width=\"") + width + "%\""),
              std::string::npos)
        << cells[static_cast<size_t>(row)];
  }
  // Row 0 shows the first 16 of its 20 names.
  EXPECT_NE(cells[0].find("N15;   </b>"), std::string::npos);
  EXPECT_EQ(cells[0].find("N16"), std::string::npos);
  // Row 5: mark cells 0..4 in colours c1, c2, c3, c3, c3, and its concept
  // cell in c3.
  std::vector<std::string> row5;
  int tables = 0;
  for (int i = 0; i < list.Count(); ++i) {
    // Each row is a table of its own, and the outer table has no cellpadding, so the sixth hit is
    // row 5. The lower-case font in the search keeps out the cell with the asterisks, whose tag is
    // in capitals.
    if (list[i].find("cellpadding") != std::string::npos) ++tables;
    if (tables == 6 && list[i].find("align=\"center\"><font") != std::string::npos)
      row5.push_back(list[i]);
  }
  ASSERT_EQ(row5.size(), 5u);
  // With three colours, links to row 3 and beyond keep the last one. The link levels of this row
  // are 3, 1, 2, 3, 3, since 0 and 4 are both divisible by 4; level 1 is a dot, 2 a z and 3 an X.
  const char* want_colors[] = {"c1", "c2", "c3", "c3", "c3"};
  const char* want_marks[] = {"X", ".", "z", "X", "X"};
  for (size_t j = 0; j < 5; ++j) {
    SCOPED_TRACE(j);
    EXPECT_NE(
        row5[j].find(std::string("color=\"") + want_colors[j] + "\"><b>" + want_marks[j] + "</b>"),
        std::string::npos)
        << row5[j];
  }
  EXPECT_NE(cells[5].find("color=\"c3\""), std::string::npos);
  // A link level outside 1..3 is a blank mark.
  ta.Items[1].LinkLevels = {0};
  // A fresh list keeps cells of the first run from answering the search.
  core::TStringList again;
  WriteThematicSummary(ta, cs, colors, false, "&nbsp;", again);
  bool blank = false;
  for (int i = 0; i < again.Count(); ++i)
    blank = blank || again[i].find("<b>&nbsp;</b>") != std::string::npos;
  EXPECT_TRUE(blank);
}

// ---- Through the library.

struct Lib {
  // Entry points are looked up by name at run time, so a name the library lacks gives a null
  // pointer and not a link error. Nothing closes the handle, so the library stays loaded for the
  // later tests.
  void* h = dlopen(LIBQUORVY_SO, RTLD_NOW | RTLD_LOCAL);
  template <class F>
  F Fn(const char* name) {
    return reinterpret_cast<F>(dlsym(h, name));
  }
};

Lib& L() {
  static Lib lib;
  return lib;
}

class CifTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(L().h, nullptr) << dlerror();
    // The console flag outlives the test, so TearDown sets it back to true for the tests that
    // follow.
    core::SetConsoleProgram(false);
    finish_ = L().Fn<core::FinishFn>("Finish");
    init_ = L().Fn<core::InitQuorvyPtrFn>("InitQuorvy_Ptr");
    close_ = L().Fn<core::CloseQuorvyPtrFn>("CloseQuorvy_Ptr");
    proc_ = L().Fn<core::ProcQuorvyPtrFn>("ProcQuorvy_Ptr");
    res_ = L().Fn<core::GetQuorvyResPtrFn>("GetQuorvyRes_Ptr");
    ASSERT_TRUE(init_ && close_ && proc_ && res_);
  }
  void TearDown() override { core::SetConsoleProgram(true); }
  // The CIF of a PLM text, "" when nothing was written; code receives the
  // processing result.
  std::string Cif(void* h, const std::string& plm, const char* config, int32_t* code = nullptr) {
    Stream in(plm), cif;
    const int32_t r = proc_(h, in.s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, config);
    if (code != nullptr) *code = r;
    // Fetching the result returns 0 even when there was nothing to write, so a failure shows in
    // the code of the processing call and in the empty text.
    EXPECT_EQ(res_(h, cif.s), 0);
    return cif.Data();
  }
  core::FinishFn finish_;
  core::InitQuorvyPtrFn init_;
  core::CloseQuorvyPtrFn close_;
  core::ProcQuorvyPtrFn proc_;
  core::GetQuorvyResPtrFn res_;
};

const char kTable[] =
    "   <table width=\"100%\" border=\"0\">\n"
    "    <tr><td>\n"
    "    </td></tr>\n"
    "   </table>\n";

TEST_F(CifTest, EmptyTextWritesEverySection) {
  void* h = init_(Fixture("vocs").c_str(), Fixture("cfg/a.cfg").c_str(), 0);
  ASSERT_NE(h, nullptr);
  Stream none;
  EXPECT_EQ(res_(h, none.s), 0);
  EXPECT_EQ(none.Data(), "");  // nothing loaded yet
  // Every section is written even when it is empty, in the order that ReadCif checks further down,
  // so a reader can rely on finding the opening lines.
  const std::string want = std::string(
                               "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
                               "<Quorvy>\n"
                               "  <LemEntries>\n  </LemEntries>\n"
                               "  <Terms>\n  </Terms>\n"
                               "  <KeyWords>\n  </KeyWords>\n"
                               "  <UpTrees>\n  </UpTrees>\n"
                               "  <MainTopic>\n  </MainTopic>\n"
                               "  <LocalTopic>\n  </LocalTopic>\n"
                               "  <Rubricators>\n  </Rubricators>\n"
                               // the empty text is one empty sentence, the annotation's
                               // fallback
                               "  <Annotation>\n\n  </Annotation>\n"
                               "  <rus_them_annotation>\n") +
                           kTable + "  </rus_them_annotation>\n  <eng_them_annotation>\n" + kTable +
                           "  </eng_them_annotation>\n</Quorvy>\n";
  int32_t code = -1;
  EXPECT_EQ(Cif(h, "", "A", &code), want);
  EXPECT_EQ(code, 0);
  // A failed load or a cleared text writes nothing.
  setenv("VOSTREL_QUORVY_MAX_INPUT", "4", 1);
  // The limit is read when the object is made: the variable is gone again before the first text
  // comes in, yet the 20 bytes below are refused with -30. The refusal also discards the result of
  // the empty text processed just before.
  void* small = init_(Fixture("vocs").c_str(), Fixture("cfg/a.cfg").c_str(), 0);
  unsetenv("VOSTREL_QUORVY_MAX_INPUT");
  EXPECT_EQ(Cif(small, "", "A"), want);
  EXPECT_EQ(Cif(small, "more than four bytes", "A", &code), "");
  EXPECT_EQ(code, -30);
  close_(small);
  close_(h);
  // The process-wide object: a cleared text writes nothing either.
  finish_();
  // These calls take no handle and work on the one object of the process; finish_ runs before and
  // after them so that its state does not carry over.
  auto init = L().Fn<core::InitQuorvyFn>("InitQuorvy");
  auto proc = L().Fn<core::ProcQuorvyFn>("ProcQuorvy");
  auto res = L().Fn<core::GetQuorvyResFn>("GetQuorvyRes");
  auto clear = L().Fn<core::ClearQuorvyFn>("ClearQuorvy");
  ASSERT_EQ(init(Fixture("vocs").c_str(), Fixture("cfg/a.cfg").c_str(), 0), 0);
  Stream in, cif, after;
  ASSERT_EQ(proc(in.s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "A"), 0);
  EXPECT_EQ(res(cif.s), 0);
  EXPECT_EQ(cif.Data(), want);
  clear();
  EXPECT_EQ(res(after.s), 0);
  EXPECT_EQ(after.Data(), "");
  finish_();
}

// ---- A line reader written to what the readers of the CIF rely on: one
// element per line with fixed indentation, sections found by their exact
// opening lines, attributes as ` name="value"`.

std::string Attr(const std::string& line, const std::string& name, bool* ok) {
  // The leading blank keeps Id from being found inside ConceptId. ok is cleared on failure and
  // left alone on success, so one flag can gather several lookups. The value ends at the next
  // quote mark, which works because quotes within values are escaped; entities are returned as
  // written.
  const std::string key = " " + name + "=\"";
  const size_t p = line.find(key);
  if (p == std::string::npos) {
    *ok = false;
    return {};
  }
  const size_t b = p + key.size();
  const size_t e = line.find('"', b);
  if (e == std::string::npos) {
    *ok = false;
    return {};
  }
  return line.substr(b, e - b);
}

bool IsInt(const std::string& s) {
  // Accepts an optional minus sign and at least one digit. A lone minus or a plus sign is refused,
  // and the size of the number is not checked.
  if (s.empty()) return false;
  size_t i = s[0] == '-' ? 1 : 0;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

bool Starts(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// ReadCif adds to these counts and does not reset them, so one object can total several documents.
struct CifStats {
  int terms = 0, lem_entries = 0, text_entries = 0, rubrics = 0, conj = 0, trees = 0, from = 0,
      keywords = 0, topics = 0, annotation = 0;
};

// Parses every line; the first line it cannot read, or "" when all were read.
std::string ReadCif(const std::string& text, CifStats& st) {
  std::vector<std::string> lines;
  for (size_t p = 0, e; p < text.size(); p = e + 1) {
    e = text.find('\n', p);
    if (e == std::string::npos) return "no final line feed";
    lines.push_back(text.substr(p, e - p));
  }
  if (lines.size() < 2 || lines[0] != "<?xml version=\"1.0\" encoding=\"windows-1251\"?>" ||
      lines[1] != "<Quorvy>" || lines.back() != "</Quorvy>")
    return "head or tail";
  // Filled from Terms and consulted by later sections, where a key word or the source of a tree
  // must be a known concept. This needs Terms to come before them, which the order check at the
  // end also demands.
  std::set<std::string> term_ids;
  std::string section;
  bool in_tree = false, in_rubric = false, in_rubricator = false, in_lem = false, in_te = false;
  // Attributes of the first group must be whole numbers; those of the second need only be present,
  // even if empty.
  auto need = [&](const std::string& line, std::initializer_list<const char*> ints,
                  std::initializer_list<const char*> texts) {
    bool ok = true;
    for (const char* n : ints) ok = ok && IsInt(Attr(line, n, &ok));
    for (const char* n : texts) Attr(line, n, &ok);
    return ok;
  };
  const std::set<std::string> sections = {"LemEntries",
                                          "Terms",
                                          "KeyWords",
                                          "UpTrees",
                                          "MainTopic",
                                          "LocalTopic",
                                          "Rubricators",
                                          "Annotation",
                                          "rus_them_annotation",
                                          "eng_them_annotation",
                                          "Lems"};
  std::vector<std::string> order;
  for (size_t i = 2; i + 1 < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (section.empty()) {
      if (!Starts(l, "  <") || l.back() != '>' || Starts(l, "  </")) return l;
      // Outside a section a line must be an opening tag without attributes. For Terms it has 9
      // characters, and the 9 - 4 = 5 from position 3 on are the name.
      section = l.substr(3, l.size() - 4);
      if (sections.count(section) == 0) return l;
      order.push_back(section);
      continue;
    }
    if (l == "  </" + section + ">") {
      if (in_tree || in_rubric || in_rubricator || in_lem || in_te) return l;
      section.clear();
      continue;
    }
    bool ok = true;
    if (section == "Lems") {
      ok = Starts(l, "    <lem ") && need(l, {"freq"}, {"name"});
    } else if (section == "Terms") {
      ok = Starts(l, "    <Concept ") &&
           need(l, {"Id", "Domain", "Freq", "Rank"}, {"Name", "EngName"});
      if (ok) term_ids.insert(Attr(l, "Id", &ok));
      ++st.terms;
    } else if (section == "LemEntries") {
      if (Starts(l, "    <LemEntry ")) {
        // Flags track the nesting: a LemEntry may not open inside another, and may not close while
        // its TextEntry is open.
        ok = !in_lem && need(l, {"BegPos", "EndPos", "SentNum", "PosInSent", "PosInDoc"}, {});
        in_lem = true;
        ++st.lem_entries;
      } else if (l == "    </LemEntry>") {
        ok = in_lem && !in_te;
        in_lem = false;
      } else if (Starts(l, "      <TextEntry ")) {
        ok = in_lem && !in_te && need(l, {"Id"}, {"Name"});
        in_te = true;
        ++st.text_entries;
      } else if (l == "      </TextEntry>") {
        ok = in_te;
        in_te = false;
      } else if (Starts(l, "        <Concept ")) {
        ok = in_te && need(l, {"Id"}, {"Name", "Prefix"});
        // The markers are compared exactly: those without a T begin with two blanks, which belong
        // to the value.
        const std::string prefix = Attr(l, "Prefix", &ok);
        ok = ok && (prefix == "T" || prefix == "  A" || prefix == "T_A" || prefix == "T_M" ||
                    prefix == "  M");
      } else {
        ok = false;
      }
    } else if (section == "KeyWords") {
      ok = Starts(l, "    <KeyWord ") && need(l, {"ConceptId", "Rank"}, {"Name"});
      ok = ok && term_ids.count(Attr(l, "ConceptId", &ok)) != 0;
      ++st.keywords;
    } else if (section == "UpTrees") {
      if (Starts(l, "    <Concept ")) {
        ok = !in_tree && need(l, {"Id", "Rank", "Pres"}, {"Name"});
        in_tree = true;
        ++st.trees;
      } else if (l == "    </Concept>") {
        ok = in_tree;
        in_tree = false;
      } else if (Starts(l, "      <FromConc ")) {
        ok = in_tree && need(l, {"Id"}, {"WithRel"});
        ok = ok && term_ids.count(Attr(l, "Id", &ok)) != 0 && Attr(l, "WithRel", &ok).size() == 2;
        ++st.from;
      } else {
        ok = false;
      }
    } else if (section == "MainTopic" || section == "LocalTopic") {
      ok = Starts(l, "    <Concept ") && need(l, {"Id", "Freq", "Ft"}, {"Name"});
      ++st.topics;
    } else if (section == "Rubricators") {
      if (Starts(l, "    <Rubricator ")) {
        ok = !in_rubricator && need(l, {"Id"}, {"Name"});
        in_rubricator = true;
      } else if (l == "    </Rubricator>") {
        ok = in_rubricator && !in_rubric;
        in_rubricator = false;
      } else if (Starts(l, "      <Rubric ")) {
        ok = in_rubricator && !in_rubric && need(l, {"Id", "Rank"}, {"Name"}) && l.size() > 2 &&
             l.compare(l.size() - 2, 2, " >") == 0;
        in_rubric = true;
        ++st.rubrics;
      } else if (l == "      </Rubric>") {
        ok = in_rubric;
        in_rubric = false;
      } else if (Starts(l, "        <ConjConc Id=\"")) {
        const std::string ids = Attr(l, "ConjIds", &ok);
        ok = ok && in_rubric && IsInt(Attr(l, "Id", &ok)) && !ids.empty();
        // The bound includes the size itself so that a comma at the end yields one more, empty
        // item, which IsInt refuses. For 5,7 the items start at 0 and 2, and p then becomes 4,
        // past the size of 3.
        for (size_t p = 0, e; ok && p <= ids.size(); p = e + 1) {
          e = ids.find(',', p);
          if (e == std::string::npos) e = ids.size();
          ok = IsInt(ids.substr(p, e - p));
        }
        ++st.conj;
      } else {
        ok = false;
      }
    } else if (section == "Annotation") {
      // Free text; escaped, so no element but the line break marker.
      ok = l.find('<') == std::string::npos || l == "<BR/>";
      ++st.annotation;
    } else {
      // In the two tables the indentation and the opening bracket alone are checked; their content
      // is covered by the summary tests above.
      ok = Starts(l, "   <") || Starts(l, "    <") || Starts(l, "      <") ||
           Starts(l, "        <") || Starts(l, "          <");
    }
    // The bad line itself is the answer, so a failing test prints what could not be read.
    if (!ok) return l;
  }
  if (!section.empty()) return "unclosed " + section;
  std::vector<std::string> want = {"LemEntries",
                                   "Terms",
                                   "KeyWords",
                                   "UpTrees",
                                   "MainTopic",
                                   "LocalTopic",
                                   "Rubricators",
                                   "Annotation",
                                   "rus_them_annotation",
                                   "eng_them_annotation"};
  // The list of lemmas is optional but must come first. Comparing the whole order also catches a
  // section that is absent or repeated.
  if (!order.empty() && order[0] == "Lems") want.insert(want.begin(), "Lems");
  if (order != want) return "section order";
  return "";
}

TEST(ResultXml, ReaderRefusesBrokenLines) {
  CifStats st;
  const std::string head = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Quorvy>\n";
  // Here the id is no number and the other attributes are absent; the second text has three blanks
  // before a section tag where two are required.
  EXPECT_EQ(ReadCif(head + "  <Terms>\n    <Concept Id=\"x\"/>\n  </Terms>\n</Quorvy>\n", st),
            "    <Concept Id=\"x\"/>");
  EXPECT_EQ(ReadCif(head + "   <Terms>\n</Quorvy>\n", st), "   <Terms>");
}

class RealCif : public CifTest {
 protected:
  void SetUp() override {
    // The dictionary check comes first: a skip returns before the library is needed, and opening
    // the morphology leaves the console flag true, which the base SetUp then turns off again.
    if (testing::RealMorph::Get() == nullptr)
      GTEST_SKIP() << "VOSTREL_DICTS does not name a built dictionary folder";
    CifTest::SetUp();
  }
};

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST_F(RealCif, FixtureVocabularyWithLemmaList) {
  core::testing::TempDir dir;
  const std::string cfg = dir / "l.cfg";
  {
    // The copy lies in another folder, so the relative vocabulary path is replaced by the full
    // one. If the configuration did not hold that text, find would give npos and replace would
    // throw.
    std::string text = ReadFile(Fixture("cfg/a.cfg"));
    const std::string rel = "VocsDir=../vocs/";
    text.replace(text.find(rel), rel.size(), "VocsDir=" + Fixture("vocs") + "/");
    // The inner scope closes the stream, so the file is complete when init_ reads it.
    std::ofstream f(cfg, std::ios::binary);
    f << text << "\nShowLemInfoInCIF=True\n";
  }
  void* h = init_(Fixture("vocs").c_str(), cfg.c_str(), 0);
  ASSERT_NE(h, nullptr);
  const std::string plm = testing::RealMorph::Plm(
      W("Банк выдал кредит. Парламент принял закон. Банк и политика, банк и экономика. "
        "Кредит, политика и банк. Политика и выборы."));
  int32_t code = -1;
  const std::string cif = Cif(h, plm, "A", &code);
  ASSERT_EQ(code, 0);
  CifStats st;
  EXPECT_EQ(ReadCif(cif, st), "") << cif;
  // The lemma list appears because the configuration asks for it. The positive counts below keep a
  // readable but empty document from passing.
  EXPECT_NE(cif.find("\n  <Lems>\n    <lem name=\""), std::string::npos);
  EXPECT_GT(st.terms, 0);
  EXPECT_GT(st.lem_entries, 0);
  EXPECT_GT(st.annotation, 0);
  close_(h);
}

// Writes the text to a file and asks xmllint whether it is well-formed.
bool XmlLintAccepts(const std::string& text, const std::filesystem::path& file) {
  {
    std::ofstream f(file, std::ios::binary);
    f << text;
  }
  const std::string cmd = "xmllint --noout '" + file.string() + "'";
  return std::system(cmd.c_str()) == 0;
}

TEST_F(RealCif, SampleDocumentsOnTheGeneratedVocabulary) {
  std::string gen = std::string(VOSTREL_BINARY_DIR) + "/thematic_vocs";
  if (const char* d = std::getenv("VOSTREL_THEMATIC_VOCS")) gen = d;
  if (!std::filesystem::exists(gen + "/quorvy.cfg")) GTEST_SKIP() << "no generated vocabulary";
  // Without this check an absent xmllint would look like a malformed document, since both give a
  // nonzero status.
  if (std::system("xmllint --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xmllint";
  void* h = init_("", (gen + "/quorvy.cfg").c_str(), 0);
  ASSERT_NE(h, nullptr);
  core::testing::TempDir dir;
  // One set of counts covers the whole run, so no single document has to contain rubrics or trees.
  CifStats st;
  int documents = 0;
  for (const auto& folder :
       std::filesystem::directory_iterator(std::string(VOSTREL_SOURCE_DIR) + "/data/sample")) {
    if (!folder.is_directory()) continue;
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder.path()))
      files.push_back(e.path().string());
    // Directory order is unspecified, so the names are sorted to take the same two each time. The
    // min keeps resize from filling up a shorter list with empty paths.
    std::sort(files.begin(), files.end());
    files.resize(std::min<size_t>(files.size(), 2));
    for (const std::string& file : files) {
      SCOPED_TRACE(file);
      int32_t code = -1;
      const std::string cif = Cif(h, testing::RealMorph::Plm(ReadFile(file)), "Real", &code);
      ASSERT_EQ(code, 0);
      EXPECT_EQ(ReadCif(cif, st), "");
      EXPECT_TRUE(XmlLintAccepts(cif, dir / "doc.cif"));
      ++documents;
    }
  }
  close_(h);
  // With at most two files from a folder, four documents mean that at least two folders were read.
  EXPECT_GE(documents, 4);
  EXPECT_GT(st.terms, 0);
  EXPECT_GT(st.lem_entries, 0);
  EXPECT_GT(st.rubrics, 0);
  EXPECT_GT(st.conj, 0);
  EXPECT_GT(st.trees, 0);
  EXPECT_GT(st.topics, 0);
  EXPECT_GT(st.annotation, 0);
}

}  // namespace
}  // namespace thematic
