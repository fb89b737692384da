#pragma once
// One template of the wizard's list: its title (at most two lines) over its specialty (whole,
// on as many lines as it takes), in a rounded box that is tinted and outlined in the accent
// colour while it is the chosen one, and ringed while the keyboard is on it.
#include <QAbstractButton>

#include "core/domain/study_template.h"

namespace sarvel::app {

class WizardTemplateRow : public QAbstractButton {
  Q_OBJECT
 public:
  WizardTemplateRow(domain::StudyTemplate shownTemplate, QWidget* parent = nullptr);
  domain::StudyTemplate shownTemplate() const { return template_; }
  void setSelected(bool selected);
  bool isSelected() const { return selected_; }
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  // The specialty's lines as the row draws them inside `width` points.
  QStringList specialtyLines(int width) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString titleText(int width) const;
  domain::StudyTemplate template_;
  bool selected_ = false;
};

}  // namespace sarvel::app
