/*
 * Builds a placeholder from three labels: a symbol pixmap, a bold title and a wrapped description.
 * Stretches above and below keep the group in the middle of whatever height the widget gets. All
 * colours and the pixmap are set in the callback given to ThemeNotifier::track, and setDescription
 * only swaps the description's text.
 */
#include "app/design/content_unavailable_view.h"

#include <QVBoxLayout>

#include "app/platform/symbol_icon.h"
#include "app/platform/theme.h"

namespace sarvel::app {

ContentUnavailableView::ContentUnavailableView(std::string_view symbol, const QString& title,
                                               const QString& description, QWidget* parent)
    : QWidget(parent), icon_(new QLabel(this)), title_(new QLabel(title, this)), description_(new QLabel(description, this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(48, 24, 48, 24);
  layout->setSpacing(8);
  layout->addStretch();
  layout->addWidget(icon_, 0, Qt::AlignHCenter);
  layout->addWidget(title_, 0, Qt::AlignHCenter);
  layout->addWidget(description_);
  layout->addStretch();
  title_->setObjectName(QStringLiteral("unavailableTitle"));
  description_->setObjectName(QStringLiteral("unavailableDescription"));
  title_->setFont(Theme::uiFont(17, QFont::DemiBold));
  description_->setFont(Theme::uiFont(12));
  description_->setWordWrap(true);
  // Plain text, so any description passed in is shown literally and never read as rich-text
  // markup.
  description_->setTextFormat(Qt::PlainText);
  description_->setAlignment(Qt::AlignHCenter);
  // The name is copied into an owning QString because the callback keeps it, while the string_view
  // may refer to storage that does not outlive the constructor.
  const QString name = QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size()));
  ThemeNotifier::track(this, [this, name] {
    icon_->setPixmap(SymbolIcon::pixmap(name, 40, Theme::color(ThemeColor::ink3), devicePixelRatioF()));
    title_->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(ThemeColor::ink1)));
    description_->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(ThemeColor::ink2)));
  });
}

void ContentUnavailableView::setDescription(const QString& description) { description_->setText(description); }

}  // namespace sarvel::app
