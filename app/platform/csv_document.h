#pragma once
// The file document of the REDCap data-dictionary export: one text, written as UTF-8 without
// a byte-order mark. It is only ever saved through the export panel; reading exists for
// symmetry and never fails.
#include <QString>
#include <QStringList>
#include <string>
#include <string_view>

namespace sarvel::app {

class CSVDocument {
 public:
  static constexpr const char* kContentTypeIdentifier = "public.comma-separated-values-text";
  static constexpr const char* kMimeType = "text/csv";
  static const QStringList& readableContentTypes();
  static const QStringList& writableContentTypes() { return readableContentTypes(); }
  // The save panel's filter for the export.
  static QString savePanelFilter();

  CSVDocument() = default;
  explicit CSVDocument(std::string content) : content_(std::move(content)) {}

  // Bytes that are not valid UTF-8 read as an empty document.
  static CSVDocument fromFileContents(std::string_view bytes);
  // The UTF-8 bytes of the content, without a byte-order mark.
  const std::string& fileContents() const { return content_; }

  const std::string& content() const { return content_; }

 private:
  std::string content_;
};

}  // namespace sarvel::app
