#pragma once
// Shown in a document window for a loaded study while the application has no study window to
// build (a build or a test without it): the study window's frame, a sidebar column and an
// editor column under their chrome bars, with the study's name and size.
#include <QWidget>

#include "core/domain/study.h"

namespace sarvel::app {

class StudyFramePlaceholder : public QWidget {
  Q_OBJECT
 public:
  StudyFramePlaceholder(const domain::Study& study, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString name_;
  QString summary_;
};

}  // namespace sarvel::app
