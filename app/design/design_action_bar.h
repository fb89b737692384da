#pragma once
// The bar above a design screen's content: its buttons on the left, a count in the caption
// style on the right, on the surface colour with a hairline along the bottom edge.
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <string_view>

class QHBoxLayout;

namespace sarvel::app {

class DesignActionBar : public QWidget {
  Q_OBJECT
 public:
  explicit DesignActionBar(QWidget* parent = nullptr);
  QPushButton* addButton(const QString& title, std::string_view symbol, const QString& objectName,
                         bool destructive = false);
  // Items after the flexible space, before the count.
  void addTrailingWidget(QWidget* widget);
  void setCountText(const QString& text) { count_->setText(text); }
  QLabel* countLabel() const { return count_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QHBoxLayout* layout_;
  int leadingCount_ = 0;
  QLabel* count_;
};

}  // namespace sarvel::app
