#pragma once
// The catalogs screen of a study window's editor panel: an action bar (add, edit, remove,
// count), and either the empty state or the list of catalogs beside the selected one's values.
// Return on a catalog opens its editor, and a save puts the keyboard back on its row.
// The view model decides; this widget renders it, opens the catalog editor and shows the
// confirmations and the error alert that its optional fields ask for.
#include <QPointer>
#include <QWidget>
#include <memory>

#include "app/design/catalogs_view_model.h"
#include "app/platform/study_session.h"

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace sarvel::app {

class CatalogEditorSheet;
class ContentUnavailableView;
class DesignActionBar;

class CatalogsView : public QWidget {
  Q_OBJECT
 public:
  explicit CatalogsView(StudySession& session, QWidget* parent = nullptr);
  ~CatalogsView() override;

  CatalogsViewModel& viewModel() { return model_; }
  CatalogEditorSheet* editorSheet() const;
  QString subtitle() const;

 Q_SIGNALS:
  void subtitleChanged(const QString& subtitle);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class Alert { none, removal, forcedRemoval, error };

  void refresh();
  void syncEditor();
  void syncAlerts();

  StudySession& session_;
  CatalogsViewModel model_;
  DesignActionBar* actionBar_;
  QPushButton* addButton_;
  QPushButton* editButton_;
  QPushButton* removeButton_;
  QStackedWidget* body_;
  ContentUnavailableView* emptyState_;
  QListWidget* list_;
  QStackedWidget* detail_;
  ContentUnavailableView* unselected_;
  QLabel* detailName_;
  QLabel* detailCount_;
  QListWidget* values_;
  QPointer<CatalogEditorSheet> sheet_;
  Alert showing_ = Alert::none;
  bool updatingList_ = false;
  QString lastSubtitle_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace sarvel::app
