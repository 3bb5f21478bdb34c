#include "engine/ingest/move_journal.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "engine/util/files.hpp"

namespace korvel::ingest::move_journal {

namespace {

constexpr std::string_view kFileName = ".korvel-move-journal";
// The first line; then each folder below the root as its bytes ("." for the root itself), each
// ended by a NUL, the one byte no file name holds.
constexpr std::string_view kHeader = "Korvel move journal 1\n";

Error unreadable(const fs::path& file, std::string_view why) {
  return Error(fmt::format("{} cannot be read: {}", files::path_lossy(file), why), EINVAL);
}

// A folder's name as stored: relative to the root, without "." or ".." steps; nothing for a
// folder that is not below the root.
std::optional<std::string> stored(const fs::path& root, const fs::path& folder) {
  const fs::path rel = folder.lexically_normal().lexically_relative(root.lexically_normal());
  if (rel.empty() || rel.is_absolute()) return std::nullopt;
  if (rel == ".") return std::string(".");
  for (const auto& part : rel) {
    if (part == "..") return std::nullopt;
  }
  return rel.native();
}

}  // namespace

fs::path path_in(const fs::path& root) {
  return root / kFileName;
}

bool is_journal(const fs::path& root, const fs::path& file) {
  // Compared without "." steps or a trailing separator ("Shuttle/" is "Shuttle").
  if (file.parent_path().lexically_normal() != path_in(root).parent_path().lexically_normal()) {
    return false;
  }
  const std::string name = file.filename().native();
  return name == kFileName || name == std::string(kFileName) + ".tmp";
}

Result<std::optional<std::vector<fs::path>>> read(const fs::path& root) {
  const fs::path file = path_in(root);
  auto text = files::read_all(file);
  if (!text) {
    if (text.error().code == ENOENT) return std::optional<std::vector<fs::path>>();
    return std::unexpected(unreadable(file, text.error().text()));
  }
  std::string_view rest(*text);
  if (!rest.starts_with(kHeader)) return std::unexpected(unreadable(file, "not a move journal"));
  rest.remove_prefix(kHeader.size());
  if (!rest.empty() && rest.back() != '\0') {
    return std::unexpected(unreadable(file, "it ends in the middle of a folder's name"));
  }
  std::vector<fs::path> folders;
  while (!rest.empty()) {
    const size_t end = rest.find('\0');
    const fs::path rel(std::string(rest.substr(0, end)));
    rest.remove_prefix(end + 1);
    if (rel == ".") {
      folders.push_back(root);
      continue;
    }
    // Outside input: a name that leads out of the root would have other folders walked.
    const bool below =
        !rel.empty() && rel.is_relative() && std::ranges::none_of(rel, [](const fs::path& p) {
          return p.empty() || p == "." || p == "..";
        });
    if (!below)
      return std::unexpected(unreadable(file, "it names a folder outside the destination"));
    folders.push_back(root / rel);
  }
  return std::optional(std::move(folders));
}

Result<void> add(const fs::path& root, const std::vector<fs::path>& folders) {
  auto before = read(root);
  if (!before) return std::unexpected(before.error());
  std::set<std::string> names;
  for (const auto& f : before->value_or(std::vector<fs::path>{})) {
    if (auto s = stored(root, f)) names.insert(*s);
  }
  for (const auto& f : folders) {
    auto s = stored(root, f);
    if (!s)
      return std::unexpected(
          Error(fmt::format("{} is not below {}", files::path_lossy(f), files::path_lossy(root)),
                EINVAL));
    names.insert(*s);
  }
  std::string text(kHeader);
  for (const auto& n : names) {
    text += n;
    text += '\0';
  }
  // Into the destination's folder as it is: one that is gone is never made again.
  return files::replace_atomically(path_in(root), text);
}

Result<void> remove(const fs::path& root) {
  if (::unlink(path_in(root).c_str()) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(Error::from_errno());
  }
  return files::fsync_dir(root);
}

}  // namespace korvel::ingest::move_journal
