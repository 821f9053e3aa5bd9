/*
 * Builds a list reply's XML as UTF-8 bytes in one growing buffer. The constructor writes the
 * declaration and opens the root. Each entry is then written by beginEntry, its attributes,
 * longText and endEntry, in that order, and finish closes the root and returns the bytes. The
 * entry overloads fix each list's element and attribute names and their order. appendText escapes
 * every value, either for an attribute or for a CDATA section.
 */
#include "XmlReply.h"

// The root name is kept so that finish can write the matching end tag.
XmlReply::XmlReply(const char* rootName) : root(rootName)
{
    out.reserve(4096);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?><";
    out += root;
    out += '>';
}

void XmlReply::beginEntry(const char* name)
{
    out += '<';
    out += name;
}

void XmlReply::attribute(const char* name, const QString& value)
{
    out += ' ';
    out += name;
    out += "=\"";
    appendText(value, true);
    out += '"';
}

void XmlReply::attribute(const char* name, qint64 value)
{
    out += ' ';
    out += name;
    out += "=\"";
    out += QByteArray::number(value);
    out += '"';
}

void XmlReply::longText(const char* name, const QString& text, bool leadingLineFeed)
{
    // The "><" closes the start tag that beginEntry and the attributes left open, so no attribute
    // may follow it. endEntry writes only the end tag and relies on this having run first.
    out += "><";
    out += name;
    out += "><![CDATA[";
    // Patch and block descriptions pass true; comment content passes false.
    if (leadingLineFeed)
        out += '\n';
    appendText(text, false);
    out += "]]></";
    out += name;
    out += '>';
}

void XmlReply::endEntry(const char* name)
{
    out += "</";
    out += name;
    out += '>';
}

QByteArray XmlReply::finish()
{
    // Each call appends another root end tag, so finish is called once.
    out += "</";
    out += root;
    out += '>';
    return out;
}

void XmlReply::entry(const RepositoryStore::Patch& p)
{
    beginEntry("patch");
    attribute("id", p.id);
    attribute("uid", p.uid);
    attribute("pname", p.name);
    attribute("uname", p.user);
    attribute("filename", p.filename);
    attribute("date", p.date);
    longText("description", p.description, true);
    endEntry("patch");
}

void XmlReply::entry(const RepositoryStore::Block& b)
{
    beginEntry("block");
    attribute("hash", b.hash);
    attribute("id", b.id);
    attribute("uid", b.uid);
    attribute("bname", b.name);
    attribute("title", b.title);
    attribute("uname", b.user);
    attribute("filename", b.filename);
    attribute("category", b.category);
    attribute("date", b.date);
    longText("description", b.description, true);
    endEntry("block");
}

void XmlReply::entry(const RepositoryStore::Comment& c)
{
    beginEntry("comment");
    attribute("date", c.date);
    attribute("id", c.id);
    attribute("uid", c.uid);
    attribute("uname", c.user);
    longText("content", c.content, false);
    endEntry("comment");
}

void XmlReply::appendText(const QString& text, bool inAttribute)
{
    const QByteArray utf8 = text.toUtf8();
    const int size = utf8.size();
    const char* s = utf8.constData();
    // Plain runs are copied whole; only the bytes that need another form are looked at.
    int run = 0;
    // Copies unchanged the bytes from the start of the current run up to `end`.
    auto flush = [&](int end) {
        if (end > run)
            out.append(s + run, end - run);
    };
    // Bytes of multi-byte UTF-8 characters are 0x80 or above, so they match only the U+FFFE/U+FFFF
    // test and otherwise stay in the run.
    for (int i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const char* replacement = nullptr;
        int skip = 0;
        // U+FFFE is EF BF BE and U+FFFF is EF BF BF; masking the third byte with 0xfe matches
        // both. The i + 2 test keeps the look-ahead inside the buffer.
        if (c == 0xef && i + 2 < size && static_cast<unsigned char>(s[i + 1]) == 0xbf &&
            (static_cast<unsigned char>(s[i + 2]) & 0xfe) == 0xbe) {
            replacement = " "; // U+FFFE, U+FFFF
            skip = 2;
        } else if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            replacement = " ";
        } else if (!inAttribute) {
            // A literal "]]>" would end the section. For "a]]>b" the output is "a]]", then "]]>",
            // then "<![CDATA[", then ">b", so a reader still gets "a]]>b".
            if (c == ']' && i + 2 < size && s[i + 1] == ']' && s[i + 2] == '>') {
                replacement = "]]]]><![CDATA[>";
                skip = 2;
            }
        } else {
            // Tab, line feed and carriage return become character references because XML turns
            // them into spaces when it normalises an attribute value.
            switch (c) {
            case '&':
                replacement = "&amp;";
                break;
            case '<':
                replacement = "&lt;";
                break;
            case '>':
                replacement = "&gt;";
                break;
            case '"':
                replacement = "&quot;";
                break;
            case '\t':
                replacement = "&#9;";
                break;
            case '\n':
                replacement = "&#10;";
                break;
            case '\r':
                replacement = "&#13;";
                break;
            default:
                break;
            }
        }
        if (!replacement)
            continue;
        flush(i);
        out += replacement;
        // skip consumes the extra bytes of a matched sequence, and the run restarts after them.
        i += skip;
        run = i + 1;
    }
    // Copies whatever follows the last replaced byte.
    flush(size);
}
