#include "app/design/catalogs_view_model.h"

namespace sarvel::app {

const domain::Catalog* CatalogsViewModel::resolvedSelection() const {
  return selectedCatalog_ ? study().catalog(*selectedCatalog_) : nullptr;
}

std::string CatalogsViewModel::countText() const { return std::to_string(study().catalogs().size()) + " catálogos"; }

std::string CatalogsViewModel::unselectedDescription() const {
  return "La lista de la izquierda muestra los " + std::to_string(study().catalogs().size()) +
         " catálogos cargados desde la hoja CATALOGOS.";
}

void CatalogsViewModel::openEdit() {
  if (const domain::Catalog* selected = resolvedSelection()) editor_ = CatalogEditorState::editing(*selected);
}

bool CatalogsViewModel::saveCatalog(const CatalogEditorState& state, const CatalogDraft& draft) {
  try {
    const domain::Catalog catalog = draft.makeCatalog();
    if (state.originalName && !(*state.originalName == catalog.name)) {
      document_.removeCatalog(*state.originalName, true);
    }
    document_.upsertCatalog(catalog);
    selectedCatalog_ = catalog.name;
    editor_.reset();
    return true;
  } catch (const std::exception& error) {
    errorMessage_ = error.what();
    return false;
  }
}

void CatalogsViewModel::requestRemoval() {
  if (const domain::Catalog* selected = resolvedSelection()) pendingRemoval_ = *selected;
}

void CatalogsViewModel::removePendingCatalog(bool force) {
  const std::optional<domain::Catalog> candidate = force ? forceCandidate_ : pendingRemoval_;
  if (!candidate) return;
  try {
    document_.removeCatalog(candidate->name, force);
    if (selectedCatalog_ && *selectedCatalog_ == candidate->name) selectedCatalog_.reset();
    pendingRemoval_.reset();
    forceCandidate_.reset();
  } catch (const domain::MutationError& error) {
    if (error.kind() == domain::MutationError::Kind::catalogStillReferenced && !force) {
      pendingRemoval_.reset();
      forceCandidate_ = candidate;
      return;
    }
    pendingRemoval_.reset();
    forceCandidate_.reset();
    errorMessage_ = error.what();
  } catch (const std::exception& error) {
    pendingRemoval_.reset();
    forceCandidate_.reset();
    errorMessage_ = error.what();
  }
}

}  // namespace sarvel::app
