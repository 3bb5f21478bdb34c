/*
 * Runs external media tools as child processes and turns their results into values a test can
 * check: the exit status becomes a bool or a reason, standard output becomes text or pixels. The
 * FFmpeg and ImageMagick helpers go through run_tool, and the pixel bytes they yield can then be
 * compared with another picture's.
 */
#include "support/media_fixtures.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "support/child_process.hpp"

namespace korvel::test {

std::optional<std::string> tool_missing(std::string_view tool) {
  const std::string t(tool);
  std::vector<std::string> argv{t};
  if (t == "ffmpeg" || t == "ffprobe") {
    argv.push_back("-version");
  } else if (t == "convert" || t == "identify") {
    argv.push_back("-version");
  } else if (t == "exiftool") {
    argv.push_back("-ver");
  } else if (t == "sox") {
    argv.push_back("--version");
  } else if (t == "cjpeg" || t == "djpeg") {
    argv.push_back("-version");
  } else if (t == "transicc") {
    argv.push_back("-n");  // converts what standard input holds: nothing
  }
  Child::Options o;
  o.quiet_stderr = true;
  std::string out;
  const int st = Child::run(argv, o, {}, &out);
  if (st == 0) return std::nullopt;
  return t + " is not available (status " + std::to_string(st) + ")";
}

bool run_tool(const std::vector<std::string>& argv, std::string* out) {
  Child::Options o;
  o.quiet_stderr = true;
  std::string captured;
  const int st = Child::run(argv, o, {}, &captured);
  // Filled on failure too, so a caller must look at the returned bool before using the text.
  if (out) *out = std::move(captured);
  return st == 0;
}

bool ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_tool(argv);
}

std::filesystem::path level_wav(const std::filesystem::path& path,
                                const std::vector<double>& levels, int rate, double seconds) {
  std::string expr;
  // The bar separates channels: levels {0.5, -0.25} at 48000 Hz for 1 second become
  // "aevalsrc=0.5|-0.25:s=48000:d=1".
  for (double l : levels) expr += (expr.empty() ? "" : "|") + fmt::format("{}", l);
  EXPECT_TRUE(
      ffmpeg({"-f", "lavfi", "-i", fmt::format("aevalsrc={}:s={}:d={}", expr, rate, seconds),
              "-c:a", "pcm_s16le", path.string()}))
      << path;
  return path;
}

Rgb convert_rgb(const std::filesystem::path& path, const std::vector<std::string>& extra) {
  Rgb out;
  std::vector<std::string> argv{"convert", path.string()};
  argv.insert(argv.end(), extra.begin(), extra.end());
  std::string size;
  std::vector<std::string> ident = argv;
  // The size is asked for after the extra options, so a resize among them counts, and width ×
  // height × 3 fits the bytes of the second run.
  ident.insert(ident.end(), {"-format", "%w %h", "info:"});
  if (!run_tool(ident, &size)) return out;
  if (std::sscanf(size.c_str(), "%u %u", &out.width, &out.height) != 2) return out;
  argv.insert(argv.end(), {"-depth", "8", "rgb:-"});
  std::string bytes;
  if (!run_tool(argv, &bytes)) return out;
  out.pixels.assign(bytes.begin(), bytes.end());
  return out;
}

Difference difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Two empty arrays count as infinitely different as well, so two failed conversions cannot pass
  // for equal pictures.
  if (a.size() != b.size() || a.empty())
    return {std::numeric_limits<double>::infinity(), std::numeric_limits<int>::max()};
  double sum = 0;
  int max = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const int d = std::abs(int(a[i]) - int(b[i]));
    sum += d;
    max = std::max(max, d);
  }
  // For {10, 20} against {13, 20} the sum is 3, so the mean is 1.5 and the largest difference 3.
  return {sum / double(a.size()), max};
}

}  // namespace korvel::test
