/*
 * Saves a value under HKEY_CURRENT_USER on construction and puts it back on destruction. The
 * constructor records type and bytes only when both queries succeed; the destructor then restores
 * them with Set, or calls Remove when nothing was recorded. Every method opens and closes its own
 * key handle, so none is held in between.
 */
#include "user_registry.h"

#include <windows.h>

#include "checked_call.h"

ScopedUserValue::ScopedUserValue(std::string key, std::string name)
    : key_(std::move(key)), name_(std::move(name)) {
  HKEY k;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key_.c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS)
    return;
  DWORD type = 0, size = 0;
  // The first query passes no buffer and only learns the size; the second fetches the bytes.
  if (RegQueryValueExA(k, name_.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    previous_.resize(size);
    if (RegQueryValueExA(k, name_.c_str(), nullptr, &type, previous_.data(), &size) ==
        ERROR_SUCCESS) {
      had_ = true;
      type_ = type;
      previous_.resize(size);
    }
  }
  RegCloseKey(k);
}

ScopedUserValue::~ScopedUserValue() {
  if (had_)
    Set(type_, previous_);
  else
    Remove();
}

void ScopedUserValue::Set(uint32_t type, const std::vector<uint8_t>& bytes) {
  HKEY k;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k,
                      nullptr) != ERROR_SUCCESS) {
    StandinFail("cannot create registry key " + key_);
    return;
  }
  RegSetValueExA(k, name_.c_str(), 0, type, bytes.data(), DWORD(bytes.size()));
  RegCloseKey(k);
}

void ScopedUserValue::SetDword(uint32_t value) {
  std::vector<uint8_t> bytes(4);
  // Stores the lowest byte first, as REG_DWORD needs: 0x12345678 becomes 78 56 34 12.
  for (int i = 0; i < 4; ++i) bytes[size_t(i)] = uint8_t(value >> (8 * i));
  Set(REG_DWORD, bytes);
}

void ScopedUserValue::Remove() {
  HKEY k;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key_.c_str(), 0, KEY_SET_VALUE, &k) != ERROR_SUCCESS) return;
  RegDeleteValueA(k, name_.c_str());
  RegCloseKey(k);
}
