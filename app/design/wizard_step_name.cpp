/*
 * Builds the wizard's first step: a scrolling form with name, author and description fields,
 * preloaded from the shared WizardModel. Every edit writes the field's full text back into the
 * model and then calls onEdited. model_ is a reference, so the model must outlive this widget.
 */
#include "app/design/wizard_step_name.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/platform/theme.h"

namespace sarvel::app {
namespace {

// Labels are 11-point demibold with slight letter spacing. Their ink2 colour comes from the
// tracked callback.
QLabel* groupLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = Theme::uiFont(11, QFont::DemiBold);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
  label->setFont(font);
  ThemeNotifier::track(label, [label] { label->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(ThemeColor::ink2))); });
  return label;
}

// Stacks the label above its field with 6 pixels between them. The new layout gets its parent when
// it is added to `into`.
void addGroup(QVBoxLayout* into, const QString& label, QWidget* field, QWidget* parent) {
  auto* group = new QVBoxLayout;
  group->setSpacing(6);
  group->addWidget(groupLabel(label, parent));
  group->addWidget(field);
  into->addLayout(group);
}

}  // namespace

WizardStepName::WizardStepName(WizardModel& model, std::function<void()> onEdited, QWidget* parent)
    : QWidget(parent), model_(model) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* content = new QWidget(scroll);
  content->setObjectName(QStringLiteral("wizardStepContent"));
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(28, 22, 28, 22);
  layout->setSpacing(18);

  auto* instruction =
      new QLabel(QStringLiteral("Pon nombre al estudio. Lo verás en el sidebar y en el nombre del archivo .xlsx."), content);
  instruction->setFont(Theme::uiFont(13));
  instruction->setWordWrap(true);
  layout->addWidget(instruction);

  // Starting from the model's text shows what was typed earlier when the step is rebuilt.
  name_ = new QLineEdit(QString::fromStdString(model_.name), content);
  name_->setObjectName(QStringLiteral("studyName"));
  name_->setPlaceholderText(QStringLiteral("p. ej. ESTUDIO-ABC 2026"));
  addGroup(layout, QStringLiteral("Nombre del estudio *"), name_, content);

  author_ = new QLineEdit(QString::fromStdString(model_.author), content);
  author_->setObjectName(QStringLiteral("studyAuthor"));
  author_->setPlaceholderText(QStringLiteral("p. ej. Dra. Nombre Apellido"));
  addGroup(layout, QStringLiteral("Autor (opcional)"), author_, content);

  description_ = new QPlainTextEdit(QString::fromStdString(model_.descriptionText), content);
  description_->setObjectName(QStringLiteral("studyDescription"));
  // The description grows between 80 and 130 pixels tall.
  description_->setMinimumHeight(80);
  description_->setMaximumHeight(130);
  // Tab moves focus to the next field instead of inserting a tab character.
  description_->setTabChangesFocus(true);
  addGroup(layout, QStringLiteral("Descripción (opcional)"), description_, content);
  layout->addStretch();
  scroll->setWidget(content);
  outer->addWidget(scroll);

  // The content's style uses its object name as the selector, so its background does not cascade
  // to the child widgets.
  ThemeNotifier::track(this, [this, instruction, content] {
    instruction->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(ThemeColor::ink2)));
    content->setStyleSheet(QStringLiteral("#wizardStepContent { background: %1; }").arg(Theme::css(ThemeColor::paper)));
    // Its own border replaces the style's frame, so it marks focus itself, in the accent ring.
    description_->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 0.5px solid %1; border-radius: 6px; padding: 6px; }"
                                               "QPlainTextEdit:focus { border: 2px solid %2; padding: 4.5px; }")
                                    .arg(Theme::css(ThemeColor::hairline), Theme::css(ThemeColor::accent)));
  });

  // The connections are made after the initial texts are set, so building the step neither writes
  // to the model nor calls onEdited.
  connect(name_, &QLineEdit::textChanged, this, [this, onEdited](const QString& text) {
    // Stored exactly as typed. Trimming happens only where the name is checked.
    model_.name = text.toStdString();
    onEdited();
  });
  connect(author_, &QLineEdit::textChanged, this, [this, onEdited](const QString& text) {
    model_.author = text.toStdString();
    onEdited();
  });
  connect(description_, &QPlainTextEdit::textChanged, this, [this, onEdited] {
    // QPlainTextEdit's textChanged carries no text, so the text is read back from the widget.
    model_.descriptionText = description_->toPlainText().toStdString();
    onEdited();
  });
}

}  // namespace sarvel::app
