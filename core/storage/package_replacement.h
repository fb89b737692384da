#pragma once
// Putting a package that a library writes by path in place of a file, atomically and
// durably.
#include <filesystem>
#include <functional>

namespace sarvel::storage {

// Picks a hidden unique name beside the final target of `target`, lets `write` create the new
// content there (exclusively, with a restrictive mode: nothing else exists at that name),
// syncs it, gives it the original file's mode (or `newFileMode` less the umask when there is
// none), renames it over the target and syncs the folder. A symbolic link is replaced at the
// file it points to. On any failure the new file is removed and the target is untouched; the
// error is thrown unchanged.
void replaceWithPackage(const std::filesystem::path& target,
                        const std::function<void(const std::filesystem::path& temporary)>& write,
                        unsigned newFileMode = 0644);

}  // namespace sarvel::storage
