// The search page. The fixed markup is written in UTF-8 here; every value
// that comes from the request or the collection goes in escaped and
// converted from CP1251, and the finished page is turned back into CP1251
// once, the form every page of the server has until the route sends it.
#include "views/search_page.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "collection/many_near_searcher.h"
#include "core/cp1251.h"
#include "core/number_text.h"
#include "core/stream.h"
#include "core/string_list.h"
#include "index/index_dir.h"
#include "index/text/text_scan.h"
#include "index/text/web_text.h"
#include "reports/doc_attributes.h"
#include "search/near_searcher.h"

namespace views {

namespace {

// A request or collection text, escaped once, in UTF-8.
std::string X(const std::string& cp1251) { return core::AnsiToUtf8(idx::ReplaceXMLStr(cp1251)); }

// Gives def for text that does not parse and also for numbers that do not fit 32 bits. With a
// default of 0, "3000000000" is above 2147483647 and gives 0, not the wrapped value a bare cast
// could produce.
int32_t IntDef(const std::string& s, int32_t def) {
  int64_t v = 0;
  if (!core::TryStrToInt64(s, &v) || v < INT32_MIN || v > INT32_MAX) return def;
  return static_cast<int32_t>(v);
}

// RoundTo takes a power of ten, hence the minus: digits = 2 rounds to 10^-2, so 0.256 becomes
// 0.26. The result has a dot as its decimal sign, which Table1 needs for comparing texts.
std::string Dot(double v, int digits) { return idx::FloatToStrDot(core::RoundTo(v, -digits)); }

// "#,##0" with a blank between the groups of thousands.
std::string Grouped(int64_t n) {
  std::string d = std::to_string(n < 0 ? -n : n), out;
  // A blank goes before a digit when the digits left, itself included, are a multiple of three. In
  // 1234567 that holds at i = 1 (six left) and i = 4 (three left), giving "1 234 567". The test i
  // > 0 keeps 123456 from starting with a blank.
  for (size_t i = 0; i < d.size(); ++i) {
    if (i > 0 && (d.size() - i) % 3 == 0) out += ' ';
    out += d[i];
  }
  // The sign is added after grouping so that it does not count as a digit.
  return n < 0 ? "-" + out : out;
}

// Builds the page for one request. Build is the entry point: it sets save_query_ and then joins
// the strings of the part methods, which write nothing outside their own result. The object keeps
// a reference to the collection and a pointer to the parameters, so both must outlive it. A null
// p_ means a fresh page, opened without a request, and several defaults depend on that difference.
class TPage {
 public:
  TPage(collection::TManyNearSearcher& ns, const core::TStringList* p, const std::string& basket)
      : ns_(ns), p_(p), basket_(basket) {}
  std::string Build();

 private:
  // Gives raw CP1251 text, and an empty string when there is no parameter list. The result must
  // pass through X before it enters the markup.
  std::string P(const char* name) const { return p_ ? p_->Values(name) : std::string(); }
  bool Eq1(const char* name) const { return P(name) == "1"; }
  // Browsers do not send an unticked box, so in a submitted request a missing name means off. Only
  // a fresh page, with no list at all, turns the box on by default.
  bool Eq1OrFresh(const char* name) const { return p_ == nullptr || Eq1(name); }
  // Differs from Eq1OrFresh when a list exists but lacks the name: this gives true, the other
  // false. It suits the first choice of a radio group or select, which has to be marked until
  // another value is named.
  bool AbsentOr1(const char* name) const {
    return p_ == nullptr || p_->IndexOfName(name) < 0 || Eq1(name);
  }
  // The leading blank lets the result be appended straight after the previous attribute. The same
  // goes for Sel.
  static std::string Checked(bool on) { return on ? " checked" : ""; }
  static std::string Sel(bool on) { return on ? " selected" : ""; }
  // A check box of value 1 with its label after it.
  std::string Box(const std::string& name, bool on, const std::string& cls,
                  const std::string& label, bool with_id = false) const {
    // Name, class and label are inserted as they stand, and labels may hold entities such as
    // "&nbsp;". Pass fixed UTF-8 markup here, not request text.
    return "<input type=\"checkbox\" name=\"" + name + "\"" +
           (with_id ? " id=\"" + name + "\"" : "") + " class=\"" + cls + "\" value=\"1\"" +
           Checked(on) + "> " + label + "\n";
  }
  std::string Text(const std::string& name, const std::string& value, const std::string& width,
                   const std::string& cls = "req-edit", bool with_id = false) const {
    // The value is not escaped here. Callers hand over a number turned into text or the result of
    // X or ParamOr; raw request text would break the attribute.
    return "<input type=\"text\" name=\"" + name + "\"" + (with_id ? " id=\"" + name + "\"" : "") +
           " class=\"" + cls + "\" style=\"width: " + width + "\" value=\"" + value + "\">";
  }
  std::string ParamOr(const char* name, const char* def) const {
    // An empty value counts as missing, so a field the user cleared comes back with its default.
    // The result is already escaped and converted, and a second X would show entities as text.
    const std::string v = P(name);
    return v.empty() ? std::string(def) : X(v);
  }
  // The display name of a feature type, or false when the type is hidden.
  bool Display(int i, std::string& name) const;
  std::string TypeOptions(const std::string& kinds, int32_t chosen) const;
  std::string OrderOptions() const;
  std::string OrderSelect(const std::string& name, int32_t chosen, const std::string& width) const;
  std::string ClassifierChoice(const std::string& prefix, bool empty_option) const;
  std::string Head();
  std::string Table1();
  std::string Menu();
  std::string Table2();
  std::string Table3();
  std::string Table4();
  std::string Table5();
  std::string SantimForm();
  // A row of the graph form: its number, the vertex type, the label.
  struct TGraphRow {
    // Numbers the row's form fields, as in "ft_chk_3". It belongs to the vertex type and does not
    // change when other rows are left out.
    int n;
    std::string type;
    const char* label;
  };
  std::vector<TGraphRow> GraphRows() const;
  std::string GraphForm();
  std::string FeatFinder();

  collection::TManyNearSearcher& ns_;
  const core::TStringList* p_;
  std::string basket_;
  // The id of the saved query, raw as it came in the request. Build fills it before any part is
  // made; while it is empty, the parts that work on a query's result are left out.
  std::string save_query_;
};

bool TPage::Display(int i, std::string& name) const {
  const std::string own = ns_.FeatTypes[i];
  // The synonym is looked up by the upper-cased name, while a type without one is shown under its
  // own name as stored.
  const int at = ns_.MainFeatTypeSyn.IndexOf(core::AnsiUpperCaseN(own));
  if (at < 0) {
    name = own;
    return true;
  }
  name = ns_.MainFeatTypeSynVal[at];
  // The name is set even when the result is false, and is then the hidden marker text, so callers
  // must test the result before using it. The name is still CP1251 and unescaped.
  return !(name.empty() || name[0] == '#' || name[0] == ';');
}

// Lists the visible types whose kind is one of the letters in kinds, so "ILS" is a set of three
// letters and not a word. If chosen is not among them, no option is marked and the browser falls
// back to the first.
std::string TPage::TypeOptions(const std::string& kinds, int32_t chosen) const {
  std::string o;
  for (int i = 0; i < ns_.FeatTypes.Count(); ++i) {
    // The list of kinds may be shorter than the list of types; a type beyond its end gets an empty
    // kind and is skipped.
    const std::string kind = i < ns_.FeatTypeDopInd.Count() ? ns_.FeatTypeDopInd[i] : "";
    // The length test must stay first, since kind[0] is meaningful only for a kind of one letter.
    if (kind.size() != 1 || kinds.find(kind[0]) == std::string::npos) continue;
    std::string name;
    if (!Display(i, name)) continue;
    const int32_t id = static_cast<int32_t>(ns_.FeatTypes.Objects(i));
    o += "<option value=\"" + std::to_string(id) + "\"" + Sel(id == chosen) + ">" + X(name) +
         "</option>\n";
  }
  return o;
}

// Each sortable type gives two options, its id for one direction and the id with a minus for the
// other. For a type with id 12 these are "12" and "-12".
std::string TPage::OrderOptions() const {
  const std::string chosen = P("orderby");
  // Relevance is marked for 0 and for any text that is not a number, so an unreadable value still
  // selects something.
  std::string o =
      "<option value=\"0\"" + Sel(IntDef(chosen, 0) == 0) + ">по релевантности &uarr;</option>\n";
  for (int i = 0; i < ns_.FeatTypes.Count(); ++i) {
    const std::string kind = i < ns_.FeatTypeDopInd.Count() ? ns_.FeatTypeDopInd[i] : "";
    if (kind.size() != 1 || std::string("DIFLS").find(kind[0]) == std::string::npos) continue;
    std::string name;
    if (!Display(i, name)) continue;
    const std::string id = std::to_string(ns_.FeatTypes.Objects(i));
    // The comparison is made on texts, so "-12" marks only the second option of the pair and "12"
    // only the first.
    o += "<option value=\"" + id + "\"" + Sel(chosen == id) + ">по " + X(name) +
         " &uarr;</option>\n";
    o += "<option value=\"-" + id + "\"" + Sel(chosen == "-" + id) + ">по " + X(name) +
         " &darr;</option>\n";
  }
  return o;
}

std::string TPage::OrderSelect(const std::string& name, int32_t chosen,
                               const std::string& width) const {
  // The position of a text is the value the form submits. Reordering the list would change the
  // meaning of requests already stored as links, and a new text also needs a higher bound in the
  // loop below.
  static const char* const kTexts[] = {"по релевантности",
                                       "по макс. весу документа",
                                       "по количеству статей по теме",
                                       "по количеству статей запроса по теме",
                                       "по убыванию даты",
                                       "по возрастанию даты"};
  std::string o = "<select name=\"" + name + "\" id=\"" + name +
                  "\" class=\"req-edit\" style=\"width: " + width + "\">\n";
  // A chosen value outside 0 to 5 marks no option.
  for (int i = 0; i < 6; ++i)
    o += "<option value=\"" + std::to_string(i) + "\"" + Sel(chosen == i) + ">" + kTexts[i] +
         "</option>\n";
  return o + "</select>\n";
}

// The classifier of a report block: one from the saved list (first, and
// chosen unless another type is named) or one written as text.
std::string TPage::ClassifierChoice(const std::string& prefix, bool empty_option) const {
  // The prefix names all three fields: "report" gives "report_cls_type", "report_cls" and
  // "report_cls_data". The two report blocks can thus use the same code without their fields
  // colliding.
  const std::string type_name = prefix + "_cls_type", list = prefix + "_cls",
                    data = prefix + "_cls_data";
  const std::string type = P(type_name.c_str());
  // The values used here are 1 and 3. Value 2 is the thesaurus choice that Table4 adds under the
  // same field name, which makes the three one radio group.
  std::string o = "<input type=\"radio\" name=\"" + type_name + "\" id=\"" + type_name +
                  "_1\" class=\"report-chk2\" value=\"1\"" + Checked(AbsentOr1(type_name.c_str())) +
                  "> Классификатор из списка <select name=\"" + list + "\" class=\"req-edit\">\n";
  if (empty_option) o += "<option value=\"\"> *** БЕЗ КЛАССИФИКАТОРА *** </option>\n";
  // Names are compared in their raw CP1251 form and only then escaped for output. Comparing after
  // X on one side only would miss names with Cyrillic letters or "&".
  for (const auto& r : ns_.FReportReqList)
    o += "<option value=\"" + X(r.Name) + "\"" + Sel(r.Name == P(list.c_str())) + ">" + X(r.Name) +
         "</option>\n";
  // The text area is hidden unless type 3 is chosen, but it stays in the form with its content, so
  // the text survives a submit made with another type.
  return o + "</select><br>\n<input type=\"radio\" name=\"" + type_name + "\" id=\"" + type_name +
         "_3\" class=\"report-chk2\" value=\"3\"" + Checked(type == "3") +
         "> Классификатор в виде текста <br>\n<textarea name=\"" + data + "\" id=\"" + data +
         "\" class=\"req-edit" + std::string(type == "3" ? "" : " elhide") + "\" rows=\"5\">" +
         X(P(data.c_str())) + "</textarea>\n";
}

// Opens the document and the outer table with its first row. The table, the body and the document
// are closed in Build, so the two must be changed together.
std::string TPage::Head() {
  std::string basket_btn;
  if (ns_.FUseBasket) {
    if (basket_.empty()) {
      basket_btn = "<button class=\"basket\" cnt=\"0\">Закладки: 0 документов</button>";
    } else {
      // The ids are separated by commas, so "5,8,13" has two commas and three documents. An empty
      // basket would count as 1, which is why it is handled before.
      const int n = idx::GetSymCntInStr(basket_, ',') + 1;
      // BasketLabel answers in CP1251, so its text has to be converted before it joins the UTF-8
      // page.
      basket_btn = "<button class=\"basket basketdocs\" cnt=\"" + std::to_string(n) + "\">" +
                   core::AnsiToUtf8(BasketLabel(n)) + "</button>";
    }
  }
  std::string name = X(ns_.IndexName), nb;
  // Runs after X, since escaping afterwards would turn "&nbsp;" into visible text. Going byte by
  // byte does not split Cyrillic letters, because in UTF-8 the byte of a blank is never part of a
  // longer character.
  for (char c : name) nb += c == ' ' ? std::string("&nbsp;") : std::string(1, c);
  const std::string base = X(ns_.FBaseUrl);
  // HeadInfoSL is converted but not escaped: its lines go into the head as markup and have to be
  // valid there.
  std::string o = "<!DOCTYPE html><html><head>\n<title>Поисковая система :: коллекция " +
                  X(ns_.IndexName) + "</title>\n<meta charset=\"UTF-8\">\n" +
                  core::AnsiToUtf8(ns_.HeadInfoSL.Text()) + "</head><body>\n";
  o += "<table id=\"form-table\" class=\"form-table\"><tr>\n";
  o += "<td class=\"main_head_info\" width=\"45%\" id=\"head_taskbar\"><a id=\"restart-button\" "
       "class=\"head-taskbar-link\" href=\"" +
       base +
       "?index_action=restart&amp;show=html\" title=\"Перезапустить поисковую службу\">"
       "<b>&reg;</b></a> Version: 9 " +
       basket_btn + "</td>\n";
  o += "<td class=\"main_head_info\" width=\"10%\"><a href=\"" + base +
       "\" class=\"head-taskbar-name\" title=\"ProcessId: " + std::to_string(getpid()) +
       "; Индекс: " + X(ns_.FMainIndexDir) + " Run: " + X(ns_.UseFN()) + "\">Коллекция:&nbsp;" +
       nb + "</a></td>\n";
  o += "<td class=\"main_head_info\" width=\"45%\" title=\"Maкс. DocID: " +
       std::to_string(ns_.FCollectionMaxDocId) + " [от " + X(ns_.FCollectionMaxDocIdDate) +
       "]\">Документов в коллекции: " + Grouped(ns_.DocCount()) + "</td>\n</tr>\n";
  return o;
}

std::string TPage::Table1() {
  // The request's coefficient wins, and the collection's current one is the default.
  const double x = idx::StrToFloatDef2(P("soft_or_coef"), ns_.FCurrSoftOrCoef);
  // Two roundings with different jobs: two digits to recognise a preset, four digits for the value
  // shown in the text field.
  const std::string p2 = Dot(x, 2), p4 = Dot(x, 4);
  static const char* const kVals[] = {"0.0", "0.25", "0.5", "0.75", "1.0"};
  // The presets in the form Dot gives, without trailing zeros, unlike the submitted values in
  // kVals. The three arrays run in parallel and must keep the same order and length.
  static const char* const kP2[] = {"0", "0.25", "0.5", "0.75", "1"};
  static const char* const kTexts[] = {"точно (0.00)", "почти точно (0.25)", "половина (0.50)",
                                       "не точно (0.75)", "хоть что-то (1.0)"};
  // 5 stands for "enter it yourself" and remains when no preset matches. 0.5 matches position 2,
  // so the select is shown and the text field hidden; 0.3 matches none, so the text field is shown
  // instead. 0.2512 rounds to "0.25" and selects that preset, while the hidden field still holds
  // 0.2512.
  int chosen = 5;
  for (int i = 0; i < 5; ++i)
    if (p2 == kP2[i]) chosen = i;
  std::string o = Text("doccnt", std::to_string(IntDef(P("doccnt"), ns_.FMaxDocs)), "50px") +
                  " <span title=\"Выдавать документов при поиске\">док.</span>\n";
  o += "<span class=\"soft_or_coef_label\" title=\"коэффициент точности SoftOR\">Точность:</span>"
       "<select id=\"soft_or_coef_select\" name=\"soft_or_coef_select\" class=\"req-edit" +
       std::string(chosen == 5 ? " elhide" : "") + "\" style=\"width: 150px\">\n";
  for (int i = 0; i < 5; ++i)
    o += "<option value=\"" + std::string(kVals[i]) + "\"" + Sel(chosen == i) + ">" + kTexts[i] +
         "</option>\n";
  o += "<option value=\"-1\"" + Sel(chosen == 5) + ">[указать самому...]</option>\n</select>\n";
  o += Text("soft_or_coef", p4, "150px", chosen == 5 ? "req-edit" : "req-edit elhide", true) + "\n";
  const int32_t zone = IntDef(P("zone"), 0);
  o += "зона <select id=\"zone\" name=\"zone\" class=\"req-edit\" style=\"width: 120px\">\n";
  for (int i = 0; i < ns_.Zones.Count(); ++i) {
    const int32_t z = static_cast<int32_t>(ns_.Zones.Objects(i));
    // A zone without a name gets a fixed label, written with entities because it does not pass
    // through X.
    o += "<option value=\"" + std::to_string(z) + "\"" + Sel(z == zone) + ">" +
         (ns_.Zones[i].empty() ? std::string("&lt;Основная&gt;") : X(ns_.Zones[i])) + "</option>\n";
  }
  o += "</select>\n<select name=\"show\" class=\"req-edit\"><option value=\"html\" selected>HTML"
       "</option><option value=\"xml\">XML</option><option value=\"json\">JSON</option>"
       "</select>\n";
  o += "<input type=\"text\" name=\"informer\" id=\"informer_doc_cnt\" class=\"req-edit\" "
       "style=\"width: 50px\" value=\"" +
       std::to_string(IntDef(P("informer"), 100)) + "\"> <span title=\"Информер\">инф.</span>\n";
  const double min_wt = idx::StrToFloatDef2(P("min_wt"), 0);
  o += Text("min_wt", Dot(min_wt, 3), "40px") +
       " <span title=\"Минимальный вес докумена в запросе\">м.в.</span>\n";
  o += "<hr size=1px class=\"form-hr\">" + Box("report", Eq1("report"), "report-chk", "отчет");
  // Searching within the found documents, the graph and the sentiment report all need a saved
  // query, so their boxes appear only with one. The use_query box carries the query id as its
  // value and starts unticked.
  if (!save_query_.empty()) {
    o += "<input type=\"checkbox\" name=\"use_query\" id=\"use_query\" class=\"hl-one-chk\" "
         "value=\"" +
         X(save_query_) + "\"> <b title=\"query_id = " + X(save_query_) +
         "\">искать&nbsp;в&nbsp;найденом</b>\n";
    // Asks the same question as GraphForm, so the box is not offered when that form would come out
    // empty.
    if (!GraphRows().empty())
      o += "<input type=\"checkbox\" id=\"show_graph\" class=\"hl-one-chk\"> XML-граф\n";
    o += Box("santim_report", Eq1("santim_report"), "santim-report-chk", "отчет по сентименту");
  }
  o += Box("reqext", Eq1("reqext"), "hl-one-chk", "расширение&nbsp;запроса", true);
  o += Box("req_params", Eq1("req_params"), "hl-one-chk", "параметры", true);
  o += Box("clust_report", Eq1("clust_report"), "clust-report-chk", "справка по кластерам");
  // Offered only when the collection has a trigram index; a fresh page has it ticked.
  if (ns_.TrigrammIndex)
    o += Box("use_trgm", Eq1OrFresh("use_trgm"), "use-trgm-chk", "использовать триграммы");
  return o;
}

std::string TPage::Menu() {
  struct Item {
    const char* cls;
    const char* text;
    bool shown;
  };
  // Two items work on the documents of a saved query and are left out without one. The item for
  // all documents by date needs a date feature type in the collection instead.
  const bool sq = !save_query_.empty();
  const Item items[] = {
      {"f-menu-ref-docs-by-date", "Все документы по датам", ns_.DocDateFeatType.Count() > 0},
      {"f-menu-ref-q-docs-by-date", "Документы запроса по датам", sq},
      {"f-menu-ref-fact-show", "Факты к запросу", sq},
      {"f-menu-similar", "Запрос похожих документов", true},
      {"f-menu-hist-info", "Историческая справка", true},
      {"f-menu-cluster-int-similar", "Похожие кластеры для интервала", true},
      {"f-menu-ref-tag", "Редактор Тегов", true},
      {"f-menu-ref-fio", "Редактор ФИО", true},
      {"f-menu-ref-org", "Редактор ОРГ", true},
      {"f-menu-ref-multy-informer", "Множественный информер", true},
      {"f-menu-ref-extrubricator", "Редактор внешних рубрикаторов", true},
  };
  std::string o =
      "<div class=\"f-menu\">Меню<div class=\"f-menu-items elhide\">"
      "<hr class=\"f-menu-hr\">\n";
  // Items carry only a class and no link, so the class names are what a script or style can find
  // them by and should not be changed alone.
  for (const Item& it : items)
    if (it.shown)
      o += "<div class=\"f-menu-item " + std::string(it.cls) + "\">" + it.text + "</div>\n";
  return o + "</div></div>\n";
}

std::string TPage::Table2() {
  static const char* const kBoxes[][2] = {
      {"reqext_stopword", "Убрать стоп-слова"}, {"reqext_conc", "Концепты "},
      {"reqext_conc_amb", "Мн. концепты "},     {"reqext_tree_l", "Дерево L "},
      {"reqext_tree_e", "Дерево E "},           {"reqext_use_informer", "Информер "}};
  std::string o = "<div class=\"reqext-prm\">\n";
  // The parameter name serves as both name and id of the box. These boxes use Eq1, so all of them
  // start unticked on a fresh page.
  for (const auto& b : kBoxes) o += Box(b[0], Eq1(b[0]), "report-chk2", b[1], true);
  return o + "<button type=\"button\" id=\"reqext_show_btn\">Просмотр запроса</button></div>\n";
}

std::string TPage::Table3() {
  std::string o = "<div class=\"req-prms\">\n";
  // The collection's setting outweighs the request: while it is on, the box is drawn ticked
  // whatever was submitted.
  o += Box("hl_one_feat", Eq1("hl_one_feat") || ns_.FHLShowAsOneFeat, "hl-one-chk", "подсветка NE",
           true);
  o += Box("anno", Eq1("anno"), "hl-one-chk", "аннотация", true);
  o += Box("descr", Eq1OrFresh("descr"), "hl-one-chk", "описание", true);
  // Without a path for saved queries the box is not drawn, and a submitted form then carries no
  // save_query. The field with the saved query's code, further down, follows the same condition.
  if (!ns_.FSaveQueryPath.empty())
    o += Box("save_query", Eq1OrFresh("save_query"), "hl-one-chk", "Сохранение запроса", true);
  o += Box("only_lem_req", Eq1OrFresh("only_lem_req"), "hl-one-chk", "не использовать словоформы",
           true);
  o += Box("show_src_feats", Eq1OrFresh("show_src_feats"), "hl-one-chk",
           "Показывать источник сборки документа ", true);
  o += "<div class=\"show-by-clust-block\">" +
       Box("show_by_clust", Eq1("show_by_clust"), "hl-one-chk", "по кластерам ", true);
  o += "показывать дополнительно документов для кластера " +
       Text("clust_doc_cnt", ParamOr("clust_doc_cnt", "3"), "50px", "hl-one-chk", true) + "\n";
  // Offers the types of kinds I, L and S, with the collection's own cluster type chosen when the
  // request names none.
  o += "Тип ПС кластера <select name=\"clust_doc_ft\" id=\"clust_doc_ft\" class=\"req-edit\" "
       "style=\"width: 200px\">\n" +
       TypeOptions("ILS", IntDef(P("clust_doc_ft"), ns_.ClustIdFtId)) + "</select>\n";
  o += "сорт. " + OrderSelect("clust_doc_order", IntDef(P("clust_doc_order"), 0), "150px") +
       "</div>\n";
  o +=
      Box("no_calc_near", Eq1("no_calc_near"), "hl-one-chk", "не использовать вес мин. окна", true);
  o += Box("nm_quorum", Eq1("nm_quorum"), "hl-one-chk", "упрошенный кворум N / M", true);
  o += Box("ftidf_as_one", Eq1("ftidf_as_one"), "hl-one-chk", "вес TfIdf сущности равен 1", true);
  // The first entry is compared as a number, so empty or unreadable text selects it; the other two
  // need the exact text.
  const std::string crt = P("calc_rank_type");
  o += "расчет веса TfIdf для набора:<select name=\"calc_rank_type\" id=\"calc_rank_type\" "
       "class=\"req-edit\"><option value=\"0\"" +
       Sel(IntDef(crt, 0) == 0) + ">Средний TfIdf элементов</option><option value=\"1\"" +
       Sel(crt == "1") + ">Cos без Idf запроса</option><option value=\"2\"" + Sel(crt == "2") +
       ">Cos с Idf запроса</option></select>\n";
  o += "Размер сниппета:" +
       Text("snip_size", ParamOr("snip_size", "350"), "50px", "hl-one-chk", true) + "\n";
  if (!ns_.FSaveQueryPath.empty())
    o += "Код сохраненного запроса:<input type=\"text\" name=\"use_query_val\" "
         "id=\"use_query_val\" class=\"hl-one-chk\" style=\"width: 100px\" readonly value=\"" +
         X(save_query_) + "\">\n";
  // Commas are put around the list and around each field name, so that only whole names match.
  // With "update,src" the search for ",date," finds nothing, while a plain search for "date" would
  // hit inside "update".
  const std::string fields = "," + P("other_show_fields") + ",";
  o += "Вывод дополнительных полей:<select id=\"show_doc_field\" class=\"req-edit\" size=\"3\" "
       "multiple>\n";
  // Field names are matched raw against the raw parameter and escaped only for display.
  for (int i = 0; i < ns_.DocFields.Count(); ++i)
    o += std::string("<option") +
         Sel(fields.find("," + ns_.DocFields[i] + ",") != std::string::npos) + ">" +
         X(ns_.DocFields[i]) + "</option>\n";
  // The multiple select above has no name, so a browser does not send it. The choice travels in
  // this hidden field, which starts empty and has to be filled on the page before the form is
  // sent.
  o += "</select>\n<input type=\"hidden\" name=\"other_show_fields\" id=\"other_show_fields\" "
       "value=\"\">\n</div>\n";
  const std::string req = P("reqtext");
  // One row per line of the query: the number of line breaks plus one, held between 3 and 10. One
  // break gives 2 and is raised to 3, five give 6, twenty give 21 and are cut to 10.
  int rows = req.empty() ? 3 : idx::GetSymCntInStr(req, '\n') + 1;
  rows = std::max(3, std::min(10, rows));
  o += "<textarea name=\"reqtext\" id=\"req_text\" class=\"req-edit\" wrap=\"soft\" "
       "style=\"width: 100%\" rows=\"" +
       std::to_string(rows) + "\">" + X(req) +
       "</textarea>\n<div class=\"req-completion elhide\"></div>\n";
  return o;
}

std::string TPage::Table4() {
  std::string o = "<div class=\"report-prm\"><b>Параметры отчета</b><br>\n";
  // The number fields of this block go through ParamOr and are not checked as numbers, so text the
  // user typed comes back as it was.
  o += "Первые&nbsp;N&nbsp;док.&nbsp;" +
       Text("report_doccnt", ParamOr("report_doccnt", "500"), "70px");
  o += " Макс.&nbsp;окно&nbsp;" + Text("report_win", ParamOr("report_win", "150"), "60px");
  o += " Предложений&nbsp;" + Text("report_sent", ParamOr("report_sent", "3"), "40px");
  o += " Макс. фрагментов&nbsp;" + Text("report_frag", ParamOr("report_frag", "1000"), "60px") +
       "<br>\n";
  // Any non-empty value ticks this box and the next one, even "0", unlike the boxes that use Eq1.
  o += Box("report_use_nowin", !P("report_use_nowin").empty(), "req-edit",
           "Сбор по предложениям в случае отсутствия окна ");
  o += Box("report_other_rubr", !P("report_other_rubr").empty(), "req-edit",
           "Использовать рубрику \"Прочее\"");
  o += "Сдвиг первого предложения не дальше " +
       Text("report_max_shift", ParamOr("report_max_shift", "10000"), "60px") +
       " словопозиций<br>\n";
  o += "Мин. вес&nbsp;" + Text("report_min_wt", ParamOr("report_min_wt", "0.01"), "60px") + "\n";
  o += Box("report_full_text", Eq1("report_full_text"), "report-chk2",
           "Не искать фрагменты (использовать полный текст документа)");
  o += Box("report_hl", AbsentOr1("report_hl"), "report-chk2", "Подсветка в отчете ");
  o += Box("report_clust", AbsentOr1("report_clust"), "report-chk2", "Кластеризация фрагментов ");
  o += Box("report_rq_non_clst", AbsentOr1("report_rq_non_clst"), "report-chk2",
           "Без&nbsp;учета&nbsp;запроса&nbsp;");
  // Drawn unticked whatever the request says, so saving fragments has to be chosen again for each
  // request.
  o += Box("report_frsave", false, "report-chk2",
           "Сохранить&nbsp;фрагменты&nbsp;без&nbsp;построения&nbsp;");
  o += Box("report_clust_with_title", AbsentOr1("report_clust_with_title"), "report-chk2",
           "Добавлять заголовок при кластеризации;");
  o += "Кластеризуемый текст обрезать до " +
       Text("report_clust_max_len", ParamOr("report_clust_max_len", "1000"), "60px") +
       " символов<br>\n";
  const std::string cls_type = P("report_cls_type");
  // With true, the list begins with an entry of empty value, for a report without a classifier.
  o += ClassifierChoice("report", true);
  // A negative id means that no concept is chosen; the name lookup is then skipped and the field
  // stays empty.
  const int32_t conc = IntDef(P("thes_rep_conc_id"), -1);
  // Stored names keep entities upper-cased ("&AMP;"): back to characters
  // before the one escape of X.
  const std::string conc_name =
      conc >= 0 ? idx::ReplaceXMLStrBack(idx::NormalizeXMLSym(ns_.GetFeatName(40, conc)))
                : std::string();
  // The third button of the group started by ClassifierChoice, so the field name must stay the
  // same as there. The concept's name is in a disabled input, which browsers do not send; the id
  // itself travels in the hidden field thes_rep_conc_id that Build writes.
  o += "<input type=\"radio\" name=\"report_cls_type\" id=\"report_cls_type_2\" "
       "class=\"report-chk2\" value=\"2\"" +
       Checked(cls_type == "2") +
       "> Классификатор по тезаурусу <input type=\"text\" name=\"report_conc_name\" "
       "id=\"req_conc_name\" class=\"req-edit\" style=\"width: 300px\" disabled value=\"" +
       X(conc_name) + "\">\n";
  o += " Разделов" +
       std::string(
           "<input type=\"text\" name=\"thes_rep_doc_cnt\" id=\"req_conc_dc\" "
           "class=\"req-edit\" style=\"width: 40px\" value=\"") +
       ParamOr("thes_rep_doc_cnt", "10") + "\">\n";
  // Without the parameter the first entry is marked, the same rule as for the first choice of the
  // radio groups.
  o += " Расш.<select name=\"thes_rep_ext\" id=\"thes_rep_ext\" class=\"req-edit\">"
       "<option value=\"1\"" +
       Sel(AbsentOr1("thes_rep_ext")) + ">E</option><option value=\"2\"" +
       Sel(P("thes_rep_ext") == "2") + ">L</option></select>\n";
  const std::string tcl = P("tree_checked_list");
  // An empty list of checked terms is labelled as "all". The list itself is carried by a hidden
  // field that Build puts at the end of the form.
  o += "<button type=\"button\" class=\"thes-rep-tree-btn\">" +
       (tcl.empty() ? std::string("Все")
                    : "Терминов: " + std::to_string(idx::GetSymCntInStr(tcl, ','))) +
       "</button><br>\n";
  o += "<u>Результат</u> <input type=\"radio\" name=\"report_type\" class=\"report-chk2\" "
       "value=\"1\"" +
       Checked(AbsentOr1("report_type")) +
       "> по кластерам <input type=\"radio\" name=\"report_type\" class=\"report-chk2\" "
       "value=\"2\"" +
       Checked(P("report_type") == "2") + "> по документам\n";
  // The first order is marked when the parameter is missing or "1", the others only on their exact
  // text. An unknown value marks none, and the browser then shows the first.
  const std::string ord = P("report_order");
  o += " Сортировка <select name=\"report_order\" class=\"req-edit\"><option value=\"1\"" +
       Sel(AbsentOr1("report_order")) + ">по релевантности</option><option value=\"2\"" +
       Sel(ord == "2") + ">по убыванию даты</option><option value=\"3\"" + Sel(ord == "3") +
       ">по возрастанию даты</option><option value=\"4\"" + Sel(ord == "4") +
       ">по кол-ву документов в кластере</option></select><br>\n";
  o += "Дополнительный запрос " +
       Text("thes_rep_dop_doc_sent_cnt", ParamOr("thes_rep_dop_doc_sent_cnt", "2"), "40px") +
       " +/- предложений<br>\n<textarea name=\"rep_dop_reqtext\" id=\"rep_dop_req_text\" "
       "class=\"req-edit\" wrap=\"soft\" rows=\"3\" style=\"width: 100%\">" +
       X(P("rep_dop_reqtext")) + "</textarea>\n</div>\n";
  return o;
}

// The cluster report repeats several choices of the search form under names of its own that begin
// with "clust_report_", because both blocks are sent in the same form.
std::string TPage::Table5() {
  std::string o = "<div class=\"clust-report-prms\"><b>Параметры справки по кластерам</b><br>\n";
  o += "Тип ПС кластера <select name=\"clust_report_doc_ft\" id=\"clust_report_doc_ft\" "
       "class=\"req-edit\" style=\"width: 200px\">\n" +
       TypeOptions("ILS", IntDef(P("clust_report_doc_ft"), ns_.ClustIdFtId)) + "</select>\n";
  o += "Макс. кластеров&nbsp;" +
       Text("clust_report_max_cnt", ParamOr("clust_report_max_cnt", "100"), "60px");
  o += " Сообщений к кластеру&nbsp;" +
       Text("clust_report_doc_in_clust_max_cnt", ParamOr("clust_report_doc_in_clust_max_cnt", "4"),
            "60px") +
       "<br>\n";
  o += "<span title=\"0 - поиск без ограничений по позициям\">Поиск в N первых словопозициях"
       "&nbsp;</span>" +
       Text("clust_report_n_first_sent", ParamOr("clust_report_n_first_sent", "0"), "60px");
  o += " <span title=\"документов с релевантностью больше чем указанная\">релевантность "
       "&ge;&nbsp;</span>" +
       Text("clust_report_doc_min_rank", ParamOr("clust_report_doc_min_rank", "0"), "60px");
  o += " релевантных документов в кластере &ge;&nbsp;" +
       Text("clust_report_doc_in_clust_min_cnt", ParamOr("clust_report_doc_in_clust_min_cnt", "1"),
            "60px") +
       "<br>\n";
  // The sort select has a name of its own, so that a submitted form
  // carries one value per select.
  o += "сортировать " +
       OrderSelect("clust_report_doc_order", IntDef(P("clust_report_doc_order"), 0), "150px");
  // False leaves out the entry without a classifier. There is no thesaurus choice in this block,
  // so its radio group has only the values 1 and 3.
  o += ClassifierChoice("clust_report", false) +
       "Веса источников<textarea name=\"clust_report_src_ranks\" "
       "id=\"clust_report_src_ranks\" class=\"req-edit\" rows=\"5\">" +
       X(P("clust_report_src_ranks")) + "</textarea>\n</div>\n";
  return o;
}

// A form of its own with its own action. HTML forms cannot be nested, so Build adds it after the
// main form is closed, and it has to bring the saved query and the query text along as hidden
// fields.
std::string TPage::SantimForm() {
  const std::string base = X(ns_.FBaseUrl);
  // Without a source type in the collection the default is -1.
  const int32_t src_def =
      ns_.DocSrcFeatType.Count() > 0 ? ns_.GetFeatTypeId(ns_.DocSrcFeatType[0]) : -1;
  // Takes the text from the request, else from a file in the collection's directory, else nothing.
  // An emptied text area counts as no text, so the file's content returns on the next page. The
  // file goes through X like a parameter and so has to be CP1251.
  auto list_file = [this](const char* param, const char* file) {
    const std::string v = P(param);
    if (!v.empty()) return X(v);
    const std::string fn = ns_.FBrommelDir + "/" + file;
    return core::FileExists(fn) ? X(idx::GetFileText(fn)) : std::string();
  };
  std::string o = "<div class=\"santim-report-prms\"><form id=\"santim_report_form\" method=\"" +
                  X(ns_.FormMethod) + "\" action=\"" + base +
                  "get_santim_report\"><b>Параметры отчета по сентименту</b><br>\n";
  o += "<input type=\"hidden\" name=\"use_query\" value=\"" + X(save_query_) + "\">\n";
  o += "<input type=\"hidden\" name=\"reqtext\" value=\"" + X(P("reqtext")) + "\">\n";
  // The helper returns finished option markup, so it is only converted; X would turn its tags into
  // visible text. Its kinds are written with commas here, unlike the argument of TypeOptions.
  o += "Тип ПС источника <select name=\"santim_report_src_ft\" id=\"santim_report_src_ft\" "
       "style=\"width: 200px\">" +
       core::AnsiToUtf8(reports::GetOptionForSelectFeatType(
           ns_, IntDef(P("santim_report_src_ft"), src_def), "I,L,S")) +
       "</select>\n";
  o += Box("santim_report_src_only_use", !P("santim_report_src_only_use").empty(), "req-edit",
           "только источники найденные в рубриках ");
  o += "интервал веса нейтральных: " +
       Text("santim_report_min_zero", ParamOr("santim_report_min_zero", "-0.1"), "60px") +
       " &minus; " +
       Text("santim_report_max_zero", ParamOr("santim_report_max_zero", "0.1"), "60px") + "<br>\n";
  // Unlike the source select above, this one passes an empty string of kinds, and its default type
  // is looked up by name.
  o += "Тип ПС Аспектной Рубрики с весом <select name=\"santim_report_rubr_ft\" "
       "id=\"santim_report_rubr_ft\" style=\"width: 200px\">" +
       core::AnsiToUtf8(reports::GetOptionForSelectFeatType(
           ns_, IntDef(P("santim_report_rubr_ft"), ns_.GetFeatTypeId("SMTA_RUBR*HDR")), "")) +
       "</select>\n";
  o += "<table class=\"santim-conf-data-tbl\"><tr><td> Список источников для отображения (если "
       "не указаны берутся все)<textarea name=\"santim_report_src_data\" "
       "id=\"santim_report_src_data\" rows=\"15\">" +
       list_file("santim_report_src_data", "stma_src.txt") +
       "</textarea></td><td> Список рубрик для отображения (если не указаны берутся все)"
       "<textarea name=\"santim_report_rubr_data\" id=\"santim_report_rubr_data\" rows=\"15\">" +
       list_file("santim_report_rubr_data", "stma_rubr.txt") + "</textarea></td></tr></table>\n";
  return o + "<button type=\"submit\" class=\"submit-btn\">  Построить  </button></form></div>\n";
}

// Decides which vertex types the graph form can offer. Table1 and GraphForm both call it, and each
// call asks every index again.
std::vector<TPage::TGraphRow> TPage::GraphRows() const {
  const std::string src = ns_.DocSrcFeatType.Count() > 0 ? ns_.DocSrcFeatType[0] : "";
  // Rows 6 and 7 share one feature type on purpose of the form: they are two separate concept
  // fields, told apart by their number. The type of row 5 comes from the collection and may be
  // empty.
  const TGraphRow all[] = {{1, "FIO*NDX", "ПЕРСОНЫ"},  {2, "ORG*NDX", "ОРГАНИЗАЦИИ"},
                           {3, "GEO*NDX", "РЕГИОНЫ"},  {4, "SUBGEO*NDX", "ГОРОДА"},
                           {5, src, "ИСТОЧНИКИ"},      {6, "TERMTREE", "КОНЦЕПТ "},
                           {7, "TERMTREE", "КОНЦЕПТ "}};
  // A vertex type the collection has no features of would draw nothing: its
  // row is left out.
  std::vector<int32_t> filled;
  // One vector goes through all the indexes, so a type has to be found in only one of them. This
  // relies on each call adding to the vector and not replacing its content.
  for (int32_t i = 0; i < ns_.Count(); ++i) ns_.GetNearSearcher(i)->GetFillFeatTypes(filled);
  std::vector<TGraphRow> rows;
  for (const TGraphRow& r : all) {
    // An empty type name gets -1 without a lookup, and the test below drops both this and a type
    // the collection does not know.
    const int32_t id = r.type.empty() ? -1 : ns_.GetFeatTypeId(r.type);
    if (id >= 0 && std::find(filled.begin(), filled.end(), id) != filled.end()) rows.push_back(r);
  }
  return rows;
}

// Like the sentiment form, it stands outside the main form and carries the saved query's id
// itself. With no usable vertex type the whole form is left out.
std::string TPage::GraphForm() {
  const std::vector<TGraphRow> rows = GraphRows();
  if (rows.empty()) return {};
  std::string o = "<div class=\"graph-prm\"><form id=\"graph_form\" method=\"" + X(ns_.FormMethod) +
                  "\" action=\"" + X(ns_.FBaseUrl) + "get_graph\">\n";
  o += "<input type=\"hidden\" name=\"use_query\" value=\"" + X(save_query_) + "\">\n";
  o += "<table class=\"graph-vertex-tbl\"><tr><th colspan=\"2\">Вершины графа</th></tr>\n";
  for (const TGraphRow& r : rows) {
    // Fields are named by the row's own number, not by its place in the table. If only rows 2 and
    // 6 remain, they are still "ft_chk_2" and "ft_chk_6".
    const std::string n = std::to_string(r.n);
    o += "<tr><td><input type=\"checkbox\" name=\"ft_chk_" + n +
         "\" class=\"hl-one-chk\" value=\"1\"><input type=\"hidden\" name=\"ft_name_" + n +
         "\" value=\"" + X(r.type) + "\"> " + r.label;
    // Rows from 6 on are the concept rows. They also ask for a concept name, the part of the tree
    // to take and a minimum weight, so another ordinary type must get a number below 6 or this
    // test must change.
    if (r.n >= 6)
      o += "<input type=\"text\" name=\"ft_featname_" + n +
           "\" style=\"width: 200px\" value=\"\"><select name=\"ft_rel_" + n +
           "\"><option value=\"ctree\">концепт + по дереву</option><option value=\"clower\">"
           "концепт + нижнее дерево</option><option value=\"tree\">по дереву</option>"
           "<option value=\"lower\">нижнее дерево</option><option value=\"c\">только концепт"
           "</option></select> вес не менее <input type=\"text\" name=\"ft_min_wt_" +
           n + "\" value=\"50\">";
    o += "</td><td>не более <input type=\"text\" name=\"ft_max_cnt_" + n +
         "\" value=\"20\"> наиболее частотных</td></tr>\n";
  }
  o += "</table>\nФильтр вершин графа<br>мин. кол-во документов для вершины <input type=\"text\" "
       "name=\"v_doc_limit\" value=\"1\"><br>макс. кол-во частотных объектов <input "
       "type=\"text\" name=\"v_count_limit\" value=\"100\"><br>\n";
  o += "Фильтры и настройки ребер графа<br>мин. кол-во документов для отображения ребра <input "
       "type=\"text\" name=\"e_doc_limit\" value=\"1\"><br>градации толщины <input type=\"text\" "
       "name=\"e_width_grad\" value=\"4\"><br><input type=\"checkbox\" "
       "name=\"e_filter_sametype\" value=\"1\"> построение связи для вершин одинакового типа "
       "<br><input type=\"checkbox\" name=\"e_cb_sent\" value=\"1\"> цвет ребра отображает "
       "оценку тематической направленности сообщений <br>\n";
  return o +
         "<button type=\"submit\" class=\"submit-btn\">  Построить граф  </button> "
         "<input type=\"checkbox\" name=\"graph_window\" id=\"graph_window\" value=\"1\"> "
         "отобразить</form></div>\n";
}

// A lookup tool placed after the forms. Its inputs have ids but no names, so they add nothing to a
// submitted request.
std::string TPage::FeatFinder() {
  std::string o =
      "<hr />\n<div class=\"feat-locate\"><input type=\"text\" id=\"feat_txt\" "
      "class=\"req-edit\"> <select id=\"feat_type\" class=\"req-edit\">"
      "<option value=\"0\" selected>&lt;ПО ВСЕМ&gt;</option>\n";
  for (int i = 0; i < ns_.MainFeatTypeListSorted.Count(); ++i) {
    // The number stored with a sorted name is a position in FeatTypes, not a type id. An entry
    // holding 3 leads to FeatTypes.Objects(3), and that is the id the option needs. Positions
    // outside the list are skipped.
    const int at = static_cast<int>(ns_.MainFeatTypeListSorted.Objects(i));
    if (at < 0 || at >= ns_.FeatTypes.Count()) continue;
    const std::string id = std::to_string(ns_.FeatTypes.Objects(at));
    o += "<option value=\"" + id + "\" class=\"clr-ft" + id + "\">" +
         X(ns_.MainFeatTypeListSorted[i]) + "</option>\n";
  }
  o += "</select> <button type=\"button\" id=\"select_feat\">Выбрать</button> <img "
       "class=\"loading-img elhide\" src=\"" +
       X(ns_.FBaseUrl) +
       "html/img/loading_new.gif\" alt=\"\"><div id=\"show_feats\" class=\"res-feat-find\">"
       "</div></div>\n";
  return o;
}

std::string TPage::Build() {
  // Must come first: Table1, Menu and Table3 read this field, and so do the two extra forms.
  save_query_ = P("SaveQuery");
  std::string o = Head();
  o += "<tr id=\"req-form-block-tr\"><td id=\"req-form-block-td\" class=\"main_body_info\" "
       "colspan=\"3\">\n";
  // With EmptyFormAction the action is empty, and the browser sends the form to the address of the
  // current page.
  o += "<form id=\"main_form\" method=\"" + X(ns_.FormMethod) + "\" action=\"" +
       (ns_.EmptyFormAction ? std::string() : X(ns_.FBaseUrl)) + "\">\n";
  o += "<a id=\"close_reqform\" class=\"upclose-link\" href=\"#\" title=\"Свернуть вверх\">"
       "&uArr;</a> <b>Запрос (<a id=\"help-button\" class=\"help-znak\" href=\"#\" "
       "title=\"Язык запросов\">?</a>)</b>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;\n";
  // C++ does not fix the order in which these calls run, only the order in which their results are
  // joined. That is enough as long as no part depends on a change made by another.
  o += Table1() + Menu() + Table2() + Table3() + Table4() + Table5();
  o += "<button type=\"submit\" class=\"submit-btn\">Найти [Ctrl + Enter]</button> ранжировать "
       "<select name=\"orderby\" id=\"orderby\" class=\"req-edit\" style=\"width: 300px\">\n" +
       OrderOptions() + "</select>\n";
  o += "<input type=\"hidden\" name=\"backUrl\" value=\"" + X(ns_.FBaseUrl) + "\">\n";
  // Both hidden fields hand choices made in the report block on to the next request; the values
  // are shown by Table4.
  o += "<input type=\"hidden\" name=\"tree_checked_list\" id=\"tree_checked_list\" value=\"" +
       X(P("tree_checked_list")) + "\">\n";
  // The default of -1 is the value Table4 reads as no concept chosen.
  o += "<input type=\"hidden\" name=\"thes_rep_conc_id\" id=\"req_conc_id\" value=\"" +
       ParamOr("thes_rep_conc_id", "-1") + "\">\n</form>\n";
  // Added only after the main form's closing tag, and only with a saved query, since both forms
  // submit its id.
  if (!save_query_.empty()) o += SantimForm() + GraphForm();
  // Closes the cell, row and table that Head and the lines above opened; the results block lies
  // outside the table.
  o += FeatFinder() + "</td></tr></table>\n<hr />\n<div class=\"srch-result\">";
  // The calendar block belongs to the fresh page only; once there are parameters it is left out,
  // even if the collection enables it.
  if (p_ == nullptr && ns_.ShowCalendar) o += "<div id=\"docs_by_date_main\"></div>";
  o += std::string(kSearchResultMark) + "</div>\n</body></html>";
  // The single conversion of the whole page. Everything appended before must therefore be UTF-8,
  // and a piece left in CP1251 would be garbled here.
  return core::Utf8ToAnsi(o);
}

}  // namespace

std::string BasketLabel(int n) {
  const int d = n % 10;
  std::string end = d >= 2 && d <= 4 ? "a" : d != 1 ? "ов" : "";
  // Returns CP1251 although the literals are UTF-8, so a caller that builds UTF-8 text has to
  // convert it back, as Head does.
  return core::Cp("Закладки: " + std::to_string(n) + " документ" + end);
}

// A null param_sl asks for the fresh page with its defaults. An empty list is not the same: it
// counts as a request in which the boxes were left unticked.
std::string GetReqPageText(collection::TManyNearSearcher& ns, const core::TStringList* param_sl,
                           const std::string& basket_docs) {
  TPage page(ns, param_sl, basket_docs);
  return page.Build();
}

}  // namespace views
