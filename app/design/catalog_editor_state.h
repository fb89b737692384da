#pragma once
// One opening of the catalog editor: a fresh identity, whether it adds or edits (and then the
// catalog's name when the editor opened), and the draft the form starts from.
#include <optional>

#include "app/design/catalog_draft.h"
#include "core/kernel/uuid.h"

namespace sarvel::app {

struct CatalogEditorState {
  kernel::Uuid id = kernel::Uuid::random();
  // None: the editor adds a catalog; a name: it edits the catalog of that name.
  std::optional<kernel::Text> originalName;
  CatalogDraft draft;

  bool isAdd() const { return !originalName.has_value(); }

  static CatalogEditorState adding() { return {kernel::Uuid::random(), std::nullopt, CatalogDraft{}}; }
  static CatalogEditorState editing(const domain::Catalog& catalog) {
    return {kernel::Uuid::random(), catalog.name, CatalogDraft::from(catalog)};
  }
};

}  // namespace sarvel::app
