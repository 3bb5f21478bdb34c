#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/media/sort_cache.hpp"
#include "support/temp_dir.hpp"

namespace korvel::media {
namespace {

using nlohmann::json;
using sort_cache::Entry;
using test::TempDir;

TEST(MediaSortCache, FileNames) {
  SortCache cache("/c", 0);
  EXPECT_EQ(cache.file_for("/Volumes/CARD/DCIM"), fs::path("/c/404fe5e92d5c4982.json"));
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
  // Leading zeros are kept: every name has 16 digits.
  for (int i = 0; i < 200; ++i)
    EXPECT_EQ(cache.file_for("/f" + std::to_string(i)).filename().string().size(), 21u);
  // Invalid UTF-8 is replaced before hashing.
  EXPECT_EQ(cache.file_for("/a\xff"), cache.file_for("/a\xef\xbf\xbd"));
  EXPECT_EQ(SortCache::folder_for(fs::path("/chosen"), fs::path("/home/u/.cache/Korvel")),
            fs::path("/chosen/sort"));
  EXPECT_EQ(SortCache::folder_for(std::nullopt, fs::path("/home/u/.cache/Korvel")),
            fs::path("/home/u/.cache/Korvel/sort"));
  EXPECT_EQ(SortCache::folder_for(std::nullopt, std::nullopt).filename(), "korvel-sort");
  EXPECT_EQ(SortCache::expiry_for(true, 0), 86400u);
  EXPECT_EQ(SortCache::expiry_for(true, 3), 3u * 86400);
  EXPECT_EQ(SortCache::expiry_for(false, 3), 0u);
}

TEST(MediaSortCache, ParseRules) {
  const std::string good =
      R"({"version":8,"dir":"/f","extra":[1,{"a":1,"a":2}],"files":{"A.JPG":{"size":1,"mtime":2,"tags":{"Make":"X","Make":"Y"},"more":true},"A.JPG":{"size":3,"mtime":4,"tags":{}}}})";
  auto doc = sort_cache::parse(good);
  ASSERT_TRUE(doc) << doc.error().text();
  EXPECT_EQ(doc->version, 8u);
  EXPECT_EQ(doc->dir, "/f");
  ASSERT_EQ(doc->files.size(), 1u);
  EXPECT_EQ(doc->files.at("A.JPG"), (Entry{3, 4, json::object()}));

  const char* bad[] = {
      R"({"version":8,"dir":"/f"})",
      R"({"version":8,"files":{}})",
      R"({"version":8,"dir":"/f","dir":"/f","files":{}})",
      R"({"version":8,"dir":"/f","files":{"A":{"size":1,"size":1,"mtime":2,"tags":{}}}})",
      R"({"version":8,"dir":"/f","files":{"A":{"size":1,"tags":{}}}})",
      R"({"version":8,"dir":"/f","files":{"A":{"size":-1,"mtime":2,"tags":{}}}})",
      R"({"version":8,"dir":"/f","files":{"A":{"size":1,"mtime":2,"tags":[]}}})",
      R"({"version":8,"dir":"/f","files":{}} x)",
      R"({"version":"8","dir":"/f","files":{}})",
      R"([1])",
  };
  for (const char* b : bad) EXPECT_FALSE(sort_cache::parse(b)) << b;
  auto no_version = sort_cache::parse(R"({"dir":"/f","files":{}}  )");
  ASSERT_TRUE(no_version);
  EXPECT_EQ(no_version->version, 0u);
}

TEST(MediaSortCache, ReadFolderValidity) {
  TempDir dir;
  SortCache cache(dir / "sort", 0);
  const fs::path folder = "/Volumes/CARD/DCIM";
  auto store = [&](const std::string& text) {
    fs::create_directories(cache.dir());
    dir.write(cache.file_for(folder).lexically_relative(dir.path()).string(), text);
  };
  EXPECT_TRUE(cache.read_folder(folder).files.empty());  // missing file
  store(
      R"({"version":9,"dir":"/Volumes//CARD/DCIM/","files":{"A":{"size":1,"mtime":2,"tags":{}}}})");
  EXPECT_EQ(cache.read_folder(folder).files.size(), 1u);
  // Documents of earlier versions (8: read before the clips' Rotation was asked for) are empty.
  for (const char* v : {"7", "8"}) {
    store(fmt::format(
        R"({{"version":{},"dir":"/Volumes/CARD/DCIM","files":{{"A":{{"size":1,"mtime":2,"tags":{{}}}}}}}})",
        v));
    EXPECT_EQ(cache.read_folder(folder), sort_cache::FolderFile{}) << v;
  }
  store(
      R"({"version":9,"dir":"/Volumes/CARD/DCIM2","files":{"A":{"size":1,"mtime":2,"tags":{}}}})");
  EXPECT_TRUE(cache.read_folder(folder).files.empty());
  store("not json");
  EXPECT_TRUE(cache.read_folder(folder).files.empty());
}

TEST(MediaSortCache, WriteTouchDelete) {
  TempDir dir;
  SortCache cache(dir / "deep" / "sort", 0);
  const fs::path folder = dir / "media";
  const fs::path file = cache.file_for(folder);
  json tags = {{"Make", "SONY"}, {"ISO", 100}};

  cache.write_folder(folder, {{"B.ARW", Entry{5, 6, tags}},
                              {"A.JPG", Entry{1, 2, json::object()}},
                              {"A.JPG", Entry{3, 4, json::object()}}});
  ASSERT_TRUE(fs::exists(file));
  const std::string bytes = test::read_file(file);
  EXPECT_EQ(
      bytes,
      fmt::format(
          R"({{"version":9,"dir":"{}","files":{{"A.JPG":{{"size":3,"mtime":4,"tags":{{}}}},"B.ARW":{{"size":5,"mtime":6,"tags":{{"ISO":100,"Make":"SONY"}}}}}}}})",
          folder.string()));
  EXPECT_EQ(cache.read_folder(folder).files.size(), 2u);

  // The same entries again: the content stays (the file itself, not a rewritten copy), the time
  // moves forward.
  struct timespec old[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  cache.write_folder(folder,
                     {{"A.JPG", Entry{3, 4, json::object()}}, {"B.ARW", Entry{5, 6, tags}}});
  EXPECT_EQ(test::read_file(file), bytes);
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_GT(fs::last_write_time(file), fs::file_time_type::clock::now() - std::chrono::minutes(1));

  // A changed entry rewrites it; no temporary file is left behind.
  cache.write_folder(folder, {{"A.JPG", Entry{3, 9, json::object()}}});
  EXPECT_EQ(cache.read_folder(folder).files.at("A.JPG").mtime, 9u);
  EXPECT_EQ(cache.files().size(), 1u);

  // No entries delete the file.
  cache.write_folder(folder, {});
  EXPECT_FALSE(fs::exists(file));
  cache.write_folder(folder, {});  // a missing file is no error
}

TEST(MediaSortCache, ConcurrentWritersNeverShareATemporaryFile) {
  TempDir dir;
  SortCache cache(dir / "sort", 0);
  const fs::path folder = "/same/folder";
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < 50; ++i) {
        json tags = {{"Writer", w}, {"Pad", std::string(4096, static_cast<char>('a' + w))}};
        cache.write_folder(folder, {{"A.JPG", Entry{static_cast<uint64_t>(i), 1, tags}}});
      }
    });
  }
  for (auto& t : writers) t.join();
  // Whatever won, the document is whole.
  auto doc = cache.read_folder(folder);
  ASSERT_EQ(doc.files.size(), 1u);
  EXPECT_EQ(cache.files().size(), 1u);
}

TEST(MediaSortCache, WriteFailureIsOnlyLogged) {
  TempDir dir;
  dir.write("blocker", "");
  SortCache cache(dir / "blocker" / "sort", 0);
  cache.write_folder("/f", {{"A", Entry{1, 2, {}}}});  // cannot create the folder
  SortCache ok(dir / "sort", 0);
  ok.write_folder("/f\xff", {{"A", Entry{1, 2, {}}}});  // folder path not valid UTF-8
  EXPECT_TRUE(ok.files().empty());
}

TEST(MediaSortCache, ListingExpiryAndEmptying) {
  TempDir dir;
  SortCache cache(dir.path(), 86400);
  auto at = [&](const std::string& name, std::chrono::hours age) {
    auto p = dir.write(name, "{}");
    fs::last_write_time(p, fs::file_time_type::clock::now() - age);
    return p;
  };
  at("0123456789abcdef.json", std::chrono::hours(25));
  at("0123456789ABCDEF.json", std::chrono::hours(23));
  at("0123456789abcdef.json.tmp", std::chrono::hours(1));
  at("0123456789abcdef.json.123-4.tmp", std::chrono::hours(1));
  at("0123456789abcdeg.json", std::chrono::hours(30));
  at("0123456789abcdef.jsonx", std::chrono::hours(30));
  at("notes.txt", std::chrono::hours(30));
  fs::create_directory(dir / "fedcba9876543210.json");
  fs::create_symlink(dir / "notes.txt", dir / "aaaaaaaaaaaaaaaa.json");

  EXPECT_EQ(cache.files().size(), 4u);
  EXPECT_EQ(cache.count(), 2u);
  EXPECT_EQ(cache.expire(fs::file_time_type::clock::now()), 1u);
  EXPECT_FALSE(fs::exists(dir / "0123456789abcdef.json"));
  EXPECT_EQ(SortCache(dir.path(), 0).expire(fs::file_time_type::clock::now()), 0u);
  EXPECT_EQ(cache.empty(), 3u);
  EXPECT_TRUE(cache.files().empty());
  EXPECT_TRUE(fs::exists(dir / "notes.txt"));
}

// A maximum age set while the cache is in use holds from the next expiry on; 0 turns it off.
TEST(MediaSortCache, AMaximumAgeSetLaterHoldsFromTheNextExpiry) {
  TempDir dir;
  SortCache cache(dir.path(), 0);
  const auto now = fs::file_time_type::clock::now();
  const fs::path p = dir.write("0123456789abcdef.json", "{}");
  fs::last_write_time(p, now - std::chrono::hours(30));
  EXPECT_EQ(cache.expire(now), 0u);
  cache.set_expiry(86400);
  EXPECT_EQ(cache.expiry(), 86400u);
  EXPECT_EQ(cache.expire(now), 1u);
  EXPECT_FALSE(fs::exists(p));
}

}  // namespace
}  // namespace korvel::media
