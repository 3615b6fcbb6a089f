#include "platform/InfoPlist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

namespace InfoPlist {

namespace {

// A property list is a few kilobytes; refuse to read anything that is clearly not one.
constexpr qint64 maxSize = 1024 * 1024;

} // namespace

std::optional<QString> string(const QString &plistPath, const QString &key)
{
    QFile file(plistPath);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxSize)
        return std::nullopt;
    QXmlStreamReader xml(&file);

    if (!xml.readNextStartElement() || xml.name() != u"plist"_s)
        return std::nullopt;
    if (!xml.readNextStartElement() || xml.name() != u"dict"_s)
        return std::nullopt;

    std::optional<QString> found;
    bool seen = false;
    while (xml.readNextStartElement()) {
        if (xml.name() != u"key"_s)
            return std::nullopt;
        const QString name = xml.readElementText();
        if (!xml.readNextStartElement())
            return std::nullopt;
        if (name == key && !seen) {
            seen = true;
            if (xml.name() == u"string"_s)
                found = xml.readElementText();
            else
                xml.skipCurrentElement();
        } else {
            xml.skipCurrentElement();
        }
    }
    // Read to the end so that a damaged file is refused rather than half-trusted.
    while (!xml.atEnd())
        xml.readNext();
    if (xml.hasError())
        return std::nullopt;
    return found;
}

} // namespace InfoPlist

std::optional<QString> InfoPlist::bundleContaining(const QString &executablePath)
{
    // By name only: the installed bundle is whatever folder holds Contents/MacOS/<executable>.
    const QFileInfo macOS(QDir::cleanPath(QFileInfo(executablePath).absolutePath()));
    const QFileInfo contents(macOS.path());
    const QFileInfo bundle(contents.path());
    if (macOS.fileName() != u"MacOS"_s || contents.fileName() != u"Contents"_s || bundle.suffix() != u"app"_s)
        return std::nullopt;
    return bundle.filePath();
}
