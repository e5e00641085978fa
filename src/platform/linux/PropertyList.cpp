#include "platform/PropertyList.h"
#include <cstdlib>
#include "platform/Files.h"
#include "platform/PropertyListScreen.h"
#include "platform/linux/PlistLibrary.h"

namespace quillora::plist {

namespace {

// Frees a tree with the loaded library's own call.
class NodeHolder {
public:
    NodeHolder(const PlistLibrary& lib, plist_t node) : lib_(lib), node_(node) {}
    ~NodeHolder() {
        if (node_) lib_.free(node_);
    }
    NodeHolder(const NodeHolder&) = delete;
    NodeHolder& operator=(const NodeHolder&) = delete;
    plist_t get() const { return node_; }
    explicit operator bool() const { return node_ != nullptr; }

private:
    const PlistLibrary& lib_;
    plist_t node_;
};

plist_t toNode(const PlistLibrary& lib, const PlistValue& value) {
    return std::visit(
        [&lib](const auto& item) -> plist_t {
            using T = std::decay_t<decltype(item)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return lib.newString(item.c_str());
            } else if constexpr (std::is_same_v<T, bool>) {
                return lib.newBool(item ? 1 : 0);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return lib.newUint(static_cast<uint64_t>(item));
            } else if constexpr (std::is_same_v<T, double>) {
                return lib.newReal(item);
            } else if constexpr (std::is_same_v<T, PlistArray>) {
                plist_t array = lib.newArray();
                for (const PlistValue& element : item) lib.arrayAppendItem(array, toNode(lib, element));
                return array;
            } else {
                // std::map iterates keys ascending, and the writer keeps insertion order.
                plist_t dict = lib.newDict();
                for (const auto& [key, element] : item) lib.dictSetItem(dict, key.c_str(), toNode(lib, element));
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
    explicit NodeReader(const PlistLibrary& library) : lib(library) {}
    bool refused = false;

    std::optional<PlistValue> read(plist_t node, int depth) {
        if (depth > maxDepth) return refuse();
        switch (lib.getNodeType(node)) {
        case PLIST_STRING: return readString(node);
        case PLIST_BOOLEAN: {
            uint8_t flag = 0;
            lib.getBoolVal(node, &flag);
            return PlistValue(flag != 0);
        }
        case PLIST_UINT: {
            uint64_t number = 0;
            lib.getUintVal(node, &number);
            return PlistValue(static_cast<std::int64_t>(number));
        }
        case PLIST_REAL: {
            double number = 0;
            lib.getRealVal(node, &number);
            return PlistValue(number);
        }
        case PLIST_ARRAY: return readArray(node, depth);
        case PLIST_DICT: return readDict(node, depth);
        default: return std::nullopt;
        }
    }

private:
    const PlistLibrary& lib;

    std::optional<PlistValue> refuse() {
        refused = true;
        return std::nullopt;
    }

    // The copying string getter asserts that the text holds no NUL byte and aborts on one; the
    // pointer getter reports the stored length, so such a string is seen and refused instead.
    std::optional<PlistValue> readString(plist_t node) {
        uint64_t length = 0;
        const char* text = lib.getStringPtr(node, &length);
        if (!text) return PlistValue(std::string());
        std::string result(text, length);
        if (result.find('\0') != std::string::npos) return refuse();
        return PlistValue(std::move(result));
    }

    std::optional<PlistValue> readArray(plist_t node, int depth) {
        PlistArray array;
        uint32_t count = lib.arrayGetSize(node);
        for (uint32_t i = 0; i < count && !refused; ++i) {
            if (auto element = read(lib.arrayGetItem(node, i), depth + 1)) array.push_back(std::move(*element));
        }
        if (refused) return std::nullopt;
        return std::optional<PlistValue>(std::in_place, std::move(array));
    }

    // Keys have only a copying getter, which asserts like the string one: the screen has refused
    // every list whose keys could hold a NUL byte before it was parsed.
    std::optional<PlistValue> readDict(plist_t node, int depth) {
        PlistDict dict;
        plist_dict_iter iterator = nullptr;
        lib.dictNewIter(node, &iterator);
        if (!iterator) return std::optional<PlistValue>(std::in_place, std::move(dict));
        while (!refused) {
            char* key = nullptr;
            plist_t item = nullptr;
            lib.dictNextItem(node, iterator, &key, &item);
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
    const PlistLibrary* lib = PlistLibrary::get();
    if (!lib) return std::nullopt;
    NodeHolder root(*lib, toNode(*lib, value));
    if (!root) return std::nullopt;
    char* xml = nullptr;
    uint32_t length = 0;
    lib->toXml(root.get(), &xml, &length);
    if (!xml) return std::nullopt;
    std::string result(xml, length);
    lib->freeXml(xml);
    return result;
}

std::optional<PlistValue> parse(const std::string& bytes) {
    if (!passesScreen(bytes)) return std::nullopt;
    const PlistLibrary* lib = PlistLibrary::get();
    if (!lib) return std::nullopt;
    plist_t root = lib->fromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (!root) return std::nullopt;
    NodeHolder holder(*lib, root);
    NodeReader reader(*lib);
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
