/*
 * Writes the two SOAP requests of WS-Discovery and reads the replies to them. A probe's answer
 * goes through parseProbeMatches, whose Match supplies the URL and endpoint for metadataRequest;
 * parseComputerName then takes the name out of that reply. Both parsers rest on ElementReader,
 * which reduces the XML to the first non-empty text of each element, by name without prefix. Input
 * that can't be used gives an empty list or no value, not an error.
 */
#include "SorvelCore/Network/Discovery/WSDiscovery.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QXmlStreamReader>

namespace sorvel::core::WSDiscovery {

namespace {

constexpr std::string_view declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
constexpr std::string_view soapNamespace = "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"";
constexpr std::string_view addressingNamespace =
    "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\"";

// Copies the bytes unchanged. The XML declaration announces UTF-8, so the text must already be
// UTF-8.
Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

std::vector<std::string> whitespaceSeparated(const std::string& text)
{
    std::vector<std::string> pieces;
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    for (const auto& piece : QString::fromStdString(text).split(whitespace, Qt::SkipEmptyParts)) {
        pieces.push_back(utf8(piece));
    }
    return pieces;
}

// Compares the local part only, with letter case: "pub:Computer" and "Computer" count,
// "pub:Computers" doesn't. The prefix isn't resolved to its namespace.
bool namesComputer(const std::vector<std::string>& types)
{
    for (const auto& type : types) {
        if (type == "Computer" || type.ends_with(":Computer")) {
            return true;
        }
    }
    return false;
}

// For element text only: quotes stay as they are, so the result doesn't fit inside an attribute
// value. One pass over the input keeps the "&" of an inserted "&lt;" from being escaped again.
std::string escaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A missing element reads as empty text. In parseProbeMatches that means no types or no addresses,
// and either one drops the match.
std::string valueOr(const std::map<std::string, std::string>& group, const std::string& key)
{
    auto found = group.find(key);
    return found != group.end() ? found->second : std::string();
}

} // namespace

Bytes probeMessage(std::string_view messageID)
{
    std::string text(declaration);
    text += "<soap:Envelope ";
    text += soapNamespace;
    text += ' ';
    text += addressingNamespace;
    // No element uses the prefixes wsdp and pub, but the names in the text of Types do, so their
    // declarations must stay.
    text += " xmlns:wsd=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\""
            " xmlns:wsdp=\"http://schemas.xmlsoap.org/ws/2006/02/devprof\""
            " xmlns:pub=\"http://schemas.microsoft.com/windows/pub/2005/07\">"
            "<soap:Header>"
            "<wsa:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</wsa:To>"
            "<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</wsa:Action>"
            "<wsa:MessageID>";
    // Inserted without escaping, so the caller must pass an ID free of markup characters.
    text += messageID;
    text += "</wsa:MessageID></soap:Header>"
            "<soap:Body><wsd:Probe><wsd:Types>wsdp:Device pub:Computer</wsd:Types></wsd:Probe></soap:Body>"
            "</soap:Envelope>";
    return bytesOf(text);
}

Bytes metadataRequest(std::string_view metadataURL, const std::optional<std::string>& endpoint,
                      std::string_view messageID)
{
    std::string text(declaration);
    text += "<soap:Envelope ";
    text += soapNamespace;
    text += ' ';
    text += addressingNamespace;
    text += "><soap:Header><wsa:To>";
    text += escaped(endpoint ? std::string_view(*endpoint) : metadataURL);
    text += "</wsa:To>"
            "<wsa:Action>http://schemas.xmlsoap.org/ws/2004/09/transfer/Get</wsa:Action>"
            "<wsa:MessageID>";
    text += messageID;
    text += "</wsa:MessageID>"
            "<wsa:ReplyTo><wsa:Address>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous"
            "</wsa:Address></wsa:ReplyTo>"
            "</soap:Header><soap:Body/></soap:Envelope>";
    return bytesOf(text);
}

// Returns one Match for each group that names a computer and has a usable http or https address.
// With a sender, an address counts only if its host equals the sender's, ignoring letter case.
std::vector<Match> parseProbeMatches(const Bytes& datagram, const std::optional<std::string>& sender)
{
    ElementReader reader(datagram);
    reader.groupName = "ProbeMatch";
    reader.run();
    const std::optional<std::string> senderKey =
        sender ? std::optional<std::string>(utf8(QString::fromStdString(*sender).toLower())) : std::nullopt;
    std::vector<Match> matches;
    for (const auto& group : reader.collected()) {
        auto types = whitespaceSeparated(valueOr(group, "Types"));
        if (!namesComputer(types)) {
            continue;
        }
        std::vector<QUrl> accepted;
        for (const auto& piece : whitespaceSeparated(valueOr(group, "XAddrs"))) {
            QUrl url(QString::fromStdString(piece), QUrl::StrictMode);
            if (!url.isValid()) {
                continue;
            }
            const QString scheme = url.scheme().toLower();
            if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
                continue;
            }
            // QUrl::host() gives an IPv6 literal without brackets, so the sender has to be written
            // that way to match.
            if (senderKey && (url.host().isEmpty() || utf8(url.host().toLower()) != *senderKey)) {
                continue;
            }
            accepted.push_back(url);
        }
        if (accepted.empty()) {
            continue;
        }
        const QUrl* chosen = &accepted.front();
        for (const auto& url : accepted) {
            if (url.host().contains(QLatin1Char('.'))) {
                chosen = &url;
                break;
            }
        }
        if (chosen->host().isEmpty()) {
            continue;
        }
        Match match;
        match.types = std::move(types);
        match.host = utf8(chosen->host());
        match.metadataURL = utf8(chosen->toString(QUrl::FullyEncoded));
        if (auto address = group.find("Address"); address != group.end()) {
            match.endpoint = address->second;
        }
        matches.push_back(std::move(match));
    }
    return matches;
}

std::optional<std::string> parseComputerName(const Bytes& reply)
{
    // Checked before parsing, so an oversized reply costs no XML work.
    if (reply.size() > maxMetadataBytes) {
        return std::nullopt;
    }
    ElementReader reader(reply);
    auto text = reader.firstText("Computer");
    if (!text) {
        return std::nullopt;
    }
    // "NAME/Workgroup:WORKGROUP" or "NAME/Domain:…": the first non-empty piece before a "/".
    const auto start = text->find_first_not_of('/');
    // Leading slashes are skipped: "/PC1/Workgroup:HOME" gives start 1 and end 4, hence "PC1".
    // Text made of slashes alone has no name.
    if (start == std::string::npos) {
        return std::nullopt;
    }
    const auto end = text->find('/', start);
    const auto piece = text->substr(start, end == std::string::npos ? std::string::npos : end - start);
    auto name = utf8(QString::fromStdString(piece).trimmed());
    // The limit counts UTF-8 bytes after trimming. A longer name is rejected, not cut.
    if (name.empty() || name.size() > maxComputerNameBytes) {
        return std::nullopt;
    }
    return name;
}

// Parses from the beginning on each call, so earlier results are discarded first.
void ElementReader::run()
{
    stack_.clear();
    text_.clear();
    current_.reset();
    collected_.clear();
    firsts_.clear();
    // fromRawData borrows the bytes without copying, so data_ must stay unchanged while the reader
    // runs.
    QXmlStreamReader reader(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data_.data()), qsizetype(data_.size())));
    // Names then arrive with their prefix, which local() strips, and an undeclared prefix is no
    // error.
    reader.setNamespaceProcessing(false);
    bool refused = false;
    while (!refused && !reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            // SOAP forbids a document type; refusing it before any entity is used means none is ever
            // expanded (nested entities multiply a few bytes into gigabytes).
            refused = true;
            break;
        case QXmlStreamReader::StartElement: {
            if (stack_.size() >= maxDepth) {
                refused = true;
                break;
            }
            auto name = local(utf8(reader.qualifiedName().toString()));
            // Clearing at each start and end tag leaves an element only the text after its last
            // child: in "<a>x<b>y</b>z</a>", b gets "y" and a gets "z".
            text_.clear();
            // Past maxGroups no new group opens, but parsing goes on and firsts_ still fills. A
            // group nested in another replaces the outer one, whose end tag then collects nothing.
            if (groupName && *groupName == name && collected_.size() < maxGroups) {
                current_.emplace();
            }
            stack_.push_back(std::move(name));
            break;
        }
        case QXmlStreamReader::Characters:
            if (!reader.isCDATA()) {
                // Appends because a comment can split the text: "PC<!-- -->1" arrives in two
                // pieces and must become "PC1".
                text_ += utf8(reader.text().toString());
            }
            break;
        case QXmlStreamReader::EndElement: {
            const auto name = local(utf8(reader.qualifiedName().toString()));
            const auto value = utf8(QString::fromStdString(text_).trimmed());
            // try_emplace keeps the earliest value, and empty elements are passed over, so a later
            // non-empty one of the same name can still fill the place.
            if (!value.empty()) {
                firsts_.try_emplace(name, value);
                if (current_) {
                    current_->try_emplace(name, value);
                }
            }
            if (groupName && *groupName == name && current_) {
                collected_.push_back(std::move(*current_));
                current_.reset();
            }
            text_.clear();
            if (!stack_.empty()) {
                stack_.pop_back();
            }
            break;
        }
        default:
            break;
        }
    }
    // All or nothing: a document that breaks off midway also loses the groups already completed.
    if (refused || reader.hasError()) {
        collected_.clear();
        firsts_.clear();
    }
}

// Runs the whole parse on each call. "First" follows the order of end tags, so a child comes
// before its parent.
std::optional<std::string> ElementReader::firstText(const std::string& localName)
{
    run();
    auto found = firsts_.find(localName);
    if (found == firsts_.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Returns the last non-empty piece between colons: "wsd:Types" gives "Types", "a:" gives "a", and
// a lone ":" comes back unchanged.
std::string ElementReader::local(std::string_view qualifiedName)
{
    std::string_view rest = qualifiedName;
    std::string_view last;
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const auto piece = rest.substr(0, colon);
        if (!piece.empty()) {
            last = piece;
        }
        if (colon == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(colon + 1);
    }
    return std::string(last.empty() ? qualifiedName : last);
}

} // namespace sorvel::core::WSDiscovery
