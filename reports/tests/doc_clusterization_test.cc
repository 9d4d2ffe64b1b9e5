// Document clustering through the clusterizer callback: the request lines,
// answers replayed by a stub (clusters, close clusters, bad numbers,
// missing weights, no answer), text preparation with masks, debug copies,
// and the real clusterizator.so bound as the server binds it.
#include "reports/doc_clusterization.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "collection/many_near_searcher.h"
#include "collection/tests/collection_fixture.h"
#include "core/errors.h"
#include "core/testing/temp_dir.h"
#include "index/testing/test_index_writer.h"

namespace reports {
namespace {

namespace fs = std::filesystem;
using collection::TManyNearSearcher;

// A collection of three fortunes, its data folder holding the given masks.
struct Coll {
  // The index, the mask list and the settings are all in place before the searcher is constructed.
  // The mask file is written even when there are no masks, and is then empty.
  explicit Coll(const std::vector<std::string>& masks = {}, bool debug = false) {
    TManyNearSearcher::TEST_SetFolderLockWaitMs(20);
    idx::test_support::TTestIndexRecord rec;
    idx::test_support::WriteTestIndex(dir / "main/IDX_0",
                                      collection::testing::SampleFiles("fortunes", 3), rec);
    std::string lst;
    for (const std::string& m : masks) lst += m + "\n";
    dir.Write("prog/BROMMEL/repl_clust_reg.lst", lst);
    core::TStringList ini, conn;
    if (debug) ini.Add("DEBUG=TRUE");
    conn.Add("KEX=localhost:1");
    ns = std::make_unique<TManyNearSearcher>(dir / "prog/Vostrel.ini", ini, conn, 100, dir / "main",
                                             dir / "prog");
  }
  // Declared before the searcher on purpose: members are destroyed in reverse order, so the
  // searcher goes first, while the folder object it works in still exists.
  core::testing::TempDir dir;
  std::unique_ptr<TManyNearSearcher> ns;
};

core::TStringList Lines(const std::vector<std::string>& v) {
  core::TStringList sl;
  for (const std::string& s : v) sl.Add(s);
  return sl;
}

// The stub clusterizer: keeps the request, answers the given text.
struct Stub {
  // The text is returned together with a success code. An empty string here therefore tests an
  // empty answer, not a failed call.
  std::string answer;
  int calls{0};
  std::string request{};
  // The callback holds a pointer to this object, so the stub has to outlive it and must not be
  // moved in between.
  TClustSlProc Proc() {
    return [this](const core::TStringList& in, core::TStringList* out, int32_t bld) {
      ++calls;
      EXPECT_EQ(1, bld);
      // Overwritten on each call, so after several calls only the last request can be read.
      request = in.Text();
      out->SetText(answer);
      return 0;
    };
  }
};

// The vectors run in parallel, one entry per text in the order the texts were passed.
struct Result {
  std::vector<int32_t> main, size;
  std::vector<float> wt;
  std::vector<std::string> info;
};

Result Cluster(TManyNearSearcher& ns, const TClustSlProc& clp, const core::TStringList& txt,
               const core::TStringList& group = {}) {
  core::TStringList info;
  core::TIntegerList main;
  core::TSingleList wt;
  core::TDocIdList ids;
  MakeDocClusterization(ns, "q", clp, txt, {}, group, info, ids, main, wt, 2, false, 0);
  Result r;
  for (int32_t i = 0; i < main.Count(); ++i) {
    r.main.push_back(main[i]);
    // The cluster size travels as the object attached to each entry of the main list, not in a
    // list of its own.
    r.size.push_back(main.GetObjectAsInt(i));
    r.wt.push_back(wt[i]);
    r.info.push_back(info[i]);
  }
  return r;
}

TEST(DocClusterization, RequestLinesWithMarkupBlanked) {
  Coll c;
  Stub s{"<clusters>\n</clusters>\n"};
  core::TStringList info;
  core::TIntegerList main;
  core::TSingleList wt;
  // Each of the characters <, > and & becomes one blank, so a query or text holding "</query>" or
  // "</text>" cannot close an element of the request.
  MakeDocClusterization(*c.ns, "a </query> & b", s.Proc(), Lines({"one </text> two", "three"}), {},
                        Lines({"g<1>", "g2"}), info, {}, main, wt, 2, false, 0);
  ASSERT_EQ(1, s.calls);
  // Documents are numbered from 1, and the group label fills region, type and type_ext alike.
  auto doc = [](int n, const std::string& g, const std::string& text) {
    return "<doc>\n\t<doc_id>" + std::to_string(n) +
           "</doc_id>\n\t<date></date>\n\t<rank>0</rank>\n\t<fulltext>1</fulltext>\n"
           "\t<region>" +
           g + "</region>\n\t<type>" + g + "</type>\n\t<type_ext> * " + g +
           " * </type_ext>\n\t<beg_end_date>20110101@20120101</beg_end_date>\n"
           "\t<source></source>\n\t<title></title>\n\t<text>\n" +
           text + "\n\t</text>\n</doc>\n";
  };
  EXPECT_EQ(
      "<query>a  /query    b</query>\n" + doc(1, "g 1 ", "one  /text  two") + doc(2, "g2", "three"),
      s.request);
  // A group list shorter than the texts reads as empty labels.
  MakeDocClusterization(*c.ns, "", s.Proc(), Lines({"x", "y"}), {}, Lines({"g"}), info, {}, main,
                        wt, 2, false, 0);
  // The second text has no label of its own, and it neither fails nor takes over the label of the
  // first.
  EXPECT_NE(std::string::npos, s.request.find("<region></region>"));
}

TEST(DocClusterization, AnswersReadBack) {
  Coll c;
  const core::TStringList three = Lines({"a", "b", "c"});
  struct Case {
    std::string name, answer;
    // main holds the zero-based ordinal of the first document listed in the text's cluster, or -1
    // outside any cluster. Answer ids start at 1, so a cluster listing 3 and then 2 gives main 2
    // for both texts. size repeats the cluster's count at each member.
    std::vector<int32_t> main, size;
    std::vector<float> wt;
    // Filled at main documents only, one "ordinal=weight" line per close cluster. Cluster 8 starts
    // with document 3, so a reference to it with weight 12,5 reads "2=12,5". The reference may
    // stand before the cluster it names, and an id that names no cluster is dropped.
    std::vector<std::string> info;
  };
  // When a document is listed twice, the first cluster keeps it with its first weight, yet the
  // second still counts it in its size. Ids outside 1 to 3 are not counted at all.
  const std::vector<Case> cases = {
      {"second and third, the third first",
       "<clusters>\n <cluster id=\"4\" status=\"x\">\n\t\t<doc id=\"3\" weight=\"90\">\n"
       "<doc id=\"2\" weight=\"75\"/>\n</cluster>\n</clusters>\n",
       {-1, 2, 2},
       {0, 2, 2},
       {0, 75, 90},
       {"", "", ""}},
      {"a cluster of one",
       "<clusters>\n<cluster id=\"1\">\n<doc id=\"2\" weight=\"100\">\n</cluster>\n</clusters>",
       {-1, 1, -1},
       {0, 1, 0},
       {0, 100, 0},
       {"", "", ""}},
      {"a document in two clusters keeps the first",
       "<clusters>\n<cluster id=\"1\">\n<doc id=\"1\" weight=\"60\">\n<doc id=\"2\" "
       "weight=\"50\">\n"
       "</cluster>\n<cluster id=\"2\">\n<doc id=\"2\" weight=\"99\">\n<doc id=\"3\" "
       "weight=\"40\">\n"
       "</cluster>\n</clusters>",
       {0, 0, 1},
       {2, 2, 2},
       {60, 50, 40},
       {"", "", ""}},
      // The main document with ordinal 0 is a main document like any other.
      {"close clusters under the main documents",
       "<clusters>\n<cluster id=\"7\">\n<doc id=\"1\" weight=\"80\">\n"
       "<close_cluster id=\"8\" weight=\"12,5\">\n<close_cluster id=\"99\" weight=\"5\">\n"
       "<close_cluster id=\"9\" weight=\"7\">\n</cluster>\n"
       "<cluster id=\"8\">\n<doc id=\"3\" weight=\"70\">\n<close_cluster id=\"7\" weight=\"3\">\n"
       "</cluster>\n<cluster id=\"9\">\n<doc id=\"2\" weight=\"65\">\n</cluster>\n</clusters>",
       {0, 1, 2},
       {1, 1, 1},
       {80, 65, 70},
       {"2=12,5\n1=7\n", "", "0=3\n"}},
      {"numbers outside the documents are left out",
       "<clusters>\n<cluster id=\"1\">\n<doc id=\"0\" weight=\"10\">\n<doc id=\"4\" "
       "weight=\"10\">\n"
       "<doc id=\"99999999999999999999999\" weight=\"10\">\n<doc id=\"\" weight=\"10\">\n"
       "<doc id=\"-2\" weight=\"10\">\n<doc id=\"3\" weight=\"55\">\n</cluster>\n"
       "<cluster id=\"\">\n<doc id=\"1\" weight=\"10\">\n</cluster>\n"
       "<cluster id=\"2\">\n<doc id=\"4\" weight=\"1\">\n<close_cluster id=\"1\" weight=\"9\">\n"
       "</cluster>\n</clusters>",
       {-1, -1, 2},
       {0, 0, 1},
       {0, 0, 55},
       {"", "", ""}},
      {"missing and bad weights read as 0, the rest goes on",
       "<clusters>\n<cluster id=\"1\">\n<doc id=\"1\">\n<doc id=\"2\" weight=\"x\">\n"
       "<doc id=\"3\" weight=\"" +
           std::string(400, '9') + "\">\n</cluster>\n</clusters>",
       {0, 0, 0},
       {3, 3, 3},
       {0, 0, 0},
       {"", "", ""}},
      {"no clusters element: no clusters, no error",
       "<status>ok</status>\n<cluster id=\"1\">\n<doc id=\"1\" weight=\"5\">\n</cluster>\n",
       {-1, -1, -1},
       {0, 0, 0},
       {0, 0, 0},
       {"", "", ""}},
      {"nothing after the clusters element is read",
       "<clusters>\n</clusters>\n<cluster id=\"1\">\n<doc id=\"1\" weight=\"5\">\n</cluster>\n",
       {-1, -1, -1},
       {0, 0, 0},
       {0, 0, 0},
       {"", "", ""}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Stub s{k.answer};
    const Result r = Cluster(*c.ns, s.Proc(), three);
    EXPECT_EQ(k.main, r.main);
    EXPECT_EQ(k.size, r.size);
    // Exact comparison works because the expected weights are small whole numbers, which a float
    // holds without rounding.
    EXPECT_EQ(k.wt, r.wt);
    EXPECT_EQ(k.info, r.info);
  }
}

TEST(DocClusterization, NoAnswerRaisesNoTextsCallNothing) {
  Coll c;
  // The lists start with recognisable values, so the first call shows that they are left alone,
  // and the failing calls that stale entries are replaced.
  core::TStringList info = Lines({"keep"});
  core::TIntegerList main;
  main.Add(5);
  core::TSingleList wt;
  wt.Add(1.5f);
  Stub s{""};
  // No texts: nothing called, the lists as they were.
  MakeDocClusterization(*c.ns, "q", s.Proc(), {}, {}, {}, info, {}, main, wt, 2, false, 0);
  EXPECT_EQ(0, s.calls);
  EXPECT_EQ("keep", info[0]);
  EXPECT_EQ(5, main[0]);
  EXPECT_EQ(1.5f, wt[0]);
  // The same error is expected whether the callback answers with nothing or there is no callback
  // at all.
  for (const TClustSlProc& clp : {s.Proc(), TClustSlProc()}) {
    try {
      MakeDocClusterization(*c.ns, "q", clp, Lines({"a", "b"}), {}, {}, info, {}, main, wt, 2,
                            false, 0);
      ADD_FAILURE() << "no error";
    } catch (const core::Exception& e) {
      EXPECT_EQ(0u, std::string(e.what()).find("Clusterization Error: ")) << e.what();
    }
    // The lists are reset before the error is raised: a caller that catches it finds one
    // unclustered entry per text. The count is asserted first because the lines below read index
    // 1.
    ASSERT_EQ(2, main.Count());
    EXPECT_EQ(-1, main[1]);
    EXPECT_EQ(0.0f, wt[1]);
    EXPECT_EQ("", info[1]);
  }
}

TEST(DocClusterization, TextsCutAndMasked) {
  Coll plain;
  // Blank positions count from 1, so a blank at 193 that ends the text leaves 192 characters.
  auto text = [](const std::vector<size_t>& blanks) {
    std::string t(300, 'x');
    for (size_t b : blanks) t[b - 1] = ' ';
    return t;
  };
  struct Case {
    std::vector<size_t> blanks;
    int32_t max;
    size_t want;
  };
  // With a limit of 200, a blank at 190 is near enough to cut at and one at 189 is not, so that
  // text is cut hard at 200. A blank right on the limit of 150 leaves all 150. A limit of 0, or
  // one beyond the text, cuts nothing.
  for (const Case& k :
       {Case{{186, 193}, 200, 192}, Case{{189}, 200, 200}, Case{{145, 150}, 150, 150},
        Case{{190}, 200, 189}, Case{{}, 0, 300}, Case{{}, 400, 300}}) {
    SCOPED_TRACE(k.max);
    EXPECT_EQ(k.want, PrepareClustText(*plain.ns, text(k.blanks), "", false, k.max).size());
  }
  // The title goes before a text that begins like it.
  EXPECT_EQ("Заголовок Заголовок\tтекст",
            PrepareClustText(*plain.ns, "Заголовок\tтекст", "Заголовок", true, 0));
  // A title the text does not begin with is left out even with the flag set, and without the flag
  // it is left out even when it matches.
  EXPECT_EQ("текст", PrepareClustText(*plain.ns, "текст", "Заголовок", true, 0));
  EXPECT_EQ("текст", PrepareClustText(*plain.ns, "текст", "текст", false, 0));

  // Group, literal middle, group: the middle goes, twice over; a mask that
  // runs into the engine's bound is skipped and the next still applies.
  // (Unbounded, the second mask would remove the "r".)
  Coll masked({"(\\w)-(\\w)", "(x+x+)+y|r()", "(q)r(z)"});
  // The first pass turns a-b into ab and uses up the b, so b-c is only found on the second. In
  // d--e neither hyphen has a word character on both sides.
  EXPECT_EQ("abc d--e", PrepareClustText(*masked.ns, "a-b-c d--e", "", false, 0));
  // The run of 64 x without a y makes the nested repeats of the second mask backtrack enormously.
  // The lone r that stays shows this mask was skipped, and qz that the third one ran.
  const std::string hard = "a-b " + std::string(64, 'x') + " r qrz";
  EXPECT_EQ("ab " + std::string(64, 'x') + " r qz",
            PrepareClustText(*masked.ns, hard, "", false, 0));
}

TEST(DocClusterization, DebugCopiesOnePairPerCall) {
  for (bool debug : {false, true}) {
    SCOPED_TRACE(debug);
    Coll c({}, debug);
    Stub full{"<clusters>\n</clusters>\n"}, empty{""};
    Cluster(*c.ns, full.Proc(), Lines({"a"}));
    Cluster(*c.ns, full.Proc(), Lines({"a"}));
    // The call fails, but its request and its empty answer are still written, which makes three
    // pairs in all.
    EXPECT_THROW(Cluster(*c.ns, empty.Proc(), Lines({"a"})), core::Exception);
    const fs::path folder = c.dir / "prog/BROMMEL/Clusterizator";
    std::set<std::string> in, out;
    // Without debugging the folder need not exist, and iterating over a missing folder would
    // throw.
    if (fs::exists(folder))
      for (const auto& e : fs::directory_iterator(folder)) {
        const std::string n = e.path().filename().string();
        // Both prefixes are six characters long, so what remains is the part a request and its
        // answer share. Two identical calls must still get different names, or the sets would come
        // out smaller than 3.
        if (n.rfind("__in__", 0) == 0) in.insert(n.substr(6));
        if (n.rfind("__out_", 0) == 0) out.insert(n.substr(6));
      }
    EXPECT_EQ(debug ? 3u : 0u, in.size());
    EXPECT_EQ(in, out);  // the same stamp and suffix, also for the empty answer
  }
}

// clusterizator.so bound as the server's binding binds it.
class RealClusterizer : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves every symbol at load time, so an unresolved dependency shows up here and
    // not in the middle of a test.
    so_ = dlopen(CLUSTERIZATOR_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(so_, nullptr) << dlerror();
    // The casts restate the library's signatures by hand. The compiler cannot check them, so a
    // change on either side has to be repeated on the other.
    open_ = reinterpret_cast<void* (*)(const char*)>(dlsym(so_, "_OpenClusterizator"));
    build_ = reinterpret_cast<const char* (*)(void*, uint32_t*, const char*, uint32_t)>(
        dlsym(so_, "_BuildFirstClusters"));
    clear_ = reinterpret_cast<void (*)(void*)>(dlsym(so_, "_ClearBuffer"));
    close_ = reinterpret_cast<void (*)(void*)>(dlsym(so_, "_CloseClusterizator"));
    ASSERT_TRUE(open_ && build_ && clear_ && close_);
    const std::string data = CLUSTERIZER_DATA_DIR;
    const std::string conf =
        dir_.Write("config.ini", "[main]\nN=3\nOffset=0\nClusterThreshold=0.25\nStopWords=" + data +
                                     "/StopWords.txt\nStopSymbols=" + data + "/StopSymbols.txt\n");
    testing::internal::CaptureStderr();
    h_ = open_(conf.c_str());
    // The capture is ended before the handle is asserted, since a failed assertion returns at once
    // and would leave stderr captured.
    testing::internal::GetCapturedStderr();
    ASSERT_NE(h_, nullptr);
  }
  void TearDown() override {
    // TearDown runs even when SetUp stopped half-way, hence the null checks. The handle is closed
    // before the library is unloaded, because the closing code lives in it.
    if (h_ != nullptr) close_(h_);
    if (so_ != nullptr) dlclose(so_);
  }
  TClustSlProc Proc() {
    return [this](const core::TStringList& in, core::TStringList* out, int32_t) {
      const std::string text = in.Text();
      uint32_t len = 0;
      testing::internal::CaptureStdout();
      const char* r = build_(h_, &len, text.c_str(), static_cast<uint32_t>(text.size()));
      testing::internal::GetCapturedStdout();
      // A missing result becomes a non-zero code, with no buffer to copy or clear.
      if (r == nullptr) return -3;
      // The answer is copied out by its reported length before the buffer is cleared, as the
      // pointer belongs to the library.
      out->SetText(std::string(r, len));
      clear_(h_);
      return 0;
    };
  }

  core::testing::TempDir dir_;
  void* so_ = nullptr;
  void* h_ = nullptr;
  void* (*open_)(const char*) = nullptr;
  const char* (*build_)(void*, uint32_t*, const char*, uint32_t) = nullptr;
  void (*clear_)(void*) = nullptr;
  void (*close_)(void*) = nullptr;
};

TEST_F(RealClusterizer, FortunesAndManPagesApart) {
  Coll c;
  core::TStringList txt;
  std::vector<char> kind;
  for (const auto& [folder, n] : {std::pair{"fortunes", 8}, std::pair{"manpages", 8}})
    for (const std::string& f : collection::testing::SampleFiles(folder, n)) {
      std::string t = idx::test_support::DecodeTestText(core::testing::ReadFile(f));
      // Line breaks and tabs become blanks so that each text stays on a single line of the
      // request.
      for (char& ch : t)
        if (ch == '\n' || ch == '\r' || ch == '\t') ch = ' ';
      txt.Add(t.substr(0, 1500));
      kind.push_back(folder[0]);
    }
  // All sixteen texts carry the same label, so the groups cannot help to separate the two kinds.
  const Result r = Cluster(*c.ns, Proc(), txt, Lines(std::vector<std::string>(16, "g")));
  ASSERT_EQ(16u, r.main.size());
  std::map<int32_t, std::set<char>> kinds;
  std::map<int32_t, int32_t> members;
  int clustered = 0;
  for (size_t i = 0; i < r.main.size(); ++i) {
    // Has to come before the cast below, which would turn -1 into a huge index.
    if (r.main[i] < 0) continue;
    ++clustered;
    const auto m = static_cast<size_t>(r.main[i]);
    ASSERT_LT(m, r.main.size());
    EXPECT_EQ(r.main[i], r.main[m]) << "a main document is its own";
    kinds[r.main[i]].insert(kind[i]);
    ++members[r.main[i]];
    EXPECT_GE(r.wt[i], 0);
    EXPECT_LE(r.wt[i], 100);
  }
  EXPECT_EQ(16, clustered);
  EXPECT_GT(kinds.size(), 1u);
  for (const auto& [m, k] : kinds) {
    EXPECT_EQ(1u, k.size()) << "cluster of " << m << " mixes fortunes and man pages";
    // The size reported at the main document must equal the number of texts that point to it.
    EXPECT_EQ(members[m], r.size[static_cast<size_t>(m)]);
  }
}

}  // namespace
}  // namespace reports
