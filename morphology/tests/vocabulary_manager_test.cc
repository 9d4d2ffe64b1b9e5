/*
 * Checks CVocabularyManager on a small dictionary that the fixture writes to a temporary folder
 * and loads before each of its tests. findRu turns a CP1251 word into readings that hold ids and a
 * cut length, not text; the manager's decode and normal-form calls turn these back, and Describe
 * joins the result for comparison. Other tests follow a word to its paradigm's forms, build
 * readings from text, and compare automata mapped from images with those loaded from files. Tests
 * outside the fixture cover absent and damaged files and the free functions.
 */
#include "morphology/vocabulary_manager.h"

#include <gtest/gtest.h>

#include "core/cp1251.h"
#include "morphology/tests/dictionary_fixture.h"

namespace morphology {
namespace {

using core::Cp;
using core::testing::TempDir;
using testing::Reading;

// "grammar normal-form class" per reading, in UTF-8 for readable failures.
std::string Describe(const CVocabularyManager& vm, const std::string& word,
                     const std::vector<SMorphInfo>& readings) {
  // The word must be the one looked up, because a reading stores just how many letters to cut and
  // which tail to add: КОШКИ less 1 letter plus А gives КОШКА. The class letter comes last, when
  // there is one.
  std::string out;
  for (const SMorphInfo& mi : readings) {
    if (!out.empty()) out += ", ";
    out += core::AnsiToUtf8(vm.getRuDeftongDecode(mi.deftong) + " " + vm.getRuNormForm(word, mi));
    if (mi.classLetter) out += std::string(" ") + mi.classLetter;
  }
  return out;
}

class VocabularyManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No images exist yet, so vm_ reads the automaton files themselves. A fatal failure in the
    // load check below keeps the test body from running on a half-loaded manager.
    testing::WriteSmallDictionary(dir_);
    ::testing::internal::CaptureStderr();
    vm_.loadVocs(dir_.path());
    ASSERT_EQ("", ::testing::internal::GetCapturedStderr());
  }
  // Declared before vm_ and so destroyed after it: the folder outlives the manager loaded from it.
  TempDir dir_;
  CVocabularyManager vm_;
};

TEST_F(VocabularyManagerTest, FindRu) {
  // ПОДКОШКА shows why the longest prefix goes first: cutting ПО would leave ДКОШКА, which reads
  // аа, while cutting ПОД leaves КОШКА and gives га. ПОПЕРЕМЫШКИ needs the chain ПО, ПЕРЕ. A
  // prefixed reading keeps the prefix on its normal form and has the letter p.
  struct Case {
    const char* word;
    bool noGuess, capitalised;
    const char* expected;
    // Tells that guessing was tried, not that it found something: ЖУК sets it and has no readings.
    // In the noGuess cases it stays false.
    bool guessed;
  } cases[] = {
      {"КОШКИ", false, false, "гб КОШКА", false},
      {"МЫШКЕ", false, false, "гв МЫШКА", false},
      // Proper-name readings alone when capitalised; both when not.
      {"ИВАН", false, true, "аа ИВАН n", false},
      {"ИВАН", false, false, "аа ИВАН n, аа ИВАН", false},
      // Common readings, then the longest proper-name ending of at least
      // four letters.
      {"ДКОШКА", false, true, "аа ДКОШКА, аа ДКОШКА g", false},
      {"ОРЕЛ", false, true, "аа ОРЕЛ", false},
      {"ОРЕЛ", false, false, "аа ОРЕЛ", false},
      // A name ending of two letters reads a capitalised word the dictionary
      // lacks, before prefixes and guessing, also a short one; a word it
      // knows keeps its readings alone.
      {"ЗЕЛ", false, true, "аа ЗЕЛ g", false},
      {"ЗЕЛ", true, true, "аа ЗЕЛ g", false},
      {"ЗАЙКИ", false, true, "аб ЗАЙКИ n", false},
      {"КОШКИ", false, true, "гб КОШКА", false},
      // Prefixes: the longest first, then chains of two.
      {"ПОКОШКЕ", false, false, "гв ПОКОШКА p", false},
      {"ПОДКОШКА", false, false, "га ПОДКОШКА p", false},
      {"ПОПЕРЕМЫШКИ", false, false, "гб ПОПЕРЕМЫШКА p", false},
      // Guessing from the ending leaves the first letter.
      {"БАБУШКА", false, false, "га БАБУШКА", true},
      {"КА", false, false, "га КА", true},
      {"ЖУК", false, false, "", true},
      {"БАБУШКА", true, false, "", false},
      {"ПОБАБУШКА", true, true, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word) + (c.capitalised ? " capitalised" : "") +
                 (c.noGuess ? " noGuess" : ""));
    bool guessed = false;
    const std::string word = Cp(c.word);
    auto readings = vm_.findRu(word, c.noGuess, c.capitalised, &guessed);
    EXPECT_EQ(c.expected, Describe(vm_, word, readings));
    EXPECT_EQ(c.guessed, guessed);
    for (const SMorphInfo& mi : readings) {
      // Describe does not print mark, so the '-' of prefixed readings is checked apart.
      if (mi.classLetter == 'p') {
        EXPECT_EQ('-', mi.mark);
      }
    }
  }
}

// findRuAll goes from the word to its normal form and then to that form's paradigm, so ИВАНА
// yields ИВАН as well. A word without forms comes back as the only member of the set.
TEST_F(VocabularyManagerTest, FindAllFormsFromTheNormalForm) {
  struct Case {
    const char* word;
    std::set<std::string> expected;
  } cases[] = {
      {"КОШКИ", {"КОШКА", "КОШКИ", "КОШКЕ"}},
      // Paradigm entries lead from the normal form ИВАН, not from ИВАНА.
      {"ИВАНА", {"ИВАН", "ИВАНА"}},
      // Guessed readings give no forms: only the word itself.
      {"БАБУШКА", {"БАБУШКА"}},
      {"ЖУК", {"ЖУК"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    std::set<std::string> want;
    for (const std::string& s : c.expected) want.insert(Cp(s));
    EXPECT_EQ(want, vm_.findRuAll(Cp(c.word)));
  }
  EXPECT_EQ((std::set<std::string>{"cat", "cats"}), vm_.findEngAll("cats"));
  EXPECT_EQ((std::set<std::string>{"dogs"}), vm_.findEngAll("dogs"));
  EXPECT_EQ(1u, vm_.findEng("cats").size());
  EXPECT_EQ("cat", vm_.getEngNormForm("cats", vm_.findEng("cats")[0]));
}

TEST_F(VocabularyManagerTest, MissingParadigmIsReported) {
  // Leaves paradigm 0 alone, while the lookup below needs paradigm 1, the first id out of range.
  // It reports the gap and falls back to the word itself.
  vm_.ruParadigms.resize(1);
  ::testing::internal::CaptureStderr();
  auto forms = vm_.findRuAll(Cp("ИВАНА"));
  EXPECT_EQ("Paradigm not found: 1; paradigms total: 1\n",
            ::testing::internal::GetCapturedStderr());
  EXPECT_EQ((std::set<std::string>{Cp("ИВАНА")}), forms);
}

TEST_F(VocabularyManagerTest, DecodeEncodeAndGrammarCodes) {
  EXPECT_EQ(Cp("га"), vm_.getRuDeftongDecode(2));
  EXPECT_EQ("", vm_.getRuTailDecode(0));
  EXPECT_EQ(Cp("Е"), vm_.getRuTailDecode(3));  // a last line without a line end
  ::testing::internal::CaptureStderr();
  EXPECT_EQ("", vm_.getRuTailDecode(4));
  // An unknown string encodes to 0, which is also the id of the empty tail, so the report is what
  // tells a miss from a hit.
  EXPECT_EQ(0u, vm_.getEncode("zz", vm_.ruTailEncode));
  EXPECT_EQ("Illeral decode id: 4 >= 4\nIlleral encode id: \"zz\"\n",
            ::testing::internal::GetCapturedStderr());

  // The id leads to the code гб, and the code to its grammemes, which are also sorted into gender,
  // case and number. An id past the table, such as 99, gives an empty record.
  SDeftong d = vm_.getSDeftongDecode(3);
  EXPECT_EQ(Cp("гб"), d.code);
  EXPECT_EQ(Cp("С"), d.partOfSpeech);
  EXPECT_EQ(Cp("жр"), d.gramGender);
  EXPECT_EQ(Cp("рд"), d.gramCase);
  EXPECT_EQ(Cp("ед"), d.gramNumber);
  EXPECT_EQ(3u, d.grammemes.size());
  EXPECT_EQ(Cp("мр"), vm_.getSDeftongDecode(0).gramGender);  // first line of a code wins
  EXPECT_EQ("", vm_.getSDeftongDecode(99).code);
  SDeftong two = vm_.deftongs.at(Cp("яя"));
  EXPECT_EQ("", two.partOfSpeech);
  EXPECT_TRUE(two.grammemes.empty());
}

TEST_F(VocabularyManagerTest, ReadingFromItsText) {
  // getRuMI replaces the cut length, tail and grammar code and leaves paradigm 5 and the letter n.
  // КОШКИ and КОШКА share 4 letters, so 1 is cut and А added. гб already decodes from id 3 but
  // gets 5, as the encode map does not know it yet; the second call finds 5 there. ШЛА and ИДТИ
  // share no beginning, so all 3 letters are cut.
  SMorphInfo mi = Reading(0, 0, 5, 0, 'n', '=');
  vm_.getRuMI(mi, Cp("КОШКИ"), Cp("КОШКА"), Cp("гб"));
  EXPECT_EQ(1, mi.cutLength);
  EXPECT_EQ(Cp("гб"), vm_.getRuDeftongDecode(mi.deftong));
  EXPECT_EQ(Cp("КОШКА"), vm_.getRuNormForm(Cp("КОШКИ"), mi));
  EXPECT_EQ(5, mi.paradigm);
  EXPECT_EQ('n', mi.classLetter);
  // The run-time encode maps start empty: new strings get fresh ids.
  EXPECT_EQ(5u, mi.deftong);
  SMorphInfo other;
  vm_.getRuMI(other, Cp("ШЛА"), Cp("ИДТИ"), Cp("гб"));
  EXPECT_EQ(3, other.cutLength);
  EXPECT_EQ(5u, other.deftong);
  EXPECT_EQ(Cp("ИДТИ"), vm_.getRuTailDecode(other.tail));
  EXPECT_EQ(Cp("ИДТИ"), vm_.getRuNormForm(Cp("ШЛА"), other));
  SMorphInfo eng;
  vm_.getEngMI(eng, "went", "go", "VBD");
  EXPECT_EQ("go", vm_.getEngNormForm("went", eng));
  EXPECT_EQ("VBD", vm_.getEngDeftongDecode(eng.deftong));
}

// The dictionary build's images: one for each automaton file, made afresh
// on every run; a folder with them answers as the folder without.
TEST_F(VocabularyManagerTest, ImagesOfTheAutomataAnswerAsTheFiles) {
  for (int run = 0; run < 2; ++run) {
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(CVocabularyManager::writeImages(dir_.path()));
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
  }
  // A local, so it is gone before the fixture removes the folder with the images. vm_ was loaded
  // before they were written and stays the file-based side of the comparison.
  CVocabularyManager mapped;
  ::testing::internal::CaptureStderr();
  mapped.loadVocs(dir_.path());
  EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
  EXPECT_FALSE(vm_.ruBig.Mapped());
  for (const DagArena* dag :
       {static_cast<const DagArena*>(&mapped.ruBig), static_cast<const DagArena*>(&mapped.ruTails),
        static_cast<const DagArena*>(&mapped.ruPrefix),
        static_cast<const DagArena*>(&mapped.engBig)})
    EXPECT_TRUE(dag->Mapped());
  for (const std::string& word : {Cp("КОШКИ"), Cp("МЫШКЕ"), Cp("ИВАН"), Cp("ДКОШКА"),
                                  Cp("ПРИКОШКА"), Cp("ЗЕЛ"), std::string("CATS"), Cp("Я")}) {
    SCOPED_TRACE(core::AnsiToUtf8(word));
    EXPECT_EQ(Describe(vm_, word, vm_.ruBig.findExactMatch(word)),
              Describe(mapped, word, mapped.ruBig.findExactMatch(word)));
    EXPECT_EQ(vm_.ruPrefix.findAllPartialMatch(word), mapped.ruPrefix.findAllPartialMatch(word));
    EXPECT_EQ(vm_.ruTails.findAllPartialMatch(word).size(),
              mapped.ruTails.findAllPartialMatch(word).size());
    EXPECT_EQ(vm_.engBig.findExactMatch(word).size(), mapped.engBig.findExactMatch(word).size());
  }
}

TEST(VocabularyManagerFiles, MissingAndDamagedFiles) {
  TempDir dir;
  CVocabularyManager vm;
  ::testing::internal::CaptureStderr();
  // The folder is empty: a file that cannot be opened gets a line in the log and loading goes on
  // to the next. The log is compared whole, so the order of loading is checked as well.
  vm.loadVocs(dir.path());
  const std::string log = ::testing::internal::GetCapturedStderr();
  const std::string p = dir.path();
  EXPECT_EQ("Error opening file: " + p +
                "/ru/deftong_decode.txt\n"
                "Error opening file: " +
                p +
                "/ru/tail_decode.txt\n"
                "Error opening file: " +
                p +
                "/eng/deftong_decode.txt\n"
                "Error opening file: " +
                p +
                "/eng/tail_decode.txt\n"
                "Error occurred opening file: " +
                p +
                "/ru/big.bin\n"
                "Error occurred opening file: " +
                p +
                "/ru/tails.bin\n"
                "Error occurred opening file: " +
                p +
                "/ru/prefix.bin\n"
                "Error occurred opening file: " +
                p +
                "/ru/suffix_extended.bin\n"
                "Error occurred opening file: " +
                p +
                "/eng/big.bin\n"
                "Error opening file: " +
                p +
                "/ru/AGRAMTAB.TAB\n"
                "Error opening file: " +
                p +
                "/ru/paradigms.bin\n"
                "Error opening file: " +
                p + "/eng/paradigms.bin\n",
            log);
  bool guessed = false;
  EXPECT_TRUE(vm.findRu(Cp("КОШКА"), false, true, &guessed).empty());
  EXPECT_TRUE(guessed);

  // A paradigm whose count runs past the end keeps the paradigms before it.
  std::string bytes;
  EncodeParadigm(&bytes, {Reading(1, 1, 0, 1)});
  EncodeParadigm(&bytes, {});
  // A count of 1073741824 with 9 bytes behind it. The two paradigms before it, one of them empty,
  // must stay at 0 and 1, since paradigms are found by position.
  core::PutFixed32(&bytes, 0x40000000);
  bytes += std::string(9, 'x');
  ::testing::internal::CaptureStderr();
  vm.loadParadigmsFromBinaryFile(dir.Write("p.bin", bytes), vm.ruParadigms);
  EXPECT_EQ("Error reading file: " + p + "/p.bin\n", ::testing::internal::GetCapturedStderr());
  ASSERT_EQ(2u, vm.ruParadigms.size());
  EXPECT_EQ(1u, vm.ruParadigms[0].size());
  EXPECT_TRUE(vm.ruParadigms[1].empty());
}

TEST(VocabularyManagerFiles, FreeFunctions) {
  EXPECT_EQ(3u, rootLength("abcd", "abc"));
  EXPECT_EQ(0u, rootLength("", "abc"));
  // The 'o' reading is kept while the plain one and the 'p' one are dropped, and the result is
  // true. Without an 'o' reading the second list stays as it was and the result is false.
  std::vector<SMorphInfo> v = {Reading(1, 0, 0, 0), Reading(2, 0, 0, 0, 'o'),
                               Reading(3, 0, 0, 0, 'p')};
  EXPECT_TRUE(upperCaseFilter(v));
  ASSERT_EQ(1u, v.size());
  EXPECT_EQ(2, v[0].deftong);
  std::vector<SMorphInfo> common = {Reading(1, 0, 0, 0), Reading(3, 0, 0, 0, 'p')};
  EXPECT_FALSE(upperCaseFilter(common));
  EXPECT_EQ(2u, common.size());
}

}  // namespace
}  // namespace morphology
