#include "desktop/bridge/text_offsets.hpp"

namespace korvel::bridge {

namespace {

// UTF-8 length of the code point that starts at `i` and the UTF-16 units it takes.
std::pair<int, int> code_point_at(const QString& text, int i) {
  const char16_t c = text.at(i).unicode();
  if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
      QChar::isLowSurrogate(text.at(i + 1).unicode())) {
    return {4, 2};
  }
  // A lone surrogate is written by Qt's UTF-8 encoder (QString::toUtf8) as one '?'.
  if (c < 0x80 || QChar::isSurrogate(c)) return {1, 1};
  if (c < 0x800) return {2, 1};
  return {3, 1};
}

}  // namespace

int TextOffsets::position_of_byte(const QString& text, int byte_offset) {
  if (byte_offset <= 0) return 0;
  int bytes = 0;
  int i = 0;
  while (i < text.size() && bytes < byte_offset) {
    const auto [len, units] = code_point_at(text, i);
    bytes += len;
    i += units;
  }
  return i;
}

int TextOffsets::byte_of_position(const QString& text, int position) {
  int bytes = 0;
  int i = 0;
  while (i < text.size() && i < position) {
    const auto [len, units] = code_point_at(text, i);
    bytes += len;
    i += units;
  }
  return bytes;
}

}  // namespace korvel::bridge
