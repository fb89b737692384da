#pragma once
// The data-entry form of one subject at one timepoint: one titled section per domain, one row
// per variable that applies at the timepoint, rows hidden and shown by their branching logic.
// The rows are built once for the subject and timepoint and updated in place on every change
// of the study (an edit, an undo, a reload); they are built again only when the dictionary,
// the catalogs or the timepoints change.
#include <QScrollArea>
#include <optional>
#include <vector>

#include "app/data_entry/date_field_editor.h"
#include "core/domain/evaluation_context.h"
#include "core/domain/record_id.h"
#include "core/domain/study.h"
#include "core/domain/timepoint.h"

class QLabel;
class QVBoxLayout;

namespace sarvel::app {

class FocusScroller;
class FormFieldView;
class StudySession;

class TimepointFormView : public QScrollArea {
  Q_OBJECT
 public:
  TimepointFormView(StudySession& session, domain::RecordID subject, domain::Timepoint timepoint,
                    QWidget* parent = nullptr);
  ~TimepointFormView() override;

  // Brings every row up to the document's current study.
  void refresh();

  // The row of a variable, or null when the form has none for it.
  FormFieldView* row(const kernel::Text& variableName) const;
  // Brings the row of a variable into view (built now if the batches have not reached it),
  // with `keyboard` putting the keyboard in its field; false when the form shows no such row.
  bool showRow(const kernel::Text& variableName, bool keyboard);
  // Whether every row has been built (a long form builds its later rows in batches).
  bool isComplete() const;
  // Titles of the sections shown, in order.
  QStringList visibleSectionTitles() const;

 protected:
  // A click on the blank part of the form leaves the field the keyboard was in, which
  // confirms a day typed there; the keyboard stays in the form (Tab goes on to the fields,
  // the page keys scroll, Escape and Alt+Left go back).
  void mousePressEvent(QMouseEvent* event) override;

 private:
  struct Section {
    kernel::Text title;
    QWidget* box = nullptr;
    std::vector<std::size_t> rows;  // indices into rows_
  };
  struct Row {
    std::size_t dictionaryIndex;
    FormFieldView* view;  // null until built
    std::optional<domain::Timepoint> place;
    std::size_t section;
    QVBoxLayout* layout;
    bool repeatedName;  // another variable of the dictionary has the same name
  };
  static constexpr std::size_t kFirstRows = 16;
  static constexpr std::size_t kLaterRows = 48;
  // The field the keyboard is in, by its row's variable and its own name, and a date it holds
  // unconfirmed: what a row built anew takes over.
  struct FieldInUse {
    kernel::Text variable;
    QString editor;
    std::optional<DateFieldEditor::Draft> draft;
  };

  std::optional<FieldInUse> fieldInUse() const;
  // Builds the row of `field`'s variable if the batches have not reached it yet.
  void buildRowOf(const FieldInUse& field);
  void resume(const FieldInUse& field);
  void rebuild(const domain::Study& study);
  void buildRows(std::size_t count);
  bool needsRebuild(const domain::Study& study) const;
  void applyTheme();
  void setEditing(bool active);
  // Tells the session whether any row holds typed text that is not stored.
  void reportUnstoredInput();

  StudySession& session_;
  domain::RecordID subject_;
  domain::Timepoint timepoint_;
  std::optional<domain::Study> builtFrom_;
  std::shared_ptr<const domain::EvaluationContext::DictionaryIndex> dictionaryIndex_;
  QWidget* column_ = nullptr;
  QVBoxLayout* sectionsLayout_ = nullptr;
  FocusScroller* focusScroller_ = nullptr;
  std::vector<Row> rows_;
  std::vector<Section> sections_;
  std::vector<std::size_t> sectionOrder_;
  bool editing_ = false;
  bool unstoredInput_ = false;
  std::size_t builtRows_ = 0;
  std::uint64_t generation_ = 0;
};

}  // namespace sarvel::app
