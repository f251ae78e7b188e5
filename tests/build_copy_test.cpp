// The "Flash" companion folder: where it is found and what arrives in the build folder.
#include "frame/build_copy.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app_folder.h"
#include "child_process.h"
#include "held_file.h"

namespace {

using build_copy::CopyDirectory;
using build_copy::FindSiblingFolder;
using build_copy::PrepareBuildFolder;

// A scratch folder with wide-character paths, removed with everything in it.
class Scratch {
 public:
  // The process id keeps test programs running at the same time apart, the counter the folders of
  // one process. CreateDirectoryW fails on a name that exists, so a folder left by an earlier run
  // is skipped and the next number tried.
  Scratch() {
    wchar_t temp[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, temp);
    static unsigned counter = 0;
    for (;;) {
      path_ = std::wstring(temp, n) + L"hxcopy-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
              std::to_wstring(counter++);
      if (CreateDirectoryW(path_.c_str(), nullptr)) break;
    }
  }
  ~Scratch() { Remove(path_); }
  // No final separator.
  const std::wstring& path() const { return path_; }
  std::wstring operator/(const std::wstring& relative) const { return path_ + L"\\" + relative; }

  // Creates the levels one after another, since CreateDirectoryW makes only the last part of a
  // path. For "one\two" it makes "one", then "one\two", and returns the full path of the latter. A
  // level that exists already just makes the call fail, which is ignored.
  std::wstring Folder(const std::wstring& relative) const {
    std::wstring full = path_;
    for (size_t start = 0; start <= relative.size();) {
      size_t sep = relative.find(L'\\', start);
      if (sep == std::wstring::npos) sep = relative.size();
      full += L"\\" + relative.substr(start, sep - start);
      CreateDirectoryW(full.c_str(), nullptr);
      // After the last part sep equals the size, so start passes it and the loop ends.
      start = sep + 1;
    }
    return full;
  }
  // Makes the parent folders first, so tests can name a deep file directly. An existing file is
  // replaced. The assertion leaves only this function: the test is marked failed but runs on.
  void Write(const std::wstring& relative, const std::string& bytes) const {
    size_t sep = relative.find_last_of(L'\\');
    if (sep != std::wstring::npos) Folder(relative.substr(0, sep));
    HANDLE f = CreateFileW((*this / relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(f);
  }

  // Every file and folder below root: relative path to content ("<dir>" for a folder).
  static std::map<std::wstring, std::string> Tree(const std::wstring& root) {
    // A root that is missing or cannot be listed gives an empty map, the same as an empty folder.
    std::map<std::wstring, std::string> out;
    Walk(root, L"", out);
    return out;
  }

 private:
  // rel is empty or ends with a separator, so it can be put before a name as it is: "one\" and
  // "a.bin" give the key "one\a.bin".
  static void Walk(const std::wstring& root, const std::wstring& rel,
                   std::map<std::wstring, std::string>& out) {
    WIN32_FIND_DATAW e;
    HANDLE h = FindFirstFileW((root + L"\\" + rel + L"*").c_str(), &e);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
      std::wstring name = e.cFileName;
      if (name == L"." || name == L"..") continue;
      if (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        // Folders get an entry of their own, so a comparison also notices an empty folder that
        // arrived or is missing.
        out[rel + name] = "<dir>";
        Walk(root, rel + name + L"\\", out);
      } else {
        out[rel + name] = Read(root + L"\\" + rel + name);
      }
    } while (FindNextFileW(h, &e));
    FindClose(h);
  }
  static std::string Read(const std::wstring& path) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    // The marker keeps the file in the map, so a comparison fails on its content and not on a
    // missing name.
    if (f == INVALID_HANDLE_VALUE) return "<unreadable>";
    std::string bytes(GetFileSize(f, nullptr), '\0');
    DWORD got = 0;
    if (!bytes.empty()) ReadFile(f, &bytes[0], DWORD(bytes.size()), &got, nullptr);
    CloseHandle(f);
    // Cut to what was really read; a failed read leaves an empty string.
    bytes.resize(got);
    return bytes;
  }
  static void Remove(const std::wstring& folder) {
    WIN32_FIND_DATAW e;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &e);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = e.cFileName;
        if (name == L"." || name == L"..") continue;
        std::wstring full = folder + L"\\" + name;
        // A folder that is a reparse point is not entered: the next branch removes the link
        // itself, and what it points to keeps its content.
        if ((e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(e.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
          Remove(full);
        } else if (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          RemoveDirectoryW(full.c_str());
        } else {
          // DeleteFileW refuses a read-only file, so the attributes are reset first.
          SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
          DeleteFileW(full.c_str());
        }
      } while (FindNextFileW(h, &e));
      // The search handle must be closed before the folder is removed, as an open one would keep
      // the folder alive. The content has to be gone by then too, since RemoveDirectoryW takes
      // only empty folders.
      FindClose(h);
    }
    RemoveDirectoryW(folder.c_str());
  }

  std::wstring path_;
};

// Turns characters outside ASCII into '?', which is enough for trace messages and for comparing
// paths.
std::string Narrow(const std::wstring& s) {
  std::string out;
  for (wchar_t c : s) out += c < 128 ? char(c) : '?';
  return out;
}

// A source tree of three levels with dotfiles and dot-folders at every level.
void WriteThreeLevels(const Scratch& s, const std::wstring& root) {
  s.Write(root + L"\\top.txt", "top");
  s.Write(root + L"\\.hidden", "no");
  s.Write(root + L"\\.git\\config", "no");
  // The length is given because the text begins with a zero byte and would otherwise be taken as
  // empty. It shows that content is copied as bytes.
  s.Write(root + L"\\one\\a.bin", std::string("\0\1\2", 3));
  s.Write(root + L"\\one\\.dot", "no");
  s.Write(root + L"\\one\\two\\b.txt", "b");
  s.Write(root + L"\\one\\two\\.dot", "no");
  s.Write(root + L"\\one\\two\\three\\c.txt", "c");
  s.Write(root + L"\\one\\two\\three\\.dot", "no");
  // An empty dot-folder at the deepest level: a copy that left out only dotfiles would still bring
  // this one along.
  s.Folder(root + L"\\one\\two\\three\\.cache");
}

// The whole expected tree without the root's own name. Tests compare it for equality, so an extra
// dot entry fails them just as a missing file does.
const std::map<std::wstring, std::string> kThreeLevelsCopied = {
    {L"top.txt", "top"},
    {L"one", "<dir>"},
    {L"one\\a.bin", std::string("\0\1\2", 3)},
    {L"one\\two", "<dir>"},
    {L"one\\two\\b.txt", "b"},
    {L"one\\two\\three", "<dir>"},
    {L"one\\two\\three\\c.txt", "c"},
};

TEST(BuildCopy, ThreeLevelsArriveWithoutTheirDotEntries) {
  Scratch s;
  WriteThreeLevels(s, L"src");
  std::wstring build = s.Folder(L"build");
  CopyDirectory(s / L"src", build);
  EXPECT_EQ(Scratch::Tree(build), kThreeLevelsCopied);
}

TEST(BuildCopy, ExistingFilesAreOverwrittenAndOthersKept) {
  Scratch s;
  s.Write(L"src\\one\\two\\b.txt", "new");
  // Longer than the new content, so a copy that wrote over the start without cutting the file
  // would leave a visible tail.
  s.Write(L"build\\one\\two\\b.txt", "old and longer");
  s.Write(L"build\\mine.txt", "kept");
  CopyDirectory(s / L"src", s / L"build");
  EXPECT_EQ(Scratch::Tree(s / L"build"),
            (std::map<std::wstring, std::string>{{L"mine.txt", "kept"},
                                                 {L"one", "<dir>"},
                                                 {L"one\\two", "<dir>"},
                                                 {L"one\\two\\b.txt", "new"}}));
}

// A file another program holds open (an editor writing it, a tool about to rename it) is
// copied as it stands.
TEST(BuildCopy, FilesOtherProgramsHoldOpenAreCopied) {
  for (const FileHolder& h : kFileHolders) {
    SCOPED_TRACE(h.what);
    Scratch s;
    s.Write(L"src\\one\\held.txt", "held");
    HANDLE holder = HoldFile(s / L"src\\one\\held.txt", h);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    // The holder's handle stays open during the copy and is closed before Scratch removes the
    // tree.
    CopyDirectory(s / L"src", s.Folder(L"build"));
    CloseHandle(holder);
    EXPECT_EQ(Scratch::Tree(s / L"build"),
              (std::map<std::wstring, std::string>{{L"one", "<dir>"}, {L"one\\held.txt", "held"}}));
  }
}

TEST(BuildCopy, FolderTextsWithAndWithoutFinalSeparator) {
  const struct {
    const wchar_t* sourceEnd;
    const wchar_t* buildEnd;
  } cases[] = {{L"", L""}, {L"\\", L""}, {L"", L"\\"}, {L"\\", L"\\"}, {L"/", L"/"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(
        Narrow(std::wstring(L"source '") + c.sourceEnd + L"' build '" + c.buildEnd + L"'"));
    Scratch s;
    WriteThreeLevels(s, L"src");
    s.Folder(L"build");
    // The / binds tighter than the +, so the ending is appended to the finished path: "...\src"
    // and "\" give "...\src\".
    CopyDirectory(s / L"src" + c.sourceEnd, s / L"build" + c.buildEnd);
    EXPECT_EQ(Scratch::Tree(s / L"build"), kThreeLevelsCopied);
    // Nothing lands beside the build folder, as appending to "build" without a separator would.
    EXPECT_EQ(Scratch::Tree(s.path()).count(L"buildtop.txt"), 0u);
  }
}

TEST(BuildCopy, NamesOutsideTheCodePageArriveUnchanged) {
  Scratch s;
  // Written as escapes, so the names do not depend on the encoding of the source file. They mix
  // Latin letters with Cyrillic and Japanese ones, which a detour through a typical ANSI code page
  // would turn into other characters.
  const std::wstring folder = L"d\u00e4ta-\u0434\u0430\u043d\u043d\u044b\u0435";
  const std::wstring file = L"\u00fcber-\u65e5\u672c-\u0153.txt";
  s.Write(L"Quorvel.Flash\\" + folder + L"\\" + file, "wide");
  std::wstring build = s.Folder(L"b\u00fcild-\u03a9");
  // Only the file name of the module path matters here: its stem selects Quorvel.Flash in the
  // application folder. The content of that folder arrives directly in the build folder, without a
  // Quorvel.Flash level.
  PrepareBuildFolder(L"C:\\somewhere\\Quorvel.hxo", s.path(), build);
  EXPECT_EQ(Scratch::Tree(build), (std::map<std::wstring, std::string>{
                                      {folder, "<dir>"}, {folder + L"\\" + file, "wide"}}));
}

TEST(BuildCopy, WithoutAFlashFolderTheBuildFolderStaysAsItWas) {
  Scratch s;
  // Three near misses: a file already in the build folder, a description without its companion
  // folder, and a companion folder of another module. The snapshot shows additions as well as
  // losses.
  s.Write(L"build\\game.swf", "game");
  s.Write(L"Quorvel.json", "{}");
  s.Write(L"Other.Flash\\x.txt", "not ours");
  const auto before = Scratch::Tree(s / L"build");
  PrepareBuildFolder(L"Quorvel.hxo", s.path(), s / L"build");
  EXPECT_EQ(Scratch::Tree(s / L"build"), before);
}

// From case to case the place that won before is left out, so the next one in the order has to be
// found.
TEST(BuildCopy, FolderIsLookedUpLikeTheDescription) {
  // The application folder is "app"; its parent is the scratch folder.
  const struct {
    const wchar_t* name;
    std::vector<const wchar_t*> places;  // relative to the scratch folder
    const wchar_t* found;
  } cases[] = {
      {L"app folder wins",
       {L"app\\Quorvel.Flash", L"app\\Data\\Runtime\\Quorvel.Flash", L"Quorvel.Flash"},
       L"app/Quorvel.Flash"},
      {L"Data/Runtime next",
       {L"app\\Data\\Runtime\\Quorvel.Flash", L"Quorvel.Flash"},
       L"app/Data/Runtime/Quorvel.Flash"},
      {L"parent last", {L"Quorvel.Flash"}, L"app/../Quorvel.Flash"},
      {L"none", {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.name));
    Scratch s;
    s.Folder(L"app");
    for (const wchar_t* place : c.places) s.Folder(place);
    // The module path names a folder outside the scratch tree, so what is found comes from the
    // application folder. The answer joins its parts with "/" and keeps the ".." unresolved;
    // nothing found is an empty text.
    std::wstring found = FindSiblingFolder(s / L"app", L"X:\\modules\\Quorvel.hxo", L"Flash");
    std::wstring expected = c.found ? s.path() + L"\\" + c.found : L"";
    EXPECT_EQ(Narrow(found), Narrow(expected));
  }
}

TEST(BuildCopy, TheModuleNameDecidesTheFolderAndAFileDoesNotCount) {
  Scratch s;
  // This takes the name at the first place looked at, so the search has to go on to Data\Runtime.
  s.Write(L"Quorvel.Flash", "a file, not a folder");
  s.Folder(L"Data\\Runtime\\Quorvel.Flash");
  s.Folder(L"Renamed.Flash");
  EXPECT_EQ(Narrow(FindSiblingFolder(s.path(), L"C:\\x\\Quorvel.hxo", L"Flash")),
            Narrow(s.path() + L"/Data/Runtime/Quorvel.Flash"));
  // With the same application folder, another module name leads to another folder.
  EXPECT_EQ(Narrow(FindSiblingFolder(s.path(), L"C:\\x.y\\Renamed.hxo", L"Flash")),
            Narrow(s.path() + L"/Renamed.Flash"));
  // Only the file name's extension is replaced, not a point in a folder name.
  EXPECT_EQ(FindSiblingFolder(s.path(), L"C:\\Renamed.d\\Quorvel", L"Flash"),
            FindSiblingFolder(s.path(), L"C:\\x\\Quorvel.hxo", L"Flash"));
}

TEST(BuildCopy, ADestinationInsideTheSourceIsRefused) {
  // The source itself, a folder in it, the same folder reached through "..", and once more in
  // other letter case: comparing the path texts as given would miss the last two.
  for (const wchar_t* inside : {L"src", L"src\\build", L"src\\one\\..\\build", L"SRC\\Build"}) {
    SCOPED_TRACE(Narrow(inside));
    Scratch s;
    WriteThreeLevels(s, L"src");
    // The folder exists beforehand, so an unchanged tree cannot be put down to a missing
    // destination.
    s.Folder(L"src\\build");
    const auto before = Scratch::Tree(s / L"src");
    CopyDirectory(s / L"src", s / inside);
    EXPECT_EQ(Scratch::Tree(s / L"src"), before);
  }
}

TEST(BuildCopy, ADestinationBesideOrAboveTheSourceIsNot) {
  // "src2" shares the first letters of "src" without lying inside it.
  Scratch s;
  s.Write(L"src\\a.txt", "a");
  s.Folder(L"src2");
  CopyDirectory(s / L"src", s / L"src2");
  EXPECT_EQ(Scratch::Tree(s / L"src2").count(L"a.txt"), 1u);
  // The parent contains the source but does not lie inside it, so a.txt arrives one level above
  // its original.
  CopyDirectory(s / L"src", s.path());
  EXPECT_EQ(Scratch::Tree(s.path()).count(L"a.txt"), 1u);
}

TEST(BuildCopy, DepthIsCapped) {
  Scratch s;
  std::wstring deep = L"src";
  // Writes one file a level and goes three levels past the limit: with a limit of 8 there would be
  // 11 nested folders. src itself holds no file, so the number of files that arrive is the number
  // of levels copied.
  for (int level = 0; level <= build_copy::kMaxDepth + 2; ++level) {
    deep += L"\\d";
    s.Write(deep + L"\\f.txt", std::to_string(level));
  }
  s.Folder(L"build");
  CopyDirectory(s / L"src", s / L"build");
  int levels = 0;
  for (const auto& [path, content] : Scratch::Tree(s / L"build"))
    if (content != "<dir>") ++levels;
  EXPECT_EQ(levels, build_copy::kMaxDepth);
}

TEST(BuildCopy, ReparsePointsArePassedOver) {
  // The build made src with a.txt, a link "escape" to a folder beside it and a link "loop"
  // to src itself.
  wchar_t exe[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring links = std::wstring(exe, n);
  // The links are looked for relative to the test program's folder, not to the current directory.
  links = links.substr(0, links.find_last_of(L'\\')) + L"\\..\\test-data\\links\\src";
  for (const wchar_t* link : {L"\\escape", L"\\loop"}) {
    DWORD attributes = GetFileAttributesW((links + link).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
      GTEST_SKIP() << "the file system shows no folder links as reparse points";
  }
  Scratch s;
  s.Folder(L"build");
  CopyDirectory(links, s / L"build");
  // Following "escape" would add files from outside the source, and following "loop" would copy
  // src into itself again; a.txt alone shows that neither was entered.
  EXPECT_EQ(Scratch::Tree(s / L"build"), (std::map<std::wstring, std::string>{{L"a.txt", "a"}}));
}

// The module started by a stand-in game in its own application folder, which prepares a
// Flash build: each place holds a description and a Flash folder of the same mark.
TEST(BuildCopy, TheModuleTakesTheFolderFromWhereItWouldTakeItsDescription) {
  const struct {
    const char* what;
    const char* module;
    std::vector<std::string> places;  // folders of the game folder holding both files
    std::vector<std::string> files;   // "<name>.Flash" written as a file, not a folder
    const char* mark;                 // what arrives; null: nothing
  } cases[] = {
      {"all three", "Quorvel.hxo", {"", "Data/Runtime/", "../"}, {}, "app"},
      {"runtime and parent", "Quorvel.hxo", {"Data/Runtime/", "../"}, {}, "runtime"},
      {"parent only", "Quorvel.hxo", {"../"}, {}, "parent"},
      {"none", "Quorvel.hxo", {}, {}, nullptr},
      {"a file does not hide the next place", "Quorvel.hxo", {"Data/Runtime/"}, {""}, "runtime"},
      {"renamed", "Physics.hxo", {"Data/Runtime/"}, {}, "runtime"},
  };
  // Names the mark each place is given, so the file that arrives tells which place was used.
  const std::map<std::string, std::string> marks = {
      {"", "app"}, {"Data/Runtime/", "runtime"}, {"../", "parent"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AppFolder game("game");
    game.InstallAs("Quorvel.hxo", c.module);
    game.InstallProgram("hx_probe.exe");
    // "Physics.hxo" gives "Physics", the stem of both the description and the Flash folder.
    std::string stem = std::string(c.module).substr(0, std::string(c.module).find('.'));
    // A renamed module does not look under its old name.
    if (stem != "Quorvel") game.WriteFile("Quorvel.Flash/old.txt", "old");
    for (const std::string& place : c.places) {
      const std::string& mark = marks.at(place);
      // The same mark goes into the description's name and into the Flash folder, so the checks
      // below show whether both were taken from the same place.
      game.WriteFile(place + stem + ".json",
                     "\"About\": {\"Name\": \"" + mark + "\"}\n\"Actions\": [{}]\n");
      game.WriteFile(place + stem + ".Flash/" + mark + ".txt", mark);
    }
    for (const std::string& place : c.files) game.WriteFile(place + stem + ".Flash", "file");
    std::string build = game.MakeFolder("../build");
    // The third argument makes the probe call PrepareFlexBuild; without it only the identity
    // exports would be asked.
    ChildRun run = RunChild(game.path() + "hx_probe.exe", std::string(c.module) + " 0x300 " + build,
                            game.path());
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    // Printed after the call has returned. Without this check the case that expects an empty build
    // folder would also pass if nothing had been prepared.
    EXPECT_NE(run.output.find("flexbuild"), std::string::npos) << run.output;
    if (c.mark) {
      EXPECT_NE(run.output.find(std::string("name ") + c.mark), std::string::npos) << run.output;
    }
    std::map<std::wstring, std::string> expected;
    // The marks are plain ASCII, so widening them character by character is enough.
    if (c.mark) expected[std::wstring(c.mark, c.mark + std::strlen(c.mark)) + L".txt"] = c.mark;
    EXPECT_EQ(Scratch::Tree(std::wstring(build.begin(), build.end())), expected);
  }
}

}  // namespace
