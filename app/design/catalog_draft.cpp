/*
 * Turns a catalog into editable text and back. `from` joins the values with line feeds.
 * `makeCatalog` trims the name and cuts the values text into lines at grapheme clusters, keeping
 * each trimmed non-blank line in order.
 */
#include "app/design/catalog_draft.h"

#include "core/kernel/unicode.h"

namespace sarvel::app {
namespace {

// Only the cluster's first code point is tested. This catches LF, VT, FF and CR (0x0A–0x0D),
// U+0085, U+2028 and U+2029, and a whole CR LF cluster counts as one break.
bool isLineBreak(std::string_view character) {
  const char32_t c = kernel::firstCodePoint(character);
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

CatalogDraft CatalogDraft::from(const domain::Catalog& catalog) {
  CatalogDraft draft;
  draft.name = catalog.name.str();
  for (std::size_t i = 0; i < catalog.values.size(); ++i) {
    if (i > 0) draft.valuesText += '\n';
    draft.valuesText += catalog.values[i].str();
  }
  return draft;
}

domain::Catalog CatalogDraft::makeCatalog() const {
  const std::string_view trimmedName = kernel::trimBlanksAndLineBreaks(name);
  if (trimmedName.empty()) throw CatalogDraftError();

  domain::Catalog catalog;
  catalog.name = kernel::Text(trimmedName);
  // Lines are cut at grapheme clusters, so a CR LF pair is one break, never an empty line.
  std::string line;
  const auto flush = [&] {
    const std::string_view value = kernel::trimBlanksAndLineBreaks(line);
    if (!value.empty()) catalog.values.emplace_back(value);
    line.clear();
  };
  for (const std::string_view character : kernel::graphemeClusters(valuesText)) {
    if (isLineBreak(character)) {
      flush();
    } else {
      line.append(character);
    }
  }
  // Called after the loop too, so a last line with no break after it is kept. Blank lines add no
  // value.
  flush();
  return catalog;
}

}  // namespace sarvel::app
