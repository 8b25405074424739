#pragma once

#include "OxDateTime.h"

#include <QDomDocument>
#include <QDomElement>
#include <QFlags>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class TOxStringList;
class TOxXMLStore;

// Appends the text escaped for XML: markup characters as entities, CR always
// and line breaks and TABs in attributes as references, so they read back as
// they were; characters XML 1.0 cannot hold are left out.
void OxAppendXmlEscaped(QString& out, const QString& text, bool attribute);

// Settings kept in an XML file of their own format (".xto"), organised like
// the registry: a tree of named keys, each holding typed, named values. A
// store finds its file through a registration in the registry under
// "Software\XSTO\" + its ID.
//
// The file: an XML declaration (version "1.0", encoding "UTF-8", standalone
// "yes"), the root element "Application" with the attributes "id" and
// "hasKeys", and inside every key element a "Values" element followed by a
// "Keys" element. "Values" holds "Value" elements with the attributes "name"
// and "type" and the value as text; "Keys" holds "Key" elements with a "name".
// Lines end with CR LF. Saving replaces the file only once the new one is
// completely written, so a crash leaves the old file or the new one.

enum TOxStoreScope { ssUnknown, ssCurrentUser, ssLocalMachine };

enum TOxXMLStoreOption { xsoNodeAutoIndent = 0x01 };
Q_DECLARE_FLAGS(TOxXMLStoreOptions, TOxXMLStoreOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TOxXMLStoreOptions)

// One key of an open store. Keys exist only while the store is open and are
// owned by their parent key: a key pointer is invalid once the store closes or
// the key (or one above it) is deleted.
//
// Every operation but HasKeys raises Exception (message 0 of the store) on a
// key without element, which is the root key of a closed store. Paths are
// names separated by "\", or by "/" when the path holds no "\"; empty names
// (a leading, trailing or doubled separator) are skipped. Key and value names
// compare without regard to case.
class TOxXMLKey {
public:
    virtual ~TOxXMLKey();
    TOxXMLKey(const TOxXMLKey&) = delete;
    TOxXMLKey& operator=(const TOxXMLKey&) = delete;

    TOxXMLStore* Store() const { return FStore; }
    TOxXMLKey* Parent() const { return FParent; }

    virtual QString GetNodeName() const;
    virtual QString GetName() const;
    // Raises Exception (message 8) when a sibling has the name already.
    virtual void SetName(const QString& name);
    virtual QString GetXML() const;
    virtual bool Validate(const QDomElement& element) const;
    // Raises Exception (message 5) for an element that does not validate.
    virtual void LoadFromNode(const QDomElement& element, bool validate);
    // Raises EListError for an index out of range.
    virtual void DeleteKeyAt(int index);
    // Finds or creates each key along the path; answers the last one.
    virtual TOxXMLKey* AddKey(const QString& path);

    // The child keys, read from the document on first use (raises message 5
    // for a child that does not validate).
    int GetKeyCount();
    TOxXMLKey* GetKey(int index);
    // While the store is open, whether there are child keys; otherwise what
    // the file or the registration said.
    bool HasKeys();
    // A blank path gives this key. Without create, a missing key gives nullptr.
    TOxXMLKey* OpenKey(const QString& path, bool create);
    // Deletes the key at the path with everything below it; nothing when it is
    // missing or the path is blank.
    void DeleteKey(const QString& path);

    bool ValueExists(const QString& name) const;
    // Raise Exception with message 2 for a missing value and message 1 for a
    // value of another type, EConvertError for a text that is no number or no
    // valid quoted-printable text.
    bool ReadBool(const QString& name) const;
    int ReadInteger(const QString& name) const;
    QString ReadString(const QString& name) const;
    // False instead of raising when the value is missing, of another type or
    // unreadable.
    bool TryReadInteger(const QString& name, int& value) const;
    bool TryReadString(const QString& name, QString& value) const;
    // Clears the list and adds name=text for every value, the text as read
    // for its type.
    void GetValues(TOxStringList& list) const;

    // Create the value when missing and give it this type, replacing another.
    void WriteBool(const QString& name, bool value);
    void WriteInteger(const QString& name, int value);
    void WriteString(const QString& name, const QString& value);
    // WriteString of every name of a name=value list with the list's value for it.
    void WriteValues(const TOxStringList& list);

protected:
    TOxXMLKey(TOxXMLStore* store, TOxXMLKey* parent);

    void CheckElement() const;
    bool HasElement() const { return !FElement.isNull(); }
    const QDomElement& Element() const { return FElement; }
    // Forgets the element and frees the child keys.
    void Unload();
    // Finds or creates each key along the names; answers the last one.
    virtual TOxXMLKey* AddKeys(const QStringList& names);

private:
    friend class TOxXMLStore;

    void LoadChildren();
    TOxXMLKey* FindChild(const QString& name);
    int IndexOfChild(const TOxXMLKey* key) const;
    QDomElement FindValue(const QString& name) const;
    QDomElement TypedValue(const QString& name, const QString& type, const char* asType) const;
    void WriteValue(const QString& name, const QString& type, const QString& text);

    TOxXMLStore* FStore;
    TOxXMLKey* FParent;
    QDomElement FElement;
    QDomElement FKeysElement;
    QDomElement FValuesElement;
    std::vector<std::unique_ptr<TOxXMLKey>> FChildren;
    bool FChildrenLoaded = false;
    bool FHasKeys = false;
};

// The root element "Application". Its name is the store's AppName; adding its
// first child key or deleting its last one writes the registration again
// (its "HasChildren" value).
class TOxXMLRootKey : public TOxXMLKey {
public:
    QString GetNodeName() const override;
    QString GetName() const override;
    void SetName(const QString& name) override;
    QString GetXML() const override;
    bool Validate(const QDomElement& element) const override;
    // Raises Exception (message 10) when the element's "id" is not the store's ID.
    void LoadFromNode(const QDomElement& element, bool validate) override;
    void DeleteKeyAt(int index) override;

protected:
    TOxXMLKey* AddKeys(const QStringList& names) override;

private:
    friend class TOxXMLStore;
    explicit TOxXMLRootKey(TOxXMLStore* store);
};

class TOxXMLStore : public QObject {
    Q_OBJECT

public:
    // The messages, as the store raises them (Exception).
    static const QString InvalidKeyMessage; // 0
    static const QString TypeMismatchMessage; // 1: stored type, asked type
    static const QString ValueNotFoundMessage; // 2: value name
    static const QString InvalidFileMessage; // 5: file name without folder
    static const QString DuplicateKeyMessage; // 8: key name
    static const QString ForeignFileMessage; // 10

    explicit TOxXMLStore(QObject* owner = nullptr);
    // Frees the keys without saving.
    ~TOxXMLStore() override;

    // The registry hive of the registration; ssUnknown never registers.
    TOxStoreScope Scope = ssUnknown;
    // Descriptive values copied into the registration.
    QString AppName;
    QString Author;
    QString Comments;
    QString Keywords;
    QString Manufacturer;
    QString Subject;
    QString Title;
    QString Version;
    TOxDateTime ReleaseDate;

    const QString& GetID() const { return FID; }
    // A different ID (regardless of case) also goes into the loaded document's root.
    void SetID(const QString& id);
    TOxXMLStoreOptions GetOptions() const { return FOptions; }
    void SetOptions(TOxXMLStoreOptions options);
    // One level of indentation when xsoNodeAutoIndent is set.
    const QString& GetNodeIndentStr() const { return FNodeIndentStr; }
    void SetNodeIndentStr(const QString& indent);

    TOxXMLKey* RootKey() const { return FRootKey.get(); }
    const QString& FilePath() const { return FFilePath; }
    bool IsOpen() const { return FOpen; }

    // Registered: the key exists, names a file in "XSTOPath", and the file
    // exists. False on any error.
    bool IsRegistered() const;
    // Closes without saving; when registered, takes the registration's values
    // and file path. Answers whether the store is registered.
    bool ReadRegistration();
    // Raises EOxOpenKeyFailed when the key cannot be created and
    // ERegistryException when a value cannot be written.
    void WriteRegistration();
    // Makes the file the store's file: an existing file must be a store of
    // this ID (messages 5 and 10), a missing one is created empty. Then
    // writes the registration.
    void Register(const QString& fileName);
    void Unregister();
    // True when open already, otherwise whether the store is registered; a
    // registered store loads its file (message 5 or 10 on a bad file, and the
    // store stays closed).
    bool Open();
    // Opens the store on the file, registering it in place of another.
    bool OpenAt(const QString& fileName);
    // Writes the document to the file (nothing while closed). Raises
    // EFCreateError when the file cannot be written; the old file is then untouched.
    void Save();
    // Saves first when asked (a failed save raises and leaves the store
    // open), then releases the document and the keys and forgets the path.
    void Close(bool save);
    bool HasKeys();

    // The whole document as the file holds it.
    QString DocumentText() const;
    // The text of one element and what is below it, in the file's layout.
    QString ElementText(const QDomElement& element) const;
    // The text a new empty store file holds.
    QString EmptyStoreText() const;

private:
    friend class TOxXMLKey;
    friend class TOxXMLRootKey;

    QDomDocument& Document() { return FDocument; }
    void LoadDocument();
    void ReleaseDocument();
    QString RegistrationKey() const;
    bool CanRegister() const;
    [[noreturn]] void RaiseInvalidFile(const QString& fileName) const;

    QString FID;
    TOxXMLStoreOptions FOptions;
    QString FNodeIndentStr = QStringLiteral("  ");
    QDomDocument FDocument;
    std::unique_ptr<TOxXMLRootKey> FRootKey;
    QString FFilePath;
    bool FOpen = false;
};
