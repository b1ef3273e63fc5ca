#include "SorvelBase/Model/SharedText.h"

#include <mutex>
#include <ostream>
#include <shared_mutex>
#include <unordered_set>

namespace sorvel {

namespace {

struct TransparentHash : std::hash<std::string_view> {
    using is_transparent = void;
};

struct Pool {
    std::shared_mutex lock;
    // Nodes never move, so a pointer to a kept text stays valid.
    std::unordered_set<std::string, TransparentHash, std::equal_to<>> texts;
};

// Never destroyed: items held by objects that outlive main may still read their texts.
Pool& pool()
{
    static auto* instance = new Pool;
    return *instance;
}

const std::string* intern(std::string_view text)
{
    auto& p = pool();
    {
        std::shared_lock read(p.lock);
        if (auto found = p.texts.find(text); found != p.texts.end()) {
            return &*found;
        }
    }
    std::unique_lock write(p.lock);
    return &*p.texts.emplace(text).first;
}

constexpr std::uintptr_t sourceBit = 1;

} // namespace

SharedText::SharedText(std::string_view text) : bits_(reinterpret_cast<std::uintptr_t>(intern(text))) {}

SharedText::SharedText(const std::optional<std::string>& text)
{
    if (text) {
        bits_ = reinterpret_cast<std::uintptr_t>(intern(*text));
    }
}

SharedText SharedText::lookedUpBy(const Source& source)
{
    SharedText shared;
    shared.bits_ = reinterpret_cast<std::uintptr_t>(&source) | sourceBit;
    return shared;
}

const std::string* SharedText::text() const
{
    if ((bits_ & sourceBit) != 0) {
        return reinterpret_cast<const Source*>(bits_ & ~sourceBit)->text();
    }
    return reinterpret_cast<const std::string*>(bits_);
}

bool SharedText::isPending() const
{
    return (bits_ & sourceBit) != 0 && !reinterpret_cast<const Source*>(bits_ & ~sourceBit)->isResolved();
}

const std::string& SharedText::value() const
{
    if (const auto* t = text()) {
        return *t;
    }
    throw std::bad_optional_access();
}

std::string SharedText::value_or(std::string fallback) const
{
    const auto* t = text();
    return t != nullptr ? *t : std::move(fallback);
}

std::optional<std::string> SharedText::optional() const
{
    const auto* t = text();
    return t != nullptr ? std::optional<std::string>(*t) : std::nullopt;
}

bool operator==(const SharedText& a, const SharedText& b)
{
    if (a.bits_ == b.bits_) {
        return true;
    }
    const auto* ta = a.text();
    const auto* tb = b.text();
    // Texts from the pool are equal exactly when they are one; a source may hand out its own.
    return ta == tb || (ta != nullptr && tb != nullptr && *ta == *tb);
}

bool operator==(const SharedText& a, const std::optional<std::string>& b)
{
    const auto* t = a.text();
    return b ? t != nullptr && *t == *b : t == nullptr;
}

std::ostream& operator<<(std::ostream& out, const SharedText& text)
{
    return text ? out << '"' << *text << '"' : out << "none";
}

} // namespace sorvel

std::size_t std::hash<sorvel::SharedText>::operator()(const sorvel::SharedText& text) const noexcept
{
    return text ? std::hash<std::string>{}(*text) : 0;
}
