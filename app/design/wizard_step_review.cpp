/*
 * Builds the wizard's review page inside a scroll area: a heading, an explanation, a summary card
 * whose rows come from WizardPreview::reviewRows over the read-only model, a label shown in place
 * of the card when there are no rows, and an error box. The constructor builds the fixed parts
 * once and then calls refresh. Each refresh empties the card and rebuilds its rows, so it must be
 * called again whenever the model or the last error changes. Colours are applied through
 * ThemeNotifier callbacks, so they follow theme changes.
 */
#include "app/design/wizard_step_review.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/design/wizard_preview.h"
#include "app/platform/plain_text.h"
#include "app/platform/theme.h"

namespace sarvel::app {
namespace {
// Converts with QString::fromStdString, which reads the bytes as UTF-8.
QString q(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

// model_ is only a reference, so the model must outlive this widget.
WizardStepReview::WizardStepReview(const WizardModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // With horizontal scrolling off and a resizable content widget, the content takes the viewport's
  // width, so the word-wrapped labels wrap instead of widening the page.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(scroll);
  // The object name lets the style sheet set below use an id selector, so the background applies
  // to this widget only and is not inherited by its children.
  content->setObjectName(QStringLiteral("wizardStepContent"));
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(16);

  auto* heading = new QLabel(QStringLiteral("Revisar antes de crear"), content);
  heading->setFont(Theme::uiFont(16, QFont::DemiBold));
  layout->addWidget(heading);
  auto* explanation = new QLabel(
      QStringLiteral("Sarvel generará un archivo .xlsx con la estructura del Excel-as-SSOT (DICCIONARIO + CATALOGOS + "
                     "PACIENTES_WIDE vacía + INSTRUCCIONES + REFERENCIAS + CHANGELOG)."),
      content);
  explanation->setFont(Theme::uiFont(12));
  explanation->setWordWrap(true);
  layout->addWidget(explanation);

  card_ = new QWidget(content);
  card_->setObjectName(QStringLiteral("summaryCard"));
  // Without WA_StyledBackground a plain QWidget does not paint the background and border from its
  // style sheet, and the card's rounded box would not show.
  card_->setAttribute(Qt::WA_StyledBackground, true);
  // cardLayout_ is kept so that refresh can empty and refill the card's rows.
  cardLayout_ = new QVBoxLayout(card_);
  cardLayout_->setContentsMargins(16, 16, 16, 16);
  cardLayout_->setSpacing(10);
  layout->addWidget(card_);

  missing_ = new QLabel(QStringLiteral("Falta nombre o template."), content);
  missing_->setObjectName(QStringLiteral("missingInput"));
  missing_->setFont(Theme::uiFont(12));
  layout->addWidget(missing_);

  error_ = new QLabel(content);
  error_->setObjectName(QStringLiteral("errorBox"));
  error_->setFont(Theme::uiFont(12));
  error_->setWordWrap(true);
  // Plain text format shows an error message literally, even when it contains characters that look
  // like markup.
  error_->setTextFormat(Qt::PlainText);
  error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(error_);
  layout->addStretch();
  scroll->setWidget(content);
  outer->addWidget(scroll);

  // Re-applies every colour on the page. ThemeNotifier::track ties the callback to this widget.
  // The local labels it captures are children of this widget.
  ThemeNotifier::track(this, [=, this] {
    content->setStyleSheet(QStringLiteral("#wizardStepContent { background: %1; }").arg(Theme::css(ThemeColor::paper)));
    heading->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(ThemeColor::ink0)));
    explanation->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(ThemeColor::ink2)));
    missing_->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(ThemeColor::missingFg)));
    card_->setStyleSheet(QStringLiteral("#summaryCard { background: %1; border: 0.5px solid %2; border-radius: 8px; }")
                             .arg(Theme::css(ThemeColor::surface1), Theme::css(ThemeColor::hairline)));
    // The error text uses the system red at full opacity and the background uses the same red at
    // 6% alpha. The text colour is taken before setAlphaF, so it keeps its opacity.
    QColor red = Theme::systemColor(SystemColor::red);
    const QString text = Theme::css(red);
    red.setAlphaF(0.06f);
    error_->setStyleSheet(QStringLiteral("#errorBox { color: %1; background: %2; border-radius: 6px; padding: 10px; }")
                              .arg(text, Theme::css(red)));
  });
  // Fills the card for the model's state at construction, with no error shown.
  refresh(std::nullopt);
}

void WizardStepReview::refresh(const std::optional<std::string>& errorMessage) {
  // takeAt(0) removes the first item on each pass until the layout is empty. Row widgets go
  // through deleteLater, so they are destroyed once control returns to the event loop, while each
  // QLayoutItem is deleted at once. A nested layout is emptied the same way.
  while (QLayoutItem* item = cardLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    if (QLayout* l = item->layout()) {
      while (QLayoutItem* inner = l->takeAt(0)) {
        if (inner->widget()) inner->widget()->deleteLater();
        delete inner;
      }
    }
    delete item;
  }
  // An empty result hides the card and shows missing_ instead.
  const auto rows = WizardPreview::reviewRows(model_);
  for (const auto& [label, value] : rows) {
    auto* row = new QWidget(card_);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto* key = new QLabel(q(WizardPreview::upperCased(label)), row);
    QFont keyFont = Theme::uiFont(11, QFont::DemiBold);
    keyFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    key->setFont(keyFont);
    // A fixed key width puts every value in the same column.
    key->setFixedWidth(110);
    key->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(ThemeColor::ink3)));
    auto* text = new QLabel(shownText(value), row);
    // The raw label is appended to the name, giving each value label its own object name, one per
    // row.
    text->setObjectName(QStringLiteral("reviewValue_") + q(label));
    text->setFont(Theme::uiFont(13));
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(ThemeColor::ink0)));
    // The key has stretch 0 and the value stretch 1, so the value takes the remaining width and
    // wraps. Both are top-aligned, so a value spanning several lines starts level with its key.
    line->addWidget(key, 0, Qt::AlignTop);
    line->addWidget(text, 1, Qt::AlignTop);
    cardLayout_->addWidget(row);
  }
  card_->setVisible(!rows.empty());
  missing_->setVisible(rows.empty());
  // Passing std::nullopt hides the box and also clears its text.
  error_->setVisible(errorMessage.has_value());
  error_->setText(errorMessage ? shownText(*errorMessage) : QString());
}

}  // namespace sarvel::app
