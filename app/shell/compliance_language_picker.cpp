/*
 * Builds one checkable segment per compliance language in an exclusive button group whose ids are
 * the enum values. A click stores the language by id, and the settings' change notifications bring
 * the checked segment back in line through refresh. Styling is rebuilt on each theme change, and
 * the constructor ends with a refresh so the first segment shown checked is the stored language.
 */
#include "app/shell/compliance_language_picker.h"

#include <QHBoxLayout>
#include <QToolButton>

#include "app/platform/compliance_copy.h"
#include "app/platform/theme.h"

namespace sarvel::app {

ComplianceLanguagePicker::ComplianceLanguagePicker(const QString& title, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("complianceLanguagePicker"));
  setAccessibleName(title);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  group_.setExclusive(true);
  for (ComplianceLanguage language : kAllComplianceLanguages) {
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("language-") + complianceLanguageCode(language));
    button->setText(complianceLanguageDisplayName(language));
    button->setCheckable(true);
    button->setAutoRaise(false);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setFocusPolicy(Qt::StrongFocus);
    // The id is the language's integer value; selected(), segment() and refresh() cast it back, so
    // ids and enum values stay one-to-one.
    group_.addButton(button, static_cast<int>(language));
    layout->addWidget(button);
  }
  connect(&group_, &QButtonGroup::idClicked, this, [](int id) {
    AppSettings::instance().setLegalCopyLanguage(static_cast<ComplianceLanguage>(id));
  });
  connect(&AppSettings::instance(), &AppSettings::legalCopyLanguageChanged, this, [this] { refresh(); });
  // The same change can arrive through both signals; refresh leaves an already checked segment
  // alone, so running it twice does nothing more.
  connect(&AppSettings::instance(), &AppSettings::valueChanged, this, [this](const QString& key) {
    if (key == QLatin1String(AppSettings::kLegalCopyLanguage)) refresh();
  });
  ThemeNotifier::track(this, [this] { restyle(); });
  refresh();
}

// QButtonGroup::checkedId() gives -1 while no segment is checked.
ComplianceLanguage ComplianceLanguagePicker::selected() const {
  return static_cast<ComplianceLanguage>(group_.checkedId());
}

QToolButton* ComplianceLanguagePicker::segment(ComplianceLanguage language) const {
  return static_cast<QToolButton*>(group_.button(static_cast<int>(language)));
}

void ComplianceLanguagePicker::refresh() {
  const ComplianceLanguage language = AppSettings::instance().legalCopyLanguage();
  // A stored language with no segment leaves the current check untouched.
  if (QAbstractButton* button = group_.button(static_cast<int>(language)); button && !button->isChecked()) {
    button->setChecked(true);
  }
}

void ComplianceLanguagePicker::restyle() {
  // Joined segments: outer corners rounded, a hairline between segments, the chosen one on
  // the accent tint with the active chrome colour.
  const QString base = QStringLiteral(
                           "QToolButton { border: 1px solid %1; background: %2; color: %3; padding: 3px 12px;"
                           " font-size: 12px; }"
                           "QToolButton:hover { background: %4; }"
                           "QToolButton:checked { background: %5; color: %6; font-weight: 600; }")
                           .arg(Theme::css(ThemeColor::hairlineStrong), Theme::css(ThemeColor::surface1),
                                Theme::css(ThemeColor::ink1), Theme::css(ThemeColor::hover),
                                Theme::css(ThemeColor::accentTint), Theme::css(ThemeColor::chromeActive));
  // The segment with the keyboard gets the accent ring on all four sides, after the joins.
  const QString focus = QStringLiteral("QToolButton:focus { border: 2px solid %1; padding: 2px 11px; }")
                            .arg(Theme::css(ThemeColor::accent));
  const auto buttons = group_.buttons();
  for (int i = 0; i < buttons.size(); ++i) {
    QString corners;
    // First segment rounds its left corners, last its right; with a single segment the assignment
    // for the last replaces the left rule, so only its right corners are rounded.
    if (i == 0) corners = QStringLiteral("QToolButton { border-top-left-radius: 6px; border-bottom-left-radius: 6px; }");
    if (i == buttons.size() - 1) {
      corners = QStringLiteral("QToolButton { border-top-right-radius: 6px; border-bottom-right-radius: 6px; }");
    }
    // Every segment after the first drops its left border, so neighbours share one hairline
    // instead of two.
    if (i > 0) corners += QStringLiteral("QToolButton { border-left: none; }");
    buttons[i]->setStyleSheet(base + corners + focus);
  }
}

}  // namespace sarvel::app
