/*
 * Keeps an application's settings as a tree of named keys with typed values in one XML file, which
 * the registry finds by the store's ID. Opening reads the file's path from the registry, parses
 * the file into a DOM document and hangs a root key on its top element; deeper key objects are
 * made only when a key's children are first asked for. Keys hold handles into that one document,
 * so reads and writes act on it directly and reach the disk only through Save or a saving Close.
 * Closing destroys the child key objects, so pointers to them must not be kept past it. The root
 * key also refreshes the registration when its first child appears or its last one goes.
 */
#include "OxXMLStore.h"

#include "OxPlatformRegistry.h"
#include "OxStreams.h"
#include "OxStringList.h"
#include "OxUBlobPacking.h"
#include "OxUExceptions.h"
#include "OxUToolsDate.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"
#include "OxUWholeFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

const QString TOxXMLStore::InvalidKeyMessage
    = QStringLiteral("An attempt has been made to access a value in an invalid key.\r\nMake sure the XML Store has "
                     "been open before accessing keys and values of the store.");
// The first placeholder takes the type name stored in the file, the second the word for the type
// the caller asked for.
const QString TOxXMLStore::TypeMismatchMessage
    = QStringLiteral("Value type mismatch.\r\nAn attempt has been made to read a value of type \"%1\" as %2.");
const QString TOxXMLStore::ValueNotFoundMessage = QStringLiteral("Value \"%1\" was not found in this key.");
const QString TOxXMLStore::InvalidFileMessage = QStringLiteral("The file \"%1\" is not a valid XSTO file.");
const QString TOxXMLStore::DuplicateKeyMessage
    = QStringLiteral("A key with the name \"%1\" already exists. Please choose a different name.");
const QString TOxXMLStore::ForeignFileMessage
    = QStringLiteral("The file registered with XSTO does not belong to this application.");

namespace {

// Ends in a separator because the ID is appended to it directly.
const QString RegistrationBaseKey = QStringLiteral("Software\\XSTO\\");
const QString LineBreak = QStringLiteral("\r\n");
const QString Declaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");

const QString ApplicationTag = QStringLiteral("Application");
const QString KeyTag = QStringLiteral("Key");
const QString KeysTag = QStringLiteral("Keys");
const QString ValuesTag = QStringLiteral("Values");
const QString ValueTag = QStringLiteral("Value");
const QString IdAttribute = QStringLiteral("id");
const QString HasKeysAttribute = QStringLiteral("hasKeys");
const QString NameAttribute = QStringLiteral("name");
const QString TypeAttribute = QStringLiteral("type");

// These names are written to the "type" attribute and compared with case, so a value typed
// "integer" fails the check on loading.
const QString BooleanType = QStringLiteral("Boolean");
const QString IntegerType = QStringLiteral("Integer");
const QString FloatType = QStringLiteral("Float");
const QString DateTimeType = QStringLiteral("DateTime");
const QString StringType = QStringLiteral("String");
const QString BinaryType = QStringLiteral("Binary");
const QString VariantType = QStringLiteral("Variant");

// Numeric text counts as a number above 0; anything else is true only as "True".
bool TextToBool(const QString& text)
{
    // For example "2.5" gives true, while "0" and "-1" give false.
    if (IsNumericString(text)) {
        bool ok = false;
        const double number = text.toDouble(&ok);
        return ok && number > 0;
    }
    return text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

// Tells whether a stored text can belong to its declared type. String, Binary and Variant pass
// with any content, so a bad encoding shows only when the value is read; an unknown type name
// fails.
bool TextFitsType(const QString& type, const QString& text)
{
    if (type == BooleanType)
        return IsNumericString(text) || text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0
            || text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
    if (type == IntegerType || type == FloatType)
        return IsNumericString(text);
    if (type == DateTimeType) {
        TOxDateTime dateTime;
        return TryIsoStrToDateTime(text, dateTime);
    }
    return type == StringType || type == BinaryType || type == VariantType;
}

// Gives a null element when no child matches. A null parent has no children and gives the same, so
// callers can chain lookups without testing each step.
QDomElement FirstChildElementNoCase(const QDomElement& parent, const QString& tag)
{
    for (QDomElement child = parent.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (child.tagName().compare(tag, Qt::CaseInsensitive) == 0)
            return child;
    }
    return {};
}

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The names of a key path; the separator is "\" when the path holds one,
// else "/", so "a\b/c" names the keys "a" and "b/c".
QStringList SplitKeyPath(const QString& path, QChar& separator)
{
    // Empty parts are dropped: "\a\\b\" gives "a" and "b". A blank path gives no names at all,
    // which callers take as the key itself.
    separator = path.contains(u'\\') ? u'\\' : u'/';
    if (TrimText(path).isEmpty())
        return {};
    return path.split(separator, Qt::SkipEmptyParts);
}

// A text of blanks and line breaks alone would be dropped by the XML reader
// as mere layout; every character escaped, it still decodes to the same value.
QString ProtectedQuotedPrintable(const QString& value)
{
    // An empty value stays empty and needs no escaping. An encoded text of two blanks becomes
    // "=20=20"; a text with one visible character in it is returned as the encoder made it.
    const QString encoded = QuotedPrintableEncode(value);
    if (encoded.isEmpty() || !std::all_of(encoded.begin(), encoded.end(), [](QChar c) { return c.isSpace(); }))
        return encoded;
    QString escaped;
    for (QChar c : encoded)
        escaped += QStringLiteral("=%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
    return escaped;
}


// The position in the fixed order, from 0 for "id" to 3 for "hasKeys". Other names share rank 4,
// so they sort behind these and then by name among themselves.
int AttributeRank(const QString& name)
{
    static const QStringList ordered { IdAttribute, NameAttribute, TypeAttribute, HasKeysAttribute };
    const int rank = int(ordered.indexOf(name));
    return rank < 0 ? int(ordered.size()) : rank;
}

// The DOM keeps attributes unordered; the file lists ours in the format's
// order and any others by name, so that a file is the same after every save.
QList<QDomAttr> OrderedAttributes(const QDomElement& element)
{
    const QDomNamedNodeMap map = element.attributes();
    QList<QDomAttr> attributes;
    for (int i = 0; i < map.count(); ++i)
        attributes.append(map.item(i).toAttr());
    std::sort(attributes.begin(), attributes.end(), [](const QDomAttr& a, const QDomAttr& b) {
        const int rankA = AttributeRank(a.name());
        const int rankB = AttributeRank(b.name());
        return rankA != rankB ? rankA < rankB : a.name() < b.name();
    });
    return attributes;
}

// Turns DOM nodes into text appended to the caller's string. It holds nothing but the layout
// settings, so a single element and a whole document go through the same code. With indenting off,
// StartLine and EndLine add nothing and the elements run on in one line.
class TWriter {
public:
    TWriter(bool indent, const QString& indentStr)
        : FIndent(indent)
        , FIndentStr(indentStr)
    {
    }

    void WriteNode(QString& out, const QDomNode& node, int depth) const
    {
        if (node.isElement()) {
            WriteElement(out, node.toElement(), depth);
        } else if (node.isCDATASection()) {
            // A CDATA section cannot contain its own end mark, so the mark is split over two
            // sections: "a]]>b" is written as "<![CDATA[a]]]]><![CDATA[>b]]>" and reads back as
            // the same text.
            StartLine(out, depth);
            out += QLatin1String("<![CDATA[")
                + node.toCDATASection().data().replace(QLatin1String("]]>"), QLatin1String("]]]]><![CDATA[>"))
                + QLatin1String("]]>");
            EndLine(out);
        } else if (node.isText()) {
            StartLine(out, depth);
            OxAppendXmlEscaped(out, node.toText().data(), false);
            EndLine(out);
        } else if (node.isComment()) {
            StartLine(out, depth);
            out += QLatin1String("<!--") + node.toComment().data() + QLatin1String("-->");
            EndLine(out);
        } else if (node.isProcessingInstruction() && node.nodeName() != QLatin1String("xml")) {
            // The "xml" instruction is passed over because Document has already written a
            // declaration of its own; a second one would make the file unreadable.
            const QDomProcessingInstruction instruction = node.toProcessingInstruction();
            StartLine(out, depth);
            out += QLatin1String("<?") + instruction.target() + u' ' + instruction.data() + QLatin1String("?>");
            EndLine(out);
        }
    }

    QString Document(const QDomDocument& document) const
    {
        // The declaration names UTF-8, so callers that store this text must encode it as UTF-8.
        QString out = Declaration + LineBreak;
        for (QDomNode node = document.firstChild(); !node.isNull(); node = node.nextSibling()) {
            const qsizetype before = out.size();
            WriteNode(out, node, 0);
            // Without indenting, EndLine adds no break, so top-level nodes are parted here. The
            // size test keeps a node that wrote nothing from leaving an empty line.
            if (out.size() != before && !out.endsWith(LineBreak))
                out += LineBreak;
        }
        return out;
    }

private:
    void StartLine(QString& out, int depth) const
    {
        if (FIndent) {
            for (int i = 0; i < depth; ++i)
                out += FIndentStr;
        }
    }

    void EndLine(QString& out) const
    {
        if (FIndent)
            out += LineBreak;
    }

    // Decides whether an element may be spread over lines. One child of another kind is enough to
    // send the whole element through the line-by-line branch.
    static bool HoldsOnlyText(const QDomElement& element)
    {
        for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
            if (!child.isText())
                return false;
        }
        return true;
    }

    void WriteElement(QString& out, const QDomElement& element, int depth) const
    {
        StartLine(out, depth);
        out += u'<' + element.tagName();
        for (const QDomAttr& attribute : OrderedAttributes(element)) {
            out += u' ' + attribute.name() + QLatin1String("=\"");
            OxAppendXmlEscaped(out, attribute.value(), true);
            out += u'"';
        }
        // Covers values with an empty text as well as keys without values or subkeys, which come
        // out as "<Values/>" and "<Keys/>".
        if (!element.hasChildNodes()) {
            out += QLatin1String("/>");
            EndLine(out);
            return;
        }
        out += u'>';
        if (HoldsOnlyText(element)) {
            // A value's text stays on its tag's line, exactly as stored.
            for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling())
                OxAppendXmlEscaped(out, child.toText().data(), false);
        } else {
            EndLine(out);
            for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling())
                WriteNode(out, child, depth + 1);
            StartLine(out, depth);
        }
        out += QLatin1String("</") + element.tagName() + u'>';
        EndLine(out);
    }

    bool FIndent;
    QString FIndentStr;
};

// Every scope but the local machine maps to the current user, ssUnknown included, so callers must
// have passed CanRegister first.
TRegRootKey HiveOf(TOxStoreScope scope)
{
    return scope == ssLocalMachine ? TRegRootKey::LocalMachine : TRegRootKey::CurrentUser;
}

// Settings files may hold credentials: a new one is the user's alone.
void WriteFileAtomically(const QString& fileName, const QByteArray& bytes)
{
    OxWriteWholeFile(fileName, bytes, TOxFileAccess::NewOwnerOnly);
}

} // namespace

// Characters XML 1.0 cannot hold in any form are left out, so that a saved
// file always loads again.
static bool IsXmlChar(char32_t c)
{
    // The gaps in the ranges are the surrogates, U+FFFE and U+FFFF, and the control characters
    // other than tab, line feed and carriage return.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

// Works on whole code points, because a character above U+FFFF is two units in a QString and each
// half alone would fail the IsXmlChar test. Quotes, line feeds and tabs need escaping only inside
// attributes; in element text they are written as they are.
void OxAppendXmlEscaped(QString& out, const QString& text, bool attribute)
{
    for (char32_t c : text.toUcs4()) {
        switch (c) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += attribute ? QLatin1String("&quot;") : QLatin1String("\"");
            break;
        // A reader turns raw line breaks into LF and, in attributes, blanks:
        // escaped, a stored CR LF comes back as CR LF.
        case '\r':
            out += QLatin1String("&#xD;");
            break;
        case '\n':
            out += attribute ? QLatin1String("&#xA;") : QLatin1String("\n");
            break;
        case '\t':
            out += attribute ? QLatin1String("&#x9;") : QLatin1String("\t");
            break;
        default:
            if (IsXmlChar(c))
                out += QString::fromUcs4(&c, 1);
        }
    }
}

TOxXMLKey::TOxXMLKey(TOxXMLStore* store, TOxXMLKey* parent)
    : FStore(store)
    , FParent(parent)
{
}

TOxXMLKey::~TOxXMLKey() = default;

// A null element marks a key that is not loaded, such as the root of a closed store. Methods that
// touch the document call this first, so their callers get a clear message instead of silent empty
// results.
void TOxXMLKey::CheckElement() const
{
    if (FElement.isNull())
        throw Exception(TOxXMLStore::InvalidKeyMessage);
}

// Destroys the child key objects, which makes pointers to them and their descendants invalid. The
// elements themselves stay in the document; only this key's handles to them are dropped. FHasKeys
// is kept, since HasKeys answers from it while the key is unloaded.
void TOxXMLKey::Unload()
{
    FChildren.clear();
    FChildrenLoaded = false;
    FElement = QDomElement();
    FKeysElement = QDomElement();
    FValuesElement = QDomElement();
}

// The tag that Validate demands of an element of this kind.
QString TOxXMLKey::GetNodeName() const
{
    return KeyTag;
}

QString TOxXMLKey::GetName() const
{
    CheckElement();
    return FElement.attribute(NameAttribute);
}

// Compares with the sibling elements in the document, ignoring case. The key's own element is left
// out, so a change of case alone, "main" to "Main", is allowed.
void TOxXMLKey::SetName(const QString& name)
{
    CheckElement();
    const QDomNode parent = FElement.parentNode();
    for (QDomElement sibling = parent.firstChildElement(); !sibling.isNull(); sibling = sibling.nextSiblingElement()) {
        if (sibling != FElement && sibling.hasAttribute(NameAttribute)
            && SameName(sibling.attribute(NameAttribute), name))
            throw Exception(TOxXMLStore::DuplicateKeyMessage.arg(name));
    }
    FElement.setAttribute(NameAttribute, name);
}

QString TOxXMLKey::GetXML() const
{
    CheckElement();
    return FStore->ElementText(FElement);
}

// Checks this key's tag and its own values, not its subkeys; those are checked when LoadChildren
// reaches them. A key without a "Values" element passes, as the loop then has nothing to visit.
bool TOxXMLKey::Validate(const QDomElement& element) const
{
    if (element.tagName() != GetNodeName())
        return false;
    const QDomElement values = FirstChildElementNoCase(element, ValuesTag);
    for (QDomElement value = values.firstChildElement(); !value.isNull(); value = value.nextSiblingElement()) {
        if (value.tagName() != ValueTag || !value.hasAttribute(TypeAttribute) || !value.hasAttribute(NameAttribute))
            return false;
        if (!TextFitsType(value.attribute(TypeAttribute), value.text()))
            return false;
    }
    return true;
}

// The check runs before Unload, so an element that fails it leaves the key as it was. Missing
// "Values" and "Keys" elements are added to the document itself, so that later code can rely on
// both handles, and the next save writes them out.
void TOxXMLKey::LoadFromNode(const QDomElement& element, bool validate)
{
    if (validate && !Validate(element))
        FStore->RaiseInvalidFile(FStore->FilePath());
    Unload();
    FElement = element;
    // Only a remembered answer for the time the key is not loaded; an open store counts the
    // children instead.
    FHasKeys = TextToBool(element.attribute(HasKeysAttribute));
    QDomDocument document = element.ownerDocument();
    FValuesElement = FirstChildElementNoCase(FElement, ValuesTag);
    if (FValuesElement.isNull()) {
        FValuesElement = document.createElement(ValuesTag);
        // "Values" comes before "Keys", also in a file that lacked it.
        const QDomElement keys = FirstChildElementNoCase(FElement, KeysTag);
        if (keys.isNull())
            FElement.appendChild(FValuesElement);
        else
            FElement.insertBefore(FValuesElement, keys);
    }
    // Appending puts "Keys" last, behind the "Values" element that is certain to exist by now.
    FKeysElement = FirstChildElementNoCase(FElement, KeysTag);
    if (FKeysElement.isNull()) {
        FKeysElement = document.createElement(KeysTag);
        FElement.appendChild(FKeysElement);
    }
}

// Wraps the element children of "Keys" in key objects on first use, one level at a time. Each of
// them must be a valid key, or the whole call throws.
void TOxXMLKey::LoadChildren()
{
    if (FChildrenLoaded)
        return;
    // Collected apart from FChildren: if one child is invalid and throws, the key still counts as
    // not loaded and holds no partial list, so the next call starts afresh.
    std::vector<std::unique_ptr<TOxXMLKey>> children;
    for (QDomElement child = FKeysElement.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        std::unique_ptr<TOxXMLKey> key(new TOxXMLKey(FStore, this));
        key->LoadFromNode(child, true);
        children.push_back(std::move(key));
    }
    FChildren = std::move(children);
    FChildrenLoaded = true;
}

int TOxXMLKey::GetKeyCount()
{
    CheckElement();
    LoadChildren();
    return int(FChildren.size());
}

// The key returned belongs to this one and lives until it is deleted or this key is unloaded. The
// count call in the test also loads the children, so the index can be used right after it.
TOxXMLKey* TOxXMLKey::GetKey(int index)
{
    if (index < 0 || index >= GetKeyCount())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return FChildren[std::size_t(index)].get();
}

// With the document open, the children are loaded and counted. Otherwise the answer is the flag
// last taken from the registry, from a file or from the document at its release.
bool TOxXMLKey::HasKeys()
{
    if (FStore->IsOpen() && HasElement())
        return GetKeyCount() > 0;
    return FHasKeys;
}

// Names match without regard to case. Validate does not ask for a name on a key, so one without it
// is reported here, when the search comes to it.
TOxXMLKey* TOxXMLKey::FindChild(const QString& name)
{
    LoadChildren();
    for (const auto& child : FChildren) {
        if (!child->FElement.hasAttribute(NameAttribute))
            throw Exception(QStringLiteral("ERROR: Node does not have a name attribute."));
        if (SameName(child->FElement.attribute(NameAttribute), name))
            return child.get();
    }
    return nullptr;
}

// Searches only the children already loaded and gives -1 when the key is not among them.
int TOxXMLKey::IndexOfChild(const TOxXMLKey* key) const
{
    for (std::size_t i = 0; i < FChildren.size(); ++i) {
        if (FChildren[i].get() == key)
            return int(i);
    }
    return -1;
}

// Walks down one name at a time; a blank path gives this key. At the first missing name the result
// is null, or with create the rest is added from there: for "a\b\c" with only "a" present, "a"
// receives the names "b" and "c". The call to AddKeys is virtual, so keys added at the top go
// through the root's version.
TOxXMLKey* TOxXMLKey::OpenKey(const QString& path, bool create)
{
    CheckElement();
    QChar separator;
    const QStringList names = SplitKeyPath(path, separator);
    TOxXMLKey* key = this;
    for (qsizetype i = 0; i < names.size(); ++i) {
        TOxXMLKey* child = key->FindChild(names[i]);
        if (child == nullptr) {
            if (!create)
                return nullptr;
            return key->AddKeys(names.mid(i));
        }
        key = child;
    }
    return key;
}

// Parts of the path that exist are reused, so adding an existing path changes nothing and returns
// the key at its end.
TOxXMLKey* TOxXMLKey::AddKey(const QString& path)
{
    CheckElement();
    QChar separator;
    return AddKeys(SplitKeyPath(path, separator));
}

// Works on names, not on a path text: the rest of "a\b/c" is the one name
// "b/c", which as a text of its own would split at the slash.
TOxXMLKey* TOxXMLKey::AddKeys(const QStringList& names)
{
    CheckElement();
    if (names.isEmpty())
        return this;
    TOxXMLKey* child = FindChild(names.first());
    if (child == nullptr) {
        QDomElement element = FElement.ownerDocument().createElement(KeyTag);
        element.setAttribute(NameAttribute, names.first());
        // FindChild has loaded the children by now, so the new element is not picked up again by a
        // later LoadChildren. The element goes last under "Keys" and the object last in FChildren,
        // which keeps both in the same order.
        FKeysElement.appendChild(element);
        std::unique_ptr<TOxXMLKey> key(new TOxXMLKey(FStore, this));
        // The element was just built here, so it is not validated; loading it gives it its empty
        // "Values" and "Keys".
        key->LoadFromNode(element, false);
        child = key.get();
        FChildren.push_back(std::move(key));
    }
    return child->AddKeys(names.mid(1));
}

// A blank path means the key itself and is ignored; this also keeps the root, which has no parent,
// from being deleted. A path that does not exist is ignored too.
void TOxXMLKey::DeleteKey(const QString& path)
{
    CheckElement();
    QChar separator;
    if (SplitKeyPath(path, separator).isEmpty())
        return;
    TOxXMLKey* key = OpenKey(path, false);
    if (key == nullptr)
        return;
    TOxXMLKey* parent = key->FParent;
    // OpenKey has loaded the parent's children on its way down, so the index is found. DeleteKeyAt
    // is virtual, which lets the root notice the loss of its last child.
    parent->DeleteKeyAt(parent->IndexOfChild(key));
}

void TOxXMLKey::DeleteKeyAt(int index)
{
    if (index < 0 || index >= GetKeyCount())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    // The child list mirrors the element children of "Keys" one to one.
    const auto child = FChildren.begin() + index;
    // The element leaves the document before the erase, because the erase destroys the key object
    // that holds the handle to it, along with the objects below it.
    FKeysElement.removeChild((*child)->FElement);
    FChildren.erase(child);
}

// Names match without regard to case. If a file holds two values of the same name, the first in
// document order is the one found.
QDomElement TOxXMLKey::FindValue(const QString& name) const
{
    for (QDomElement value = FValuesElement.firstChildElement(ValueTag); !value.isNull();
         value = value.nextSiblingElement(ValueTag)) {
        if (SameName(value.attribute(NameAttribute), name))
            return value;
    }
    return {};
}

bool TOxXMLKey::ValueExists(const QString& name) const
{
    CheckElement();
    return !FindValue(name).isNull();
}

// Shared front of the typed readers. There is no conversion between types: a value stored as
// Integer cannot be read as a string, although its text would allow it. The last argument only
// fills the error message.
QDomElement TOxXMLKey::TypedValue(const QString& name, const QString& type, const char* asType) const
{
    CheckElement();
    const QDomElement value = FindValue(name);
    if (value.isNull())
        throw Exception(TOxXMLStore::ValueNotFoundMessage.arg(name));
    const QString stored = value.attribute(TypeAttribute);
    if (stored != type)
        throw Exception(TOxXMLStore::TypeMismatchMessage.arg(stored, QLatin1String(asType)));
    return value;
}

bool TOxXMLKey::ReadBool(const QString& name) const
{
    return TextToBool(TypedValue(name, BooleanType, "boolean").text());
}

int TOxXMLKey::ReadInteger(const QString& name) const
{
    const QString text = TypedValue(name, IntegerType, "integer").text();
    bool ok = false;
    // Text can count as numeric on loading and still not fit an int: "3000000000" is too large, so
    // the conversion fails and throws.
    const int value = text.trimmed().toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

QString TOxXMLKey::ReadString(const QString& name) const
{
    return QuotedPrintableDecode(TypedValue(name, StringType, "string").text());
}

// A missing value or one of another type gives false and leaves the output as it was. The element
// check stands outside the try block, so a key that is not loaded still throws instead of looking
// like a missing value.
bool TOxXMLKey::TryReadInteger(const QString& name, int& value) const
{
    CheckElement();
    try {
        value = ReadInteger(name);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// Treats errors as TryReadInteger does: false for a value that cannot be had, an exception for a
// key that is not loaded.
bool TOxXMLKey::TryReadString(const QString& name, QString& value) const
{
    CheckElement();
    try {
        value = ReadString(name);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// Replaces the list with one "name=text" line per value in document order. Strings are decoded and
// binaries unpacked and read as UTF-8; other types show their stored text, as in "Count=5".
void TOxXMLKey::GetValues(TOxStringList& list) const
{
    CheckElement();
    list.Clear();
    for (QDomElement value = FValuesElement.firstChildElement(ValueTag); !value.isNull();
         value = value.nextSiblingElement(ValueTag)) {
        const QString type = value.attribute(TypeAttribute);
        QString text = value.text();
        try {
            if (type == StringType) {
                text = QuotedPrintableDecode(text);
            } else if (type == BinaryType) {
                QByteArray bytes;
                text = DecompressFromBase64(text, bytes) ? QString::fromUtf8(bytes) : QString();
            }
        } catch (const Exception&) {
            // One unreadable value must not cost the caller the whole list: a binary becomes
            // empty, a string is shown in its encoded form.
            text = type == BinaryType ? QString() : value.text();
        }
        list.Add(value.attribute(NameAttribute) + u'=' + text);
    }
}

// Finds the value by name or appends a new one, so repeated writes make no duplicates. An existing
// value takes on the new type but keeps the spelling of its name. The change stays in memory until
// the store is saved.
void TOxXMLKey::WriteValue(const QString& name, const QString& type, const QString& text)
{
    CheckElement();
    QDomDocument document = FElement.ownerDocument();
    if (FValuesElement.isNull()) {
        FValuesElement = document.createElement(ValuesTag);
        FElement.insertBefore(FValuesElement, FKeysElement);
    }
    QDomElement value = FindValue(name);
    if (value.isNull()) {
        value = document.createElement(ValueTag);
        value.setAttribute(NameAttribute, name);
        FValuesElement.appendChild(value);
    }
    value.setAttribute(TypeAttribute, type);
    // All old content goes, since a value read from a file may consist of several nodes and
    // leftovers would join the new text.
    while (value.hasChildNodes())
        value.removeChild(value.firstChild());
    if (!text.isEmpty())
        value.appendChild(document.createTextNode(text));
}

void TOxXMLKey::WriteBool(const QString& name, bool value)
{
    WriteValue(name, BooleanType, value ? QStringLiteral("True") : QStringLiteral("False"));
}

void TOxXMLKey::WriteInteger(const QString& name, int value)
{
    WriteValue(name, IntegerType, QString::number(value));
}

void TOxXMLKey::WriteString(const QString& name, const QString& value)
{
    WriteValue(name, StringType, ProtectedQuotedPrintable(value));
}

// Each named line is stored as a String, so a value that was an Integer before changes its type
// and ReadInteger then refuses it. Lines without a name are skipped, and values the list does not
// mention stay.
void TOxXMLKey::WriteValues(const TOxStringList& list)
{
    CheckElement();
    for (int i = 0; i < list.GetCount(); ++i) {
        const QString name = list.GetName(i);
        if (!name.isEmpty())
            WriteString(name, list.GetValue(name));
    }
}

TOxXMLRootKey::TOxXMLRootKey(TOxXMLStore* store)
    : TOxXMLKey(store, nullptr)
{
}

QString TOxXMLRootKey::GetNodeName() const
{
    return ApplicationTag;
}

// The root's name is the store's AppName, not an attribute of the element, so it can be read and
// set while the store is closed.
QString TOxXMLRootKey::GetName() const
{
    return Store()->AppName;
}

void TOxXMLRootKey::SetName(const QString& name)
{
    Store()->AppName = name;
}

// The root stands for the whole file, so its text includes the declaration and whatever lies
// beside the top element.
QString TOxXMLRootKey::GetXML() const
{
    CheckElement();
    return Store()->DocumentText();
}

// Replaces the base check instead of extending it: only a GUID in the "id" attribute is asked for,
// whatever the tag or the values.
bool TOxXMLRootKey::Validate(const QDomElement& element) const
{
    return element.hasAttribute(IdAttribute) && IsGUIDString(element.attribute(IdAttribute));
}

void TOxXMLRootKey::LoadFromNode(const QDomElement& element, bool validate)
{
    TOxXMLKey::LoadFromNode(element, validate);
    // By now the key is already loaded, so a caller that catches this exception has to unload it
    // again, as LoadDocument does.
    if (!SameName(element.attribute(IdAttribute), Store()->GetID()))
        throw Exception(TOxXMLStore::ForeignFileMessage);
}

// The registration holds only whether there are children, not how many, so it is rewritten only
// when the last one goes: from 2 to 1 nothing happens, from 1 to 0 it does.
void TOxXMLRootKey::DeleteKeyAt(int index)
{
    const int before = GetKeyCount();
    TOxXMLKey::DeleteKeyAt(index);
    if (before > 0 && GetKeyCount() == 0)
        Store()->WriteRegistration();
}

// The counterpart of DeleteKeyAt: the registration is rewritten when the count leaves 0. Adding
// below an existing top key does not change the root's count and writes nothing.
TOxXMLKey* TOxXMLRootKey::AddKeys(const QStringList& names)
{
    const int before = GetKeyCount();
    TOxXMLKey* key = TOxXMLKey::AddKeys(names);
    if (before == 0 && GetKeyCount() > 0)
        Store()->WriteRegistration();
    return key;
}

TOxXMLStore::TOxXMLStore(QObject* owner)
    : QObject(owner)
    , FRootKey(new TOxXMLRootKey(this))
{
}

TOxXMLStore::~TOxXMLStore() = default;

// An ID that differs only in case counts as the same and is ignored. A loaded document takes the
// new ID at once, or else its file would be refused as foreign on the next load.
void TOxXMLStore::SetID(const QString& id)
{
    if (SameName(id, FID))
        return;
    FID = id;
    if (!FDocument.documentElement().isNull())
        FDocument.documentElement().setAttribute(IdAttribute, id);
}

// The layout is applied when the document is written, so a change reaches a
// loaded document at once.
void TOxXMLStore::SetOptions(TOxXMLStoreOptions options)
{
    FOptions = options;
}

void TOxXMLStore::SetNodeIndentStr(const QString& indent)
{
    FNodeIndentStr = indent;
}

QString TOxXMLStore::DocumentText() const
{
    return TWriter(FOptions.testFlag(xsoNodeAutoIndent), FNodeIndentStr).Document(FDocument);
}

// The element is written from depth 0 however deep it lies, and the final line break of the
// indented layout is cut so that the text can stand alone.
QString TOxXMLStore::ElementText(const QDomElement& element) const
{
    QString text;
    TWriter(FOptions.testFlag(xsoNodeAutoIndent), FNodeIndentStr).WriteNode(text, element, 0);
    if (text.endsWith(LineBreak))
        text.chop(LineBreak.size());
    return text;
}

// The smallest file that loads: a root with the ID and no children. "Values" and "Keys" are added
// when it is opened.
QString TOxXMLStore::EmptyStoreText() const
{
    QString text = Declaration + LineBreak + u'<' + ApplicationTag + u' ' + IdAttribute + QLatin1String("=\"");
    OxAppendXmlEscaped(text, FID, true);
    text += QLatin1String("\" ") + HasKeysAttribute + QLatin1String("=\"False\"/>");
    return text;
}

QString TOxXMLStore::RegistrationKey() const
{
    return RegistrationBaseKey + FID;
}

// A blank ID would name the key of every registration at once.
bool TOxXMLStore::CanRegister() const
{
    return Scope != ssUnknown && !TrimText(FID).isEmpty();
}

void TOxXMLStore::RaiseInvalidFile(const QString& fileName) const
{
    throw Exception(InvalidFileMessage.arg(ExtractFileName(fileName)));
}

// The entry must exist, hold a path and point to an existing file, tested in that order. An entry
// whose file was deleted counts as not registered, so OpenAt registers again and creates the file.
// Registry errors also give false.
bool TOxXMLStore::IsRegistered() const
{
    if (!CanRegister())
        return false;
    try {
        TRegistry registry(HiveOf(Scope));
        QString path;
        return registry.KeyExists(RegistrationKey()) && registry.OpenKeyReadOnly(RegistrationKey())
            && registry.ReadString(QStringLiteral("XSTOPath"), path) && FileExists(path);
    } catch (const std::exception&) {
        return false;
    }
}

// Closes first, discarding unsaved changes even when nothing is registered. The order matters:
// Close clears the path and may set the children flag, and both are filled from the registry
// afterwards.
bool TOxXMLStore::ReadRegistration()
{
    Close(false);
    if (!IsRegistered())
        return false;
    TRegistry registry(HiveOf(Scope));
    if (!registry.OpenKeyReadOnly(RegistrationKey()))
        return false;
    registry.ReadString(QStringLiteral("XSTOPath"), FFilePath);
    registry.ReadString(QStringLiteral("Application"), AppName);
    registry.ReadString(QStringLiteral("Author"), Author);
    registry.ReadString(QStringLiteral("Comments"), Comments);
    registry.ReadString(QStringLiteral("Keywords"), Keywords);
    registry.ReadString(QStringLiteral("Manufacturer"), Manufacturer);
    // Goes through a local number so that ReleaseDate keeps its value when the entry has none.
    double releaseDate = 0;
    if (registry.ReadDateTime(QStringLiteral("ReleaseDate"), releaseDate))
        ReleaseDate = TOxDateTime(releaseDate);
    registry.ReadString(QStringLiteral("Subject"), Subject);
    registry.ReadString(QStringLiteral("Title"), Title);
    registry.ReadString(QStringLiteral("Version"), Version);
    registry.ReadBool(QStringLiteral("HasChildren"), FRootKey->FHasKeys);
    return true;
}

// Does nothing for a store that cannot be registered, so the root key may call it after an edit
// without asking. The children entry comes from the document while the store is open, else from
// the remembered flag.
void TOxXMLStore::WriteRegistration()
{
    if (!CanRegister())
        return;
    TRegistry registry(HiveOf(Scope));
    if (!registry.OpenKey(RegistrationKey(), true))
        throw EOxOpenKeyFailed(QStringLiteral("Fail to open the registry key."));
    registry.WriteString(QStringLiteral("XSTOPath"), FFilePath);
    registry.WriteString(QStringLiteral("Application"), AppName);
    registry.WriteString(QStringLiteral("Author"), Author);
    registry.WriteString(QStringLiteral("Comments"), Comments);
    registry.WriteString(QStringLiteral("Keywords"), Keywords);
    registry.WriteString(QStringLiteral("Manufacturer"), Manufacturer);
    registry.WriteDateTime(QStringLiteral("ReleaseDate"), ReleaseDate.Value());
    registry.WriteString(QStringLiteral("Subject"), Subject);
    registry.WriteString(QStringLiteral("Title"), Title);
    registry.WriteString(QStringLiteral("Version"), Version);
    registry.WriteBool(QStringLiteral("HasChildren"), FRootKey->HasKeys());
}

// For the file that is already open, only the registry entry is rewritten. Any other existing file
// must be well-formed XML carrying this store's ID, and a missing one is created empty. The path
// is taken over last, so a refused file leaves the former path in place.
void TOxXMLStore::Register(const QString& fileName)
{
    // File names on this system differ by case, so only the same text is the same file.
    if (!FOpen || fileName != FFilePath) {
        if (QFileInfo::exists(fileName)) {
            QFile file(fileName);
            QDomDocument document;
            if (!file.open(QIODevice::ReadOnly) || !document.setContent(file.readAll()))
                RaiseInvalidFile(fileName);
            const QDomElement root = document.documentElement();
            if (root.isNull() || !root.hasAttribute(IdAttribute))
                RaiseInvalidFile(fileName);
            if (!SameName(root.attribute(IdAttribute), FID))
                throw Exception(ForeignFileMessage);
            // Has to be set before WriteRegistration, which takes the children entry from this
            // flag when the store is closed.
            FRootKey->FHasKeys = TextToBool(root.attribute(HasKeysAttribute));
        } else {
            WriteFileAtomically(fileName, EmptyStoreText().toUtf8());
            FRootKey->FHasKeys = false;
        }
        FFilePath = fileName;
    }
    WriteRegistration();
}

// Removes the registry entry alone; the file stays on disk.
void TOxXMLStore::Unregister()
{
    if (!CanRegister())
        return;
    TRegistry registry(HiveOf(Scope));
    registry.DeleteKey(QLatin1Char('\\') + RegistrationKey());
}

// Returns true at once when already open, without reading the file again. A store that is not
// registered gives false, while a damaged or foreign file throws.
bool TOxXMLStore::Open()
{
    if (FOpen)
        return true;
    if (!ReadRegistration())
        return false;
    LoadDocument();
    return true;
}

// Makes the given file the registered one and opens it. If the entry names file A and B is asked
// for, A is opened, saved and closed, its entry is removed, and B is registered and opened.
bool TOxXMLStore::OpenAt(const QString& fileName)
{
    if (!IsRegistered())
        Register(fileName);
    bool opened = Open();
    if (FOpen && FFilePath != fileName) {
        // Must come before Register: while the store is open, the children entry would be taken
        // from the old document instead of the new file.
        Close(true);
        Unregister();
        Register(fileName);
        opened = Open();
    }
    return opened;
}

void TOxXMLStore::LoadDocument()
{
    ReleaseDocument();
    if (QFileInfo::exists(FFilePath)) {
        QFile file(FFilePath);
        if (!file.open(QIODevice::ReadOnly) || !FDocument.setContent(file.readAll())) {
            FDocument.clear();
            RaiseInvalidFile(FFilePath);
        }
    } else {
        // With no file on disk the store starts from an empty root in memory; a file appears only
        // on saving.
        QDomElement root = FDocument.createElement(ApplicationTag);
        root.setAttribute(IdAttribute, FID);
        root.setAttribute(HasKeysAttribute, QStringLiteral("False"));
        FDocument.appendChild(root);
    }
    // The root key may throw after it has taken hold of the document, so a failure releases both.
    // FOpen is still false then, which keeps ReleaseDocument from overwriting the children flag.
    try {
        if (FDocument.documentElement().isNull())
            RaiseInvalidFile(FFilePath);
        FRootKey->LoadFromNode(FDocument.documentElement(), true);
    } catch (...) {
        ReleaseDocument();
        throw;
    }
    FOpen = true;
}

// The flag is read from the elements and not through GetKeyCount, which would load and validate
// the children and could throw while closing.
void TOxXMLStore::ReleaseDocument()
{
    // The file's "hasKeys" is never updated, so a closed store answers what
    // the document held when it was released.
    if (FOpen)
        FRootKey->FHasKeys = !FRootKey->FKeysElement.firstChildElement().isNull();
    // The root object itself lives on and is loaded again by the next open; the keys below it are
    // destroyed.
    FRootKey->Unload();
    FDocument = QDomDocument();
    FOpen = false;
}

// Writes the complete document each time and does nothing on a closed store.
void TOxXMLStore::Save()
{
    if (!FOpen)
        return;
    WriteFileAtomically(FFilePath, DocumentText().toUtf8());
}

// If saving throws, the release is not reached, so the store stays open with its changes and path.
// On a closed store only the path is cleared, and the children flag stays as it was.
void TOxXMLStore::Close(bool save)
{
    if (save)
        Save();
    ReleaseDocument();
    FFilePath.clear();
}

// Also answers without an open document, for instance right after ReadRegistration.
bool TOxXMLStore::HasKeys()
{
    return FRootKey->HasKeys();
}
#include "moc_OxXMLStore.cpp"
