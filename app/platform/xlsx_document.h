#pragma once
// The file document through which a workbook is opened: the file's bytes exactly as read, and
// nothing else. It neither parses nor checks them; the document window reads the study from
// them. Workbooks are never written through it (the study window saves to the file itself).
#include <QString>
#include <QStringList>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace sarvel::app {

// The file is not a regular file (a directory or a package named like a workbook) or cannot
// be read; what() is the message the user sees.
class XLSXDocumentReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class XLSXDocument {
 public:
  // The workbook content type: its identifier, and the MIME type the desktop knows it by.
  static constexpr const char* kContentTypeIdentifier = "org.openxmlformats.spreadsheetml.sheet";
  static constexpr const char* kMimeType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
  static const QStringList& readableContentTypes();
  // The open panel's filter for workbook files.
  static QString openPanelFilter();

  XLSXDocument() = default;
  explicit XLSXDocument(std::string data) : data_(std::move(data)) {}

  // Reads the regular file at `file` whole. A directory, or anything else that is not a
  // regular file, is refused: "No se pudo abrir el archivo «NOMBRE» porque no tiene el formato
  // correcto." An unreadable file is refused with the system's reason.
  static XLSXDocument read(const std::filesystem::path& file);

  const std::string& data() const { return data_; }
  // The bytes to write for this document: `data`, unchanged.
  const std::string& fileContents() const { return data_; }

  friend bool operator==(const XLSXDocument&, const XLSXDocument&) = default;

 private:
  std::string data_;
};

}  // namespace sarvel::app
