#pragma once
// A word-wrapping label that remembers its height for the last few widths asked. A form lays out
// hundreds of wrapped labels again whenever it grows, and a plain label lays its text out anew
// for every such question.
#include <QLabel>
#include <array>

namespace sarvel::app {

class WrapLabel : public QLabel {
  Q_OBJECT
 public:
  explicit WrapLabel(const QString& text = {}, QWidget* parent = nullptr);
  void setWrappedText(const QString& text);
  int heightForWidth(int width) const override;

 protected:
  void changeEvent(QEvent* event) override;

 private:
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
