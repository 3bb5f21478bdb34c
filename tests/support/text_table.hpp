// The checks of a table of window words: what a pure function of a window's facts shows, by name
// ("title", "card B2", …), against a row's texts and the claims the row's facts do not make true.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace korvel::test {

using Texts = std::map<std::string, std::string>;

// Each of `says` is shown as it says (a name not shown fails), and no text shown holds any of
// `never`.
inline void expect_texts(const Texts& texts,
                         const std::vector<std::pair<std::string, std::string>>& says,
                         const std::vector<std::string>& never) {
  for (const auto& [key, want] : says) {
    const auto it = texts.find(key);
    if (it == texts.end()) {
      ADD_FAILURE() << "nothing shown as " << key;
      continue;
    }
    EXPECT_EQ(it->second, want) << key;
  }
  for (const std::string& claim : never) {
    for (const auto& [key, text] : texts) {
      EXPECT_EQ(text.find(claim), std::string::npos) << key << ": " << text;
    }
  }
}

// The test name of a row: the letters and digits of its `name`.
struct RowName {
  template <class Row>
  std::string operator()(const testing::TestParamInfo<Row>& info) const {
    std::string out;
    for (char c : std::string(info.param.name)) {
      if (std::isalnum(static_cast<unsigned char>(c))) out += c;
    }
    return out;
  }
};

}  // namespace korvel::test
