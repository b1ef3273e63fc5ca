// The binary property-list codec against python's plistlib, both ways, and its bounds checks.
#include <random>

#include <gtest/gtest.h>

#include "SorvelPlatform/Plist/PropertyList.h"
#include "tests/SorvelPlatform/ToolRunner.h"

using namespace sorvel::platform;
using sorvel::testing::python;
using sorvel::testing::runTool;

namespace {

std::vector<std::uint8_t> bytesOf(const std::string& s)
{
    return {s.begin(), s.end()};
}

// Runs a python body with `plistlib` and `sys` imported; the body reads stdin as bytes `data`.
std::string py(const std::string& body, const std::string& input = {})
{
    auto r = runTool(std::string(python()) + " -c " +
                         sorvel::testing::shellQuote("import plistlib, sys, datetime, json\n"
                                                     "data = sys.stdin.buffer.read()\n" +
                                                     body),
                     input);
    EXPECT_EQ(r.status, 0) << body;
    return r.out;
}

PlistValue sample()
{
    return PlistValue(PlistDictionary{
        {"tags", PlistArray{"Work\n6", "Ünïcødé ✓\n2", "emoji 😀", ""}},
        {"ints", PlistArray{0, 255, 256, 65535, 65536, std::int64_t{4294967296}, -1,
                            std::int64_t{-9223372036854775807 - 1}, std::int64_t{9223372036854775807}}},
        {"real", 2.5},
        {"flags", PlistArray{true, false}},
        {"data", PlistData{{0, 1, 2, 255}}},
        {"when", PlistDate{600000000.0}},
        {"nested", PlistDictionary{{"deeper", PlistArray{PlistArray{"x"}}}}},
    });
}

const char* describeSample = R"(
def norm(v):
    if isinstance(v, dict): return {k: norm(x) for k, x in v.items()}
    if isinstance(v, list): return [norm(x) for x in v]
    if isinstance(v, bytes): return "bytes:" + v.hex()
    if isinstance(v, datetime.datetime): return "date:" + v.strftime("%Y-%m-%dT%H:%M:%S")
    return v
print(json.dumps(norm(plistlib.loads(data)), sort_keys=True, ensure_ascii=False))
)";

const char* expectedSample =
    R"({"data": "bytes:000102ff", "flags": [true, false], "ints": [0, 255, 256, 65535, 65536, 4294967296, -1, -9223372036854775808, 9223372036854775807], "nested": {"deeper": [["x"]]}, "real": 2.5, "tags": ["Work\n6", "Ünïcødé ✓\n2", "emoji 😀", ""], "when": "date:2020-01-06T10:40:00"})"
    "\n";

} // namespace

TEST(PlatformPropertyList, WrittenByUsReadByPlistlib)
{
    auto bytes = BinaryPlist::write(sample());
    EXPECT_EQ(py(describeSample, std::string(bytes.begin(), bytes.end())), expectedSample);
}

TEST(PlatformPropertyList, WrittenByPlistlibReadByUs)
{
    // Python deduplicates equal objects, which exercises shared references.
    std::string make = R"(
value = {"tags": ["Work\n6", "Ünïcødé ✓\n2", "emoji 😀", ""],
         "ints": [0, 255, 256, 65535, 65536, 4294967296, -1, -9223372036854775808, 9223372036854775807],
         "real": 2.5, "flags": [True, False], "data": bytes([0, 1, 2, 255]),
         "when": datetime.datetime(2020, 1, 6, 10, 40, 0),
         "nested": {"deeper": [["x"]]}}
sys.stdout.buffer.write(plistlib.dumps(value, fmt=plistlib.FMT_%s, sort_keys=False))
)";
    for (std::string format : {"BINARY", "XML"}) {
        SCOPED_TRACE(format);
        std::string script = make;
        auto text = py(script.replace(script.find("%s"), 2, format));
        auto value = PropertyList::read(bytesOf(text));
        // Order of keys and values: sample() lists them in the same order as the python literal.
        auto expected = sample();
        auto* dict = std::get_if<PlistDictionary>(&expected.value);
        ASSERT_TRUE(value.dictionary());
        for (const auto& [key, v] : *dict) {
            SCOPED_TRACE(key);
            const PlistValue* got = value.find(key);
            ASSERT_TRUE(got);
            EXPECT_EQ(*got, v);
        }
        // plistlib writes a 128-bit integer for values above the signed range.
        auto big =
            py("sys.stdout.buffer.write(plistlib.dumps([2**64 - 1, 2**63 - 1], fmt=plistlib.FMT_BINARY))");
        EXPECT_THROW(BinaryPlist::read(bytesOf(big)), PlistError);
    }
}

TEST(PlatformPropertyList, LongStringsAndLargeArrays)
{
    PlistArray many;
    for (int i = 0; i < 70000; ++i)
        many.push_back(std::string("item ") + std::to_string(i));
    many.push_back(std::string(100000, 'a'));
    auto bytes = BinaryPlist::write(PlistValue(many));
    EXPECT_EQ(BinaryPlist::read(bytes), PlistValue(many));
    EXPECT_EQ(py("v = plistlib.loads(data); print(len(v), v[69999], len(v[-1]))",
                 std::string(bytes.begin(), bytes.end())),
              "70001 item 69999 100000\n");
}

TEST(PlatformPropertyList, MalformedInputIsAnErrorNeverACrash)
{
    auto good = BinaryPlist::write(sample());
    // Every truncation.
    for (std::size_t n = 0; n < good.size(); ++n) {
        std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(PropertyList::tryRead(cut)) << n;
    }
    // Random corruption: either a value or PlistError, nothing else.
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        auto bad = good;
        for (int k = 0; k < 1 + round % 4; ++k)
            bad[rng() % bad.size()] = static_cast<std::uint8_t>(rng());
        try {
            (void)BinaryPlist::read(bad);
        } catch (const PlistError&) {
        }
    }
    EXPECT_FALSE(PropertyList::tryRead(bytesOf("not a plist")));
    EXPECT_FALSE(
        PropertyList::tryRead(bytesOf("<?xml version=\"1.0\"?><plist><array><string>a</array></plist>")));
}

TEST(PlatformPropertyList, SelfReferenceAndSharedBlowUpAreRefused)
{
    // One array object that contains itself: "bplist00", 0xA1 0x00, offset table [8], trailer.
    std::vector<std::uint8_t> loop = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xA1, 0x00, 0x08};
    std::vector<std::uint8_t> trailer(32, 0);
    trailer[6] = 1;
    trailer[7] = 1;
    trailer[15] = 1;  // one object
    trailer[31] = 10; // offset table at 10
    loop.insert(loop.end(), trailer.begin(), trailer.end());
    EXPECT_THROW(BinaryPlist::read(loop), PlistError);

    // 40 arrays each holding the next one twice: 2^40 values if references were followed blindly.
    std::vector<std::uint8_t> dag = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint8_t> offsets;
    for (int i = 0; i < 40; ++i) {
        offsets.push_back(static_cast<std::uint8_t>(dag.size()));
        dag.insert(dag.end(), {0xA2, static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(i + 1)});
    }
    offsets.push_back(static_cast<std::uint8_t>(dag.size()));
    dag.push_back(0x09);
    std::size_t tableAt = dag.size();
    dag.insert(dag.end(), offsets.begin(), offsets.end());
    std::vector<std::uint8_t> t2(32, 0);
    t2[6] = 1;
    t2[7] = 1;
    t2[15] = 41;
    t2[31] = static_cast<std::uint8_t>(tableAt);
    dag.insert(dag.end(), t2.begin(), t2.end());
    EXPECT_THROW(BinaryPlist::read(dag), PlistError);
}

TEST(PlatformPropertyList, SharedLongTextBlowUpIsRefused)
{
    // An array of 1000 references to an array of 1000 references to one text of 256 bytes: a few KiB
    // that would decode to 256 MB of text, well within the bound on the number of values.
    std::vector<std::uint8_t> bytes = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::size_t> offsets;
    for (std::uint8_t child : {1, 2}) {
        offsets.push_back(bytes.size());
        bytes.insert(bytes.end(), {0xAF, 0x11, 0x03, 0xE8}); // an array of 1000 one-byte references
        bytes.insert(bytes.end(), 1000, child);
    }
    offsets.push_back(bytes.size());
    bytes.insert(bytes.end(), {0x5F, 0x11, 0x01, 0x00}); // an ASCII text of 256 bytes
    bytes.insert(bytes.end(), 256, 'a');
    std::size_t tableAt = bytes.size();
    for (auto off : offsets) {
        bytes.push_back(static_cast<std::uint8_t>(off >> 8));
        bytes.push_back(static_cast<std::uint8_t>(off));
    }
    std::vector<std::uint8_t> trailer(32, 0);
    trailer[6] = 2; // offset size
    trailer[7] = 1; // reference size
    trailer[15] = 3;
    trailer[30] = static_cast<std::uint8_t>(tableAt >> 8);
    trailer[31] = static_cast<std::uint8_t>(tableAt);
    bytes.insert(bytes.end(), trailer.begin(), trailer.end());
    EXPECT_THROW(BinaryPlist::read(bytes), PlistError);
    EXPECT_FALSE(PropertyList::tryRead(bytes));

    // The same shape with a short text stays readable.
    std::vector<std::uint8_t> small(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(offsets[2]));
    small.insert(small.end(), {0x52, 'o', 'k'});
    std::size_t smallTable = small.size();
    for (auto off : offsets) {
        small.push_back(static_cast<std::uint8_t>(off >> 8));
        small.push_back(static_cast<std::uint8_t>(off));
    }
    trailer[30] = static_cast<std::uint8_t>(smallTable >> 8);
    trailer[31] = static_cast<std::uint8_t>(smallTable);
    small.insert(small.end(), trailer.begin(), trailer.end());
    auto value = BinaryPlist::read(small);
    ASSERT_TRUE(value.array());
    ASSERT_EQ(value.array()->size(), 1000u);
    ASSERT_TRUE(value.array()->back().array());
    EXPECT_EQ(*value.array()->back().array()->back().string(), "ok");
}
