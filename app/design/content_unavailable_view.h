#pragma once
// The placeholder a design screen shows where it has nothing to list: a large symbol, a title
// and a description, centred in the space it is given.
#include <QLabel>
#include <QWidget>
#include <string_view>

namespace sarvel::app {

class ContentUnavailableView : public QWidget {
  Q_OBJECT
 public:
  ContentUnavailableView(std::string_view symbol, const QString& title, const QString& description,
                         QWidget* parent = nullptr);
  void setDescription(const QString& description);
  QString title() const { return title_->text(); }
  QString description() const { return description_->text(); }

 private:
  QLabel* icon_;
  QLabel* title_;
  QLabel* description_;
};

}  // namespace sarvel::app
