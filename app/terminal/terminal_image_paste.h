#pragma once
// An image pasted into a terminal becomes a PNG file below the tab's folder, and its path is
// typed for the program to read. The decisions, without a widget.
#include <QDateTime>
#include <QImage>
#include <QString>
#include <filesystem>
#include <string>

namespace sarvel::app {

class TerminalImagePaste {
 public:
  enum class Outcome { noImage, written, failed };
  struct Result {
    Outcome outcome = Outcome::noImage;
    std::filesystem::path file;
  };

  // "pasted-image-" and the local time as yyyyMMdd-HHmmss-zzz, ".png".
  static QString fileName(const QDateTime& localTime);
  // The path as the shell reads one word: without control characters (a folder's name must
  // not be able to erase the line or press Return), in single quotes (a quote inside as
  // '\''), and one blank; no line break. Typed as pasted text.
  static QString typedText(const std::filesystem::path& file);
  // Writes `image` as PNG into `folder`, creating it and its parent when missing. A null
  // image gives noImage; a folder that cannot be made, a link planted at `.sarvel`, at the
  // folder or at the file, or a failed write gives failed and leaves nothing behind.
  static Result write(const QImage& image, const std::filesystem::path& folder, const QDateTime& localTime);
};

}  // namespace sarvel::app
