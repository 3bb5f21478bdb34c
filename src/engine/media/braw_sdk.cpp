// The run-time Blackmagic RAW backend: finds and loads the SDK library once per process. Without
// the maker's header the SDK's COM-style interfaces cannot be called from here, so the backend
// never creates a factory (see braw.hpp).
#include <dlfcn.h>

#include <mutex>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/media/braw.hpp"
#include "engine/metadata/exiftool.hpp"
#include "engine/util/files.hpp"

namespace korvel::media::braw {

namespace {

constexpr const char* library_name = "libBlackmagicRawAPI.so";
constexpr const char* factory_symbol = "CreateBlackmagicRawFactoryInstance";

class SdkBackend final : public Backend {
 public:
  explicit SdkBackend(SdkLibrary library) : library_(std::move(library)) {}

  Factory* create_factory() override {
    // The library and its entry point may be there, but the factory it returns speaks the SDK's
    // own interfaces, which cannot be bound without its header.
    return nullptr;
  }
  void clear_variant(Variant* v) override {
    if (v) *v = Variant{};
  }

 private:
  SdkLibrary library_;
};

}  // namespace

SdkLibrary load_sdk(const std::vector<fs::path>& candidates) {
  SdkLibrary out;
  std::vector<std::string> why;
  for (const auto& c : candidates) {
    void* h = ::dlopen(c.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      const char* e = ::dlerror();
      why.push_back(e ? e : files::path_lossy(c));
      continue;
    }
    void* sym = ::dlsym(h, factory_symbol);
    if (!sym) {
      why.push_back(fmt::format("{}: no {}", files::path_lossy(c), factory_symbol));
      ::dlclose(h);
      continue;
    }
    out.handle = h;
    out.create_factory = sym;
    return out;
  }
  out.reason = why.empty() ? "no candidate" : fmt::format("{}", fmt::join(why, "; "));
  return out;
}

std::vector<fs::path> sdk_candidates() {
  std::vector<fs::path> out;
  if (auto exe = metadata::running_executable()) out.push_back(exe->parent_path() / library_name);
  out.emplace_back(library_name);
  return out;
}

std::unique_ptr<Backend> sdk_backend(SdkLibrary library) {
  return std::make_unique<SdkBackend>(std::move(library));
}

Backend& runtime_backend() {
  static std::once_flag once;
  static std::unique_ptr<Backend> backend;
  std::call_once(once, [] { backend = sdk_backend(load_sdk(sdk_candidates())); });
  return *backend;
}

}  // namespace korvel::media::braw
