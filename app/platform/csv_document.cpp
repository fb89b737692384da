/*
 * Supplies the CSV export document with its content type, save-panel filter and a reading path
 * that accepts bytes only when they decode as UTF-8.
 */
#include "app/platform/csv_document.h"

#include <QStringDecoder>

namespace sarvel::app {

const QStringList& CSVDocument::readableContentTypes() {
  static const QStringList types{QString::fromLatin1(kContentTypeIdentifier)};
  return types;
}

QString CSVDocument::savePanelFilter() { return QStringLiteral("CSV (*.csv)"); }

CSVDocument CSVDocument::fromFileContents(std::string_view bytes) {
  // The decoded text serves only as the validity check. The document keeps the original bytes
  // unchanged.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (decoder.hasError()) return CSVDocument();
  return CSVDocument(std::string(bytes));
}

}  // namespace sarvel::app
