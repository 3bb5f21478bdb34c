/*
 * Expands path templates against small contexts and compares the resulting text, or the error kind
 * and message, with fixed tables. Most tests start from one sample context and change the fields
 * under test before calling the folder expansion, the file name expansion or the sanitiser alone.
 * The folder form splits the template into levels and returns a path, while the name form refuses
 * separators in the template text. The counter tests need no expected names of their own: they
 * expand with the counter left open, fill it in later, and require the same result as a full
 * expansion.
 */
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/pathtpl/pathtpl.hpp"

namespace korvel::pathtpl {
namespace {

using Kind = TemplateError::Kind;

// The fields are filled by position, so the argument order has to follow the declaration of
// LocalTime. Hour, minute and second default to midnight, and the last field stays 0.
LocalTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return LocalTime{y,
                   static_cast<uint8_t>(mo),
                   static_cast<uint8_t>(d),
                   static_cast<uint8_t>(h),
                   static_cast<uint8_t>(mi),
                   static_cast<uint8_t>(s),
                   0};
}

// The values differ from each other, so a token that reads the wrong field shows up in the result.
// The folder value holds a slash on purpose: it tells a separator inside a value from one typed in
// a template. The counter is set here, so tests that need it open must reset it.
TemplateCtx ctx() {
  TemplateCtx c;
  c.project = "Shoot";
  c.folder = "DCIM/100";
  c.filename = "C0001";
  c.source = "CARD_A";
  c.ext = "MP4";
  c.model = "ILCE-7SM3";
  c.counter = "0042";
  c.captured = at(2024, 3, 7, 9, 5, 33);
  return c;
}

struct TokenCase {
  const char* tpl;
  LocalTime when;
  const char* want;
};

// Covers zero padding (year 987 gives "0987", 2005 gives "05") and the trimming of blanks inside
// the braces, which includes a tab and the wide space U+3000.
TEST(PathTplValue, EveryTokenFormatsAsDocumented) {
  const TokenCase cases[] = {
      {"{year4}", at(2024, 3, 7, 9, 5), "2024"},
      {"{year4}", at(987, 1, 1), "0987"},
      {"{year2}", at(2024, 3, 7), "24"},
      {"{year2}", at(2005, 3, 7), "05"},
      {"{month}", at(2024, 3, 7), "3"},
      {"{month0}", at(2024, 3, 7), "03"},
      {"{monthname}", at(2024, 3, 7), "March"},
      {"{monthname}", at(2024, 12, 7), "December"},
      {"{monthabbr}", at(2024, 3, 7), "Mar"},
      {"{monthabbr}", at(2024, 5, 7), "May"},
      {"{monthabbr}", at(2024, 9, 7), "Sep"},
      {"{day}", at(2024, 3, 7), "7"},
      {"{day0}", at(2024, 3, 7), "07"},
      {"{hour0}", at(2024, 3, 7, 9, 5), "09"},
      {"{minute0}", at(2024, 3, 7, 9, 5), "05"},
      {"{hour0}-{minute0}", at(2024, 3, 7, 23, 59, 59), "23-59"},
      {"{model}", at(2024, 3, 7), "ILCE-7SM3"},
      {"{source}", at(2024, 3, 7), "CARD_A"},
      {"{project}", at(2024, 3, 7), "Shoot"},
      {"{filename}", at(2024, 3, 7), "C0001"},
      {"{ext}", at(2024, 3, 7), "MP4"},
      {"{counter}", at(2024, 3, 7), "0042"},
      {"{ year4 }_{\tmonth0\u3000}", at(2024, 3, 7), "2024_03"},
      {"{year4}{month0}{day0}_{counter}", at(2024, 3, 7), "20240307_0042"},
      {"a}b", at(2024, 3, 7), "a}b"},  // a lone closing brace is literal
  };
  for (const auto& c : cases) {
    TemplateCtx x = ctx();
    // Only the time varies by row; the text tokens are read from the shared context.
    x.captured = c.when;
    auto got = expand_name(c.tpl, x);
    ASSERT_TRUE(got.has_value()) << c.tpl << ": " << got.error().text();
    EXPECT_EQ(*got, c.want) << c.tpl;
  }
}

// A single value comes back raw, slash included. Replacing the slash belongs to the expansions,
// where the same value turns into "DCIM_100".
TEST(PathTplValue, ValuesAreUnsanitised) {
  auto v = value("folder", ctx());
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, "DCIM/100");
}

// The text is compared in full, so rewording a message means changing its row here too.
struct ErrorCase {
  bool folder;  // expand (folder template) or expand_name (Rename as)
  const char* tpl;
  Kind kind;
  const char* text;
};

// A token's name runs from its opening brace to the first closing one, so "{{year4}}" looks up
// "{year4" and the message shows "{{year4}". Names are case-sensitive, as "{Month0}" shows. For an
// unclosed token the message quotes the brace and at most 12 characters after it, counted as
// characters and not bytes: the Japanese row keeps 12 whole characters.
TEST(PathTplErrors, EveryKindWithItsText) {
  const ErrorCase cases[] = {
      {true, "{bogus}", Kind::UnknownVariable, "unknown variable {bogus}"},
      {true, "{}", Kind::UnknownVariable, "unknown variable {}"},
      {true, "{Month0}", Kind::UnknownVariable, "unknown variable {Month0}"},
      {true, "{Year4}", Kind::UnknownVariable, "unknown variable {Year4}"},
      {false, "{{year4}}", Kind::UnknownVariable, "unknown variable {{year4}"},
      {false, "{a{b}", Kind::UnknownVariable, "unknown variable {a{b}"},
      {true, "{project", Kind::Unclosed, "missing '}' after '{project'"},
      {true, "x{monthname_and_more", Kind::Unclosed, "missing '}' after '{monthname_an'"},
      {false, "{日本語の名前はとても長いです", Kind::Unclosed,
       "missing '}' after '{日本語の名前はとても長い'"},
      {true, "a/../b", Kind::DotFolder, "'..' is not allowed in a folder name"},
      {true, "a/ . /b", Kind::DotFolder, "'.' is not allowed as a folder name"},
      {true, "{year4}/.", Kind::DotFolder, "'.' is not allowed as a folder name"},
      {true, "{year4}/{counter}", Kind::CounterInFolder, "{counter} only works in Rename as"},
      {false, "{bogus}/{counter}", Kind::SlashInName, "a file name can't contain '/' or '\\'"},
      {false, "a\\b", Kind::SlashInName, "a file name can't contain '/' or '\\'"},
      {false, "..", Kind::EmptyName, "the file name is empty"},
      {false, ". .", Kind::EmptyName, "the file name is empty"},
      {false, "...", Kind::EmptyName, "the file name is empty"},
      {false, "{project}", Kind::EmptyName, "the file name is empty"},
      // Token errors come before a folder level is looked at; the first token error wins.
      {true, "../{bogus}", Kind::UnknownVariable, "unknown variable {bogus}"},
      {true, "{nope}{counter}", Kind::UnknownVariable, "unknown variable {nope}"},
  };
  for (const auto& c : cases) {
    TemplateCtx x = ctx();
    // With an empty project, the name template "{project}" expands to nothing and reaches the
    // EmptyName case.
    x.project = "";
    x.counter.reset();
    // Name templates get a counter so that its absence can't be the error reported. The one
    // exception has an unknown token, a slash and no counter, and still has to report the slash:
    // separators in a name template are looked for before tokens are resolved.
    if (!c.folder && std::string_view(c.tpl) != "{bogus}/{counter}") x.counter = "1";
    TemplateError err = c.folder ? expand(c.tpl, x).error() : expand_name(c.tpl, x).error();
    EXPECT_EQ(err.kind, c.kind) << c.tpl;
    EXPECT_EQ(err.text(), c.text) << c.tpl;
  }
  // A Project named "." or ".." is named as it was typed.
  for (const char* project : {".", ".."}) {
    TemplateCtx x = ctx();
    x.project = project;
    const TemplateError err = expand("{year4}/{project}", x).error();
    EXPECT_EQ(err.kind, Kind::DotFolder);
    EXPECT_EQ(err.text(), std::string_view(project) == "."
                              ? "'.' is not allowed as a folder name"
                              : "'..' is not allowed in a folder name");
  }
}

// A folder level over 255 bytes (after it was made safe) is no folder any drive can make: it is
// refused, named by its first 32 characters; 255 bytes, also of multi-byte characters, pass.
TEST(PathTplErrors, AFolderLevelOverTheNameLimitIsRefusedNamingIt) {
  // The limit counts bytes but the message cuts by characters. 127 two-byte letters plus "x" make
  // 255 bytes and pass; one more two-byte letter instead makes 256 and fails, and the 32
  // characters quoted are then 64 bytes, hence substr(0, 64). The limit applies to one level, not
  // to the whole path. In the row with 128 colons and 128 spaces the trailing spaces are trimmed
  // before measuring, which leaves 128 bytes.
  TemplateCtx x = ctx();
  std::string e_acute;
  for (int i = 0; i < 127; ++i) e_acute += "\u00e9";  // 254 bytes
  const struct {
    std::string project;
    std::string tpl;
    std::string error;  // empty: expands
  } cases[] = {
      {std::string(255, 'p'), "{year4}/{project}", ""},
      {e_acute + "x", "{project}/x", ""},
      {std::string(300, 'p'), "{year4}/{project}",
       "the folder name '" + std::string(32, 'p') +
           "\u2026' is 300 bytes long; a drive allows 255"},
      {e_acute + "\u00e9", "{project}",
       "the folder name '" + e_acute.substr(0, 64) +
           "\u2026' is 256 bytes long; a drive allows 255"},
      // Made safe first: the reserved characters count as the "_" they become.
      {std::string(128, ':') + std::string(128, ' '), "a/{project}", ""},
      {"p", std::string(256, 'L'),
       "the folder name '" + std::string(32, 'L') +
           "\u2026' is 256 bytes long; a drive allows 255"},
  };
  for (const auto& c : cases) {
    x.project = c.project;
    auto got = expand(c.tpl, x);
    if (c.error.empty()) {
      // The streamed message is evaluated only when the check fails, so error() is not called on a
      // result that holds a value.
      EXPECT_TRUE(got) << c.tpl << ": " << got.error().text();
    } else {
      ASSERT_FALSE(got) << c.tpl;
      EXPECT_EQ(got.error().kind, Kind::LongFolder);
      EXPECT_EQ(got.error().text(), c.error);
    }
  }
}

struct FolderCase {
  const char* tpl;
  const char* project;
  const char* want;
};

// Both kinds of slash end a level, and levels that come out empty are dropped: "..." sanitises to
// nothing, so "a/.../b" gives "a/b". A slash inside a value does not start a level, which is why
// "{folder}" stays one level, "DCIM_100". An empty template is valid and gives an empty path.
TEST(PathTplExpand, FolderLevels) {
  const FolderCase cases[] = {
      {"", "Shoot", ""},
      {"///", "Shoot", ""},
      {"a//b\\\\c", "Shoot", "a/b/c"},
      {" {project} /x", "", "x"},
      {"   /x/", "Shoot", "x"},
      {"a/.../b", "Shoot", "a/b"},
      {"{year4}/{month0} {monthname}/{project}", "Shoot", "2024/03 March/Shoot"},
      {"{folder}", "Shoot", "DCIM_100"},
      {"{project}", "a\\b:c", "a_b_c"},
      {"{project}/CON", "Shoot", "Shoot/CON_"},
      {"{project}", "..", ""},  // ".." sanitises to ".." and is refused below
  };
  for (const auto& c : cases) {
    TemplateCtx x = ctx();
    x.project = c.project;
    x.counter.reset();
    auto got = expand(c.tpl, x);
    // The refused row is recognised by its project, because an empty expected text is also a valid
    // result in other rows.
    if (std::string_view(c.project) == "..") {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().kind, Kind::DotFolder);
      continue;
    }
    ASSERT_TRUE(got) << c.tpl << ": " << got.error().text();
    EXPECT_EQ(got->generic_string(), c.want) << c.tpl;
  }
}

TEST(PathTplExpand, NulInValueVanishesFromFolderButIsReplacedInName) {
  TemplateCtx x = ctx();
  // The explicit length keeps the NUL, since building from the bare literal would stop at "a". In
  // a folder the NUL from a value disappears ("ab"), while in a name it is replaced like other
  // control characters ("a_b").
  x.project = std::string("a\0b", 3);
  auto folder = expand("{project}", x);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->generic_string(), "ab");
  auto name = expand_name("{project}", x);
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, "a_b");
  // A NUL in the template's own text is a level break.
  auto split = expand(std::string_view("a\0b", 3), x);
  ASSERT_TRUE(split);
  EXPECT_EQ(split->generic_string(), "a/b");
}

// The ban on separators covers the template's own text only. A slash that arrives through a value
// is replaced, so this is no SlashInName error.
TEST(PathTplExpand, SeparatorInValueBecomesUnderscoreInName) {
  auto name = expand_name("{folder}_{filename}", ctx());
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, "DCIM_100_C0001");
}

// Device names match without regard to case on the part before the dot, and the underscore goes
// after the extension: "COM1.mp4" becomes "COM1.mp4_", while "com10" is left alone. "." and ".."
// come through unchanged, so refusing them is left to the expansions. A byte that is not valid
// UTF-8 is kept. The literal after \xff is split because the "b" of "byte" would otherwise be read
// as another hex digit.
TEST(PathTplSanitize, ReservedCharactersAndDeviceNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"a:b?.txt", "a_b_.txt"},
      {"  name. . ", "name"},
      {"COM1.mp4", "COM1.mp4_"},
      {"con.txt", "con.txt_"},
      {"Aux", "Aux_"},
      {"NUL", "NUL_"},
      {"lpt9", "lpt9_"},
      {"com10", "com10"},
      {"CONSOLE", "CONSOLE"},
      {"a\tb", "a_b"},
      {"x\x7f"
       "y",
       "x_y"},
      {"x\u0085y", "x_y"},       // C1 control character
      {"x\u00a0y", "x\u00a0y"},  // no-break space is not a control character
      {"\"*/:<>?\\|", "_________"},
      {"Café", "Café"},
      {"撮影データ", "撮影データ"},
      {" . ", "."},
      {"..", ".."},
      {"...", ""},
      {"", ""},
      {std::string("bad\xff"
                   "byte"),
       std::string("bad\xff"
                   "byte")},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(sanitize(in), want) << in;
}

// The name of a counter-open expansion with `counter`, or the error of the expansion.
template <typename Open>
TplResult<std::string> named(const CounterName* name, const Open& open, std::string_view counter) {
  // A null name means the expansion failed, and its error is passed on in the type the full
  // expansion returns. Open is a template parameter because the two callers hold different
  // results: one contains the name itself, the other a pointer to it.
  if (!name) return std::unexpected(open.error());
  return name->with(counter);
}

// The counter-open expansion gives, for every counter value, the bytes and the errors that the
// full expansion gives with that counter, also where making the name safe trims, replaces or
// marks text next to the counter.
TEST(PathTplCounterName, SameNamesAsTheFullExpansion) {
  // Many rows put the counter where sanitising depends on its value or its neighbours.
  // "COM{counter}" is a device name with "1" but not with "0042", so that decision can't be made
  // before the counter is known. Others trim blanks and dots beside it or split a multi-byte
  // character around it. The last rows fail, and must fail alike in both forms.
  const char* templates[] = {
      "{year4}{month0}{day0}_{counter}",
      "{counter}",
      "{ counter }",
      "{counter}{counter}",
      "{counter}_{filename}_{counter}.{ext}",
      "{filename}-{counter}",
      "   {counter}   ",
      "  . {counter} . .",
      "..{counter}..",
      "\xC2\xA0{counter}\xC2\xA0",
      "COM{counter}",
      "com{counter}.x",
      "LPT{counter}{project}",
      "CON{project}{counter}",
      "NUL.{counter}",
      "{model}:{counter}|*?",
      "\x01{counter}\x7F",
      "\xE2{counter}\x82\xAC",
      "\xE2\x82{counter}",
      "{counter}\xC2",
      "{source}{counter}",
      "{monthname} {day} {counter} {hour0}h{minute0}",
      "plain name",
      " . ",
      "{project}",
      "{counter",
      "{nope}{counter}",
      "{counter}/x",
      "a\\{counter}",
      "{year4}{\tcounter}",
  };
  // Counters are text, so leading zeros have to survive; the last one is the largest unsigned
  // 32-bit value.
  const char* counters[] = {"1", "7", "0042", "00000", "4294967295"};
  // The last two projects are the control character U+0085 in UTF-8 and its second byte alone,
  // which is not valid UTF-8.
  const char* projects[] = {"", " ", "..", "Shoot", "\xC2\x85", "\x85"};
  for (const char* tpl : templates) {
    for (const char* project : projects) {
      TemplateCtx x = ctx();
      x.project = project;
      x.model = " Cam\xC2";
      x.counter.reset();
      // Expanded once and reused for each counter below, so filling in one counter must not affect
      // the next.
      auto open = expand_counter_name(tpl, x);
      for (const char* counter : counters) {
        x.counter = counter;
        auto full = expand_name(tpl, x);
        // Whole results are compared, so where both forms fail their errors have to be equal as
        // well.
        EXPECT_EQ(named(open ? &*open : nullptr, open, counter), full)
            << fmt::format("template '{}', project '{}', counter {}", tpl, project, counter);
      }
    }
  }
}

// The remembered expansion is taken again only while every value the template shows stays the
// same: a run of contexts that changes one field at a time gives the full expansion's names.
TEST(PathTplCounterName, RememberedExpansionFollowsEveryShownValue) {
  const char* templates[] = {
      "{year4}{month0}{day0}_{counter}",
      "{year2}-{month}-{day}_{counter}",
      "{monthname}{monthabbr}{counter}",
      "{hour0}{minute0}_{counter}",
      "{project}{folder}{filename}{source}{ext}{model}{counter}",
      "{ model }{counter}",
      "{counter}",
      "{nope}{counter}",
  };
  // Changes add up, so after the repeated context each one differs from the one before it in a
  // single field. Seconds are changed too although no template here shows them.
  std::vector<TemplateCtx> run;
  TemplateCtx x = ctx();
  run.push_back(x);
  run.push_back(x);  // the same again
  x.captured.year += 1;
  run.push_back(x);
  for (uint8_t LocalTime::*field : {&LocalTime::second, &LocalTime::month, &LocalTime::day,
                                    &LocalTime::hour, &LocalTime::minute}) {
    x.captured.*field += 1;
    run.push_back(x);
  }
  for (std::string TemplateCtx::*field :
       {&TemplateCtx::project, &TemplateCtx::folder, &TemplateCtx::filename, &TemplateCtx::source,
        &TemplateCtx::ext, &TemplateCtx::model}) {
    x.*field += "2";
    run.push_back(x);
  }
  for (const char* tpl : templates) {
    // One object serves the whole run. A fresh one for each context would have nothing remembered,
    // and a stale value could not show up.
    CounterNames names(tpl);
    for (size_t i = 0; i < run.size(); ++i) {
      TemplateCtx with = run[i];
      with.counter = "0007";
      // The contexts in the run still carry the counter "0042", while the name is completed with
      // "0007". The counter has to stay open even though the context has one.
      auto open = names.of(run[i]);
      EXPECT_EQ(named(open ? *open : nullptr, open, "0007"), expand_name(tpl, with))
          << tpl << " context " << i;
    }
  }
}

// The sample context has a different letter for each text value, so "pfnsem0000" shows which field
// each token read: project, folder, filename, source, ext, model, then hour and minute at
// midnight.
TEST(PathTplSample, FactoryRenameTemplate) {
  const TemplateCtx s = sample_ctx();
  auto name = expand_name("{year4}{month0}{day0}_{counter}", s);
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, "19700101_1");
  auto all = expand_name("{project}{folder}{filename}{source}{ext}{model}{hour0}{minute0}", s);
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, "pfnsem0000");
}

}  // namespace
}  // namespace korvel::pathtpl
