// The upload of a 32-bit host image into an OpenGL texture, shared by Kolvane and Merisk:
// filters, wrap modes, the alpha byte from the alpha plane or the colour key, and the
// pixels with or without mipmaps, into the current context.
#pragma once

#include <cstdint>

class HostSurface;

struct UploadSettings {
  bool minLinear = false;  // minifying filter
  bool magLinear = false;  // magnification filter
  bool repeatS = false;    // horizontal
  bool repeatT = false;    // vertical
  bool mipmaps = false;
  bool keyed = false;      // texels of colour key get alpha 0; without a key all are opaque
  uint32_t key = 0;        // 0x..RRGGBB, low 24 bits compared
};

// A new texture name of the current context; 0 when there is no context or none is given.
uint32_t NewTextureName();

enum class UploadResult {
  Uploaded,
  NoImage,  // the host's pitch is 0 or less: nothing was set or uploaded
  Refused,  // no buffer, no size, more bytes than INT32_MAX, or OpenGL refused it
};

// Binds texture and fills it from the surface, which stays bound afterwards. The pixels
// are changed in place (their alpha bytes), so pass a copy that belongs to the caller.
// Unless Uploaded, the texture holds no image of the surface.
UploadResult UploadSurface(HostSurface& surface, uint32_t texture,
                           const UploadSettings& settings);

// Copies into `copy` (an empty surface) the whole image of a 32-bit prototype's format,
// and gives the source's transparent colour.
void CopyToSurface32(HostSurface& source, HostSurface& copy, uint32_t& key);

// The same for an image of the application's image bank; false when it cannot be attached.
bool CopyBankImage(uint32_t applicationId, uint32_t imageHandle, HostSurface& copy,
                   uint32_t& key);
