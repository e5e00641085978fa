#include "platform/PropertyList.h"
#include <cstdlib>
#include <limits>
#include <plist/plist.h>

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

// Types the application never uses (data, date, UID) are left out of the value.
std::optional<PlistValue> fromNode(plist_t node) {
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        std::string result = text ? text : "";
        std::free(text);
        return PlistValue(std::move(result));
    }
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
    case PLIST_ARRAY: {
        PlistArray array;
        uint32_t count = plist_array_get_size(node);
        for (uint32_t i = 0; i < count; ++i) {
            if (auto element = fromNode(plist_array_get_item(node, i))) array.push_back(std::move(*element));
        }
        return PlistValue(std::move(array));
    }
    case PLIST_DICT: {
        PlistDict dict;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        if (!iterator) return std::optional<PlistValue>(std::in_place, std::move(dict));
        while (true) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iterator, &key, &item);
            if (!item) {
                std::free(key);
                break;
            }
            auto element = fromNode(item);
            if (key && element) dict.insert_or_assign(key, std::move(*element));
            std::free(key);
        }
        std::free(iterator);
        return std::optional<PlistValue>(std::in_place, std::move(dict));
    }
    default:
        return std::nullopt;
    }
}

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
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) return std::nullopt;
    NodeHolder holder(root);
    return fromNode(root);
}

} // namespace quillora::plist
