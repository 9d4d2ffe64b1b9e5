// Fragments with the request's words in bold, cut from the stored texts of
// real sample pages: sentence ends, escaping, the spans against the words of
// the text, xmllint's HTML parser, and the mended faults.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>

#include "collection/many_near_searcher.h"
#include "collection/tests/collection_fixture.h"
#include "core/cp1251.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "index/testing/test_index_writer.h"
#include "reports/doc_attributes.h"
#include "views/doc_text.h"

namespace reports {
namespace {

namespace fs = std::filesystem;
using collection::TManyNearSearcher;
using idx::test_support::TTestWord;

// The forms of the request "пакет сборка" that the pages may hold.
const std::set<std::string>& Forms() {
  static const std::set<std::string> f = [] {
    std::set<std::string> s;
    for (const char* w : {"пакет", "пакета", "пакету", "пакетом", "пакете", "пакеты", "пакетов",
                          "пакетам", "пакетами", "пакетах", "сборка", "сборки", "сборке", "сборку",
                          "сборкой", "сборок", "сборкам", "сборками", "сборках"})
      s.insert(core::Utf8ToAnsi(w));
    return s;
  }();
  return f;
}

bool RunTool(const std::string& command, std::string* output) {
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return false;
  char buf[4096];
  size_t n;
  output->clear();
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) output->append(buf, n);
  return pclose(p) == 0;
}

class DocFragment : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new core::testing::TempDir;
    rec_ = new idx::test_support::TTestIndexRecord;
    rec_->StoreText = true;
    files_ = collection::testing::SampleFiles("debian-faq", 100);
    idx::test_support::WriteTestIndex(*dir_ / "main/IDX_0", files_, *rec_);
    fs::create_directories(*dir_ / "prog/BROMMEL");
  }
  static void TearDownTestSuite() {
    delete rec_;
    delete dir_;
  }
  void SetUp() override {
    TManyNearSearcher::TEST_SetFolderLockWaitMs(20);
    core::TStringList ini, conn;
    conn.Add("KEX=localhost:1");
    ns_ = std::make_unique<TManyNearSearcher>(*dir_ / "prog/Vostrel.ini", ini, conn, 100,
                                              *dir_ / "main", *dir_ / "prog");
    for (const std::string& f : Forms())
      if (auto it = rec_->Ids.find(f); it != rec_->Ids.end())
        req_.Add("30_" + std::to_string(it->second) + "=" + f);
    ASSERT_GT(req_.Count(), 4);
  }

  static core::testing::TempDir* dir_;
  static idx::test_support::TTestIndexRecord* rec_;
  static std::vector<std::string> files_;
  std::unique_ptr<TManyNearSearcher> ns_;
  core::TStringList req_;
};
core::testing::TempDir* DocFragment::dir_;
idx::test_support::TTestIndexRecord* DocFragment::rec_;
std::vector<std::string> DocFragment::files_;

// The fragment's own text: spans removed, escapes read back.
std::string PlainOf(const std::string& frag) {
  std::string s = std::regex_replace(frag, std::regex("<span [^>]*>|</span>"), "");
  s = std::regex_replace(s, std::regex("&lt;"), "<");
  s = std::regex_replace(s, std::regex("&gt;"), ">");
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

TEST_F(DocFragment, RequestWordsInBoldOnRealPages) {
  std::string out;
  const bool have_xmllint = RunTool("xmllint --version >/dev/null 2>&1", &out);
  int docs = 0, spans_seen = 0, ends = 0;
  for (size_t d = 0; d < files_.size(); ++d) {
    const int64_t id = static_cast<int64_t>(d) + 1;
    const std::vector<TTestWord> words =
        idx::test_support::SplitTestText(core::testing::ReadFile(files_[d]));
    std::vector<int32_t> starts{1};
    for (const TTestWord& w : words)
      if (Forms().count(w.Word) != 0) {
        // Two words before the first form, so that it stands inside.
        starts.push_back(std::max(1, w.Pos - 2));
        break;
      }
    if (starts.size() < 2) continue;
    ++docs;
    const std::string clean = views::ClearTag2(
        idx::test_support::DecodeTestText(core::testing::ReadFile(files_[d])), false);
    ASSERT_EQ(std::string::npos, clean.find('\r'));  // fragments keep their line breaks then
    for (int32_t beg : starts) {
      SCOPED_TRACE(files_[d] + " from word " + std::to_string(beg));
      const std::string frag = GetDocFragment(*ns_, id, 0, beg, 600, &req_);
      ASSERT_FALSE(frag.empty());
      // The text of the stored page from the word's first character on.
      const std::string plain = PlainOf(frag);
      const size_t from = static_cast<size_t>(words[static_cast<size_t>(beg - 1)].Offset);
      ASSERT_EQ(clean.substr(from, plain.size()), plain);
      // A sentence end, or none to be found from 3/4 to 5/4 of the length
      // (headings and lists of blanked markup): then the length itself.
      const size_t sent_end = plain.find_last_of(".!?");
      if (sent_end == plain.size() - 1) {
        EXPECT_GT(plain.size(), 450u);
        EXPECT_LE(plain.size(), 750u);
      } else {
        EXPECT_EQ(std::string::npos, clean.substr(from + 450, 300).find_first_of(".!?")) << plain;
        EXPECT_EQ(std::min<size_t>(600, clean.size() - from), plain.size());
      }
      ends += sent_end == plain.size() - 1;
      // Nothing of the page's markup is left raw.
      EXPECT_EQ(
          std::string::npos,
          std::regex_replace(frag, std::regex("<span [^>]*>|</span>"), "").find_first_of("<>"));
      // Every span holds exactly one form; every form of the text is in one.
      std::multiset<std::string> in_spans, in_text;
      const std::regex span(
          "<span class=\"spn-bold\"  title=\"30_[0-9]+: ([^\"]*) Wt=99\">([^<]*)</span>");
      for (auto it = std::sregex_iterator(frag.begin(), frag.end(), span);
           it != std::sregex_iterator(); ++it) {
        // A span reaches the end of a hyphenated word ("пакет-источник").
        const std::string inner = core::AnsiLowerCaseN((*it)[2].str());
        const std::string form = (*it)[1].str();
        EXPECT_TRUE(inner == form || inner.rfind(form + "-", 0) == 0) << inner;
        in_spans.insert(form);
      }
      const std::regex any_span("<span");
      EXPECT_EQ(in_spans.size(), static_cast<size_t>(std::distance(
                                     std::sregex_iterator(frag.begin(), frag.end(), any_span),
                                     std::sregex_iterator())));
      for (const TTestWord& w : idx::test_support::SplitTestText(plain))
        if (Forms().count(w.Word) != 0) in_text.insert(w.Word);
      EXPECT_EQ(in_text, in_spans);
      spans_seen += static_cast<int>(in_spans.size());
      if (have_xmllint) {
        const std::string path =
            dir_->Write("frag.html",
                        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>f</title>"
                        "</head><body><p>" +
                            core::AnsiToUtf8(frag) + "</p></body></html>\n");
        ASSERT_TRUE(RunTool("xmllint --html --noout " + path + " 2>&1", &out)) << out;
        EXPECT_EQ("", out) << frag;
      }
    }
  }
  EXPECT_GE(docs, 5);
  EXPECT_GE(spans_seen, 10);
  EXPECT_GE(ends, docs / 2);
}

TEST_F(DocFragment, WithoutRequestFeaturesEscapedAndNoSpans) {
  core::TStringList bad;
  for (const char* l : {"x=y", "10_=a", "=b", "_5=c", "30_x=d", "no line"}) bad.Add(l);
  for (const core::TStringList* req : std::vector<const core::TStringList*>{nullptr, &bad}) {
    const std::string frag = GetDocFragment(*ns_, 1, 0, 1, 600, req);
    ASSERT_FALSE(frag.empty());
    EXPECT_EQ(std::string::npos, frag.find("<span"));
    EXPECT_EQ(std::string::npos, frag.find_first_of("<>"));
  }
  // A repeated key keeps its first text.
  core::TStringList twice;
  const int32_t id = rec_->Ids.at(core::Utf8ToAnsi("пакет"));
  twice.Add("30_" + std::to_string(id) + "=first");
  twice.Add("30_" + std::to_string(id) + "=second");
  std::string any;
  for (int64_t d = 1; d <= static_cast<int64_t>(files_.size()) && any.empty(); ++d) {
    const std::string f = GetDocFragment(*ns_, d, 0, 1, 100000, &twice);
    if (f.find("<span") != std::string::npos) any = f;
  }
  EXPECT_NE(std::string::npos, any.find(": first Wt="));
  EXPECT_EQ(std::string::npos, any.find("second"));
}

TEST_F(DocFragment, BeginsAndLengthsOutsideTheText) {
  const int64_t id = 1;
  const auto words = idx::test_support::SplitTestText(core::testing::ReadFile(files_[0]));
  const int32_t last = static_cast<int32_t>(words.size());
  struct Case {
    int64_t doc;
    int32_t beg, count;
    bool empty;
  };
  for (const Case& c : {Case{id, 1, 0, true}, Case{id, 1, -5, true}, Case{id, 1, -2147483647, true},
                        Case{999, 1, 600, true}, Case{-1, 1, 600, true},
                        // An unknown word position starts at the text's start.
                        Case{id, last + 100, 600, false}, Case{id, -7, 600, false},
                        // The end is clamped to the text.
                        Case{id, last, 2147483647, false}, Case{id, last, 600, false}}) {
    SCOPED_TRACE(std::to_string(c.doc) + " " + std::to_string(c.beg) + " " +
                 std::to_string(c.count));
    const std::string frag = GetDocFragment(*ns_, c.doc, 0, c.beg, c.count, &req_);
    EXPECT_EQ(c.empty, frag.empty());
  }
  // From the last word to the end: the text's tail exactly.
  const std::string clean = views::ClearTag2(
      idx::test_support::DecodeTestText(core::testing::ReadFile(files_[0])), false);
  std::string tail = clean.substr(static_cast<size_t>(words.back().Offset));
  tail = std::regex_replace(tail, std::regex("<"), "&lt;");
  tail = std::regex_replace(tail, std::regex(">"), "&gt;");
  EXPECT_EQ(tail + "\n", GetDocFragment(*ns_, id, 0, last, 2147483647, nullptr));
  // A zone without a stored text.
  EXPECT_EQ("", GetDocFragment(*ns_, id, 3, 1, 600, &req_));
}

}  // namespace
}  // namespace reports
