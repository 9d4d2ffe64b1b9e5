#include <gtest/gtest.h>

#include "query/query_parser.h"

TEST(OperatorWords, FindEndPosSk) { EXPECT_EQ(3, query::TQueryParser::FindEndPosSk("(a)", 0) + 1 + 1); }
