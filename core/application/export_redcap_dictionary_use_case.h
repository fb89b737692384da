#pragma once
#include <filesystem>
#include <functional>
#include <string>

#include "core/domain/study.h"

namespace sarvel::application {

// Renders a study as text with the renderer handed in (the REDCap data-dictionary exporter in
// the app) and optionally writes it to a file.
class ExportREDCapDictionaryUseCase {
 public:
  // Must be callable from any thread.
  using Renderer = std::function<std::string(const domain::Study&)>;

  explicit ExportREDCapDictionaryUseCase(Renderer renderer) : renderer_(std::move(renderer)) {}

  std::string render(const domain::Study& study) const { return renderer_(study); }
  // Writes the rendered text atomically, replacing any file at `file`; the file system's error
  // is thrown unchanged and a failed write leaves the destination as it was.
  void execute(const domain::Study& study, const std::filesystem::path& file) const;

 private:
  Renderer renderer_;
};

}  // namespace sarvel::application
