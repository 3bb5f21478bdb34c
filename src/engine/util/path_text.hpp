// PathText: a path kept as its text alone, for records held by the ten thousand.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <utility>

namespace korvel::files {

namespace fs = std::filesystem;

// A path held as its text alone. std::filesystem::path keeps a list of its components beside its
// text (several hundred bytes of heap each, and as many allocations for each copy), which a record
// kept by the ten thousand never needs: a plan's targets and sidecars, an upload's end. It becomes
// a path wherever one is asked for.
class PathText {
 public:
  PathText() = default;
  PathText(const fs::path& path) : text_(path.native()) {}  // NOLINT(google-explicit-constructor)
  PathText(std::string text) : text_(std::move(text)) {}    // NOLINT(google-explicit-constructor)
  PathText(const char* text) : text_(text) {}               // NOLINT(google-explicit-constructor)
  operator fs::path() const { return fs::path(text_); }     // NOLINT(google-explicit-constructor)
  fs::path path() const { return fs::path(text_); }
  const std::string& native() const { return text_; }
  const char* c_str() const { return text_.c_str(); }
  const std::string& string() const { return text_; }
  bool empty() const { return text_.empty(); }
  fs::path filename() const { return path().filename(); }
  fs::path parent_path() const { return path().parent_path(); }
  fs::path stem() const { return path().stem(); }
  fs::path extension() const { return path().extension(); }
  fs::path lexically_relative(const fs::path& base) const {
    return path().lexically_relative(base);
  }
  bool operator==(const PathText&) const = default;
  friend bool operator==(const PathText& a, const fs::path& b) { return a.text_ == b.native(); }
  friend fs::path operator/(const PathText& a, const fs::path& b) { return a.path() / b; }
  // Printed as a path is (quoted).
  friend std::ostream& operator<<(std::ostream& out, const PathText& a) { return out << a.path(); }

 private:
  std::string text_;
};

}  // namespace korvel::files
