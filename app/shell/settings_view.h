#pragma once
// The settings window's content: three tabs ("Acerca de", "Aviso médico", "Privacidad") in a
// 580 × 460 area with a 20-point margin. The only preference it changes is the language of the
// compliance texts; it shows the medical-notice version the user has accepted and never
// writes it. Every value is read again whenever the stored settings change.
#include <QWidget>

class QLabel;
class QTabWidget;
class QVBoxLayout;

namespace sarvel::app {

class SettingsView : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsView(QWidget* parent = nullptr);

  QTabWidget* tabs() const { return tabs_; }

 private:
  QWidget* buildAboutTab();
  QWidget* buildDisclaimerTab();
  QWidget* buildPrivacyTab();
  void refresh();
  void restyle();

  QTabWidget* tabs_ = nullptr;
  QLabel* aboutSymbol_ = nullptr;
  QLabel* aboutName_ = nullptr;
  QLabel* aboutVersion_ = nullptr;
  QLabel* aboutCore_ = nullptr;
  QLabel* tagline_ = nullptr;
  QLabel* noticeTitle_ = nullptr;
  QLabel* noticeText_ = nullptr;
  QLabel* acceptedCaption_ = nullptr;
  QLabel* privacyTitle_ = nullptr;
  QLabel* privacySummary_ = nullptr;
  QVBoxLayout* bulletsLayout_ = nullptr;
  QList<QLabel*> bulletIcons_;
  QList<QLabel*> bulletTexts_;
  QList<QWidget*> dividers_;
};

}  // namespace sarvel::app
