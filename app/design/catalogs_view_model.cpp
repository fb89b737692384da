/*
 * Carries out the catalogs model's commands against the document. The selection is kept by name
 * and looked up in the study each time it is resolved. Failures are stored in errorMessage_
 * instead of escaping. Removal runs in two steps: a plain removal of a catalog that variables
 * still use moves it to forceCandidate_, together with those variables, ready for a forced second
 * try.
 */
#include "app/design/catalogs_view_model.h"

namespace sarvel::app {

const domain::Catalog* CatalogsViewModel::resolvedSelection() const {
  // A selected name the study no longer has resolves to null.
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
    // An edit that changes the name renames the catalog under its original name. Adding, or saving
    // under the same name, upserts.
    if (state.originalName && !(*state.originalName == catalog.name)) {
      document_.renameCatalog(*state.originalName, catalog);
    } else {
      document_.upsertCatalog(catalog);
    }
    selectedCatalog_ = catalog.name;
    editor_.reset();
    return true;
  } catch (const std::exception& error) {
    // A blank name's CatalogDraftError ends up here, and the editor stays open.
    errorMessage_ = error.what();
    return false;
  }
}

std::string CatalogsViewModel::forcedRemovalMessage() const {
  if (!forceCandidate_) return {};
  std::string message = "Hay variables que todavía referencian " + forceCandidate_->name.str() +
                         ". Si lo eliminas igualmente, esas referencias quedarán sin catálogo.";
  if (forceVariables_.empty()) return message;
  constexpr std::size_t kShown = 10;
  std::string names;
  // At most ten names are listed, then a remainder count: 13 variables read as ten names followed
  // by " y 3 más".
  for (std::size_t i = 0; i < forceVariables_.size() && i < kShown; ++i) {
    names += (i ? ", " : "") + forceVariables_[i].str();
  }
  if (forceVariables_.size() > kShown) names += " y " + std::to_string(forceVariables_.size() - kShown) + " más";
  return message + "\n\nQuedarán apuntando a un catálogo que no existe: " + names +
         ". Mientras no las corrijas, el libro no será válido y no se harán checkpoints.";
}

void CatalogsViewModel::requestRemoval() {
  if (const domain::Catalog* selected = resolvedSelection()) pendingRemoval_ = *selected;
}

void CatalogsViewModel::removePendingCatalog(bool force) {
  // A forced call removes the forced candidate, a plain call the pending removal.
  const std::optional<domain::Catalog> candidate = force ? forceCandidate_ : pendingRemoval_;
  if (!candidate) return;
  try {
    document_.removeCatalog(candidate->name, force);
    if (selectedCatalog_ && *selectedCatalog_ == candidate->name) selectedCatalog_.reset();
    pendingRemoval_.reset();
    forceCandidate_.reset();
  } catch (const domain::MutationError& error) {
    // Only a plain removal is escalated to a forced one. A forced removal that fails, or any other
    // error, is reported as a message.
    if (error.kind() == domain::MutationError::Kind::catalogStillReferenced && !force) {
      pendingRemoval_.reset();
      forceCandidate_ = candidate;
      forceVariables_ = error.variables();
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
