/*
 * Builds dictionaries from source word lists with VocsBuilder, loads the written files through a
 * CVocabularyManager and checks the look-ups, the intermediate text dumps and the binary layouts.
 * The fixture tests share one build in static members, made before the first of them and freed
 * after the last; the plain tests make their own temporary folders with tiny inputs whose expected
 * output can be worked out by hand. In both, the manager that takes part in a build is kept apart
 * from the one that loads its result, so the look-ups show what went through the files. Russian
 * literals go through Cp, because the dictionaries hold one-byte CP1251 text. The last test
 * measures a separately built dictionary and is skipped when none is given.
 */
#include "morphology/vocs_builder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/cp1251.h"
#include "core/testing/temp_dir.h"
#include "morphology/lexicon_check.h"
#include "morphology/vocabulary_manager.h"

namespace morphology {
namespace {

using core::Cp;
using core::testing::TempDir;

// Opens in binary mode so that line ends and zero bytes come back unchanged. A file that can't be
// opened gives an empty string, not an error, so a caller that compares two files must also check
// that one of them isn't empty.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The committed subset of the lexicon (about 1,500 Russian lemmas and 800
// English ones), built once for the whole suite into a temporary folder.
class BuiltFixture : public ::testing::Test {
 protected:
  // googletest calls this once before the first test of the suite. The order matters: sources are
  // copied, the build writes its folders, the grammar table is added, and then the result is
  // loaded.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    std::filesystem::copy(std::string(TESTDATA_DIR) + "/vocs/src", dir_->path() + "/src",
                          std::filesystem::copy_options::recursive);
    CVocabularyManager building;
    VocsBuilder builder(building);
    // The result is stored and not asserted here; tests that rely on the build begin with
    // ASSERT_TRUE(ok_), so a failed build shows up there and not as puzzling look-up misses.
    ok_ = builder.buildVocs(dir_->path(), true);
    // The temporary folder starts with src alone, so ru exists only after the build and this copy
    // can't come earlier. It must also come before loadVocs, which reads the folder.
    std::filesystem::copy_file(std::string(VOSTREL_SOURCE_DIR) + "/morphology/data/AGRAMTAB.TAB",
                               dir_->path() + "/ru/AGRAMTAB.TAB");
    vocs_ = new CVocabularyManager;
    vocs_->loadVocs(dir_->path());
  }
  static void TearDownTestSuite() {
    delete vocs_;
    delete dir_;
  }
  static std::string Path(const std::string& name) { return dir_->path() + "/" + name; }

  // These are static because googletest makes a new fixture object for each test, while the build
  // is too costly to repeat. Tests must leave the shared manager and folder as they found them.
  static TempDir* dir_;
  static CVocabularyManager* vocs_;
  static bool ok_;
};
TempDir* BuiltFixture::dir_ = nullptr;
CVocabularyManager* BuiltFixture::vocs_ = nullptr;
bool BuiltFixture::ok_ = false;

TEST_F(BuiltFixture, InstrumentalPluralOfANoun) {
  ASSERT_TRUE(ok_);
  const std::string word = Cp("КОШКАМИ");
  // A form can have readings that lead to other lemmas, and the loop skips those. Without this
  // flag the test would pass when no reading leads to КОШКА.
  bool found = false;
  for (const SMorphInfo& mi : vocs_->findRu(word, true, false)) {
    if (vocs_->getRuNormForm(word, mi) != Cp("КОШКА")) continue;
    const SDeftong d = vocs_->getSDeftongDecode(mi.deftong);
    EXPECT_EQ(d.partOfSpeech, Cp("С"));
    EXPECT_EQ(d.gramCase, Cp("тв"));
    EXPECT_EQ(d.gramNumber, Cp("мн"));
    EXPECT_EQ(d.gramGender, Cp("жр"));
    found = true;
  }
  EXPECT_TRUE(found);
}

TEST_F(BuiltFixture, FormsOfWordsFromTheirParadigms) {
  ASSERT_TRUE(ok_);
  const std::set<std::string> mouse = vocs_->findEngAll("mouse");
  EXPECT_TRUE(mouse.count("mice")) << "mouse has no mice";
  EXPECT_TRUE(mouse.count("mouse"));
  const std::set<std::string> walk = vocs_->findEngAll("walk");
  for (const char* form : {"walk", "walks", "walked", "walking"}) {
    SCOPED_TRACE(form);
    EXPECT_TRUE(walk.count(form));
  }
  // The paradigm of a main-dictionary reading leads from the normal form to
  // every form of the word.
  std::ifstream big(Path("src/ru/big.txt"), std::ios::binary);
  std::string line;
  // Minus one means that no suitable line was met yet; it also ends the loop below at the first
  // match, since paradigm ids count from 0.
  int paradigm = -1;
  while (paradigm < 0 && std::getline(big, line)) {
    // rfind with position 0 is a starts-with test. The blank at the end of the prefix keeps out
    // longer words that begin with the same letters.
    if (line.rfind(Cp("КОШКАМИ "), 0) != 0) continue;
    std::istringstream in(line.substr(line.find(' ')));
    SMorphInfo mi;
    in >> mi;
    if (vocs_->getRuNormForm(Cp("КОШКАМИ"), mi) == Cp("КОШКА")) paradigm = mi.paradigm;
  }
  // Both bounds are asserted before the id is used as an index into ruParadigms.
  ASSERT_GE(paradigm, 0);
  ASSERT_LT(static_cast<size_t>(paradigm), vocs_->ruParadigms.size());
  std::set<std::string> cat;
  // A paradigm entry has the same shape as a reading, so getRuNormForm runs here in the other
  // direction: it cuts letters from the lemma and adds the tail. An entry that cuts one letter and
  // adds И, for example, turns КОШКА into КОШКИ.
  for (const SMorphInfo& e : vocs_->ruParadigms[paradigm]) {
    cat.insert(vocs_->getRuNormForm(Cp("КОШКА"), e));
  }
  for (const char* form : {"КОШКА", "КОШКИ", "КОШЕК", "КОШКАМИ", "КОШКОЮ"}) {
    SCOPED_TRACE(form);
    EXPECT_TRUE(cat.count(Cp(form)));
  }
}

TEST_F(BuiltFixture, ReadingsOfWords) {
  ASSERT_TRUE(ok_);
  struct Case {
    const char* word;
    bool capitalised;
    const char* lemma;
    // Zero stands for a common word without a proper-name class.
    char classLetter;
    char mark;
  };
  const Case cases[] = {
      {"МОСКВОЙ", true, "МОСКВА", 'g', '-'},  // proper names keep their class
      {"ШЕЛ", false, "ИДТИ", 0, '-'},         // ё folded: ШЁЛ is looked up as ШЕЛ
      {"И", false, "И", 0, '='},              // invariable words of the small dictionary
      {"ЕГО", false, "ОН", 0, '-'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const std::string word = Cp(c.word);
    bool found = false;
    for (const SMorphInfo& mi : vocs_->findRu(word, true, c.capitalised)) {
      // Readings of other lemmas are passed over, but those that lead to the expected lemma must
      // all carry the expected class letter and mark, so one stray reading fails the case.
      if (vocs_->getRuNormForm(word, mi) != Cp(c.lemma)) continue;
      found = true;
      EXPECT_EQ(mi.classLetter, c.classLetter);
      EXPECT_EQ(mi.mark, c.mark);
    }
    EXPECT_TRUE(found);
  }
}

TEST_F(BuiltFixture, PronounsAndVerbsHaveTheirCodeRows) {
  ASSERT_TRUE(ok_);
  // Pronoun references look for codes beginning with ч or ш; tense and verb
  // class come from the first letter (к to ц) and the tense grammemes.
  const std::string he = Cp("ОН");
  // Guards the [0] in the next check, which looks at the first reading alone.
  ASSERT_FALSE(vocs_->findRu(he, true, false).empty());
  EXPECT_EQ(vocs_->getRuDeftongDecode(vocs_->findRu(he, true, false)[0].deftong).substr(0, 1),
            Cp("ч"));
  const std::string read = Cp("ЧИТАЛ");
  bool past = false;
  for (const SMorphInfo& mi : vocs_->findRu(read, true, false)) {
    const SDeftong d = vocs_->getSDeftongDecode(mi.deftong);
    past = past || (d.partOfSpeech == Cp("Г") && d.grammemes.count(Cp("прш")));
    // The cast matters: where char is signed, CP1251 letters are negative and would fail the lower
    // bound. The bounds 0xEA and 0xF6 are к and ц. An empty code gives a zero byte here and fails
    // as well.
    const unsigned char first =
        static_cast<unsigned char>(vocs_->getRuDeftongDecode(mi.deftong)[0]);
    EXPECT_GE(first, 0xEA);
    EXPECT_LE(first, 0xF6);
  }
  EXPECT_TRUE(past);
}

TEST_F(BuiltFixture, ReproducesTheLexiconSample) {
  ASSERT_TRUE(ok_);
  std::ifstream pairs(std::string(TESTDATA_DIR) + "/vocs/lexicon_pairs_sample.txt",
                      std::ios::binary);
  ASSERT_TRUE(pairs);
  std::ostringstream misses;
  const LexiconCoverage c = CheckLexicon(*vocs_, pairs, &misses);
  EXPECT_EQ(c.pairs, 2000u);
  // The share is compared in whole numbers: with 2000 pairs at least 1980 must be found. The pairs
  // that weren't are printed when the check fails.
  EXPECT_GE(c.found * 100, c.pairs * 99) << misses.str();
}

TEST_F(BuiltFixture, DumpsOfEveryStageAgree) {
  ASSERT_TRUE(ok_);
  // The graph written from the converter and the same graph read back from
  // its .bin file list the same keys and readings.
  for (const char* stage :
       {"ru_big", "ru_tails", "ru_suffix", "ru_suffix_extended", "ru_prefix", "eng_big"}) {
    SCOPED_TRACE(stage);
    const std::string converted = ReadAll(Path("src/test/") + stage + "_after_convertation.txt");
    // Two missing dumps would both read as empty and compare equal, so the first must be shown to
    // have content.
    EXPECT_FALSE(converted.empty());
    EXPECT_EQ(converted, ReadAll(Path("src/test/") + stage + "_after_binarization.txt"));
  }
  EXPECT_FALSE(ReadAll(Path("src/test/ru_big_and_small_text.txt")).empty());
  EXPECT_FALSE(ReadAll(Path("src/test/ru_paradigms.txt")).empty());
  EXPECT_FALSE(ReadAll(Path("src/test/eng_paradigms.txt")).empty());
}

TEST_F(BuiltFixture, CapitalisedUnknownNamesGetProperNameEndings) {
  ASSERT_TRUE(ok_);
  // Words made up to end like the surnames of the lexicon.
  size_t named = 0;
  for (const char* w : {"ЗАБУГИНОВА", "КРУТОВСКИЙ", "ПЕРЕПЕЛКИНЫМ"}) {
    for (const SMorphInfo& mi : vocs_->findRu(Cp(w), true, true)) {
      if (mi.classLetter == 'n' || mi.classLetter == 'g' || mi.classLetter == 'o') ++named;
    }
  }
  // One proper-name reading among the three words is enough.
  EXPECT_GT(named, 0u);
}

// ---------------------------------------------------------------------------
// Operations on small hand-made inputs.

TEST_F(BuiltFixture, CheckToolRefusesDictionariesThatDoNotLoad) {
  // The tool over the built folder, a missing one, and one whose word-form
  // automaton is empty: only the first may report a coverage.
  TempDir broken;
  // Starts from a copy of the good ru folder, so that the emptied big.bin is the one difference
  // from a dictionary that loads.
  std::filesystem::copy(dir_->path() + "/ru", broken.path() + "/ru",
                        std::filesystem::copy_options::recursive);
  core::testing::WriteFile(broken.path() + "/ru/big.bin", "");
  const std::string pairs = std::string(TESTDATA_DIR) + "/vocs/lexicon_pairs_sample.txt";
  core::testing::WriteFile(broken.path() + "/empty_pairs.txt", "");
  // A non-empty out is a piece of text that standard output must contain, and err is then not
  // looked at. An empty out means that standard output must stay empty and standard error must
  // contain err.
  struct Case {
    std::string folder;
    int code;
    const char* out;
    std::string pairs;
    std::string err;
  };
  const Case cases[] = {
      {dir_->path(), 0, "pairs 2000, reproduced ", pairs, ""},
      {dir_->path() + "/none", 1, "", pairs, "Dictionaries in " + dir_->path() + "/none"},
      {broken.path(), 1, "", pairs, "Dictionaries in " + broken.path()},
      // A list that holds no pair, and a folder in its place, measure nothing.
      {dir_->path(), 1, "", broken.path() + "/empty_pairs.txt",
       "No pairs in " + broken.path() + "/empty_pairs.txt\n"},
      {dir_->path(), 1, "", broken.path(), "No pairs in " + broken.path() + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + " " + c.pairs);
    // The TempDir object ends with this statement. Its path serves only as a unique stem for the
    // .out and .err files, which lie beside that folder and not in it, so the loop removes them
    // itself.
    const std::string out = TempDir().path();
    const std::string command = std::string(MORPH_CHECK_LEXICON) + " " + c.folder + " " + c.pairs +
                                " > " + out + ".out 2> " + out + ".err";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not an exit code. WEXITSTATUS has a meaning only after a
    // normal exit, so a tool killed by a signal must stop the test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(c.code, WEXITSTATUS(status));
    const std::string text = core::testing::ReadFile(out + ".out");
    if (*c.out != '\0') {
      EXPECT_NE(std::string::npos, text.find(c.out)) << text;
    } else {
      EXPECT_EQ("", text);
      const std::string err = core::testing::ReadFile(out + ".err");
      EXPECT_NE(std::string::npos, err.find(c.err)) << err;
    }
    std::filesystem::remove(out + ".out");
    std::filesystem::remove(out + ".err");
  }
}

TEST(VocabularyManager, MissingVocsNamesWhatDidNotLoad) {
  TempDir empty;
  CVocabularyManager vocs;
  ::testing::internal::CaptureStderr();
  vocs.loadVocs(empty.path());
  ::testing::internal::GetCapturedStderr();
  // The folder holds nothing at all, yet the English files and AGRAMTAB.TAB aren't named: the list
  // is limited to these five Russian files, in this order.
  EXPECT_EQ("ru/deftong_decode.txt, ru/tail_decode.txt, ru/big.bin, ru/tails.bin, ru/paradigms.bin",
            vocs.missingVocs());
}

// registerParadigm returns the index of an equal set in the table or appends the new one. The
// calls below add {} as 0, {a, b} as 1 and {a} as 2; after that, {b, a} in the other order gives 1
// again and {} gives 0.
TEST(VocsBuilder, RegisterParadigmReusesEqualSets) {
  CVocabularyManager vocs;
  VocsBuilder builder(vocs);
  ParadigmTable table;
  SMorphInfo a, b;
  a.tail = 1;
  b.tail = 2;
  SMorphInfo bOther = b;
  bOther.paradigm = 7;  // paradigm ids play no part
  EXPECT_EQ(builder.registerParadigm({}, table), 0);
  EXPECT_EQ(builder.registerParadigm({a, b}, table), 1);
  EXPECT_EQ(builder.registerParadigm({a}, table), 2);
  EXPECT_EQ(builder.registerParadigm({bOther, a}, table), 1);
  EXPECT_EQ(builder.registerParadigm({}, table), 0);
  // A paradigm loaded with a repeated entry never equals a set.
  table.push_back({a, a});
  EXPECT_EQ(builder.registerParadigm({a, b}, table), 1);
  // Three different sets were registered and one row was pushed by hand; the repeated
  // registrations added nothing.
  EXPECT_EQ(table.size(), 4u);
}

TEST(VocsBuilder, ParadigmTextFormRoundTrip) {
  TempDir dir;
  CVocabularyManager vocs;
  VocsBuilder builder(vocs);
  // A line is a paradigm, tabs separate its entries, and an entry is tail, deftong and cut length.
  // The third line holds one whole entry and two numbers left over.
  const std::string in = dir.Write("p.txt", "1 2 3\t4 5 6\n\n7 8 9 10 11\n12 13 14");
  ParadigmTable table;
  ASSERT_TRUE(builder.loadParadigmsFromTextFile(in, table));
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table[0].size(), 2u);
  // The blank line must stay as an empty paradigm: ids are row positions, so dropping it would
  // shift the ids of the rows after it.
  EXPECT_TRUE(table[1].empty());
  EXPECT_EQ(table[2].size(), 1u);  // the incomplete entry is dropped
  EXPECT_EQ(table[3].size(), 1u);  // a last line without a line end counts
  EXPECT_EQ(table[0][1].tail, 4);
  EXPECT_EQ(table[0][1].deftong, 5);
  EXPECT_EQ(table[0][1].cutLength, 6);
  // The text form has no field for the mark, so a loaded entry gets this default.
  EXPECT_EQ(table[0][1].mark, '-');
  builder.saveParadigmsToTextFile(dir.path() + "/out.txt", table);
  // Saving writes the table and not the source text, so the leftover 10 and 11 are gone and the
  // last line has gained its line end.
  EXPECT_EQ(ReadAll(dir.path() + "/out.txt"), "1 2 3\t4 5 6\n\n7 8 9\n12 13 14\n");
  builder.saveParadigmsToBinaryFile(dir.path() + "/p.bin", table);
  ParadigmTable back;
  // The builder writes the binary form and the manager reads it, so this checks that the two sides
  // agree on the layout.
  vocs.loadParadigmsFromBinaryFile(dir.path() + "/p.bin", back);
  EXPECT_EQ(back, table);
  // 4-byte count and 9-byte entries, little-endian.
  const std::string bytes = ReadAll(dir.path() + "/p.bin");
  // Four paradigms have a 4-byte count each, the empty one included, and there are 2 + 0 + 1 + 1 =
  // 4 entries of 9 bytes: 16 + 36 = 52 bytes.
  EXPECT_EQ(bytes.size(), 4u * 4 + 9 * 4);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x02\0\0\0", 4));
  // This is the entry "1 2 3". The binary form puts deftong 2 before tail 1, the reverse of the
  // text order; cut length 3 follows, and the mark is the last byte. The explicit length is needed
  // because the literal contains zero bytes.
  EXPECT_EQ(bytes.substr(4, 9), std::string("\x02\0\x01\0\0\0\x03\0-", 9));
}

TEST(VocsBuilder, DecodeSkipsRepeatedEntries) {
  TempDir dir;
  CVocabularyManager vocs;
  VocsBuilder builder(vocs);
  // Only the first word of a line counts, so "A x" is A. The blank line is an entry of its own,
  // and the second A is skipped without using up an id.
  const std::string in = dir.Write("d.txt", "A x\n\nB\nA\nC");
  EncodeMap map;
  std::vector<std::string> table;
  ASSERT_TRUE(builder.loadDecode(in, map, table));
  EXPECT_EQ(table, (std::vector<std::string>{"A", "", "B", "C"}));
  // C stands on the fifth line but gets id 3, its position in the table after the repeat is
  // dropped. The map and the table must agree on this.
  EXPECT_EQ(map["C"], 3u);
  builder.saveDecode(dir.path() + "/out.txt", table);
  EXPECT_EQ(ReadAll(dir.path() + "/out.txt"), "A\n\nB\nC\n");
}

TEST(VocsBuilder, SmallDictionaryReplacesMainReadings) {
  TempDir dir;
  CVocabularyManager vocs;
  VocsBuilder builder(vocs);
  // Ids are positions in the decode table, so the encode map has to be seeded to match: the empty
  // tail is 0 in both. loadRuSmallVoc adds the codes and tails it meets for the first time, such
  // as Т below.
  vocs.ruTailDecode = {""};
  vocs.ruTailEncode = {{"", 0}};
  // Words are spelt backwards in this format: ЛОТ%12Т*аа is the word ТОЛ with cut length 12, tail
  // Т and code аа, and ОН%0*чаяж is НО with nothing cut and no tail.
  const std::string sl = dir.Write("s.SL", Cp("ОН%0*чаяж\nБЕЗ СЛЕШ\nАН%1А\nЛОТ%12Т*аа"));
  std::map<std::string, std::list<SMorphInfo>> small;
  ASSERT_TRUE(builder.loadRuSmallVoc(sl, small));
  ASSERT_EQ(small.size(), 2u);  // lines without "%" or "*" after it are ignored
  const SMorphInfo& no = small[Cp("НО")].front();
  EXPECT_EQ(no.mark, '=');
  EXPECT_EQ(vocs.getRuDeftongDecode(no.deftong), Cp("чаяж"));
  const SMorphInfo& tol = small[Cp("ТОЛ")].front();
  EXPECT_EQ(tol.cutLength, 12);
  EXPECT_EQ(vocs.getRuTailDecode(tol.tail), Cp("Т"));

  const std::string big =
      dir.Write("big.txt", Cp("НО 0 0 0 3 - \nДА 0 1 0 2 - n\nбитая\nТОЛ 0 2 1 4 + "));
  builder.updateRuBigVoc(big, dir.path() + "/out.txt", small);
  std::ostringstream expected;
  // The readings of НО and ТОЛ from the main list are gone, the malformed line is dropped, and ДА
  // is copied as it was. The small dictionary's words follow the copied lines in map order, which
  // is why НО now comes after ДА.
  expected << Cp("ДА 0 1 0 2 - n\n") << Cp("НО ") << no << "\n" << Cp("ТОЛ ") << tol << "\n";
  EXPECT_EQ(ReadAll(dir.path() + "/out.txt"), expected.str());
}

TEST(VocsBuilder, GuessingEndings) {
  TempDir dir;
  CVocabularyManager vocs;
  VocsBuilder builder(vocs);
  // A missing class letter is written as a real zero byte. It has to be appended as a string,
  // since a zero inside a plain literal would end it early.
  const std::string nul(1, '\0');
  const std::string big =
      dir.Write("big.txt", Cp("КОШКИ 1 2 1 5 - g\nКОТ 0 3 0 6 - ") + nul + Cp("\nИ 1 4 1 7 - ") +
                               nul + Cp("\nКОШКЕ 1 2 1 8 = ") + nul);
  // КОШКИ has cut 1, the third number, so its last two letters are taken, one more than the cut,
  // and КИ is stored backwards as ИК. Then И, with cut 1 and length 1, shows the limit. The output
  // is sorted: ЕК comes first although КОШКЕ was the last input line.
  builder.buildRuTailsVoc(big, dir.path() + "/tails.txt");
  // Cut 0 and cut not below the length give nothing; paradigm 0, mark "-",
  // no class; the two КИ/КЕ endings are reversed.
  EXPECT_EQ(ReadAll(dir.path() + "/tails.txt"),
            Cp("ЕК 1 2 1 0 - ") + nul + "\n" + Cp("ИК 1 2 1 0 - ") + nul + "\n");
}

TEST(VocsBuilder, MissingSourceStopsTheBuild) {
  TempDir dir;
  dir.Write("src/ru/big.txt", "");
  CVocabularyManager vocs;
  VocsBuilder builder(vocs);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(builder.buildRuVocs(dir.path(), false));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error opening file: " + dir.path() + "/src/ru/deftong_decode.txt\n"),
            std::string::npos);
  // A build that stops must not leave a word-form automaton behind that a later load could take
  // for a finished one.
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/ru/big.bin"));

  ::testing::internal::CaptureStderr();
  // The whole of standard error is compared here, so the English build must stop at its first
  // missing file with a single message.
  EXPECT_FALSE(builder.buildEngVocs(dir.path(), false));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Error opening file: " + dir.path() + "/src/eng/ENGDIC3X.FLX\n");
}

TEST(VocsBuilder, EmptyOrBinaryListsStopTheBuild) {
  struct Case {
    const char* what;
    const char* list;
    // Unused in the "List cut" cases, whose content is made from the committed list. The binary
    // contents are built with an explicit length because of their zero bytes.
    std::string content;
    const char* error;
  };
  const Case cases[] = {
      {"empty word forms", "big.txt", "", "No entries in list: "},
      {"blank paradigms", "paradigms.txt", " \r\n\n", "No entries in list: "},
      {"binary decode table", "tail_decode.txt", std::string("\x01\x00\xFF\x00zz", 6),
       "Not a text list: "},
      {"binary prefixes", "MAPREF.pre", std::string("\x00\x00", 2), "Not a text list: "},
      {"word forms cut mid-line", "big.txt", "", "List cut short (its last line has no end): "},
      {"paradigms cut mid-line", "paradigms.txt", "",
       "List cut short (its last line has no end): "},
      {"suffixes cut mid-line", "MASUFF.SUF", "", "List cut short (its last line has no end): "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // Every case starts from a full set of good sources, so the one list replaced below is the
    // only reason for the build to fail.
    std::filesystem::copy(std::string(TESTDATA_DIR) + "/vocs/src", dir.path() + "/src",
                          std::filesystem::copy_options::recursive);
    const std::string list = dir.path() + "/src/ru/" + c.list;
    std::string content = c.content;
    if (std::string(c.error).starts_with("List cut")) {
      // The list as written, cut inside its last line.
      std::ifstream in(list, std::ios::binary);
      content.assign(std::istreambuf_iterator<char>(in), {});
      // Keeps the subtraction below from wrapping around if the list is missing or nearly empty.
      ASSERT_GT(content.size(), 3u);
      content.resize(content.size() - 2);
    }
    dir.Write(std::string("src/ru/") + c.list, content);
    CVocabularyManager vocs;
    VocsBuilder builder(vocs);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(builder.buildRuVocs(dir.path(), false));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find(c.error + dir.path() + "/src/ru/" + c.list + "\n"))
        << err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/ru/big.bin"));
  }
  // An empty small dictionary is a list with nothing to add.
  TempDir dir;
  std::filesystem::copy(std::string(TESTDATA_DIR) + "/vocs/src", dir.path() + "/src",
                        std::filesystem::copy_options::recursive);
  dir.Write("src/ru/MRRLITW.SL", "");
  CVocabularyManager vocs;
  VocsBuilder builder(vocs);
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(builder.buildRuVocs(dir.path(), false));
  ::testing::internal::GetCapturedStdout();
}

// A small English build: the ending table, both form lists and a lexicon.
TEST(VocsBuilder, EnglishFormsComeFromListsAndEndings) {
  TempDir dir;
  // A line is the ending of the form, then the ending of the lemma, with # for none, then a code
  // whose first letter is the part of speech. So "ies%y" leads from cities to city, and "s%#" also
  // accepts citys and mouses.
  dir.Write("src/eng/ENGDIC3X.FLX", "s%# Nb\nies%y Nb\nxx%# Vb");
  // These lines name a form and its lemma outright. The word thing is in no lexicon below, so
  // things is found and thing itself isn't.
  dir.Write("src/eng/ENGDIC1F.FRQ", "cats%cat Nb\nwalked%walk Vc\nthings%thing Nb\nodd%odd Xa");
  dir.Write("src/eng/ENGDIC2E.EXC", "mice%mouse Nb\ncats%cat Nb\n");
  // The nouns share one code: the minimisation must still keep "mouse" and
  // "city" apart, since their readings differ only in the paradigm.
  dir.Write("src/eng/ENG1NOU.lex", "Ncat a\nNmouse a\nNcity a\nNcat a\n");
  dir.Write("src/eng/ENG2ADJ.lex", "");
  dir.Write("src/eng/ENG3VER.lex", "Vwalk");
  dir.Write("src/eng/ENG4ADV.LEX", "");
  CVocabularyManager building;
  VocsBuilder builder(building);
  ASSERT_TRUE(builder.buildEngVocs(dir.path(), false));
  CVocabularyManager vocs;
  vocs.loadVocs(dir.path());
  struct Case {
    const char* form;
    // An empty set means that the form must not be found at all.
    std::set<std::string> lemmas;
  };
  const Case cases[] = {
      {"cats", {"cat"}},                             // regular and exception: written once
      {"mice", {"mouse"}},   {"mouses", {"mouse"}},  // the empty ending matches every noun
      {"cities", {"city"}},  {"citys", {"city"}},
      {"walked", {"walk"}},  {"walk", {"walk"}},  // last lexicon line without a line end
      {"things", {"thing"}},                      // in no lexicon: its listed forms only
      {"thing", {}},         {"odd", {"odd"}},    // no part of speech: the union paradigm
      {"walkxx", {"walk"}},  {"catxx", {}},       // a verb ending is not tried on nouns
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    std::set<std::string> lemmas;
    for (const SMorphInfo& mi : vocs.findEng(c.form)) {
      lemmas.insert(vocs.getEngNormForm(c.form, mi));
      EXPECT_EQ(mi.mark, '+');
    }
    // The sets are compared whole, so a wrong extra lemma fails just as a missing one does.
    EXPECT_EQ(lemmas, c.lemmas);
  }
  // The form cats arises from the ending s, from both lists and from a lexicon that names cat
  // twice, and still must give a single reading.
  EXPECT_EQ(vocs.findEng("cats").size(), 1u);
  const std::set<std::string> mouse = vocs.findEngAll("mouse");
  EXPECT_EQ(mouse, (std::set<std::string>{"mice", "mouse", "mouses"}));
  // If the readings of city and mouse were merged, both would point to one paradigm and one of
  // these two lists would show the other word's endings.
  const std::set<std::string> city = vocs.findEngAll("city");
  EXPECT_EQ(city, (std::set<std::string>{"cities", "city", "citys"}));
}

// The dictionary built by scripts/build_dictionaries.sh, when its folder is
// given in VOSTREL_DICTS: a seeded sample of 10,000 lexicon pairs.
TEST(BuiltDictionaries, ReproduceTheLexicon) {
  const char* folder = std::getenv("VOSTREL_DICTS");
  // The null test has to come first, because a std::string can't be made from a null pointer.
  // Without a built dictionary the test is skipped and doesn't fail.
  if (folder == nullptr || !std::filesystem::exists(std::string(folder) + "/ru/big.bin")) {
    GTEST_SKIP() << "VOSTREL_DICTS does not name a built dictionary folder";
  }
  CVocabularyManager vocs;
  vocs.loadVocs(folder);
  std::ifstream pairs(std::string(folder) + "/lexicon_pairs_sample.txt", std::ios::binary);
  ASSERT_TRUE(pairs);
  std::ostringstream misses;
  const LexiconCoverage c = CheckLexicon(vocs, pairs, &misses);
  EXPECT_EQ(c.pairs, 10000u);
  // At least 9900 of the 10,000 pairs must be found; the report of misses is cut to 2000 bytes to
  // keep a bad run readable.
  EXPECT_GE(c.found * 100, c.pairs * 99) << misses.str().substr(0, 2000);
  const std::string word = Cp("КОШКАМИ");
  bool found = false;
  for (const SMorphInfo& mi : vocs.findRu(word, false, false)) {
    const SDeftong d = vocs.getSDeftongDecode(mi.deftong);
    // Lemma, case, number and part of speech must all hold in one and the same reading; matches
    // spread over several readings don't count.
    found = found || (vocs.getRuNormForm(word, mi) == Cp("КОШКА") && d.gramCase == Cp("тв") &&
                      d.gramNumber == Cp("мн") && d.partOfSpeech == Cp("С"));
  }
  EXPECT_TRUE(found);
  EXPECT_TRUE(vocs.findEngAll("mouse").count("mice"));
}

}  // namespace
}  // namespace morphology
