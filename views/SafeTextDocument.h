#pragma once

#include <QTextDocument>

class QGraphicsTextItem;
class QTextEdit;

// A rich-text document for text that comes from a file or a server: it loads no resource but
// the program's own images (":/" and "qrc:"). Any other image shows as nothing, so neither a
// file nor a device such as /dev/zero is read, and no style sheet is fetched.
class SafeTextDocument : public QTextDocument
{
    Q_OBJECT
public:
    explicit SafeTextDocument(QObject* parent = nullptr);

    // Gives the view or item a document of this kind, owned by it, in place of its own.
    static SafeTextDocument* install(QTextEdit* view);
    static SafeTextDocument* install(QGraphicsTextItem* item);

    // Tables and lists inside one another, at most: the toolkit lays out each level of nested
    // tables several times over, so the time grows twice and more with each level (16 take a
    // second, 20 take ten). The shipped help and patches nest one.
    static constexpr int maxNesting = 8;
    // The markup to give setHtml for rich text from a file, a carried block or the clipboard:
    // tables and lists past maxNesting lose their tags (a row or item starts a line, a cell is
    // set off by a space) and keep their text; the rest is left as it is.
    static QString boundedHtml(const QString& html);

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};
