/*
 * Feeds hand-made token lists and HTML text to the index builder and compares the occurrences it
 * records, printed as strings, with the ones expected. Test text is written in UTF-8, turned into
 * cp1251 on its way into the readers, and turned back before it is compared. The tests of a
 * fixture work on the builder fi_ and the folder dir_; a document is added with AddDoc before a
 * reader records anything for it. Occurrences pile up in fi_, so the Read helpers note how many
 * there were and return only the new ones.
 */
#include <gtest/gtest.h>

#include "builder/first_index.h"
#include "builder/proc_list_format.h"
#include "builder/tests/first_index_fixture.h"
#include "builder/tests/sample_fixture.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/zip_file.h"
#include "index/pack_int.h"

namespace builder {
namespace {

using core::Cp;
using test_util::Join;

// A token line as the morphology library writes it: the token padded to 32
// columns, its length, its offset, its source length, the kind, the marks
// and the lemma part. marker empty: no lemma part.
std::string Tok(const std::string& utf8_token, int offset, const std::string& kind,
                const std::string& marks, const std::string& marker, const std::string& lemma) {
  std::string t = Cp(utf8_token);
  // Sizes count cp1251 bytes, one to a letter: "стали" is 5 long and gets 27 spaces. A token of 32
  // or more bytes still needs one space, or it would run into its length.
  std::string line = t + std::string(t.size() < 32 ? 32 - t.size() : 1, ' ');
  line += std::to_string(t.size()) + " " + std::to_string(offset) + " " + std::to_string(t.size()) +
          " " + Cp(kind) + Cp(marks);
  if (!marker.empty()) line += " " + marker + " " + Cp(lemma);
  return line;
}

// Two leading spaces make the line a further reading of the token above it; with a single one, as
// the short line case shows, nothing is recorded.
std::string Var(const std::string& line) { return "  " + line; }

class PlmReaderTest : public test_util::FirstIndexFixture {
 protected:
  void SetUp() override {
    Open({"SaveDocDateLoad=FALSE"});
    Begin();
  }
  // Occurrences of the list reader and of the in-memory reader for lines.
  std::pair<std::string, std::string> Read(const std::vector<std::string>& lines, int32_t abz = 0) {
    // Set on each call, because fi_ lives through the whole test and would carry the increment of
    // one case into the next.
    fi_->AbzPosIncrement = abz;
    core::TStringList sl;
    std::string text;
    for (const std::string& l : lines) {
      sl.Add(l);
      text += l + "\r\n";
    }
    const size_t before = Occurrences().size();
    fi_->AddDoc(0, 1, 0);
    fi_->SetLastDocNamePath("a", "/d");
    fi_->ProcPlmFile(1, sl, 0, 0);
    std::vector<std::string> all = Occurrences();
    const std::string list =
        Join(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()));
    fi_->AddDoc(0, 2, 0);
    fi_->SetLastDocNamePath("b", "/d");
    fi_->ProcPlmFileStr(2, text, 0, 0);
    std::vector<std::string> all2 = Occurrences();
    // Skips what was there before plus what the list reader has just added, leaving the records of
    // the second document alone.
    return {list, Join(std::vector<std::string>(all2.begin() + static_cast<long>(all.size()),
                                                all2.end()))};
  }
};

// An occurrence prints as type:name:position:sentence:length:rank. Type 30 is the form as it
// stands in the text, 10 its lemma, and 2 a sentence, written twice: under "@" and under its
// number. Only the list reader gives sentence records, which is why the two expected strings
// differ.
TEST_F(PlmReaderTest, TokensLemmasAndSentences) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    int32_t abz;
    std::string list, mem;  // UTF-8
  };
  // Names are cut to 40 characters, so 50 letters in form and lemma come back as 40 capitals.
  const std::string long50(50, 'q');
  const std::string upper40(40, 'Q');
  // In "sentences", b and c have no mark of their own and stay in sentence 1, and the full stop
  // takes no position, so d is at 4. Sentence 1 is written as 1 with length 3 only after d has
  // opened sentence 2; the last one is written at the end. In the paragraph case b lands on 1 + 10
  // + 1 = 12; counting the mark on both the separator and the word would give 22. A lemma repeated
  // at the same offset is recorded once.
  const std::vector<Case> cases = {
      {"three readings of one token",
       {Tok("стали", 0, " ЛЕ ", " СТС1", "-", "сталь"),
        Var(Tok("стали", 0, " ЛЕ ", "", "-", "стать")),
        Var(Tok("стали", 0, " ЛЕ ", "", "-", "сталь"))},
       0,
       "30:СТАЛИ:1:1:0:0;10:СТАЛЬ:1:1:0:0;10:СТАТЬ:1:1:0:0;2:@:1:1:1:99;2:1:1:1:1:99;",
       "30:СТАЛИ:1:1:0:0;10:СТАЛЬ:1:1:0:0;10:СТАТЬ:1:1:0:0;"},
      {"same offset on two first lines adds only the new lemma",
       {Tok("дом", 5, " ЛЕ ", "", "-", "дом"), Tok("дом", 5, " ЛЕ ", "", "-", "дома")},
       0,
       "30:ДОМ:1:0:0:0;10:ДОМ:1:0:0:0;10:ДОМА:1:0:0:0;2:@:1:0:1:99;2:0:1:0:1:99;",
       "30:ДОМ:1:0:0:0;10:ДОМ:1:0:0:0;10:ДОМА:1:0:0:0;"},
      {"sentences",
       {Tok("a", 0, " ЛЕ ", " СТС1", "-", "a"), Tok("b", 2, " ЛЕ ", "", "-", "b"),
        Tok("c", 4, " ЛЕ ", "", "-", "c"), Tok(".", 5, " РЗД ", "", "", ""),
        Tok("d", 7, " ЛЕ ", " СТС2", "-", "d"), Tok("e", 9, " ЛЕ ", "", "-", "e")},
       0,
       "30:A:1:1:0:0;10:A:1:1:0:0;30:B:2:1:0:0;10:B:2:1:0:0;30:C:3:1:0:0;10:C:3:1:0:0;"
       "30:D:4:2:0:0;10:D:4:2:0:0;2:@:1:1:3:99;2:1:1:1:3:99;30:E:5:2:0:0;10:E:5:2:0:0;"
       "2:@:4:2:2:99;2:2:4:2:2:99;",
       "30:A:1:1:0:0;10:A:1:1:0:0;30:B:2:1:0:0;10:B:2:1:0:0;30:C:3:1:0:0;10:C:3:1:0:0;"
       "30:D:4:2:0:0;10:D:4:2:0:0;30:E:5:2:0:0;10:E:5:2:0:0;"},
      {"paragraph increment, once for a separator and the word after it",
       {Tok("a", 0, " ЛЕ ", "", "-", "a"), Tok("-", 1, " РЗД ", " АБЗ2", "", ""),
        Tok("b", 3, " ЛЕ ", " АБЗ2", "-", "b")},
       10,
       "30:A:1:0:0:0;10:A:1:0:0:0;30:B:12:0:0:0;10:B:12:0:0:0;2:@:1:0:12:99;2:0:1:0:12:99;",
       "30:A:1:0:0:0;10:A:1:0:0:0;30:B:12:0:0:0;10:B:12:0:0:0;"},
      {"short line, single leading space",
       {std::string(34, 'x'), " " + Tok("a", 0, " ЛЕ ", " АБЗ1 СТС5", "-", "a")},
       10,
       "",
       ""},
      {"word without lemma: the in-memory reader takes the form",
       {Tok("Москва", 0, " ЛЕ ", "", "", "")},
       0,
       "",
       "30:МОСКВА:1:0:0:0;10:МОСКВА:1:0:0:0;"},
      {"50-character form and lemma",
       {Tok(long50, 0, " ИЛЕ ", "", "+", long50)},
       0,
       "30:" + upper40 + ":1:0:0:0;10:" + upper40 + ":1:0:0:0;2:@:1:0:1:99;2:0:1:0:1:99;",
       "30:" + upper40 + ":1:0:0:0;10:" + upper40 + ":1:0:0:0;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [list, mem] = Read(c.lines, c.abz);
    EXPECT_EQ(core::AnsiToUtf8(list), c.list);
    EXPECT_EQ(core::AnsiToUtf8(mem), c.mem);
  }
}

TEST_F(PlmReaderTest, ShiftsAndCountOfTheZone) {
  core::TStringList sl;
  sl.Add(Tok("a", 3, " ЛЕ ", "", "-", "a"));
  sl.Add(Tok("b", 10, " ЛЕ ", "", "-", "b"));
  sl.Add(Var(Tok("b", 10, " ЛЕ ", "", "-", "bb")));
  fi_->AddDoc(0, 1, 0);
  fi_->SetLastDocNamePath("a", "/d");
  std::string shifts;
  fi_->ProcPlmFile(1, sl, 0, 0, &shifts);
  // Three lines but two words: the further reading of b shares its offset 10 and adds no shift.
  EXPECT_EQ(fi_->GetDocShift(0, 0).Count, 2);
  EXPECT_EQ(fi_->PrevShift, 11);  // offset + 1 of the last word
  // The packed offsets stored with the document: 4, then 7 further.
  std::string want;
  idx::PutPackInt(&want, 4);
  idx::PutPackInt(&want, 7);
  EXPECT_EQ(shifts, want);
  std::string mem;
  fi_->AddDoc(0, 2, 0);
  fi_->ProcPlmFileStr(2, sl.Text(), 0, 0, &mem);
  EXPECT_EQ(mem, want);
}

TEST_F(PlmReaderTest, MissingFile) { EXPECT_EQ(fi_->ProcPlmFile(1, (dir_ / "none.plm"), 0), -1); }

// The PLM text of the morphology library itself: the word seen only as
// "раму" is found by its lemma.
TEST_F(PlmReaderTest, MorphologyLibraryText) {
  test_util::TMorphLib morph;
  // Without the built dictionaries there is no text to read, so the test is skipped rather than
  // failed.
  if (!morph.Ok()) GTEST_SKIP() << "VOSTREL_DICTS does not name the built dictionaries";
  const std::string plm = morph.Plm(Cp("Мама мыла раму. Папа читал книгу."));
  core::TStringList sl;
  sl.SetText(plm);
  fi_->AddDoc(0, 1, 0);
  fi_->SetLastDocNamePath("a", "/d");
  fi_->ProcPlmFile(1, sl, 0, 0);
  fi_->AddDoc(0, 2, 0);
  fi_->SetLastDocNamePath("b", "/d");
  fi_->ProcPlmFileStr(2, plm, 0, 0);
  const std::string occ = core::AnsiToUtf8(Join(Occurrences()));
  EXPECT_NE(occ.find("30:РАМУ:3:"), std::string::npos) << occ;
  // The nominative does not occur in the text, so it may appear as a lemma only, never as a form.
  EXPECT_EQ(occ.find("30:РАМА:"), std::string::npos) << occ;
  size_t n = 0;
  for (size_t at = occ.find("10:РАМА:3:"); at != std::string::npos;
       at = occ.find("10:РАМА:3:", at + 1))
    ++n;
  EXPECT_EQ(n, 2u) << occ;  // once from each reader
  EXPECT_NE(occ.find("10:КНИГА:6:"), std::string::npos) << occ;
  EXPECT_NE(occ.find("2:@:4:"), std::string::npos) << occ;  // the second sentence
}

class HtmReaderTest : public test_util::FirstIndexFixture {
 protected:
  void SetUp() override {
    Open({"SaveDocDateLoad=FALSE"});
    Begin();
    fi_->CreateFromHtm = true;
    // With lemmas asked for, HTML that is not empty raises an error, as ModesThatNeedLemmas
    // checks, so the word form tests need these off.
    fi_->CreateLemIndex = fi_->CreateTermIndex = false;
  }
  std::string Read(const std::string& utf8) {
    core::TStringList sl;
    sl.SetText(Cp(utf8));
    const size_t before = Occurrences().size();
    fi_->AddDoc(0, 1, 0);
    fi_->SetLastDocNamePath("a", "/d");
    EXPECT_EQ(fi_->ProcHtmFile(1, sl, 0), 0);
    std::vector<std::string> all = Occurrences();
    return core::AnsiToUtf8(
        Join(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end())));
  }
};

TEST_F(HtmReaderTest, WordForms) {
  const std::string l100(100, 'w');
  struct Case {
    const char* name;
    std::string html, occ;
  };
  // The parts of a hyphenated word share its position, while a run of 100 letters is split into 64
  // and 36 at positions 1 and 2. A tag name may have up to 63 characters; with 64 the name is
  // indexed as a word. Entity names and the text inside a script are indexed like other words.
  const std::vector<Case> cases = {
      {"hyphenated word and its parts", "<p>Северо-Запад</p>",
       "30:СЕВЕРО-ЗАПАД:1:0:0:0;30:СЕВЕРО:1:0:0:0;30:ЗАПАД:1:0:0:0;"},
      {"trailing hyphens", "ёж-- Ёлка", "30:ЁЖ:1:0:0:0;30:ЁЛКА:2:0:0:0;"},
      {"100 letters", l100,
       "30:" + std::string(64, 'W') + ":1:0:0:0;30:" + std::string(36, 'W') + ":2:0:0:0;"},
      {"no tag after a space", "< b>x", "30:B:1:0:0:0;30:X:2:0:0:0;"},
      {"tag name of 64 characters", "<" + std::string(64, 'a') + ">",
       "30:" + std::string(64, 'A') + ":1:0:0:0;"},
      {"tag name of 63 characters", "<" + std::string(63, 'a') + " x=1>y", "30:Y:1:0:0:0;"},
      {"entities and scripts", "a&nbsp;b<script>var</script>",
       "30:A:1:0:0:0;30:NBSP:2:0:0:0;30:B:3:0:0:0;30:VAR:4:0:0:0;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read(c.html), c.occ);
  }
}

TEST_F(HtmReaderTest, ModesThatNeedLemmas) {
  core::TStringList sl;
  sl.Add("<p>word</p>");
  fi_->AddDoc(0, 1, 0);
  fi_->CreateLemIndex = true;
  try {
    fi_->ProcHtmFile(1, sl, 0);
    ADD_FAILURE() << "no error";
  } catch (const core::Exception& e) {
    EXPECT_STREQ(e.what(), "PLM empty and DOC no empty!");
  }
  // An empty text passes even while lemmas are asked for; only text that would be left without
  // them raises the error.
  EXPECT_EQ(fi_->ProcHtmFile(1, core::TStringList(), 0), 0);
  // With HTML reading off the answer is -1 instead of an exception, although CreateLemIndex is
  // still set.
  fi_->CreateFromHtm = false;
  EXPECT_EQ(fi_->ProcHtmFile(1, sl, 0), -1);
  EXPECT_EQ(Join(Occurrences()), "");
}

TEST(HtmTagTest, IsTag) {
  bool close = false;
  std::string name;
  size_t end = 0;
  EXPECT_TRUE(TFirstIndex::IsTag("</a_b-1 x>", 0, close, name, end));
  EXPECT_TRUE(close);
  EXPECT_EQ(name, "a_b-1");
  // The end is the index of the closing bracket itself, not the place after it.
  EXPECT_EQ(end, 9u);
  EXPECT_FALSE(TFirstIndex::IsTag("<a", 0, close, name, end));
  EXPECT_FALSE(TFirstIndex::IsTag("<a.b>", 0, close, name, end));
  // The name is well formed and the bracket is there, but too far off: the search for it is
  // bounded.
  const std::string far = "<a " + std::string(5000, 'x') + ">";
  EXPECT_FALSE(TFirstIndex::IsTag(far, 0, close, name, end));
}

// A PLM member of a pipeline archive with its CIF result beside it, and a
// plain PLM file whose CIF is named by the list.
TEST_F(PlmReaderTest, ListedPlmWithCif) {
  const std::string plm = Tok("банки", 0, " ЛЕ ", " СТС1", "-", "банк") + "\r\n";
  const std::string cif =
      "  <Terms>\n    <Concept Id=\"101\" Rank=\"30\" Name=\"BANK\"/>\n  </Terms>\n"
      "  <LemEntries>\n    <LemEntry BegPos=\"0\" SentNum=\"1\" PosInDoc=\"1\">\n"
      "        <Concept Id=\"101\"/>\n  </LemEntries>\n";
  // The list names only splm.zip/d.plm and gives no CIF, so the result has to be found as d.cif in
  // scif.zip in the same folder.
  for (auto [zip_name, member, body] :
       {std::tuple{"splm.zip", "d.plm", plm}, std::tuple{"scif.zip", "d.cif", Cp(cif)}}) {
    core::TZipFile zip;
    zip.AddFile(member);
    zip.SetUncompressed(0, body);
    zip.SaveToFile(dir_ / zip_name);
  }
  dir_.Write("p.plm", plm);
  dir_.Write("other.cif", Cp(cif));
  fi_->MaxHtmSize = 1000;
  TArchiveSlots z(0);
  for (auto [id, path, ald] : {std::tuple{int64_t{1}, dir_ / "splm.zip/d.plm", std::string()},
                               std::tuple{int64_t{2}, dir_ / "p.plm", dir_ / "other.cif"}}) {
    TDocFileListItem item;
    item.DocId = id;
    fi_->AddDoc(0, id, 0);
    fi_->ProcOneFileFromList(item, path, ald, z, 0);
    EXPECT_EQ(item.Error, 0);
  }
  // The archive member (no sentences), then the plain file (sentences).
  EXPECT_EQ(core::AnsiToUtf8(Join(Occurrences())),
            "30:БАНКИ:1:1:0:0;10:БАНК:1:1:0:0;20:BANK:1:1:1:30;40:BANK:1:1:1:30;"
            "30:БАНКИ:1:1:0:0;10:БАНК:1:1:0:0;2:@:1:1:1:99;2:1:1:1:1:99;20:BANK:1:1:1:30;"
            "40:BANK:1:1:1:30;");
  // GetDoc counts from 0 in the order of adding, not by document id. The name is the file's
  // without its extension, set by ProcOneFileFromList, since this test never calls
  // SetLastDocNamePath.
  EXPECT_EQ(fi_->GetDoc(0).DocFile, "d");
  EXPECT_EQ(fi_->GetDoc(1).DocFile, "p");
}

}  // namespace
}  // namespace builder
