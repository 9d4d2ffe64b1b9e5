// The operator-word language over keyword atoms ("/X=a" is the term
// $X_"a"#<zone>, no morphology needed): every example of the language, its
// edge cases, bad queries, and the bounds on nesting and time.
#include <gtest/gtest.h>

#include <string>

#include "core/string_list.h"
#include "query/internal/cp_texts.h"
#include "query/query_parser.h"
#include "query/tests/query_fixture.h"

namespace query {
namespace {

using core::Cp;
using testing::QueryTest;

const std::string A = "$X_\"a\"#0", B = "$X_\"b\"#0", C = "$X_\"c\"#0";
const std::string AB = "SOFT_OR(0.5, " + A + ", " + B + ")";

struct Case {
  const char* query;  // UTF-8
  std::string expected;
};

TEST_F(QueryTest, ExamplesOfTheLanguage) {
  const Case cases[] = {
      {"/X=a /X=b /X=c", "SOFT_OR(0.5, " + A + ", " + B + ", " + C + ")"},
      {"/X=a OR /X=b /X=c", "SOFT_OR(0.5, OR(" + A + ", " + B + "), " + C + ")"},
      {"/X=a OR /X=b OR /X=c", "OR(" + A + ", " + B + ", " + C + ")"},
      {"/X=a OR /X=b AND /X=c", "SOFT_OR(0.5, OR(" + A + ", " + B + "), " + C + ")"},
      {"/X=a NOT /X=b", "MINUS(" + A + "," + B + ")"},
      {"NOT /X=a", "MINUS($ALL_DOCS," + A + ")"},
      {"/X=a !И /X=b", "SOFT_OR(0, " + A + ", " + B + ")"},
      {"/X=a !AND /X=b", "SOFT_OR(0, " + A + ", " + B + ")"},
      {"(/X=a /X=b)*0.5 /X=c", "SOFT_OR(0.5, MLT_RANK(0.5, " + AB + "), " + C + ")"},
      {"ВПРЕДЛ3(/X=a /X=b)", "SENT_WINDOW(3, " + AB + ")"},
      {"МИН_РАНГ_0.5(/X=a)", "MINRANK(5000, " + A + ")"},
      {"МИН_РАНГ_50(/X=a)", "MINRANK(5000, " + A + ")"},
      {"МИН_РАНГ_5(/X=a)", "MINRANK(500, " + A + ")"},
      {"MIN_RANK_0.3(/X=a)", "MINRANK(3000, " + A + ")"},
      {"MAX_RANK_30(/X=a)", "MAXRANK(3000, " + A + ")"},
      // The maximal-rank word with the Latin A is the operator; all in
      // Cyrillic it is a word run (no term here) before a group.
      {"МAКС_РАНГ_0.3(/X=a)", "MAXRANK(3000, " + A + ")"},
      {"МАКС_РАНГ_30(/X=a)", "SOFT_OR(0.5, $L_EMPTY_REQUEST, " + A + ")"},
      {"ВНАЧАЛЕ(/X=a)", "BEG_BLOCK(100, " + A + ")"},
      {"ВНАЧАЛЕ20(/X=a)", "BEG_BLOCK(20, " + A + ")"},
      {"ВКОНЦЕ(/X=a)", "END_BLOCK(100, " + A + ")"},
      {"ВКОНЦЕ7(/X=a)", "END_BLOCK(7, " + A + ")"},
      {"ВПРЕДЛ(/X=a)", "SENT_WINDOW(1, " + A + ")"},
      {"INSENT2(/X=a)", "SENT_WINDOW(2, " + A + ")"},
      {"ВОКНЕ5(/X=a)", "POS_WINDOW(5, " + A + ")"},
      {"INWIN5(/X=a)", "POS_WINDOW(5, " + A + ")"},
      {"/X=a _NEAR /X=b", "PHRASE(" + A + ", " + B + ")"},
      {"/X=a _РЯДОМ /X=b", "PHRASE(" + A + ", " + B + ")"},
      {"/X=a _ВНУТРИ /X=b", "INCLUDE(" + A + ", " + B + ")"},
      {"/X=a _НЕТВНУТРИ /X=b", "NON_INCLUDE(" + A + ", " + B + ")"},
      {"/X=a UNION /X=b", "OR(" + A + ", " + B + ")"},
      {"/X=a ИЛИ /X=b", "OR(" + A + ", " + B + ")"},
      {"/X=a МИНУС /X=b", "MINUS(" + A + "," + B + ")"},
      // Coefficient words: 0.5 and 50 both give 0.5; 1.5 falls back to 1.
      {"КОЭФ_0.5(/X=a /X=b)", AB},
      {"COEF_50(/X=a /X=b)", AB},
      {"KOEF_1.5(/X=a /X=b)", "SOFT_OR(1, " + A + ", " + B + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(c.expected, NL(c.query));
  }
}

TEST_F(QueryTest, EdgeCases) {
  const Case cases[] = {
      {"", "$L_EMPTY_REQUEST"},
      {"  \r\n ", "$L_EMPTY_REQUEST"},
      // A hyphen after a blank negates, with or without a blank after it.
      {"/X=a -/X=b", "MINUS(" + A + "," + B + ")"},
      {"/X=a - /X=b", "MINUS(" + A + "," + B + ")"},
      {"/X=a-b", "$X_\"a-b\"#0"},
      // The ampersand is the phrase operator only between blanks.
      {"/X=a & /X=b", "PHRASE(" + A + ", " + B + ")"},
      {"/X=a &/X=b", AB},
      // Latin operator words in any case; OR right before a bracket.
      {"/X=a or /X=b", "OR(" + A + ", " + B + ")"},
      {"/X=a oR(/X=b)", "OR(" + A + ", " + B + ")"},
      // A bracket operator without digits and a blank takes the rest.
      {"ВПРЕДЛ (/X=a) /X=b", "SENT_WINDOW(1, " + AB + ")"},
      // Weights: refused above 1 (the marker joins the next run); "=" negates.
      {"(/X=a)*2 /X=b", AB},
      {"(/X=a)=0.5", "MLT_RANK(-0.5, " + A + ")"},
      {"(/X=a)*0,25", "MLT_RANK(0.25, " + A + ")"},
      // A weight and a zone marker both apply; zones by name, any case.
      {"(/X=a)*0.5#title /X=b", "SOFT_OR(0.5, MLT_RANK(0.5, $X_\"a\"#1), " + B + ")"},
      {"(/X=a)#BODY", "$X_\"a\"#2"},
      {"ВПРЕДЛ3(/X=a)#title", "SENT_WINDOW(3, $X_\"a\"#1)"},
      // Comments: closed ones are blanked, an unclosed one stays.
      {"/X=a /* /X=c */ /X=b", AB},
      {"{/X=c} /X=a", A},
      {"/X=a /* /X=b", AB},
      // Quoted values keep blanks and brackets.
      {"/X=\"a (b\" OR /X=c", "OR($X_\"a (b\"#0, " + C + ")"},
      // Stray closing brackets are ignored.
      {"/X=a) ] /X=b", AB},
      // A leading negated group is taken from every document.
      {"NOT (/X=a /X=b)", "MINUS($ALL_DOCS," + AB + ")"},
      {"-(/X=a /X=b)", "MINUS($ALL_DOCS," + AB + ")"},
      {"-(/X=a) /X=b", "SOFT_OR(0.5, MINUS($ALL_DOCS," + A + "), " + B + ")"},
      {"/X=a NOT (/X=b)", "MINUS(" + A + "," + B + ")"},
      {"NOT ВПРЕДЛ3(/X=a)", "MINUS($ALL_DOCS,SENT_WINDOW(3, " + A + "))"},
      // An empty group is dropped.
      {"() /X=a", A},
      {"NOT ()", "$L_EMPTY_REQUEST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(c.expected, NL(c.query));
  }
}

TEST_F(QueryTest, UnbalancedBracketRunsToTheEndWithAWarning) {
  EXPECT_EQ("SOFT_OR(0.5, " + A + ", " + AB + ")", NL("/X=a (/X=a /X=b"));
  EXPECT_EQ("Ошибочное число скобок в запросе \"(\" \")\"\n", Warnings());
  warnings_.Clear();
  // After a bracket operator: no warning.
  EXPECT_EQ("SENT_WINDOW(3, " + AB + ")", NL("ВПРЕДЛ3(/X=a /X=b"));
  EXPECT_EQ("", Warnings());
}

TEST_F(QueryTest, WarningTextsAreCp1251) {
  EXPECT_EQ(Cp("Ошибочное число скобок в запросе \"(\" \")\""), internal::kWarnBrackets);
  EXPECT_EQ(Cp("МAКС_РАНГ_"), internal::kOpMaxRankRu);
  EXPECT_EQ(Cp("Неизвестный тип поисковой сущности в запросе: ["), internal::kWarnUnknownKeyword);
  EXPECT_EQ(Cp("Ошибка в запросе с удаленному серверу: ["), internal::kWarnRemote);
}

TEST_F(QueryTest, FindEndPosSk) {
  EXPECT_EQ(6, TQueryParser::FindEndPosSk("a(b(c))d", 1));
  EXPECT_EQ(5, TQueryParser::FindEndPosSk("a(b(c))d", 3));
  EXPECT_EQ(-1, TQueryParser::FindEndPosSk("a(b(c)d", 1));
  EXPECT_EQ(-1, TQueryParser::FindEndPosSk("a(b)", 0));
  EXPECT_EQ(-1, TQueryParser::FindEndPosSk("(", 5));
  // Brackets inside quotes count like any other.
  EXPECT_EQ(4, TQueryParser::FindEndPosSk("(\")\")", 0) + 2);
}

TEST_F(QueryTest, DeepNestingGivesAWarningNotAStackOverflow) {
  const std::string open(100000, '(');
  EXPECT_EQ("$L_EMPTY_REQUEST", NL(open + "/X=a"));
  EXPECT_NE(std::string::npos, Warnings().find("Слишком глубокая вложенность скобок в запросе"));
  // Balanced and within the bound: parsed.
  std::string q = "/X=a";
  for (int i = 0; i < kMaxNestDepth - 2; ++i) q = "(" + q + ")";
  EXPECT_EQ(A, NL(q));
  // The same with bracket operators.
  std::string ops;
  for (int i = 0; i < 100000; ++i) ops += "ВПРЕДЛ ";
  EXPECT_EQ("$L_EMPTY_REQUEST", NL(ops + "/X=a"));
}

TEST_F(QueryTest, MegabyteQueryOfAlternatingOperators) {
  std::string q;
  while (q.size() < (1u << 20)) q += "/X=a OR /X=b AND /X=c NOT ";
  q += "/X=a";
  const std::string r = NL(q);
  EXPECT_EQ(0u, r.rfind("MINUS(SOFT_OR(0.5, OR(MINUS(", 0)) << r.substr(0, 100);
  EXPECT_EQ("," + A + ")", r.substr(r.size() - A.size() - 2));
}

TEST_F(QueryTest, SelfReferencingExternalRubricIsExpandedOnce) {
  services_.ExtRubricators = {"EXT"};
  services_.ExtRubricReq = [](const std::string&, const std::string& rubric) -> std::string {
    if (rubric == "r") return "/EXT=\"r\" /X=a";  // itself
    if (rubric == "p") return "/EXT=\"q\"";       // a loop of two
    if (rubric == "q") return "/EXT=\"p\" OR /X=b";
    if (rubric == "s") return "/X=c";
    return "";
  };
  EXPECT_EQ("SOFT_OR(0, $L_EMPTY_REQUEST, " + A + ")", NL("/EXT=\"r\""));
  EXPECT_NE(std::string::npos, Warnings().find("EXT/r"));
  warnings_.Clear();
  // The looped rubric is an empty run before OR, which drops it.
  EXPECT_EQ(B, NL("/EXT=\"p\""));
  EXPECT_NE(std::string::npos, Warnings().find("EXT/p"));
  // A rubric used twice side by side is no loop.
  warnings_.Clear();
  EXPECT_EQ("SOFT_OR(0.5, " + C + ", " + C + ")", NL("/EXT=\"s\" /EXT=\"s\""));
  EXPECT_EQ("", Warnings());
  // Unknown: an empty request.
  EXPECT_EQ("$L_EMPTY_REQUEST", User("/EXT=\"zz\""));
}

}  // namespace
}  // namespace query
