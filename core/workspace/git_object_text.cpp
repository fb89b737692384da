/*
 * Parses the bytes of a commit and of a tree as git writes them, and turns raw 20-byte names into
 * lower-case hex. Both parsers give nothing, not part of a result, when the bytes leave git's
 * form, and neither asks git anything.
 */
#include "core/workspace/git_object_text.h"

#include <charconv>

#include "core/workspace/git_object_id.h"

namespace sarvel::workspace {

std::optional<GitObjectText::Commit> GitObjectText::commit(std::string_view bytes) {
  // Header lines up to the first blank line: "tree", any "parent", then "author" and
  // "committer" ("<name> <<email>> <seconds> <zone>"), and others git may add.
  const std::size_t body = bytes.find("\n\n");
  // The header keeps the line feed after its last line, so each header line ends in one; with no
  // blank line the whole bytes are the header, and a last line without a line feed makes the
  // commit nothing.
  std::string_view header = bytes.substr(0, body == std::string_view::npos ? bytes.size() : body + 1);
  Commit commit;
  bool committer = false;
  for (bool first = true; !header.empty(); first = false) {
    const std::size_t end = header.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = header.substr(0, end);
    header.remove_prefix(end + 1);
    if (first) {
      if (!line.starts_with("tree ") || !GitObjectId::isObjectId(line.substr(5))) return std::nullopt;
      commit.tree = line.substr(5);
    } else if (line.starts_with("parent ")) {
      if (!GitObjectId::isObjectId(line.substr(7))) return std::nullopt;
      commit.parents.emplace_back(line.substr(7));
    } else if (line.starts_with("committer ")) {
      // The seconds stand between the last two spaces.
      const std::size_t zone = line.rfind(' ');
      // zone is never 0 here, since the line starts with "committer ". For "committer A <a> 1234
      // +0000", digits is "1234"; a later committer line's time replaces an earlier one's.
      const std::size_t seconds = zone == std::string_view::npos ? zone : line.rfind(' ', zone - 1);
      if (seconds == std::string_view::npos) return std::nullopt;
      const std::string_view digits = line.substr(seconds + 1, zone - seconds - 1);
      const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), commit.time);
      if (error != std::errc() || stop != digits.data() + digits.size()) return std::nullopt;
      committer = true;
    }
  }
  // Only empty bytes leave the tree empty; author, encoding and other lines are passed over
  // unchecked.
  if (commit.tree.empty() || !committer) return std::nullopt;
  return commit;
}

std::optional<std::vector<GitObjectText::Entry>> GitObjectText::tree(std::string_view bytes) {
  std::vector<Entry> entries;
  while (!bytes.empty()) {
    const std::size_t space = bytes.find(' ');
    const std::size_t end = bytes.find('\0');
    // For "100644 a", a NUL and 20 bytes, space is 6 and end 8, and 21 bytes from the NUL on must
    // remain; the mode need only be non-empty, and empty bytes give an empty tree, not nothing.
    if (space > end || end == std::string_view::npos || bytes.size() - end < 21 || space == 0) return std::nullopt;
    const std::string_view mode = bytes.substr(0, space);
    Entry entry;
    entry.name = bytes.substr(space + 1, end - space - 1);
    entry.id = hex(bytes.substr(end + 1, 20));
    entry.tree = mode == "40000";
    entry.module = mode == "160000";
    entries.push_back(std::move(entry));
    bytes.remove_prefix(end + 21);
  }
  return entries;
}

std::string GitObjectText::hex(std::string_view raw) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(2 * raw.size());
  for (const char c : raw) {
    const auto b = static_cast<unsigned char>(c);
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

}  // namespace sarvel::workspace
