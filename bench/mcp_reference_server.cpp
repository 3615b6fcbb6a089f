// The floor for mcp-startup.sh: a program on Qt Core and Network alone that answers one
// `initialize` line, as the tool server would without the rest of the core's libraries.
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

using namespace Qt::StringLiterals;

int main()
{
    char buffer[65536];
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    const QJsonObject request = QJsonDocument::fromJson(QByteArray(buffer, got > 0 ? got : 0)).object();
    const QJsonObject response{{"jsonrpc"_L1, u"2.0"_s},
                               {"id"_L1, request.value("id"_L1)},
                               {"result"_L1, QJsonObject{{"protocolVersion"_L1, u"2025-06-18"_s}}}};
    const QByteArray line = QJsonDocument(response).toJson(QJsonDocument::Compact) + '\n';
    if (write(STDOUT_FILENO, line.constData(), size_t(line.size())) < 0)
        return 1;
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
}
