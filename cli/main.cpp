// `sarvel`: the command-line front over the core.
#include <CLI/CLI.hpp>

#include <iostream>
#include <string>

#include "core/domain/study.h"

int main(int argc, char** argv) {
  CLI::App app{"Sarvel: inspect, validate, patch and recover clinical study workbooks"};
  app.set_version_flag("--version", std::string(sarvel::domain::kSarvelVersion));
  app.require_subcommand(0);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  std::cout << app.help();
  return 0;
}
