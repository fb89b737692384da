#include "app/study_window/sidebar_model.h"

namespace sarvel::app {

namespace {
SidebarRow header(std::string text) { return {SidebarRow::Kind::header, std::move(text), {}, {}, {}, false}; }
SidebarRow item(std::string text, std::string symbol, SidebarSelection value, const SidebarSelection& selected) {
  const bool isSelected = value == selected;
  return {SidebarRow::Kind::item, std::move(text), std::move(symbol), {}, std::move(value), isSelected};
}
SidebarRow summary(std::string label, std::size_t count) {
  return {SidebarRow::Kind::summary, std::move(label), {}, std::to_string(count), {}, false};
}
}  // namespace

std::vector<SidebarRow> SidebarModel::rows(const domain::Study& study, const SidebarSelection& selection) {
  using K = SidebarSelection::Kind;
  std::vector<SidebarRow> rows;
  rows.push_back(header("VISTA"));
  rows.push_back(item("Pacientes", "person.3", SidebarSelection::patients(), selection));
  rows.push_back(item("Diccionario", "list.bullet.rectangle", SidebarSelection::of(K::dictionary), selection));
  rows.push_back(item("Catálogos", "books.vertical", SidebarSelection::of(K::catalogs), selection));
  rows.push_back(item("Estadísticas", "chart.bar.xaxis", SidebarSelection::of(K::stats), selection));
  if (selection.kind == K::patients) {
    const std::vector<kernel::Text> domains = study.domains();
    if (!domains.empty()) {
      rows.push_back(header("DOMINIOS"));
      rows.push_back(item("Todos", "tag", SidebarSelection::patients(), selection));
      for (const auto& domain : domains) {
        rows.push_back(item(domain.str(), "tag", SidebarSelection::patients(domain), selection));
      }
    }
  }
  rows.push_back(header("RESUMEN"));
  rows.push_back(summary("Sujetos", study.subjects().size()));
  rows.push_back(summary("Variables", study.dictionary().size()));
  rows.push_back(summary("Catálogos", study.catalogs().size()));
  rows.push_back(summary("Timepoints", study.timepoints().size()));
  return rows;
}

std::optional<std::size_t> SidebarModel::keyboardRow(const std::vector<SidebarRow>& rows,
                                                     std::optional<std::size_t> previous) {
  // A previous row past the end of a shorter list counts as no previous row.
  const bool stays = previous && *previous < rows.size();
  if (stays && rows[*previous].isSelected) return previous;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].isSelected) return i;
  }
  // With nothing selected, the keyboard stays only on a row that carries a selection, never on a
  // header or a count.
  if (stays && rows[*previous].selection) return previous;
  return std::nullopt;
}

}  // namespace sarvel::app
