// Pre-index documents of real sample pages. The committed golden pairs
// (testdata/golden/NAME.plm, the PLM text the real morph.so wrote for the
// sample page, and NAME.pre, its pre-index document) are checked always; the
// real library with its dictionaries (VOSTREL_DICTS; skipped without them)
// is checked to still write those PLM texts, the archive mode is run end to
// end, and the word and sentence numbers are compared with those of the
// core PLM reader.
//
// Set VOSTREL_UPDATE_GOLDEN=1 to rewrite the golden files after a change of
// the dictionaries or the writer; check the differences before committing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "core/pelgor_dic.h"
#include "core/plm_file.h"
#include "core/string_list.h"
#include "core/zip_file.h"
#include "index/text/web_text.h"
#include "pipeline/gostrin.h"
#include "pipeline/pre_index_format.h"
#include "pipeline/tests/gostrin_fixture.h"
#include "pipeline/tests/plm_reader_check.h"

namespace pipeline {
namespace {

namespace fs = std::filesystem;
using core::testing::ReadFile;
using core::testing::TempDir;

const std::string kGolden = std::string(TESTDATA_DIR) + "/golden/";
const std::string kSample = std::string(VOSTREL_SOURCE_DIR) + "/data/sample/";

struct Page {
  const char* name;    // golden file name
  const char* sample;  // the page under data/sample/
};
// A manual page with links and e-mail addresses, a page of fortunes, an
// HTML page.
const Page kPages[] = {{"nologin", "manpages/nologin.5.txt"},
                       {"fortunes", "fortunes/2001.03-001.txt"},
                       {"upload", "maint-guide/upload.ru.html"}};

const char* Dictionaries() {
  const char* d = std::getenv("VOSTREL_DICTS");
  if (d == nullptr || !fs::exists(std::string(d) + "/ru/big.bin")) return nullptr;
  return d;
}
bool UpdateGolden() {
  const char* u = std::getenv("VOSTREL_UPDATE_GOLDEN");
  return u != nullptr && std::string(u) == "1";
}

std::string PreIndexOf(const TGostrin& g, const std::string& plm, const std::string& htm) {
  core::TStringList res, sres;
  core::TIntegerList beg, end;
  g.HTMExtractLIIInfo(htm, beg, end);
  g.PLM2PreIndex("", plm, res, sres, 0, beg, end, htm);
  return BuildPreIndexText(sres, res);
}

// The structure every pre-index document has: the markers, shift lines with
// rising word numbers, index lines of six fields.
void CheckShape(const std::string& pre) {
  core::TStringList lines;
  lines.SetText(pre);
  ASSERT_GE(lines.Count(), 4);
  ASSERT_EQ(lines[0], "<shifts>");
  int i = 1;
  long last = 0;
  for (; i < lines.Count() && lines[i] != "</shifts>"; ++i) {
    const std::string& l = lines[i];
    const size_t tab = l.find('\t');
    ASSERT_NE(tab, std::string::npos) << l;
    const long word = std::stol(l.substr(0, tab));
    EXPECT_GT(word, last) << l;
    last = word;
    EXPECT_GE(std::stol(l.substr(tab + 1)), 0) << l;
  }
  ASSERT_LT(i + 1, lines.Count());
  ASSERT_EQ(lines[i + 1], "<index>");
  for (i += 2; i < lines.Count() && lines[i] != "</index>"; ++i) {
    const std::string& l = lines[i];
    EXPECT_EQ(std::count(l.begin(), l.end(), '\t'), 5) << l;
    EXPECT_EQ(l[0], '\t') << l;
    EXPECT_EQ(std::count(l.begin(), l.end(), '|'), 2) << l;
  }
  EXPECT_EQ(i, lines.Count() - 1);
}

TEST(GoldenPreIndex, CommittedPlmGivesCommittedPre) {
  testing::GostrinHarness h;
  ASSERT_EQ(h.Start({testing::kNoMorph, "CheckTagInfoLII=TRUE"}), "");
  for (const Page& p : kPages) {
    SCOPED_TRACE(p.name);
    const std::string plm_path = kGolden + p.name + ".plm";
    ASSERT_TRUE(fs::exists(plm_path)) << "the golden file is missing: " << plm_path;
    const std::string pre = PreIndexOf(*h.g, ReadFile(plm_path), ReadFile(kSample + p.sample));
    CheckShape(pre);
    if (UpdateGolden()) core::testing::WriteFile(kGolden + p.name + ".pre", pre);
    EXPECT_EQ(pre, ReadFile(kGolden + p.name + ".pre"));
  }
}

class RealMorph : public ::testing::Test {
 protected:
  void SetUp() override {
    dicts_ = Dictionaries();
    if (dicts_ == nullptr) GTEST_SKIP() << "VOSTREL_DICTS does not name built dictionaries";
  }
  std::string Settings() const {
    return std::string("MorphDLLPath=") + MORPH_SO_DIR + "\nMorphVocsPath=" + dicts_ + "\n";
  }
  const char* dicts_ = nullptr;
};

TEST_F(RealMorph, LibraryStillWritesTheGoldenPlm) {
  core::TStringList ini;
  ini.SetText(Settings());
  core::TPelgorDic morph("/", &ini, core::TPelgorDic::Flavor::kPipeline);
  ASSERT_EQ(morph.Open(), 0);
  for (const Page& p : kPages) {
    SCOPED_TRACE(p.name);
    char* sts = nullptr;
    const char* plm = morph.MorphPChrProc(ReadFile(kSample + p.sample).c_str(), &sts);
    ASSERT_NE(plm, nullptr);
    if (UpdateGolden()) core::testing::WriteFile(kGolden + p.name + ".plm", plm);
    EXPECT_EQ(std::string(plm), ReadFile(kGolden + p.name + ".plm"));
  }
}

// On the library's PLM texts of real Russian pages: the word pass's line
// reader reads every line as GetPLMInfoFromPChar does, and the archive
// mode's pre-index text with the hyphen parts gathered as the lines are
// read is the one the part lemmas found beforehand give, ranked or not.
TEST_F(RealMorph, WordPassReaderAndGatheredPartsOnSamplePages) {
  std::vector<std::string> pages;
  for (const char* folder : {"fortunes", "debian-faq"})
    for (const auto& f : fs::directory_iterator(kSample + folder)) pages.push_back(f.path());
  std::sort(pages.begin(), pages.end());
  int with_parts = 0;
  for (const bool ranked : {true, false}) {
    testing::GostrinHarness h;
    h.ini.SetText(Settings());
    ASSERT_EQ(h.Start({"PLMCreate=TRUE", ranked ? "WithCalcRank=TRUE" : "WithCalcRank=FALSE"}), "");
    for (size_t i = 0; i < pages.size(); i += ranked ? 1 : 5) {
      SCOPED_TRACE(pages[i]);
      const std::string htm = ReadFile(pages[i]);
      char* sts = nullptr;
      const char* result = h.g->MrfDic->MorphPChrProc(htm.c_str(), &sts);
      ASSERT_NE(result, nullptr);
      const std::string plm = result;
      if (ranked) {
        ASSERT_GT(testing::ExpectReadersAgree(plm), 0);
      }
      core::TIntegerList beg, end, beg2, end2, beg3, end3;
      std::string gathered, gathered_shifts, found, found_shifts, plain, plain_shifts;
      h.g->PLM2PreIndexTextWithParts("", plm, gathered, gathered_shifts, 0, beg, end, htm);
      const TGostrin::TPartLemmas parts = h.g->HyphenPartLemmas(plm);
      h.g->PLM2PreIndexText("", plm, found, found_shifts, 0, beg2, end2, htm, &parts);
      ASSERT_EQ(gathered, found);
      ASSERT_EQ(gathered_shifts, found_shifts);
      h.g->PLM2PreIndexText("", plm, plain, plain_shifts, 0, beg3, end3, htm);
      if (plain != found) ++with_parts;
    }
  }
  // Pages with hyphenated words the dictionary knows whole were among them.
  EXPECT_GT(with_parts, 5);
}

// The libraries count words and sentences from the same PLM text: the
// pre-index word and sentence numbers must be theirs, also on a page with
// links and e-mail addresses.
TEST_F(RealMorph, WordAndSentenceNumbersAgreeWithThePlmReader) {
  const std::string plm = ReadFile(kGolden + std::string("nologin.plm"));
  ASSERT_FALSE(plm.empty()) << "the golden file nologin.plm is missing";
  testing::GostrinHarness h;
  ASSERT_EQ(h.Start({testing::kNoMorph, "WithCalcRank=FALSE"}), "");
  core::TStringList res, sres;
  core::TIntegerList beg, end;
  h.g->PLM2PreIndex("", plm, res, sres, 0, beg, end, "");
  // Offset of each counted word's first character -> pre-index word number.
  std::map<long, long> word_at;
  for (int i = 0; i < sres.Count(); ++i) {
    const std::string& l = sres[i];
    word_at[std::stol(l.substr(l.find('\t') + 1)) - 1] = std::stol(l.substr(0, l.find('\t')));
  }
  core::TStringList lines;
  lines.SetText(plm);
  core::TPLMFile file(lines, 5);
  // Pre-index word number -> sentence number of its LEM, HREF or EMAIL line.
  std::map<long, long> sentence_of;
  for (int i = 0; i < res.Count(); ++i) {
    core::TStringList f;
    f.SetDelimiter('\t');
    f.SetStrictDelimiter(true);
    f.SetDelimitedText(res[i]);
    if (f[1] != "LEM" && f[1] != "HREF" && f[1] != "EMAIL") continue;
    core::TStringList pos;
    pos.SetDelimiter('|');
    pos.SetStrictDelimiter(true);
    pos.SetDelimitedText(f[5]);
    sentence_of[std::stol(pos[0])] = std::stol(pos[2]);
  }
  int links = 0;
  int checked = 0;
  std::map<long, int> sentence_shift;  // ours minus the reader's, and how often
  for (int32_t i = 0; i < file.Count(); ++i) {
    const core::TPLMStr* r = file.GetPlmStrs(i);
    if (file.GetPropIsShift(i) || r->PosInDoc <= 0) continue;
    const auto it = word_at.find(r->Pos);
    ASSERT_NE(it, word_at.end()) << "word " << r->UpperFirstStr << " at " << r->Pos;
    // One numbering: the reader's running word number is the pre-index
    // word number, links and e-mail addresses included.
    EXPECT_EQ(it->second, r->PosInDoc) << r->UpperFirstStr << " at " << r->Pos;
    ++checked;
    if (r->UpperFirstStr.find('@') != std::string::npos ||
        r->UpperFirstStr.find("://") != std::string::npos)
      ++links;
    ++sentence_shift[sentence_of[it->second] - r->Sentence];
  }
  EXPECT_GE(links, 6);
  EXPECT_GT(checked, 100);
  // The SENT lines carry the library's sentence marks, and so does the
  // reader's sentence number of every word.
  ASSERT_EQ(sentence_shift.size(), 1u);
  EXPECT_EQ(sentence_shift.begin()->first, 0);
  int sent_lines = 0;
  for (int i = 0; i < res.Count(); ++i)
    if (res[i].rfind("\tSENT\t@\t", 0) == 0) ++sent_lines;
  EXPECT_EQ(sent_lines, 31);
}

TEST_F(RealMorph, ArchiveModeEndToEnd) {
  TempDir data;
  core::TZipFile z;
  for (const Page& p : kPages) {
    z.AddFile(std::string(p.name) + ".htm");
    z.SetUncompressed(z.Count() - 1, ReadFile(kSample + p.sample));
  }
  z.SaveToFile(data / "01htm.zip");
  testing::GostrinHarness h;
  h.ini.SetText(Settings());
  ASSERT_EQ(h.Start({"PLMCreate=TRUE", "PRECreate=TRUE", "CheckTagInfoLII=TRUE"}), "");
  h.g->ProcZipFile(data / "01htm.zip");
  for (const char* archive : {"01plm.zip", "01pre.zip"})
    EXPECT_EQ(std::system(("unzip -tqq " + (data / archive) + " >/dev/null").c_str()), 0);
  core::TZipFile pre, plm;
  pre.LoadFromFile(data / "01pre.zip");
  plm.LoadFromFile(data / "01plm.zip");
  ASSERT_EQ(pre.Count(), 3);
  for (int32_t i = 0; i < pre.Count(); ++i) {
    SCOPED_TRACE(pre.GetName(i));
    // With the library at hand the parts of hyphenated whole words are
    // indexed too (NAME.parts.pre): the lines of the PLM text alone stay,
    // only their ranks may grow with the parts' counts.
    const std::string got = pre.GetUncompressed(i);
    const std::string parts = kGolden + kPages[i].name + ".parts.pre";
    if (UpdateGolden()) core::testing::WriteFile(parts, got);
    EXPECT_EQ(got, ReadFile(parts));
    const auto unranked = [](const std::string& text) {
      std::multiset<std::string> out;
      core::TStringList l;
      l.SetText(text);
      for (int k = 0; k < l.Count(); ++k) {
        std::string line = l[k];
        const size_t tab4 =
            line.find('\t', line.find('\t', line.find('\t', line.find('\t') + 1) + 1) + 1);
        const size_t tab5 = tab4 == std::string::npos ? tab4 : line.find('\t', tab4 + 1);
        if (tab5 != std::string::npos) line.erase(tab4 + 1, tab5 - tab4 - 1);
        out.insert(line);
      }
      return out;
    };
    const std::multiset<std::string> all = unranked(got);
    for (const std::string& line : unranked(ReadFile(kGolden + kPages[i].name + ".pre")))
      EXPECT_EQ(1u, all.count(line) >= 1 ? 1u : 0u) << line;
    EXPECT_EQ(plm.GetUncompressed(i), ReadFile(kGolden + kPages[i].name + ".plm"));
  }
}

// The ZUD and trigram ZUD modes on the same pages: the ZUD document carries
// the very pre-index and PLM texts of the archive mode, escaped, and every
// document of both modes is well-formed XML in its declared code page.
TEST_F(RealMorph, ZudModesEndToEnd) {
  const auto escape = [](std::string_view s) { return idx::ReplaceXMLStr(s); };

  for (const bool trigram : {false, true}) {
    SCOPED_TRACE(trigram ? "trigram" : "zud");
    TempDir data;
    core::TZipFile z, hdr;
    for (const Page& p : kPages) {
      z.AddFile(std::string(p.name) + ".htm");
      z.SetUncompressed(z.Count() - 1, ReadFile(kSample + p.sample));
      hdr.AddFile(std::string(p.name) + ".hdr");
      hdr.SetUncompressed(hdr.Count() - 1, "DocID=" + std::to_string(hdr.Count()) + "\n");
    }
    z.SaveToFile(data / "01htm.zip");
    hdr.SaveToFile(data / "01hdr.zip");
    testing::GostrinHarness h;
    h.ini.SetText(Settings());
    ASSERT_EQ(h.Start({"PLMCreate=TRUE", "CreateZUDFile=TRUE", "CheckTagInfoLII=TRUE",
                       trigram ? "TrigramCreate=TRUE" : "TrigramCreate=FALSE"}),
              "");
    h.g->ProcFilePath(data.path());
    ASSERT_TRUE(fs::exists(data / "01htm.good")) << h.out.str();
    core::TZipFile zud;
    zud.LoadFromFile(data / "01zud.zip");
    ASSERT_EQ(zud.Count(), 3);
    for (int32_t i = 0; i < zud.Count(); ++i) {
      SCOPED_TRACE(zud.GetName(i));
      const std::string doc = zud.GetUncompressed(i);
      core::testing::WriteFile(data / "doc.xml", doc);
      EXPECT_EQ(std::system(("xmllint --noout " + (data / "doc.xml") + " >/dev/null").c_str()), 0);
      const std::string plm = ReadFile(kGolden + kPages[i].name + ".plm");
      EXPECT_NE(doc.find("<plm_file>\n" + escape(plm) + "\n</plm_file>\n"), std::string::npos);
      if (trigram) {
        EXPECT_NE(doc.find("\tTRGM\t"), std::string::npos);
        EXPECT_EQ(doc.find("\tLEM\t"), std::string::npos);
        continue;
      }
      const std::string pre = ReadFile(kGolden + kPages[i].name + ".parts.pre");
      const size_t index = pre.find("<index>\n") + 8;
      const std::string lines = pre.substr(index, pre.size() - index - 9);  // "</index>\n"
      EXPECT_NE(doc.find(pre.substr(0, index) + escape(lines) + "\n</index>\n"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace pipeline
