// Queries over the finished tree. Look-ups are array reads; paths are made by walking the parent chain
// up to the nearest path override.
#include "SorvelDiskUsage/Tree/DiskTree.h"

#include <algorithm>
#include <stdexcept>

namespace sorvel::diskusage {

namespace {

std::string_view withoutTrailingSlashes(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    return path;
}

} // namespace

const NodeRecord& DiskTree::record(NodeID node) const
{
    if (node.raw < 0 || node.raw >= static_cast<std::int64_t>(nodes_.size())) {
        throw std::out_of_range("DiskTree: node " + node.description() + " is not in this tree");
    }
    return nodes_[static_cast<std::size_t>(node.raw)];
}

std::string DiskTree::rootPath() const
{
    if (auto it = pathOverrides_.find(0); it != pathOverrides_.end()) {
        return it->second;
    }
    return "/";
}

std::optional<NodeID> DiskTree::parent(NodeID node) const
{
    const auto p = record(node).parent;
    if (p < 0) {
        return std::nullopt;
    }
    return NodeID(p);
}

std::span<const NodeID> DiskTree::children(NodeID node) const
{
    const NodeRecord& r = record(node);
    return std::span<const NodeID>(childIndex_)
        .subspan(static_cast<std::size_t>(r.childStart), static_cast<std::size_t>(r.childCount));
}

FileCategory DiskTree::leafCategory(NodeID node) const
{
    return fileCategoryFromRaw(record(node).category).value_or(FileCategory::other);
}

std::int64_t DiskTree::categoryBytes(NodeID node, FileCategory category) const
{
    record(node);
    if (category == FileCategory::free || rawValue(category) >= stride) {
        return 0;
    }
    return breakdownStore_[static_cast<std::size_t>(node.raw) * stride + static_cast<std::size_t>(category)];
}

std::map<FileCategory, std::int64_t> DiskTree::breakdown(NodeID node) const
{
    std::map<FileCategory, std::int64_t> result;
    for (FileCategory category : FileCategories::contentCases) {
        if (auto bytes = categoryBytes(node, category); bytes != 0) {
            result[category] = bytes;
        }
    }
    return result;
}

FileCategory DiskTree::dominantCategory(NodeID node) const
{
    const NodeRecord& r = record(node);
    if (r.kind != NodeKind::directory && r.kind != NodeKind::package) {
        return leafCategory(node);
    }
    FileCategory best = FileCategory::images;
    std::int64_t bestBytes = categoryBytes(node, best);
    for (FileCategory category : FileCategories::contentCases) {
        if (auto bytes = categoryBytes(node, category); bytes > bestBytes) {
            best = category;
            bestBytes = bytes;
        }
    }
    if (bestBytes > 0) {
        return best;
    }
    return r.kind == NodeKind::directory ? FileCategory::other : leafCategory(node);
}

std::int64_t DiskTree::depth(NodeID node) const
{
    std::int64_t levels = 0;
    for (auto p = record(node).parent; p >= 0; p = nodes_[static_cast<std::size_t>(p)].parent) {
        ++levels;
    }
    return levels;
}

std::vector<NodeID> DiskTree::ancestors(NodeID node) const
{
    std::vector<NodeID> chain;
    for (auto p = record(node).parent; p >= 0; p = nodes_[static_cast<std::size_t>(p)].parent) {
        chain.emplace_back(p);
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

bool DiskTree::isAncestor(NodeID ancestor, NodeID of) const
{
    record(ancestor);
    // A parent always has a smaller index, so the walk can stop once it passes below the candidate.
    for (auto p = record(of).parent; p >= ancestor.raw; p = nodes_[static_cast<std::size_t>(p)].parent) {
        if (p == ancestor.raw) {
            return true;
        }
    }
    return false;
}

std::string DiskTree::join(std::string_view base, const std::vector<std::string_view>& components)
{
    std::string joined(base);
    if (components.empty()) {
        return joined;
    }
    if (!joined.ends_with('/')) {
        joined += '/';
    }
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0) {
            joined += '/';
        }
        joined += components[i];
    }
    return joined;
}

std::string DiskTree::path(NodeID node) const
{
    std::vector<std::string_view> names;
    for (auto current = node.raw; current >= 0;) {
        if (auto it = pathOverrides_.find(current); it != pathOverrides_.end()) {
            std::reverse(names.begin(), names.end());
            return join(it->second, names);
        }
        const NodeRecord& r = record(NodeID(current));
        names.push_back(names_.name(r.name));
        current = r.parent;
    }
    std::reverse(names.begin(), names.end());
    std::string joined;
    for (auto name : names) {
        joined += '/';
        joined += name;
    }
    return joined.empty() ? "/" : joined;
}

std::optional<NodeID> DiskTree::node(std::string_view atPath) const
{
    const std::string_view query = withoutTrailingSlashes(atPath);

    // With a plan of several roots the root and its first top folder carry the same path. The path
    // itself then names the root; anything below it is found from the top folder, whose children are
    // the real entries.
    std::optional<std::int32_t> exact;
    std::optional<std::int32_t> base;
    std::string_view baseOverride;
    for (const auto& [index, overridePath] : pathOverrides_) {
        const std::string_view candidate = withoutTrailingSlashes(overridePath);
        if (query == candidate) {
            if (!exact) {
                exact = index;
            }
            continue;
        }
        const bool below = candidate == "/"
                               ? query.starts_with('/')
                               : query.size() > candidate.size() && query.starts_with(candidate) &&
                                     query[candidate.size()] == '/';
        if (below && (!base || candidate.size() >= baseOverride.size())) {
            base = index;
            baseOverride = candidate;
        }
    }
    if (exact) {
        return NodeID(*exact);
    }
    if (!base) {
        return std::nullopt;
    }

    std::string_view rest = query.substr(baseOverride == "/" ? 1 : baseOverride.size() + 1);
    NodeID current(*base);
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part.empty()) {
            continue;
        }
        const auto kids = children(current);
        const auto found = std::find_if(kids.begin(), kids.end(), [&](NodeID child) {
            const NodeRecord& r = nodes_[static_cast<std::size_t>(child.raw)];
            return !isPseudo(r.kind) && names_.name(r.name) == part;
        });
        if (found == kids.end()) {
            return std::nullopt;
        }
        current = *found;
    }
    return current;
}

void DiskTree::forEachContainer(std::int64_t minBytes,
                                const std::function<void(NodeID, const std::string&)>& visit) const
{
    struct Frame {
        NodeID node;
        std::size_t nextChild;
        std::string path;
    };
    // An explicit stack: a scanned tree can be deeper than the thread's stack allows for recursion.
    std::vector<Frame> stack;
    stack.push_back({root(), 0, rootPath()});
    visit(root(), stack.back().path);
    while (!stack.empty()) {
        Frame& top = stack.back();
        const auto kids = children(top.node);
        if (top.nextChild >= kids.size()) {
            stack.pop_back();
            continue;
        }
        const NodeID child = kids[top.nextChild++];
        const NodeRecord& r = nodes_[static_cast<std::size_t>(child.raw)];
        if ((r.kind != NodeKind::directory && r.kind != NodeKind::package) || r.consumed < minBytes) {
            continue;
        }
        std::string childPath;
        if (auto it = pathOverrides_.find(child.raw); it != pathOverrides_.end()) {
            childPath = it->second;
        } else {
            childPath = join(top.path, {names_.name(r.name)});
        }
        visit(child, childPath);
        stack.push_back({child, 0, std::move(childPath)});
    }
}

std::size_t DiskTree::memoryFootprint() const
{
    std::size_t overrides = 0;
    for (const auto& [index, overridePath] : pathOverrides_) {
        // A map node holds the key, the string and three links with a colour word.
        overrides += sizeof(index) + sizeof(overridePath) + 4 * sizeof(void*) + overridePath.capacity();
    }
    return nodes_.capacity() * sizeof(NodeRecord) + names_.memoryFootprint() +
           childIndex_.capacity() * sizeof(NodeID) + breakdownStore_.capacity() * sizeof(std::int64_t) +
           overrides;
}

std::size_t DiskTree::payloadBytes() const
{
    return nodes_.size() * sizeof(NodeRecord) + names_.byteCount() + childIndex_.size() * sizeof(NodeID) +
           breakdownStore_.size() * sizeof(std::int64_t);
}

} // namespace sorvel::diskusage
