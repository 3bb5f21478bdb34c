// The pool's read, write and version against the real ExifTool, on files made at test time.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "engine/metadata/exiftool.hpp"
#include "support/child_process.hpp"
#include "support/metadata_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace korvel::metadata {
namespace {

using namespace std::chrono_literals;

// The processes whose parent is `parent` and that still run (a zombie has ended).
std::vector<pid_t> running_children(pid_t parent) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid …"; the name may hold spaces and parentheses.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) != 2) continue;
    if (ppid == parent && state != 'Z' && state != 'X') out.push_back(std::stoi(name));
  }
  return out;
}

// Whether the process `pid` still runs (neither gone nor a zombie).
bool runs(pid_t pid) {
  std::ifstream stat(fmt::format("/proc/{}/stat", pid));
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' &&
         line[close + 2] != 'X';
}

// The child process of AKilledOwnerTakesItsWorkersAlong: this program started again with
// KORVEL_POOL_CHILD set. It starts the pool on a starter thread that ends (as the program does at
// start-up), prints its workers' process ids on one line and waits to be killed. It takes over
// before the test runner starts.
[[maybe_unused]] const bool kPoolChild = [] {
  if (!std::getenv("KORVEL_POOL_CHILD")) return false;
  ExifToolSlot slot;
  std::thread([slot] {
    start_exiftool(
        slot, [](std::string text) { std::cerr << text << std::endl; },
        StartConfig{{ExifCmd{"exiftool", {}}}, ExifTool::Options{}});
  }).join();
  std::string line = slot.get() ? "READY" : "FAILED";
  for (pid_t pid : running_children(::getpid())) line += fmt::format(" {}", pid);
  std::cout << line << std::endl;
  for (;;) std::this_thread::sleep_for(1s);
  return true;
}();

class RealExifTool : public test::RealExifToolTest {
 protected:
  nlohmann::json direct(const std::filesystem::path& file) {
    return RealExifToolTest::direct(file, {"-n", "-XMP:all"});
  }
};

TEST_F(RealExifTool, VersionIsTheBareNumber) {
  auto v = pool->version();
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_TRUE(exiftool::parse_version(*v)) << *v;
  EXPECT_EQ(v->find('\n'), std::string::npos);
  EXPECT_EQ(*v, pool->version_text());
}

TEST_F(RealExifTool, SidecarWithLineBreaksAndEntitiesRoundTrips) {
  const auto xmp = dir / "clip.xmp";
  const std::string description = "Line one\nLine two & <three>";
  auto w = pool->write(xmp,
                       {{"XMP-dc:Description", description},
                        {"XMP-dc:Creator", "Smith, John"},
                        {"XMP-dc:Creator", "Ann"},
                        {"XMP-photoshop:Credit", "R&D"}},
                       false);
  ASSERT_TRUE(w) << w.error().text();
  ASSERT_TRUE(std::filesystem::exists(xmp));

  auto r = pool->read({xmp}, {"XMP-dc:Description", "XMP-dc:Creator", "XMP-photoshop:Credit"});
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_TRUE((*r)[0].tags);
  const auto& t = *(*r)[0].tags;
  EXPECT_EQ(t.at("Description"), description);
  EXPECT_EQ(t.at("Creator"), nlohmann::json::array({"Smith, John", "Ann"}));
  EXPECT_EQ(t.at("Credit"), "R&D");

  auto d = direct(xmp);
  EXPECT_EQ(d.at("Description"), description);
  EXPECT_EQ(d.at("Credit"), "R&D");
}

TEST_F(RealExifTool, OnlyMissingKeepsExistingValues) {
  const auto xmp = dir / "a.xmp";
  ASSERT_TRUE(pool->write(xmp, {{"XMP-dc:Creator", "Existing"}, {"XMP-dc:Rights", "   "}}, false));
  auto w = pool->write(xmp,
                       {{"XMP-dc:Creator", "Template"},
                        {"XMP-dc:Rights", "(c) Template"},
                        {"XMP-photoshop:Credit", "Credit"}},
                       true);
  ASSERT_TRUE(w) << w.error().text();
  auto d = direct(xmp);
  EXPECT_EQ(d.at("Creator"), "Existing");
  EXPECT_EQ(d.at("Rights"), "(c) Template");  // blank counts as missing
  EXPECT_EQ(d.at("Credit"), "Credit");
}

TEST_F(RealExifTool, ReadsEmbeddedTagsAndMatchesDuplicatesAndMissingFiles) {
  const auto jpg = dir / "-photo.jpg";  // a name that looks like an option
  test::write_tiny_jpeg(jpg, 16, 8);
  ASSERT_TRUE(pool->write(jpg, {{"XMP-dc:Title", "Embedded"}}, false));

  const auto missing = dir / "missing.jpg";
  auto r = pool->read({jpg, missing, jpg}, {"File:ImageWidth", "XMP-dc:Title"});
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->size(), 3u);
  ASSERT_TRUE((*r)[0].tags);
  EXPECT_EQ((*r)[0].tags->at("ImageWidth"), 16);
  EXPECT_EQ((*r)[0].tags->at("Title"), "Embedded");
  EXPECT_FALSE((*r)[1].tags);
  EXPECT_FALSE((*r)[1].error);
  // The second mention of the same file takes ExifTool's second object for it, if any.
  if ((*r)[2].tags) {
    EXPECT_EQ((*r)[2].tags->at("ImageWidth"), 16);
  }
}

TEST_F(RealExifTool, NameThatIsNotUtf8IsUnreadableAndUnwritable) {
  const std::filesystem::path bad = dir.path() / std::string("bad\xff.xmp");
  ASSERT_TRUE(pool->write(dir / "good.xmp", {{"XMP-dc:Title", "x"}}, false));
  std::filesystem::copy_file(dir / "good.xmp", bad);

  auto r = pool->read({bad}, {"XMP-dc:Title"});
  ASSERT_TRUE(r);
  EXPECT_TRUE((*r)[0].error);
  EXPECT_FALSE((*r)[0].tags);

  auto w = pool->write(dir.path() / std::string("new\xfe.xmp"), {{"XMP-dc:Title", "x"}}, false);
  ASSERT_FALSE(w);
  // Nothing was written under a repaired (lossy) name.
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 2u);
}

// Relative names that the argument file would change ("#" starts a comment, leading blanks are
// stripped, "-" starts an option) still name exactly their own file.
TEST_F(RealExifTool, RelativeNamesReachExactlyTheirFile) {
  // Relative names are resolved in ExifTool's working folder: the one it was started in.
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  auto here = ExifTool::start(ExifCmd{"exiftool", {}});
  std::filesystem::current_path(old);
  ASSERT_TRUE(here) << here.error().text();

  const std::vector<std::filesystem::path> names{"#1.xmp", " lead.xmp", "-dash.xmp", "\tab.xmp"};
  for (size_t i = 0; i < names.size(); ++i) {
    auto w = (*here)->write(names[i], {{"XMP-dc:Title", fmt::format("T{}", i)}}, false);
    EXPECT_TRUE(w) << names[i] << ": " << w.error().text();
  }
  auto r = (*here)->read(names, {"XMP-dc:Title"});
  ASSERT_TRUE(r) << r.error().text();
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_TRUE((*r)[i].tags) << names[i];
    EXPECT_EQ((*r)[i].tags->at("Title"), fmt::format("T{}", i));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / names[i].string())) << names[i];
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "lead.xmp"));
  EXPECT_FALSE(std::filesystem::exists(dir / "ab.xmp"));
}

TEST_F(RealExifTool, FoldersAreNeverReadOrWrittenAsAWhole) {
  const auto inside = dir / "folder.xmp" / "inner.xmp";
  std::filesystem::create_directories(inside.parent_path());
  ASSERT_TRUE(pool->write(inside, {{"XMP-dc:Title", "Inner"}}, false));
  auto w = pool->write(inside.parent_path(), {{"XMP-dc:Title", "Overwritten"}}, false);
  ASSERT_FALSE(w);
  EXPECT_EQ(direct(inside).at("Title"), "Inner");
  auto r = pool->read({inside.parent_path()}, {"XMP-dc:Title"});
  ASSERT_TRUE(r);
  EXPECT_FALSE((*r)[0].tags);
  EXPECT_FALSE((*r)[0].error);
}

TEST_F(RealExifTool, RejectedWriteIsAnErrorWithExifToolsText) {
  const auto txt = dir.write("notes.txt", "plain text");
  auto w = pool->write(txt, {{"XMP-dc:Title", "x"}}, false);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().kind, ExifError::Kind::Tool);
  EXPECT_NE(w.error().text().find("Error"), std::string::npos) << w.error().text();
}

}  // namespace
}  // namespace korvel::metadata

namespace korvel::metadata {
namespace {

TEST_F(RealExifTool, AKilledOwnerTakesItsWorkersAlong) {
  std::string error;
  auto child = test::Child::start({"/proc/self/exe"}, {{{"KORVEL_POOL_CHILD", "1"}}}, &error);
  ASSERT_TRUE(child) << error;
  auto line = child->read_line(60s);
  ASSERT_TRUE(line && line->starts_with("READY ")) << line.value_or("(nothing)");
  std::vector<pid_t> workers;
  std::istringstream pids(line->substr(6));
  for (pid_t pid; pids >> pid;) workers.push_back(pid);
  // Started from a thread that has ended, they still run.
  ASSERT_EQ(workers.size(), ExifTool::worker_count) << *line;
  for (pid_t pid : workers) EXPECT_TRUE(runs(pid)) << pid;

  child->kill(SIGKILL);
  child->wait();
  // Killed by the kernel as their parent went; the deadline is only there to end the test.
  const auto end = std::chrono::steady_clock::now() + 30s;
  auto left = [&] {
    return std::count_if(workers.begin(), workers.end(), [](pid_t pid) { return runs(pid); });
  };
  while (left() > 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(left(), 0);
}

}  // namespace
}  // namespace korvel::metadata
