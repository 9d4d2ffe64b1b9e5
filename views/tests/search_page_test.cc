// The search page over a collection of sample documents: the basket label,
// the fresh page against a re-displayed one, the precision controls, the
// query area, the saved-query forms, and markup in every parameter written
// back as text.
#include "views/search_page.h"

#include <gtest/gtest.h>

#include <regex>

#include "core/cp1251.h"
#include "views/tests/views_fixture.h"

namespace views {
namespace {

using testing::Lines;
using testing::SampleFiles;

class SearchPageTest : public testing::ViewsCollection {
 protected:
  // The page in UTF-8 for the parameter lines (UTF-8), or a fresh page.
  std::string Page(const std::vector<std::string>* params, const std::string& basket = "",
                   const std::vector<std::string>& ini = {}) {
    // Each call writes the index and opens the collection again with its own ini lines, so two
    // pages in one test can differ in settings.
    WriteIndex(SampleFiles("fortunes", 3), false);
    auto ns = Open(ini);
    core::TStringList p;
    if (params != nullptr)
      for (const std::string& l : *params) p.Add(core::Utf8ToAnsi(l));
    // A null params gives a null list, which means a fresh page; an empty vector gives an empty
    // list, which means a page displayed again. Text is converted to the ANSI code page on the way
    // in and back to UTF-8 on the way out.
    return core::AnsiToUtf8(GetReqPageText(*ns, params ? &p : nullptr, core::Utf8ToAnsi(basket)));
  }
  static bool Has(const std::string& page, const std::string& part) {
    return page.find(part) != std::string::npos;
  }
  // The tag of the control named name.
  static std::string Control(const std::string& page, const std::string& name) {
    // The [^>]* parts keep the match inside one tag, and the first control with that name wins.
    // Without a match m[0] is an unmatched group, so the result is an empty string.
    std::smatch m;
    std::regex_search(page, m,
                      std::regex("<(input|select|textarea)[^>]* name=\"" + name + "\"[^>]*>"));
    return m[0].str();
  }
};

TEST_F(SearchPageTest, BasketLabelFollowsTheLastDigit) {
  // Only the last digit decides, with no exception for the teens: 11 takes the form of 1, and 12
  // that of 2.
  const std::pair<int, const char*> cases[] = {
      {1, "Закладки: 1 документ"},   {2, "Закладки: 2 документa"},   {5, "Закладки: 5 документов"},
      {11, "Закладки: 11 документ"}, {12, "Закладки: 12 документa"}, {21, "Закладки: 21 документ"}};
  for (const auto& [n, label] : cases) EXPECT_EQ(core::Utf8ToAnsi(label), BasketLabel(n)) << n;
  // The basket is a comma-separated list, so "3,8" counts as two documents. An empty one still
  // shows the button with 0; the setting BASKET=FALSE removes it.
  const std::string page = Page(nullptr, "3,8");
  EXPECT_TRUE(Has(page, "<button class=\"basket basketdocs\" cnt=\"2\">Закладки: 2 документa"));
  EXPECT_TRUE(
      Has(Page(nullptr), "<button class=\"basket\" cnt=\"0\">Закладки: 0 документов</button>"));
  EXPECT_FALSE(Has(Page(nullptr, "", {"BASKET=FALSE"}), "class=\"basket"));
}

TEST_F(SearchPageTest, FreshPageAgainstTheRedisplayedOne) {
  const std::vector<std::string> none;
  const std::string fresh = Page(nullptr, "", {"ShowCalendar=TRUE"});
  // An empty parameter list under the same settings, so every difference from the fresh page comes
  // from the list being there.
  const std::string again = Page(&none, "", {"ShowCalendar=TRUE"});
  EXPECT_TRUE(Has(fresh, "<div id=\"docs_by_date_main\"></div><search_result/>"));
  EXPECT_FALSE(Has(again, "docs_by_date_main"));
  // Browsers do not send unchecked boxes. On a page displayed again a missing parameter therefore
  // means off, while a fresh page shows these boxes on.
  for (const char* box : {"descr", "only_lem_req", "show_src_feats"}) {
    SCOPED_TRACE(box);
    EXPECT_TRUE(Has(Control(fresh, box), " checked")) << Control(fresh, box);
    EXPECT_FALSE(Has(Control(again, box), " checked")) << Control(again, box);
  }
  // Boxes on unless named with another value.
  EXPECT_TRUE(Has(Control(again, "report_hl"), " checked"));
  // This box works the other way round: absent means on, so it takes an explicit other value to
  // switch it off.
  const std::vector<std::string> off{"report_hl=0"};
  EXPECT_FALSE(Has(Control(Page(&off), "report_hl"), " checked"));
  // Concept and tree defaults; one marker for the results.
  EXPECT_TRUE(Has(again, "name=\"thes_rep_conc_id\" id=\"req_conc_id\" value=\"-1\""));
  EXPECT_TRUE(Has(again, "<button type=\"button\" class=\"thes-rep-tree-btn\">Все</button>"));
  // Three listed ids give the label 2, one less than the length of the list. Without the parameter
  // the button shows the word for all.
  const std::vector<std::string> tree{"tree_checked_list=1,2,3"};
  EXPECT_TRUE(Has(Page(&tree), "thes-rep-tree-btn\">Терминов: 2</button>"));
  // Equal first and last positions mean a single marker; the check above has already shown that
  // there is one.
  EXPECT_EQ(fresh.find("<search_result/>"), fresh.rfind("<search_result/>"));
}

TEST_F(SearchPageTest, PrecisionShowsTheSelectOrTheField) {
  // The value sent, the option selected, whether the select is hidden, and the text in the field.
  // A comma is read as a decimal point, and 1 selects the option 1.0 while the field keeps 1. A
  // value with no option, such as 0.3, selects -1 and shows the field, where 0.12345 is rounded to
  // 0.1235.
  struct Case {
    const char* value;
    const char* chosen;
    bool select_hidden;
    const char* field;
  } cases[] = {{"0,5", "0.5", false, "0.5"},
               {"0.5", "0.5", false, "0.5"},
               {"1", "1.0", false, "1"},
               {"0.3", "-1", true, "0.3"},
               {"0.12345", "-1", true, "0.1235"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::vector<std::string> p{std::string("soft_or_coef=") + c.value};
    const std::string page = Page(&p);
    EXPECT_TRUE(Has(page, "<option value=\"" + std::string(c.chosen) + "\" selected>"));
    // The select is recognised by its class together with its width. Select and field share one
    // parameter, so exactly one of them is hidden: the field's check below expects the opposite.
    EXPECT_EQ(c.select_hidden, Has(page, "class=\"req-edit elhide\" style=\"width: 150px\">"));
    const std::string field = Control(page, "soft_or_coef");
    EXPECT_TRUE(Has(field, "value=\"" + std::string(c.field) + "\"")) << field;
    EXPECT_EQ(!c.select_hidden, Has(field, "elhide")) << field;
  }
}

TEST_F(SearchPageTest, QueryAreaGrowsWithTheQuery) {
  // One a and fourteen b make 15 lines, more than the area may show. The rows follow the line
  // count between 3 and 10: 15 lines give 10, four lines give 4, and no query gives 3.
  std::string lines = "reqtext=a";
  for (int i = 0; i < 14; ++i) lines += "\nb";
  const std::vector<std::string> long_q{lines}, four{"reqtext=a\nb\nc\nd"}, empty;
  const std::regex rows("id=\"req_text\"[^>]*rows=\"(\\d+)\"");
  // Pointers are used because a null one stands for the fresh page, which must start with the same
  // 3 rows as an empty list.
  const std::pair<const std::vector<std::string>*, const char*> cases[] = {
      {&long_q, "10"}, {&four, "4"}, {&empty, "3"}, {nullptr, "3"}};
  for (const auto& [params, want] : cases) {
    const std::string page = Page(params);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(page, m, rows));
    EXPECT_EQ(want, m[1].str());
  }
}

TEST_F(SearchPageTest, SavedQueryBringsItsFormsAndControls) {
  const std::vector<std::string> saved{"SaveQuery=000000000042", "reqtext=жизнь"};
  const std::vector<std::string> plain{"reqtext=жизнь"};
  // The word forms stand for a source type, so that the graph has a vertex
  // type.
  const std::string with = Page(&saved, "", {"SaveQueryPath=/tmp", "DocSrcFeatTypes=SLF"});
  // Differs from the page above only in lacking SaveQuery, so whatever is found there and not here
  // depends on the saved query.
  const std::string without = Page(&plain, "", {"SaveQueryPath=/tmp", "DocSrcFeatTypes=SLF"});
  for (const char* part :
       {"id=\"use_query\" class=\"hl-one-chk\" value=\"000000000042\"", "id=\"santim_report_form\"",
        "id=\"graph_form\"", "f-menu-ref-fact-show", "name=\"santim_report\""}) {
    SCOPED_TRACE(part);
    EXPECT_TRUE(Has(with, part));
    EXPECT_FALSE(Has(without, part));
  }
  // The forms carry the query text along in a hidden field, so that it is sent with them.
  EXPECT_TRUE(Has(with, "<input type=\"hidden\" name=\"reqtext\" value=\"жизнь\">"));
}

// The graph form offers the vertex types the collection has, and is absent
// when it has none of them.
TEST_F(SearchPageTest, GraphFormOffersTheTypesTheCollectionHas) {
  const std::vector<std::string> saved{"SaveQuery=000000000042", "reqtext=жизнь"};
  const std::string with = Page(&saved, "", {"SaveQueryPath=/tmp", "DocSrcFeatTypes=SLF"});
  // The collection's source type takes slot 5 of the form. The slots of types it does not have are
  // left out, not shown empty.
  EXPECT_TRUE(Has(with, "<input type=\"hidden\" name=\"ft_name_5\" value=\"SLF\"> ИСТОЧНИКИ"));
  for (const char* absent : {"ft_name_1", "ПЕРСОНЫ", "КОНЦЕПТ"}) EXPECT_FALSE(Has(with, absent));
  // The same saved query without a source type: the graph form and its button go together, while
  // the report form does not depend on it.
  const std::string none = Page(&saved, "", {"SaveQueryPath=/tmp"});
  EXPECT_FALSE(Has(none, "id=\"graph_form\""));
  EXPECT_FALSE(Has(none, "id=\"show_graph\""));
  EXPECT_TRUE(Has(none, "id=\"santim_report_form\""));
}

TEST_F(SearchPageTest, MarkupInEveryParameterComesBackAsText) {
  // The payload closes a quoted attribute and its tag before opening an element, so it would show
  // up unescaped both inside a value and between tags.
  const std::string payload = "\"><script>x</script>";
  // Parameters that the page writes back or reads to choose a control. A new one belongs in this
  // list to be covered.
  const char* const names[] = {"reqtext",
                               "clust_doc_cnt",
                               "snip_size",
                               "report_doccnt",
                               "report_win",
                               "report_sent",
                               "report_frag",
                               "report_max_shift",
                               "report_min_wt",
                               "report_clust_max_len",
                               "report_cls_data",
                               "thes_rep_doc_cnt",
                               "thes_rep_dop_doc_sent_cnt",
                               "rep_dop_reqtext",
                               "clust_report_max_cnt",
                               "clust_report_doc_in_clust_max_cnt",
                               "clust_report_n_first_sent",
                               "clust_report_doc_min_rank",
                               "clust_report_doc_in_clust_min_cnt",
                               "clust_report_cls_data",
                               "clust_report_src_ranks",
                               "tree_checked_list",
                               "thes_rep_conc_id",
                               "SaveQuery",
                               "santim_report_min_zero",
                               "santim_report_max_zero",
                               "santim_report_src_data",
                               "santim_report_rubr_data",
                               "other_show_fields",
                               "soft_or_coef",
                               "doccnt",
                               "zone",
                               "orderby",
                               "report_cls",
                               "clust_report_cls",
                               "informer",
                               "min_wt"};
  std::vector<std::string> p;
  for (const char* n : names) p.push_back(std::string(n) + "=" + payload);
  // All parameters go into one page. The query path is set so that SaveQuery can bring in its
  // forms with their own fields.
  const std::string page = Page(&p, "", {"SaveQueryPath=/tmp"});
  // The x after the tag tells the payload from script elements of the page itself. The next check
  // proves that the payload did come back, so this one cannot pass merely because nothing was
  // written.
  EXPECT_FALSE(Has(page, "<script>x")) << page;
  EXPECT_TRUE(Has(page, "&quot;&gt;&lt;script&gt;x&lt;/script&gt;"));
  // Escaped once: no entity of an entity.
  EXPECT_FALSE(Has(page, "&amp;quot;"));
}

}  // namespace
}  // namespace views
