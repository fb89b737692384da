#pragma once
// What the catalogs screen decides, without a window: the selection by name, the enabled
// actions, the texts, the save of the editor's draft (a rename is one change that also carries
// the variables that used the old name) and the two-step removal. Alerts follow the optional fields:
// each is shown exactly while its field is set.
#include <optional>
#include <string>
#include <vector>

#include "app/design/catalog_editor_state.h"
#include "core/application/study_document.h"

namespace sarvel::app {

class CatalogsViewModel {
 public:
  explicit CatalogsViewModel(application::StudyDocument& document) : document_(document) {}

  const domain::Study& study() const { return document_.study(); }

  const std::optional<kernel::Text>& selectedCatalog() const { return selectedCatalog_; }
  void select(const kernel::Text& name) { selectedCatalog_ = name; }
  // The first catalog of the selected name in the current study; none when it is gone.
  const domain::Catalog* resolvedSelection() const;
  bool canEditSelection() const { return resolvedSelection() != nullptr; }

  std::string countText() const;               // "N catálogos"
  std::string unselectedDescription() const;   // the detail pane's text with no resolved selection

  const std::optional<CatalogEditorState>& editor() const { return editor_; }
  void openAdd() { editor_ = CatalogEditorState::adding(); }
  void openEdit();  // only while the selection resolves
  void closeEditor() { editor_.reset(); }
  // On success selects the saved catalog and closes the editor; on failure sets errorMessage,
  // changes nothing and leaves the editor open. Returns whether it succeeded.
  bool saveCatalog(const CatalogEditorState& state, const CatalogDraft& draft);

  const std::optional<domain::Catalog>& catalogPendingRemoval() const { return pendingRemoval_; }
  const std::optional<domain::Catalog>& forceRemovalCandidate() const { return forceCandidate_; }
  void requestRemoval();  // only while the selection resolves
  void cancelRemoval() { pendingRemoval_.reset(); }
  void cancelForcedRemoval() { forceCandidate_.reset(); }
  // The forced confirmation's text: it names the variables a forced removal leaves pointing at
  // a catalog that no longer exists.
  std::string forcedRemovalMessage() const;
  // Without force a catalog that variables use moves on to the forced confirmation.
  void removePendingCatalog(bool force);

  const std::optional<std::string>& errorMessage() const { return errorMessage_; }
  void dismissError() { errorMessage_.reset(); }

 private:
  application::StudyDocument& document_;
  std::optional<kernel::Text> selectedCatalog_;
  std::optional<CatalogEditorState> editor_;
  std::optional<domain::Catalog> pendingRemoval_;
  std::optional<domain::Catalog> forceCandidate_;
  std::vector<kernel::Text> forceVariables_;  // the variables that still use forceCandidate_
  std::optional<std::string> errorMessage_;
};

}  // namespace sarvel::app
