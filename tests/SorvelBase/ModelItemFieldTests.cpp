// The compact field types of file items: shared texts (held once, or looked up when first read) and
// optional values kept out of line. Both must behave as the optional values they stand for.
#include <atomic>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "SorvelBase/Model/FileItem.h"
#include "SorvelBase/Model/OptionalBox.h"
#include "SorvelBase/Model/SharedText.h"

using namespace sorvel;

namespace {

// A text worked out on its first read, counting how often it was asked for.
class CountingSource : public SharedText::Source {
public:
    explicit CountingSource(std::optional<std::string> text) : text_(std::move(text)) {}
    const std::string* text() const override
    {
        reads_.fetch_add(1);
        resolved_ = true;
        return text_ ? &*text_ : nullptr;
    }
    bool isResolved() const override { return resolved_; }
    int reads() const { return reads_.load(); }

private:
    std::optional<std::string> text_;
    mutable std::atomic<int> reads_{0};
    mutable std::atomic<bool> resolved_{false};
};

} // namespace

TEST(ModelSharedText, ReadsLikeAnOptionalText)
{
    const std::optional<std::string> none;
    const std::optional<std::string> empty = std::string();
    const std::optional<std::string> word = std::string("text/plain");
    for (const auto& given : {none, empty, word}) {
        SharedText shared(given);
        EXPECT_EQ(shared.has_value(), given.has_value());
        EXPECT_EQ(shared.optional(), given);
        EXPECT_EQ(std::optional<std::string>(shared), given);
        EXPECT_TRUE(shared == given);
        EXPECT_EQ(shared.value_or("fallback"), given.value_or("fallback"));
        if (given) {
            EXPECT_EQ(shared.value(), *given);
            EXPECT_EQ(*shared, *given);
            EXPECT_EQ(shared->size(), given->size());
        } else {
            EXPECT_THROW(shared.value(), std::bad_optional_access);
            EXPECT_TRUE(shared == std::nullopt);
        }
        EXPECT_FALSE(shared.isPending());
    }
    // None and the empty text stay apart.
    EXPECT_FALSE(SharedText(none) == SharedText(empty));
    EXPECT_FALSE(SharedText(empty) == std::nullopt);
}

TEST(ModelSharedText, EqualTextsAreOneAndHashAlike)
{
    std::string built = "text/";
    built += "plain";
    SharedText a("text/plain");
    SharedText b(built);
    EXPECT_EQ(&*a, &*b);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(std::hash<SharedText>{}(a), std::hash<SharedText>{}(b));
    EXPECT_FALSE(a == SharedText("text/html"));

    // Texts interned from many threads at once are still one each.
    std::vector<const std::string*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) {
        threads.emplace_back([&seen, t] {
            for (int i = 0; i < 1000; ++i) {
                SharedText("shared-text-race-" + std::to_string(i % 10));
            }
            seen[t] = &*SharedText("shared-text-race-3");
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(std::unordered_set<const std::string*>(seen.begin(), seen.end()).size(), 1u);
}

TEST(ModelSharedText, ALookedUpTextIsAskedForOnlyWhenRead)
{
    CountingSource source(std::string("image/png"));
    SharedText lazy = SharedText::lookedUpBy(source);
    SharedText copy = lazy;
    EXPECT_TRUE(copy.isPending());
    EXPECT_EQ(source.reads(), 0);

    EXPECT_EQ(*copy, "image/png");
    EXPECT_FALSE(lazy.isPending());
    // Compared with a held text by its content, and hashed alike.
    EXPECT_TRUE(lazy == SharedText("image/png"));
    EXPECT_EQ(std::hash<SharedText>{}(lazy), std::hash<SharedText>{}(SharedText("image/png")));

    CountingSource nothing(std::nullopt);
    SharedText absent = SharedText::lookedUpBy(nothing);
    EXPECT_FALSE(absent.has_value());
    EXPECT_TRUE(absent == SharedText());
    EXPECT_EQ(absent.optional(), std::nullopt);
}

TEST(ModelOptionalBox, ReadsLikeAnOptionalValue)
{
    OptionalBox<std::string> empty;
    EXPECT_FALSE(empty);
    EXPECT_TRUE(empty == std::nullopt);
    EXPECT_EQ(empty.optional(), std::nullopt);
    EXPECT_THROW(empty.value(), std::bad_optional_access);
    EXPECT_EQ(empty.value_or("x"), "x");

    OptionalBox<std::string> target = "does-not-exist";
    EXPECT_TRUE(target.has_value());
    EXPECT_TRUE(target == "does-not-exist");
    EXPECT_TRUE(target == std::optional<std::string>("does-not-exist"));
    EXPECT_FALSE(target == empty);

    // Copies are deep: changing one leaves the other.
    OptionalBox<std::string> copy = target;
    *copy += "-changed";
    EXPECT_EQ(*target, "does-not-exist");
    EXPECT_EQ(*copy, "does-not-exist-changed");
    EXPECT_EQ(std::hash<OptionalBox<std::string>>{}(target),
              std::hash<OptionalBox<std::string>>{}(OptionalBox<std::string>(std::string("does-not-exist"))));

    copy = std::nullopt;
    EXPECT_FALSE(copy);
    copy = std::optional<std::string>("again");
    EXPECT_EQ(copy.value(), "again");
    copy.reset();
    EXPECT_FALSE(copy.has_value());
}

TEST(ModelOptionalBox, ItemsWithBoxedFieldsCompareByValue)
{
    FileItem a({.location = FileLocation::local("/t/link"),
                .localizedName = "Link",
                .symlinkTarget = "target",
                .origin = FileOrigin{{"https://example.org/file"}}});
    FileItem b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<FileItem>{}(a), std::hash<FileItem>{}(b));
    b.origin->whereFroms.push_back("https://example.org/page");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.origin->whereFroms.size(), 1u);
    EXPECT_EQ(a.sortName(), "Link");
}
