#include "core/storage/xlsx_package.h"

#include <algorithm>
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

class RelationshipsHandler final : public XmlHandler {
 public:
  std::unordered_map<std::string, Relationship> byId;
  std::vector<std::string> order;

  void startElement(std::string_view name, const char** attributes) override {
    if (localName(name) != "Relationship") return;
    const char* id = findAttributeExact(attributes, "Id");
    const char* target = findAttributeExact(attributes, "Target");
    if (id == nullptr || target == nullptr) return;
    const char* type = findAttributeExact(attributes, "Type");
    const char* mode = findAttributeExact(attributes, "TargetMode");
    Relationship r{type != nullptr ? type : "", target, mode != nullptr && std::string_view(mode) == "External"};
    auto [it, inserted] = byId.insert_or_assign(id, std::move(r));
    if (inserted) order.push_back(it->first);
  }
  void endElement(std::string_view) override {}
  void characters(std::string_view) override {}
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

std::vector<std::string> XlsxPackage::workbookPaths() const {
  const ZipEntry* rels = archive_.find("_rels/.rels");
  if (rels == nullptr) return {};
  RelationshipsHandler handler;
  XmlStreamParser::parse(archive_, *rels, handler);
  std::vector<std::string> paths;
  for (const std::string& id : handler.order) {
    const Relationship& r = handler.byId.at(id);
    if (!r.external && endsWith(r.type, "/officeDocument")) paths.push_back(resolveTarget("", r.target));
  }
  return paths;
}

XlsxPackage::Workbook XlsxPackage::workbook(const std::string& path) const {
  Workbook result;
  result.path = path;
  WorkbookHandler sheets;
  XmlStreamParser::parse(archive_, requireEntry(path), sheets);
  RelationshipsHandler rels;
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
  for (const std::string& id : rels.order) {
    const Relationship& r = rels.byId.at(id);
    if (r.external) continue;
    if (!result.sharedStringsPath && endsWith(r.type, "/sharedStrings")) {
      result.sharedStringsPath = resolveTarget(path, r.target);
    } else if (!result.stylesPath && endsWith(r.type, "/styles")) {
      result.stylesPath = resolveTarget(path, r.target);
    }
  }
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
  if (entry == nullptr) return CellDateStyles::parse("<styleSheet/>", workbook.date1904);
  return CellDateStyles::read(archive_, *entry, workbook.date1904);
}

void XlsxPackage::readWorksheet(const std::string& path, const SharedStringTable* sharedStrings,
                                WorksheetSink& sink, const CellDateStyles* dateStyles) const {
  WorksheetStream::read(archive_, requireEntry(path), sharedStrings, sink, dateStyles);
}

}  // namespace sarvel::storage
