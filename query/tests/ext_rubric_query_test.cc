// A rubric of an external rubricator (a ".rbr" file of the data folder)
// used in a query.
#include <gtest/gtest.h>

#include "query/tests/query_fixture.h"

namespace query::testing {
namespace {

class ExtRubricQueryTest : public QueryTest {
 protected:
  void BeforeOpen() override {
    tmp_.Write("prog/BROMMEL/RUBRICATORS/r.rbr", Cp("<rubricator name=\"Спорт\">\n"
                                                    "<item name=\"Лыжи\">/X=лыжи</item>\n"
                                                    "<item name=\"Self\">/СПОРТ=\"Self\"</item>\n"
                                                    "<item name=\"Empty\"> </item>\n"
                                                    "</rubricator>\n"));
  }
};

TEST_F(ExtRubricQueryTest, RubricRequestReplacesTheKeyword) {
  BindExtRubricators(*ns_, services_);
  ASSERT_EQ(1u, services_.ExtRubricators.size());
  EXPECT_EQ("$X_\"лыжи\"#0", User("/спорт=\"лыжи\""));
  EXPECT_EQ("$L_EMPTY_REQUEST", User("/СПОРТ=\"Empty\""));
  EXPECT_EQ("$L_EMPTY_REQUEST", User("/СПОРТ=\"nothing\""));
  // A rubric that names itself stops.
  EXPECT_EQ("$L_EMPTY_REQUEST", User("/СПОРТ=\"Self\""));
}

}  // namespace
}  // namespace query::testing
