/*
 * Sets fullCalcOnLoad in the workbook part by scanning it with Flagger through XmlPartScanner,
 * which writes the scanned bytes to an output string. Flagger may replace the current tag's bytes
 * as it goes. Flagger counts element depth. At the root it records the root's prefix and whether
 * the root is the main-namespace workbook. At depth 2 it either rewrites the first calcPr, or
 * inserts a new calcPr before the first later sibling or before the root's end tag. set keeps the
 * output only when Flagger changed something and saw no misplaced calcPr.
 */
#include "core/storage/full_calculation_on_load.h"

#include <exception>
#include <string_view>

#include "core/storage/xml_part_scanner.h"
#include "core/storage/zip_archive.h"

namespace sarvel::storage {

namespace {

using Name = XmlPartHandler::Name;

constexpr std::string_view kFlag = "fullCalcOnLoad";

// The workbook's children that the schema puts after calcPr.
bool comesAfterCalculationProperties(std::string_view local) {
  // A depth-2 child named here, met before any calcPr, gets the new calcPr inserted before it. For
  // example, with sheets followed by pivotCaches, calcPr lands between the two.
  for (const char* later : {"oleSize", "customWorkbookViews", "pivotCaches", "smartTagPr", "smartTagTypes",
                            "webPublishing", "fileRecoveryPr", "webPublishObjects", "extLst"}) {
    if (local == later) return true;
  }
  return false;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The end of a start tag's element name ("<x:calcPr" in "<x:calcPr a='1'/>").
std::size_t nameEnd(std::string_view tag) {
  // Starts past the "<". For "<x:calcPr a='1'/>" it returns 9, the index of the blank.
  std::size_t i = 1;
  while (i < tag.size() && !isSpace(tag[i]) && tag[i] != '/' && tag[i] != '>') ++i;
  return i;
}

// A well-formed start tag (the parser has read it) with the flag's value made "1", or the flag
// added after the element's name.
std::string withFlag(std::string_view tag) {
  // Walks the attributes, taking a value up to the next quote of the kind that opened it. For
  // `<calcPr fullCalcOnLoad="0"/>` only the 0 becomes 1. With no such attribute, `<calcPr
  // calcId="1"/>` becomes `<calcPr fullCalcOnLoad="1" calcId="1"/>`.
  std::size_t i = nameEnd(tag);
  for (;;) {
    while (i < tag.size() && isSpace(tag[i])) ++i;
    if (i >= tag.size() || tag[i] == '/' || tag[i] == '>') break;
    const std::size_t nameStart = i;
    while (i < tag.size() && !isSpace(tag[i]) && tag[i] != '=') ++i;
    const std::string_view attribute = tag.substr(nameStart, i - nameStart);
    while (i < tag.size() && (isSpace(tag[i]) || tag[i] == '=')) ++i;
    if (i >= tag.size()) break;
    const char quote = tag[i];
    const std::size_t valueStart = i + 1;
    const std::size_t valueEnd = tag.find(quote, valueStart);
    if (valueEnd == std::string_view::npos) break;
    if (attribute == kFlag) {
      return std::string(tag.substr(0, valueStart)) + "1" + std::string(tag.substr(valueEnd));
    }
    i = valueEnd + 1;
  }
  const std::size_t end = nameEnd(tag);
  return std::string(tag.substr(0, end)) + " " + std::string(kFlag) + "=\"1\"" + std::string(tag.substr(end));
}

class Flagger final : public XmlPartHandler {
 public:
  bool changed = false;
  // The part holds calculation properties where the schema does not put them.
  bool misplaced = false;

  void start(XmlPartScanner& scan, Name name, const char** attributes) override {
    // Depth counts every start element, including those in other namespaces, so that end() can
    // find the root's closing tag.
    const int depth = ++depth_;
    if (depth == 1) {
      const std::string_view tag = scan.current();
      // The prefix is taken from the raw tag bytes because the resolved Name carries the
      // namespace, not the prefix as written. A root without a prefix leaves prefix_ empty, giving
      // "<calcPr".
      const std::string_view qualified = tag.substr(1, nameEnd(tag) - 1);
      const auto colon = qualified.find(':');
      if (colon != std::string_view::npos) prefix_ = std::string(qualified.substr(0, colon + 1));
      workbook_ = XmlPartScanner::isMain(name.ns) && name.local == "workbook";
      return;
    }
    if (!workbook_ || !XmlPartScanner::isMain(name.ns)) return;
    if (name.local == "calcPr") {
      // A calcPr below depth 2, or a second one, sets misplaced, and set then discards the whole
      // edit.
      if (depth != 2 || placed_) {
        misplaced = true;
        return;
      }
      placed_ = true;
      const char* value = XmlPartScanner::attribute(attributes, kFlag);
      // The flag is already on, so changed stays false and set leaves parts alone.
      if (value != nullptr && (std::string_view(value) == "1" || std::string_view(value) == "true")) return;
      scan.replaceCurrent(withFlag(scan.current()));
      changed = true;
    } else if (depth == 2 && !placed_ && comesAfterCalculationProperties(name.local)) {
      insertBeforeCurrent(scan);
    }
  }

  void end(XmlPartScanner& scan, Name) override {
    // The end of an empty root has no bytes of its own to insert before.
    if (depth_-- == 1 && workbook_ && !placed_ && !scan.current().empty()) insertBeforeCurrent(scan);
  }

 private:
  void insertBeforeCurrent(XmlPartScanner& scan) {
    // The new element is written ahead of the current tag's own bytes, so those bytes are kept
    // unchanged right after it.
    scan.replaceCurrent("<" + prefix_ + "calcPr " + std::string(kFlag) + "=\"1\"/>" + std::string(scan.current()));
    placed_ = true;
    changed = true;
  }

  int depth_ = 0;
  bool workbook_ = false;
  bool placed_ = false;  // calculation properties are in the output
  std::string prefix_;   // the workbook element's, with its colon
};

}  // namespace

void FullCalculationOnLoad::set(const ZipArchive& archive, const std::string& workbookPath,
                                std::unordered_map<std::string, std::string>& parts) {
  Flagger flagger;
  std::string edited;
  try {
    // New content in parts takes precedence over the archive. A path that is in neither, or that
    // names no file entry, leaves everything unchanged.
    const auto replaced = parts.find(workbookPath);
    const ZipEntry* entry = archive.find(workbookPath);
    if (replaced != parts.end()) {
      XmlPartScanner::scan(replaced->second, workbookPath, flagger, &edited);
    } else if (entry != nullptr && entry->kind == ZipEntryKind::file) {
      XmlPartScanner::scan(archive, *entry, flagger, &edited);
    } else {
      return;
    }
  } catch (const std::exception&) {
    return;
  }
  if (flagger.changed && !flagger.misplaced) parts[workbookPath] = std::move(edited);
}

}  // namespace sarvel::storage
