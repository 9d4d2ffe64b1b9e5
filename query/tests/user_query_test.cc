// The plain-word language: slash keywords (no morphology needed), words
// through the real morphology library (VOSTREL_DICTS), stop words, concept
// groups from a stand-in of the thematic analysis, and a failing library.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/plm_file.h"
#include "core/string_list.h"
#include "core/typed_list.h"
#include "query/query_parser.h"
#include "query/tests/query_fixture.h"

namespace query {
namespace {

using core::Cp;
using testing::MorphQueryTest;
using testing::QueryTest;

// Table-driven and single-query checks that compare the exact operator text a query turns into. A
// test sets up args_, the hooks in services_ and the name lists of ns_, then calls User for the
// plain-word parser or NL for the operator-word parser. The warnings, the rendering from Trans and
// the counter words_ belong to the latest calls, so they are read right after the query they
// describe. Tests on QueryTest exercise keywords and hooks, while those on MorphQueryTest also
// expect real lemmas. The thematic analysis and remote services are replaced by lambdas that
// record their input and return recognisable text.
struct Case {
  const char* query;  // UTF-8
  std::string expected;
};

TEST_F(QueryTest, BuiltInKeywords) {
  // A rejected id such as -3 or x1 still consumes the whole keyword, so the query ends up with no
  // terms and becomes the empty request. One term stands alone; from two terms on, they are
  // wrapped in SOFT_OR with the coefficient 0.5.
  const Case cases[] = {
      {"/DOCID=\"*\"", "$ALL_DOCS"},
      {"/ДОКУМЕНТ=\"все\"", "$ALL_DOCS"},
      {"/document=\"All\"", "$ALL_DOCS"},
      {"/DOCID=\"17\"", "DOC_ID(17)"},
      {"/DOCID=\"-3\"", "$L_EMPTY_REQUEST"},
      {"/DOCID=\"x1\"", "$L_EMPTY_REQUEST"},
      // An unusable id gives no term; the keywords after it are unaffected.
      {"/DOCID=\"x1\" /DOCID=\"2\"", "DOC_ID(2)"},
      // Keywords are recognised after any character.
      {"a/DOCID=\"5\"", "DOC_ID(5)"},
      {"/QUERY_N=«7»", "QUERY_N(7)"},
      {"/ЗАПРОС_№=\"7\"", "QUERY_N(7)"},
      {"/запрос_n=\"8\"", "QUERY_N(8)"},
      {"/DOCID=\"1\" /DOCID=\"2\"", "SOFT_OR(0.5, DOC_ID(1), DOC_ID(2))"},
      // A slash in the last position starts nothing.
      {"abc/", "$L_EMPTY_REQUEST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(c.expected, User(c.query));
  }
  // A keyword with an unusable id counts as recognised, which skips the unknown-keyword scan, and
  // "abc/" has no '=' to report. Hence the whole table must leave the warning list empty.
  EXPECT_EQ("", Warnings());
}

TEST_F(QueryTest, TagAndSimilarKeywordsCallTheirServices) {
  std::string seen;
  // The lambda records the three arguments, so the test can check the raw value, the zone from
  // args_ and the fixed mode 1 that the parser passes.
  services_.TagDocRequest = [&](const std::string& name, int32_t zone, int32_t mode) {
    seen = name + "|" + std::to_string(zone) + "|" + std::to_string(mode);
    return std::string("$TAG_1");
  };
  services_.SimilarDocRequest = [&](const std::string& ids, int32_t, int32_t) {
    return "SIM(" + ids + ")";
  };
  args_.CurrZone = 2;
  // A doubled quote does not end the value and is not reduced to one: the service receives a""b
  // with both quotes, then zone 2 and mode 1.
  EXPECT_EQ("$TAG_1", User("/TAG=\"a\"\"b\""));
  EXPECT_EQ("a\"\"b|2|1", seen);
  EXPECT_EQ("SIM(1,2)", User("/ПОДОБНЫЕ_ДОК=«1,2»"));
  // Without the service the keyword is consumed and gives no term.
  TQueryParser bare(*ns_);
  // A parser built without services must still swallow the keyword text; otherwise its name and
  // value would be looked up as ordinary words.
  int32_t n = 0;
  EXPECT_EQ("$L_EMPTY_REQUEST", bare.CreateReq("/TAG=\"x\"", args_, n, trans_));
}

TEST_F(QueryTest, UnknownKeywordWarnings) {
  // With no closing quote the name is given up, and the scan for unknown keywords then reports the
  // text up to the '='. It stops at the quote character, so there is exactly one warning.
  EXPECT_EQ("$L_EMPTY_REQUEST", User("/TAG=\"abc"));
  EXPECT_EQ("Неизвестный тип поисковой сущности в запросе: [/TAG=]\n", Warnings());
  warnings_.Clear();
  // The scan reports at every '=' it passes and carries on, so /А=Б= produces two warnings, the
  // second containing the first one's text.
  User("x /А=Б=");
  EXPECT_EQ(
      "Неизвестный тип поисковой сущности в запросе: [/А=]\n"
      "Неизвестный тип поисковой сущности в запросе: [/А=Б=]\n",
      Warnings());
  warnings_.Clear();
  // Between two letters: no warning.
  User("x/А=Б");
  EXPECT_EQ("", Warnings());
}

TEST_F(QueryTest, FeatureTypeKeywords) {
  AddFeatType("GEO*HDR", 70, "GEO");
  AddFeatType("OBJ*RUBR", 81, "OBJ");
  // The hook sees the full type name OBJ*RUBR, not the synonym OBJ typed in the query, together
  // with the current zone 3.
  services_.AnyFeatReqStr = [](const std::string& ft, int32_t zone) {
    return "ANY(" + ft + "," + std::to_string(zone) + ")";
  };
  services_.OtherSearcherResultReq = [](const std::string&, const std::string& req, double, int32_t,
                                        core::TStringList*) -> std::string {
    // The exception stands for a refusing server. The parser must catch it, put the "-1" term in
    // place of the answer and add a warning, so the rest of a query survives.
    if (req == "bad") throw std::runtime_error("refused");
    return "$REMOTE_" + req;
  };
  args_.CurrZone = 3;
  // The forms differ in where a value ends: a bare value stops before a blank or ')', and a
  // bracketed one at the partner of its first bracket, so [q [r] s] yields q [r] s. Zone 3 appears
  // in all terms except the header type's, which is fixed at 0.
  const Case cases[] = {
      {"/X=\"a b\"", "$X_\"a b\"#3"},
      {"/x=«a\"b»", "$X_\"a\"\"b\"#3"},
      {"/X=a", "$X_\"a\"#3"},
      {"/X=a)", "$X_\"a\"#3"},
      // Header types have no zones; guillemet values get doubled quotes.
      {"/GEO=«Мо\"сква»", "$GEO*HDR_\"Мо\"\"сква\"#0"},
      {"/OBJ=\"@\"", "ANY(OBJ*RUBR,3)"},
      {"/X=[q [r] s]", "$REMOTE_q [r] s"},
      {"/X=[bad]", "$X_\"-1\"#3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(c.expected, User(c.query));
  }
  // Only the [bad] row may warn. The message quotes the keyword as typed, including its brackets,
  // followed by the exception text.
  EXPECT_EQ("Ошибка в запросе с удаленному серверу: [/X=[bad]]: refused\n", Warnings());
}

// A sub-request's text reaches the other server whole: the operator words,
// blanks and groups inside "=[...]" belong to it, with or without a group
// around the keyword.
TEST_F(QueryTest, SubRequestTextPassesOperatorWords) {
  std::vector<std::string> seen;
  services_.OtherSearcherResultReq = [&seen](const std::string&, const std::string& req, double,
                                             int32_t, core::TStringList*) -> std::string {
    // The request arrives in the parser's single-byte encoding, which is why the comparison below
    // converts it to UTF-8 first. The returned number is the count of calls so far, so the reply
    // also shows the calling order.
    seen.push_back(req);
    return "$R" + std::to_string(seen.size());
  };
  const struct {
    const char* query;
    std::vector<std::string> sent;
  } cases[] = {
      {"/X=[q1: кот & пёс]", {"q1: кот & пёс"}},
      {"(/X=[q1: кот & пёс]) OR (/X=[q2: (а OR б) & в])", {"q1: кот & пёс", "q2: (а OR б) & в"}},
      {"дом OR /X=[q1: a b] OR /X=[q2: [c] d]", {"q1: a b", "q2: [c] d"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    // Clearing seen restarts the reply numbers at $R1 and keeps one row's requests out of the next
    // row's comparison.
    seen.clear();
    warnings_.Clear();
    const std::string q = NL(c.query);
    std::vector<std::string> sent;
    for (const std::string& s : seen) sent.push_back(core::AnsiToUtf8(s));
    EXPECT_EQ(c.sent, sent);
    EXPECT_EQ("", Warnings()) << q;
  }
  seen.clear();
  // Each sub-request becomes one operand of the outer OR, in query order; the & inside the first
  // one must not split it into further operands.
  EXPECT_EQ("OR($R1, $R2)", NL("(/X=[q1: кот & пёс]) OR (/X=[q2: a b])"));
}

TEST_F(QueryTest, RubricKeywords) {
  // Rubric keywords are tried only when the type RUBR exists in the name space, so this line
  // switches the branch on.
  ns_->FeatTypes.AddObject("RUBR", 80);
  // The two lists are parallel: the short name is what the query uses, and the entry at the same
  // index of RubricatorFull goes into the term.
  ns_->Rubricator.Add(Cp("КР"));
  ns_->RubricatorFull.Add(Cp("Полная"));
  // Lower-case /кр matches because names are compared on upper-cased text, while the value keeps
  // its case. The next check shows a quote inside guillemets being doubled, since the term
  // encloses its value in quotes.
  EXPECT_EQ("$RUBR_\"Полная/x y\"#0", User("/кр=\"x y\""));
  EXPECT_EQ("$RUBR_\"Полная/a\"\"b\"#0", User("/КР=«a\"b»"));
}

TEST_F(QueryTest, MorphologyMissingLeavesOnlyKeywordTerms) {
  // The callback fails and leaves its output list empty. Its status is ignored, so a failure looks
  // like a text without words: the keyword term remains, and a query of plain words becomes the
  // empty request.
  args_.MF = [](const core::TStringList*, core::TStringList*, core::TStringList*,
                core::TStringList*) { return -3; };
  EXPECT_EQ("DOC_ID(4)", User("дом /DOCID=\"4\" сад"));
  EXPECT_EQ("$L_EMPTY_REQUEST", User("дом сад"));
  EXPECT_EQ("$L_EMPTY_REQUEST", NL("дом OR сад"));
}

TEST_F(MorphQueryTest, RussianQueries) {
  // An ordinary word expands to its typed form followed by its lemmas. The form стали has two
  // lemmas, СТАЛЬ and СТАТЬ, so its group holds three terms.
  const std::string kPaket = "SOFT_OR_VAR($SLF_ПАКЕТ#0, $LEM_ПАКЕТ#0)";
  const std::string kModul = "SOFT_OR_VAR($SLF_МОДУЛЬ#0, $LEM_МОДУЛЬ#0)";
  const std::string kYadro = "SOFT_OR_VAR($SLF_ЯДРО#0, $LEM_ЯДРО#0)";
  const std::string kStali = "SOFT_OR_VAR($SLF_СТАЛИ#0, $LEM_СТАЛЬ#0, $LEM_СТАТЬ#0)";
  struct Row {
    const char* query;
    std::string expected;
    const char* trans;
  };
  // Expected renderings include exact spacing, such as the blanks around OR. A zone suffix like
  // #title applies to its own group: the words inside get #1 while ядро after it stays at #0. The
  // rank bound 0.5 is written as 5000.
  const Row rows[] = {
      {"пакет OR модуль ядро", "SOFT_OR(0.5, OR(" + kPaket + ", " + kModul + "), " + kYadro + ")",
       "((пакет   OR  модуль) ядро)"},
      {"стали", kStali, "стали"},
      {"пакет модуль", "SOFT_OR(0.5, " + kPaket + ", " + kModul + ")", "пакет модуль"},
      {"ВПРЕДЛ3(пакет модуль)", "SENT_WINDOW(3, SOFT_OR(0.5, " + kPaket + ", " + kModul + "))",
       " ВПРЕДЛ3 (пакет модуль)"},
      {"МИН_РАНГ_0.5(ядро)", "MINRANK(5000, " + kYadro + ")", " МИН_РАНГ_0.5 (ядро)"},
      {"(пакет модуль)*0.5#title ядро",
       "SOFT_OR(0.5, MLT_RANK(0.5, SOFT_OR(0.5, SOFT_OR_VAR($SLF_ПАКЕТ#1, $LEM_ПАКЕТ#1), "
       "SOFT_OR_VAR($SLF_МОДУЛЬ#1, $LEM_МОДУЛЬ#1))), " +
           kYadro + ")",
       "((пакет модуль)*0.5#title ядро)"},
      {"ядро /* пакет */ модуль", "SOFT_OR(0.5, " + kYadro + ", " + kModul + ")", "ядро модуль"},
      {"ядро NOT пакет", "MINUS(" + kYadro + "," + kPaket + ")", "ядро NOT пакет"},
      {"NOT (ядро)", "MINUS($ALL_DOCS," + kYadro + ")", " NOT (ядро)"},
      // A hyphenated word: whole-word reading, then its parts as a phrase;
      // the form term has no zone.
      {"кремль-москва",
       "SOFT_OR_VAR($SLF_КРЕМЛЬ-МОСКВА, $LEM_КРЕМЛЬ-МОСКВА#0, PHRASE($LEM_КРЕМЛЬ#0, "
       "$LEM_МОСКВА#0))",
       "кремль-москва"},
      // A quoted phrase reaches the plain-word parser whole; the quotes give no term.
      {"\"пакет модуль\" OR ядро",
       "OR(SOFT_OR(0.5, " + kPaket + ", " + kModul + "), " + kYadro + ")",
       "(пакет модуль   OR  ядро)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.query);
    EXPECT_EQ(r.expected, NL(r.query));
    // Trans must be read after the NL call above, because it returns the rendering that call
    // produced.
    EXPECT_EQ(r.trans, Trans());
  }
}

TEST_F(MorphQueryTest, TheDocumentKeywordBeforeAWord) {
  EXPECT_EQ("SOFT_OR(0.5, DOC_ID(17), SOFT_OR_VAR($SLF_СТАЛИ#0, $LEM_СТАЛЬ#0, $LEM_СТАТЬ#0))",
            User("/DOCID=\"17\" стали"));
  EXPECT_EQ("/DOCID=\"17\" стали", Trans());
  // Both the keyword and the word count here, as the keyword precedes a word and is emitted while
  // the words are walked.
  EXPECT_EQ(2, words_);
  // A keyword that ends the text is in the result but not in the rendering
  // or the count.
  EXPECT_EQ("SOFT_OR(0.5, SOFT_OR_VAR($SLF_СТАЛИ#0, $LEM_СТАЛЬ#0, $LEM_СТАТЬ#0), DOC_ID(17))",
            User("стали /DOCID=\"17\""));
  EXPECT_EQ("стали", Trans());
  EXPECT_EQ(1, words_);
  // Line breaks: the morphology sees the same bytes the keyword scan saw.
  EXPECT_EQ(
      "SOFT_OR(0.5, SOFT_OR_VAR($SLF_ЯДРО#0, $LEM_ЯДРО#0), DOC_ID(5), SOFT_OR_VAR($SLF_ПАКЕТ#0, "
      "$LEM_ПАКЕТ#0))",
      User("ядро\r\n\r\n/DOCID=\"5\" пакет"));
  EXPECT_EQ("ядро /DOCID=\"5\" пакет", Trans());
}

TEST_F(MorphQueryTest, OnlyLemmasAndZones) {
  args_.OnlyLemReq = true;
  args_.CurrZone = 2;
  // With lemmas only, a word of one lemma needs no wrapper. Two lemmas, or a hyphenated word with
  // its phrase, still need SOFT_OR_VAR around them.
  EXPECT_EQ("$LEM_ЯДРО#2", User("ядро"));
  EXPECT_EQ("SOFT_OR_VAR($LEM_СТАЛЬ#2, $LEM_СТАТЬ#2)", User("стали"));
  EXPECT_EQ("SOFT_OR_VAR($LEM_КРЕМЛЬ-МОСКВА#2, PHRASE($LEM_КРЕМЛЬ#2, $LEM_МОСКВА#2))",
            User("кремль-москва"));
  // Nested groups of the operator words never ask for lemmas only.
  EXPECT_EQ("SOFT_OR_VAR($SLF_ЯДРО#2, $LEM_ЯДРО#2)", NL("(ядро)"));
}

TEST_F(MorphQueryTest, StopWords) {
  // Stop words are stored as "L " plus the upper-case lemma, the same key the parser builds for
  // its lookup.
  ns_->StopList.Add(Cp("L И"));
  ns_->StopList.Add(Cp("L НА"));
  const std::string kDom = "SOFT_OR_VAR($SLF_ДОМ#0, $LEM_ДОМ#0)";
  const std::string kSad = "SOFT_OR_VAR($SLF_САД#0, $LEM_САД#0)";
  // Without the switch a stop word is an ordinary word.
  EXPECT_NE(std::string::npos, User("дом и сад").find("$LEM_И#0"));
  EXPECT_EQ(3, words_);
  args_.ReqExtParams = 1 | kReqExtStopWord;
  EXPECT_EQ("SOFT_OR(0.5, " + kDom + ", " + kSad + ")", User("дом и сад"));
  // A dropped stop word is skipped before the counter is raised, so three typed words count as
  // two.
  EXPECT_EQ(2, words_);
  // When every word is a stop word nothing is left to join, and the result is the empty request
  // rather than an empty string.
  EXPECT_EQ("$L_EMPTY_REQUEST", User("и на"));
  EXPECT_EQ("$L_EMPTY_REQUEST", NL("и на"));
  EXPECT_EQ("", Trans());
}

// CIF lines of a stand-in thematic analysis: one concept over the first word.
core::TStringList Cif(const std::string& prefix) {
  core::TStringList cif;
  // The data covers the filters of the reader. Id "x" is no number, and concept 77 is not among
  // the terms, so neither is used. The entry 2 to 9 overlaps 0 to 3 and is dropped with its
  // concept. The blank before the prefix checks that prefixes are trimmed before their first
  // letter is tested.
  cif.SetText(
      Cp("<?xml version=\"1.0\"?>\n<Cif>\n  <Terms>\n"
         "    <Concept Id=\"5\" Rank=\"3\" Name=\"ЯДРО СИСТЕМЫ\"/>\n"
         "    <Concept Id=\"x\" Name=\"БЕЗ НОМЕРА\"/>\n"
         "  </Terms>\n  <LemEntries>\n"
         "    <LemEntry BegPos=\"0\" EndPos=\"3\">\n"
         "        <Concept Prefix=\" " +
         prefix +
         "\" Id=\"5\"/>\n"
         "        <Concept Prefix=\"T\" Id=\"77\"/>\n"
         "    </LemEntry>\n"
         "    <LemEntry BegPos=\"2\" EndPos=\"9\">\n"
         "        <Concept Prefix=\"T\" Id=\"5\"/>\n"
         "    </LemEntry>\n"
         "  </LemEntries>\n</Cif>\n"));
  return cif;
}

TEST_F(MorphQueryTest, ConceptGroupsFromTheThematicAnalysis) {
  const std::string kYadro = "SOFT_OR_VAR($SLF_ЯДРО#0, $LEM_ЯДРО#0)";
  const std::string kPaket = "SOFT_OR_VAR($SLF_ПАКЕТ#0, $LEM_ПАКЕТ#0)";
  std::string prefix = "T1";
  std::string plm_seen;
  // The lambda captures prefix by reference, so assigning to it before a query changes the
  // analysis which that query sees.
  args_.TF = [&](const core::TStringList& plm, core::TStringList& cif, const std::string& conf) {
    EXPECT_EQ("", conf);
    plm_seen = plm.Text();
    cif = Cif(prefix);
    return 0;
  };
  const std::string name20 = core::AnsiToUtf8(ns_->GetFeatTypeName(20, false));
  // No switch: no group.
  EXPECT_EQ("SOFT_OR(0.5, " + kYadro + ", " + kPaket + ")", User("ядро пакет"));
  // The analysis runs whenever the callback is set; the switches decide only whether its concepts
  // enter the result.
  EXPECT_FALSE(plm_seen.empty());
  struct Row {
    int64_t flags;
    const char* prefix;
    std::string expected;
  };
  // The switch picks the term type for the same concept: plain, full tree or low tree. With prefix
  // X the entry counts as unmarked, because its only T concept, 77, has already been dropped.
  const Row rows[] = {
      {kReqExtConc, "T1",
       "SOFT_OR(0.5, OR($TERM_\"ЯДРО СИСТЕМЫ\"#0, " + kYadro + "), " + kPaket + ")"},
      {kReqExtTreeFull, "T1",
       "SOFT_OR(0.5, OR($TERMTREE_\"ЯДРО СИСТЕМЫ\"#0, " + kYadro + "), " + kPaket + ")"},
      {kReqExtTreeLow, "T1",
       "SOFT_OR(0.5, OR($TERMTREELOW_\"ЯДРО СИСТЕМЫ\"#0, " + kYadro + "), " + kPaket + ")"},
      // An entry without a "T" concept only with the ambiguous switch.
      {kReqExtConc, "X", "SOFT_OR(0.5, " + kYadro + ", " + kPaket + ")"},
      {kReqExtConcAmb, "X",
       "SOFT_OR(0.5, OR($TERM_\"ЯДРО СИСТЕМЫ\"#0, " + kYadro + "), " + kPaket + ")"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.flags);
    prefix = r.prefix;
    args_.ReqExtParams = 1 | r.flags;
    EXPECT_EQ(r.expected, User("ядро пакет"));
  }
  args_.ReqExtParams = 1 | kReqExtConc;
  prefix = "T1";
  User("ядро пакет");
  // The rendering shows the concept as a keyword alternative beside the typed word. The word count
  // stays at 2, since alternatives taken from the analysis are not counted.
  EXPECT_EQ(" (/" + name20 + "=\"ЯДРО СИСТЕМЫ\" OR ядро) пакет", Trans());
  EXPECT_EQ(2, words_);
  // The thematic library writes its lemma entries before its terms, each
  // concept inside a text entry: the same group.
  args_.TF = [&](const core::TStringList&, core::TStringList& cif, const std::string&) {
    cif.SetText(
        Cp("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Quorvy>\n"
           "  <LemEntries>\n"
           "    <LemEntry BegPos=\"0\" EndPos=\"3\" SentNum=\"0\" PosInSent=\"0\">\n"
           "      <TextEntry Id=\"9\" Name=\"ЯДРО\">\n"
           "        <Concept Id=\"5\" Name=\"ЯДРО СИСТЕМЫ\" Prefix=\"T1\" />\n"
           "      </TextEntry>\n    </LemEntry>\n  </LemEntries>\n  <Terms>\n"
           "    <Concept Id=\"5\" Domain=\"1\" Freq=\"1\" Rank=\"3\" "
           "Name=\"ЯДРО СИСТЕМЫ\" EngName=\"\"/>\n"
           "  </Terms>\n</Quorvy>\n"));
    return 0;
  };
  EXPECT_EQ("SOFT_OR(0.5, OR($TERM_\"ЯДРО СИСТЕМЫ\"#0, " + kYadro + "), " + kPaket + ")",
            User("ядро пакет"));
}

TEST_F(MorphQueryTest, ConceptGroupOverTwoWordsEndingWithTheText) {
  // The entry ends at 100, far past the text, so no later word closes the group and the parser
  // must do so after its loop. SOFT_OR still appears around the single group because the two words
  // inside it are what is counted.
  args_.TF = [&](const core::TStringList&, core::TStringList& cif, const std::string&) {
    cif.SetText(
        Cp("  <Terms>\n    <Concept Id=\"5\" Name=\"ЯДРО\"/>\n  </Terms>\n  <LemEntries>\n"
           "    <LemEntry BegPos=\"0\" EndPos=\"100\">\n        <Concept Prefix=\"T\" Id=\"5\"/>\n"
           "    </LemEntry>\n  </LemEntries>\n"));
    return 0;
  };
  args_.ReqExtParams = 1 | kReqExtConc;
  EXPECT_EQ(
      "SOFT_OR(0.5, OR($TERM_\"ЯДРО\"#0, SOFT_OR_VAR($SLF_ЯДРО#0, $LEM_ЯДРО#0), "
      "SOFT_OR_VAR($SLF_ПАКЕТ#0, $LEM_ПАКЕТ#0)))",
      User("ядро пакет"));
}

}  // namespace
}  // namespace query

namespace query {
namespace {

TEST_F(MorphQueryTest, TrigramModeHandsTheRunsBetweenKeywordsOver) {
  std::vector<std::string> runs;
  services_.PlmTrgm = [&](core::TPLMFile& plm, const std::vector<int32_t>& items, int32_t zone,
                          std::string& trans, int32_t& cnt) {
    std::string words;
    for (int32_t i : items)
      if (plm.GetPropIsLemma(i)) words += plm.GetPlmStrs(i)->UpperFirstStr + " ";
    runs.push_back(core::AnsiToUtf8(words));
    trans += " /TRGM=\"x\"";
    ++cnt;
    return "$TRGM_\"" + std::to_string(zone) + "\"#" + std::to_string(zone) + ", ";
  };
  args_.UseTrgm = true;
  args_.CurrZone = 1;
  EXPECT_EQ("SOFT_OR(0.5, $TRGM_\"1\"#1, DOC_ID(3), $TRGM_\"1\"#1)",
            User("ядро пакет /DOCID=\"3\" стали"));
  // The keyword splits the words into two runs, and each run is handed over before the parser
  // moves past the keyword, which keeps the terms in query order.
  ASSERT_EQ(2u, runs.size());
  EXPECT_EQ("ЯДРО ПАКЕТ ", runs[0]);
  EXPECT_EQ("СТАЛИ ", runs[1]);
  // The keyword is counted, the trigram words are not.
  EXPECT_EQ(1, words_);
}

TEST_F(QueryTest, InformerExpansionRunsOnceForTheWholeQuery) {
  int calls = 0;
  services_.InformerKeys = [&](const std::string& q, double, bool, core::TInt64List& keys) {
    ++calls;
    // The hook must receive the full query text, not the separate operands that the nested parses
    // work on.
    EXPECT_EQ("(/X=a) OR /X=b", q);
    keys.Add(7);
  };
  args_.ReqExtParams = 1 | kReqExtUseInformer;
  NL("(/X=a) OR /X=b");
  EXPECT_EQ(1, calls);
  // With a list given, none is made.
  core::TInt64List given;
  // A non-null list pointer is enough to suppress the call, even though this list is empty; the
  // counter therefore stays at 1.
  args_.InformList = &given;
  NL("/X=a");
  EXPECT_EQ(1, calls);
}

}  // namespace
}  // namespace query
