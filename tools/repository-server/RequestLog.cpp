/*
 * Formats request log lines as space-separated fields, with "-" for an empty field or a zero
 * status. `escaped` turns request text into printable characters and caps its length so that one
 * field cannot break a line.
 */
#include "RequestLog.h"

#include <QDateTime>

QByteArray RequestLog::line(qint64 unixSeconds, const QString& address, const QByteArray& method,
                            const QString& action, int status)
{
    const QString time = QDateTime::fromSecsSinceEpoch(unixSeconds, Qt::UTC).toString(Qt::ISODate);
    auto field = [](const QString& text) {
        // An empty field becomes "-", so every line has the same number of fields.
        return text.isEmpty() ? QStringLiteral("-") : escaped(text);
    };
    return QStringList{time, field(address), field(QString::fromLatin1(method)), field(action),
                       status ? QString::number(status) : QStringLiteral("-")}
               .join(QLatin1Char(' '))
               .toUtf8() +
           '\n';
}

QByteArray RequestLog::droppedLine(qint64 unixSeconds, qint64 count)
{
    return QDateTime::fromSecsSinceEpoch(unixSeconds, Qt::UTC).toString(Qt::ISODate).toUtf8() +
           ' ' + QByteArray::number(count) + " log lines dropped: the log was not read in time\n";
}

QString RequestLog::escaped(const QString& text, int limit)
{
    QString out;
    // Working on code points means a surrogate pair counts as one character against `limit` and is
    // escaped as one value.
    const QVector<uint> points = text.toUcs4();
    int shown = 0;
    for (const uint u : points) {
        // "..." is added only when characters remain: with limit 64, a 64-character text is shown
        // whole, while a 70-character text shows 64 then "...".
        if (shown == limit) {
            out += QStringLiteral("...");
            break;
        }
        ++shown;
        const QChar::Category category = QChar::category(u);
        const bool plain =
            u > 0x20 && u != '\\' && u != 0x7f && category != QChar::Other_Control &&
            category != QChar::Other_Format && category != QChar::Other_Surrogate &&
            category != QChar::Other_NotAssigned && category != QChar::Separator_Line &&
            category != QChar::Separator_Paragraph && category != QChar::Separator_Space;
        if (plain)
            out += QString::fromUcs4(&u, 1);
        else if (u < 0x100)
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            out += QStringLiteral("\\u{%1}").arg(u, 0, 16);
    }
    return out;
}
