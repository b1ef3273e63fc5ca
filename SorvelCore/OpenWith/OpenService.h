// Handing items to other applications: the applications that can open an item or a type (the one
// that will be used first), opening with a chosen or each item's own application, and revealing
// items in another file manager.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sorvel::core::OpenService {

struct Group {
    std::string app;
    std::vector<std::string> documents;
    bool operator==(const Group&) const = default;
};
struct Grouping {
    std::vector<Group> groups;
    std::vector<std::string> orphans;
    bool operator==(const Grouping&) const = default;
};

// Asked before a program that did not come from an applications folder is started: true runs it.
using RunConfirmation = std::function<bool(const std::string& path)>;

// `effective` first, then the others of `system` in their order.
std::vector<std::string> effectiveFirst(const std::vector<std::string>& system,
                                        const std::optional<std::string>& effective);

std::vector<std::string> applicationsToOpen(const std::string& path);
std::optional<std::string> defaultApplication(const std::string& path);
std::vector<std::string> applicationsForType(const std::string& type);
std::optional<std::string> systemDefaultApplication(const std::string& type);

Grouping groups(const std::vector<std::string>& paths,
                const std::function<std::optional<std::string>(const std::string&)>& application);

// Whether opening the item starts it as a program: a desktop entry, or an executable binary.
bool isProgram(const std::string& path);

// Opens the items with the application, or each with its effective application. Programs among the
// items (without an application) are started: installed desktop entries at once, anything else only
// when `confirmRun` says so. Throws SorvelError::unsupported for an item nothing can open.
void open(const std::vector<std::string>& paths, const std::optional<std::string>& application,
          const RunConfirmation& confirmRun = {});

// Shows the items in another file manager: through org.freedesktop.FileManager1 when one runs,
// else by opening their folders with a file manager that is not this program.
void reveal(const std::vector<std::string>& paths, const std::string& ownDesktopID);

} // namespace sorvel::core::OpenService
