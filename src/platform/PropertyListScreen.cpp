#include "platform/PropertyListScreen.h"
#include <cstdint>
#include <optional>
#include <vector>

namespace quillora::plist {

namespace {

constexpr std::string_view binaryMagic = "bplist00";
constexpr std::size_t trailerSize = 32;

// Big-endian unsigned integer of 1 to 8 bytes at `offset`; none when it does not fit.
std::optional<std::uint64_t> readUnsigned(std::string_view bytes, std::uint64_t offset, std::uint64_t width) {
    if (width < 1 || width > 8 || offset > bytes.size() || bytes.size() - offset < width) return std::nullopt;
    std::uint64_t value = 0;
    for (std::uint64_t i = 0; i < width; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

// A binary list's objects sit between the header and the offset table; each starts with a marker
// byte whose high half names the type and whose low half holds a short length.
class BinaryScreen {
public:
    explicit BinaryScreen(std::string_view bytes) : bytes_(bytes) {}

    bool passes() {
        if (bytes_.size() < binaryMagic.size() + trailerSize) return false;
        const std::uint64_t trailer = bytes_.size() - trailerSize;
        auto offsetWidth = readUnsigned(bytes_, trailer + 6, 1);
        auto referenceWidth = readUnsigned(bytes_, trailer + 7, 1);
        auto objectCount = readUnsigned(bytes_, trailer + 8, 8);
        auto tableStart = readUnsigned(bytes_, trailer + 24, 8);
        if (!offsetWidth || !referenceWidth || !objectCount || !tableStart) return false;
        if (*offsetWidth < 1 || *offsetWidth > 8 || *referenceWidth < 1 || *referenceWidth > 8) return false;
        if (*tableStart > trailer || *objectCount > (trailer - *tableStart) / *offsetWidth) return false;
        objectsEnd_ = *tableStart;
        referenceWidth_ = *referenceWidth;

        offsets_.reserve(*objectCount);
        std::size_t containers = 0;
        for (std::uint64_t i = 0; i < *objectCount; ++i) {
            auto offset = readUnsigned(bytes_, *tableStart + i * *offsetWidth, *offsetWidth);
            if (!offset || *offset < binaryMagic.size() || *offset >= objectsEnd_) return false;
            offsets_.push_back(*offset);
            if (isContainer(*offset) && ++containers > maxContainers) return false;
        }
        referenced_.assign(offsets_.size(), false);
        for (std::uint64_t offset : offsets_) {
            const auto marker = static_cast<unsigned char>(bytes_[offset]);
            switch (marker >> 4) {
            case 0x5:  // ASCII string, one byte per character
                if (!stringHasNoNul(offset, 1)) return false;
                break;
            case 0x6:  // UTF-16 string, two bytes per unit
                if (!stringHasNoNul(offset, 2)) return false;
                break;
            case 0xA:  // array
            case 0xB:  // ordered set
            case 0xC:  // set
                if (!referencesOnce(offset, 1)) return false;
                break;
            case 0xD:  // dictionary: keys, then values
                if (!referencesOnce(offset, 2)) return false;
                break;
            default:
                break;
            }
        }
        return true;
    }

private:
    bool isContainer(std::uint64_t offset) const {
        const int type = static_cast<unsigned char>(bytes_[offset]) >> 4;
        return type == 0xA || type == 0xB || type == 0xC || type == 0xD;
    }

    // The count in a marker's low half, or, when that is 0xF, in the integer object after it.
    // Sets `start` to the first byte after the count.
    std::optional<std::uint64_t> count(std::uint64_t offset, std::uint64_t& start) const {
        const auto marker = static_cast<unsigned char>(bytes_[offset]);
        start = offset + 1;
        if ((marker & 0x0F) != 0x0F) return marker & 0x0F;
        auto lengthMarker = readUnsigned(bytes_, start, 1);
        if (!lengthMarker || (*lengthMarker >> 4) != 0x1 || (*lengthMarker & 0x0F) > 3) return std::nullopt;
        const std::uint64_t width = std::uint64_t{1} << (*lengthMarker & 0x0F);
        auto length = readUnsigned(bytes_, start + 1, width);
        start += 1 + width;
        return length;
    }

    bool stringHasNoNul(std::uint64_t offset, std::uint64_t unitSize) const {
        std::uint64_t start = 0;
        auto units = count(offset, start);
        if (!units || start > objectsEnd_ || *units > (objectsEnd_ - start) / unitSize) return false;
        for (std::uint64_t unit = 0; unit < *units; ++unit) {
            bool allZero = true;
            for (std::uint64_t b = 0; b < unitSize; ++b) allZero = allZero && bytes_[start + unit * unitSize + b] == '\0';
            if (allZero) return false;
        }
        return true;
    }

    // The parser copies a container once for every reference to it, so a few containers that each
    // refer twice to the next one unfold into billions of nodes. A container may be referred to once.
    bool referencesOnce(std::uint64_t offset, std::uint64_t referencesPerItem) {
        std::uint64_t start = 0;
        auto items = count(offset, start);
        if (!items || start > objectsEnd_ || *items > (objectsEnd_ - start) / referencesPerItem / referenceWidth_) return false;
        for (std::uint64_t i = 0; i < *items * referencesPerItem; ++i) {
            auto index = readUnsigned(bytes_, start + i * referenceWidth_, referenceWidth_);
            if (!index || *index >= offsets_.size()) return false;
            if (!isContainer(offsets_[*index])) continue;
            if (referenced_[*index]) return false;
            referenced_[*index] = true;
        }
        return true;
    }

    std::string_view bytes_;
    std::uint64_t objectsEnd_ = 0;
    std::uint64_t referenceWidth_ = 1;
    std::vector<std::uint64_t> offsets_;
    std::vector<bool> referenced_;
};

// XML may not hold a NUL byte at all. Every "<array" or "<dict" counts as a container, also one
// inside a comment: over-counting only refuses more, while trusting closing tags could be fooled.
bool xmlPasses(std::string_view bytes) {
    if (bytes.find('\0') != std::string_view::npos) return false;
    std::size_t containers = 0;
    for (std::size_t at = bytes.find('<'); at != std::string_view::npos; at = bytes.find('<', at + 1)) {
        std::string_view tag = bytes.substr(at + 1);
        if (tag.starts_with("array") || tag.starts_with("dict")) {
            if (++containers > maxContainers) return false;
        }
    }
    return true;
}

} // namespace

bool passesScreen(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > maxBytes) return false;
    if (bytes.starts_with(binaryMagic)) return BinaryScreen(bytes).passes();
    return xmlPasses(bytes);
}

} // namespace quillora::plist
