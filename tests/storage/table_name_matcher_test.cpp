// Which tables a formula's text names, read as a streaming parser hands the text over: in
// pieces that may split a name, a text or a bracket anywhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/storage/table_name_matcher.h"

namespace sarvel::storage {
namespace {

std::vector<std::size_t> namedIn(TableNameMatcher& matcher, const std::string& formula, std::size_t piece) {
  matcher.begin();
  for (std::size_t at = 0; at < formula.size(); at += piece) matcher.feed(formula.substr(at, piece));
  return matcher.end();
}

TEST(TableNameMatcher, FindsTablesWhereAFormulaNamesThemAndNowhereElse) {
  TableNameMatcher matcher({"Tabla1", "Años", "T.2", "N"});
  struct Case {
    const char* formula;
    std::vector<std::size_t> named;
  };
  const Case cases[] = {
      {"SUM(Tabla1[v000_BASAL])", {0}},
      {"ROWS(Tabla1)", {0}},
      {"tabla1[[#This Row],[peso]]*2", {0}},
      {"COUNT(AÑOS[edad])+T.2[#All]", {1, 2}},
      {"SUM(Tabla1[a],Tabla1[b])", {0}},
      {"Tabla1[x]&\"\"\"Años[y]\"&T.2[z]", {0, 2}},
      // Not table names: texts, quoted and unquoted sheet names, bracket contents, functions,
      // names qualified by a sheet or another workbook, error values, numbers, longer names.
      {"\"Tabla1[v000_BASAL]\"", {}},
      {"'Tabla1'!A1+'it''s Años'!B2", {}},
      {"Tabla1!A1", {}},
      {"RESUMEN!Tabla1", {}},
      {"[1]Hoja!A1+[1]!Tabla1", {}},
      {"Otra[Tabla1]+Otra[[#Headers],['[Años']]", {}},
      {"T.2(1)", {}},
      {"IF(A1=#N/A,#REF!,1.5E+3)+N[x]", {3}},
      {"Tabla12[x]+XTabla1+Tabla1_b", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{1000}}) {
      EXPECT_EQ(namedIn(matcher, c.formula, piece), c.named) << "in pieces of " << piece;
    }
  }
}

TEST(TableNameMatcher, ANameLongerThanAnyTableCanHaveNamesNone) {
  const std::string longest(255, 'x');
  TableNameMatcher matcher({longest});
  EXPECT_EQ(namedIn(matcher, "SUM(" + longest + "[a])", 3), std::vector<std::size_t>{0});
  EXPECT_EQ(namedIn(matcher, "SUM(" + std::string(5000, 'x') + "[a])", 3), std::vector<std::size_t>{});
  EXPECT_NE(matcher.find(std::string(255, 'X')), nullptr);
  EXPECT_EQ(matcher.find("x"), nullptr);
}

}  // namespace
}  // namespace sarvel::storage
