#ifndef HTTPEXCHANGE_H
#define HTTPEXCHANGE_H

#include <QByteArray>
#include <QTcpSocket>

// One HTTP request as it stands and its answer, for tests of the exporter's web server, which
// answers on threads of its own: blocking here is fine.
namespace HttpExchange {

struct Reply
{
    int status = 0; // 0 when no HTTP answer came
    QByteArray headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const
    {
        for (const QByteArray &line : headers.split('\n')) {
            if (line.toLower().startsWith(name.toLower() + ':'))
                return line.mid(name.size() + 1).trimmed();
        }
        return {};
    }
};

// Sends the request on a connected socket, plain or encrypted, and reads until the server
// closes the connection or has said nothing for timeoutMs.
inline Reply exchange(QTcpSocket &socket, const QByteArray &request, int timeoutMs)
{
    socket.write(request);
    QByteArray response;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(timeoutMs))
        response += socket.readAll();
    response += socket.readAll();
    const qsizetype headerEnd = response.indexOf("\r\n\r\n");
    if (!response.startsWith("HTTP/1.") || headerEnd < 0)
        return {};
    return {response.mid(9, 3).toInt(), response.left(headerEnd), response.mid(headerEnd + 4)};
}

} // namespace HttpExchange

#endif // HTTPEXCHANGE_H
