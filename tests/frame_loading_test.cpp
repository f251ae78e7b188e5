// How Quorvel.hxo finds its description: started by a stand-in game (hx_probe) in an
// application folder of its own, with description files beside it, in its Data/Runtime
// folder and in its parent folder, under the module's own name; and the fatal path when
// a description is there but cannot be read.
#include <windows.h>

#include <map>
#include <sstream>

#include "child_process.h"
#include "held_file.h"
#include "quorvel_counts.h"
#include "standin_gtest.h"

namespace {

// Runs the module in a child process for each case and judges it by what that process prints, its
// exit code and the message boxes it raised. A Game sets up the folder with the module and the
// probe, the test writes its description files, and Start runs the probe and turns its output into
// Answers. Files must be in place before Start, since the lookup happens inside the child. A new
// process for each start means no description stays loaded from one case to the next.
std::string Description(const std::string& name, const std::string& extra = "") {
  // The two empty actions give a description from a file the counts 0 2 0, which the built-in one
  // does not have. The extra text lands inside About.
  return "\"About\": {\"Name\": \"" + name + "\" \"Identifier\": \"QVRL\" " + extra +
         "}\n\"Actions\": [{} {}]\n";
}

// A multimap because a key can be printed more than once, as dependency is.
struct Answers {
  ChildRun run;
  std::multimap<std::string, std::string> lines;
  std::string One(const std::string& key) const {
    auto it = lines.find(key);
    return it == lines.end() ? "<none>" : it->second;
  }
  // Equal keys keep their insertion order in a multimap, so the values come back in the order the
  // probe printed them.
  std::vector<std::string> All(const std::string& key) const {
    std::vector<std::string> out;
    auto range = lines.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
    return out;
  }
};

class Game {
 public:
  explicit Game(const std::string& moduleFile = "Quorvel.hxo") : app_("game"), module_(moduleFile) {
    app_.InstallAs("Quorvel.hxo", moduleFile);
    app_.InstallProgram("hx_probe.exe");
  }
  AppFolder& app() { return app_; }
  Answers Start(const std::string& version = "0x300") {
    Answers a;
    a.run = RunChild(app_.path() + "hx_probe.exe", module_ + " " + version, app_.path());
    std::istringstream in(a.run.output);
    std::string line;
    while (std::getline(in, line)) {
      // getline strips the newline only; the carriage return of a Windows line end would otherwise
      // stay in the value and break the comparisons.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Splits at the first space only, so "counts 0 2 0" gives the key counts and the value "0 2
      // 0". A line without a space becomes a key with an empty value.
      size_t space = line.find(' ');
      a.lines.emplace(line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1));
    }
    return a;
  }

 private:
  AppFolder app_;
  std::string module_;
};

struct PlaceCase {
  const char* what;
  const char* module;
  std::vector<std::pair<std::string, std::string>> files;  // relative path, name inside
  std::vector<std::string> folders;
  const char* expected;  // the Name that wins; "Quorvel" is the built-in description
};

TEST(DescriptionLookup, FirstOfTheThreePlacesWinsOverTheResource) {
  // Files named "other" carry the old module name and must lose whenever the module is renamed.
  // With Quorvel.v2.hxo only the last extension is replaced: cutting at the first point would find
  // Quorvel.json and answer "other".
  const PlaceCase cases[] = {
      {"all three", "Quorvel.hxo",
       {{"Quorvel.json", "app"}, {"Data/Runtime/Quorvel.json", "runtime"}, {"../Quorvel.json", "parent"}},
       {}, "app"},
      {"runtime and parent", "Quorvel.hxo",
       {{"Data/Runtime/Quorvel.json", "runtime"}, {"../Quorvel.json", "parent"}}, {}, "runtime"},
      {"parent only", "Quorvel.hxo", {{"../Quorvel.json", "parent"}}, {}, "parent"},
      {"none", "Quorvel.hxo", {}, {}, "Quorvel"},
      {"renamed, all three", "Physics.hxo",
       {{"Quorvel.json", "other"}, {"Physics.json", "app"}, {"Data/Runtime/Physics.json", "runtime"},
        {"../Physics.json", "parent"}},
       {}, "app"},
      {"renamed, runtime", "Physics.hxo",
       {{"Quorvel.json", "other"}, {"Data/Runtime/Physics.json", "runtime"}}, {}, "runtime"},
      {"renamed, parent", "Physics.hxo", {{"../Physics.json", "parent"}}, {}, "parent"},
      {"renamed, only the old name", "Physics.hxo", {{"Quorvel.json", "other"}}, {}, "Quorvel"},
      {"points in the name", "Quorvel.v2.hxo",
       {{"Quorvel.json", "other"}, {"Quorvel.v2.json", "app"}}, {}, "app"},
      {"a folder named like the file", "Quorvel.hxo", {}, {"Quorvel.json"}, "Quorvel"},
      {"a folder does not hide the next place", "Quorvel.hxo",
       {{"Data/Runtime/Quorvel.json", "runtime"}}, {"Quorvel.json"}, "runtime"},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so files of one row cannot satisfy the next.
    Game game(c.module);
    for (auto& f : c.files) game.app().WriteFile(f.first, Description(f.second));
    for (auto& d : c.folders) game.app().MakeFolder(d);
    Answers a = game.Start();
    ASSERT_TRUE(a.run.started);
    EXPECT_FALSE(a.run.timedOut);
    EXPECT_EQ(a.run.exitCode, 0u) << a.run.output;
    EXPECT_TRUE(a.run.boxes.empty());
    EXPECT_EQ(a.One("name"), c.expected);
  }
}

TEST(DescriptionLookup, DependenciesNameTheDescriptionFileFirst) {
  {
    Game game;
    game.app().WriteFile("Quorvel.json",
                         Description("file", "\"Dependencies\": [\"a.dll\", 7, \"b.dat\"] "
                                             "\"Help\": {\"EN\": \"h.chm\"}"));
    Answers a = game.Start();
    // The 7 is not a string and comes back as an empty entry in its place, so the entries after it
    // keep their positions.
    EXPECT_EQ(a.All("dependency"), (std::vector<std::string>{"Quorvel.json", "a.dll", "", "b.dat"}));
    EXPECT_EQ(a.One("help"), "") << "the help file is a plain string";
    // Conditions, actions, expressions, in that order.
    EXPECT_EQ(a.One("counts"), "0 2 0");
  }
  {
    Game game("Physics.hxo");
    game.app().WriteFile("../Physics.json", Description("file"));
    // The bare file name, although the file was found in the parent folder.
    EXPECT_EQ(game.Start().All("dependency"), (std::vector<std::string>{"Physics.json"}));
  }
  {
    Game game;
    Answers a = game.Start();
    EXPECT_TRUE(a.All("dependency").empty()) << "from the resource";
    EXPECT_EQ(a.One("help"), "Help/NoHelp.chm");
    EXPECT_EQ(a.One("counts"), std::to_string(quorvel_counts::kConditions) + " " +
                                   std::to_string(quorvel_counts::kActions) + " " +
                                   std::to_string(quorvel_counts::kExpressions));
  }
}

// A description another program holds open (an editor writing it, a tool about to rename
// it) is read as it stands.
TEST(DescriptionLookup, ADescriptionOtherProgramsHoldOpenIsRead) {
  for (const FileHolder& h : kFileHolders) {
    SCOPED_TRACE(h.what);
    Game game;
    std::string path = game.app().WriteFile("Quorvel.json", Description("held"));
    HANDLE holder = HoldFile(path, h);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    Answers a = game.Start();
    // Closed only after the child has ended, so the file was held for the whole lookup, and before
    // the assertions, so that a failing one does not leave it open.
    CloseHandle(holder);
    ASSERT_TRUE(a.run.started);
    EXPECT_EQ(a.run.exitCode, 0u) << a.run.output;
    EXPECT_TRUE(a.run.boxes.empty());
    EXPECT_EQ(a.One("name"), "held");
  }
}

// The fatal assertions return from this function only, so a caller still reaches its own clean-up,
// such as closing the lock.
void ExpectFatal(const Answers& a) {
  ASSERT_TRUE(a.run.started);
  EXPECT_FALSE(a.run.timedOut) << "the box was not dismissed or the process went on";
  EXPECT_NE(a.run.exitCode, 0u);
  // The probe must not get as far as reporting that the module was initialized.
  EXPECT_EQ(a.One("initialized"), "<none>") << a.run.output;
  ASSERT_EQ(a.run.boxes.size(), 1u);
  EXPECT_EQ(a.run.boxes[0].caption, "ZEFT SDK - Error");
  EXPECT_EQ(a.run.boxes[0].text, "JSON file not found on disk or in HXO resources");
}

TEST(DescriptionLookup, ADescriptionThatCannotBeReadEndsTheGameWithTheErrorBox) {
  {
    SCOPED_TRACE("locked by another program");
    Game game;
    std::string path = game.app().WriteFile("Quorvel.json", Description("locked"));
    // Share mode 0 refuses every other open while this handle lives. The file exists but cannot be
    // read, and the built-in description must not step in for it.
    HANDLE lock = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    ExpectFatal(game.Start());
    CloseHandle(lock);
  }
  {
    SCOPED_TRACE("larger than a description can be");
    Game game;
    std::string big = Description("big");
    // One byte over 16 MiB: 16,777,217 bytes. Padding with spaces leaves the size as the only
    // thing wrong.
    big.resize((16u << 20) + 1, ' ');
    // Put in the second place, to show that a bad file there is as fatal as one beside the module.
    game.app().WriteFile("Data/Runtime/Quorvel.json", big);
    ExpectFatal(game.Start());
  }
}

}  // namespace
