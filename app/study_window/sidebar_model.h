#pragma once
// The rows of the study window's sidebar: the four views, the domain filters (only while the
// patients view is selected and the dictionary has domains) and the study's four counts.
#include <optional>
#include <string>
#include <vector>

#include "app/platform/study_session.h"
#include "core/domain/study.h"

namespace sarvel::app {

struct SidebarRow {
  enum class Kind { header, item, summary };
  Kind kind = Kind::item;
  std::string text;   // header: already upper-cased; summary: the label
  std::string symbol;  // item rows
  std::string value;   // summary rows: the count
  std::optional<SidebarSelection> selection;  // item rows
  bool isSelected = false;
  friend bool operator==(const SidebarRow&, const SidebarRow&) = default;
};

struct SidebarModel {
  static std::vector<SidebarRow> rows(const domain::Study& study, const SidebarSelection& selection);
  // The row the keyboard stands on once the list shows `rows`, given the row it stood on
  // before: the list's current row is its selection, so it stays where it was while that row
  // is a selected one ("Pacientes" and "Todos" are the same pick) and otherwise moves to the
  // first selected row, wherever the selection came from. With no row selected (a domain
  // filter whose domain is gone) it stays on a row that can be picked, or stands nowhere.
  static std::optional<std::size_t> keyboardRow(const std::vector<SidebarRow>& rows,
                                                std::optional<std::size_t> previous);
};

}  // namespace sarvel::app
