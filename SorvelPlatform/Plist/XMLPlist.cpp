// Reading XML property lists (what older tools and hand-written files use), and the one entry point
// that takes either encoding.
#include <QByteArray>
#include <QDateTime>
#include <QXmlStreamReader>

#include "SorvelPlatform/Plist/PropertyList.h"

namespace sorvel::platform {

namespace {

class XMLReader {
public:
    explicit XMLReader(const std::vector<std::uint8_t>& bytes)
        : xml_(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())))
    {
    }

    PlistValue run()
    {
        while (xml_.readNextStartElement()) {
            if (xml_.name() == u"plist") {
                if (!xml_.readNextStartElement())
                    fail();
                PlistValue v = value(0);
                return v;
            }
            fail();
        }
        fail();
    }

private:
    [[noreturn]] void fail()
    {
        throw PlistError(xml_.hasError() ? xml_.errorString().toStdString() : "not an XML property list");
    }

    // Called with the reader on a start element; leaves it on the matching end element.
    PlistValue value(int depth)
    {
        if (depth > BinaryPlist::maxDepth || ++decoded_ > BinaryPlist::maxDecodedValues)
            fail();
        auto name = xml_.name();
        if (name == u"string")
            return PlistValue(xml_.readElementText().toStdString());
        if (name == u"integer") {
            bool ok = false;
            qlonglong v = xml_.readElementText().trimmed().toLongLong(&ok);
            if (!ok)
                fail();
            return PlistValue(static_cast<std::int64_t>(v));
        }
        if (name == u"real") {
            bool ok = false;
            double v = xml_.readElementText().trimmed().toDouble(&ok);
            if (!ok)
                fail();
            return PlistValue(v);
        }
        if (name == u"true" || name == u"false") {
            bool v = name == u"true";
            xml_.skipCurrentElement();
            return PlistValue(v);
        }
        if (name == u"data") {
            QByteArray raw = QByteArray::fromBase64(xml_.readElementText().toLatin1());
            return PlistValue(PlistData{std::vector<std::uint8_t>(raw.begin(), raw.end())});
        }
        if (name == u"date") {
            // ISO 8601 in UTC; kept as seconds since 2001 like the binary form.
            QString text = xml_.readElementText().trimmed();
            auto when = QDateTime::fromString(text, Qt::ISODate);
            if (!when.isValid())
                fail();
            return PlistValue(PlistDate{static_cast<double>(when.toSecsSinceEpoch() - 978307200)});
        }
        if (name == u"array") {
            PlistArray array;
            while (xml_.readNextStartElement())
                array.push_back(value(depth + 1));
            if (xml_.hasError())
                fail();
            return PlistValue(std::move(array));
        }
        if (name == u"dict") {
            PlistDictionary dict;
            while (xml_.readNextStartElement()) {
                if (xml_.name() != u"key")
                    fail();
                std::string key = xml_.readElementText().toStdString();
                if (!xml_.readNextStartElement())
                    fail();
                dict.emplace_back(std::move(key), value(depth + 1));
            }
            if (xml_.hasError())
                fail();
            return PlistValue(std::move(dict));
        }
        fail();
    }

    QXmlStreamReader xml_;
    std::size_t decoded_ = 0;
};

} // namespace

namespace PropertyList {

PlistValue read(const std::vector<std::uint8_t>& bytes)
{
    if (BinaryPlist::looksBinary(bytes.data(), bytes.size()))
        return BinaryPlist::read(bytes);
    if (bytes.size() > BinaryPlist::maxInputSize)
        throw PlistError("property list too large");
    return XMLReader(bytes).run();
}

std::optional<PlistValue> tryRead(const std::vector<std::uint8_t>& bytes)
{
    try {
        return read(bytes);
    } catch (const PlistError&) {
        return std::nullopt;
    }
}

} // namespace PropertyList

} // namespace sorvel::platform
