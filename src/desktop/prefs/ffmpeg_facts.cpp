#include "desktop/prefs/ffmpeg_facts.hpp"

#include <regex>

extern "C" {
#include <libavutil/avutil.h>
}

#include "engine/util/text.hpp"

namespace korvel::about {

namespace {

constexpr const char* kNone = "–";

}  // namespace

std::string ffmpeg_version() {
  const char* v = av_version_info();
  if (!v || !*v) return kNone;
  return text::lossy_utf8(v);
}

std::string ffmpeg_licence() {
  const char* l = avutil_license();
  if (!l || !*l) return kNone;
  return spdx_of_ffmpeg_licence(text::lossy_utf8(l));
}

std::string spdx_of_ffmpeg_licence(std::string_view text) {
  static const std::regex form(R"(^(L?GPL) version (\d+)(?:\.(\d+))? or later$)");
  // std::smatch works only on std::string iterators, so the match type for a string_view is
  // spelled out.
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_match(text.begin(), text.end(), m, form)) return std::string(text);
  // "LGPL version 3 or later" has no minor number, so "0" is filled in: "LGPL-3.0-or-later".
  return m[1].str() + "-" + m[2].str() + "." + (m[3].matched ? m[3].str() : "0") + "-or-later";
}

}  // namespace korvel::about
