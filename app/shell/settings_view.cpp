/*
 * Builds the settings window's three tabs (about, medical notice and privacy) and keeps their
 * texts and colors current. refresh() writes every text from the legal-copy set chosen by the
 * current language setting, and it runs again whenever that language or the accepted notice
 * version changes. restyle() reapplies the colors, the symbols and the tab icons when the theme
 * changes. The build functions only create widgets and store them in members, so refresh() and
 * restyle() depend on having run after them; the constructor ends with refresh().
 */
#include "app/shell/settings_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/platform/app_settings.h"
#include "app/platform/compliance_copy.h"
#include "app/platform/symbol_icon.h"
#include "app/platform/theme.h"
#include "app/shell/compliance_language_picker.h"
#include "app/shell/settings_presentation.h"

namespace sarvel::app {
namespace {

// Labels show their text as plain text, so legal copy that contains "<" is never read as markup.
// They wrap and can be selected with the mouse but not edited.
QLabel* plainLabel(QWidget* parent, int pixelSize, QFont::Weight weight = QFont::Normal, const char* name = nullptr) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(Theme::uiFont(pixelSize, weight));
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  if (name) label->setObjectName(QString::fromLatin1(name));
  return label;
}

QWidget* divider(QWidget* parent) {
  auto* line = new QWidget(parent);
  // A widget one pixel high that fills its background; restyle() gives it the hairline color
  // through a style sheet.
  line->setFixedHeight(1);
  line->setAutoFillBackground(true);
  return line;
}

}  // namespace

SettingsView::SettingsView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("settingsView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("settingsTabs"));
  // The tab widget's size is fixed, and the outer layout's SetFixedSize constraint then sizes the
  // whole view to the tabs plus the 20-pixel margins.
  tabs_->setFixedSize(580, 460);
  tabs_->setDocumentMode(false);
  tabs_->addTab(buildAboutTab(), QStringLiteral("Acerca de"));
  // Only the notice tab scrolls, because its full disclaimer can be taller than the fixed height.
  // With horizontal scrolling off and a resizable widget, its labels wrap to the viewport's width
  // instead.
  auto* scroll = new QScrollArea(tabs_);
  scroll->setObjectName(QStringLiteral("settingsDisclaimerScroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(buildDisclaimerTab());
  tabs_->addTab(scroll, QStringLiteral("Aviso médico"));
  tabs_->addTab(buildPrivacyTab(), QStringLiteral("Privacidad"));
  layout->addWidget(tabs_);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // Both signals may announce the same language change, which then refreshes twice; refresh() only
  // overwrites texts, so repeating it does no harm.
  connect(&AppSettings::instance(), &AppSettings::legalCopyLanguageChanged, this, [this] { refresh(); });
  connect(&AppSettings::instance(), &AppSettings::valueChanged, this, [this](const QString& key) {
    if (key == QLatin1String(AppSettings::kLegalCopyLanguage) ||
        key == QLatin1String(AppSettings::kAcceptedDisclaimerVersion)) {
      refresh();
    }
  });
  // Colors are applied only through restyle(), never in the build functions.
  ThemeNotifier::track(this, [this] { restyle(); });
  refresh();
}

QWidget* SettingsView::buildAboutTab() {
  // The tab is created without a parent; addTab reparents it into the tab widget.
  auto* tab = new QWidget();
  tab->setObjectName(QStringLiteral("settingsAbout"));
  auto* layout = new QVBoxLayout(tab);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(14);
  auto* header = new QHBoxLayout();
  header->setSpacing(14);
  aboutSymbol_ = new QLabel(tab);
  // The symbol label stays empty here; restyle() draws its pixmap.
  header->addWidget(aboutSymbol_, 0, Qt::AlignVCenter);
  auto* column = new QVBoxLayout();
  column->setSpacing(4);
  aboutName_ = plainLabel(tab, 22, QFont::DemiBold, "settingsName");
  aboutName_->setText(QStringLiteral("Sarvel"));
  aboutVersion_ = plainLabel(tab, 13, QFont::Normal, "settingsVersion");
  aboutCore_ = plainLabel(tab, 10, QFont::Normal, "settingsCoreVersion");
  column->addWidget(aboutName_);
  column->addWidget(aboutVersion_);
  column->addWidget(aboutCore_);
  header->addLayout(column);
  header->addStretch(1);
  layout->addLayout(header);
  // Every divider is kept in dividers_ so restyle() can recolor all of them, in every tab.
  dividers_ << divider(tab);
  layout->addWidget(dividers_.last());
  // The tagline shows ".xlsx" in code style (its backquotes are markup here, not text).
  tagline_ = new QLabel(tab);
  tagline_->setObjectName(QStringLiteral("settingsTagline"));
  // The tagline needs rich text for its code-style extension, unlike the plain labels.
  tagline_->setTextFormat(Qt::RichText);
  tagline_->setWordWrap(true);
  tagline_->setFont(Theme::uiFont(12));
  layout->addWidget(tagline_);
  layout->addStretch(1);
  return tab;
}

QWidget* SettingsView::buildDisclaimerTab() {
  auto* tab = new QWidget();
  tab->setObjectName(QStringLiteral("settingsDisclaimer"));
  auto* layout = new QVBoxLayout(tab);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(12);
  noticeTitle_ = plainLabel(tab, 17, QFont::DemiBold, "settingsNoticeTitle");
  layout->addWidget(noticeTitle_);
  // Each legal-text tab has its own language picker, and the view listens to the setting rather
  // than to either picker.
  layout->addWidget(new ComplianceLanguagePicker(QStringLiteral("Texto legal"), tab));
  noticeText_ = plainLabel(tab, 12, QFont::Normal, "settingsNoticeText");
  layout->addWidget(noticeText_);
  dividers_ << divider(tab);
  layout->addWidget(dividers_.last());
  acceptedCaption_ = plainLabel(tab, 10, QFont::Normal, "settingsAcceptedCaption");
  layout->addWidget(acceptedCaption_);
  layout->addStretch(1);
  return tab;
}

QWidget* SettingsView::buildPrivacyTab() {
  auto* tab = new QWidget();
  tab->setObjectName(QStringLiteral("settingsPrivacy"));
  auto* layout = new QVBoxLayout(tab);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(12);
  privacyTitle_ = plainLabel(tab, 17, QFont::DemiBold, "settingsPrivacyTitle");
  layout->addWidget(privacyTitle_);
  layout->addWidget(new ComplianceLanguagePicker(QStringLiteral("Texto legal"), tab));
  privacySummary_ = plainLabel(tab, 12, QFont::Normal, "settingsPrivacySummary");
  layout->addWidget(privacySummary_);
  bulletsLayout_ = new QVBoxLayout();
  bulletsLayout_->setSpacing(8);
  // The privacy tab has exactly four bullet rows, built before any copy is known; refresh() fills
  // them by index.
  for (int i = 0; i < 4; ++i) {
    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    auto* icon = new QLabel(tab);
    auto* text = plainLabel(tab, 12, QFont::Normal);
    text->setObjectName(QStringLiteral("settingsPrivacyBullet%1").arg(i));
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(text, 1);
    bulletsLayout_->addLayout(row);
    bulletIcons_ << icon;
    bulletTexts_ << text;
  }
  layout->addLayout(bulletsLayout_);
  layout->addStretch(1);
  return tab;
}

void SettingsView::refresh() {
  const ComplianceCopySet& copy = ComplianceCopy::copy(AppSettings::instance().legalCopyLanguage());
  // The version lines are rewritten on every refresh, even though they do not depend on the
  // language setting.
  aboutVersion_->setText(QStringLiteral("Versión ") + SettingsPresentation::runningVersionString());
  aboutCore_->setText(SettingsPresentation::coreVersionLine());
  tagline_->setText(QStringLiteral("Captura de datos clínicos sobre archivos <code>.xlsx</code> con el patrón "
                                   "Excel-as-SSOT."));
  noticeTitle_->setText(copy.medicalNoticeTitle);
  noticeText_->setText(copy.medicalDisclaimerFull);
  // The caption shows the version the user has actually accepted, which the valueChanged
  // connection keeps current.
  acceptedCaption_->setText(SettingsPresentation::acceptedNoticeCaption(
      copy.acceptedNoticePrefix, AppSettings::instance().acceptedDisclaimerVersion()));
  privacyTitle_->setText(copy.privacyTitle);
  privacySummary_->setText(copy.privacySummary);
  for (int i = 0; i < bulletTexts_.size(); ++i) {
    // When the copy has fewer than four bullets, the remaining rows get empty text; bullets past
    // the fourth are not shown.
    bulletTexts_[i]->setText(i < copy.privacyBullets.size() ? copy.privacyBullets[i] : QString());
  }
}

void SettingsView::restyle() {
  const QString ink0 = QStringLiteral("color: %1;").arg(Theme::css(ThemeColor::ink0));
  const QString ink2 = QStringLiteral("color: %1;").arg(Theme::css(ThemeColor::ink2));
  const QString ink3 = QStringLiteral("color: %1;").arg(Theme::css(ThemeColor::ink3));
  // Pixmaps are rendered at the widget's device pixel ratio so the symbols stay sharp on
  // high-density screens. They are rebuilt here because their colors come from the theme.
  aboutSymbol_->setPixmap(SymbolIcon::pixmap(QStringLiteral("tablecells.badge.ellipsis"), 56,
                                             Theme::color(ThemeColor::accent), devicePixelRatioF()));
  for (QLabel* label : {aboutName_, noticeTitle_, noticeText_, privacyTitle_, privacySummary_}) {
    label->setStyleSheet(ink0);
  }
  for (QLabel* label : {aboutVersion_, tagline_, acceptedCaption_}) label->setStyleSheet(ink2);
  aboutCore_->setStyleSheet(ink3);
  for (QLabel* text : bulletTexts_) text->setStyleSheet(ink2);
  for (QLabel* icon : bulletIcons_) {
    icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("checkmark.circle.fill"), 14, Theme::color(ThemeColor::ink2),
                                       devicePixelRatioF()));
  }
  for (QWidget* line : dividers_) {
    line->setStyleSheet(QStringLiteral("background: %1;").arg(Theme::css(ThemeColor::hairline)));
  }
  // Tab icons are set by index, matching the order in which the constructor adds the tabs (about
  // 0, notice 1, privacy 2), so reordering the tabs means changing these indices too.
  tabs_->setTabIcon(0, QIcon(SymbolIcon::pixmap(QStringLiteral("info.circle"), 16, Theme::color(ThemeColor::accent),
                                                devicePixelRatioF())));
  tabs_->setTabIcon(1, QIcon(SymbolIcon::pixmap(QStringLiteral("stethoscope"), 16, Theme::color(ThemeColor::accent),
                                                devicePixelRatioF())));
  tabs_->setTabIcon(2, QIcon(SymbolIcon::pixmap(QStringLiteral("lock.shield"), 16, Theme::color(ThemeColor::accent),
                                                devicePixelRatioF())));
}

}  // namespace sarvel::app
