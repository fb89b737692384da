#pragma once
// The data dictionary screen of a study window's editor panel: an action bar (add, edit,
// deprecate, count), a search field with the screen's subtitle, and the sortable table of
// variables; Return on a row opens its editor, and a save puts the keyboard back on its row.
// Every change goes through the study document; the view model decides, this
// widget renders it and shows the editor sheet and the alerts its optional fields ask for.
#include <QPointer>
#include <QWidget>
#include <memory>

#include "app/design/dictionary_view_model.h"
#include "app/platform/study_session.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace sarvel::app {

class DictionaryTableModel;
class VariableEditorSheet;

class DictionaryView : public QWidget {
  Q_OBJECT
 public:
  DictionaryView(StudySession& session, QWidget* parent = nullptr,
                 const kernel::Clock& clock = kernel::SystemClock::shared());
  ~DictionaryView() override;

  DictionaryViewModel& viewModel() { return model_; }
  VariableEditorSheet* editorSheet() const;
  QString subtitle() const;

 Q_SIGNALS:
  void subtitleChanged(const QString& subtitle);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class Alert { none, deprecation, deprecationMessage, error };

  void refresh();
  void syncEditor();
  void syncAlerts();
  void onSave(const VariableEditorState& state, const VariableDraft& draft);

  StudySession& session_;
  DictionaryViewModel model_;
  DictionaryTableModel* tableModel_;
  QTableView* table_;
  QLineEdit* search_;
  QLabel* subtitle_;
  QLabel* duplicatesBanner_;
  QPushButton* addButton_;
  QPushButton* editButton_;
  QPushButton* deprecateButton_;
  class DesignActionBar* actionBar_;
  QPointer<VariableEditorSheet> sheet_;
  Alert showing_ = Alert::none;
  bool updatingSelection_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace sarvel::app
