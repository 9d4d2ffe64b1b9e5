/*
 * Checks rule scripts that edit a document's ranked class list after it has been built. Rule text
 * is written to a temporary file and loaded into blocks of conditions and actions; the tests look
 * in turn at the load code, the condition tree and the effect on two parallel lists, ids and
 * ranks, which Apply changes in place. A separate vocabulary file turns class names into the ids
 * the lists hold. The last test goes through a configuration instead, which picks one rule set per
 * rubricator index.
 */
#include "thematic/post_rubr.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "core/testing/temp_dir.h"
#include "thematic/ini_params.h"
#include "thematic/tests/test_util.h"

namespace thematic {
namespace {

using testing::W;

class PostRubr : public ::testing::Test {
 protected:
  // Returns the full path so that calls can be nested in constructor arguments. The stream is
  // closed on leaving the function, so the text is on disk before the caller opens it; binary mode
  // keeps line ends and Windows-1251 bytes unchanged.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir_ / name;
    std::ofstream f(path, std::ios::binary);
    f << text;
    return path;
  }
  // Both file names are fixed, so each call overwrites the rules of the one before. An empty dic
  // passes an empty path, which gives a rule set without a class vocabulary.
  std::unique_ptr<TPostRubr> Rules(const std::string& text, const std::string& dic = "") {
    return std::make_unique<TPostRubr>(Write("rules.txt", text),
                                       dic.empty() ? "" : Write("classes.txt", dic));
  }
  core::testing::TempDir dir_;
};

// Maps each kind of malformed rule to its load code. In the table 11 to 13 concern the block as a
// whole, 21 to 29 conditions and 31 to 34 actions, with a named constant for missing arguments.
// Numbers are held to int32: 2147483648, one above the largest value, fails as 26 just like the
// letter X. A block without actions is valid, but a file of comments alone gives -2.
TEST_F(PostRubr, LoadCodes) {
  struct Case {
    const char* name;
    std::string text;
    int32_t code;
  } cases[] = {
      {"valid", "!IF !CLASS(A) !THEN !DELETE(B)\n", 0},
      {"lower case", "!if !class(a) or !classid(3) !then !delete(b) !fixid(2)\n", 0},
      {"several lines, comments", "; comment\n!IF !CLASS(A) // why\n  !THEN\n!ADD(B, 50)\n", 0},
      {"no actions", "!IF !CLASSID(1) !THEN\n", 0},
      {"only comments", "; one\n; two\n", -2},
      {"text before the first block", "HELLO\n!IF !CLASS(A) !THEN\n", 11},
      {"no THEN", "!IF !CLASS(A) !DELETE(B)\n", 12},
      {"unclosed quote", "!IF !CLASS('A) !THEN\n", 13},
      {"unclosed parenthesis", "!IF (!CLASS(A) !THEN\n", 21},
      {"group and more", "!IF (!CLASS(A)) !CLASS(B) !THEN\n", 22},
      {"Cyrillic unquoted", W("!IF !CLASS(Банк) !THEN\n"), 23},
      {"unknown condition", "!IF !COLOR(A) !THEN\n", 24},
      {"star command", "!IF !DOC_COMMAND(*) !THEN\n", 25},
      {"CLASSID not a number", "!IF !CLASSID(X) !THEN\n", 26},
      {"CLASSID beyond int32", "!IF !CLASSID(2147483648) !THEN\n", 26},
      {"CLASS_CNT", "!IF !CLASS_CNT() > 2 !THEN\n", 23},
      {"CLASS_CNT with argument", "!IF !CLASS_CNT(A) > 2 !THEN\n", 27},
      {"MIN_RANK", "!IF !MIN_RANK(A) > 2 !THEN\n", 27},
      {"form without argument", "!IF !CLASS_RANK > 2 !THEN\n", 27},
      {"unknown comparison", "!IF !CLASS_RANK(A) <<> 2 !THEN\n", 28},
      {"rank without comparison", "!IF !CLASS_RANK(A) !THEN\n", 29},
      {"rank beyond int32", "!IF !CALC_RANK(1) > 99999999999 !THEN\n", 29},
      {"unknown action", "!IF !CLASS(A) !THEN !DROP(B)\n", 31},
      {"action without parenthesis", "!IF !CLASS(A) !THEN !DELETE B\n", 32},
      {"last token, no read past the end", "!IF !CLASS(A) !THEN !ADD\n", 32},
      {"ADD without rank", "!IF !CLASS(A) !THEN !ADD(B)\n", 33},
      {"ADD of star", "!IF !CLASS(A) !THEN !ADD(*, 5)\n", 33},
      {"ADDID rank beyond int32", "!IF !CLASS(A) !THEN !ADDID(3, 4294967296)\n", 33},
      {"REDUCE_CNT of two stars", "!IF !CLASS(A) !THEN !REDUCE_CNT(**)\n", 34},
      {"DELETEID of a name", "!IF !CLASS(A) !THEN !DELETEID(B)\n", 34},
      {"DELETE without argument", "!IF !CLASS(A) !THEN !DELETE()\n", kPostRubrTooFewArgs},
      {"FIX without argument", "!IF !CLASS(A) !THEN !FIX()\n", kPostRubrTooFewArgs},
      {"COPYRANK with one", "!IF !CLASS(A) !THEN !COPYRANK(A)\n", kPostRubrTooFewArgs},
      {"second operand of AND fails", "!IF !CLASS(A) AND !CLASSID(X) !THEN\n", 26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Rules(c.text);
    EXPECT_EQ(r->LoadCode, c.code);
    EXPECT_EQ(r->LoadFailed, c.code != 0);
  }
  // A file that cannot be found has a code of its own, distinct from the -2 of a file without
  // blocks.
  TPostRubr missing((dir_ / "none.txt"), "");
  EXPECT_EQ(missing.LoadCode, -100);
}

// Pins how conditions group. AND and OR have equal precedence and bind from left to right, so A OR
// B AND C becomes ((A OR B) AND C); only parentheses change that. NOT takes just the operand after
// it. Names are folded to upper case even inside quotes, and a single = is stored as ==.
TEST_F(PostRubr, Trees) {
  struct Case {
    const char* text;
    const char* tree;
    bool any;
  } cases[] = {
      {"!IF !CLASS(A) OR !CLASS(B) AND !CLASS(C) !THEN", "((1(A) OR 1(B)) AND 1(C))", false},
      {"!IF NOT (!CLASSID(7)) !THEN", "NOT 2(7)", false},
      {"!IF NOT !CLASS(A) AND !CLASS(B) !THEN", "(NOT 1(A) AND 1(B))", false},
      {"!IF !CLASS_RANK(A) = 5 !THEN", "5(A)==5", false},
      {"!IF !CLASS(*) !THEN", "1(*)", true},
      {"!IF (!CLASS(A) OR !CLASS('b c')) AND !CALC_RANK(1) >= 40 !THEN",
       "((1(A) OR 1(B C)) AND 9(1)>=40)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = Rules(c.text);
    ASSERT_EQ(r->LoadCode, 0);
    ASSERT_EQ(r->Blocks.size(), 1u);
    EXPECT_EQ(r->Blocks[0].Conds->Describe(), c.tree);
    // HasAny marks a block that names the class *, the form the Apply cases use to act class by
    // class.
    EXPECT_EQ(r->Blocks[0].HasAny, c.any);
  }
}

// Three of the eight lines are accepted: ids 7, 12 and 2. Blanks before the number are optional
// and trailing ones are cut from the name, but the keyword must be in capitals and the number must
// fit int32. Lookup is case-sensitive and gives -1 for an unknown or empty name.
TEST_F(PostRubr, ClassVocabulary) {
  TClassVoc v(Write("classes.txt", W("!CLASS   7 Банк\n!CLASS12 Кредит  \n!CLASSX 3 Нет\n"
                                     "!class 4 Нет\n!CLASS Нет\n; !CLASS 5 Нет\n"
                                     "!CLASS 99999999999 Нет\n!CLASS 2 Банк\n")));
  struct Case {
    std::string name;
    int32_t id;
  } cases[] = {{W("Кредит"), 12}, {W("Нет"), -1}, {W("КРЕДИТ"), -1}, {"", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(v.GetIdByName(c.name), c.id);
  }
  EXPECT_EQ(v.NamesByName.size(), 3u);  // the duplicate is kept
  const int32_t bank = v.GetIdByName(W("Банк"));
  // Two ids share this name and the lookup may return either, so the test does not fix which.
  EXPECT_TRUE(bank == 7 || bank == 2);
  TClassVoc empty(Write("empty.txt", "; nothing\n"));
  EXPECT_EQ(empty.GetIdByName("A"), -1);
}

// Prints the pairs in list order, for example "1:97 2:60", so a wrong position fails a case as
// well as a wrong rank. The lists must be equally long, as the count comes from ids alone.
std::string Describe(const core::TIntegerList& ids, const core::TIntegerList& ranks) {
  std::string s;
  for (int32_t i = 0; i < ids.Count(); ++i)
    s += (i ? " " : "") + std::to_string(ids.Get(i)) + ":" + std::to_string(ranks.Get(i));
  return s;
}

// Class 1 survives every deletion here because its rank of 97 protects it, even after FREE;
// raising class 3 to 99 protects it likewise. ADD places a class after those of equal rank,
// whereas COPYRANK puts the copy directly before its source. SET_RANK leaves the order alone, so
// 2:20 stays ahead of 3:40. Adding a class already present changes nothing, which is why the per
// class insert yields 4:99 only once.
TEST_F(PostRubr, Apply) {
  const std::string dic = "!CLASS 1 ONE\n!CLASS 2 TWO\n!CLASS 3 THREE\n!CLASS 4 FOUR\n";
  struct Case {
    const char* name;
    std::string rules;
    const char* want;
  } cases[] = {
      {"delete all leaves the fixed", "!IF !CLASSID(1) !THEN !DELETE(**)", "1:97"},
      {"reduce to 2", "!IF !CLASSID(1) !THEN !REDUCE_CNT(2)", "1:97 2:60"},
      {"reduce to 1", "!IF !CLASSID(1) !THEN !REDUCE_CNT(1)", "1:97"},
      {"reduce to 0", "!IF !CLASSID(1) !THEN !REDUCE_CNT(0)", "1:97"},
      {"add between", "!IF !CLASSID(1) !THEN !ADD(FOUR, 50)", "1:97 2:60 4:50 3:40"},
      {"add after equal", "!IF !CLASSID(1) !THEN !ADDID(4, 60)", "1:97 2:60 4:60 3:40"},
      {"add present", "!IF !CLASSID(1) !THEN !ADD(TWO, 10)", "1:97 2:60 3:40"},
      {"add unknown name", "!IF !CLASSID(1) !THEN !ADD(NOBODY, 50)", "1:97 2:60 3:40"},
      {"free keeps rank protection", "!IF !CLASSID(1) !THEN !FREE(ONE) !DELETE(**)", "1:97"},
      {"fix protects", "!IF !CLASSID(1) !THEN !FIX(THREE) !REDUCE_RANK(70)", "1:97 3:40"},
      {"reduce rank", "!IF !CLASSID(1) !THEN !REDUCE_RANK(50)", "1:97 2:60"},
      {"reduce rank count", "!IF !CLASSID(1) !THEN !REDUCE_RANK_CNT(70, 1)", "1:97 2:60"},
      {"per class delete below 50", "!IF !CLASS_RANK(*) < 50 !THEN !DELETE(*)", "1:97 2:60"},
      {"set rank", "!IF !CLASSID(2) !THEN !SET_RANK(20, TWO)", "1:97 2:20 3:40"},
      {"set all ranks", "!IF !CLASSID(2) !THEN !SETID_RANK(5, 3) !SET_RANK(30, **)",
       "1:30 2:30 3:30"},
      {"raised rank protects", "!IF !CLASSID(2) !THEN !SET_RANK(99, THREE) !DELETE(**)",
       "1:97 3:99"},
      {"copy rank", "!IF !CLASSID(2) !THEN !COPYRANK(FOUR, THREE)", "1:97 2:60 4:40 3:40"},
      {"copy id rank", "!IF !CLASSID(2) !THEN !COPYIDRANK(4, 2)", "1:97 4:60 2:60 3:40"},
      {"calc rank first", "!IF !CALC_RANK(1) == 97 !THEN !DELETEID(3)", "1:97 2:60"},
      {"calc rank beyond", "!IF !CALC_RANK(9) == 0 !THEN !DELETEID(3)", "1:97 2:60"},
      {"doc command ==", "!IF !DOC_COMMAND(X) == 'Y' !THEN !DELETEID(3)", "1:97 2:60 3:40"},
      {"doc command <>", "!IF !DOC_COMMAND(X) <> 'Y' !THEN !DELETEID(3)", "1:97 2:60"},
      {"unknown class is absent", "!IF !CLASS(NOBODY) !THEN !DELETEID(3)", "1:97 2:60 3:40"},
      {"not", "!IF NOT !CLASSID(9) !THEN !DELETE(THREE)", "1:97 2:60"},
      {"rank comparison",
       "!IF !CLASSID_RANK(2) >= 60 AND !CLASS_RANK(THREE) <= 40 !THEN "
       "!DELETEID(2)",
       "1:97 3:40"},
      {"a later block sees the earlier one",
       "!IF !CLASSID(1) !THEN !DELETEID(2)\n!IF !CLASSID(2) !THEN !DELETEID(3)", "1:97 3:40"},
      {"per class insert before", "!IF !CLASSID(*) !THEN !ADDID(4, 99)", "4:99 1:97 2:60 3:40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Rules(c.rules, dic);
    ASSERT_EQ(r->LoadCode, 0);
    core::TIntegerList ids, ranks;
    // Apply edits the lists, so every case starts again from the same three classes in descending
    // rank.
    for (auto [id, rank] : {std::pair{1, 97}, {2, 60}, {3, 40}}) {
      ids.Add(id);
      ranks.Add(rank);
    }
    EXPECT_EQ(r->Apply(ids, ranks), 0);
    EXPECT_EQ(Describe(ids, ranks), c.want);
  }
  // Without a class vocabulary every name is class -2, never added.
  auto bare = Rules("!IF !CLASSID(1) !THEN !ADD(ONE, 50)");
  core::TIntegerList ids, ranks;
  ids.Add(1);
  ranks.Add(97);
  bare->Apply(ids, ranks);
  EXPECT_EQ(Describe(ids, ranks), "1:97");
}

// The rules of a rubricator replace the general ones rather than adding to them: index 0 loses
// class 2 but keeps class 3, which the general file would delete. Index 1 has no file, index 2 has
// one with an unknown action, and index 9 is past the three rubricators; all of these fall back to
// the general file. The rule files are written first because the constructor of TIniParam loads
// them.
TEST_F(PostRubr, ConfigurationChoosesOneRuleSet) {
  Write("own.txt", "!IF !CLASSID(1) !THEN !DELETEID(2)\n");
  Write("wide.txt", "!IF !CLASSID(1) !THEN !DELETEID(3)\n");
  Write("bad.txt", "!IF !CLASSID(1) !THEN !DROP(3)\n");
  const std::string cfg = Write("q.cfg",
                                "ConfigName=Q\nMainFreqFactor=2\nLocalFreqFactor=1,5\n"
                                "StopListParam=3\nEndOfSent=266\nSpace=32\nTextRelBound=2\n"
                                "Rubricators=5,6,7\nPostRubrFile_5=own.txt\n"
                                "PostRubrFile_7=bad.txt\nPostRubrFile=wide.txt\n");
  TIniParam p(cfg);
  ASSERT_EQ(p.RubricatorDets.size(), 3u);
  EXPECT_EQ(p.RubricatorDets[2].PostRubr, nullptr);  // failed to load: no rules of its own
  const std::pair<int32_t, const char*> cases[] = {
      {0, "1:97 3:40"}, {1, "1:97 2:60"}, {2, "1:97 2:60"}, {9, "1:97 2:60"}};
  for (const auto& [index, want] : cases) {
    SCOPED_TRACE(index);
    core::TIntegerList ids, ranks;
    for (auto [id, rank] : {std::pair{1, 97}, {2, 60}, {3, 40}}) {
      ids.Add(id);
      ranks.Add(rank);
    }
    p.ApplyPostRubr(ids, ranks, index);
    EXPECT_EQ(Describe(ids, ranks), want);
  }
}

}  // namespace
}  // namespace thematic
