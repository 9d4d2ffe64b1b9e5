// The engine over the real dictionaries (the folder scripts/build_dictionaries.sh
// makes, named by VOSTREL_DICTS; skipped without it): golden PLM texts of
// three sample documents, the PLM text as the core reader TPLMFile sees it
// through the core binding of the real morph.so, the agreement of the chosen
// lemmas with the lexicon on a held-out text, and the lemma quality on the
// hand-checked gold standards.
//
// Set VOSTREL_UPDATE_GOLDEN=1 to rewrite the golden files after a change of
// the dictionaries; then check the differences by hand before committing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "core/cp1251.h"
#include "core/pelgor_dic.h"
#include "core/plm_file.h"
#include "core/string_list.h"
#include "morphology/cp1251_ctype.h"
#include "morphology/morph.h"
#include "morphology/tests/engine_fixture.h"
#include "morphology/tests/token_describe.h"

namespace morphology {
namespace {

using core::AnsiToUtf8;
using core::testing::ReadFile;

const char* DictsFolder() {
  const char* folder = std::getenv("VOSTREL_DICTS");
  if (folder == nullptr || !std::filesystem::exists(std::string(folder) + "/ru/big.bin")) {
    return nullptr;
  }
  return folder;
}

class RealDictionariesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (DictsFolder() == nullptr) return;
    engine_ = new CMorph();
    ::testing::internal::CaptureStderr();
    engine_->LoadVocs(DictsFolder());
    ::testing::internal::GetCapturedStderr();
  }
  static void TearDownTestSuite() {
    delete engine_;
    engine_ = nullptr;
  }
  void SetUp() override {
    if (engine_ == nullptr) GTEST_SKIP() << "VOSTREL_DICTS does not name a built dictionary folder";
  }

  static std::vector<SCompound> Compounds(const std::string& text) {
    std::vector<SLemma> tokens;
    engine_->tokenizer.process(text, tokens);
    engine_->processSentences(tokens);
    engine_->processUpperCase(tokens);
    std::vector<SCompound> compounds;
    engine_->ProcessTokens(tokens, compounds);
    engine_->postmorph.AnalyseStatData(compounds);
    engine_->ProcessExpression(compounds);
    return compounds;
  }

  static CMorph* engine_;
};

CMorph* RealDictionariesTest::engine_ = nullptr;

const char* const kGoldenDocuments[] = {
    "fortunes/2001.03-001.txt",
    "manpages/faillog.5.txt",
    "debian-faq/kernel.ru.html",
};

std::string GoldenPath(const std::string& document, const char* extension) {
  std::string name = std::filesystem::path(document).filename().string();
  return testing::TestData("golden/" + name + "." + extension);
}

TEST_F(RealDictionariesTest, GoldenDocuments) {
  const bool update = std::getenv("VOSTREL_UPDATE_GOLDEN") != nullptr;
  // The context statistics are trained from the sample corpus whenever
  // scripts/train_statistics.sh runs; the goldens pin the dictionary look-up
  // and leave postmorphology to its own tests.
  Statistics trained = std::move(engine_->postmorph.contextStat);
  engine_->postmorph.contextStat = Statistics();
  struct Restore {
    Statistics& to;
    Statistics& from;
    ~Restore() { to = std::move(from); }
  } restore{engine_->postmorph.contextStat, trained};
  for (const char* document : kGoldenDocuments) {
    SCOPED_TRACE(document);
    std::ostringstream plm, sts;
    engine_->ProcessText(ReadFile(testing::SamplePath(document)), plm, &sts);
    if (update) {
      std::filesystem::create_directories(testing::TestData("golden"));
      std::ofstream(GoldenPath(document, "plm"), std::ios::binary) << plm.str();
      std::ofstream(GoldenPath(document, "sts"), std::ios::binary) << sts.str();
    }
    // Compared line by line, so that a difference shows where it is.
    auto lines = [](const std::string& s) {
      std::vector<std::string> out;
      std::istringstream in(s);
      std::string line;
      while (std::getline(in, line)) out.push_back(AnsiToUtf8(line));
      return out;
    };
    const std::vector<std::string> got = lines(plm.str());
    const std::vector<std::string> want = lines(ReadFile(GoldenPath(document, "plm")));
    ASSERT_FALSE(want.empty()) << "no golden file";
    for (size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
      ASSERT_EQ(want[i], got[i]) << "PLM line " << i + 1;
    }
    EXPECT_EQ(want.size(), got.size());
    EXPECT_EQ(ReadFile(GoldenPath(document, "sts")), sts.str());
  }
}

// The run, which puts the sentence markers in as it makes the compounds,
// writes what the stages one by one write on real text, statistics and
// expressions included.
TEST_F(RealDictionariesTest, RunEqualsTheStagesOneByOne) {
  for (const char* document : kGoldenDocuments) {
    SCOPED_TRACE(document);
    const std::string text = ReadFile(testing::SamplePath(document));
    const testing::RunResult want = testing::StageByStage(*engine_, text);
    std::string plm, sts;
    engine_->ProcessText(text, plm, &sts);
    EXPECT_EQ(want.plm, plm);
    EXPECT_EQ(want.sts, sts);
  }
}

// Postmorphology with the trained statistics on real text: the plain road
// (context strings looked up once, as ids) keeps and orders the readings
// exactly as the traced road does (strings through Statistics::get, pair by
// pair; debug set, its log closed).
TEST_F(RealDictionariesTest, PostmorphologyAgreesWithTheTracedRoad) {
  if (engine_->postmorph.contextStat.empty()) GTEST_SKIP() << "no trained context statistics";
  size_t ambiguous = 0, changed = 0;
  for (const char* document : kGoldenDocuments) {
    SCOPED_TRACE(document);
    std::vector<SLemma> tokens;
    engine_->tokenizer.process(ReadFile(testing::SamplePath(document)), tokens);
    engine_->processSentences(tokens);
    engine_->processUpperCase(tokens);
    std::vector<SCompound> compounds;
    engine_->ProcessTokens(tokens, compounds);
    std::vector<SCompound> plain = compounds, traced = compounds;
    engine_->postmorph.AnalyseStatData(plain);
    struct Plain {
      CMorph& engine;
      ~Plain() { engine.debug = false; }
    } restore{*engine_};
    engine_->debug = true;
    engine_->postmorph.AnalyseStatData(traced);
    engine_->debug = false;
    ASSERT_EQ(traced.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i) {
      EXPECT_EQ(traced[i].readings, plain[i].readings)
          << "token " << i << " " << AnsiToUtf8(plain[i].text);
      if (compounds[i].kind == kKindRuWord && compounds[i].readings.size() > 1) ++ambiguous;
      if (compounds[i].readings != plain[i].readings) ++changed;
    }
  }
  // The documents put postmorphology to work.
  EXPECT_GT(ambiguous, 50u);
  EXPECT_GT(changed, 20u);
}

// What one PLM line must say, worked out from the compounds.
struct ExpectedLine {
  std::string text;
  int32_t offset;
  int32_t sourceLength;
  std::string lemma;  // upper-cased as the reader keeps it; empty: none
  std::string code;
  bool part;
  bool sentenceStart;
  bool sentenceEnd;
};

void ExpectLines(const CMorph& engine, const SLemma& t, bool part, std::vector<ExpectedLine>& out) {
  ExpectedLine line{
      t.kind == kKindSeparator ? std::string("\x81") : (t.source.empty() ? t.text : t.source),
      static_cast<int32_t>(t.offset),
      static_cast<int32_t>(t.sourceLength),
      "",
      "",
      part,
      t.sentence != 0 && !part,
      t.sentenceEnd};
  if (t.kind == kKindPunct || t.kind == kKindSeparator) {
    out.push_back(line);
    return;
  }
  if (t.kind != kKindRuWord && t.kind != kKindEngWord) {
    line.lemma = core::AnsiUpperCaseN(t.text);
    line.code = "??";
    out.push_back(line);
    return;
  }
  const bool ru = t.kind == kKindRuWord;
  const std::string word = ru ? UpperCase_win1251(t.text) : LowerCase_win1251(t.text);
  const CVocabularyManager& v = engine.vocabularyManager;
  for (size_t i = 0; i < t.readings.size(); ++i) {
    const SMorphInfo& mi = t.readings[i];
    ExpectedLine reading = line;
    reading.part = part || i > 0;
    reading.sentenceStart = line.sentenceStart && i == 0;
    const std::string lemma = !t.normalForm.empty() ? t.normalForm
                              : ru                  ? v.getRuNormForm(word, mi)
                                                    : v.getEngNormForm(word, mi);
    reading.lemma = core::AnsiUpperCaseN(lemma);
    reading.code = ru ? v.getRuDeftongDecode(mi.deftong) : v.getEngDeftongDecode(mi.deftong);
    out.push_back(reading);
  }
  if (t.readings.empty() || t.guessed) {
    line.part = part || !t.readings.empty();
    line.sentenceStart = line.sentenceStart && t.readings.empty();
    line.lemma = core::AnsiUpperCaseN(word);
    line.code = "??";
    out.push_back(line);
  }
}

// Runs text through the real morph.so by the core binding and reads the PLM
// text back with TPLMFile: every line must carry the token, offset, lemma,
// code and sentence marks the engine's own compounds give.
void CheckWithCoreReader(core::TPelgorDic& binding, const CMorph& engine,
                         const std::vector<SCompound>& compounds, const std::string& text) {
  char* sts = nullptr;
  const char* plm = binding.MorphPChrProc(text.c_str(), &sts);
  ASSERT_NE(nullptr, plm);
  ASSERT_NE(nullptr, sts);
  core::TStringList lines;
  lines.SetText(plm);
  core::TPLMFile file(lines, 5);

  std::vector<ExpectedLine> expected;
  for (const SCompound& c : compounds) {
    if (c.kind > kKindSentenceEnd) ExpectLines(engine, c, false, expected);
    for (const SLemma& part : c.parts) ExpectLines(engine, part, true, expected);
  }
  ASSERT_EQ(static_cast<int32_t>(expected.size() + 1), file.Count());
  int32_t sentences = 0;
  for (int32_t i = 1; i < file.Count(); ++i) {
    const ExpectedLine& e = expected[static_cast<size_t>(i - 1)];
    const core::TPLMStr& r = *file.GetPlmStrs(i);
    SCOPED_TRACE("PLM line " + std::to_string(i + 1) + ": " + AnsiToUtf8(lines.Strings(i)));
    ASSERT_EQ(e.text, r.FirstStr);
    EXPECT_EQ(e.offset, r.Pos);
    EXPECT_EQ(static_cast<uint16_t>(e.sourceLength), r.SLen);
    EXPECT_EQ(e.lemma, r.LemmaStr);
    EXPECT_EQ(e.code, r.CodeMorphInf);
    EXPECT_EQ(e.part, (r.Prms & core::PrmIsShift) != 0);
    EXPECT_EQ(e.sentenceEnd, (r.Prms & core::PrmKpr) != 0);
    if (e.sentenceStart) {
      ++sentences;
      EXPECT_EQ(sentences, r.Sentence);  // 0 is the part before the first
    }
  }
  // Sentence numbers as written: 1, 2, 3, ... after the reader's own 0.
  ASSERT_EQ(static_cast<size_t>(sentences) + 1, file.SentNum().size());
  for (int32_t s = 0; s <= sentences; ++s) EXPECT_EQ(s, file.SentNum()[static_cast<size_t>(s)]);
  // One sentence-table line per sentence.
  const std::string table(sts);
  EXPECT_EQ(static_cast<size_t>(sentences),
            static_cast<size_t>(std::count(table.begin(), table.end(), '\n')));
}

// Remembered word readings change nothing: every sample document, in turn
// on one engine (so later documents meet the words of earlier ones), gives
// the same PLM text and sentence table as the engine that looks every word
// up afresh.
TEST_F(RealDictionariesTest, RememberedWordsGiveTheSameText) {
  std::vector<std::filesystem::path> all, documents;
  for (const auto& e : std::filesystem::recursive_directory_iterator(testing::SamplePath(""))) {
    if (e.is_regular_file() && e.path().filename() != "NOTICE") all.push_back(e.path());
  }
  std::sort(all.begin(), all.end());
  // Every sixteenth document of each kind: some two hundred kilobytes, so the
  // test stays quick under the sanitizers.
  for (size_t i = 0; i < all.size(); i += 16) documents.push_back(all[i]);
  ASSERT_GE(documents.size(), 3u);
  engine_->wordCache.Clear();
  for (int pass = 0; pass < 2; ++pass) {  // the second pass finds every word remembered
    for (const std::filesystem::path& document : documents) {
      SCOPED_TRACE(document.string() + " pass " + std::to_string(pass));
      const std::string text = ReadFile(document.string());
      std::string plm, sts, plmFresh, stsFresh;
      engine_->wordCache.enabled = true;
      engine_->ProcessText(text, plm, &sts);
      engine_->wordCache.enabled = false;
      engine_->ProcessText(text, plmFresh, &stsFresh);
      engine_->wordCache.enabled = true;
      ASSERT_TRUE(plm == plmFresh);  // whole texts: a failure prints no megabytes
      ASSERT_TRUE(sts == stsFresh);
    }
  }
  EXPECT_GT(engine_->wordCache.size(), 1000u);
}

TEST_F(RealDictionariesTest, CoreReaderThroughTheRealLibrary) {
  const std::string so = MORPH_SO;
  core::TPelgorDic binding("", std::filesystem::path(so).parent_path().string(), DictsFolder());
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int32_t status = binding.Open();
  ::testing::internal::GetCapturedStderr();
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(0, status);
  std::vector<std::string> documents(std::begin(kGoldenDocuments), std::end(kGoldenDocuments));
  for (const char* more :
       {"maint-guide/upload.ru.html", "manpages/sg.1.txt", "fortunes/drink-002.txt"}) {
    documents.push_back(more);
  }
  for (const std::string& document : documents) {
    SCOPED_TRACE(document);
    const std::string text = ReadFile(testing::SamplePath(document));
    CheckWithCoreReader(binding, *engine_, Compounds(text), text);
  }
  binding.Close();
}

// A dictionary word written with a capital letter, at the start of a
// sentence or after a heading, keeps its dictionary lemma first: the proper
// names guessed from its ending ("ВОЗВРАЩАЕТА", "ТАКИЙ") come after it, even
// where the trained context statistics favour a capitalised name.
TEST_F(RealDictionariesTest, CapitalisedDictionaryWordsKeepTheirLemmaFirst) {
  struct Case {
    const char* text;  // UTF-8; the word under test is the first one
    const char* lemma;
  };
  const Case cases[] = {
      {"Возвращает значение переменной.", "ВОЗВРАЩАТЬ"},
      {"Возвращает ноль, при ошибке возвращает -1.", "ВОЗВРАЩАТЬ"},
      {"Вставляет строку в файл.", "ВСТАВЛЯТЬ"},
      {"Служит для вывода сообщений.", "СЛУЖИТЬ"},
      {"Заметим, что файл открыт.", "ЗАМЕТИТЬ"},
      {"Начиная с версии 2, файл открыт.", "НАЧИНАТЬ"},
      {"Будет показано окно.", "БЫТЬ"},
      {"Доступен только для чтения.", "ДОСТУПНЫЙ"},
      {"Навигатор показывает карту.", "НАВИГАТОР"},
      {"Стандартная библиотека.", "СТАНДАРТНЫЙ"},
      {"Таким образом, всё работает.", "ТАКОЙ"},
      {"Этим занимается ядро.", "ЭТО"},  // the pronoun: no noun follows
      {"Библиотека содержит функции.", "БИБЛИОТЕКА"},
      {"Пользователь вводит пароль.", "ПОЛЬЗОВАТЕЛЬ"},
      {"Новая версия вышла.", "НОВЫЙ"},
      {"Мы открыли файл.", "МЫ"},
      {"Они закрыли файл.", "ОНИ"},
      {"Смотрите также раздел 5.", "СМОТРЕТЬ"},
      {"Полная версия лежит в архиве.", "ПОЛНЫЙ"},
      {"Отпустил бороду и облысел.", "ОТПУСТИТЬ"},
      {"Джентльмен никогда не ударит женщину.", "ДЖЕНТЛЬМЕН"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<SCompound> compounds = Compounds(core::Utf8ToAnsi(c.text));
    auto word = std::find_if(compounds.begin(), compounds.end(), [](const SCompound& k) {
      return k.kind == kKindRuWord && k.caseCode == kCaseCapital;
    });
    ASSERT_NE(compounds.end(), word);
    ASSERT_FALSE(word->readings.empty());
    const std::string form = UpperCase_win1251(word->text);
    EXPECT_EQ(c.lemma,
              AnsiToUtf8(engine_->vocabularyManager.getRuNormForm(form, word->readings[0])))
        << AnsiToUtf8(word->text);
  }
}

// A consistency check, not a quality measure: the first reading's lemma of
// every Russian word of a text the statistics never learn from, against the
// lemmas the lexicon itself gives that form (testdata/lemma, written from
// the lexicon by its script). The dictionaries are built from the same
// lexicon, so agreement shows that the automata, the lemma rebuilding and
// the choice among readings keep to the lexicon, not that the lemmas are
// right; the quality floors are the hand-checked gold standards below
// (HandCheckedLemmasKeepTheirAccuracy).
TEST_F(RealDictionariesTest, ChosenLemmasAgreeWithTheLexiconOnUnseenText) {
  std::map<std::string, std::set<std::string>> gold;
  {
    std::istringstream in(ReadFile(testing::TestData("lemma/heldout_lexicon_lemmas.txt")));
    std::string line;
    while (std::getline(in, line)) {
      const size_t tab = line.find('\t');
      ASSERT_NE(std::string::npos, tab);
      std::set<std::string>& lemmas = gold[line.substr(0, tab)];
      for (const std::string& l : split(line.substr(tab + 1), "|")) lemmas.insert(l);
    }
  }
  ASSERT_GT(gold.size(), 3000u);
  size_t tokens = 0, agree = 0, single = 0, singleAgree = 0;
  std::map<std::string, size_t> misses;
  for (const SCompound& c : Compounds(ReadFile(testing::TestData("lemma/heldout.txt")))) {
    if (c.kind != kKindRuWord || !c.parts.empty()) continue;
    const std::string form = UpperCase_win1251(c.text);
    auto it = gold.find(form);
    if (it == gold.end()) continue;
    ++tokens;
    std::string lemma;
    if (!c.readings.empty()) {
      lemma = !c.normalForm.empty() ? c.normalForm
                                    : engine_->vocabularyManager.getRuNormForm(form, c.readings[0]);
    }
    const bool ok = it->second.count(lemma) > 0;
    agree += ok;
    if (it->second.size() == 1) {
      ++single;
      singleAgree += ok;
    }
    if (!ok) ++misses[AnsiToUtf8(form + " -> " + lemma)];
  }
  ASSERT_GT(tokens, 3000u);
  const double rate = static_cast<double>(agree) / static_cast<double>(tokens);
  const double singleRate = static_cast<double>(singleAgree) / static_cast<double>(single);
  std::string worst;
  for (const auto& [miss, n] : misses) {
    if (n >= 2) worst += miss + " x" + std::to_string(n) + "; ";
  }
  RecordProperty("lexicon_lemma_agreement", std::to_string(rate));
  EXPECT_GE(rate, 0.97) << agree << " of " << tokens << "; frequent misses: " << worst;
  EXPECT_GE(singleRate, 0.97) << singleAgree << " of " << single << " forms with one lexicon lemma";
  std::cout << "agreement with the lexicon's lemmas " << agree << "/" << tokens << " = " << rate
            << "; forms with one lemma " << singleAgree << "/" << single
            << "; frequent misses: " << worst << "\n";
}

// Part of speech of a grammar code of the dictionary's table, by its first
// letter (and the second in the row of invariable words), as
// morphology/lexicon/score_lemmas.py gives it; "" for none ("??").
std::string PartOfSpeechOfCode(const std::string& code) {
  if (code.size() < 2 || code == "??") return "";
  const auto first = static_cast<unsigned char>(code[0]);
  const auto second = static_cast<unsigned char>(code[1]);
  if (first >= 0xE0 && first <= 0xE8) return "\xD1";                       // а-и: С
  if (first == 0xE9) return "\xCF";                                        // й: П
  if (first >= 0xEA && first <= 0xF3) return "\xC3";                       // к-у: Г
  if (first == 0xF7 || first == 0xF9 || first == 0xFB) return "\xCC\xD1";  // ч щ ы: МС
  if (first == 0xF8) return "\xCC\xD1-\xCF";                               // ш: МС-П
  if (first == 0xFD) return "\xD7\xC8\xD1\xCB";                            // э: ЧИСЛ
  if (first == 0xFE) return "\xD7\xC8\xD1\xCB-\xCF";                       // ю: ЧИСЛ-П
  if (first != 0xFF) return "";
  switch (second) {
    case 0xE0:
      return "\xCD";  // Н
    case 0xE1:
      return "\xCF\xD0\xC5\xC4\xCA";  // ПРЕДК
    case 0xE2:
      return "\xCF\xD0\xC5\xC4\xCB";  // ПРЕДЛ
    case 0xE3:
      return "\xD1\xCE\xDE\xC7";  // СОЮЗ
    case 0xE5:
      return "\xCC\xC5\xC6\xC4";  // МЕЖД
    case 0xE6:
      return "\xD7\xC0\xD1\xD2";  // ЧАСТ
    default:
      return "\xCF\xD0\xCE\xD7";  // ПРОЧ
  }
}

// Frequent words whose common reading no unambiguous word teaches the
// statistics keep it first: the preposition под beside the abbreviation
// ПОД, the pronoun им beside the abbreviation им. (имени), все of ВЕСЬ
// beside the adverb всё (the lexicon's corpus counts both under все); and
// a capital letter before a dot is a noun named by the letter, not the
// preposition or conjunction the letter also is.
TEST_F(RealDictionariesTest, CommonReadingsOfAmbiguousWordsComeFirst) {
  struct Case {
    const char* text;  // UTF-8
    const char* form;  // the word under test, its first occurrence
    const char* lemma;
    const char* pos;
  };
  const Case cases[] = {
      {"Кот сидел под столом.", "под", "ПОД", "ПРЕДЛ"},
      {"Книга лежит под столом.", "под", "ПОД", "ПРЕДЛ"},
      {"Я дал им книгу.", "им", "ОНИ", "МС"},
      {"Все люди пришли домой.", "Все", "ВЕСЬ", "МС-П"},
      {"Мы знаем все ответы.", "все", "ВЕСЬ", "МС-П"},
      {"Так писал А. С. Пушкин.", "А", "А", "С"},
      {"Так писал А. С. Пушкин.", "С", "С", "С"},
      {"В. Петров пришёл домой.", "В", "В", "С"},
      {"Я. Коменский писал о школе.", "Я", "Я", "С"},
      {"В доме тепло.", "В", "В", "ПРЕДЛ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.form);
    const std::vector<SCompound> compounds = Compounds(core::Utf8ToAnsi(c.text));
    const std::string form = core::Utf8ToAnsi(c.form);
    auto word = std::find_if(compounds.begin(), compounds.end(),
                             [&](const SCompound& k) { return k.text == form; });
    ASSERT_NE(compounds.end(), word);
    ASSERT_FALSE(word->readings.empty());
    const SMorphInfo& first = word->readings[0];
    EXPECT_EQ(c.lemma, AnsiToUtf8(engine_->vocabularyManager.getRuNormForm(
                           UpperCase_win1251(word->text), first)));
    EXPECT_EQ(c.pos, AnsiToUtf8(PartOfSpeechOfCode(
                         engine_->vocabularyManager.getRuDeftongDecode(first.deftong))));
  }
}

// The first lemma and part of speech of every Russian word of the two
// hand-checked gold standards (testdata/gold: held-out fortunes, and a
// chapter of the Debian installation guide no training reads; lemmas and
// parts of speech checked by hand; score_lemmas.py in morphology/lexicon
// scores other analysers on them, bench/morph_gold.sh the az lexicon beside
// us) with the trained statistics, as the library writes them into the PLM
// text. The floors sit a little under the measured accuracy so that a
// change that makes the choice among readings worse fails here.
TEST_F(RealDictionariesTest, HandCheckedLemmasKeepTheirAccuracy) {
  struct Case {
    const char* text;
    const char* gold;
    double lemmaFloor;
    double posFloor;
  };
  const Case cases[] = {
      // measured: lemma 999 of 1029 (0.9708), part of speech 965 (0.9378)
      {"gold/gold_text.txt", "gold/gold.tsv", 0.968, 0.935},
      // measured: lemma 1099 of 1115 (0.9857), part of speech 1057 (0.9480)
      {"gold/debian_text.txt", "gold/debian.tsv", 0.98, 0.946},
  };
  auto fold = [](std::string s) {
    s = UpperCase_win1251(s);
    std::replace(s.begin(), s.end(), '\xA8', '\xC5');  // Ё is compared as Е
    return s;
  };
  struct Gold {
    std::string form;
    std::set<std::string> lemmas;
    std::string pos;
  };
  struct Word {
    std::string form, lemma, pos;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gold);
    std::vector<Gold> gold;
    {
      std::istringstream in(ReadFile(testing::TestData(c.gold)));
      std::string line;
      while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> fields = split(line, "\t");
        ASSERT_EQ(3u, fields.size()) << AnsiToUtf8(line);
        Gold g{fields[0], {}, fields[2]};
        for (const std::string& l : split(fields[1], "|")) g.lemmas.insert(fold(l));
        gold.push_back(std::move(g));
      }
    }
    ASSERT_GE(gold.size(), 1000u);

    // The Russian words of the PLM text: the first line of every top-level
    // token whose form is Cyrillic letters and hyphens; its lemma is the
    // second last field, its grammar code the last.
    std::ostringstream plm;
    engine_->ProcessText(ReadFile(testing::TestData(c.text)), plm, nullptr);
    std::vector<Word> words;
    {
      std::istringstream in(plm.str());
      std::string line;
      while (std::getline(in, line)) {
        if (line.empty() || line[0] == ' ') continue;
        std::istringstream fields(line);
        std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
        if (f.size() < 6 || f[4] != "\xCB\xC5") continue;  // "ЛЕ"
        const bool russian = std::all_of(f[0].begin(), f[0].end(), [](char ch) {
          const auto b = static_cast<unsigned char>(ch);
          return ch == '-' || b >= 0xC0 || b == 0xA8 || b == 0xB8;
        });
        if (russian && f[0] != "-") {
          words.push_back({f[0], f[f.size() - 2], PartOfSpeechOfCode(f.back())});
        }
      }
    }
    // Lined up by form, in order, as the script does.
    size_t right = 0, posRight = 0, next = 0;
    std::string wrong, wrongPos;
    for (const Gold& g : gold) {
      size_t k = next;
      while (k < words.size() && k < next + 8 && fold(words[k].form) != fold(g.form)) ++k;
      if (k < words.size() && fold(words[k].form) == fold(g.form)) {
        next = k + 1;
        if (words[k].pos == g.pos) {
          ++posRight;
        } else {
          wrongPos += AnsiToUtf8(g.form + " -> " + words[k].pos) + "; ";
        }
        if (g.lemmas.count(fold(words[k].lemma)) > 0) {
          ++right;
          continue;
        }
        wrong += AnsiToUtf8(g.form + " -> " + words[k].lemma) + "; ";
      } else {
        wrong += AnsiToUtf8(g.form) + " not found; ";
      }
    }
    const double n = static_cast<double>(gold.size());
    const double accuracy = static_cast<double>(right) / n;
    const double posAccuracy = static_cast<double>(posRight) / n;
    RecordProperty(std::string("lemma_accuracy ") + c.gold, std::to_string(accuracy));
    RecordProperty(std::string("pos_accuracy ") + c.gold, std::to_string(posAccuracy));
    std::cout << c.gold << ": lemmas " << right << "/" << gold.size() << " = " << accuracy
              << ", parts of speech " << posRight << " = " << posAccuracy << "\n";
    EXPECT_GE(accuracy, c.lemmaFloor) << "wrong first lemmas: " << wrong;
    EXPECT_GE(posAccuracy, c.posFloor) << "wrong parts of speech: " << wrongPos;
  }
}

}  // namespace
}  // namespace morphology
