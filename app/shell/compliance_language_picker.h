#pragma once
// The segmented picker of the compliance language: one segment per language, in the order
// Spanish, English, Catalan, labelled with the language's own name. It shows the resolved
// language (the stored one, else the locale's) and stores the code of a picked segment, which
// every open screen showing compliance texts follows at once.
#include <QButtonGroup>
#include <QWidget>

#include "app/platform/app_settings.h"

class QToolButton;

namespace sarvel::app {

class ComplianceLanguagePicker : public QWidget {
  Q_OBJECT
 public:
  // `title` names the picker for assistive technology; it is not shown (a screen that wants a
  // visible label shows its own).
  explicit ComplianceLanguagePicker(const QString& title, QWidget* parent = nullptr);

  ComplianceLanguage selected() const;
  QToolButton* segment(ComplianceLanguage language) const;

 private:
  void refresh();
  void restyle();

  QButtonGroup group_;
};

}  // namespace sarvel::app
