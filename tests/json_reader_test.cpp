// The description reader: its dialect as a table of texts and the trees they give, every
// prefix of each text read in a buffer that ends at an inaccessible page, and a public
// corpus of JSON cases read raw and wrapped as one member's value.
#include <windows.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/json.h"
#include "guarded_text.h"
#include "standin_gtest.h"

namespace {

// Quotes, backslashes and line feeds are escaped so that text cannot be mistaken for the
// punctuation of the tree: x"y is written as "x\"y".
void DumpText(std::string& out, const char* s) {
  out += '"';
  for (; *s; ++s) {
    if (*s == '"' || *s == '\\') out += '\\';
    if (*s == '\n') {
      out += "\\n";
      continue;
    }
    out += *s;
  }
  out += '"';
}

// A canonical form of a tree: {key:value,...}, [a,b], "text", numbers as %g, true, false.
void Dump(std::string& out, const JsonNode& n) {
  switch (n.type) {
    case kJsonString:
      DumpText(out, n.String());
      return;
    case kJsonNumber: {
      char b[32];
      std::snprintf(b, sizeof b, "%g", double(n.value.number));
      out += b;
      return;
    }
    case kJsonBoolean:
      out += n.value.word ? "true" : "false";
      return;
    case kJsonObject:
      out += '{';
      for (int32_t i = 0; i < n.count; ++i) {
        if (i) out += ',';
        // A member can lack its key when the text is broken. It is written as ?, as in the fixture
        // with a colon inside a string.
        out += n.keys && n.keys[i] ? n.keys[i] : "?";
        out += ':';
        Dump(out, n.At(i));
      }
      out += '}';
      return;
    // Arrays come here, and so do failed and empty nodes, which are arrays with a count of 0 and
    // show as [].
    default:
      out += '[';
      for (int32_t i = 0; i < n.count; ++i) {
        if (i) out += ',';
        Dump(out, n.At(i));
      }
      out += ']';
  }
}

// Reads text at the end of a guarded buffer, both with the bracket matching pass and
// with each container scanned on its own, which must give the same tree and text.
std::string Read(const std::string& text) {
  // Two copies, because the reader writes into its text and a second pass over the same buffer
  // would meet the NULs of the first. Both stay alive until the trees are dumped.
  GuardedText t(text), u(text);
  JsonArena arena;
  JsonNode root = JsonDocument(t.data(), &arena);
  JsonNode scanned = JsonDocumentScanningEachLevel(u.data(), &arena);
  std::string out, check;
  Dump(out, root);
  Dump(check, scanned);
  EXPECT_EQ(out, check) << "each level scanned on its own";
  // Built with an explicit length, as the changed texts contain NULs that would otherwise end the
  // comparison early.
  EXPECT_EQ(std::string(t.data(), text.size()), std::string(u.data(), text.size()));
  return out;
}

struct Fixture {
  const char* what;
  std::string text;
  // Null for the two depth fixtures, whose trees are too long to write out. NestingIsLimited
  // checks those depths.
  const char* tree;
};

// Nested(2, "7") gives "a": [[7]] "b": 1. The trailing member shows whether the root goes on after
// the array.
std::string Nested(int depth, const std::string& inner) {
  return "\"a\": " + std::string(size_t(depth), '[') + inner + std::string(size_t(depth), ']') +
         " \"b\": 1";
}

// Built on first use and shared by the tests that compare trees and those that cut the texts
// short.
const std::vector<Fixture>& Fixtures() {
  static const std::vector<Fixture> fixtures = {
      {"empty text", "", "{}"},
      {"commas", "\"a\": [1, 2, 3]", "{a:[1,2,3]}"},
      {"blanks only", "\"a\": [1 2 3]", "{a:[1,2,3]}"},
      {"empty containers", "\"a\": [] \"b\": {}", "{a:[],b:{}}"},
      {"fraction and whole", "\"a\": [1.5, 2]", "{a:[1.5,2]}"},
      {"no sign, no leading point", "\"a\": -5 \"b\": .5", "{a:5,b:5}"},
      {"no exponent", "\"a\": [1e5]", "{a:[1,5]}"},
      {"second point ends the number", "\"a\": [1.2.3]", "{a:[1.2]}"},
      {"escaped quote, line feed, backslash", "\"a\": \"x\\\"y\" \"b\": \"l\\nm\" \"c\": \"p\\\\q\"",
       "{a:\"x\\\"y\",b:\"l\\nm\",c:\"p\\\\q\"}"},
      {"other escapes keep their letter", "\"a\": \"\\t\\u0041\"", "{a:\"tu0041\"}"},
      {"keys keep their backslashes", "\"k\\\"ey\": 1", "{k\\\"ey:1}"},
      {"null takes the next value", "\"a\": null \"b\": 2", "{a:\"b\"}"},
      {"stray character between members", "\"a\": 1 ` \"b\": 2", "{a:1,b:2}"},
      {"block comment before the colon", "\"a\" /* c */ : 1", "{a:1}"},
      {"line comments", "// c\n\"a\": 1 // d\r\"b\": 2 // e", "{a:1,b:2}"},
      {"outer braces", "{\"a\": 1, \"b\": 2}", "{a:1}"},
      {"unterminated comment", "\"a\": 1 /* open", "{a:1}"},
      {"unterminated string", "\"a\": 1 \"b\": \"open", "{a:1,b:[]}"},
      {"unterminated container", "\"a\": [1, [2, 3", "{a:[1,[2,3]]}"},
      {"booleans", "\"t\": true \"f\": false", "{t:true,f:false}"},
      {"True is no value", "\"a\": True 5", "{a:5}"},
      {"a short boolean fails", "\"a\": tru", "{a:[]}"},
      {"a boolean at the end of the text", "\"a\": [1, fals", "{a:[1,[]]}"},
      {"bracket inside a string", "\"a\": [\"]\", \"x\"] \"b\": 1", "{a:[\"]\",\"x\"],b:1}"},
      {"brace inside a string", "\"a\": {\"k\": \"}\"} \"b\": 2", "{a:{k:\"}\"},b:2}"},
      {"comment marks inside a string", "\"a\": \"//\" \"b\": \"/*\" \"c\": 3",
       "{a:\"//\",b:\"/*\",c:3}"},
      {"quote inside a comment before a key", "/* \"x\": 9 */ \"a\": 1", "{a:1}"},
      {"colon inside a string before the colon", "\"a\" \"b:\": 1", "{a:1,?:[]}"},
      {"a lone colon fails its array", "\"a\": [:] \"b\": 1", "{a:[],?:[]}"},
      // The count nests both kinds of bracket: the open brace hides "b" from the root.
      {"mixed brackets", "\"a\": [1, {2] \"b\": 3", "{a:[1,{?:[]}]}"},
      {"object members by position", "\"o\": {\"x\": 1 \"y\": [true]}", "{o:{x:1,y:[true]}}"},
      {"depth 64 reads", Nested(64, "7"), nullptr},
      {"depth 65 fails", Nested(65, "7"), nullptr},
      {"backslash before the end", "\"a\": \"x\\", "{a:[]}"},
  };
  return fixtures;
}

TEST(JsonReader, FixturesGiveTheirTrees) {
  for (const Fixture& f : Fixtures()) {
    if (!f.tree) continue;
    EXPECT_EQ(Read(f.text), f.tree) << f.what;
  }
}

TEST(JsonReader, NestingIsLimited) {
  // 64 levels below the root read; a 65th fails and stops its parent.
  std::string ok = Read(Nested(64, "7"));
  EXPECT_NE(ok.find("[7]"), std::string::npos);
  // The last six characters prove that the outer array was closed and b was still read.
  EXPECT_EQ(ok.substr(ok.size() - 6), "],b:1}");
  std::string deep = Read(Nested(65, "7"));
  // The 7 stands inside the level that is refused, so it must not appear anywhere in the tree.
  EXPECT_EQ(deep.find('7'), std::string::npos);
  EXPECT_EQ(deep.substr(deep.size() - 6), "],b:1}") << "the root goes on after the array";
  // Opens 100,000 brackets and closes none. The depth limit has to stop the descent here, or
  // recursion this deep could exhaust the stack.
  std::string huge = Read("\"a\": " + std::string(100000, '['));
  EXPECT_EQ(huge.substr(0, 5), "{a:[[");
}

TEST(JsonReader, EveryPrefixStaysInsideItsText) {
  for (const Fixture& f : Fixtures()) {
    SCOPED_TRACE(f.what);
    // The trees are not compared with a fixture here. What counts is that the guarded page is not
    // touched and that both ways of reading agree. n runs from the empty text to the whole one.
    for (size_t n = 0; n <= f.text.size(); ++n) Read(f.text.substr(0, n));
  }
}

TEST(JsonReader, AFailedContainerKeepsCountZero) {
  // A lone colon is no value, so the container fails. The node must still be a usable array of
  // count 0 rather than hold a partly filled list.
  GuardedText t("\"a\": [:] \"b\": {: :}");
  JsonArena arena;
  JsonNode root = JsonDocument(t.data(), &arena);
  EXPECT_EQ(root.Find("a").count, 0);
  EXPECT_EQ(root.Find("a").type, kJsonArray);
}

TEST(JsonReader, LookupsNeverFail) {
  GuardedText t("\"About\": {\"Name\": \"Q\"} \"About\": 2 \"List\": [1] \"N\": 3");
  JsonArena arena;
  JsonNode root = JsonDocument(t.data(), &arena);
  // Keys are matched without regard to case, at both levels of the chain.
  EXPECT_STREQ(root.Find("about").Find("NAME").String(), "Q");
  EXPECT_EQ(root.Find("ABOUT").type, kJsonObject) << "the first of two members";
  // Compares addresses: a failed lookup returns the one shared empty node. It can be searched
  // again, so chains like the next one need no checks in between.
  EXPECT_EQ(&root.Find("missing"), &JsonEmptyNode);
  EXPECT_EQ(&root.Find("missing").Find("x").At(0), &JsonEmptyNode);
  EXPECT_EQ(&root.Find("List").Find("x"), &JsonEmptyNode) << "an array has no members";
  EXPECT_EQ(&root.Find("N").Find("x"), &JsonEmptyNode);
  EXPECT_EQ(&root.Find("List").At(-1), &JsonEmptyNode);
  EXPECT_EQ(&root.Find("List").At(1), &JsonEmptyNode);
  // Both About members count as positions: About 0, About 1, List 2, N 3.
  EXPECT_EQ(root.At(3).value.number, 3.0f) << "members by position";
  EXPECT_STREQ(JsonEmptyNode.String(), "");
  EXPECT_EQ(JsonEmptyNode.type, kJsonArray);
  EXPECT_EQ(JsonEmptyNode.count, 0);
  EXPECT_STREQ(root.Find("List").String(), "");
  // The byte is negative where char is signed, so the comparison without case must cope with
  // values outside ASCII.
  EXPECT_EQ(&root.Find("\xC4"), &JsonEmptyNode);

  // A null text gives an empty object, not a crash, and lookups on it behave as above.
  JsonNode empty = JsonDocument(nullptr);
  EXPECT_EQ(empty.type, kJsonObject);
  EXPECT_EQ(&empty.Find("About"), &JsonEmptyNode);
}

TEST(JsonReader, NumbersDoNotFollowTheProcessLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied at once, because a later setlocale call may overwrite the string that previous points
  // to.
  std::string keep = previous ? previous : "C";
  // Tries two spellings of the French locale. If neither is installed the test still runs, and the
  // failure message says which locale was in force.
  bool switched = std::setlocale(LC_NUMERIC, "French_France.1252") != nullptr ||
                  std::setlocale(LC_NUMERIC, "fr-FR") != nullptr;
  GuardedText t("\"a\": [1.5 0.25]");
  JsonArena arena;
  JsonNode root = JsonDocument(t.data(), &arena);
  // Put back before the checks, so a failing one cannot leave the process in French. With a
  // decimal comma in force, a reader using the locale would stop at the point and give 1 for 1.5.
  std::setlocale(LC_NUMERIC, keep.c_str());
  EXPECT_EQ(root.Find("a").At(0).value.number, 1.5f) << (switched ? "in French" : "in C");
  EXPECT_EQ(root.Find("a").At(1).value.number, 0.25f);
}

TEST(JsonReader, TheReaderWritesOnlyWhereItSays) {
  std::string text = "\"a\": [1, \"x\\\"y\"] \"b\": 2.5";
  GuardedText t(text);
  JsonArena arena;
  JsonNode root = JsonDocument(t.data(), &arena);
  // NULs over the key quotes, the colons, the bracket and the string's closing quote; the
  // escaped string shortened where it stands; numbers untouched.
  std::string after(t.data(), text.size());
  // The length is passed because the literal holds NULs. In the string, the escaped quote moves
  // from offset 12 to 11 over its backslash, y to 12, and a NUL ends it at 13; 14 and 15 are the
  // old closing quote and the bracket. The string's opening quote at 9 stays.
  EXPECT_EQ(after, std::string("\0a\0\0 [1, \"x\"y\0\0\0 \0b\0\0 2.5", text.size()));
}

// The corpus lies in the shared data folder beside the repository.
std::string CorpusFolder() { return HX_JSON_CORPUS; }

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((CorpusFolder() + "\\*.json").c_str(), &fd);
  // A missing folder or one without JSON files gives an empty list, which the size check in the
  // test reports.
  if (h == INVALID_HANDLE_VALUE) return files;
  do {
    files.push_back(fd.cFileName);
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  return files;
}

std::string ReadFileBytes(const std::string& path) {
  std::string bytes;
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  // A file that cannot be opened gives empty text, the same as an empty file.
  if (f == INVALID_HANDLE_VALUE) return bytes;
  // Appending by count keeps NUL bytes, which would end a C string, inside the text.
  char buffer[65536];
  DWORD n = 0;
  while (ReadFile(f, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
  CloseHandle(f);
  return bytes;
}

TEST(JsonReader, PublicCorpusReadsRawAndWrappedWithoutFaults) {
  if (CorpusFolder().empty()) GTEST_SKIP() << "the shared JSON corpus is not beside this checkout";
  std::vector<std::string> files = CorpusFiles();
  // A folder that is configured but wrong must fail here, since the loop below would pass without
  // reading anything.
  ASSERT_GE(files.size(), 300u) << "corpus not found in " << CorpusFolder();
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    std::string bytes = ReadFileBytes(CorpusFolder() + "\\" + name);
    // No expected trees: Read itself checks that both ways of scanning agree and that nothing past
    // the end is touched.
    Read(bytes);
    // As a member's value the same bytes take another path, since the root expects keys and a bare
    // array or number has none.
    Read("\"k\": " + bytes);
  }
}

}  // namespace
