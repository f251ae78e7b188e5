// Module-wide state of the frame, the loading of the description (a file named like the
// module beside the application, or the module's resource) and the language of its texts.
#pragma once

#include <cstdint>
#include <string>

#include "host_records.h"
#include "json.h"

class ExtensionDescription;

namespace Frame {
extern void* moduleHandle;        // kept by DllMain
extern char languageCode[3];      // "EN" or "FR"
extern bool descriptionFromFile;  // else from the resource
extern ExtensionDescription* description;

// Chooses the language, loads the description and builds Frame::description. Without a
// description it shows the fatal error box and ends the process.
void Init(HostServices* services);
}  // namespace Frame

// A description (or icon) file larger than this is not read.
constexpr uint32_t kMaxDescriptionBytes = 16u << 20;
// Longest path the sibling search forms (MAX_PATH less its NUL).
constexpr int kMaxSiblingPath = 259;

enum class SiblingKind { File, Folder };

// The module's own file name, without folder, with its extension replaced (or added);
// empty when the module's name cannot be had whole.
std::string SiblingName(const char* extension);
// The first existing "<folder>/<module name with extension>" of the application folder,
// its Data/Runtime folder and its parent folder, into output (kMaxSiblingPath + 1 bytes);
// only entries of the asked kind count. Empty text and false when there is none.
bool GetSiblingPath(char* output, const char* extension, SiblingKind kind = SiblingKind::File);

constexpr int kLoadedNothing = 0;
constexpr int kLoadedFile = 1;      // *data is a new[] buffer of *count + 1 bytes, NUL last
constexpr int kLoadedResource = 2;  // *data is the module's read-only resource memory

// The sibling file with that extension, else resource "ZEFT" resourceNumber. A sibling
// that cannot be read whole (or is larger than kMaxDescriptionBytes) gives nothing: the
// resource is not tried then.
int LoadJSON(const uint8_t** data, uint32_t* count, const char* extension, int resourceNumber);

// A string node's text, or the member named like the current language of any other node.
const char* LocalizedString(const JsonNode& node);
