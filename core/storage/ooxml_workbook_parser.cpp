#include "core/storage/ooxml_workbook_parser.h"

#include <expat.h>

#include <cstring>
#include <functional>
#include <algorithm>
#include <memory>
#include <unordered_map>

namespace sarvel::storage {

namespace {

constexpr const char* kRelationshipsNamespaceId =
    "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id";

using ElementHandler = std::function<void(const char* name, const char** attributes)>;

struct ParserContext {
  XML_Parser parser;
  ElementHandler onElement;
};

void XMLCALL startElement(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* context = static_cast<ParserContext*>(data);
  context->onElement(name, attributes);
}

void XMLCALL startDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  XML_StopParser(static_cast<ParserContext*>(data)->parser, XML_FALSE);
}

// Streams `xml` through expat without namespace processing, calling `onElement` for every
// start tag until the end or the first error.
void scan(std::string_view xml, ElementHandler onElement) {
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr),
                                                                                       &XML_ParserFree);
  if (!parser) return;
  ParserContext context{parser.get(), std::move(onElement)};
  XML_SetUserData(parser.get(), &context);
  XML_SetStartElementHandler(parser.get(), &startElement);
  XML_SetStartDoctypeDeclHandler(parser.get(), &startDoctype);
  constexpr std::size_t kChunk = 1 << 20;
  while (!xml.empty()) {
    const std::size_t n = std::min(xml.size(), kChunk);
    if (XML_Parse(parser.get(), xml.data(), static_cast<int>(n), XML_FALSE) != XML_STATUS_OK) return;
    xml.remove_prefix(n);
  }
  XML_Parse(parser.get(), "", 0, XML_TRUE);
}

const char* attribute(const char** attributes, const char* name) {
  for (std::size_t i = 0; attributes[i] != nullptr; i += 2) {
    if (std::strcmp(attributes[i], name) == 0) return attributes[i + 1];
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> OOXMLWorkbookParser::sheetPath(const kernel::Text& sheetName, std::string_view workbookXML,
                                                          std::string_view relsXML) {
  std::unordered_map<kernel::Text, std::string> relationshipBySheet;
  scan(workbookXML, [&](const char* name, const char** attributes) {
    if (std::strcmp(name, "sheet") != 0 || attributes[0] == nullptr) return;
    const char* sheet = attribute(attributes, "name");
    if (sheet == nullptr) return;
    const char* id = attribute(attributes, "r:id");
    if (id == nullptr) id = attribute(attributes, "id");
    if (id == nullptr) id = attribute(attributes, kRelationshipsNamespaceId);
    if (id == nullptr) return;
    relationshipBySheet.insert_or_assign(kernel::Text(sheet), std::string(id));
  });
  const auto found = relationshipBySheet.find(sheetName);
  if (found == relationshipBySheet.end()) return std::nullopt;

  std::unordered_map<std::string, std::string> targets;
  scan(relsXML, [&](const char* name, const char** attributes) {
    if (std::strcmp(name, "Relationship") != 0) return;
    const char* id = attribute(attributes, "Id");
    const char* target = attribute(attributes, "Target");
    if (id == nullptr || target == nullptr) return;
    targets.insert_or_assign(std::string(id), std::string(target));
  });
  const auto target = targets.find(found->second);
  if (target == targets.end()) return std::nullopt;
  const std::string& t = target->second;
  if (!t.empty() && t.front() == '/') return t.substr(1);
  return "xl/" + t;
}

}  // namespace sarvel::storage
