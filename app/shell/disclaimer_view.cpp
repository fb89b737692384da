/*
 * Lays out the medical notice as a fixed-width column: heading with symbol, a language picker row,
 * the notice in a vertically scrolling area, and a right-aligned accept button. Texts come from
 * the compliance copy of the stored language and are reset by retranslate whenever that setting
 * changes; colours and the symbol pixmap are reset by restyle on each theme change. The accept
 * button only forwards to the handed-in callback.
 */
#include "app/shell/disclaimer_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/platform/app_settings.h"
#include "app/platform/compliance_copy.h"
#include "app/platform/symbol_icon.h"
#include "app/platform/theme.h"
#include "app/shell/compliance_language_picker.h"

namespace sarvel::app {

DisclaimerView::DisclaimerView(std::function<void()> onAccept, QWidget* parent)
    : QWidget(parent), onAccept_(std::move(onAccept)) {
  setObjectName(QStringLiteral("disclaimerView"));
  setFixedWidth(kWidth);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(28, 28, 28, 28);
  layout->setSpacing(18);

  auto* headingRow = new QHBoxLayout();
  headingRow->setSpacing(12);
  symbol_ = new QLabel(this);
  heading_ = new QLabel(this);
  heading_->setObjectName(QStringLiteral("disclaimerHeading"));
  heading_->setTextFormat(Qt::PlainText);
  heading_->setFont(Theme::uiFont(22, QFont::DemiBold));
  headingRow->addWidget(symbol_, 0, Qt::AlignVCenter);
  headingRow->addWidget(heading_, 0, Qt::AlignVCenter);
  headingRow->addStretch(1);
  layout->addLayout(headingRow);

  auto* pickerRow = new QHBoxLayout();
  pickerRow->setSpacing(10);
  auto* pickerLabel = new QLabel(QStringLiteral("Idioma"), this);
  pickerLabel->setFont(Theme::uiFont(13));
  // The picker's accessible name is the visible label's text, and the buddy link ties the label to
  // that control.
  picker_ = new ComplianceLanguagePicker(pickerLabel->text(), this);
  pickerLabel->setBuddy(picker_);
  pickerRow->addWidget(pickerLabel);
  pickerRow->addWidget(picker_, 1);
  layout->addLayout(pickerRow);

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("disclaimerScroll"));
  // Resizable with horizontal scrolling off, the notice wraps to the viewport width and only a
  // vertical bar can appear; the minimum height keeps at least 220 pixels of it visible.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setMinimumHeight(kMinimumNoticeHeight);
  notice_ = new QLabel();
  notice_->setObjectName(QStringLiteral("disclaimerNotice"));
  notice_->setTextFormat(Qt::PlainText);  // shown verbatim, never as markup
  notice_->setWordWrap(true);
  notice_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  notice_->setFont(Theme::uiFont(12));
  scroll_->setWidget(notice_);
  layout->addWidget(scroll_, 1);

  auto* buttonRow = new QHBoxLayout();
  buttonRow->addStretch(1);
  accept_ = new QPushButton(this);
  accept_->setObjectName(QStringLiteral("disclaimerAccept"));
  // As default button, Return in the enclosing dialog presses accept.
  accept_->setDefault(true);
  accept_->setAutoDefault(true);
  accept_->setMinimumHeight(32);
  accept_->setMinimumWidth(110);
  accept_->setFont(Theme::uiFont(13, QFont::Medium));
  buttonRow->addWidget(accept_);
  layout->addLayout(buttonRow);

  connect(accept_, &QPushButton::clicked, this, [this] {
    if (onAccept_) onAccept_();
  });
  connect(&AppSettings::instance(), &AppSettings::legalCopyLanguageChanged, this, [this] { retranslate(); });
  // Either signal may report the same change; retranslate only resets texts, so running it twice
  // is harmless.
  connect(&AppSettings::instance(), &AppSettings::valueChanged, this, [this](const QString& key) {
    if (key == QLatin1String(AppSettings::kLegalCopyLanguage)) retranslate();
  });
  ThemeNotifier::track(this, [this] { restyle(); });
  retranslate();
}

void DisclaimerView::retranslate() {
  // Reads the stored language at call time, the same setting the picker follows, so texts and
  // picker agree.
  const ComplianceCopySet& copy = ComplianceCopy::copy(AppSettings::instance().legalCopyLanguage());
  heading_->setText(copy.beforeStartTitle);
  notice_->setText(copy.medicalDisclaimerFull);
  accept_->setText(copy.acceptButtonTitle);
}

void DisclaimerView::restyle() {
  // Rendered at the widget's device pixel ratio in the current accent colour, so it is redrawn on
  // each theme change.
  symbol_->setPixmap(SymbolIcon::pixmap(QStringLiteral("stethoscope"), 28, Theme::color(ThemeColor::accent),
                                        devicePixelRatioF()));
  heading_->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(ThemeColor::ink0)));
  notice_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(Theme::css(ThemeColor::ink0)));
  // Neither the viewport nor the notice paints a background, so the window's own colour shows
  // through.
  scroll_->viewport()->setAutoFillBackground(false);
  notice_->setAutoFillBackground(false);
}

}  // namespace sarvel::app
