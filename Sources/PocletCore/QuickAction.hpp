// What to do with files that arrive without a command: extract, pack, refuse
// as an archive kind that is not extracted, or nothing. Decided from the
// items' kinds and extensions alone; no file is opened.
#pragma once

#include <set>
#include <string>
#include <vector>

struct QuickAction {
    enum class Kind {
        unsupported,  // every item looks like an archive, one is of a kind not extracted
        pack,
        unpack,
        empty,        // nothing usable was given
    };

    Kind kind = Kind::empty;
    std::string extension;  // unsupported only: the first unhandled extension, upper-cased

    static QuickAction unsupported(std::string extension) { return {Kind::unsupported, std::move(extension)}; }
    static QuickAction pack() { return {Kind::pack, {}}; }
    static QuickAction unpack() { return {Kind::unpack, {}}; }
    static QuickAction empty() { return {Kind::empty, {}}; }

    // The decision for a list of items. Each item is a URL ("file:///...",
    // percent-encoded) or an absolute path; any other URL makes the list
    // empty. A URL or path ending in "/" counts as a folder, as does an item
    // whose link status says folder; links and missing files are judged by
    // their name's extension.
    static QuickAction decide(const std::vector<std::string>& urls);

    // The lower-case extensions the system extracts: zip, egg, alz, rar, 7z.
    static const std::set<std::string>& formats();

    bool operator==(const QuickAction&) const = default;
};
