#include "core/storage/xlsx_package.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <utility>

#include "core/storage/workbook_layout.h"
#include "core/storage/xlsx_error.h"
#include "core/storage/xml_stream_parser.h"

namespace sarvel::storage {
namespace {

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

struct Relationship {
  std::string type;
  std::string target;
  bool external = false;
};

// Of a relationships part, only what a reader looks for: the relationship of each id it
// names (the last one of that id), and the target of the first internal relationship of each
// type it names. A part of a few hundred kilobytes can inflate to millions of relationships,
// and nothing is kept of the others.
class RelationshipsHandler final : public XmlHandler {
 public:
  // `types` are the endings of the relationship types looked for, such as "/styles".
  RelationshipsHandler(std::function<bool(std::string_view id)> named, std::vector<std::string_view> types)
      : firstOfType(types.size()), named_(std::move(named)), types_(std::move(types)) {}

  std::unordered_map<std::string, Relationship> byId;
  // The target of the first internal relationship of each type, in the order of the types.
  std::vector<std::optional<std::string>> firstOfType;

  void startElement(std::string_view name, const char** attributes) override {
    if (localName(name) != "Relationship") return;
    const char* id = findAttributeExact(attributes, "Id");
    const char* target = findAttributeExact(attributes, "Target");
    if (id == nullptr || target == nullptr) return;
    const char* typeAttribute = findAttributeExact(attributes, "Type");
    const std::string_view type = typeAttribute != nullptr ? typeAttribute : "";
    const char* mode = findAttributeExact(attributes, "TargetMode");
    const bool external = mode != nullptr && std::string_view(mode) == "External";
    if (named_(id)) byId.insert_or_assign(id, Relationship{std::string(type), target, external});
    if (external) return;
    for (std::size_t i = 0; i < types_.size(); ++i) {
      if (!firstOfType[i] && endsWith(type, types_[i])) firstOfType[i] = target;
    }
  }
  void endElement(std::string_view) override {}
  void characters(std::string_view) override {}

 private:
  std::function<bool(std::string_view)> named_;
  std::vector<std::string_view> types_;
};

// The sheets of a workbook that bear the name of a managed sheet. A workbook part of a few
// hundred kilobytes can inflate to hundreds of millions of sheet elements, so nothing is kept
// of the others, and of the sheets of one managed name only where each relationship id was
// last named: the reader reads the last of them whose relationship names a worksheet.
class WorkbookHandler final : public XmlHandler {
 public:
  static constexpr std::string_view kManaged[] = {WorkbookLayout::kDictionarySheet, WorkbookLayout::kCatalogsSheet,
                                                  WorkbookLayout::kPatientsSheet};
  // For each managed name, the position in the workbook at which each relationship id was
  // last named by a sheet of that name.
  std::unordered_map<std::string, std::size_t> lastNamed[std::size(kManaged)];
  bool date1904 = false;

  void startElement(std::string_view name, const char** attributes) override {
    if (localName(name) == "workbookPr") {
      const char* value = findAttribute(attributes, "date1904");
      date1904 = value != nullptr && (std::string_view(value) == "1" || std::string_view(value) == "true");
      return;
    }
    if (localName(name) != "sheet") return;
    const std::size_t position = position_++;
    const char* sheetName = findAttributeExact(attributes, "name");
    if (sheetName == nullptr) return;
    const auto managed = std::find(std::begin(kManaged), std::end(kManaged), sheetName);
    if (managed == std::end(kManaged)) return;
    // The relationship id is the prefixed "id" attribute (r:id in the usual spelling).
    for (const char** a = attributes; *a != nullptr; a += 2) {
      const std::string_view attribute(a[0]);
      if (attribute != "id" && localName(attribute) == "id") {
        if (*a[1] != '\0') lastNamed[managed - std::begin(kManaged)].insert_or_assign(a[1], position);
        break;
      }
    }
  }
  void endElement(std::string_view) override {}
  void characters(std::string_view) override {}

 private:
  std::size_t position_ = 0;
};

}  // namespace

XlsxPackage::XlsxPackage(const std::filesystem::path& file) : archive_(file) {}

std::string XlsxPackage::relationshipsPath(std::string_view partPath) {
  const auto slash = partPath.rfind('/');
  const std::string_view folder = slash == std::string_view::npos ? std::string_view() : partPath.substr(0, slash + 1);
  const std::string_view base = slash == std::string_view::npos ? partPath : partPath.substr(slash + 1);
  std::string out(folder);
  out += "_rels/";
  out += base;
  out += ".rels";
  return out;
}

std::string XlsxPackage::resolveTarget(std::string_view sourcePath, std::string_view target) {
  std::string joined;
  if (!target.empty() && target.front() == '/') {
    joined = target.substr(1);
  } else {
    const auto slash = sourcePath.rfind('/');
    if (slash != std::string_view::npos) joined = sourcePath.substr(0, slash + 1);
    joined += target;
  }
  std::vector<std::string_view> segments;
  std::string_view rest(joined);
  for (;;) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out += '/';
    out += segments[i];
  }
  return out;
}

const ZipEntry& XlsxPackage::requireEntry(const std::string& path) const {
  const ZipEntry* entry = archive_.find(path);
  if (entry == nullptr) throw XlsxError("Falta la parte " + path + " en el libro.");
  return *entry;
}

std::optional<std::string> XlsxPackage::workbookPath() const {
  const ZipEntry* rels = archive_.find("_rels/.rels");
  if (rels == nullptr) return std::nullopt;
  RelationshipsHandler handler([](std::string_view) { return false; }, {"/officeDocument"});
  XmlStreamParser::parse(archive_, *rels, handler);
  if (!handler.firstOfType[0]) return std::nullopt;
  return resolveTarget("", *handler.firstOfType[0]);
}

XlsxPackage::Workbook XlsxPackage::workbook(const std::string& path) const {
  Workbook result;
  result.path = path;
  WorkbookHandler sheets;
  XmlStreamParser::parse(archive_, requireEntry(path), sheets);
  RelationshipsHandler rels(
      [&sheets](std::string_view id) {
        const std::string key(id);
        return std::any_of(std::begin(sheets.lastNamed), std::end(sheets.lastNamed),
                           [&key](const auto& named) { return named.count(key) > 0; });
      },
      {"/sharedStrings", "/styles"});
  if (const ZipEntry* entry = archive_.find(relationshipsPath(path))) XmlStreamParser::parse(archive_, *entry, rels);
  std::vector<std::pair<std::size_t, Worksheet>> managed;
  for (std::size_t i = 0; i < std::size(WorkbookHandler::kManaged); ++i) {
    std::optional<std::pair<std::size_t, std::string>> last;
    for (const auto& [id, position] : sheets.lastNamed[i]) {
      const auto it = rels.byId.find(id);
      if (it == rels.byId.end() || it->second.external || !endsWith(it->second.type, "/worksheet")) continue;
      if (!last || position > last->first) last.emplace(position, it->second.target);
    }
    if (!last) continue;
    managed.push_back({last->first, {std::string(WorkbookHandler::kManaged[i]), resolveTarget(path, last->second)}});
  }
  std::sort(managed.begin(), managed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [position, sheet] : managed) result.worksheets.push_back(std::move(sheet));
  if (rels.firstOfType[0]) result.sharedStringsPath = resolveTarget(path, *rels.firstOfType[0]);
  if (rels.firstOfType[1]) result.stylesPath = resolveTarget(path, *rels.firstOfType[1]);
  result.date1904 = sheets.date1904;
  return result;
}

std::optional<SharedStringTable> XlsxPackage::sharedStrings(const Workbook& workbook) const {
  if (!workbook.sharedStringsPath) return std::nullopt;
  const ZipEntry* entry = archive_.find(*workbook.sharedStringsPath);
  if (entry == nullptr) return std::nullopt;
  return SharedStringTable::read(archive_, *entry);
}

CellDateStyles XlsxPackage::dateStyles(const Workbook& workbook) const {
  const ZipEntry* entry = workbook.stylesPath ? archive_.find(*workbook.stylesPath) : nullptr;
  if (entry == nullptr) return CellDateStyles();
  return CellDateStyles::read(archive_, *entry);
}

void XlsxPackage::readWorksheet(const std::string& path, const SharedStringTable* sharedStrings,
                                WorksheetSink& sink, const CellDateStyles* dateStyles) const {
  WorksheetStream::read(archive_, requireEntry(path), sharedStrings, sink, dateStyles);
}

}  // namespace sarvel::storage
