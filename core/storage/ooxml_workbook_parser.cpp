/*
 * Resolves a sheet's name to the path of its part in two scans. The first scan reads the workbook
 * part and maps each sheet name to a relationship id. The second reads the workbook's
 * relationships part and maps each id to a target. ElementScan passes only element starts to a
 * callback, and scan() runs it over one part, keeping whatever the callback recorded before a
 * parse error. A name missing from the first map ends the search before the relationships part is
 * read.
 */
#include "core/storage/ooxml_workbook_parser.h"

#include <unordered_map>
#include <utility>

#include "core/storage/xlsx_error.h"
#include "core/storage/xml_stream_parser.h"

namespace sarvel::storage {

namespace {

// Calls `onElement` for every element of the part that arrives, until the end or the first
// error; what was seen before an error stays seen.
template <typename OnElement>
class ElementScan final : public XmlHandler {
 public:
  ElementScan(XmlName root, OnElement onElement) : root_(root), onElement_(std::move(onElement)) {}
  XmlName root() const override { return root_; }
  void startElement(const XmlName& name, XmlAttributes attributes) override { onElement_(name, attributes); }
  void endElement(const XmlName&) override {}
  void characters(std::string_view) override {}

 private:
  XmlName root_;
  OnElement onElement_;
};

// The handler lives only through this call, so the callback's captures need outlive nothing
// longer. An XlsxError ends the scan quietly and leaves the caller's maps filled as far as they
// got.
template <typename OnElement>
void scan(std::string_view xml, std::string_view part, XmlName root, OnElement onElement) {
  ElementScan<OnElement> handler(root, std::move(onElement));
  try {
    XmlStreamParser::parse(xml, part, handler);
  } catch (const XlsxError&) {
    // Not reported: what was recorded before the error counts.
  }
}

}  // namespace

std::optional<std::string> OOXMLWorkbookParser::sheetPath(const kernel::Text& sheetName, std::string_view workbookXML,
                                                          std::string_view relsXML) {
  std::unordered_map<kernel::Text, std::string> relationshipBySheet;
  scan(workbookXML, "xl/workbook.xml", {XmlNamespace::spreadsheetml, "workbook"},
       [&](const XmlName& name, XmlAttributes attributes) {
         if (!name.is(XmlNamespace::spreadsheetml, "sheet")) return;
         const char* sheet = attributes.find("name");
         const char* id = attributes.find(XmlName{XmlNamespace::relationships, "id"});
         // A sheet element lacking its name or its relationship id is skipped, not treated as an
         // error.
         if (sheet == nullptr || id == nullptr) return;
         // insert_or_assign means a sheet name listed twice maps to the id of its last listing.
         relationshipBySheet.insert_or_assign(kernel::Text(sheet), std::string(id));
       });
  const auto found = relationshipBySheet.find(sheetName);
  if (found == relationshipBySheet.end()) return std::nullopt;

  std::unordered_map<std::string, std::string> targets;
  scan(relsXML, "xl/_rels/workbook.xml.rels", {XmlNamespace::packageRelationships, "Relationships"},
       [&](const XmlName& name, XmlAttributes attributes) {
         if (!name.is(XmlNamespace::packageRelationships, "Relationship")) return;
         const char* id = attributes.find("Id");
         const char* target = attributes.find("Target");
         if (id == nullptr || target == nullptr) return;
         // As above, an Id listed twice keeps the Target of its last listing.
         targets.insert_or_assign(std::string(id), std::string(target));
       });
  const auto target = targets.find(found->second);
  if (target == targets.end()) return std::nullopt;
  const std::string& t = target->second;
  // A leading '/' makes the target relative to the package root: "/xl/worksheets/sheet1.xml" gives
  // "xl/worksheets/sheet1.xml". Any other target is relative to the workbook's folder:
  // "worksheets/sheet1.xml" also gives "xl/worksheets/sheet1.xml".
  if (!t.empty() && t.front() == '/') return t.substr(1);
  return "xl/" + t;
}

}  // namespace sarvel::storage
