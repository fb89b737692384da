/*
 * Renders the study with the injected renderer and writes the text to `file` in one atomic
 * replacement.
 */
#include "core/application/export_redcap_dictionary_use_case.h"

#include "core/kernel/files.h"

namespace sarvel::application {

void ExportREDCapDictionaryUseCase::execute(const domain::Study& study, const std::filesystem::path& file) const {
  kernel::writeFileAtomically(file, render(study));
}

}  // namespace sarvel::application
