// The description record: AceInfo words, float flags, result types, routine tables, the
// per-kind index behind FindAceInfo, and descriptions that are out of the ordinary.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "frame/description.h"
#include "frame/dispatch.h"
#include "standin_gtest.h"

namespace {

// The description keeps pointers into its text: both live as long as the record.
struct Built {
  explicit Built(const std::string& text, HandlerList handlers = {})
      : text(text.begin(), text.end()) {
    // The terminating zero has to be added before the record is built: growing the vector
    // afterwards could move the text away from under the record's pointers.
    this->text.push_back(0);
    d = std::make_unique<ExtensionDescription>(nullptr, this->text.data(), handlers);
  }
  // Copies one record out: five fixed words and two for each parameter, so three parameters give
  // 11 words. An empty result means there is no such record; a negative count is read as no
  // parameters.
  std::vector<uint16_t> Record(AceKind kind, int32_t n) const {
    const uint16_t* r = d->FindAceInfo(kind, n);
    if (!r) return {};
    int16_t p = int16_t(r[kAceInfoParameterCount]);
    return std::vector<uint16_t>(r, r + 5 + 2 * (p < 0 ? 0 : p));
  }
  // Declared before d, so it is destroyed after it and the record's pointers stay valid to the
  // end.
  std::vector<char> text;
  std::unique_ptr<ExtensionDescription> d;
};

// Covers both ways to write a parameter, as a list and as an object, along with unknown and
// missing types. Entries follow one another without commas.
const char kFixture[] = R"(
"Actions": [
	{"Title": "First"}
	{"Title": "Three", "Parameters": [["Integer", "a"], ["Float", "b"], ["File", "c"]]}
	{"Title": "Fifth is float", "Parameters": [["Integer"], ["Integer"], ["Integer"], ["Integer"], ["Float"]]}
	{"Title": "Object form", "Parameters": [{"Type": "float", "Title": "x"}, {"Type": "text"}, {"Title": "no type"}]}
	{"Title": "Letter case", "Parameters": [["STRING"], ["filename"], ["colour"], ["Color"], ["object"], ["Vector"]]}
]
"Conditions": [
	{"Title": "%o : DUMMY"}
	{"Title": "On pair", "Triggered": true, "Parameters": [["Integer", "a"], ["Integer", "b"]]}
	{"Title": "False", "Triggered": false}
	{"Title": "Number", "Triggered": 2}
	{"Title": "Empty", "Triggered": []}
	{"Title": "Text", "Triggered": "yes"}
]
"Expressions": [
	{"Title": "X(", "Returns": "Float", "Parameters": [["Integer", "id"]]}
	{"Title": "Name(", "Returns": "Text", "Parameters": [["String"], ["Float"], ["Vector"]]}
	{"Title": "Other(", "Returns": "Quaternion"}
	{"Title": "Count(", "Returns": "Integer"}
	{"Title": "S(", "Returns": "String"}
]
)";

TEST(Description, AceInfoWordsOfTheFixture) {
  Built b(kFixture);
  using V = std::vector<uint16_t>;
  EXPECT_EQ(b.Record(AceKind::Action, 0), (V{25000, 25000, 0, 0, 0}));
  // After the five fixed words come the parameter types, then one zero word for each parameter.
  // Integer and Float share the type 22 here, so only the float flags tell them apart.
  EXPECT_EQ(b.Record(AceKind::Action, 1), (V{25001, 25001, 1, 0, 3, 22, 22, 40, 0, 0, 0}));
  EXPECT_EQ(b.Record(AceKind::Action, 3), (V{25003, 25003, 3, 0, 3, 22, 45, 0, 0, 0, 0}));
  // Type names match in any of these letter cases, both spellings of colour give 24, and the
  // unknown "Vector" gives 0.
  EXPECT_EQ(b.Record(AceKind::Action, 4),
            (V{25004, 25004, 4, 0, 6, 45, 40, 24, 24, 1, 0, 0, 0, 0, 0, 0, 0}));
  // The fourth word is 0x220 when "Triggered" is absent or counts as false, and 0 when it counts
  // as true.
  EXPECT_EQ(b.Record(AceKind::Condition, 0), (V{26000, 26000, 0, 0x220, 0}));
  EXPECT_EQ(b.Record(AceKind::Condition, 1), (V{26001, 26001, 1, 0, 2, 22, 22, 0, 0}));
  EXPECT_EQ(b.Record(AceKind::Condition, 2)[3], 0x220);
  EXPECT_EQ(b.Record(AceKind::Condition, 3)[3], 0) << "a non-zero number is true";
  EXPECT_EQ(b.Record(AceKind::Condition, 4)[3], 0x220) << "an empty container is false";
  EXPECT_EQ(b.Record(AceKind::Condition, 5)[3], 0) << "a string is true";
  // Expressions number their types differently: Integer is 1 here and 22 in an action. The fourth
  // word follows the result: 2 for Float, 1 for Text, 0 for the unknown "Quaternion".
  EXPECT_EQ(b.Record(AceKind::Expression, 0), (V{27000, 27000, 0, 2, 1, 1, 0}));
  EXPECT_EQ(b.Record(AceKind::Expression, 1), (V{27001, 27001, 1, 1, 3, 3, 1, 0, 0, 0, 0}));
  EXPECT_EQ(b.Record(AceKind::Expression, 2), (V{27002, 27002, 2, 0, 0}));
  // The next record starts right after the previous one: action 1 at byte 10.
  EXPECT_EQ(b.d->FindAceInfo(AceKind::Action, 1) - b.d->actionInfos.data(), 5);
}

TEST(Description, FloatFlagsAndResultTypes) {
  Built b(kFixture);
  // Bit i stands for parameter i. In "Three" the second parameter is the Float, which gives 0b10;
  // in the next action it is the fifth, which gives 0b10000.
  EXPECT_EQ(b.d->actionFloatFlags, (std::vector<int16_t>{0, 0b10, 0b10000, 0b1, 0}));
  EXPECT_EQ(b.d->conditionFloatFlags, (std::vector<int16_t>(6, 0)));
  EXPECT_EQ(b.d->expressionFloatFlags, (std::vector<int16_t>{0, 0b10, 0, 0, 0}));
  // Float gives 1, Text and String give 2; Integer and the unknown "Quaternion" both give 0.
  EXPECT_EQ(b.d->expressionReturnTypes, (std::vector<int8_t>{1, 2, 0, 0, 2}));
}

TEST(Description, RoutineTablesHoldOneEntryRoutinePerKindAndANull) {
  Built b(kFixture);
  // Five actions and the closing null. The entries are the same routine throughout, so the tables
  // differ only in length and kind.
  ASSERT_EQ(b.d->actionRoutines.size(), 6u);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(b.d->actionRoutines[i], reinterpret_cast<const void*>(&Frame::Action));
  EXPECT_EQ(b.d->actionRoutines[5], nullptr);
  ASSERT_EQ(b.d->conditionRoutines.size(), 7u);
  EXPECT_EQ(b.d->conditionRoutines[0], reinterpret_cast<const void*>(&Frame::Condition));
  EXPECT_EQ(b.d->conditionRoutines[6], nullptr);
  ASSERT_EQ(b.d->expressionRoutines.size(), 6u);
  EXPECT_EQ(b.d->expressionRoutines[0], reinterpret_cast<const void*>(&Frame::Expression));
  EXPECT_EQ(b.d->expressionRoutines[5], nullptr);
  // No handlers were passed to Built, so the slots stay null although the actions exist.
  for (auto* h : b.d->actionHandlers) EXPECT_EQ(h, nullptr);
}

TEST(Description, FindAceInfoIndexesEveryRecord) {
  Built b(R"("Actions": [{"Parameters": [[], [], []]} {} {"Parameters": [["Float"]]}])");
  const uint16_t* first = b.d->actionInfos.data();
  // Record 0 has three parameters and takes 11 words, record 1 has none and takes 5, so record 2
  // starts at word 16, which is byte 32.
  EXPECT_EQ((b.d->FindAceInfo(AceKind::Action, 2) - first) * 2, 32);
  EXPECT_EQ(b.d->FindAceInfo(AceKind::Action, 2)[kAceInfoCode], 2);
  for (int32_t n : {-1, 3, 1000}) EXPECT_EQ(b.d->FindAceInfo(AceKind::Action, n), nullptr) << n;
  EXPECT_EQ(b.d->FindAceInfo(AceKind::Condition, 0), nullptr);
}

TEST(Description, MissingKindsAreEmpty) {
  Built b("\"About\": {}");
  for (AceKind k : {AceKind::Action, AceKind::Condition, AceKind::Expression})
    EXPECT_EQ(b.d->Count(k), 0);
  // A kind without entries still gets its closing null, so a reader that runs to the null stops at
  // once.
  ASSERT_EQ(b.d->actionRoutines.size(), 1u);
  EXPECT_EQ(b.d->actionRoutines[0], nullptr);
  EXPECT_TRUE(b.d->conditionInfos.empty());
  EXPECT_EQ(b.d->icon.GetWidth(), 0);
}

// Descriptions a replaced file could hold: none may leave a record that overruns itself.
TEST(Description, OutOfTheOrdinaryDescriptionsStaySelfConsistent) {
  std::string many = "\"Actions\": [";
  // More entries than a 16-bit code can number.
  for (int i = 0; i < 70000; ++i) many += "{} ";
  many += "]";
  std::string wide = "\"Actions\": [{\"Parameters\": [";
  // More parameters than a signed 16-bit count can hold, the largest being 32767; read back as
  // int16_t, a count of 40000 would be negative.
  for (int i = 0; i < 40000; ++i) wide += "[\"Float\"]";
  wide += "]}]";
  const std::string texts[] = {
      many, wide, "\"Actions\": [1, \"x\", [], {\"Parameters\": 5}, {\"Parameters\": \"ab\"}]",
      "\"Actions\": {\"a\": {}}", "\"Conditions\": [{\"Triggered\": null}]",
      "\"Actions\": [{\"Parameters\": [" + std::string(200, '[') + "]}]"};
  for (const std::string& t : texts) {
    SCOPED_TRACE(t.substr(0, 60));
    Built b(t);
    for (AceKind k : {AceKind::Action, AceKind::Condition, AceKind::Expression}) {
      int32_t count = b.d->Count(k);
      EXPECT_LE(count, 0xFFFF);
      size_t words = 0;
      // Adds up the size each record claims for itself. A sum equal to the table's length means
      // the counts account for every word, with none left over.
      for (int32_t n = 0; n < count; ++n) {
        const uint16_t* r = b.d->FindAceInfo(k, n);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r[kAceInfoCode], uint16_t(n));
        int16_t p = int16_t(r[kAceInfoParameterCount]);
        ASSERT_GE(p, 0);
        words += 5 + 2 * size_t(p);
      }
      EXPECT_EQ(words, b.d->Infos(k).size());
    }
  }
}

// A 2 x 3 RGB image without alpha.
const uint8_t kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x08, 0x02, 0x00, 0x00, 0x00, 0x36,
    0x88, 0x49, 0xd6, 0x00, 0x00, 0x00, 0x11, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
    0xcf, 0xc0, 0xc0, 0xf0, 0x1f, 0x8c, 0x10, 0x14, 0x00, 0x41, 0xd3, 0x05, 0xfb, 0x4f, 0x33,
    0x81, 0x71, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// The frame linked into this program takes the program for its module: the icon file is
// named like the program, beside it.
TEST(Description, IconIsDecodedFromAPngNamedLikeTheModule) {
  char exe[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
  // A result of MAX_PATH would mean the path was cut off, and the icon would then be written under
  // a wrong name.
  ASSERT_TRUE(n > 4 && n < MAX_PATH);
  // Drops the last three letters and keeps the point: "t.exe" becomes "t.png".
  std::string png = std::string(exe, n - 3) + "png";
  HANDLE f = CreateFileA(png.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(f, kPng, sizeof kPng, &written, nullptr);
  CloseHandle(f);
  StandinRuntime host;
  // An empty description: the icon has to come from the file alone.
  std::vector<char> text = {0};
  // Also while another program holds the file open (an editor writing it, a tool about to
  // rename it).
  const struct {
    const char* what;
    DWORD access;  // 0: nobody holds it
  } holders[] = {{"not held", 0}, {"open for writing", GENERIC_WRITE}, {"open for deleting", DELETE}};
  for (const auto& h : holders) {
    SCOPED_TRACE(h.what);
    HANDLE holder = INVALID_HANDLE_VALUE;
    if (h.access) {
      // The holder shares everything, so what decides is how the frame opens the file: an open
      // that does not itself share writing or deleting fails while such a handle exists.
      holder = CreateFileA(png.c_str(), h.access,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    }
    ExtensionDescription d(host.services(), text.data(), {});
    // The icon is read while the record is constructed, so the holder is needed only up to here.
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    EXPECT_EQ(d.icon.GetWidth(), 2);
    EXPECT_EQ(d.icon.GetHeight(), 3);
    EXPECT_EQ(d.icon.GetTransparentColour() & 0xFFFFFF, 0xFF00FFu) << "no alpha plane";
  }
  {
    ExtensionDescription d(nullptr, text.data(), {});
    EXPECT_EQ(d.icon.GetWidth(), 0) << "without host services no image is decoded";
  }
  // A file left behind would be picked up as the icon by later runs of this program.
  DeleteFileA(png.c_str());
}

}  // namespace
