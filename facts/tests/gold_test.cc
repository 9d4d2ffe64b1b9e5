// The fact lists of libqav.so scored on hand-labelled sentences of real
// Russian text (testdata/gold, README there): persons, dates, regions,
// organisations and contacts of every sentence, run one sentence a document
// through the real morphology and the full vocabulary folder, as the
// pipeline runs a document. Two sets are held out and keep their floors,
// each a margin below the figure it measured: the held-out half of the
// fortunes and manuals, and the press sentences; every figure is printed.
// VOSTREL_GOLD_MISSES prints the misses of the tuning half only (and of
// VOSTREL_GOLD_EXTRA, a labelled file of one's own scored beside): what is
// held out is not for tuning. With VOSTREL_GOLD_DUMP naming a file, every
// extraction is written there for facts/tools/score_gold.py (the table
// beside az).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/com_stream.h"
#include "core/cp1251.h"
#include "core/pelgor_dic.h"
#include "core/testing/shared_library.h"
#include "facts/qav_api.h"
#include "facts/tests/real_plm.h"

namespace {

namespace fs = std::filesystem;

// 2010-06-15, a Tuesday: the date every sentence is dated with.
constexpr double kDocumentDate = 40344;

struct TSentence {
  std::string Source;
  std::string Text;                                // UTF-8
  std::multimap<std::string, std::string> Labels;  // kind -> "alias|alias"
};

std::vector<TSentence> ReadGold(const std::string& path) {
  std::ifstream in(path);
  std::vector<TSentence> out;
  std::string line;
  TSentence cur;
  auto flush = [&] {
    if (!cur.Text.empty()) out.push_back(cur);
    cur = TSentence();
  };
  while (std::getline(in, line)) {
    if (line.empty()) {
      flush();
    } else if (line[0] == '#') {
      cur.Source = line.substr(2);
    } else if (cur.Text.empty()) {
      cur.Text = line;
    } else {
      const size_t colon = line.find(": ");
      if (colon != std::string::npos)
        cur.Labels.emplace(line.substr(0, colon), line.substr(colon + 2));
    }
  }
  flush();
  return out;
}

// The form two names are compared in: upper case, Ё as Е, no quotes, one
// space between words and none after a full stop ("Л.Н. Толстой" and
// "Л. Н. Толстой" are one name).
std::string Norm(const std::string& utf8) {
  std::string s = core::Utf8ToAnsi(utf8);
  std::string r;
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u == 0xA8 || u == 0xB8) c = static_cast<char>(0xC5);  // Ё, ё
    if (c == '"' || u == 0xAB || u == 0xBB) continue;         // " « »
    if (c == ' ' && (r.empty() || r.back() == ' ' || r.back() == '.')) continue;
    r += c;
  }
  while (!r.empty() && r.back() == ' ') r.pop_back();
  return core::AnsiUpperCaseN(r);
}

std::vector<std::string> Aliases(const std::string& label) {
  std::vector<std::string> out;
  std::stringstream ss(label);
  for (std::string a; std::getline(ss, a, '|');) out.push_back(Norm(a));
  return out;
}

// The name="..." values of the elements of one list (CP1251 in, UTF-8 out).
std::vector<std::string> Names(const std::string& list, const std::string& element) {
  std::vector<std::string> out;
  const std::string open = "<" + element + " name=\"";
  for (size_t at = list.find(open); at != std::string::npos; at = list.find(open, at + 1)) {
    const size_t b = at + open.size();
    const size_t e = list.find('"', b);
    if (e == std::string::npos) break;
    std::string v = list.substr(b, e - b);
    // The lists escape what they write (an organisation's quotes).
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"&quot;", "\""},
                                   {"&apos;", "'"},
                                   {"&lt;", "<"},
                                   {"&gt;", ">"},
                                   {"&amp;", "&"}})
      for (size_t at; (at = v.find(from)) != std::string::npos;) v.replace(at, from.size(), to);
    out.push_back(core::AnsiToUtf8(v));
  }
  return out;
}

struct TCount {
  int Hit = 0, Of = 0;
  double Ratio() const { return Of == 0 ? 1.0 : static_cast<double>(Hit) / Of; }
  std::string Text() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%5.1f%% (%d/%d)", 100 * Ratio(), Hit, Of);
    return buf;
  }
};

struct TScores {
  TCount PersonPrecision, PersonRecall, DatePrecision, DateRecall, RegionPrecision, RegionRecall,
      OrgPrecision, OrgRecall, EmailPrecision, EmailRecall, PhoneRecall;
  int Phones = 0;  // telephone numbers found that no label names: invented
  std::vector<std::string> Misses;
};

// The digits a telephone number is compared by: "+7 (495) 123-45-67",
// "8 (495) 123-45-67" and "(495) 123-45-67" are one number, "123-45-67"
// is another (it lost its area code).
std::string PhoneDigits(const std::string& text) {
  std::string d;
  for (char c : text)
    if (c >= '0' && c <= '9') d += c;
  if (d.size() == 11 && (d[0] == '7' || d[0] == '8')) d.erase(0, 1);
  return d;
}

bool AnyMatch(const std::vector<std::string>& aliases, const std::set<std::string>& got) {
  for (const std::string& a : aliases)
    if (got.count(a) != 0) return true;
  return false;
}

// An organisation found with a word or two more or less than the label
// (a legal form, a leading "проект") still names it.
bool OrgMatch(const std::string& alias, const std::string& got) {
  auto words = [](const std::string& s) {
    return 1 + static_cast<int>(std::count(s.begin(), s.end(), ' '));
  };
  if (alias == got) return true;
  const std::string& longer = alias.size() > got.size() ? alias : got;
  const std::string& shorter = alias.size() > got.size() ? got : alias;
  const size_t at = longer.find(shorter);
  if (at == std::string::npos) return false;
  const bool bounded = (at == 0 || longer[at - 1] == ' ') &&
                       (at + shorter.size() == longer.size() || longer[at + shorter.size()] == ' ');
  return bounded && words(longer) - words(shorter) <= 2;
}

// A floor a margin below the figure measured when it was set: the figure
// and its floor are printed, and the figure must not fall below it.
void ExpectFloor(const char* what, const TCount& c, double floor) {
  std::printf("  %-22s %s, floor %.0f%%\n", what, c.Text().c_str(), 100 * floor);
  EXPECT_GE(c.Ratio(), floor) << what;
}

class GoldSetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    lib_ = new core::testing::SharedLibrary(QAV_SO);
    morph_ = facts::testing::OpenMorph();
  }
  static void TearDownTestSuite() {
    delete morph_;
    morph_ = nullptr;
    delete lib_;
    lib_ = nullptr;
  }
  void SetUp() override {
    const char* vocab = std::getenv("VOSTREL_QAV_VOCAB");
    if (morph_ == nullptr || vocab == nullptr || !fs::is_directory(std::string(vocab) + "/FIO"))
      GTEST_SKIP() << "needs VOSTREL_DICTS and the vocabulary folder VOSTREL_QAV_VOCAB";
    ndx_ = lib_->Bind<TProcQAV_NDX>("ProcQAV_NDX");
    xml_ = lib_->Bind<TProcQAV_XML>("ProcQAV_XML");
    ::testing::internal::CaptureStdout();
    dic_ = lib_->Bind<TOpenVocs>("OpenVocs")(vocab);
    ::testing::internal::GetCapturedStdout();
    ASSERT_NE(dic_, nullptr);
  }
  void TearDown() override {
    if (dic_ != nullptr) lib_->Bind<TCloseVocs>("CloseVocs")(dic_);
  }

  TScores Score(const std::string& part, std::ofstream* dump) {
    TScores s;
    const bool file = part.find('/') != std::string::npos;
    const std::vector<TSentence> gold =
        ReadGold(file ? part : std::string(TESTDATA_DIR) + "/gold/" + part + ".txt");
    if (!file) {
      EXPECT_GT(gold.size(), 150u) << part;
    }
    int n = 0;
    for (const TSentence& g : gold) {
      ++n;
      const std::string plm = facts::testing::PlmOf(*morph_, core::Utf8ToAnsi(g.Text));
      const char* r[15] = {};
      EXPECT_EQ(0, ndx_(dic_, plm.c_str(), "", kDocumentDate, &r[0], &r[1], &r[2], &r[3], &r[4],
                        &r[5], &r[6], &r[7], &r[8], &r[9], &r[10], &r[11], &r[12], &r[13], &r[14]));
      // Telephone numbers and e-mail addresses are in the XML document
      // only (the index lists carry addresses).
      const std::string xml = XmlDocument(plm);
      const std::map<std::string, std::vector<std::string>> got = {
          {"per", Names(r[0], "fio")},    {"org", Names(r[1], "org")},
          {"date", Names(r[5], "date")},  {"reg", Names(r[6], "reg")},
          {"tel", Names(xml, "cnt_tel")}, {"email", Names(xml, "cnt_email")}};
      if (dump != nullptr)
        for (const auto& [kind, values] : got)
          for (const std::string& v : values)
            *dump << part << '\t' << n << '\t' << kind << '\t' << v << '\n';
      auto labels = [&g](std::initializer_list<const char*> kinds) {
        std::vector<std::vector<std::string>> out;
        for (const char* k : kinds) {
          auto [b, e] = g.Labels.equal_range(k);
          for (auto it = b; it != e; ++it) out.push_back(Aliases(it->second));
        }
        return out;
      };
      auto normSet = [&got](const char* kind) {
        std::set<std::string> out;
        for (const std::string& v : got.at(kind)) out.insert(Norm(v));
        return out;
      };
      auto miss = [&](const std::string& what) {
        s.Misses.push_back(part + " " + std::to_string(n) + ": " + what);
      };
      // Persons: any labelled person counts as right; recall over the
      // full names in the nominative.
      const std::set<std::string> persons = normSet("per");
      std::set<std::string> anyPerson;
      for (const auto& a : labels({"per", "per~", "per1"})) anyPerson.insert(a.begin(), a.end());
      for (const std::string& p : persons) {
        ++s.PersonPrecision.Of;
        if (anyPerson.count(p) != 0)
          ++s.PersonPrecision.Hit;
        else
          miss("wrong person " + core::AnsiToUtf8(p));
      }
      for (const auto& a : labels({"per"})) {
        ++s.PersonRecall.Of;
        if (AnyMatch(a, persons))
          ++s.PersonRecall.Hit;
        else
          miss("missed person " + core::AnsiToUtf8(a[0]));
      }
      const std::set<std::string> dates = normSet("date");
      std::set<std::string> goldDates;
      for (const auto& a : labels({"date"})) {
        goldDates.insert(a.begin(), a.end());
        ++s.DateRecall.Of;
        if (AnyMatch(a, dates))
          ++s.DateRecall.Hit;
        else
          miss("missed date " + a[0]);
      }
      for (const std::string& d : dates) {
        ++s.DatePrecision.Of;
        if (goldDates.count(d) != 0)
          ++s.DatePrecision.Hit;
        else
          miss("wrong date " + d);
      }
      std::set<std::string> places;
      const std::set<std::string> foundPlaces = normSet("reg");
      for (const auto& a : labels({"reg"})) {
        places.insert(a.begin(), a.end());
        ++s.RegionRecall.Of;
        if (AnyMatch(a, foundPlaces))
          ++s.RegionRecall.Hit;
        else
          miss("missed region " + core::AnsiToUtf8(a[0]));
      }
      for (const std::string& p : foundPlaces) {
        ++s.RegionPrecision.Of;
        if (places.count(p) != 0)
          ++s.RegionPrecision.Hit;
        else
          miss("wrong region " + core::AnsiToUtf8(p));
      }
      const std::set<std::string> orgs = normSet("org");
      const auto goldOrgs = labels({"org"});
      for (const auto& a : goldOrgs) {
        ++s.OrgRecall.Of;
        bool found = false;
        for (const std::string& alias : a)
          for (const std::string& o : orgs) found = found || OrgMatch(alias, o);
        if (found)
          ++s.OrgRecall.Hit;
        else
          miss("missed org " + core::AnsiToUtf8(a[0]));
      }
      for (const std::string& o : orgs) {
        ++s.OrgPrecision.Of;
        bool right = false;
        for (const auto& a : goldOrgs)
          for (const std::string& alias : a) right = right || OrgMatch(alias, o);
        if (right)
          ++s.OrgPrecision.Hit;
        else
          miss("wrong org " + core::AnsiToUtf8(o));
      }
      const std::set<std::string> emails = normSet("email");
      std::set<std::string> goldEmails;
      for (const auto& a : labels({"email"})) {
        goldEmails.insert(a.begin(), a.end());
        ++s.EmailRecall.Of;
        if (AnyMatch(a, emails))
          ++s.EmailRecall.Hit;
        else
          miss("missed e-mail " + core::AnsiToUtf8(a[0]));
      }
      for (const std::string& e : emails) {
        ++s.EmailPrecision.Of;
        if (goldEmails.count(e) != 0)
          ++s.EmailPrecision.Hit;
        else
          miss("wrong e-mail " + core::AnsiToUtf8(e));
      }
      std::set<std::string> phones, goldPhones;
      for (const std::string& t : got.at("tel")) phones.insert(PhoneDigits(t));
      for (auto [it, end] = g.Labels.equal_range("tel"); it != end; ++it) {
        const std::string& t = it->second;
        goldPhones.insert(PhoneDigits(t));
        ++s.PhoneRecall.Of;
        if (phones.count(PhoneDigits(t)) != 0)
          ++s.PhoneRecall.Hit;
        else
          miss("missed telephone " + t);
      }
      for (const std::string& t : got.at("tel"))
        if (goldPhones.count(PhoneDigits(t)) == 0) {
          ++s.Phones;
          miss("invented telephone " + t);
        }
    }
    std::printf(
        "%-8s persons P %s R %s | dates P %s R %s | regions P %s R %s | orgs P %s R %s\n"
        "%-8s e-mail P %s R %s | telephones R %s, invented %d\n",
        part.c_str(), s.PersonPrecision.Text().c_str(), s.PersonRecall.Text().c_str(),
        s.DatePrecision.Text().c_str(), s.DateRecall.Text().c_str(),
        s.RegionPrecision.Text().c_str(), s.RegionRecall.Text().c_str(),
        s.OrgPrecision.Text().c_str(), s.OrgRecall.Text().c_str(), "",
        s.EmailPrecision.Text().c_str(), s.EmailRecall.Text().c_str(), s.PhoneRecall.Text().c_str(),
        s.Phones);
    return s;
  }

  std::string XmlDocument(const std::string& Plm) {
    IStream* in = com_memory_stream_create(Plm.data(), Plm.size());
    IStream* out = com_memory_stream_create(nullptr, 0);
    std::string doc;
    if (xml_(dic_, nullptr, in, nullptr, kDocumentDate, 0, out) == 0) {
      const void* data = nullptr;
      uint64_t size = 0;
      if (com_memory_stream_data(out, &data, &size) == 1)
        doc.assign(static_cast<const char*>(data), size);
    }
    out->lpVtbl->Release(out);
    in->lpVtbl->Release(in);
    return doc;
  }

  static inline core::testing::SharedLibrary* lib_ = nullptr;
  static inline core::TPelgorDic* morph_ = nullptr;
  TProcQAV_NDX ndx_ = nullptr;
  TProcQAV_XML xml_ = nullptr;
  void* dic_ = nullptr;
};

TEST_F(GoldSetTest, HeldOutFloors) {
  std::unique_ptr<std::ofstream> dump;
  if (const char* path = std::getenv("VOSTREL_GOLD_DUMP"))
    dump = std::make_unique<std::ofstream>(path);
  const TScores tune = Score("tune", dump.get());
  const TScores held = Score("heldout", dump.get());
  // A labelled file of one's own (same form) is scored beside them.
  TScores extra;
  if (const char* path = std::getenv("VOSTREL_GOLD_EXTRA")) extra = Score(path, dump.get());
  if (std::getenv("VOSTREL_GOLD_MISSES") != nullptr)
    for (const TScores* s : {&tune, static_cast<const TScores*>(&extra)})
      for (const std::string& m : s->Misses) std::printf("  %s\n", m.c_str());
  // Measured: persons P 95.5% (85/89) R 89.0% (81/91), dates P and R 93.3%
  // (14/15), regions P 92.6% (25/27), organisations P 85.7% (18/21) R 75.0%
  // (18/24), e-mail R 2/2. One date is 6.7 points here, one e-mail 50.
  ExpectFloor("persons precision", held.PersonPrecision, 0.90);
  ExpectFloor("persons recall", held.PersonRecall, 0.84);
  ExpectFloor("dates precision", held.DatePrecision, 0.86);
  ExpectFloor("dates recall", held.DateRecall, 0.86);
  ExpectFloor("regions precision", held.RegionPrecision, 0.85);
  ExpectFloor("orgs precision", held.OrgPrecision, 0.78);
  ExpectFloor("orgs recall", held.OrgRecall, 0.66);
  ExpectFloor("e-mail recall", held.EmailRecall, 0.5);
  EXPECT_EQ(held.Phones, 0);
}

TEST_F(GoldSetTest, PressFloors) {
  std::unique_ptr<std::ofstream> dump;
  if (const char* path = std::getenv("VOSTREL_GOLD_DUMP"))
    dump = std::make_unique<std::ofstream>(std::string(path) + ".press");
  const TScores press = Score("press", dump.get());
  // Measured: persons P 86.8% (66/76) R 84.6% (66/78), dates P and R 100%
  // (56/56), regions P 93.3% (97/104) R 95.1% (97/102), organisations P
  // 85.4% (70/82) R 83.9% (52/62), e-mail P and R 100% (52/52), telephones
  // R 100% (51/51), none invented.
  ExpectFloor("persons precision", press.PersonPrecision, 0.82);
  ExpectFloor("persons recall", press.PersonRecall, 0.80);
  ExpectFloor("dates precision", press.DatePrecision, 0.95);
  ExpectFloor("dates recall", press.DateRecall, 0.95);
  ExpectFloor("regions precision", press.RegionPrecision, 0.88);
  ExpectFloor("regions recall", press.RegionRecall, 0.90);
  ExpectFloor("orgs precision", press.OrgPrecision, 0.80);
  ExpectFloor("orgs recall", press.OrgRecall, 0.78);
  ExpectFloor("e-mail precision", press.EmailPrecision, 0.95);
  ExpectFloor("e-mail recall", press.EmailRecall, 0.95);
  ExpectFloor("telephones recall", press.PhoneRecall, 0.95);
  EXPECT_EQ(press.Phones, 0) << "invented telephone numbers";
}

}  // namespace
