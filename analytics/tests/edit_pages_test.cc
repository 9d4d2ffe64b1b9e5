// The editing pages over a real collection folder: the person and
// organisation dictionaries, the renaming list, the tag list and the
// configuration page, as files on disk; concurrent writers in threads and in
// processes, and a writer killed before its rename.
#include "analytics/edit_pages.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "analytics/locked_file.h"
#include "collection/many_near_searcher.h"
#include "collection/tests/collection_fixture.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "index/testing/test_index_writer.h"
#include "views/completion.h"

namespace analytics {
namespace {

namespace fs = std::filesystem;
using collection::TManyNearSearcher;
using collection::testing::Lines;
using core::Cp;
using core::testing::ReadFile;

// Counts LF bytes, so a last line without its LF is not counted. The seeds and the pages' files
// below end each line with LF, which makes the count equal to the number of lines.
size_t LineCount(const std::string& s) {
  return static_cast<size_t>(std::count(s.begin(), s.end(), '\n'));
}

// googletest builds a new fixture object for each test, so each one has its own temporary folder
// with freshly written seeds, and an edit made by one test can't reach another. Inside one test
// the files keep their state from request to request, and later expectations build on earlier
// edits.
class EditPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The setting is static, not per searcher, so it is made before the first Open.
    TManyNearSearcher::TEST_SetFolderLockWaitMs(20);
    // Person features, named alike in both cases (digits), with the names
    // index the renaming list is resolved through.
    idx::test_support::TTestIndexRecord rec;
    // The person page writes its renaming lines with the prefix "FIO*NDX|". The index needs a
    // feature type of this very name, or those lines would resolve to no feature.
    rec.FeatType = 50;
    rec.FeatTypeName = "FIO*NDX";
    // One source file gives a collection of one document, which is the number the template test
    // looks for in the page heading.
    idx::test_support::WriteTestIndex(tmp_ / "main/IDX_0",
                                      {tmp_.Write("src/a.txt", Cp("1917 и 2023"))}, rec);
    // The names index is taken from the partition and put in the main folder under another name.
    // The index must be written first, because copy_file throws when its source is missing.
    for (const char* ext : {".dat", ".spg"})
      fs::copy_file(tmp_ / (std::string("main/IDX_0/idx_feat_srt") + ext),
                    tmp_ / (std::string("main/feat_idx_name") + ext));
    // Only the folder is made here. A test that needs head.tpl or config.tpl writes it itself.
    fs::create_directories(tmp_ / "prog/BROMMEL/HTML");
    fio_ = tmp_ / "FIO";
    org_ = tmp_ / "ORG";
    // One seed line per dictionary, in Windows-1251, lets a test tell an appended line from a
    // rewritten file.
    tmp_.Write("FIO/PCF/fio.pcf", Cp("ПЕТРОВ@ПЕТРОВ ПЁТР@F\n"));
    tmp_.Write("FIO/minusfio.txt", Cp("ЛИШНИЙ\n"));
    tmp_.Write("ORG/specific.pcf", Cp("ГАЗ@ГОРЬКОВСКИЙ АВТОЗАВОД\n"));
    tmp_.Write("ORG/minusorg.txt", "");
    // This name stands under the organisation prefix on purpose: the person page later hides and
    // restores the same name, and this line has to survive both.
    tmp_.Write("prog/BROMMEL/feat_rep.lst", Cp("ORG*NDX|СИДОРОВ=\n"));
    // Of the three heading, date and source settings only the first is present, so the
    // configuration test can see one line replaced and two added.
    tmp_.Write("prog/Vostrel.ini", "IndexFolder=x\nDocZglFeatTypes=OLD\n");
  }
  // With with_dirs false neither dictionary path is set, which is how the tests get a searcher
  // with an empty FIODicPath. The settings passed here don't hold DocZglFeatTypes, so the value
  // OLD shown by the configuration page can only come from Vostrel.ini on disk.
  std::unique_ptr<TManyNearSearcher> Open(bool with_dirs = true) {
    std::vector<std::string> ini;
    if (with_dirs) ini = {"FIODicPath=" + fio_, "ORGDicPath=" + org_};
    return std::make_unique<TManyNearSearcher>(tmp_ / "prog/Vostrel.ini", Lines(ini),
                                               Lines({"KEX=localhost:1", "PID=1"}), 100,
                                               tmp_ / "main", tmp_ / "prog");
  }
  std::string Fio(TManyNearSearcher& ns, const std::vector<std::string>& p) {
    return GetEditFeatSynPageFio(ns, "fio", Lines(p));
  }
  std::string Org(TManyNearSearcher& ns, const std::vector<std::string>& p) {
    return GetEditFeatSynPageOrg(ns, "org", Lines(p));
  }
  std::string Tag(TManyNearSearcher& ns, const std::vector<std::string>& p) {
    return GetEditFeatSynPageTag(ns, "tag", Lines(p));
  }
  std::string Rename() { return ReadFile(tmp_ / "prog/BROMMEL/feat_rep.lst"); }
  std::string FioPlus() { return ReadFile(fio_ + "/PCF/fio.pcf"); }
  std::string FioMinus() { return ReadFile(fio_ + "/minusfio.txt"); }
  std::string Tags() { return ReadFile(tmp_ / "prog/BROMMEL/tag_req.lst"); }
  // Every file the pages may write, to see that a refused request wrote none.
  std::string Snapshot() {
    // Paths go in along with contents, so even a new empty file changes the result. Lock files are
    // left out, since one appearing during a refused request is not a write to the data, and so is
    // the index under main/.
    std::string all;
    for (const auto& e : fs::recursive_directory_iterator(tmp_.path()))
      if (e.is_regular_file() && e.path().extension() != ".lock" &&
          e.path().string().find("/main/") == std::string::npos)
        all += e.path().string() + "\n" + ReadFile(e.path().string()) + "\n";
    return all;
  }

  core::testing::TempDir tmp_;
  std::string fio_, org_;
};

// The steps form one chain on the same files: line counts and row numbers further down include
// what the earlier steps wrote.
TEST_F(EditPagesTest, PersonActionsChangeTheirFilesAndAnswerOk) {
  auto ns = Open();
  const std::string ivanov = Cp("ИВАНОВ"), ivan = Cp("ИВАН ИВАНОВ");
  // Input in lower case is stored in upper case. One add-plus writes two files: "text@full
  // name@mask" in the dictionary and "FIO*NDX|text=full name" in the renaming list.
  EXPECT_EQ("OK", Fio(*ns, {"action=add-plus", "te_name=" + Cp("иванов"),
                            "conc_name=" + Cp("иван иванов"), "mask=IF"}));
  EXPECT_EQ(Cp("ПЕТРОВ@ПЕТРОВ ПЁТР@F\n") + ivanov + "@" + ivan + "@IF\n", FioPlus());
  EXPECT_EQ(Cp("ORG*NDX|СИДОРОВ=\n") + "FIO*NDX|" + ivanov + "=" + ivan + "\n", Rename());
  // The same text and name again: the line is replaced (the new mask wins)
  // and the renaming line comes again.
  EXPECT_EQ("OK",
            Fio(*ns, {"action=add-plus", "te_name=" + ivanov, "conc_name=" + ivan, "mask=F"}));
  EXPECT_EQ(Cp("ПЕТРОВ@ПЕТРОВ ПЁТР@F\n") + ivanov + "@" + ivan + "@F\n", FioPlus());
  // Seed, first add, repeated add: three lines. The dictionary replaces the line with the same
  // text and name, while the renaming list just grows.
  EXPECT_EQ(3u, LineCount(Rename()));
  // A text equal to its full name leaves the renaming list alone.
  EXPECT_EQ("OK", Fio(*ns, {"action=add-plus", "te_name=" + ivan, "conc_name=" + ivan}));
  EXPECT_EQ(3u, LineCount(Rename()));
  // add-minus also touches two files: the name goes to the negative dictionary, and a renaming
  // line with nothing after "=" hides it.
  EXPECT_EQ("OK", Fio(*ns, {"action=add-minus", "te_name=" + Cp("сидоров")}));
  EXPECT_EQ(Cp("ЛИШНИЙ\nСИДОРОВ\n"), FioMinus());
  EXPECT_NE(std::string::npos, Rename().find(Cp("FIO*NDX|СИДОРОВ=\n")));
  // The renaming fragment: this page's lines only, a hidden name marked.
  const std::string frag = Fio(*ns, {"get_feat_syn_list=1"});
  // Row ids carry the line's position in the whole renaming file, not among the rows shown: the
  // ORG seed is 1, the two ИВАНОВ lines are 2 and 3, so СИДОРОВ is si4.
  EXPECT_NE(std::string::npos,
            frag.find("<td id=\"si4\" etalon=\"\" item=\"" + Cp("СИДОРОВ") + "\" full=\"" +
                      Cp("СИДОРОВ") + "=\">" + Cp("СИДОРОВ") +
                      Cp("</td><td><b class=\"feat-syn-item-del\">[УДАЛЕНО]</b></td></tr>")));
  EXPECT_EQ(std::string::npos, frag.find("si1\""));  // the ORG line
  // del-syn leaves the same name under the other type.
  EXPECT_EQ("OK", Fio(*ns, {"action=del-syn", "item=" + Cp("сидоров=")}));
  EXPECT_EQ(std::string::npos, Rename().find(Cp("FIO*NDX|СИДОРОВ=")));
  EXPECT_NE(std::string::npos, Rename().find(Cp("ORG*NDX|СИДОРОВ=")));
  EXPECT_EQ("OK", Fio(*ns, {"action=del-dic-minus", "item=" + Cp("лишний")}));
  EXPECT_EQ(Cp("СИДОРОВ\n"), FioMinus());
  // For the dictionary the item is the whole line, mask included, again matched without regard to
  // case.
  EXPECT_EQ("OK", Fio(*ns, {"action=del-dic-plus", "item=" + Cp("петров@петров пётр@f")}));
  EXPECT_EQ(std::string::npos, FioPlus().find(Cp("ПЕТРОВ")));
  // An unknown action is answered like a successful one, so "OK" alone doesn't prove that
  // something was changed.
  EXPECT_EQ("OK", Fio(*ns, {"action=something-else"}));
}

// The same searcher stays open throughout, so the counts show that an edit takes effect without
// reopening the collection. The names are digits found in the indexed text, which lets them
// resolve to features.
TEST_F(EditPagesTest, TheRenamingListIsSeenAtOnce) {
  auto ns = Open();
  views::TRenameFeats rf;
  // The list on disk isn't empty here: its one line names an organisation that the index doesn't
  // hold, and it is not counted.
  EXPECT_EQ(0, views::LoadRenameFeats(*ns, rf));
  ASSERT_EQ("OK", Fio(*ns, {"action=add-minus", "te_name=1917"}));
  ASSERT_EQ("OK", Fio(*ns, {"action=add-plus", "te_name=2023", "conc_name=Y2023"}));
  ASSERT_EQ(2, views::LoadRenameFeats(*ns, rf));
  EXPECT_EQ("", rf.Vals[0]);  // hidden
  EXPECT_EQ("Y2023", rf.Vals[1]);
  // A hidden name has an empty value, so its item ends in "=". Deleting it leaves just the 2023
  // line.
  ASSERT_EQ("OK", Fio(*ns, {"action=del-syn", "item=1917="}));
  EXPECT_EQ(1, views::LoadRenameFeats(*ns, rf));
}

// Organisation lines have two fields, "text@full name", without the mask that person lines carry.
TEST_F(EditPagesTest, OrganisationPageWritesItsOwnFilesAndPrefix) {
  auto ns = Open();
  EXPECT_EQ("OK", Org(*ns, {"action=add-plus", "te_name=" + Cp("газ"),
                            "conc_name=" + Cp("горьковский автозавод")}));
  // The same line is replaced, not doubled; a longer name is another line.
  EXPECT_EQ(Cp("ГАЗ@ГОРЬКОВСКИЙ АВТОЗАВОД\n"), ReadFile(org_ + "/specific.pcf"));
  // The new name begins with the old one, so this would fail if lines were compared by prefix and
  // not by the whole name.
  EXPECT_EQ("OK", Org(*ns, {"action=add-plus", "te_name=" + Cp("газ"),
                            "conc_name=" + Cp("горьковский автозавод имени")}));
  EXPECT_EQ(2u, LineCount(ReadFile(org_ + "/specific.pcf")));
  // The LF in the pattern matters: without it the line with the longer name, "...АВТОЗАВОД ИМЕНИ",
  // would match too.
  EXPECT_NE(std::string::npos, Rename().find(Cp("ORG*NDX|ГАЗ=ГОРЬКОВСКИЙ АВТОЗАВОД\n")));
  EXPECT_EQ("OK", Org(*ns, {"action=add-minus", "te_name=" + Cp("ооо")}));
  EXPECT_EQ(Cp("ООО\n"), ReadFile(org_ + "/minusorg.txt"));
  const std::string rows = Org(*ns, {"dic_list=" + Cp("газ")});
  EXPECT_NE(std::string::npos,
            rows.find("<tr><td id=\"di1\" etalon=\"" + Cp("ГОРЬКОВСКИЙ АВТОЗАВОД") + "\" item=\"" +
                      Cp("ГАЗ") + "\" full=\"" + Cp("ГАЗ@ГОРЬКОВСКИЙ АВТОЗАВОД") + "\">" +
                      Cp("ГАЗ") + "<br><b class=\"feat-concept\">"));
}

TEST_F(EditPagesTest, DictionarySearchRowsMasksAndEscaping) {
  // Five lines, one for each way a mask is found, plus one with a quote and angle brackets. Row
  // ids below are positions in this list.
  tmp_.Write("FIO/PCF/fio.pcf", Cp("А Б В Г Д@ПОЛНОЕ@\nИВАН ИВАНОВ@ИВАНОВ ИВАН\n"
                                   "ИВАН ПЕТРОВИЧ ИВАНОВ@X@\nИВАНОВ\n\"<ИВАНОВ>@Y@Q\n"));
  auto ns = Open();
  const std::string rows = Fio(*ns, {"dic_list=" + Cp("ИВАН")});
  // Two fields: "IOF"; three with an empty mask: from the blanks; no "@":
  // itself; four blanks and no mask: no mask.
  EXPECT_NE(std::string::npos, rows.find("id=\"di2\" etalon=\"" + Cp("ИВАНОВ ИВАН") + "\" item=\"" +
                                         Cp("ИВАН ИВАНОВ") + "\" mask=\"IOF\""));
  EXPECT_NE(std::string::npos, rows.find("id=\"di3\" etalon=\"X\" item=\"" +
                                         Cp("ИВАН ПЕТРОВИЧ ИВАНОВ") + "\" mask=\"IOF\""));
  EXPECT_NE(std::string::npos, rows.find("id=\"di4\" etalon=\"" + Cp("ИВАНОВ") + "\" item=\"" +
                                         Cp("ИВАНОВ") + "\" mask=\"F\""));
  EXPECT_NE(std::string::npos, rows.find("full=\"&quot;&lt;" + Cp("ИВАНОВ") + "&gt;@Y@Q\""));
  // The fifth line's text starts with these two characters, so finding them would mean it was
  // output without escaping.
  EXPECT_EQ(std::string::npos, rows.find("\"<"));
  EXPECT_EQ(std::string::npos, rows.find("di1\""));
  // max_cnt counts rows shown: the first two lines come back and the rest are cut off.
  const std::string all = Fio(*ns, {"dic_list=@", "max_cnt=2"});
  EXPECT_NE(std::string::npos, all.find("id=\"di1\""));
  EXPECT_NE(std::string::npos,
            all.find("etalon=\"" + Cp("ПОЛНОЕ") + "\" item=\"" + Cp("А Б В Г Д") + "\" mask=\"\""));
  EXPECT_EQ(3u, std::count(all.begin(), all.end(), '\n'));  // table, two rows, end
  // On the person page only for the "fio" type.
  EXPECT_EQ("", GetEditFeatSynPageFio(*ns, "org", Lines({"get_feat_syn_list=1"})));
  // The page type is "org" in both calls; the ft parameter is what makes the second one answer.
  EXPECT_NE("", GetEditFeatSynPageFio(*ns, "org", Lines({"get_feat_syn_list=1", "ft=FIO"})));
}

// The refused characters are the separators of the files. For instance, te_name "a=b" with
// conc_name "c" would give "FIO*NDX|A=B=C", which reads back as a different name and value, and a
// line break would add a line of its own.
TEST_F(EditPagesTest, BadInputsAreRefusedAndWriteNothing) {
  auto ns = Open();
  auto no_dirs = Open(false);
  // Removed before the snapshot, so the two cases about a missing dictionary find no file, and a
  // file created by a refused request would show up as a difference.
  fs::remove(fio_ + "/minusfio.txt");
  struct Case {
    const char* name;
    TManyNearSearcher* ns;
    std::vector<std::string> params;
  } cases[] = {
      {"empty te_name", ns.get(), {"action=add-minus", "te_name=  "}},
      {"@ in te_name", ns.get(), {"action=add-plus", "te_name=a@b", "conc_name=c"}},
      {"= in te_name", ns.get(), {"action=add-plus", "te_name=a=b", "conc_name=c"}},
      {"| in conc_name", ns.get(), {"action=add-plus", "te_name=a", "conc_name=c|d"}},
      {"LF in conc_name", ns.get(), {"action=add-plus", "te_name=a", "conc_name=c\nX=Y"}},
      {"CR in te_name", ns.get(), {"action=add-plus", "te_name=a\rb", "conc_name=c"}},
      {"empty conc_name", ns.get(), {"action=add-plus", "te_name=a", "conc_name="}},
      {"@ in mask", ns.get(), {"action=add-plus", "te_name=a", "conc_name=c", "mask=I@F"}},
      {"missing negative dictionary", ns.get(), {"action=add-minus", "te_name=x"}},
      {"missing dictionary to delete from", ns.get(), {"action=del-dic-minus", "item=x"}},
      {"empty FIODicPath", no_dirs.get(), {"action=add-minus", "te_name=x"}},
      {"empty FIODicPath, add-plus",
       no_dirs.get(),
       {"action=add-plus", "te_name=a", "conc_name=b"}},
      {"empty FIODicPath, fragment", no_dirs.get(), {"get_feat_dic_minus=1"}},
  };
  // One snapshot serves the whole table: each case must leave the folder as it was, or the cases
  // after it fail as well.
  const std::string before = Snapshot();
  for (const Case& c : cases) {
    const std::string got = Fio(*c.ns, c.params);
    // rfind with position 0 can match only at the start, so this checks that the answer begins
    // with "Error: ".
    EXPECT_EQ(0u, got.rfind("Error: ", 0)) << c.name << ": " << got;
    EXPECT_EQ(before, Snapshot()) << c.name;
  }
  EXPECT_FALSE(fs::exists(fio_ + "/minusfio.txt"));
  // With an empty FIODicPath, plain joining would give this path at the root of the file system,
  // outside the folder the snapshot covers.
  EXPECT_FALSE(fs::exists("/PCF/fio.pcf"));

  struct TagCase {
    const char* name;
    std::vector<std::string> params;
  } tag_cases[] = {
      {"= in a new tag", {"action=add", "name=a=b"}},
      {"LF in a new tag", {"action=add", "name=a\nb"}},
      {"rename onto an existing tag", {"action=edit", "name=one", "new=TWO"}},
      {"rename to nothing", {"action=edit", "name=one", "new="}},
      {"rename with =", {"action=edit", "name=one", "new=x=y"}},
      {"delete an unknown tag", {"action=del", "name=three"}},
      {"save an unknown tag", {"action=save", "name=three", "data=x"}},
  };
  // Tag names here are in upper case while the cases use lower case, so "one" does reach ONE and
  // the refusal comes from the new name.
  tmp_.Write("prog/BROMMEL/tag_req.lst", "ONE=a\nTWO=b\n");
  const std::string tags = Snapshot();
  for (const TagCase& c : tag_cases) {
    const std::string got = Tag(*ns, c.params);
    EXPECT_EQ(0u, got.rfind("Error: ", 0)) << c.name << ": " << got;
    EXPECT_EQ(tags, Snapshot()) << c.name;
  }
  // An action without a name is no action: the page.
  tmp_.Write("prog/BROMMEL/HTML/head.tpl", "<html>$data$</html>");
  // The template has nothing but the data placeholder, so the page body must follow "<html>"
  // directly.
  EXPECT_EQ(0u, Tag(*ns, {"action=add", "name="}).find("<html><P><div class=\"edit-block\">"));
}

TEST_F(EditPagesTest, TagsAreAddedSavedRenamedAndSeenAtOnce) {
  auto ns = Open();
  // Stands in for the query translator by wrapping its input, which shows exactly what text was
  // handed over.
  views::TTranslateReq translate = [](const std::string& q, int32_t) { return "T(" + q + ")"; };
  EXPECT_EQ("OK", Tag(*ns, {"action=add", "name=" + Cp("налоги")}));
  EXPECT_EQ("OK", Tag(*ns, {"action=add", "name=" + Cp("НАЛОГИ")}));  // exists: nothing added
  EXPECT_EQ(Cp("НАЛОГИ=\n"), Tags());
  // The file keeps one tag per line, so CR, LF and quotes in the data are stored as backslash
  // pairs. A real line break would split the tag's line in two.
  EXPECT_EQ("OK",
            Tag(*ns, {"action=save", "name=" + Cp("Налоги"), "data=" + Cp("налог\r\n\"бюджет\"")}));
  EXPECT_EQ(Cp("НАЛОГИ=налог\\r\\n\\\"бюджет\\\"\n"), Tags());
  // Reading turns the pairs back into the original characters and adds a final CR LF.
  EXPECT_EQ(Cp("налог\r\n\"бюджет\"\r\n"), Tag(*ns, {"get_data=" + Cp("НАЛОГИ")}));
  // get_data needs the name in its stored case, unlike save, edit and the query language, which
  // accept other spellings.
  EXPECT_EQ("", Tag(*ns, {"get_data=" + Cp("налоги")}));
  // The query language reads the list when a query names a tag.
  EXPECT_EQ(Cp("T(налог\r\n\"бюджет\")"),
            views::CreateTagDocRequest(*ns, Cp("налоги"), 0, translate));
  // Only the name changes: the data moves along to the new tag, and the old name then gives an
  // empty request.
  EXPECT_EQ("OK", Tag(*ns, {"action=edit", "name=" + Cp("налоги"), "new=" + Cp("сборы")}));
  EXPECT_EQ("$L_EMPTY_REQUEST", views::CreateTagDocRequest(*ns, Cp("налоги"), 0, translate));
  EXPECT_EQ(Cp("T(налог\r\n\"бюджет\")"),
            views::CreateTagDocRequest(*ns, Cp("СБОРЫ"), 0, translate));
  EXPECT_EQ("OK", Tag(*ns, {"action=add", "name=<b>"}));
  const std::string list = Tag(*ns, {"get_list=1"});
  EXPECT_NE(std::string::npos, list.find("<tr><td id=\"n1\" item=\"" + Cp("СБОРЫ") + "\">"));
  EXPECT_NE(std::string::npos,
            list.find("<tr><td id=\"n2\" item=\"&lt;B&gt;\">&lt;B&gt;</td></tr>"));
  // The mask is compared with the raw name, ignoring case: "b>" fits "<B>" but would not fit the
  // escaped "&lt;B&gt;". The row keeps its number n2 although it is the only one shown.
  const std::string masked = Tag(*ns, {"get_list=1", "mask=b>"});
  EXPECT_EQ(std::string::npos, masked.find(Cp("СБОРЫ")));
  EXPECT_NE(std::string::npos, masked.find("id=\"n2\""));
  EXPECT_EQ("OK", Tag(*ns, {"action=del", "name=" + Cp("сборы")}));
  EXPECT_EQ("<B>=\n", Tags());
}

// Runs the pages with the template from the source tree, so a placeholder added there without a
// value in the code is caught here.
TEST_F(EditPagesTest, PagesFromTheHandMadeTemplate) {
  // Installed in Windows-1251, as scripts/html_assets.sh does.
  std::string tpl;
  // VOSTREL_SOURCE_DIR must be defined by the build. The template is kept in UTF-8 and converted
  // below, because the pages work in Windows-1251.
  core::ReadWholeFile(std::string(VOSTREL_SOURCE_DIR) + "/server/html/head.tpl", tpl);
  core::WriteFileAtomic(tmp_ / "prog/BROMMEL/HTML/head.tpl", core::Utf8ToAnsi(tpl));
  auto ns = Open();
  for (const std::string& page : {Fio(*ns, {}), Org(*ns, {}), Tag(*ns, {})}) {
    // Placeholders are written as $name$, so a remaining dollar sign means one was not filled in.
    EXPECT_EQ(std::string::npos, page.find("$")) << page;
    EXPECT_NE(std::string::npos, page.find("<P><div class=\"edit-block\">"));
    EXPECT_NE(std::string::npos,
              page.find(Cp("<td class=\"main_head_info\">Документов в коллекции: 1</td>")));
  }
  EXPECT_NE(std::string::npos,
            Fio(*ns, {}).find("<script src=\"/html/edit_feats_fio.js\"></script>"));
  EXPECT_NE(std::string::npos, Org(*ns, {}).find("href=\"/html/edit_feats_org.css\""));
  EXPECT_NE(std::string::npos, Fio(*ns, {}).find("id=\"edit-feat-edit-btn3\""));
  EXPECT_EQ(std::string::npos, Org(*ns, {}).find("id=\"edit-feat-edit-btn3\""));
  EXPECT_NE(std::string::npos, Tag(*ns, {}).find("html/edit_feats_tag.js"));
}

TEST_F(EditPagesTest, ConfigurationPageSavesWhatItIsGiven) {
  // The bars mark where each value ends, so a test can tell which field is filled: "|OLD|||" means
  // a heading type and empty date and source types.
  tmp_.Write("prog/BROMMEL/HTML/config.tpl",
             "$head_info$|$feat_list$|$zgl_tag_info$|$dt_tag_info$|$src_tag_info$|$feats_syn$|"
             "$rubr_cj$|$classes$");
  auto ns = Open();
  const std::string brommel = tmp_ / "prog/BROMMEL";
  std::string page = GetConfigPage(*ns, Lines({"classes=<new>"}));  // no save_data
  EXPECT_FALSE(fs::exists(brommel + "/classes.lst"));
  EXPECT_NE(std::string::npos, page.find("|OLD|||"));
  // Only the file whose parameter was sent is written, and a missing final LF is added. The other
  // lists are not created, and the settings file stays as it was.
  page = GetConfigPage(*ns, Lines({"save_data=1", "classes=<c1>"}));
  EXPECT_EQ("<c1>\n", ReadFile(brommel + "/classes.lst"));
  EXPECT_FALSE(fs::exists(brommel + "/_rubr_cj.rcj"));
  EXPECT_FALSE(fs::exists(brommel + "/feats_syn.lst"));
  EXPECT_EQ("IndexFolder=x\nDocZglFeatTypes=OLD\n", ReadFile(tmp_ / "prog/Vostrel.ini"));
  EXPECT_NE(std::string::npos, page.find("|&lt;c1&gt;\n"));  // file texts escaped
  // The three type settings are saved together: sending one writes the other two as empty. An
  // existing line is replaced in place, and missing ones go to the end.
  GetConfigPage(*ns, Lines({"save_data=1", "zgl_tag_info=TITLE"}));
  EXPECT_EQ("IndexFolder=x\nDocZglFeatTypes=TITLE\nDocDateFeatTypes=\nDocSrcFeatTypes=\n",
            ReadFile(tmp_ / "prog/Vostrel.ini"));
  // The CR would break the settings line. The request fails before the first write, so
  // classes.lst, valid in itself, also keeps its old text.
  EXPECT_THROW(GetConfigPage(*ns, Lines({"save_data=1", "dt_tag_info=A\rX=1", "classes=zz"})),
               core::Exception);
  EXPECT_EQ("<c1>\n", ReadFile(brommel + "/classes.lst"));
  // A missing settings file is not created.
  fs::remove(tmp_ / "prog/Vostrel.ini");
  GetConfigPage(*ns, Lines({"save_data=1", "src_tag_info=SRC"}));
  EXPECT_FALSE(fs::exists(tmp_ / "prog/Vostrel.ini"));
}

// Each thread has a searcher of its own, so the two meet only in the files on disk. Without a lock
// held from read to write, one would overwrite lines just added by the other.
TEST_F(EditPagesTest, TwoWritersInThreadsLoseNoLine) {
  auto a = Open();
  auto b = Open();
  constexpr int kEach = 40;
  auto writer = [this](TManyNearSearcher* ns, const std::string& tag) {
    for (int i = 0; i < kEach; ++i)
      EXPECT_EQ("OK", Fio(*ns, {"action=add-minus", "te_name=" + tag + std::to_string(i)}));
  };
  std::thread t1(writer, a.get(), "A"), t2(writer, b.get(), "B");
  t1.join();
  t2.join();
  const std::string minus = FioMinus();
  // One seed line and 40 from each thread make 81. The renaming list has the same total, because
  // each add-minus adds one line there too.
  EXPECT_EQ(1u + 2 * kEach, LineCount(minus));
  EXPECT_EQ(1u + 2 * kEach, LineCount(Rename()));
  for (int i = 0; i < kEach; ++i) {
    // LF on both sides makes it a whole-line match, so A1 isn't found inside A10.
    EXPECT_NE(std::string::npos, minus.find("\nA" + std::to_string(i) + "\n"));
    EXPECT_NE(std::string::npos, minus.find("\nB" + std::to_string(i) + "\n"));
  }
}

// Takes and releases the lock once per line, not once for the whole run, which gives two writers
// many chances to interleave. The callback edits the whole file's bytes in memory and returns true
// to have them written.
void AppendLines(const std::string& path, const std::string& tag, int count) {
  for (int i = 0; i < count; ++i)
    EditFileLocked(path, [&](bool, std::string& bytes) {
      bytes += tag + std::to_string(i) + "\n";
      return true;
    });
}

TEST_F(EditPagesTest, TwoWriterProcessesLoseNoLine) {
  const std::string path = tmp_.Write("shared.lst", "");
  constexpr int kEach = 60;
  pid_t kids[2];
  for (int k = 0; k < 2; ++k) {
    kids[k] = ::fork();
    ASSERT_GE(kids[k], 0);
    if (kids[k] == 0) {
      // The child must end through _exit on either path. If an exception or a return let it go on
      // in the test runner, it would run the remaining tests and destroy the parent's temporary
      // folder.
      try {
        AppendLines(path, k == 0 ? "P" : "Q", kEach);
      } catch (...) {
        ::_exit(2);
      }
      ::_exit(0);
    }
  }
  for (pid_t kid : kids) {
    int status = 0;
    // Both children are waited for before the file is read, and a child that caught an exception
    // shows up as exit code 2.
    ASSERT_EQ(kid, ::waitpid(kid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string text = ReadFile(path);
  EXPECT_EQ(2u * kEach, LineCount(text));
  for (int i = 0; i < kEach; ++i) {
    EXPECT_NE(std::string::npos, text.find("P" + std::to_string(i) + "\n"));
    EXPECT_NE(std::string::npos, text.find("Q" + std::to_string(i) + "\n"));
  }
}

TEST_F(EditPagesTest, AKillBetweenTheTemporaryWriteAndTheRenameKeepsTheOldFile) {
  const std::string path = tmp_.Write("dic.txt", "OLD1\nOLD2\n");
  const pid_t kid = ::fork();
  ASSERT_GE(kid, 0);
  if (kid == 0) {
    // Set after the fork, so the hook exists only in the child's memory and the parent's later
    // write isn't killed. SIGKILL can't be caught, so no destructor or cleanup gets to run.
    TEST_SetBeforeRenameHook([] { ::raise(SIGKILL); });
    EditFileLocked(path, [](bool, std::string& bytes) {
      bytes = "NEW\n";
      return true;
    });
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(kid, ::waitpid(kid, &status, 0));
  // Death by signal proves that the hook was reached; otherwise the child would have exited
  // normally.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ("OLD1\nOLD2\n", ReadFile(path));
  // The lock died with the process: the next writer goes on.
  AppendLines(path, "N", 1);
  EXPECT_EQ("OLD1\nOLD2\nN0\n", ReadFile(path));
}

}  // namespace
}  // namespace analytics
