#pragma once
// The titled card of the statistics screen: the header in small capitals-style upper case, a
// hairline, then the caller's content without extra padding, on a raised surface with a
// rounded hairline border.
#include <QVBoxLayout>
#include <QWidget>

namespace sarvel::app {

class ThemedLabel;

class StatsCard : public QWidget {
  Q_OBJECT
 public:
  explicit StatsCard(const QString& header, QWidget* parent = nullptr);

  // The header as passed in (it is only displayed in upper case).
  QString header() const;
  void setHeader(const QString& header);
  // Where the content goes; no margins, no spacing.
  QVBoxLayout* contentLayout() const { return content_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ThemedLabel* header_;
  QVBoxLayout* content_;
};

}  // namespace sarvel::app
