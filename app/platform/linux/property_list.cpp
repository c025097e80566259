/*
 * Turns a property-list file into the flat string Dictionary the core uses. The whole file is read
 * into memory and handed to libplist, which accepts XML or binary data, and only a top-level
 * dictionary is accepted. Its entries are walked once: ScalarText turns strings, integers,
 * booleans and reals into text and returns nothing for other kinds, so those are skipped. The
 * deleters tie libplist's tree and the strings it allocates to scopes, so each is freed on every
 * return.
 */
#include "app/platform/linux/property_list.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

namespace SetupApp::Linux {

namespace {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

struct CFree {
    void operator()(void* p) const { std::free(p); }
};
using CString = std::unique_ptr<char, CFree>;

// Reals use the stream's default format of six significant digits, so 2.5 gives "2.5" and
// 3.14159265 gives "3.14159".
std::optional<std::string> ScalarText(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        char* raw = nullptr;
        plist_get_string_val(node, &raw);
        CString text(raw);
        return std::string(text ? text.get() : "");
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return std::to_string(value);
    }
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return std::string(value ? "true" : "false");
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        std::ostringstream text;
        text << value;
        return text.str();
    }
    default:
        return std::nullopt;
    }
}

}  // namespace

std::optional<Dictionary> ReadPropertyListDictionary(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string data = bytes.str();
    // An empty file is rejected before parsing, and the length must fit the 32-bit size that
    // plist_from_memory takes.
    if (data.empty() || data.size() > std::numeric_limits<uint32_t>::max())
        return std::nullopt;

    plist_t raw = nullptr;
    // The return status is not checked; a parse failure leaves raw null, and the next check turns
    // that into std::nullopt.
    plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &raw);
    PlistPtr root(raw);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return std::nullopt;

    Dictionary dict;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(root.get(), &it);
    for (;;) {
        char* rawKey = nullptr;
        plist_t value = nullptr;
        // At the end of the dictionary the key comes back null, which ends the loop; a repeated
        // key overwrites the earlier value.
        plist_dict_next_item(root.get(), it, &rawKey, &value);
        CString key(rawKey);
        if (!key || !value)
            break;
        if (std::optional<std::string> text = ScalarText(value))
            dict[key.get()] = *text;
    }
    std::free(it);
    return dict;
}

}  // namespace SetupApp::Linux
