// The description reader: a relaxed JSON dialect read in place. Strings and keys are
// terminated and unescaped inside the caller's text, which must stay alive and unmoved
// for as long as the tree is used. Lookups never fail: a missing member or index gives
// JsonEmptyNode, and lookups on it give it again.
#pragma once

#include <cstddef>
#include <cstdint>

// Node types.
constexpr int32_t kJsonString = 0;
constexpr int32_t kJsonNumber = 1;
constexpr int32_t kJsonBoolean = 2;
constexpr int32_t kJsonObject = 3;
constexpr int32_t kJsonArray = 4;

// Containers nested deeper than this fail (their parent keeps what it read before).
constexpr int kJsonMaxDepth = 64;

class JsonNode;

union JsonValue {
  char* string;         // kJsonString: into the document text
  float number;         // kJsonNumber
  int32_t word;         // the raw word (booleans: 1 true, 0 false)
  JsonNode* children;   // kJsonObject, kJsonArray: count nodes, null when none
};
static_assert(sizeof(JsonValue) == 4, "the value is one 32-bit word");

class JsonNode {
 public:
  constexpr JsonNode() : value{nullptr} {}
  ~JsonNode();
  JsonNode(const JsonNode&) = delete;
  JsonNode& operator=(const JsonNode&) = delete;
  JsonNode(JsonNode&& other) noexcept;
  JsonNode& operator=(JsonNode&& other) noexcept;

  // First member whose key equals key with A-Z taken as a-z; JsonEmptyNode otherwise
  // (also on anything that is not an object).
  const JsonNode& Find(const char* key) const;
  // Child index (members of an object by position); JsonEmptyNode outside 0..count-1.
  const JsonNode& At(int32_t index) const;
  // The text of a string node, "" for any other node.
  const char* String() const;

  bool IsString() const { return type == kJsonString; }
  bool IsNumber() const { return type == kJsonNumber; }

  char* ownedText = nullptr;   // released with the node; null for every node the reader makes
  int32_t type = kJsonArray;
  JsonValue value;
  char** keys = nullptr;       // objects: member names, parallel to the children
  int32_t count = 0;
};

// The shared empty node: an empty array. Nothing ever writes to it.
extern const JsonNode JsonEmptyNode;

// Where a tree's child and key arrays live: each container takes one array of each from
// it, and all of them go when the arena goes (node destructors are not run: the reader's
// nodes own nothing).
class JsonArena {
 public:
  JsonArena() = default;
  ~JsonArena();
  JsonArena(const JsonArena&) = delete;
  JsonArena& operator=(const JsonArena&) = delete;
  // Null when no memory is left.
  void* Allocate(size_t bytes);

 private:
  struct Block;
  Block* blocks_ = nullptr;
  char* next_ = nullptr;
  size_t left_ = 0;
};

// Reads text (NUL-terminated, writable) as the members of one object without the
// enclosing braces. Nothing is reported; what was read stands in the tree. The tree's
// arrays come from arena, or without one from an arena that lives as long as the module.
JsonNode JsonDocument(char* text, JsonArena* arena = nullptr);

// The same tree, with every container scanned on its own (JsonDocument matches all
// brackets of a well-formed text in one pass first); for tests that compare the two.
JsonNode JsonDocumentScanningEachLevel(char* text, JsonArena* arena);

// Detaches node from its child and key arrays (count 0); the arrays themselves go with
// their arena.
void JsonReleaseTree(JsonNode& node);

// A == a for the letters A to Z only.
bool JsonKeyEquals(const char* a, const char* b);
