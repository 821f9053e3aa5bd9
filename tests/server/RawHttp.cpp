/*
 * Builds raw HTTP requests as bytes, sends one over a fresh loopback socket and reads until
 * answerLength sees a whole answer, which parse then splits. exchange keeps reading while
 * answerLength returns 0. It records a close or a timeout in the Answer rather than failing. get,
 * post, multipartBody and patchParts only build bytes. openConnections returns sockets that stay
 * open for as long as the caller holds them.
 */
#include "RawHttp.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>

int RawHttp::answerLength(const QByteArray& bytes)
{
    // Without the blank line that ends the head no length can be known yet, so 0 means keep
    // reading.
    const int headEnd = bytes.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return 0;
    const QByteArray head = bytes.left(headEnd).toLower();
    // 17 is the length of "\r\ncontent-length:", so the value starts right after it. A missing
    // header counts as an empty body: with the head ending at 40, the answer is whole at 44 bytes.
    const int at = head.indexOf("\r\ncontent-length:");
    const int length = at < 0 ? 0 : head.mid(at + 17).split('\r').first().trimmed().toInt();
    // With the head ending at 40 and Content-Length 10, 54 bytes are needed; with 53 the result
    // stays 0.
    return bytes.size() >= headEnd + 4 + length ? headEnd + 4 + length : 0;
}

RawHttp::Answer RawHttp::parse(const QByteArray& bytes)
{
    Answer a;
    const int headEnd = bytes.indexOf("\r\n\r\n");
    a.head = headEnd < 0 ? bytes : bytes.left(headEnd);
    a.body = headEnd < 0 ? QByteArray() : bytes.mid(headEnd + 4);
    // The status is the three digits after "HTTP/1.x ", positions 9 to 11; any other start leaves
    // 0.
    if (a.head.startsWith("HTTP/1."))
        a.status = a.head.mid(9, 3).toInt();
    return a;
}

RawHttp::Answer RawHttp::exchange(quint16 port, const QByteArray& request, int timeoutMs,
                                  int closeWaitMs)
{
    Answer answer;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    // A connect that fails within timeoutMs is reported as a timeout, with no status.
    if (!socket.waitForConnected(timeoutMs)) {
        answer.timedOut = true;
        return answer;
    }
    socket.write(request);
    QElapsedTimer timer;
    // The timer starts after the write, so timeoutMs bounds the wait for the answer apart from the
    // connect.
    timer.start();
    QByteArray got;
    int length = 0;
    while ((length = answerLength(got)) == 0) {
        const int left = timeoutMs - int(timer.elapsed());
        // A close ends the loop only once nothing is left to read; bytes buffered before a close
        // are read first.
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0) {
            answer.closed = true;
            break;
        }
        // Each wait gets only what is left of the whole budget.
        if (left <= 0 || (!socket.waitForReadyRead(left) && socket.bytesAvailable() == 0)) {
            if (socket.state() != QAbstractSocket::ConnectedState) {
                answer.closed = true;
                break;
            }
            answer.timedOut = true;
            break;
        }
        got += socket.readAll();
    }
    // Bytes past the first whole answer are dropped; an incomplete answer is parsed as far as it
    // came.
    const Answer parsed = parse(length ? got.left(length) : got);
    answer.status = parsed.status;
    answer.head = parsed.head;
    answer.body = parsed.body;
    // Only after a whole answer that came before any close is the server given closeWaitMs to
    // close. closed then reflects the socket's state after that wait.
    if (length && !answer.closed && closeWaitMs > 0) {
        if (socket.state() == QAbstractSocket::ConnectedState)
            socket.waitForDisconnected(closeWaitMs);
        answer.closed = socket.state() != QAbstractSocket::ConnectedState;
    }
    return answer;
}

QByteArray RawHttp::get(const QByteArray& query, const QByteArray& version)
{
    // The version is spliced into the request line as given; the request has no body and no
    // Content-Length.
    return "GET /action.php?action=" + query + " " + version + "\r\nHost: 127.0.0.1\r\n\r\n";
}

QByteArray RawHttp::multipartBody(const Parts& parts)
{
    QByteArray body;
    for (const auto& p : parts) {
        body += QByteArray("--") + boundary + "\r\nContent-Disposition: form-data; name=\"" +
                p.first + "\"\r\n";
        // Only a part named "file" carries a content type.
        if (p.first == "file")
            body += "Content-Type: application/octet-stream\r\n";
        body += "\r\n" + p.second + "\r\n";
    }
    return body + "--" + boundary + "--\r\n";
}

QByteArray RawHttp::post(const QByteArray& query, const Parts& parts)
{
    const QByteArray body = multipartBody(parts);
    return "POST /action.php?action=" + query +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=" +
           boundary + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

RawHttp::Parts RawHttp::patchParts(const QByteArray& name, const QByteArray& encodedFile)
{
    return {
        {"name", name}, {"filename", name + ".ktl"}, {"description", "d"}, {"file", encodedFile}};
}

RawHttp::Sockets RawHttp::openConnections(quint16 port, int count)
{
    Sockets sockets;
    for (int i = 0; i < count; ++i) {
        // Every connect is started before any wait, so they proceed together. The waits' results
        // are not checked, so callers read each socket's state themselves.
        sockets.push_back(std::make_unique<QTcpSocket>());
        sockets.back()->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    }
    for (auto& s : sockets)
        s->waitForConnected(2000);
    return sockets;
}
