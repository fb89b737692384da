// Writes the generated workbooks that bench/lost_data/*.py run the command-line tool on
// (kill loop, concurrent applies, history size, peak memory), and names in JSON a subject and
// a baseline text variable of the study that patches can set.
//
//   build/bench/bench_lost_data_workbooks typical|large|small PATH
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/workbook_generator.h"
#include "core/storage/xlsx_creator.h"

int main(int argc, char** argv) {
  using namespace sarvel;
  if (argc != 3) {
    std::cerr << "usage: bench_lost_data_workbooks typical|large|small PATH\n";
    return 2;
  }
  static constexpr bench::WorkbookShape kSmall{"small", 200, 60, 20, 0.5, 20260303};
  const std::string shape = argv[1];
  const bench::WorkbookShape& chosen = shape == "large" ? bench::kLarge : shape == "small" ? kSmall : bench::kTypical;
  const domain::Study study = bench::generateStudy(chosen);
  storage::XLSXCreator::create(study, argv[2], "record_id");
  std::string textVariable;
  for (const auto& v : study.dictionary()) {
    if (v.fieldType == domain::FieldType::text && v.isBasalOnly && !v.isLongitudinal) {
      textVariable = v.variableName.str();
      break;
    }
  }
  std::cout << nlohmann::json{{"recordID", study.subjects().front().id().rawValue.str()}, {"textVariable", textVariable}}
                   .dump()
            << "\n";
  return 0;
}
