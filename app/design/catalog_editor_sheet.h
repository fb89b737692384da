#pragma once
// The catalog editor: a window-modal sheet with the catalog's name and its values, one per
// line. Like every editor sheet it neither validates nor closes itself: "Cancelar" (Escape, or
// closing the window) calls onCancel, "Guardar" calls onSave with the state and the current
// draft, and the owner closes it with dismiss(). Return in the values editor starts a new line;
// elsewhere it presses "Guardar".
#include <QDialog>
#include <functional>

#include "app/design/catalog_editor_state.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace sarvel::app {

class CatalogEditorSheet : public QDialog {
  Q_OBJECT
 public:
  CatalogEditorSheet(CatalogEditorState state, std::function<void()> onCancel,
                     std::function<void(const CatalogEditorState&, const CatalogDraft&)> onSave,
                     QWidget* parent = nullptr);

  const CatalogEditorState& state() const { return state_; }
  CatalogDraft draft() const;
  void dismiss();
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  CatalogEditorState state_;
  std::function<void()> onCancel_;
  std::function<void(const CatalogEditorState&, const CatalogDraft&)> onSave_;
  bool dismissing_ = false;
  QLineEdit* name_;
  QPlainTextEdit* values_;
};

}  // namespace sarvel::app
