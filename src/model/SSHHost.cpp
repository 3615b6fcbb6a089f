/*
 * Supplies the text forms of the enums and ids, random ids, line splitting and the ssh option
 * arguments for one forwarding rule. The FromText functions invert the Text functions by trying
 * each value in turn, so the two stay in step and matching is exact and case-sensitive.
 */
#include "model/SSHHost.h"

#include <QRandomGenerator>

#include <array>
#include <cstring>

QString forwardingTypeText(ForwardingType type)
{
    switch (type) {
    case ForwardingType::Local: return QStringLiteral("Local");
    case ForwardingType::Remote: return QStringLiteral("Remote");
    case ForwardingType::Dynamic: return QStringLiteral("Dynamic");
    }
    return {};
}

QString authMethodText(AuthMethod method)
{
    // Every method other than Password reads as "SSH Key".
    return method == AuthMethod::Password ? QStringLiteral("Password") : QStringLiteral("SSH Key");
}

std::optional<ForwardingType> forwardingTypeFromText(const QString &text)
{
    for (auto type : {ForwardingType::Local, ForwardingType::Remote, ForwardingType::Dynamic}) {
        if (text == forwardingTypeText(type))
            return type;
    }
    return std::nullopt;
}

std::optional<AuthMethod> authMethodFromText(const QString &text)
{
    for (auto method : {AuthMethod::Key, AuthMethod::Password}) {
        if (text == authMethodText(method))
            return method;
    }
    return std::nullopt;
}

QUuid newUuid()
{
    std::array<quint32, 4> words;
    // Sixteen random bytes; the two lines below overwrite the version and variant bits so the
    // result is a version 4 id.
    QRandomGenerator::global()->fillRange(words.data(), words.size());
    std::array<char, 16> bytes;
    std::memcpy(bytes.data(), words.data(), bytes.size());
    bytes[6] = char((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = char((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return QUuid::fromRfc4122(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString trimSpacesAndTabs(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

bool isLineBreak(QChar c)
{
    // LF, VT, FF, CR, NEL, LS, PS
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QStringList splitLines(const QString &text)
{
    QStringList result;
    qsizetype start = 0;
    // Running to i == size flushes the text after the last break. Empty pieces are dropped, so
    // "a\r\n  b \n\n" gives ["a", "b"].
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isLineBreak(text.at(i))) {
            QString piece = trimSpacesAndTabs(text.mid(start, i - start));
            if (!piece.isEmpty())
                result.append(piece);
            start = i + 1;
        }
    }
    return result;
}

QStringList ForwardingRule::pacPatternList() const
{
    return splitLines(pacPatterns);
}

QStringList ForwardingRule::sshArguments() const
{
    // A disabled rule, or one without a bind port, gives no arguments.
    if (!enabled || bindPort < 1)
        return {};
    const QString listen = bindAddress.isEmpty()
        ? QString::number(bindPort)
        : bindAddress + u':' + QString::number(bindPort);
    // Dynamic forwarding needs only the listen side, so the target is not checked.
    if (type == ForwardingType::Dynamic)
        return {QStringLiteral("-D"), listen};
    if (targetAddress.isEmpty() || targetPort < 1)
        return {};
    const QString flag = type == ForwardingType::Local ? QStringLiteral("-L") : QStringLiteral("-R");
    return {flag, listen + u':' + targetAddress + u':' + QString::number(targetPort)};
}
