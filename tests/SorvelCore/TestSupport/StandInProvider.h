// A provider that sends every call to a real provider and lets a test provider stand in for the
// operations the real one does not offer yet (it answers them with SorvelError::unsupported).
#pragma once

#include <memory>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Providers/FileProvider.h"

namespace sorvel::testing {

class StandInProvider : public FileProvider {
public:
    StandInProvider(FileProvider& real, std::shared_ptr<FileProvider> standIn)
        : real_(real), standIn_(std::move(standIn))
    {
    }

    std::string providerID() const override { return real_.providerID(); }
    ProviderCapabilities capabilities() const override { return standIn_->capabilities(); }
    std::vector<FileItem> list(const FileLocation& f, bool h) override
    {
        return either([&](FileProvider& p) { return p.list(f, h); });
    }
    FileItem stat(const FileLocation& l) override
    {
        return either([&](FileProvider& p) { return p.stat(l); });
    }
    bool exists(const FileLocation& l) noexcept override { return real_.exists(l); }
    void createDirectory(const FileLocation& l) override
    {
        either([&](FileProvider& p) { p.createDirectory(l); });
    }
    void move(const FileLocation& s, const FileLocation& d) override
    {
        either([&](FileProvider& p) { p.move(s, d); });
    }
    void copy(const FileLocation& s, const FileLocation& d, const CopyProgress& progress) override
    {
        either([&](FileProvider& p) { p.copy(s, d, progress); });
    }
    void removeItem(const FileLocation& l) override
    {
        either([&](FileProvider& p) { p.removeItem(l); });
    }
    std::optional<FileLocation> moveToTrash(const FileLocation& l) override
    {
        return either([&](FileProvider& p) { return p.moveToTrash(l); });
    }
    std::optional<FileLocation> moveToTrashAs(const FileLocation& l, const FileLocation& original) override
    {
        return either([&](FileProvider& p) { return p.moveToTrashAs(l, original); });
    }
    std::optional<SpaceInfo> spaceInfo(const FileLocation& l) override
    {
        return either([&](FileProvider& p) { return p.spaceInfo(l); });
    }

    // How many calls the real provider answered.
    int realCalls() const { return realCalls_; }

private:
    // `call` may run twice, once per provider, so it must not use up what it captures.
    template <typename F> auto either(F&& call) -> decltype(call(std::declval<FileProvider&>()))
    {
        try {
            auto guard = [this] { ++realCalls_; };
            // A void result cannot be held in a variable while the count goes up, hence the two
            // branches.
            if constexpr (std::is_void_v<decltype(call(real_))>) {
                call(real_);
                guard();
            } else {
                auto value = call(real_);
                guard();
                return value;
            }
        } catch (const SorvelError& error) {
            if (error.kind() != SorvelError::Kind::unsupported) {
                throw;
            }
            // An error thrown here leaves either() as it is, even another unsupported.
            return call(*standIn_);
        }
    }

    // Not owned: the real provider must outlive this object.
    FileProvider& real_;
    std::shared_ptr<FileProvider> standIn_;
    int realCalls_ = 0;
};

} // namespace sorvel::testing
