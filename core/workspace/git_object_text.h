#pragma once
// What the bytes of a commit and of a tree say, read as git writes them. Nothing here asks git:
// the bytes come from the history's objects, read back and checked against their names.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sarvel::workspace {

class GitObjectText {
 public:
  struct Commit {
    std::string tree;
    std::vector<std::string> parents;
    std::int64_t time = 0;  // the committer's, in seconds since the epoch
  };
  // A commit's tree, parents and date, or nothing for bytes that are no commit git writes.
  static std::optional<Commit> commit(std::string_view bytes);

  struct Entry {
    std::string name;
    std::string id;
    bool tree = false;    // a folder
    bool module = false;  // a commit of another repository (a submodule), not held here
  };
  // A tree's entries ("<mode> <name>", a NUL and the object's name in 20 bytes, one after
  // another), or nothing for bytes that are no tree.
  static std::optional<std::vector<Entry>> tree(std::string_view bytes);

  // 40 lower-case hexadecimal digits for the 20 bytes of a name as trees and pack indexes hold it.
  static std::string hex(std::string_view raw);
};

}  // namespace sarvel::workspace
