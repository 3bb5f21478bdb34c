// Fixtures for the media tests, made at test time by the real tools (ffmpeg, sox, ImageMagick's
// convert, exiftool, cjpeg/djpeg, LittleCMS's transicc): running a tool and failing the test when
// it fails, the check that a tool is there (a failure under CI=true, else a skip), raw RGB pixels
// of a picture as a second opinion, and pixel comparisons.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/peers.hpp"

namespace korvel::test {

// Nothing when `tool` runs (its version option answers); otherwise the reason.
std::optional<std::string> tool_missing(std::string_view tool);

// Runs `argv` (standard error silenced); true on exit status 0. With `out`, its standard output.
bool run_tool(const std::vector<std::string>& argv, std::string* out = nullptr);

// Runs `ffmpeg -nostdin -v error -y <args…>`; true when it succeeded.
bool ffmpeg(const std::vector<std::string>& args);

// A 16-bit PCM WAV file of `seconds` at `rate` Hz made by FFmpeg whose channel i holds the
// constant level levels[i]; the test fails when FFmpeg does.
std::filesystem::path level_wav(const std::filesystem::path& path,
                                const std::vector<double>& levels, int rate, double seconds);

// The picture as packed 8-bit RGB by ImageMagick (`convert <path> <extra…> -depth 8 rgb:-`), with
// its size (`identify`). Empty pixels when it fails.
struct Rgb {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};
Rgb convert_rgb(const std::filesystem::path& path, const std::vector<std::string>& extra = {});

// The mean and the largest absolute difference of two equally long byte arrays (infinite when
// the lengths differ).
struct Difference {
  double mean = 0;
  int max = 0;
};
Difference difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

}  // namespace korvel::test

// Skips (or under CI=true fails) the current test when one of the tools is missing.
#define KORVEL_REQUIRE_TOOLS(...)                                 \
  do {                                                            \
    for (const char* tool_name_ : {__VA_ARGS__}) {                \
      if (auto why_ = ::korvel::test::tool_missing(tool_name_)) { \
        KORVEL_PEER_MISSING(*why_);                               \
      }                                                           \
    }                                                             \
  } while (0)
