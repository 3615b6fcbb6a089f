/*
 * Manages an XDG autostart entry that starts a given executable at login. isEnabled() scans the
 * file for Hidden=true in its [Desktop Entry] group, and setEnabled() either deletes the file or
 * writes the text entryText() builds, whose Exec line comes from execValue(). The file is the only
 * state, so enabling twice rewrites the same bytes.
 */
#include "platform/LoginItem.h"

#include "platform/FileIO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace LoginItem {

QString entryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + u"/autostart/ferrobay.desktop"_s;
}

bool isEnabled(const QString &path)
{
    QFile file(path);
    // A missing or unreadable entry counts as disabled.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Hidden=true in the main group means "deleted" to every session manager.
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith('[')) {
            // Each header switches the scan, so keys under any other group are ignored.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        // Both sides are trimmed, but the value must be exactly true.
        if (line.left(equals).trimmed() == "Hidden" && line.mid(equals + 1).trimmed() == "true")
            return false;
    }
    return true;
}

QString execValue(const QString &executable)
{
    // Reserved characters of the Exec key force quoting; inside quotes ", `, $ and \ take a
    // backslash. A literal % is written %%.
    static const QString reserved = u" \t\n\r\"'\\><~|&;$*?#()`"_s;
    // An empty executable is quoted, giving "" instead of an empty Exec.
    bool needsQuotes = executable.isEmpty();
    for (QChar c : executable) {
        if (reserved.contains(c)) {
            needsQuotes = true;
            break;
        }
    }
    QString value;
    if (!needsQuotes) {
        value = executable;
    } else {
        value = u"\""_s;
        for (QChar c : executable) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                value += u'\\';
            value += c;
        }
        value += u'"';
    }
    // E.g. 100% has no reserved character and becomes 100%%.
    value.replace(u'%', u"%%"_s);
    // The desktop-entry string level unescapes \\ once more before the Exec rules apply.
    value.replace(u'\\', u"\\\\"_s);
    value.replace(u'\n', u"\\n"_s).replace(u'\t', u"\\t"_s).replace(u'\r', u"\\r"_s);
    return value;
}

QByteArray entryText(const QString &executable)
{
    QString text = u"[Desktop Entry]\n"
                   "Type=Application\n"
                   "Name=Ferrobay\n"
                   "Comment=Keeps your SSH tunnels open\n"
                   "Icon=ferrobay\n"
                   "Exec="_s
        + execValue(executable)
        + u"\n"
          "Terminal=false\n"
          "X-GNOME-Autostart-enabled=true\n"_s;
    return text.toUtf8();
}

std::optional<QString> setEnabled(bool on, const QString &executable, const QString &path)
{
    if (!on) {
        // exists() follows links, so a dangling symlink reads as absent; isSymLink() still lets it
        // be removed. Nothing there means the entry is already off.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return std::nullopt;
        QFile file(path);
        if (!file.remove())
            return u"Could not remove %1: %2"_s.arg(QDir::toNativeSeparators(path), file.errorString());
        return std::nullopt;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return u"Could not create the folder %1"_s.arg(QDir::toNativeSeparators(folder));
    QString why;
    if (!FileIO::writeAtomically(path, entryText(executable), &why))
        return u"Could not write %1: %2"_s.arg(QDir::toNativeSeparators(path), why);
    return std::nullopt;
}

} // namespace LoginItem
