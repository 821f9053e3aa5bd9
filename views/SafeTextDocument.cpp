/*
 * Keeps rich text that a text view or graphics item lays out within bounds. boundedHtml drops
 * table and list tags nested deeper than maxNesting and turns the rows, items and cells inside
 * them into line breaks and spaces. The document class created by install is set as that view's or
 * item's document and parented to it. Its loadResource serves images only from the application's
 * resources and answers every other name with one transparent pixel.
 */
#include "SafeTextDocument.h"

#include <QGraphicsTextItem>
#include <QImage>
#include <QTextEdit>
#include <QUrl>

namespace {

// The resource file a name points at, or empty when it names anything else.
QString ownResource(const QUrl& name)
{
    // "qrc:/img.png" becomes ":/img.png"; a bare ":/img.png" is taken as it is.
    if (name.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + name.path();
    if (name.scheme().isEmpty() && name.path().startsWith(QLatin1String(":/")))
        return name.path();
    return QString();
}

bool isContainer(const QString& name)
{
    return name == QLatin1String("table") || name == QLatin1String("ul") ||
           name == QLatin1String("ol");
}

// Tags that belong to the table or list around them.
bool isPart(const QString& name)
{
    static const QStringList parts = {QStringLiteral("tr"),       QStringLiteral("td"),
                                      QStringLiteral("th"),       QStringLiteral("thead"),
                                      QStringLiteral("tbody"),    QStringLiteral("tfoot"),
                                      QStringLiteral("caption"),  QStringLiteral("col"),
                                      QStringLiteral("colgroup"), QStringLiteral("li")};
    return parts.contains(name);
}

// Where the tag starting at `start` ends (after its '>'): quoted values may hold '>'.
int tagEnd(const QString& html, int start)
{
    QChar quote;
    // Example: in <a title="1>2">, the '>' inside the quotes is skipped. A tag with no closing '>'
    // runs to the end of the text.
    for (int i = start + 1; i < html.size(); ++i) {
        const QChar c = html.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('>')) {
            return i + 1;
        }
    }
    return html.size();
}

} // namespace

// Copies the markup, keeping an opened table or list only while fewer than maxNesting kept ones
// are open. A closing tag matches the nearest open tag of that name, follows its kept or dropped
// choice, and closes everything opened inside it. If maxNesting were 2, a third nested table's own
// tags would vanish and its <tr> would become <br>.
QString SafeTextDocument::boundedHtml(const QString& html)
{
    struct Open
    {
        QString name;
        bool kept;
    };
    QVector<Open> open;
    int kept = 0;
    bool changed = false;
    QString out;
    out.reserve(html.size());
    int pos = 0;
    while (pos < html.size()) {
        const int start = html.indexOf(QLatin1Char('<'), pos);
        if (start < 0) {
            out += html.midRef(pos);
            break;
        }
        out += html.midRef(pos, start - pos);
        // Comments are copied whole, so a '<' inside them is not read as a tag.
        if (html.midRef(start, 4) == QLatin1String("<!--")) {
            const int close = html.indexOf(QLatin1String("-->"), start + 4);
            pos = close < 0 ? html.size() : close + 3;
            out += html.midRef(start, pos - start);
            continue;
        }
        const int end = tagEnd(html, start);
        const QStringRef tag = html.midRef(start, end - start);
        pos = end;
        const bool closing = tag.size() > 1 && tag.at(1) == QLatin1Char('/');
        int nameEnd = closing ? 2 : 1;
        // The name is the letters and digits after '<' or '</', lowercased: "<TD x>" gives "td".
        while (nameEnd < tag.size() && tag.at(nameEnd).isLetterOrNumber())
            ++nameEnd;
        const QString name =
            tag.mid(closing ? 2 : 1, nameEnd - (closing ? 2 : 1)).toString().toLower();

        bool keep = true;
        if (isContainer(name) && !closing) {
            keep = kept < maxNesting;
            open.append({name, keep});
            kept += keep ? 1 : 0;
        } else if (isContainer(name)) {
            int match = open.size() - 1;
            while (match >= 0 && open.at(match).name != name)
                --match;
            if (match >= 0) {
                keep = open.at(match).kept;
                for (int i = open.size() - 1; i >= match; --i)
                    kept -= open.at(i).kept ? 1 : 0;
                open.resize(match);
            }
        } else if (isPart(name) && !open.isEmpty() && !open.last().kept) {
            keep = false;
        }
        if (keep) {
            out += tag;
            continue;
        }
        changed = true;
        if (!closing && (name == QLatin1String("tr") || name == QLatin1String("li")))
            out += QLatin1String("<br>");
        else if (!closing && (name == QLatin1String("td") || name == QLatin1String("th")))
            out += QLatin1Char(' ');
    }
    // Unchanged markup is returned as given.
    return changed ? out : html;
}

SafeTextDocument::SafeTextDocument(QObject* parent) : QTextDocument(parent) {}

SafeTextDocument* SafeTextDocument::install(QTextEdit* view)
{
    // Parented to the view, so the view owns and deletes the document.
    auto* document = new SafeTextDocument(view);
    view->setDocument(document);
    return document;
}

SafeTextDocument* SafeTextDocument::install(QGraphicsTextItem* item)
{
    auto* document = new SafeTextDocument(item);
    item->setDocument(document);
    return document;
}

QVariant SafeTextDocument::loadResource(int type, const QUrl& name)
{
    // Only images are served; any other resource type gets an empty QVariant.
    if (type != ImageResource)
        return QVariant();
    const QString resource = ownResource(name);
    if (!resource.isEmpty()) {
        const QImage image(resource);
        if (!image.isNull())
            return image;
    }
    // Not nothing: given no image, the toolkit reads the named file itself.
    static const QImage blank = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    }();
    return blank;
}
