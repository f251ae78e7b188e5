#include "json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

const JsonNode JsonEmptyNode;

JsonNode::~JsonNode() { delete[] ownedText; }

JsonNode::JsonNode(JsonNode&& other) noexcept
    : ownedText(other.ownedText), type(other.type), value(other.value), keys(other.keys),
      count(other.count) {
  other.ownedText = nullptr;
  other.type = kJsonArray;
  other.value.word = 0;
  other.keys = nullptr;
  other.count = 0;
}

JsonNode& JsonNode::operator=(JsonNode&& other) noexcept {
  if (this != &other) {
    delete[] ownedText;
    ownedText = std::exchange(other.ownedText, nullptr);
    type = std::exchange(other.type, kJsonArray);
    value = other.value;
    other.value.word = 0;
    keys = std::exchange(other.keys, nullptr);
    count = std::exchange(other.count, 0);
  }
  return *this;
}

static inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool JsonKeyEquals(const char* a, const char* b) {
  while (*a && Lower(*a) == Lower(*b)) ++a, ++b;
  return *a == 0 && *b == 0;
}

const JsonNode& JsonNode::Find(const char* key) const {
  if (type != kJsonObject || !keys || !value.children || !key) return JsonEmptyNode;
  for (int32_t i = 0; i < count; ++i)
    if (keys[i] && JsonKeyEquals(keys[i], key)) return value.children[i];
  return JsonEmptyNode;
}

const JsonNode& JsonNode::At(int32_t index) const {
  if ((type != kJsonObject && type != kJsonArray) || !value.children || index < 0 ||
      index >= count)
    return JsonEmptyNode;
  return value.children[index];
}

const char* JsonNode::String() const {
  return (type == kJsonString && value.string) ? value.string : "";
}

void JsonReleaseTree(JsonNode& node) {
  if (node.type == kJsonObject || node.type == kJsonArray) node.value.children = nullptr;
  node.keys = nullptr;
  node.count = 0;
}

struct JsonArena::Block {
  Block* previous;
};

JsonArena::~JsonArena() {
  while (blocks_) {
    Block* b = blocks_;
    blocks_ = b->previous;
    ::operator delete(b);
  }
}

void* JsonArena::Allocate(size_t bytes) {
  constexpr size_t kAlign = alignof(JsonNode) > alignof(char*) ? alignof(JsonNode) : alignof(char*);
  constexpr size_t kBlock = 64 * 1024;
  bytes = (bytes + kAlign - 1) & ~(kAlign - 1);
  if (bytes > left_) {
    constexpr size_t header = (sizeof(Block) + kAlign - 1) & ~(kAlign - 1);
    if (bytes > SIZE_MAX - header) return nullptr;
    size_t size = bytes + header > kBlock ? bytes + header : kBlock;
    auto* b = static_cast<Block*>(::operator new(size, std::nothrow));
    if (!b) return nullptr;
    b->previous = blocks_;
    blocks_ = b;
    next_ = reinterpret_cast<char*>(b) + header;
    left_ = size - header;
  }
  void* p = next_;
  next_ += bytes;
  left_ -= bytes;
  return p;
}

// Every scan works on [p, end): end is the document's NUL or the NUL the reader wrote over
// a container's closing bracket, and nothing at or after end is read.
namespace {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The position after a comment beginning at p, or p when none begins there. A line
// comment stops before its line end; an unterminated comment runs to end.
char* SkipComment(char* p, char* end) {
  if (p[0] != '/' || p + 1 >= end) return p;
  if (p[1] == '/') {
    p += 2;
    while (p < end && *p != '\n' && *p != '\r') ++p;
    return p;
  }
  if (p[1] == '*') {
    p += 2;
    while (p + 1 < end && !(p[0] == '*' && p[1] == '/')) ++p;
    return p + 1 < end ? p + 2 : end;
  }
  return p;
}

// p at an opening quote: the closing quote, passing over backslash pairs; end when the
// string is not closed.
char* StringEnd(char* p, char* end) {
  ++p;
  while (p < end) {
    if (*p == '\\') {
      if (p + 1 >= end) return end;
      p += 2;
    } else if (*p == '"') {
      return p;
    } else {
      ++p;
    }
  }
  return end;
}

char* DigitRunEnd(char* p, char* end) {
  while (p < end && (IsDigit(*p) || *p == '.')) ++p;
  return p;
}

char* WordEnd(char* p, char* end) {
  while (p < end && *p >= 'a' && *p <= 'z') ++p;
  return p;
}

struct Bounds {
  char* close;    // the matching closing bracket, or end
  int32_t count;  // elements at depth 0 (an object's key and value count as one)
};

// One pass over a container's content that both finds its closing bracket (brackets of
// its own kind nest) and counts its elements (both kinds nest; the count stops at a
// closing bracket that would leave the content). Strings and comments are passed over
// whole in both, so that what they hold changes neither. open = close = 0 for the root,
// which has no brackets.
Bounds ScanContainer(char* p, char* end, char open, char close) {
  int32_t same = 0, depth = 0, count = 0;
  bool counting = true;
  while (p < end) {
    char c = *p;
    if (c == '"') {
      if (counting && depth == 0) ++count;
      p = StringEnd(p, end);
      if (p < end) ++p;
      continue;
    }
    if (c == '/') {
      char* q = SkipComment(p, end);
      if (q != p) {
        p = q;
        continue;
      }
    }
    if (open != 0) {
      if (c == open) {
        ++same;
      } else if (c == close) {
        if (same == 0) return Bounds{p, count};
        --same;
      }
    }
    if (counting) {
      if (c == '[' || c == '{') {
        if (depth == 0) ++count;
        ++depth;
      } else if (c == ']' || c == '}') {
        if (depth == 0)
          counting = false;
        else
          --depth;
      } else if (c == ':') {
        if (depth == 0) --count;
      } else if (IsDigit(c)) {
        if (depth == 0) ++count;
        p = DigitRunEnd(p, end);
        continue;
      } else if (c == 't' || c == 'f') {
        if (depth == 0) ++count;
        p = WordEnd(p, end);
        continue;
      }
    }
    ++p;
  }
  return Bounds{end, count};
}

// Where a container closes and how many elements it has, for every container of a text
// in text order, found in one pass with a stack. It gives what ScanContainer gives each
// container as long as every bracket is closed by one of its own kind and every string is
// closed; for any other text it reports false and each container is scanned itself.
struct Hint {
  const char* open;
  char* close;
  int32_t count;
};

bool MatchAll(char* p, char* end, std::vector<Hint>& hints, std::vector<size_t>& open,
              int32_t* rootCount) {
  int32_t root = 0;
  auto add = [&](int32_t d) {
    if (open.empty())
      root += d;
    else
      hints[open.back()].count += d;
  };
  while (p < end) {
    char c = *p;
    if (c == '"') {
      add(1);
      p = StringEnd(p, end);
      if (p >= end) return false;
      ++p;
      continue;
    }
    if (c == '/') {
      char* q = SkipComment(p, end);
      if (q != p) {
        p = q;
        continue;
      }
    }
    if (c == '[' || c == '{') {
      add(1);
      open.push_back(hints.size());
      hints.push_back(Hint{p, nullptr, 0});
    } else if (c == ']' || c == '}') {
      if (open.empty() || (*hints[open.back()].open == '[') != (c == ']')) return false;
      hints[open.back()].close = p;
      open.pop_back();
    } else if (c == ':') {
      add(-1);
    } else if (IsDigit(c)) {
      add(1);
      p = DigitRunEnd(p, end);
      continue;
    } else if (c == 't' || c == 'f') {
      add(1);
      p = WordEnd(p, end);
      continue;
    }
    ++p;
  }
  *rootCount = root;
  return open.empty();
}

class Reader {
 public:
  Reader(JsonArena& arena, const std::vector<Hint>* hints) : arena_(arena), hints_(hints) {}

  // Reads one value at or after p; false when none could be read.
  bool Value(JsonNode& node, char*& p, char* end, int depth) {
    while (p < end) {
      char* q = SkipComment(p, end);
      if (q != p) {
        p = q;
        continue;
      }
      char c = *p;
      if (c == '[' || c == '{') return Container(node, p, end, depth, c == '{');
      if (c == '"') return String(node, p, end);
      if (IsDigit(c)) return Number(node, p, end);
      if (c == 't' || c == 'f') return Boolean(node, p, end);
      ++p;
    }
    return false;
  }

  bool Members(JsonNode& node, char* p, char* end, int32_t count, int depth) {
    node.type = kJsonObject;
    if (!Allocate(node, count, true)) return count == 0;
    for (int32_t i = 0; i < node.count; ++i) {
      // The key's opening quote; comments before it are passed over.
      while (p < end) {
        char* q = SkipComment(p, end);
        if (q != p) {
          p = q;
        } else if (*p == '"') {
          break;
        } else {
          ++p;
        }
      }
      if (p >= end) return false;
      *p = 0;
      char* key = p + 1;
      char* close = StringEnd(p, end);
      if (close >= end) return false;
      *close = 0;
      p = close + 1;
      node.keys[i] = key;
      // The colon; comments and strings before it are passed over.
      while (p < end && *p != ':') {
        char* q = SkipComment(p, end);
        if (q != p) {
          p = q;
        } else if (*p == '"') {
          p = StringEnd(p, end);
          if (p < end) ++p;
        } else {
          ++p;
        }
      }
      if (p >= end) return false;
      *p++ = 0;
      if (!Value(node.value.children[i], p, end, depth + 1)) break;
    }
    return true;
  }

 private:
  // Gives node count default children (and keys); false for no or a failed allocation,
  // which leaves the node with count 0.
  bool Allocate(JsonNode& node, int32_t count, bool withKeys) {
    node.count = 0;
    if (count <= 0 || size_t(count) > SIZE_MAX / sizeof(JsonNode)) return false;
    void* nodes = arena_.Allocate(sizeof(JsonNode) * size_t(count));
    void* keys = withKeys ? arena_.Allocate(sizeof(char*) * size_t(count)) : nullptr;
    if (!nodes || (withKeys && !keys)) return false;
    JsonNode* children = static_cast<JsonNode*>(nodes);
    for (int32_t i = 0; i < count; ++i) new (children + i) JsonNode();
    if (withKeys) {
      node.keys = static_cast<char**>(keys);
      std::memset(keys, 0, sizeof(char*) * size_t(count));
    }
    node.value.children = children;
    node.count = count;
    return true;
  }

  Bounds Scan(char* p, char* end, bool object) {
    if (hints_) {
      while (nextHint_ < hints_->size() && (*hints_)[nextHint_].open < p - 1) ++nextHint_;
      if (nextHint_ < hints_->size() && (*hints_)[nextHint_].open == p - 1) {
        const Hint& h = (*hints_)[nextHint_++];
        return Bounds{h.close, h.count};
      }
    }
    return ScanContainer(p, end, object ? '{' : '[', object ? '}' : ']');
  }

  JsonArena& arena_;
  const std::vector<Hint>* hints_;
  size_t nextHint_ = 0;

  bool Container(JsonNode& node, char*& p, char* end, int depth, bool object) {
    if (depth > kJsonMaxDepth) return false;
    ++p;
    Bounds b = Scan(p, end, object);
    char* content = p;
    if (b.close < end) {
      *b.close = 0;
      p = b.close + 1;
    } else {
      p = end;
    }
    if (object) return Members(node, content, b.close, b.count, depth);
    node.type = kJsonArray;
    if (!Allocate(node, b.count, false)) return b.count == 0;
    char* q = content;
    for (int32_t i = 0; i < node.count; ++i)
      if (!Value(node.value.children[i], q, b.close, depth + 1)) break;
    return true;
  }

  static bool String(JsonNode& node, char*& p, char* end) {
    char* close = StringEnd(p, end);
    if (close >= end) return false;
    *close = 0;
    char* text = p + 1;
    char* w = text;
    for (char* r = text; r < close;) {
      if (*r == '\\' && r + 1 < close) {
        *w++ = r[1] == 'n' ? '\n' : r[1];
        r += 2;
      } else {
        *w++ = *r++;
      }
    }
    *w = 0;
    node.type = kJsonString;
    node.value.string = text;
    p = close + 1;
    return true;
  }

  // Digits, then an optional point and fraction digits; no sign, no exponent, and no
  // dependence on the process locale.
  static bool Number(JsonNode& node, char*& p, char* end) {
    char* runEnd = DigitRunEnd(p, end);
    float v = 0;
    if (std::from_chars(p, runEnd, v, std::chars_format::fixed).ec == std::errc::result_out_of_range) {
      // Too large for a float, or too small: infinity or zero, as a decimal conversion gives.
      v = 0;
      for (char* q = p; q < runEnd && *q != '.'; ++q)
        if (*q != '0') v = HUGE_VALF;
    }
    node.type = kJsonNumber;
    node.value.number = v;
    p = runEnd;
    return true;
  }

  static bool Boolean(JsonNode& node, char*& p, char* end) {
    bool t = *p == 't';
    const char* word = t ? "true" : "false";
    size_t n = t ? 4 : 5;
    if (size_t(end - p) < n || std::memcmp(p, word, n) != 0) return false;
    node.type = kJsonBoolean;
    node.value.word = t ? 1 : 0;
    p += n;
    return true;
  }
};

}  // namespace

static JsonNode Read(char* text, JsonArena* arena, bool matchFirst) {
  static JsonArena moduleArena;
  JsonNode root;
  root.type = kJsonObject;
  if (!text) return root;
  char* end = text + std::strlen(text);
  std::vector<Hint> hints;
  std::vector<size_t> open;
  int32_t count = 0;
  bool matched = false;
  if (matchFirst) {
    try {
      matched = MatchAll(text, end, hints, open, &count);
    } catch (const std::bad_alloc&) {
      matched = false;
    }
  }
  if (!matched) count = ScanContainer(text, end, 0, 0).count;
  Reader(arena ? *arena : moduleArena, matched ? &hints : nullptr)
      .Members(root, text, end, count, 0);
  return root;
}

JsonNode JsonDocument(char* text, JsonArena* arena) { return Read(text, arena, true); }

JsonNode JsonDocumentScanningEachLevel(char* text, JsonArena* arena) {
  return Read(text, arena, false);
}
