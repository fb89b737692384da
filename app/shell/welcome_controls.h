#pragma once
// The small controls of the welcome window: the capsule action, the recent-workbook row and
// the close dot. Each keeps its own hover (and press) state and paints from the theme.
#include <QAbstractButton>
#include <QString>
#include <QWidget>
#include <functional>

namespace sarvel::app {

// A large rounded action: symbol and label on a capsule that darkens while hovered or pressed.
// The keyboard's place is ringed in the accent unless a click put it there; Space or Return
// runs the action.
class CapsuleAction : public QAbstractButton {
  Q_OBJECT
 public:
  CapsuleAction(QString systemImage, QString label, QWidget* parent = nullptr);
  bool isHovered() const { return hovered_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString systemImage_;
  bool hovered_ = false;
  bool keyboardFocus_ = false;
};

// One recently opened workbook: a click selects it, a double click opens it. The selected row
// is the keyboard's row while the list has the keyboard, and is then ringed.
class RecentRow : public QWidget {
  Q_OBJECT
 public:
  RecentRow(QString path, QString home, QWidget* parent = nullptr);
  const QString& path() const { return path_; }
  void setSelected(bool selected);
  bool isSelected() const { return selected_; }
  void setRinged(bool ringed);
  bool isRinged() const { return ringed_; }
  bool isHovered() const { return hovered_; }
  QSize sizeHint() const override;

 Q_SIGNALS:
  void clicked(const QString& path);
  void doubleClicked(const QString& path);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QString path_;
  QString name_;
  QString prettyPath_;
  bool selected_ = false;
  bool hovered_ = false;
  bool ringed_ = false;
};

// The round close control in the welcome window's corner; its cross shows while hovered.
class CloseDot : public QAbstractButton {
  Q_OBJECT
 public:
  explicit CloseDot(QWidget* parent = nullptr);
  bool isHovered() const { return hovered_; }
  QSize sizeHint() const override { return {13, 13}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool hovered_ = false;
};

}  // namespace sarvel::app
