#include "engine/media/thumb_error.hpp"

#include <fmt/format.h>

namespace korvel::media {

std::string ThumbError::text() const {
  switch (kind) {
    case Kind::Io:
      return detail;
    case Kind::Image:
      return fmt::format("cannot decode image: {}", detail);
    case Kind::NoPreview:
      return "no embedded preview found";
    case Kind::Video:
      return video ? video->text() : detail;
  }
  return detail;
}

}  // namespace korvel::media
