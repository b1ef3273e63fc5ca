// An optional text that many items share, held as one pointer: user and group names, type identifiers
// and kind descriptions repeat across a listing, so each distinct text is kept once. A text may also be
// worked out only when first read (the type of every ".txt" name of a listing comes from one lookup,
// made when a view or a sort asks for it). Reads like std::optional<std::string>.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace sorvel {

class SharedText {
public:
    // A text looked up the first time any holder reads it. Sources are never destroyed while texts that
    // point to them may be read: the ones a provider makes live until the process ends.
    class Source {
    public:
        virtual ~Source() = default;
        // The text, or null for none; safe to call from any thread.
        virtual const std::string* text() const = 0;
        // Whether the text was looked up already.
        virtual bool isResolved() const = 0;
    };

    SharedText() = default;
    SharedText(std::nullopt_t) {}
    // Each distinct text is kept once for the life of the process: meant for texts of a small
    // vocabulary (names of users, groups and types, their descriptions), not for per-item data.
    SharedText(std::string_view text);
    SharedText(const std::string& text) : SharedText(std::string_view(text)) {}
    SharedText(const char* text) : SharedText(std::string_view(text)) {}
    SharedText(const std::optional<std::string>& text);
    static SharedText lookedUpBy(const Source& source);

    bool has_value() const { return text() != nullptr; }
    explicit operator bool() const { return has_value(); }
    // Like std::optional, reading an absent text with these is a programming error.
    const std::string& operator*() const { return *text(); }
    const std::string* operator->() const { return text(); }
    // Throws std::bad_optional_access when there is no text.
    const std::string& value() const;
    std::string value_or(std::string fallback) const;
    std::optional<std::string> optional() const;
    operator std::optional<std::string>() const { return optional(); }
    // Whether the text is still to be looked up (reading it, or comparing or hashing it, does that).
    bool isPending() const;

    friend bool operator==(const SharedText& a, const SharedText& b);
    friend bool operator==(const SharedText& a, std::nullopt_t) { return !a.has_value(); }
    friend bool operator==(const SharedText& a, const std::string& b) { return a.has_value() && *a == b; }
    friend bool operator==(const SharedText& a, const char* b) { return a.has_value() && *a == b; }
    friend bool operator==(const SharedText& a, const std::optional<std::string>& b);

private:
    const std::string* text() const;

    // An interned text, or a Source with the lowest bit set; 0 for none.
    std::uintptr_t bits_ = 0;
};

std::ostream& operator<<(std::ostream& out, const SharedText& text);

} // namespace sorvel

template <> struct std::hash<sorvel::SharedText> {
    std::size_t operator()(const sorvel::SharedText& text) const noexcept;
};
