// UTF-8 byte offsets against Qt's UTF-16 text positions.
#include <gtest/gtest.h>

#include "desktop/bridge/text_offsets.hpp"

namespace korvel::bridge {
namespace {

TEST(TextOffsets, AgreesWithQtsUtf8EncodingAtEveryPosition) {
  // ASCII, 2-, 3- and 4-byte characters, and a lone surrogate (which Qt encodes as one byte).
  QString text = QString::fromUtf8("aë日😀b");
  text.append(QChar(0xD800));
  text.append(u'c');
  for (int p = 0; p <= text.size(); ++p) {
    if (p > 0 && text.at(p - 1).isHighSurrogate() && p < text.size() &&
        text.at(p).isLowSurrogate()) {
      continue;  // between the halves of a pair: not a character boundary
    }
    const int bytes = static_cast<int>(text.left(p).toUtf8().size());
    EXPECT_EQ(TextOffsets::byte_of_position(text, p), bytes) << p;
    EXPECT_EQ(TextOffsets::position_of_byte(text, bytes), p) << p;
  }
}

TEST(TextOffsets, BytesInsideACharacterMoveToTheNextBoundary) {
  const QString text = QString::fromUtf8("ë😀");  // bytes: ë 0..2, 😀 2..6
  struct Case {
    int bytes, position;
  };
  for (const Case c : {Case{-3, 0}, Case{0, 0}, Case{1, 1}, Case{2, 1}, Case{3, 3}, Case{5, 3},
                       Case{6, 3}, Case{100, 3}}) {
    EXPECT_EQ(TextOffsets::position_of_byte(text, c.bytes), c.position) << c.bytes;
  }
  EXPECT_EQ(TextOffsets::byte_of_position(text, 2), 6) << "inside a pair counts as after it";
  EXPECT_EQ(TextOffsets::byte_of_position(text, 99), 6);
  EXPECT_EQ(TextOffsets::byte_of_position(text, -1), 0);
}

}  // namespace
}  // namespace korvel::bridge
