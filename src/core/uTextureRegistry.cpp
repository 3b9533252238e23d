// uTextureRegistry: textures by key, and the key rule.
#include "uTextureRegistry.h"

#include <algorithm>

// Appends entries without looking for duplicates and searches them from the front, comparing keys
// as given, so a resource name has to go through TextureKey for both Add and Find to match
// whatever its case.
void TTextureRegistry::Add(const std::string& key, const TTexture& texture)
{
    Entries.emplace_back(key, texture);
}

TTexture TTextureRegistry::Find(const std::string& key) const
{
    for (const auto& [entryKey, texture] : Entries)
        if (entryKey == key)
            return texture;
    throw ETextureNotFound("texture \"" + key + "\" not found");
}

bool TTextureRegistry::Contains(const std::string& key) const
{
    return std::any_of(Entries.begin(), Entries.end(), [&](const auto& entry) { return entry.first == key; });
}

std::string LowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

std::string TextureKey(std::string_view resourceName)
{
    // The size test keeps substr from throwing on names shorter than four bytes; these, like
    // "TEX_" itself, give an empty key. "TEX_Wall" gives "wall".
    return LowerAscii(resourceName.size() > 4 ? resourceName.substr(4) : std::string_view());
}
