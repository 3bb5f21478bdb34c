/*
 * Checks three naming rules that derive a recording key from a file stem alone, so that files of
 * one recording end up with the same key. A single table pairs a rule and a stem with the key it
 * must give, and nullopt stands for a stem that does not fit.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "engine/camera/gopro.hpp"
#include "engine/camera/zcam.hpp"
#include "engine/camera/zoom_f6.hpp"

namespace korvel::camera {
namespace {

// A plain function pointer lets the three rules share a table. It prints as nothing useful, so
// rule_name identifies a failing row.
struct KeyCase {
  std::optional<std::string> (*rule)(std::string_view);
  const char* rule_name;
  const char* stem;
  std::optional<std::string> want;
};

TEST(CameraRecordingKeys, Table) {
  const auto none = std::nullopt;
  // GX020123 loses the digits 02 and gives GX0123, the same key as GX010123. A001C001_0001 loses
  // an underscore and exactly four digits. The track marker may be Tr, TR or tr, but not tR.
  const KeyCase cases[] = {
      {gopro::recording, "gopro", "GX010123", "GX0123"},
      {gopro::recording, "gopro", "gx020123", "GX0123"},
      {gopro::recording, "gopro", "GH010123", "GH0123"},
      {gopro::recording, "gopro", "gX990001", "GX0001"},
      {gopro::recording, "gopro", "GX0101234", none},
      {gopro::recording, "gopro", "G1010123", none},
      {gopro::recording, "gopro", "GX01012A", none},
      {gopro::recording, "gopro", "HX010123", none},
      {gopro::recording, "gopro", "", none},
      {zcam::recording, "zcam", "A001C001_0001", "A001C001"},
      {zcam::recording, "zcam", "CLIP_0002", "CLIP"},
      {zcam::recording, "zcam", "A_B_0003", "A_B"},
      {zcam::recording, "zcam", "A001_001", none},
      {zcam::recording, "zcam", "A001_00012", none},
      {zcam::recording, "zcam", "_0001", none},
      {zcam::recording, "zcam", "A001_00a1", none},
      {zcam::recording, "zcam", "A0010001", none},
      {zoom_f6::take, "zoom_f6", "221231_001_Tr1", "221231_001"},
      {zoom_f6::take, "zoom_f6", "221231_001_TR12", "221231_001"},
      {zoom_f6::take, "zoom_f6", "221231_001_trLR", "221231_001"},
      {zoom_f6::take, "zoom_f6", "221231_001_TrL", "221231_001"},
      {zoom_f6::take, "zoom_f6", "221231_001_TrR", "221231_001"},
      {zoom_f6::take, "zoom_f6", "221231_001_Trlr", "221231_001"},
      {zoom_f6::take, "zoom_f6", "221231_001_tR1", none},
      {zoom_f6::take, "zoom_f6", "221231_001_Tr", none},
      {zoom_f6::take, "zoom_f6", "221231_001_TrX", none},
      {zoom_f6::take, "zoom_f6", "221231_001_Tr1L", none},
      {zoom_f6::take, "zoom_f6", "_Tr1", none},
      {zoom_f6::take, "zoom_f6", "221231_001", none},
  };
  for (const auto& c : cases) EXPECT_EQ(c.rule(c.stem), c.want) << c.rule_name << " " << c.stem;
}

}  // namespace
}  // namespace korvel::camera
