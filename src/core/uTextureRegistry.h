// uTextureRegistry: the controller's textures by name (TTextureRegistry) and the
// rule that turns a resource name into a registry key. Depends on uGL (TTexture)
// and uShared (errors).
#pragma once

#include "uGL.h"
#include "uShared.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Raised by TTextureRegistry::Find when no entry has the key.
class ETextureNotFound final : public EMorvelError {
public:
    using EMorvelError::EMorvelError;
    const char* Kind() const noexcept override { return "ETextureNotFound"; }
};

// Textures by key, in the order added; the first entry with a key wins.
class TTextureRegistry {
public:
    void Add(const std::string& key, const TTexture& texture);
    // A copy of the first entry's texture whose key equals key byte for byte.
    TTexture Find(const std::string& key) const;
    // True when an entry has the key.
    bool Contains(const std::string& key) const;
    std::size_t Count() const { return Entries.size(); }

private:
    std::vector<std::pair<std::string, TTexture>> Entries;
};

// ASCII letters A-Z lower-cased; every other byte unchanged.
std::string LowerAscii(std::string_view s);

// The registry key of a resource name: the first four bytes ("TEX_") dropped,
// then lower-cased.
std::string TextureKey(std::string_view resourceName);
