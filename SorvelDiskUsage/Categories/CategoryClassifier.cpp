// The classifier's tables and rules. The fixed table answers the common extensions without a lock; the
// MIME database answers the rest once per extension and the answer is cached for the whole process.
#include "SorvelDiskUsage/Categories/CategoryClassifier.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <unordered_map>

#include <QMimeDatabase>
#include <QMimeType>
#include <QString>

namespace sorvel::diskusage {

namespace {

using ExtensionTable = std::unordered_map<std::string_view, FileCategory>;

// Assigns with operator[], so an extension entered twice keeps the category of the later call. The
// table stores views, not copies, so the strings passed in must outlive it; the callers here pass
// string literals, which last for the whole run.
void enter(ExtensionTable& table, FileCategory category, std::initializer_list<std::string_view> extensions)
{
    for (auto extension : extensions) {
        table[extension] = category;
    }
}

// Keys are lower case, without a dot, and are compared byte for byte: "jpg" is found, "JPG" and
// ".jpg" are not. Callers lower the extension first, as lowercasedExtension does.
const ExtensionTable& staticTable()
{
    // A function-local static is built once, even when several threads arrive together, and is
    // const afterwards. That is why lookups need no mutex; adding entries later at run time would
    // break this.
    static const ExtensionTable table = [] {
        ExtensionTable t;
        enter(t, FileCategory::images,
              {"jpg",  "jpeg", "png", "gif", "heic", "heif", "tif",    "tiff",    "bmp", "webp", "raw",
               "cr2",  "cr3",  "nef", "arw", "dng",  "orf",  "rw2",    "raf",     "psd", "svg",  "ico",
               "icns", "avif", "jxl", "exr", "hdr",  "xcf",  "sketch", "afphoto", "ai"});
        enter(t, FileCategory::videos,
              {"mov", "mp4", "m4v", "avi", "mkv", "wmv", "flv", "webm", "mpg", "mpeg", "3gp", "mts", "m2ts",
               "ts", "vob", "braw", "r3d", "prores", "mxf"});
        enter(t, FileCategory::audio,
              {"mp3", "m4a", "aac", "wav", "aiff", "aif", "flac", "alac", "ogg", "opus", "wma", "caf", "mid",
               "midi", "m4b", "m4p", "amr"});
        enter(t, FileCategory::documents,
              {"pdf", "doc",  "docx",     "xls", "xlsx", "ppt",  "pptx", "odt",   "ods",     "odp", "rtf",
               "txt", "md",   "markdown", "csv", "tsv",  "epub", "mobi", "pages", "numbers", "key", "tex",
               "eml", "emlx", "msg",      "vcf", "ics",  "html", "htm",  "xml",   "json"});
        enter(t, FileCategory::archives,
              {"zip",  "tar", "gz",  "tgz", "bz2", "tbz",         "xz",           "txz",   "7z",
               "rar",  "dmg", "iso", "img", "pkg", "mpkg",        "xip",          "zst",   "lz",
               "lzma", "lz4", "cab", "jar", "war", "sparseimage", "sparsebundle", "toast", "cpio"});
        // "apk" and "ipa" files are ZIP containers, but an entry here settles them as applications
        // before the MIME database is asked.
        enter(t, FileCategory::applications, {"app", "appex", "exe", "msi", "ipa", "apk"});
        // Holds build products such as "o", "a" and "so" as well as source text. The "so" entry
        // also serves versioned libraries, because classifyingExtension reduces "libfoo.so.1.2" to
        // "so".
        enter(t, FileCategory::developer, {"swift",       "m",
                                           "mm",          "h",
                                           "hpp",         "c",
                                           "cc",          "cpp",
                                           "cxx",         "rs",
                                           "go",          "py",
                                           "pyc",         "rb",
                                           "js",          "mjs",
                                           "cjs",         "ts",
                                           "tsx",         "jsx",
                                           "java",        "kt",
                                           "kts",         "scala",
                                           "cs",          "php",
                                           "pl",          "lua",
                                           "sh",          "zsh",
                                           "bash",        "fish",
                                           "o",           "a",
                                           "dylib",       "so",
                                           "class",       "dex",
                                           "swiftmodule", "swiftinterface",
                                           "swiftdoc",    "swiftsourceinfo",
                                           "pcm",         "xcodeproj",
                                           "xcworkspace", "pbxproj",
                                           "storyboard",  "xib",
                                           "nib",         "gradle",
                                           "yml",         "yaml",
                                           "toml",        "sql",
                                           "wasm",        "ipynb",
                                           "dsym",        "map",
                                           "pch",         "modulemap",
                                           "xcconfig",    "entitlements"});
        // "ts" is in both the video and the developer list; transport streams win.
        t["ts"] = FileCategory::videos;
        return t;
    }();
    return table;
}

// A map in which each operation takes the mutex by itself. A find followed by a store is not one
// atomic step, so another thread may store the same key in between; this suits only values that
// come out the same whoever computes them.
template <typename Key, typename Value> class GuardedCache {
public:
    // Returns a copy, so the caller holds no reference into the map once the lock is released. An
    // empty optional means the key was never stored, which is different from a stored `other`.
    std::optional<Value> find(const Key& key)
    {
        std::lock_guard lock(mutex_);
        if (auto it = map_.find(key); it != map_.end()) {
            return it->second;
        }
        return std::nullopt;
    }
    void store(const Key& key, Value value)
    {
        std::lock_guard lock(mutex_);
        map_[key] = value;
    }

private:
    std::mutex mutex_;
    std::unordered_map<Key, Value> map_;
};

// Keys are owned strings, since the view a caller passes to category may die long before the cache
// does. Entries are never removed, so the map grows by one for each distinct extension that the
// fixed table lacks.
GuardedCache<std::string, FileCategory>& dynamicCache()
{
    static GuardedCache<std::string, FileCategory> cache;
    return cache;
}

// QMimeType::inherits is also true for the type itself and follows parents transitively, so naming
// a base type covers everything derived from it.
bool inheritsAny(const QMimeType& type, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (type.inherits(QString::fromLatin1(name))) {
            return true;
        }
    }
    return false;
}

// The MIME database has no common supertype for program source, so the languages it knows are named
// here; a type conforms when it is or inherits one of them.
constexpr std::initializer_list<const char*> sourceCodeTypes{
    "text/x-csrc",
    "text/x-chdr",
    "text/x-c++src",
    "text/x-c++hdr",
    "text/x-objcsrc",
    "text/x-java",
    "text/x-python",
    "text/x-python3",
    "text/rust",
    "text/x-go",
    "text/x-haskell",
    "text/x-cmake",
    "text/x-makefile",
    "application/x-php",
    "text/javascript",
    "application/javascript",
    "text/x-kotlin",
    "text/x-scala",
    "text/x-csharp",
    "text/x-lua",
    "application/x-perl",
    "application/x-ruby",
    "text/x-fortran",
    "text/x-pascal",
    "text/x-ocaml",
    "text/x-erlang",
    "text/x-elixir",
    "text/x-dsrc",
    "text/x-vala",
    "text/x-tcl",
    "text/x-patch",
    "text/x-meson",
    "application/x-m4",
    "application/sql",
    "text/x-matlab",
    "text/x-r",
    "text/julia",
    "text/x-nim",
    "text/x-zig",
    "application/vnd.dart",
    "application/x-typescript",
    "application/yaml",
    "application/toml",
    "text/x-cobol",
    "text/x-scheme",
    "text/x-common-lisp",
    "text/x-emacs-lisp",
    "text/x-qml",
    "text/x-gradle",
    "text/x-groovy",
    "text/x-verilog",
    "text/x-vhdl",
    "text/x-asm",
    "text/x-devicetree-source",
    "text/x-gettext-translation",
};

// Tested after the archive rule in categoryOfMimeType, so a type listed here whose generic icon is
// "package-x-generic" still counts as an archive.
constexpr std::initializer_list<const char*> applicationTypes{
    "application/x-ms-dos-executable",
    "application/x-msdownload",
    "application/x-msi",
    "application/vnd.android.package-archive",
    "application/vnd.appimage",
    "application/x-desktop",
    "application/x-ios-app",
};

// Native binaries, libraries, object files and core dumps. categoryOfMimeType files them under
// developer, not applications, so moving a name between this list and the one above changes its
// category.
constexpr std::initializer_list<const char*> unixExecutableTypes{
    "application/x-executable",     "application/x-sharedlib", "application/x-object",
    "application/x-pie-executable", "application/x-core",
};

// The first matching test wins, so the order is part of the rule. conformanceRank repeats that
// order and must be changed together with it.
FileCategory categoryOfMimeType(const QMimeType& type)
{
    const QString name = type.name();
    const QString icon = type.genericIconName();
    // The generic icon is checked beside the name because some media types are registered outside
    // "image/", for instance under "application/", and only the icon shows what they are. The
    // video and audio tests work the same way.
    if (name.startsWith(QLatin1String("image/")) || icon == QLatin1String("image-x-generic")) {
        return FileCategory::images;
    }
    if (name.startsWith(QLatin1String("video/")) || icon == QLatin1String("video-x-generic")) {
        return FileCategory::videos;
    }
    if (name.startsWith(QLatin1String("audio/")) || icon == QLatin1String("audio-x-generic")) {
        return FileCategory::audio;
    }
    if (icon == QLatin1String("package-x-generic") ||
        inheritsAny(type, {"application/x-raw-disk-image", "application/x-cd-image", "application/x-archive",
                           "application/x-compressed-tar"})) {
        return FileCategory::archives;
    }
    if (inheritsAny(type, applicationTypes)) {
        return FileCategory::applications;
    }
    // Must come before the document test: source types such as "text/x-csrc" inherit "text/plain"
    // and have names starting with "text/", so they would otherwise all end up as documents.
    if (icon == QLatin1String("text-x-script") || inheritsAny(type, sourceCodeTypes) ||
        inheritsAny(type, unixExecutableTypes)) {
        return FileCategory::developer;
    }
    // The broadest test, and so the last: the "text/" prefix and "text/plain" take in any textual
    // type that no earlier rule claimed.
    if (icon == QLatin1String("x-office-presentation") || icon == QLatin1String("x-office-spreadsheet") ||
        icon == QLatin1String("x-office-document") ||
        inheritsAny(type, {"application/pdf", "text/plain", "message/rfc822", "application/mbox",
                           "text/vcard", "text/directory", "text/calendar"}) ||
        name.startsWith(QLatin1String("text/")) || name.startsWith(QLatin1String("message/"))) {
        return FileCategory::documents;
    }
    return FileCategory::other;
}

// The order of the type tests of categoryOfMimeType; a category not listed (`other`) comes last.
std::ptrdiff_t conformanceRank(FileCategory category)
{
    static constexpr std::array order{FileCategory::images,   FileCategory::videos,       FileCategory::audio,
                                      FileCategory::archives, FileCategory::applications, FileCategory::developer,
                                      FileCategory::documents};
    // The rank is the index in the array: images give 0, archives 3, documents 6. When nothing is
    // found, std::find returns the end, which gives 7, behind every listed category.
    return std::find(order.begin(), order.end(), category) - order.begin();
}

// Changes only A to Z and does not depend on the locale. The bytes of multi-byte UTF-8 characters
// pass through untouched, so a name outside ASCII is not damaged.
char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares whole path components. For the root "/usr", both "/usr" and "/usr/bin" match, while
// "/usrlocal" does not, because the character after the prefix is "l" and not a slash. The root
// must not end in a slash: with "/usr/" the test would look at the "b" of "/usr/bin" and fail.
bool pathIsOrIsBelow(std::string_view path, std::string_view root)
{
    if (path.size() < root.size() || path.substr(0, root.size()) != root) {
        return false;
    }
    return path.size() == root.size() || path[root.size()] == '/';
}

} // namespace

// Matched against a folder's whole name, case included, so "venv" counts but "Venv" or "myvenv"
// does not.
const std::unordered_set<std::string_view>& CategoryClassifier::developerDirectoryNames()
{
    static const std::unordered_set<std::string_view> names{
        "node_modules", ".git",          ".svn",
        ".hg",          "DerivedData",   ".build",
        "Pods",         "Carthage",      ".gradle",
        "__pycache__",  ".venv",         "venv",
        ".tox",         ".mypy_cache",   ".pytest_cache",
        ".cargo",       ".rustup",       ".npm",
        ".yarn",        ".pnpm-store",   ".swiftpm",
        ".cocoapods",   "CoreSimulator", ".dart_tool",
        ".next",        ".nuxt",         "bower_components",
        ".terraform",
    };
    return names;
}

// Absolute paths without a trailing slash, as pathIsOrIsBelow needs. They are compared from the
// start of the path, so "/Library" does not cover a "Library" folder inside a home directory.
const std::vector<std::string_view>& CategoryClassifier::systemRoots()
{
    static const std::vector<std::string_view> roots{
        "/System", "/Library", "/private", "/usr", "/bin", "/sbin", "/cores", "/dev", "/etc", "/var", "/tmp"};
    return roots;
}

// Serves two purposes: packageCategory maps these to applications, and knownPackageExtensions
// copies the set. An extension added here therefore becomes a known package as well.
const std::unordered_set<std::string_view>& CategoryClassifier::applicationPackageExtensions()
{
    static const std::unordered_set<std::string_view> extensions{
        "app",
        "appex",
        "xpc",
        "prefpane",
        "saver",
        "qlgenerator",
        "mdimporter",
        "plugin",
        "kext",
        "component",
        "vst",
        "vst3",
        "aaxplugin",
        "wdgt",
        "bundle",
        "framework",
        "systemextension",
        "driver",
    };
    return extensions;
}

// Starts from a copy of the application set and adds the other formats. Calling the function,
// instead of reading a global, ensures that the first set exists before it is copied.
const std::unordered_set<std::string_view>& CategoryClassifier::knownPackageExtensions()
{
    static const std::unordered_set<std::string_view> extensions = [] {
        std::unordered_set<std::string_view> all = applicationPackageExtensions();
        for (std::string_view extension :
             {"photoslibrary", "musiclibrary", "tvlibrary",    "imovielibrary", "fcpbundle",
              "logicx",        "band",         "xcodeproj",    "xcworkspace",   "playground",
              "xcarchive",     "pkg",          "mpkg",         "rtfd",          "pages",
              "numbers",       "key",          "sparsebundle", "aplibrary",     "lrlibrary",
              "dsym",          "scptd",        "docarchive",   "xcassets",      "mlmodelc"}) {
            all.insert(extension);
        }
        return all;
    }();
    return extensions;
}

// Each of these is also spelled out in knownPackageExtensions, which does not copy this set. An
// extension added only here would get a category from packageCategory while isPackage still
// returned false.
const std::unordered_set<std::string_view>& CategoryClassifier::developerPackageExtensions()
{
    static const std::unordered_set<std::string_view> extensions{
        "xcodeproj", "xcworkspace", "playground", "xcarchive", "dsym", "docarchive", "xcassets", "mlmodelc",
    };
    return extensions;
}

// Counts distinct extensions, so "ts", entered under two categories, counts once.
std::size_t CategoryClassifier::staticTableSize()
{
    return staticTable().size();
}

// Looks in the fixed table, then the cache, then the MIME database, from cheapest to dearest. The
// extension is not lowered here, so the caller must do it.
FileCategory CategoryClassifier::category(std::optional<std::string_view> extension)
{
    if (!extension || extension->empty()) {
        return FileCategory::other;
    }
    const auto& table = staticTable();
    if (auto it = table.find(*extension); it != table.end()) {
        return it->second;
    }
    std::string key(*extension);
    if (auto cached = dynamicCache().find(key)) {
        return *cached;
    }
    // Asked without the lock: two threads may compute the same answer, and both store it.
    FileCategory computed = utTypeCategory(key);
    // An answer of `other` is stored too, so an extension unknown to the MIME database is not
    // looked up again for every file that has it.
    dynamicCache().store(key, computed);
    return computed;
}

// An inherited category overrides the name entirely: a "jpg" inside a folder classed as system
// counts as system, and its extension is not even examined.
FileCategory CategoryClassifier::category(std::string_view fileName, std::optional<FileCategory> inherited)
{
    if (inherited) {
        return *inherited;
    }
    auto extension = classifyingExtension(fileName);
    if (!extension) {
        return category(std::nullopt);
    }
    return category(std::string_view(*extension));
}

std::optional<std::string> CategoryClassifier::lowercasedExtension(std::string_view name)
{
    // Only the part after the last dot counts: "Photo.JPG" gives "jpg" and "a.tar.gz" gives "gz".
    // There is no extension without a dot, with the only dot in front (".bashrc"), or with a dot
    // at the end ("file.").
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
        return std::nullopt;
    }
    std::string extension(name.substr(dot + 1));
    for (char& c : extension) {
        c = asciiLower(c);
    }
    return extension;
}

// Finds "so" behind version numbers. For "libfoo.so.1.2" the loop strips "2", then "1", and then
// meets "so". Names that do not fit this pattern get their ordinary extension, so "notes.1" still
// gives "1".
std::optional<std::string> CategoryClassifier::classifyingExtension(std::string_view name)
{
    // Walk back over the suffixes that are version numbers; at least one, and then "so" that is not
    // the whole start of a hidden name.
    std::size_t end = name.size();
    bool sawVersion = false;
    for (;;) {
        // The search starts just before the end of what remains, so each round finds the next dot
        // to the left.
        auto dot = name.rfind('.', end == 0 ? 0 : end - 1);
        // An empty suffix has to stop the loop here, because all_of is true for an empty range and
        // would take the gap in "foo..1" for a version number.
        if (dot == std::string_view::npos || dot == 0 || dot + 1 == end) {
            break;
        }
        auto suffix = name.substr(dot + 1, end - dot - 1);
        if (!std::all_of(suffix.begin(), suffix.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            // Requires a version number to have been stripped already; a plain "libfoo.so" leaves
            // the loop and gets the same "so" from lowercasedExtension.
            if (sawVersion && suffix.size() == 2 && asciiLower(suffix[0]) == 's' && asciiLower(suffix[1]) == 'o') {
                return "so";
            }
            break;
        }
        sawVersion = true;
        end = dot;
    }
    // Uses the full name, not the shortened one, so version numbers stripped without finding "so"
    // are put back.
    return lowercasedExtension(name);
}

// Linux knows no folders that the system shows as one document, and the MIME database declares no
// directory types that could say so; only the extensions of the known package formats count.
bool CategoryClassifier::isPackage(std::optional<std::string_view> extension)
{
    if (!extension || extension->empty()) {
        return false;
    }
    return knownPackageExtensions().contains(*extension);
}

// Expects a lower-case extension. An empty result means that the extension implies no category by
// itself, not that the folder is no package; isPackage answers that.
std::optional<FileCategory> CategoryClassifier::packageCategory(std::optional<std::string_view> extension)
{
    if (!extension) {
        return std::nullopt;
    }
    std::string_view e = *extension;
    if (applicationPackageExtensions().contains(e)) {
        return FileCategory::applications;
    }
    if (developerPackageExtensions().contains(e)) {
        return FileCategory::developer;
    }
    if (e == "pkg" || e == "mpkg" || e == "sparsebundle") {
        return FileCategory::archives;
    }
    if (e == "pages" || e == "numbers" || e == "key" || e == "rtfd") {
        return FileCategory::documents;
    }
    if (e == "logicx" || e == "band") {
        return FileCategory::audio;
    }
    if (e == "fcpbundle" || e == "imovielibrary" || e == "tvlibrary") {
        return FileCategory::videos;
    }
    return std::nullopt;
}

// The rules run from strongest to weakest. A result carries on to subfolders and files only if the
// caller passes it back as `inherited`.
std::optional<FileCategory> CategoryClassifier::directoryCategory(std::string_view name,
                                                                  std::string_view path,
                                                                  std::optional<FileCategory> inherited)
{
    // These two are final for everything beneath them, so "node_modules" inside an application
    // bundle stays part of the application. An empty `inherited` equals neither and falls through.
    if (inherited == FileCategory::applications || inherited == FileCategory::developer) {
        return inherited;
    }
    // Precedes both system tests, so "/usr/lib/node_modules" is developer although "/usr" is
    // system. The path test matches only the "Developer" folder itself; what lies below it gets
    // the category by inheritance.
    if (developerDirectoryNames().contains(name) || path.ends_with("/Library/Developer")) {
        return FileCategory::developer;
    }
    if (inherited == FileCategory::system) {
        return FileCategory::system;
    }
    // A system root also overrides any other inherited category, since only applications and
    // developer have returned by now.
    for (auto root : systemRoots()) {
        if (pathIsOrIsBelow(path, root)) {
            return FileCategory::system;
        }
    }
    if (pathIsOrIsBelow(path, "/System/Volumes/Data")) {
        return FileCategory::system;
    }
    // No rule applied, so the parent's category, or the lack of one, carries on.
    return inherited;
}

FileCategory CategoryClassifier::utTypeCategory(std::string_view extension)
{
    if (extension.empty()) {
        return FileCategory::other;
    }
    // QMimeDatabase is safe to use from several threads; each call takes its own handle.
    QMimeDatabase database;
    // The database matches file names, not bare extensions, so a made-up name carries the
    // extension: "flac" becomes "x.flac". Only the name is matched; no file is opened.
    const QString probe =
        QStringLiteral("x.") + QString::fromUtf8(extension.data(), qsizetype(extension.size()));
    std::optional<FileCategory> best;
    for (const QMimeType& type : database.mimeTypesForFileName(probe)) {
        // The default type, "application/octet-stream", says only that the content is unknown, and
        // "inode/" types describe folders and devices, not file contents. Neither may compete with
        // a real match.
        if (!type.isValid() || type.isDefault() || type.name().startsWith(QLatin1String("inode/"))) {
            continue;
        }
        FileCategory category = categoryOfMimeType(type);
        // Several types can claim one extension. The lowest rank wins whatever order the database
        // lists them in: between a document (6) and a video (1), the video is kept.
        if (!best || conformanceRank(category) < conformanceRank(*best)) {
            best = category;
        }
    }
    // With no usable type left, the answer is `other`, which category then caches like any other.
    return best.value_or(FileCategory::other);
}

} // namespace sorvel::diskusage
