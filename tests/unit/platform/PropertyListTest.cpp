/*
 * Checks reading, writing and screening of property lists with a fixed binary list, hand-written
 * XML and lists assembled byte by byte. The fixed list and its expected value are shared by the
 * tests on reading, round trips and damage, so the two constants must change together. The
 * builders in the middle turn encoded objects into a complete binary list or nest arrays to a
 * wanted depth. Their results go to the parser and to the screen, with values on both sides of the
 * depth limit and of the container limit. Refused input shows up as an empty optional, which is
 * why results are compared directly with plain values.
 */
#include <gtest/gtest.h>
#include <random>
#include "support/TemporaryFolder.h"
#include "platform/PropertyList.h"
#include "platform/PropertyListScreen.h"

namespace quillora {
namespace {

// Written by another property-list implementation (Python's plistlib, binary format) from
// {CFBundleIdentifier: "de.orvik.quillora", CFBundleShortVersionString: "2.5.0", Count: 7, Flag: true,
//  Ratio: 0.5, List: ["a", 1], Nested: {K: "v"}, Blob: <data "xy">}.
const std::string binaryInfo(
    "\x62\x70\x6c\x69\x73\x74\x30\x30\xd8\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x11\x14\x54"
    "\x42\x6c\x6f\x62\x5f\x10\x12\x43\x46\x42\x75\x6e\x64\x6c\x65\x49\x64\x65\x6e\x74\x69\x66\x69\x65\x72\x5f"
    "\x10\x1a\x43\x46\x42\x75\x6e\x64\x6c\x65\x53\x68\x6f\x72\x74\x56\x65\x72\x73\x69\x6f\x6e\x53\x74\x72\x69"
    "\x6e\x67\x55\x43\x6f\x75\x6e\x74\x54\x46\x6c\x61\x67\x54\x4c\x69\x73\x74\x56\x4e\x65\x73\x74\x65\x64\x55"
    "\x52\x61\x74\x69\x6f\x42\x78\x79\x5f\x10\x11\x64\x65\x2e\x6f\x72\x76\x69\x6b\x2e\x71\x75\x69\x6c\x6c\x6f"
    "\x72\x61\x55\x32\x2e\x35\x2e\x30\x10\x07\x09\xa2\x0f\x10\x51\x61\x10\x01\xd1\x12\x13\x51\x4b\x51\x76\x23"
    "\x3f\xe0\x00\x00\x00\x00\x00\x00\x08\x19\x1e\x33\x50\x56\x5b\x60\x67\x6d\x70\x84\x8a\x8c\x8d\x90\x92\x94"
    "\x97\x99\x9b\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x15\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\xa4",
    217);

// The parsed list has to equal this as a whole, so an extra key fails a test just as a lost one
// does.
const PlistValue expectedInfo = PlistDict{
    {"CFBundleIdentifier", "de.orvik.quillora"},
    {"CFBundleShortVersionString", "2.5.0"},
    {"Count", 7},
    {"Flag", true},
    {"Ratio", 0.5},
    {"List", PlistArray{"a", 1}},
    {"Nested", PlistDict{{"K", "v"}}},
    // "Blob" is data, a type the application never uses: it is left out.
};

TEST(PropertyList, ReadsBinaryLists) {
    // binaryInfo is built with an explicit length because its bytes include NULs, at which the
    // constructor for a plain literal would stop.
    EXPECT_EQ(plist::parse(binaryInfo), expectedInfo);
}

TEST(PropertyList, ReadsXmlListsWithUnusedTypesLeftOut) {
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>Zeta</key><string>last &amp; least</string>
  <key>Alpha</key><integer>-3</integer>
  <key>When</key><date>2024-01-01T00:00:00Z</date>
  <key>Off</key><false/>
</dict>
</plist>
)";
    // When is a date and has no entry here: an unused type drops its key without making the rest
    // of the list unreadable.
    PlistValue expected = PlistDict{{"Zeta", "last & least"}, {"Alpha", -3}, {"Off", false}};
    EXPECT_EQ(plist::parse(xml), expected);
}

TEST(PropertyList, XmlRoundTripsAndEqualContentGivesEqualBytes) {
    auto first = plist::toXml(expectedInfo);
    ASSERT_TRUE(first);
    auto reread = plist::parse(*first);
    ASSERT_TRUE(reread);
    EXPECT_EQ(*reread, expectedInfo);

    // The same content built from the binary file writes the very same bytes.
    auto fromBinary = plist::toXml(*plist::parse(binaryInfo));
    // Both sides are optionals and two empty ones would be equal; the assertion on first above
    // rules that out.
    EXPECT_EQ(fromBinary, first);

    // Keys come out ascending.
    size_t a = first->find("<key>CFBundleIdentifier</key>");
    size_t b = first->find("<key>Count</key>");
    size_t c = first->find("<key>Nested</key>");
    size_t d = first->find("<key>Ratio</key>");
    // npos is the largest size_t, so a Count or Nested that is not found makes the comparison
    // after it fail.
    ASSERT_NE(a, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_LT(c, d);
    // rfind with position 0 can match only at the very start, which makes this a prefix check.
    EXPECT_EQ(first->rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
}

TEST(PropertyList, TextNeedingEscapesSurvives) {
    // Markup characters stand in the key as well as in the value, and the value ends in a two-byte
    // UTF-8 character, so escaping and encoding are tested together.
    PlistValue value = PlistDict{{"k<&>", "a<b>&\"c\" \xC3\xA4"}};
    EXPECT_EQ(plist::parse(*plist::toXml(value)), value);
}

TEST(PropertyList, GarbageGivesNothing) {
    // The two cuts of the binary list break different things. The first 100 bytes keep the header
    // but lose the end, where the reader looks for its trailer; dropping 5 bytes keeps nearly
    // everything but shifts the 32 bytes that are taken for the trailer.
    const std::string cases[] = {
        "",
        "not a property list",
        "bplist00",
        binaryInfo.substr(0, 100),
        binaryInfo.substr(0, binaryInfo.size() - 5),
        "<?xml version=\"1.0\"?><plist><dict><key>a</key>",
        "<plist version=\"1.0\"><dict><key>a</key><string>unterminated",
    };
    for (const std::string& bytes : cases) EXPECT_FALSE(plist::parse(bytes)) << bytes;
}

// A binary list from its objects, in order, with 4-byte offsets; object 0 is the root.
std::string binaryList(const std::vector<std::string>& objects, unsigned char referenceWidth = 1) {
    std::string bytes = "bplist00";
    std::vector<std::uint32_t> offsets;
    for (const std::string& object : objects) {
        // Taken before the object is appended, so it points at the object's first byte. The first
        // offset is 8, the length of the header.
        offsets.push_back(static_cast<std::uint32_t>(bytes.size()));
        bytes += object;
    }
    // Appends the lowest width bytes of value, highest byte first: 300 with width 4 becomes 0, 0,
    // 1, 44.
    auto bigEndian = [&bytes](std::uint64_t value, int width) {
        for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xFF);
    };
    // The offset table starts where the last object ends, so this must be read before bigEndian
    // makes bytes grow.
    const std::uint64_t table = bytes.size();
    for (std::uint32_t offset : offsets) bigEndian(offset, 4);
    // From here on come the 32 bytes of the trailer: six zero bytes, the two widths, then the
    // object count, the index of the root and the position of the table in 8 bytes each.
    bytes += std::string(6, '\0');
    bytes += '\x04';  // offset width
    bytes += static_cast<char>(referenceWidth);
    bigEndian(objects.size(), 8);
    bigEndian(0, 8);
    bigEndian(table, 8);
    return bytes;
}

// Building the string from a range of bytes keeps a NUL in the middle.
std::string object(std::initializer_list<unsigned char> bytes) { return std::string(bytes.begin(), bytes.end()); }

// {"a": value} with "a" as object 1 and the value as object 2.
std::string binaryDictWithValue(const std::string& value) {
    return binaryList({object({0xD1, 1, 2}), object({0x51, 'a'}), value});
}

// `count` arrays, each inside the one before.
std::string nestedBinaryArrays(std::size_t count) {
    std::vector<std::string> arrays;
    // Object i - 1 is an array whose only element is object i, so count - 1 arrays are followed by
    // the empty one that ends the chain. References take two bytes, which lets indexes go past
    // 255: object 300 is written as 1, 44.
    for (std::size_t i = 1; i < count; ++i) {
        arrays.push_back(object({0xA1, static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i & 0xFF)}));
    }
    arrays.push_back(object({0xA0}));
    return binaryList(arrays, 2);
}

// The depth includes the outermost array: 1 gives a single empty array, and 0 gives a list without
// a value.
std::string nestedXmlArrays(std::size_t depth) {
    std::string xml = "<plist version=\"1.0\">";
    for (std::size_t i = 0; i < depth; ++i) xml += "<array>";
    for (std::size_t i = 0; i < depth; ++i) xml += "</array>";
    return xml + "</plist>";
}

TEST(PropertyList, HostileListsGiveNothing) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Two arrays that each refer to the next twice unfold into 2^40 nodes in the parser.
    std::vector<std::string> unfolding;
    // Objects 0 to 39 name their successor twice and object 40 is the empty array at the end. The
    // whole list takes only 325 bytes, so a size limit alone would not stop it.
    for (unsigned char i = 0; i < 40; ++i) unfolding.push_back(object({0xA2, static_cast<unsigned char>(i + 1), static_cast<unsigned char>(i + 1)}));
    unfolding.push_back(object({0xA0}));

    const std::string nul(1, '\0');
    const Case cases[] = {
        // These aborted the process: the parser's string and key getters assert on a NUL byte.
        {"UTF-16 value with a NUL", binaryDictWithValue(object({0x62, 0x00, 0xE4, 0x00, 0x00}))},
        {"UTF-16 key with a NUL", binaryList({object({0xD1, 1, 2}), object({0x62, 0x00, 0xE4, 0x00, 0x00}), object({0x09})})},
        {"raw NUL in an XML string", "<plist version=\"1.0\"><dict><key>a</key><string>x" + nul + "y</string></dict></plist>"},
        {"raw NUL in an XML key", "<plist version=\"1.0\"><dict><key>a" + nul + "b</key><true/></dict></plist>"},
        // This overflowed the stack in the reader's recursion.
        {"50,000 nested XML arrays", nestedXmlArrays(50000)},
        // This never finished.
        {"binary containers referred to twice", binaryList(unfolding)},
        {"deeper than the reader follows", nestedXmlArrays(66)},
        {"ASCII value with a NUL", binaryDictWithValue(object({0x53, 'x', 0x00, 'y'}))},
        {"larger than any list of ours", "<plist version=\"1.0\"><string>" + std::string(plist::maxBytes, 'x') + "</string></plist>"},
    };
    // The name is printed and not the bytes, which may hold NULs or run to the size limit.
    for (const Case& item : cases) EXPECT_FALSE(plist::parse(item.bytes)) << item.name;
}

TEST(PropertyList, ListsAtTheLimitsAreRead) {
    // Root plus 64 levels below it.
    auto deepest = plist::parse(nestedXmlArrays(65));
    ASSERT_TRUE(deepest);
    const PlistValue* level = &*deepest;
    // The 65 arrays are the root and 64 below it, so 64 steps end at the innermost, empty one. The
    // assertion on the size comes before front(), which must not be called on an empty array.
    for (int i = 0; i < 64; ++i) {
        const auto* array = std::get_if<PlistArray>(&level->value);
        ASSERT_TRUE(array && array->size() == 1) << "level " << i;
        level = &array->front();
    }
    EXPECT_EQ(*level, PlistValue(PlistArray{}));

    // A leaf referred to twice is how writers share equal strings; only containers may not be shared.
    auto shared = plist::parse(binaryList({object({0xA2, 1, 1}), object({0x51, 'v'})}));
    EXPECT_EQ(shared, PlistValue(PlistArray{"v", "v"}));

    // The string is one UTF-16 unit in the binary list and comes back as two bytes of UTF-8.
    auto unicode = plist::parse(binaryDictWithValue(object({0x61, 0x00, 0xE4})));
    EXPECT_EQ(unicode, PlistValue(PlistDict{{"a", "\xC3\xA4"}}));
}

TEST(PropertyList, ScreenCountsEveryContainer) {
    // parse already refuses 66 nested arrays, so the container count is tested on passesScreen
    // directly.
    EXPECT_TRUE(plist::passesScreen(nestedBinaryArrays(plist::maxContainers)));
    EXPECT_FALSE(plist::passesScreen(nestedBinaryArrays(plist::maxContainers + 1)));
    EXPECT_TRUE(plist::passesScreen(nestedXmlArrays(plist::maxContainers)));
    EXPECT_FALSE(plist::passesScreen(nestedXmlArrays(plist::maxContainers + 1)));
    // Closing tags hidden in a comment cannot make a deep list look shallow.
    std::string hidden = nestedXmlArrays(plist::maxContainers + 1);
    // A count lowered by the two tags in the comment would start at -2 and let a list with one
    // container too many through.
    EXPECT_FALSE(plist::passesScreen("<!-- </array></array> -->" + hidden));
}

TEST(PropertyList, FilesTooLargeAreNotRead) {
    test::TemporaryFolder folder;
    const std::string small = *plist::toXml(PlistDict{{"k", "v"}});
    EXPECT_EQ(plist::readFile(folder.write("small.plist", small)), PlistValue(PlistDict{{"k", "v"}}));

    std::string padded = small;
    // Blanks between elements leave the content as it was, so only the size, now above maxBytes,
    // can make readFile refuse the file.
    padded.insert(padded.rfind("</plist>"), std::string(plist::maxBytes, ' '));
    EXPECT_FALSE(plist::readFile(folder.write("large.plist", padded)));
    EXPECT_FALSE(plist::readFile(folder / "missing.plist"));
}

TEST(PropertyList, DamagedBinaryNeverCrashes) {
    // The fixed seed damages the same bytes on each run, so a crash can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes = binaryInfo;
        // A position can be drawn twice and a new byte can equal the old one, so a round changes
        // at most four bytes. The list may therefore still be readable, and the result is not
        // checked.
        for (int flips = 0; flips < 4; ++flips) bytes[random() % bytes.size()] = static_cast<char>(random());
        (void)plist::parse(bytes);
    }
    SUCCEED();
}

} // namespace
} // namespace quillora
