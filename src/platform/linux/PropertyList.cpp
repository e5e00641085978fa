#include "platform/PropertyList.h"
#include <cstdlib>
#include <plist/plist.h>
#include "platform/Files.h"
#include "platform/PropertyListScreen.h"

namespace quillora::plist {

namespace {

struct NodeDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using NodeHolder = std::unique_ptr<void, NodeDeleter>;

plist_t toNode(const PlistValue& value) {
    return std::visit(
        [](const auto& item) -> plist_t {
            using T = std::decay_t<decltype(item)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return plist_new_string(item.c_str());
            } else if constexpr (std::is_same_v<T, bool>) {
                return plist_new_bool(item ? 1 : 0);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return plist_new_uint(static_cast<uint64_t>(item));
            } else if constexpr (std::is_same_v<T, double>) {
                return plist_new_real(item);
            } else if constexpr (std::is_same_v<T, PlistArray>) {
                plist_t array = plist_new_array();
                for (const PlistValue& element : item) plist_array_append_item(array, toNode(element));
                return array;
            } else {
                // std::map iterates keys ascending, and the writer keeps insertion order.
                plist_t dict = plist_new_dict();
                for (const auto& [key, element] : item) plist_dict_set_item(dict, key.c_str(), toNode(element));
                return dict;
            }
        },
        value.value);
}

// Deeper than any list the application reads or writes; a deeper one is hostile and the reader's
// own recursion must not follow it.
constexpr int maxDepth = 64;

// Types the application never uses (data, date, UID) are left out of the value. A list the reader
// refuses (too deep, a string with a NUL byte) leaves `refused` set and gives nothing at all.
class NodeReader {
public:
    bool refused = false;

    std::optional<PlistValue> read(plist_t node, int depth) {
        if (depth > maxDepth) return refuse();
        switch (plist_get_node_type(node)) {
        case PLIST_STRING: return readString(node);
        case PLIST_BOOLEAN: {
            uint8_t flag = 0;
            plist_get_bool_val(node, &flag);
            return PlistValue(flag != 0);
        }
        case PLIST_UINT: {
            uint64_t number = 0;
            plist_get_uint_val(node, &number);
            return PlistValue(static_cast<std::int64_t>(number));
        }
        case PLIST_REAL: {
            double number = 0;
            plist_get_real_val(node, &number);
            return PlistValue(number);
        }
        case PLIST_ARRAY: return readArray(node, depth);
        case PLIST_DICT: return readDict(node, depth);
        default: return std::nullopt;
        }
    }

private:
    std::optional<PlistValue> refuse() {
        refused = true;
        return std::nullopt;
    }

    // The copying string getter asserts that the text holds no NUL byte and aborts on one; the
    // pointer getter reports the stored length, so such a string is seen and refused instead.
    std::optional<PlistValue> readString(plist_t node) {
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        if (!text) return PlistValue(std::string());
        std::string result(text, length);
        if (result.find('\0') != std::string::npos) return refuse();
        return PlistValue(std::move(result));
    }

    std::optional<PlistValue> readArray(plist_t node, int depth) {
        PlistArray array;
        uint32_t count = plist_array_get_size(node);
        for (uint32_t i = 0; i < count && !refused; ++i) {
            if (auto element = read(plist_array_get_item(node, i), depth + 1)) array.push_back(std::move(*element));
        }
        if (refused) return std::nullopt;
        return std::optional<PlistValue>(std::in_place, std::move(array));
    }

    // Keys have only a copying getter, which asserts like the string one: the screen has refused
    // every list whose keys could hold a NUL byte before it was parsed.
    std::optional<PlistValue> readDict(plist_t node, int depth) {
        PlistDict dict;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        if (!iterator) return std::optional<PlistValue>(std::in_place, std::move(dict));
        while (!refused) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iterator, &key, &item);
            if (!item) {
                std::free(key);
                break;
            }
            auto element = read(item, depth + 1);
            if (key && element) dict.insert_or_assign(key, std::move(*element));
            std::free(key);
        }
        std::free(iterator);
        if (refused) return std::nullopt;
        return std::optional<PlistValue>(std::in_place, std::move(dict));
    }
};

} // namespace

std::optional<std::string> toXml(const PlistValue& value) {
    NodeHolder root(toNode(value));
    if (!root) return std::nullopt;
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    if (!xml) return std::nullopt;
    std::string result(xml, length);
    plist_to_xml_free(xml);
    return result;
}

std::optional<PlistValue> parse(const std::string& bytes) {
    if (!passesScreen(bytes)) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) return std::nullopt;
    NodeHolder holder(root);
    NodeReader reader;
    auto value = reader.read(root, 0);
    if (reader.refused) return std::nullopt;
    return value;
}

std::optional<PlistValue> readFile(const std::filesystem::path& file) {
    auto bytes = files::read(file, maxBytes);
    if (!bytes) return std::nullopt;
    return parse(*bytes);
}

} // namespace quillora::plist
