#pragma once
// A word-wrapping label that remembers its height for the last few widths asked. A form lays out
// hundreds of wrapped labels again whenever it grows, and a plain label lays its text out anew
// for every such question. A word longer than the line (a long number or name typed into a
// field, a path) is broken where the line ends instead of pushing the label, and the form with
// it, past the window's edge.
#include <QLabel>
#include <array>

class QTextLayout;

namespace sarvel::app {

class WrapLabel : public QLabel {
  Q_OBJECT
 public:
  explicit WrapLabel(const QString& text = {}, QWidget* parent = nullptr);
  void setWrappedText(const QString& text);
  int heightForWidth(int width) const override;
  QSize minimumSizeHint() const override;

 protected:
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // The text broken into lines `width` wide (its layout ended); returns their height.
  int layOut(QTextLayout& layout, int width) const;
  // The room for the text inside the label's margins, for a label `width` wide.
  int textWidth(int width) const;
  int verticalMargins() const;

  // A layout pass asks a few different widths; the last ones asked are kept.
  struct Entry {
    int width = -1;
    int height = 0;
  };
  mutable std::array<Entry, 6> cache_{};
  mutable std::size_t next_ = 0;
  void forget() const { cache_.fill(Entry{}); }
};

}  // namespace sarvel::app
