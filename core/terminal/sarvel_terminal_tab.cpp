/*
 * Maps a terminal tab's id, title and working folder to and from JSON, where the folder travels as
 * a file URL. fileURL percent-encodes the path's bytes, and pathOfFileURL reverses that.
 * pathOfFileURL accepts only an empty or "localhost" host and throws TerminalTabDecodingError for
 * anything else.
 */
#include "core/terminal/sarvel_terminal_tab.h"

#include <cctype>
#include <utility>

#include "core/terminal/sarvel_agent_guidance_context.h"

namespace sarvel::terminal {

namespace {

constexpr std::string_view kScheme = "file://";

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::string fileURL(const std::filesystem::path& folder) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out(kScheme);
  for (const unsigned char c : folder.string()) {
    if (isUnreserved(c) || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high nibble comes first, then the low one: a space (0x20) gives '2' then '0'.
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  if (!out.ends_with('/')) out += '/';  // a folder's URL
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

[[noreturn]] void badURL(const std::string& url) {
  throw TerminalTabDecodingError("The terminal tab's \"cwdURL\" is not an absolute file URL: " + url);
}

std::filesystem::path pathOfFileURL(const std::string& url) {
  if (!url.starts_with(kScheme)) badURL(url);
  const std::string_view rest = std::string_view(url).substr(kScheme.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) badURL(url);
  std::string host(rest.substr(0, slash));
  // The host is lowered first, so "LOCALHOST" is accepted too.
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!host.empty() && host != "localhost") badURL(url);
  // The path keeps its leading slash, so the decoded folder is absolute.
  const std::string_view encoded = rest.substr(slash);
  std::string path;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(encoded[i]);
    // A query, a fragment or a raw control character has no place in a folder's URL.
    if (c == '?' || c == '#' || c < 0x20 || c == 0x7F) badURL(url);
    if (c != '%') {
      path += static_cast<char>(c);
      continue;
    }
    // Two characters must follow '%': "%2" at the end of the URL is refused because i + 2 would
    // reach past it.
    if (i + 2 >= encoded.size()) badURL(url);
    const int high = hexValue(encoded[i + 1]);
    const int low = hexValue(encoded[i + 2]);
    if (high < 0 || low < 0) badURL(url);
    // For example, "%41" gives 4 * 16 + 1 = 65, which is 'A'; lowercase hex digits are accepted as
    // well.
    const char byte = static_cast<char>(high * 16 + low);
    // An encoded NUL is refused because a path cannot hold it.
    if (byte == '\0') badURL(url);
    path += byte;
    // This skips the two hex digits, and the loop's ++i then moves past the escape.
    i += 2;
  }
  return path;
}

const nlohmann::json& requiredText(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) throw TerminalTabDecodingError(std::string("The terminal tab lacks \"") + key + "\".");
  if (!it->is_string()) throw TerminalTabDecodingError(std::string("The terminal tab's \"") + key + "\" is not text.");
  return *it;
}

}  // namespace

SarvelTerminalTab::SarvelTerminalTab(std::string tabID, std::string tabTitle, const std::filesystem::path& cwd)
    : id(std::move(tabID)), title(std::move(tabTitle)), cwdURL(standardizedPath(cwd)) {}

nlohmann::json SarvelTerminalTab::toJSON() const {
  return nlohmann::json{{"cwdURL", fileURL(cwdURL)}, {"id", id}, {"title", title}};
}

SarvelTerminalTab SarvelTerminalTab::fromJSON(const nlohmann::json& json) {
  if (!json.is_object()) throw TerminalTabDecodingError("The terminal tab is not a JSON object.");
  std::string tabID = requiredText(json, "id").get<std::string>();
  std::string tabTitle = requiredText(json, "title").get<std::string>();
  // The decoded folder goes through the constructor, so it is standardized the same way as a newly
  // made tab's folder.
  const std::filesystem::path folder = pathOfFileURL(requiredText(json, "cwdURL").get<std::string>());
  return SarvelTerminalTab(std::move(tabID), std::move(tabTitle), folder);
}

}  // namespace sarvel::terminal
