// The rooms' dependencies point one way: the services below everything, the program's
// libraries on the services alone, the session's tools above the services and below the
// back ends, and the tests' and tools' code used by tests, benchmarks and tools only.
// Read from the include lines of the tree's own sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Rule {
  // The files the rule is about: those whose path in the tree starts with one of these.
  std::vector<std::string> from;
  // Files or folders among them that it leaves alone.
  std::vector<std::string> except;
  // What they may not include: "<name" is a library's header (the text's start), any
  // other entry a folder of the tree that the included file would be in.
  std::vector<std::string> wrong;
  const char* why;
};

const std::vector<std::string> device_libraries = {"<SDL",      "<X11/",    "<chafa",     "<term.h",
                                                   "<curses.h", "<ncurses", "<emscripten"};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<Rule> rules = {
    {{"platform/"},
     {},
     device_libraries + std::vector<std::string>{"<gif_lib.h", "<png.h", "backends/", "session/"},
     "the services know no back end, no session tool and none of their libraries"},
    {{"app/", "figure/", "motion/"},
     {"app/src/main.cpp", "app/src/web_main.cpp", "app/src/gif_main.cpp"},
     device_libraries + std::vector<std::string>{"backends/", "session/"},
     "the program's libraries stand on the services alone (main, and the page's GIF maker, are the "
     "assembly)"},
    {{"session/"},
     {},
     device_libraries + std::vector<std::string>{"backends/"},
     "the session's tools sit above a device, not on one: back ends may use them, never "
     "the reverse"},
    {{""},
     {"tests/", "tools/", "bench/"},
     {"tests/", "tools/"},
     "only tests, benchmarks and tools use the tests' and tools' code"},
};

bool starts_with(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

bool is_source(const fs::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".cpp" || ext == ".h" || ext == ".cc" || ext == ".hpp";
}

// Every file of the tree by its path from the root, without build output and packages.
std::vector<std::string> tree_files(const fs::path& root) {
  std::vector<std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() &&
        (name.starts_with("build") || name.starts_with(".") || name == "node_modules")) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) files.push_back(fs::relative(it->path(), root).generic_string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The files of the tree that `included` may name from `file`: the one beside it when
// there is one, else every file whose path ends with it.
std::vector<std::string> candidates(const std::vector<std::string>& files, const std::string& file,
                                    const std::string& included) {
  const std::string beside =
      (fs::path(file).parent_path() / included).lexically_normal().generic_string();
  if (std::binary_search(files.begin(), files.end(), beside)) return {beside};
  std::vector<std::string> found;
  for (const auto& f : files) {
    if (f == included || (f.size() > included.size() && f.ends_with("/" + included)))
      found.push_back(f);
  }
  return found;
}

// The bracket ('<' or '"') and the name of a line's #include, if it is one. Read by hand:
// GCC 12 warns of std::regex's own internals (-Wmaybe-uninitialized) when optimising.
std::optional<std::pair<char, std::string>> include_of(std::string_view line) {
  const auto skip_blanks = [&] {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  };
  skip_blanks();
  if (!line.starts_with('#')) return std::nullopt;
  line.remove_prefix(1);
  skip_blanks();
  if (!line.starts_with("include")) return std::nullopt;
  line.remove_prefix(7);
  skip_blanks();
  if (line.empty() || (line.front() != '<' && line.front() != '"')) return std::nullopt;
  const char open = line.front();
  line.remove_prefix(1);
  const auto close = line.find_first_of(">\"");
  if (close == std::string_view::npos || close == 0) return std::nullopt;
  return std::pair{open, std::string(line.substr(0, close))};
}

// "file:line: #include ... (why)" for every include that points the wrong way.
std::vector<std::string> wrong_includes(const fs::path& root) {
  const std::vector<std::string> files = tree_files(root);
  std::vector<std::string> found;
  for (const auto& file : files) {
    if (!is_source(file)) continue;
    std::vector<const Rule*> about;
    for (const auto& rule : rules) {
      const auto under = [&](const std::vector<std::string>& prefixes) {
        return std::any_of(prefixes.begin(), prefixes.end(),
                           [&](const std::string& p) { return starts_with(file, p); });
      };
      if (under(rule.from) && !under(rule.except)) about.push_back(&rule);
    }
    if (about.empty()) continue;
    std::ifstream in(root / file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      const auto include = include_of(line);
      if (!include) continue;
      const std::string& name = include->second;
      const std::string text = include->first == '<' ? "<" + name : name;
      const std::vector<std::string> targets = candidates(files, file, name);
      for (const Rule* rule : about) {
        const bool wrong = std::any_of(rule->wrong.begin(), rule->wrong.end(), [&](auto& w) {
          if (w.starts_with("<")) return starts_with(text, w);
          // Wrong when every file it could name is in that folder.
          return !targets.empty() && std::all_of(targets.begin(), targets.end(),
                                                 [&](auto& t) { return starts_with(t, w); });
        });
        if (wrong) {
          found.push_back(file + ":" + std::to_string(number) + ": " + line + " (" + rule->why +
                          ")");
        }
      }
    }
  }
  return found;
}

TEST(IncludeDirection, TheTreeHasNoIncludeThatPointsTheWrongWay) {
  const auto found = wrong_includes(STICKWALK_SOURCE_DIR);
  std::string all;
  for (const auto& f : found) all += f + "\n";
  EXPECT_TRUE(found.empty()) << all;
}

// A small tree with a header in each room, and one include planted at a time.
class PlantedInclude : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("stickwalk-layout-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    for (const char* header :
         {"platform/include/platform/device.h", "platform/src/painter.h",
          "session/include/session/key_script.h", "backends/window/include/backends/window/sdl.h",
          "backends/window/presenter.h", "tests/e2e/harness.h", "tools/replay/replay.h"}) {
      write(header, "#pragma once\n");
    }
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const std::string& file, const std::string& text) {
    fs::create_directories((root_ / file).parent_path());
    std::ofstream(root_ / file) << text;
  }

  fs::path root_;
};

TEST_F(PlantedInclude, EachWrongDirectionIsFound) {
  const struct {
    const char* file;
    const char* include;
  } cases[] = {
      {"platform/src/services.cpp", "#include <SDL.h>"},
      {"platform/src/services.cpp", "#include <X11/Xlib.h>"},
      {"platform/src/services.cpp", "#include <chafa.h>"},
      {"platform/src/services.cpp", "#include <term.h>"},
      {"platform/src/services.cpp", "#include <emscripten.h>"},
      {"platform/src/services.cpp", "#include <gif_lib.h>"},
      {"platform/src/services.cpp", "#include <png.h>"},
      {"platform/src/services.cpp", "#include \"session/key_script.h\""},
      {"platform/include/platform/x.h", "#include \"backends/window/sdl.h\""},
      {"app/src/program.cpp", "#include \"backends/window/sdl.h\""},
      {"app/include/app/program.h", "#include \"session/key_script.h\""},
      {"motion/src/walk.cpp", "  #  include <SDL.h>"},
      {"session/src/key_session.cpp", "#include \"backends/window/sdl.h\""},
      {"session/src/key_session.cpp", "#include \"presenter.h\""},
      {"app/src/main.cpp", "#include \"tools/replay/replay.h\""},
      {"backends/window/sdl.cpp", "#include \"replay.h\""},
      {"platform/src/painter.cpp", "#include \"../../tests/e2e/harness.h\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.include);
    write(c.file, std::string("#include <vector>\n") + c.include + "\n");
    EXPECT_EQ(wrong_includes(root_).size(), 1u);
    fs::remove(root_ / c.file);
  }
}

TEST_F(PlantedInclude, TheRightDirectionsPass) {
  write("backends/window/sdl.cpp",
        "#include \"backends/window/sdl.h\"\n#include \"presenter.h\"\n"
        "#include \"session/key_script.h\"\n#include \"platform/device.h\"\n#include <SDL.h>\n");
  write("session/src/png.cpp", "#include <png.h>\n#include \"platform/device.h\"\n");
  write("app/src/main.cpp",
        "#include \"backends/window/sdl.h\"\n#include \"session/key_script.h\"\n");
  write("platform/src/painter.cpp", "#include \"painter.h\"\n");
  write("tests/e2e/e2e_test.cpp", "#include \"harness.h\"\n#include \"replay.h\"\n");
  write("bench/draw_bench.cpp", "#include \"painter.h\"\n#include \"harness.h\"\n");
  EXPECT_EQ(wrong_includes(root_), std::vector<std::string>{});
}

}  // namespace
